// Pane grids: every layout tiles its area without overlap, and the shaped
// layouts put each pane where the main window's layouts expect it.
#include <gtest/gtest.h>

#include <QRegion>

#include "platform/vantrel/vantrel_layout.h"

namespace {

struct GridCase {
  int count;
  int style;
  int rows;
  int cols;
  size_t panes;
};

TEST(VantrelLayout, EveryLayoutTilesItsAreaExactly) {
  const GridCase cases[] = {
      {1, 0, 1, 1, 1},   {4, 0, 2, 2, 4},   {6, 0, 3, 3, 6},   {6, 1, 2, 3, 6},
      {9, 0, 3, 3, 9},   {9, 1, 4, 5, 9},   {9, 2, 8, 8, 9},   {16, 0, 4, 4, 16},
      {25, 0, 5, 5, 25}, {36, 0, 6, 6, 36}, {64, 0, 8, 8, 64}, {4, 2, 2, 2, 4},
      {0, 0, 1, 1, 1},   {65, 0, 8, 8, 64}, {-3, 0, 1, 1, 1},  {5, 0, 3, 3, 5},
  };
  const QSize area(720, 601);
  for (const GridCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " style " << c.style);
    const VantrelGrid g = vantrel_grid(c.count, c.style);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.cols, c.cols);
    ASSERT_EQ(g.cells.size(), c.panes);
    const std::vector<QRect> rects = vantrel_pane_rects(g, area, 0);
    QRegion covered;
    int64_t pixels = 0;
    for (const QRect& r : rects) {
      ASSERT_FALSE(r.isEmpty());
      EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(r));
      EXPECT_FALSE(covered.intersects(r)) << "overlap at pane " << (&r - rects.data());
      covered += r;
      pixels += int64_t(r.width()) * r.height();
    }
    // The shaped and square layouts of full grids cover the area exactly.
    if (int(c.panes) == g.rows * g.cols || c.count == 6 || c.count == 9) {
      EXPECT_EQ(pixels, int64_t(area.width()) * area.height());
    }
  }
}

TEST(VantrelLayout, ShapedLayoutsPlaceThePanes) {
  // Six panes, style 0: pane 0 over the top-left 2 x 2 cells, 1-2 down the
  // right, 3-5 along the bottom.
  const VantrelGrid six = vantrel_grid(6, 0);
  EXPECT_EQ(six.cells[0], (VantrelCell{0, 0, 2, 2}));
  EXPECT_EQ(six.cells[2], (VantrelCell{1, 2, 1, 1}));
  EXPECT_EQ(six.cells[3], (VantrelCell{2, 0, 1, 1}));
  // Nine panes, style 1: 1-5 along the bottom, 6-8 up the right column.
  const VantrelGrid nine1 = vantrel_grid(9, 1);
  EXPECT_EQ(nine1.cells[0], (VantrelCell{0, 0, 3, 4}));
  EXPECT_EQ(nine1.cells[5], (VantrelCell{3, 4, 1, 1}));
  EXPECT_EQ(nine1.cells[6], (VantrelCell{2, 4, 1, 1}));
  EXPECT_EQ(nine1.cells[8], (VantrelCell{0, 4, 1, 1}));
  // Nine panes, style 2: two wide panes, four along the bottom, three up
  // the right.
  const VantrelGrid nine2 = vantrel_grid(9, 2);
  EXPECT_EQ(nine2.cells[1], (VantrelCell{3, 0, 3, 6}));
  EXPECT_EQ(nine2.cells[5], (VantrelCell{6, 6, 2, 2}));
  EXPECT_EQ(nine2.cells[6], (VantrelCell{4, 6, 2, 2}));
  EXPECT_EQ(nine2.cells[8], (VantrelCell{0, 6, 2, 2}));
}

TEST(VantrelLayout, MarginsAndTinyAreas) {
  const std::vector<QRect> r = vantrel_pane_rects(vantrel_grid(4, 0), QSize(100, 80), 2);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], QRect(2, 2, 46, 36));
  EXPECT_EQ(r[3], QRect(52, 42, 46, 36));
  // Too small for 64 panes with margins: empty rectangles, no negative sizes.
  for (const QRect& q : vantrel_pane_rects(vantrel_grid(64, 0), QSize(20, 20), 2)) EXPECT_TRUE(q.isEmpty());
  for (const QRect& q : vantrel_pane_rects(vantrel_grid(4, 0), QSize(-5, 0), 0)) EXPECT_TRUE(q.isEmpty());
}

TEST(VantrelLayout, CountSteps) {
  EXPECT_EQ(vantrel_next_count(4, +1), 6);
  EXPECT_EQ(vantrel_next_count(9, +1), 16);
  EXPECT_EQ(vantrel_next_count(64, +1), 64);
  EXPECT_EQ(vantrel_next_count(16, -1), 9);
  EXPECT_EQ(vantrel_next_count(4, -1), 4);
  EXPECT_EQ(vantrel_next_count(5, -1), 4);
}

}  // namespace
