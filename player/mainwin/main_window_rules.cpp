/*
 * Pure helpers behind the main window that take plain numbers and return values, with no widgets
 * or players involved. They choose a grid size for a number of files, map a rectangle drawn in a
 * pane into zoom space, build a pane's status text, look up the pane menu's layout table and split
 * a client area into the pane control, strip and panel.
 */
#include "player/mainwin/main_window_rules.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// Picks the first square grid that holds the files: 5 files give 9, 26 give 36, and 37 or more
// give 64. Zero or a negative count gives 4.
int orvane_round_window_count(int files) {
  for (int c : {4, 9, 16, 25, 36})
    if (files <= c) return c;
  return 64;
}

std::optional<SembraRect> orvane_zoom_rect(const SembraRect& current, int w, int h, int x1, int y1, int x2,
                                           int y2) {
  // A pane of no width or height cannot be scaled into, so the caller leaves the zoom as it is.
  if (w <= 0 || h <= 0) return std::nullopt;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int64_t dx = int64_t(current.right) - current.left;
  const int64_t dy = int64_t(current.bottom) - current.top;
  int64_t nx1, nx2, ny1, ny2;
  // With a current region, the drawn corners are scaled into it and shifted by its origin. For
  // example, current {1000,0,5000,4096} and w=400 give dx=4000, so x1=100 maps to 2000 and x2=300
  // to 4000.
  if (dx != 0 && dy != 0) {
    nx1 = int64_t(x1) * dx / w + current.left;
    nx2 = dx * (int64_t(x2) - x1) / w + nx1;
    ny1 = int64_t(y1) * dy / h + current.top;
    ny2 = dy * (int64_t(y2) - y1) / h + ny1;
  } else {
    // With no current region, the corners map straight into zoom space: x1=100 in a 400-wide pane
    // gives 2048, and x2=300 gives 6144.
    nx1 = int64_t(x1) * kZoomSpace / w;
    nx2 = int64_t(x2) * kZoomSpace / w;
    ny1 = int64_t(y1) * kZoomSpace / h;
    ny2 = int64_t(y2) * kZoomSpace / h;
  }
  auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, kZoomSpace)); };
  SembraRect r{clamp(nx1), clamp(ny1), clamp(nx2), clamp(ny2)};
  // A rectangle that collapses after clamping falls back to the whole picture.
  if (r.left >= r.right || r.top >= r.bottom) r = SembraRect{0, 0, kZoomSpace, kZoomSpace};
  return r;
}

QString orvane_status_text(int state, const std::function<QString(const char*)>& translate) {
  QString text;
  switch (state) {
    case kPanePaused:
      text = translate("Pause") + QString(12, ' ');
      break;
    case kPaneSingleFrame:
      text = translate("SingleFrame") + QString(12, ' ');
      break;
    case kPanePlaying:
      break;
    default:
      text = QString(11, ' ');
      break;
  }
  // Caps the text at 63 characters, even for a long translation.
  return text.left(63);
}

namespace {
// Each entry holds a menu command id, a caption key, the submenu key that groups it, the split
// style, the pane count and the layout number.
const OrvaneLayout kLayouts[] = {
    {1635, "FourSpliter", "WndSpliter", 0, 4, 1},    {1629, "SixSpliter_1", "6WndSpliter", 0, 6, 2},
    {1630, "SixSpliter_2", "6WndSpliter", 1, 6, 3},  {1631, "NineSpliter_1", "9WndSpliter", 0, 9, 4},
    {1632, "NineSpliter_2", "9WndSpliter", 1, 9, 5}, {1633, "NineSpliter_3", "9WndSpliter", 2, 9, 6},
};
}  // namespace

const OrvaneLayout* orvane_layout_for_command(int command) {
  for (const OrvaneLayout& l : kLayouts)
    if (l.command == command) return &l;
  return nullptr;
}

// Returns the whole table and writes its entry count, 6, through count, which must not be null.
const OrvaneLayout* orvane_layout_table(int* count) {
  *count = int(std::size(kLayouts));
  return kLayouts;
}

// Example: for w=1000 and h=600 the strip starts at y 571, the panes span x 255..999 and y 0..570,
// and the panel spans x 0..254. When h is below 29 the panes get an empty rect, and when w is
// below 255 they get zero width.
OrvaneChildRects orvane_child_rects(int w, int h) {
  OrvaneChildRects r;
  const int strip_top = std::max(0, h - kStripHeight);
  const int right = std::max(kPanelWidth, w);
  r.panes = QRect(QPoint(kPanelWidth, 0), QPoint(right - 1, strip_top - 1));
  r.strip = QRect(QPoint(kPanelWidth, strip_top), QPoint(right - 1, h - 1));
  r.panel = QRect(QPoint(0, 0), QPoint(kPanelWidth - 1, h - 1));
  return r;
}
