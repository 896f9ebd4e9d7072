// Pane grids of the pane control, as pure functions.
//
// A layout is a grid of rows x columns cells; each pane covers a rectangle
// of whole cells. Square counts (1, 4, 9, 16, 25, 36, 64) are plain grids;
// 6 and 9 panes come in several split styles:
//   6, style 0: 3 x 3 cells, pane 0 over the top-left 2 x 2, panes 1-2 down
//               the right column, panes 3-5 along the last row;
//   6, style 1: 2 rows x 3 columns;
//   9, style 0: 3 x 3;
//   9, style 1: 4 rows x 5 columns, pane 0 over the top-left 3 x 4, panes 1-5
//               along the last row, panes 6-8 up the right column;
//   9, style 2: 8 x 8 cells, pane 0 over rows 0-2 and pane 1 over rows 3-5 of
//               columns 0-5, panes 2-5 (2 x 2 cells each) along the last two
//               rows, panes 6-8 (2 x 2 each) up the last two columns.
// Any other count is the smallest square grid that holds it.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

constexpr int kVantrelPaneCount = 64;

struct VantrelCell {
  int row = 0;
  int col = 0;
  int rows = 1;  // cells covered downwards
  int cols = 1;  // cells covered to the right
  bool operator==(const VantrelCell&) const = default;
};

struct VantrelGrid {
  int rows = 1;
  int cols = 1;
  std::vector<VantrelCell> cells;  // one per pane, in pane order
};

// The count is clamped to 1..64; a style that the count does not have
// counts as style 0.
VantrelGrid vantrel_grid(int count, int style);

// Pane rectangles inside an area of the given size: cell edges at
// i * width / columns (so the cells fill the area exactly), each pane inset
// by `margin` pixels on every side. Empty rectangles for an empty area.
std::vector<QRect> vantrel_pane_rects(const VantrelGrid& grid, QSize area, int margin);

// The pane counts the control steps through by itself (keys + and -).
int vantrel_next_count(int count, int direction);
