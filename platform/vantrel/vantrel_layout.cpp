/*
 * Builds pane grids and turns them into pixel rectangles. vantrel_grid clamps the count and
 * returns a hand-placed cell list for the four shaped layouts; any other count gets the smallest
 * square grid, filled row by row. vantrel_pane_rects maps cell edges to pixels.
 */
#include "platform/vantrel/vantrel_layout.h"

#include <algorithm>
#include <array>

namespace {

VantrelGrid square(int count) {
  int side = 1;
  while (side * side < count) ++side;
  VantrelGrid g;
  g.rows = g.cols = side;
  // Row-major: on side 3, pane 4 lands at row 1, column 1.
  for (int i = 0; i < count; ++i) g.cells.push_back({i / side, i % side, 1, 1});
  return g;
}

}  // namespace

VantrelGrid vantrel_grid(int count, int style) {
  // 0 and -3 become 1 pane, 65 becomes 64.
  count = std::clamp(count, 1, kVantrelPaneCount);
  VantrelGrid g;
  if (count == 6 && style == 0) {
    g.rows = g.cols = 3;
    g.cells = {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}};
    return g;
  }
  if (count == 6 && style == 1) {
    g.rows = 2;
    g.cols = 3;
    for (int i = 0; i < 6; ++i) g.cells.push_back({i / 3, i % 3, 1, 1});
    return g;
  }
  if (count == 9 && style == 1) {
    g.rows = 4;
    g.cols = 5;
    g.cells.push_back({0, 0, 3, 4});
    for (int c = 0; c < 5; ++c) g.cells.push_back({3, c, 1, 1});
    // The right column is filled bottom-up: pane 6 at row 2, pane 8 at row 0.
    for (int r = 2; r >= 0; --r) g.cells.push_back({r, 4, 1, 1});
    return g;
  }
  if (count == 9 && style == 2) {
    g.rows = g.cols = 8;
    g.cells.push_back({0, 0, 3, 6});
    g.cells.push_back({3, 0, 3, 6});
    for (int c = 0; c < 8; c += 2) g.cells.push_back({6, c, 2, 2});
    for (int r = 4; r >= 0; r -= 2) g.cells.push_back({r, 6, 2, 2});
    return g;
  }
  return square(count);
}

std::vector<QRect> vantrel_pane_rects(const VantrelGrid& grid, QSize area, int margin) {
  std::vector<QRect> out;
  out.reserve(grid.cells.size());
  const int w = std::max(0, area.width());
  const int h = std::max(0, area.height());
  // Each edge is taken from the whole extent rather than by summing cell sizes, so neighbours
  // share an edge and the last edge is the full size: height 601 on 3 rows gives 0, 200, 400, 601.
  // The 64-bit product keeps c * w from overflowing.
  auto x_at = [&](int c) { return int(int64_t(c) * w / grid.cols); };
  auto y_at = [&](int r) { return int(int64_t(r) * h / grid.rows); };
  for (const VantrelCell& cell : grid.cells) {
    const int x0 = x_at(cell.col) + margin;
    const int y0 = y_at(cell.row) + margin;
    const int x1 = x_at(cell.col + cell.cols) - margin;
    const int y1 = y_at(cell.row + cell.rows) - margin;
    // Margins wider than the cell give an empty rectangle, not a negative size: 20 px over 8
    // columns makes cell 0 span 0-2, so x0 = 2 and x1 = 0.
    if (x1 <= x0 || y1 <= y0) {
      out.emplace_back();
    } else {
      out.emplace_back(x0, y0, x1 - x0, y1 - y0);
    }
  }
  return out;
}

int vantrel_next_count(int count, int direction) {
  // Up returns the first entry above the count, down the last one below it; off-list counts land
  // on neighbours, so 5 steps to 6 or 4.
  static constexpr std::array<int, 7> kCounts = {4, 6, 9, 16, 25, 36, 64};
  if (direction > 0) {
    for (int c : kCounts)
      if (c > count) return c;
    return kCounts.back();
  }
  for (auto it = kCounts.rbegin(); it != kCounts.rend(); ++it)
    if (*it < count) return *it;
  return kCounts.front();
}
