// The main window's pure rules: pane counts for files, zoom rectangles,
// status texts, layouts and where the children go.
#include <gtest/gtest.h>

#include "player/mainwin/main_window_rules.h"

namespace {

// Counts round up to the next square layout (4, 9, 16, 25, 36), then jump to 64. Zero files still
// gives four panes, and 500 is clamped to 64.
TEST(MainWindowRules, WindowCountForFiles) {
  const std::pair<int, int> cases[] = {{0, 4},   {1, 4},   {4, 4},   {5, 9},   {9, 9},   {10, 16},
                                       {16, 16}, {17, 25}, {25, 25}, {26, 36}, {36, 36}, {37, 64},
                                       {64, 64}, {500, 64}};
  for (auto [files, panes] : cases) EXPECT_EQ(orvane_round_window_count(files), panes) << files << " files";
}

// Compares all four edges exactly, since the zoom cases expect exact truncated values.
bool same(const SembraRect& a, const SembraRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MainWindowRules, ZoomRectangles) {
  struct Case {
    SembraRect current;
    int w, h, x1, y1, x2, y2;
    SembraRect want;
  };
  // Regions live in a 0..8192 space. In the first case, x 100 and 500 of 800 map to
  // 100*8192/800=1024 and 5120, and y 150 and 450 of 600 map to 2048 and 6144. In the third case,
  // the left half of the shown 1024..5120 region gives 1024..3072. In the 3x3 case, 8192/3
  // truncates to 2730.
  const Case cases[] = {
      // First rectangle: straight into the zoom space.
      {{0, 0, 0, 0}, 800, 600, 100, 150, 500, 450, {1024, 2048, 5120, 6144}},
      // Corners in any order.
      {{0, 0, 0, 0}, 800, 600, 500, 450, 100, 150, {1024, 2048, 5120, 6144}},
      // Inside the region already shown: zooms further.
      {{1024, 2048, 5120, 6144}, 800, 600, 0, 0, 400, 300, {1024, 2048, 3072, 4096}},
      {{1024, 2048, 5120, 6144}, 800, 600, 400, 300, 800, 600, {3072, 4096, 5120, 6144}},
      // No width or no height: the whole picture.
      {{0, 0, 0, 0}, 800, 600, 100, 100, 100, 400, {0, 0, 8192, 8192}},
      {{1024, 2048, 5120, 6144}, 800, 600, 10, 50, 700, 50, {0, 0, 8192, 8192}},
      // A region of zero width counts as none.
      {{100, 0, 100, 500}, 800, 600, 0, 0, 400, 300, {0, 0, 4096, 4096}},
      // Truncation toward zero.
      {{0, 0, 0, 0}, 3, 3, 1, 1, 2, 2, {2730, 2730, 5461, 5461}},
  };
  for (const Case& c : cases) {
    const std::optional<SembraRect> r = orvane_zoom_rect(c.current, c.w, c.h, c.x1, c.y1, c.x2, c.y2);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(same(*r, c.want)) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " -> " << r->left
                                  << "," << r->top << "," << r->right << "," << r->bottom;
  }
  // A pane of zero width or height yields no rectangle instead of a division by zero.
  EXPECT_FALSE(orvane_zoom_rect({}, 0, 600, 1, 1, 5, 5).has_value());
  EXPECT_FALSE(orvane_zoom_rect({}, 800, 0, 1, 1, 5, 5).has_value());
}

TEST(MainWindowRules, StatusTexts) {
  auto tr = [](const char* key) { return QString("[%1]").arg(key); };
  // The tr lambda brackets its key, which shows that state 2 looks up Pause and state 4
  // SingleFrame. States 0 and 3 pad with 11 spaces, and state 1 gives empty text.
  EXPECT_EQ(orvane_status_text(0, tr), QString(11, ' '));
  EXPECT_EQ(orvane_status_text(3, tr), QString(11, ' '));
  EXPECT_EQ(orvane_status_text(1, tr), QString());
  EXPECT_EQ(orvane_status_text(2, tr), "[Pause]" + QString(12, ' '));
  EXPECT_EQ(orvane_status_text(4, tr), "[SingleFrame]" + QString(12, ' '));
  auto long_tr = [](const char*) { return QString(80, 'p'); };
  // An 80-character word plus 12 spaces would be 92, but the text is cut to 63.
  EXPECT_EQ(orvane_status_text(2, long_tr).size(), 63);
}

TEST(MainWindowRules, LayoutsAndChildren) {
  // Each row holds a command, its split style, its pane count and its layout number.
  const int want[][4] = {{1635, 0, 4, 1}, {1629, 0, 6, 2}, {1630, 1, 6, 3},
                         {1631, 0, 9, 4}, {1632, 1, 9, 5}, {1633, 2, 9, 6}};
  for (const auto& w : want) {
    const OrvaneLayout* l = orvane_layout_for_command(w[0]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->style, w[1]);
    EXPECT_EQ(l->count, w[2]);
    EXPECT_EQ(l->number, w[3]);
  }
  // 1624 is ID_CLOSE_WINDOW, which is not a layout command, so there is no entry.
  EXPECT_EQ(orvane_layout_for_command(1624), nullptr);

  const OrvaneChildRects r = orvane_child_rects(975, 630);
  EXPECT_EQ(r.panel, QRect(0, 0, 255, 630));
  // The panes take the 720 pixels beside the 255-wide panel and stop 29 pixels above the bottom
  // (630-29=601), where the strip begins.
  EXPECT_EQ(r.panes, QRect(255, 0, 720, 601));
  EXPECT_EQ(r.strip, QRect(255, 601, 720, 29));
  // Smaller than the panel and the strip: nothing negative.
  const OrvaneChildRects tiny = orvane_child_rects(100, 10);
  EXPECT_GE(tiny.panes.width(), 0);
  EXPECT_GE(tiny.strip.top(), 0);
}

}  // namespace
