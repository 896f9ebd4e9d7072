// What the Orvane end-to-end drivers share: screen grabs of the X display
// they run on (under xvfb-run), input through xdotool, windows found by
// their title, and starting and ending the program under test with its
// output and the way it ended written to the driver's output folder.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <signal.h>

#include <functional>
#include <utility>
#include <vector>

namespace e2e {

// The screen, or the part of it inside a rectangle (a null rectangle: all).
QImage grab(const QRect& rect = QRect());
// The screen without the black below and right of the windows.
QImage trim(const QImage& shot);
// Writes (replaces) a whole file.
void write_file(const QString& path, const QByteArray& text);
// Appends "<seconds since `since`> s <text>" to OUT_DIR/steps.txt and
// standard error.
void log_step(const QString& out_dir, const QElapsedTimer& since, const QString& text);

// Runs xdotool with the arguments; its standard output, trimmed.
QString xdo(const QStringList& args);
// Moves the pointer there and clicks the button `count` times.
void click(int x, int y, int button, int count = 1);
// The id of the first visible window whose title is exactly `title`, asked
// for every 20 ms for up to `ms` milliseconds; empty when none came.
QString wait_window(const QString& title, int ms);
// The same for a window other than `except` (a message box titled as the
// main window it stands over).
QString wait_other_window(const QString& title, const QString& except, int ms);
// Waits until the window (an id) is no longer shown; false when it still
// was after `ms` milliseconds.
bool wait_gone(const QString& id, int ms);
bool window_visible(const QString& title);
// Waits until a window manager has taken the screen (the root window names
// its check window); false when none came within `ms` milliseconds.
bool wait_window_manager(int ms);
// Openbox on the display for as long as the object lives: started, and
// waited for until it has taken the screen; error() says what went wrong
// when it did not (empty when it runs).
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  const QString& error() const { return error_; }

 private:
  QProcess process_;
  QString error_;
};
// The window's rectangle on the screen (empty when xdotool does not know it).
QRect geometry(const QString& id);
// Whether the window (an id from wait_window) is mapped and viewable now,
// asked of the X server directly: fast enough to ask after every grab.
bool window_shown(const QString& id);

// The visible windows that carry a name, as (id, name), for finding a
// window nobody asked for (a message box).
std::vector<std::pair<QString, QString>> named_windows();
// Where the window's client area starts on the screen (its own top-left
// corner translated to the root window), and the frame a window manager put
// around it (_NET_FRAME_EXTENTS: left, top, right, bottom; zero without one).
QPoint client_origin(const QString& id);
QMargins frame_extents(const QString& id);
// The process that owns the window (_NET_WM_PID), 0 when unknown.
qint64 window_pid(const QString& id);
// Presses a key and waits until the screen inside `area` differs from what
// it showed before: the program has taken the key and drawn what it did.
// False when nothing changed within `ms` milliseconds.
bool press_and_see(const QString& key, const QRect& area, int ms);
// The rows of the recordings panel's tree, its client area at `origin`:
// selects the first recording of the first channel of the first disk from
// the keyboard (the panel must show its disk node) and answers its row's
// centre and height in screen coordinates; a row of 0 when it could not be
// reached in `ms` milliseconds. Each key is checked on the screen once the
// tree has drawn it, so a day listed late or a rebuild of the tree costs
// another try instead of a click on the wrong row. `log` hears about each
// new try.
struct Row {
  int y = 0;
  int height = 0;
};
Row select_first_recording(const QPoint& origin, int ms, const std::function<void(const QString&)>& log);
// Selects the first recording as above, double-clicks it and waits until
// `playing` holds. A tree rebuilt before the recording played (its
// selection gone) costs another walk. The recording's row, or a row of 0
// when it did not play within `ms` milliseconds.
Row play_first_recording(const QPoint& origin, int ms, const std::function<bool()>& playing,
                         const std::function<void(const QString&)>& log);
// The selected row of the tree (panel at `origin`): top and height in
// screen coordinates, height 0 when none.
std::pair<int, int> selected_row(const QImage& shot, const QPoint& origin);
// The panel (its client area at `origin`) shows text near its top: the disk
// node.
bool panel_shows_disk(const QImage& shot, const QPoint& origin);
// Waits until the panel (its client area at `origin`) shows the disk node;
// false when it did not within `ms` milliseconds.
bool wait_panel_shows_disk(const QPoint& origin, int ms);
// Right-clicks at a point and waits until a popup menu window of the
// program is shown; false when none came. Keys pressed after it reach the
// menu.
bool open_menu(int x, int y);
// Presses the keys one after the other, a moment apart.
void keys(const QStringList& names);
// Presses the keys one after the other at once: for a window that has the
// keyboard (a dialog, an open menu), which takes them in their order.
void press(const QStringList& names);

// Reads the first line of the stream writer's test pattern, the channel and
// the clock of the picture ("CH01 10:00:06"), from the part `area` of a
// screen grab that shows the picture at any scale; empty when no such line
// can be read there.
QString read_pattern_clock(const QImage& shot, const QRect& area);

// The program under test, started in its own folder with its standard
// output and error in OUT_DIR/orvane.log.
class Program {
 public:
  Program(const QString& program, const QString& out_dir);
  // False (and "not started" in OUT_DIR/exit.txt) when it did not start.
  // Waits (up to three minutes) for its main window and moves it to the
  // screen's top-left corner, where the drivers measure from.
  bool start();
  bool running() const;
  // The main window's id (empty before start found it).
  QString main_window() const { return main_; }
  // Asks it to end (SIGTERM, or SIGINT as Ctrl+C in its terminal sends;
  // either closes whatever box or dialog is open and then its main window
  // as "Exit" does) and writes OUT_DIR/exit.txt: its exit code, "crashed"
  // or "hung". False when it hung.
  bool end(int signal = SIGTERM);

 private:
  QProcess process_;
  QString out_;
  QString main_;
};

}  // namespace e2e
