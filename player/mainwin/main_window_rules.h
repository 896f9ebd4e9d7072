// The main window's rules as pure functions: pane counts for a number of
// files, the zoom rectangle, the panes' status texts, the layout table and
// where the children go.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <optional>

#include "platform/sembra/sembra.h"

// Player states as the players report them.
enum OrvanePaneState : int {
  kPaneIdle = 0,
  kPanePlaying = 1,
  kPanePaused = 2,
  kPaneIdleToo = 3,  // never set; counts as idle
  kPaneSingleFrame = 4,
};
inline bool orvane_pane_active(int state) {
  return state == kPanePlaying || state == kPanePaused || state == kPaneSingleFrame;
}
inline bool orvane_pane_idle(int state) { return state == kPaneIdle; }

// 4, 9, 16, 25 or 36: the smallest that holds n files; 64 above 36.
int orvane_round_window_count(int files);

// Zoom space of the pictures.
constexpr int kZoomSpace = 8192;

// The new zoom rectangle for a rectangle (x1, y1)-(x2, y2) drawn in a pane of
// w x h pixels while `current` is shown (all zero: the whole picture). Nothing
// (nullopt) for a pane of zero width or height. A rectangle of no width or
// height gives the whole picture. Signed 32-bit arithmetic truncating toward
// zero, as the player library expects; products that would not fit are
// worked out in 64 bits and the corners kept inside the zoom space.
std::optional<SembraRect> orvane_zoom_rect(const SembraRect& current, int w, int h, int x1, int y1, int x2,
                                           int y2);

// A pane's status text in a timer pass: idle eleven blanks, paused the
// translation of "Pause" and twelve blanks, single frame that of
// "SingleFrame" and twelve blanks, playing empty. At most 63 characters.
QString orvane_status_text(int state, const std::function<QString(const char*)>& translate);

// The layouts of the pane menu.
struct OrvaneLayout {
  int command;
  const char* caption;
  const char* popup;
  int style;
  int count;
  int number;
};
// Null for a command that is not a layout.
const OrvaneLayout* orvane_layout_for_command(int command);
const OrvaneLayout* orvane_layout_table(int* count);

// Where the children go in a client area of w x h: the pane control, the
// control strip and the recordings panel (255 wide on the left, the strip
// 29 high below the panes).
struct OrvaneChildRects {
  QRect panes;
  QRect strip;
  QRect panel;
};
constexpr int kPanelWidth = 255;
constexpr int kStripHeight = 29;
// The panes' least height in the smallest window (a 2 x 2 grid of 72 pixels).
constexpr int kMinPanesHeight = 144;
OrvaneChildRects orvane_child_rects(int w, int h);
