// What the Orvane end-to-end drivers share: screen grabs of the X display
// they run on (under xvfb-run), input through xdotool, windows found by
// their title, and starting and ending the program under test with its
// output and the way it ended written to the driver's output folder.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace e2e {

// The screen, or the part of it inside a rectangle (a null rectangle: all).
QImage grab(const QRect& rect = QRect());
// The screen without the black below and right of the windows.
QImage trim(const QImage& shot);
// Writes (replaces) a whole file.
void write_file(const QString& path, const QByteArray& text);

// Runs xdotool with the arguments; its standard output, trimmed.
QString xdo(const QStringList& args);
// Moves the pointer there and clicks the button `count` times.
void click(int x, int y, int button, int count = 1);
// The id of the first visible window whose title is exactly `title`, asked
// for every 20 ms for up to `ms` milliseconds; empty when none came.
QString wait_window(const QString& title, int ms);
bool window_visible(const QString& title);
// The window's rectangle on the screen (empty when xdotool does not know it).
QRect geometry(const QString& id);
// Whether the window (an id from wait_window) is mapped and viewable now,
// asked of the X server directly: fast enough to ask after every grab.
bool window_shown(const QString& id);

// The program under test, started in its own folder with its standard
// output and error in OUT_DIR/orvane.log.
class Program {
 public:
  Program(const QString& program, const QString& out_dir);
  // False (and "not started" in OUT_DIR/exit.txt) when it did not start.
  bool start();
  bool running() const;
  // Asks it to end (SIGTERM, which closes its main window as "Exit" does)
  // and writes OUT_DIR/exit.txt: its exit code, "crashed" or "hung". False
  // when it hung.
  bool end();

 private:
  QProcess process_;
  QString out_;
};

}  // namespace e2e
