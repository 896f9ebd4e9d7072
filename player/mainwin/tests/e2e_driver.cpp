// Drives the real Orvane program on an X display (under xvfb-run) for the
// end-to-end test: starts it, opens the first recording of the disk through
// the recordings panel as a user does (the keyboard down the tree, a double
// click on the recording), waits until the first pane shows pictures,
// takes two screenshots a second apart (pairs until pane 0 moved, for up
// to two minutes), asks the program to end (SIGTERM,
// which closes its main window as "Exit" does) and records how it ended.
//
//   orvane-e2e-driver PROGRAM OUT_DIR
// Writes OUT_DIR/first.png, OUT_DIR/second.png, OUT_DIR/orvane.log (the
// program's standard output and error) and OUT_DIR/exit.txt ("<code>" or
// "crashed"/"hung"). Exit status 0 when every step was done.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <cstdio>

#include "base/no_gl.h"
#include "player/mainwin/tests/support/x_driver.h"

using e2e::grab;

namespace {

// Pane 0 of the four-pane layout shows something other than black.
bool pane_shows_picture(const QImage& shot) {
  if (shot.isNull() || shot.width() < 600 || shot.height() < 300) return false;
  int bright = 0;
  for (int y = 80; y < 280; y += 4)
    for (int x = 300; x < 580; x += 4)
      if (qGray(shot.pixel(x, y)) > 60) ++bright;
  return bright > 200;
}

// Pane 0 differs between two shots.
bool pane_changed(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size() || a.width() < 600 || a.height() < 300) return false;
  int n = 0;
  for (int y = 60; y < 290; ++y)
    for (int x = 262; x < 610; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n > 50;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvane-e2e-driver PROGRAM OUT_DIR\n");
    return 2;
  }
  use_no_gl_integration();
  QGuiApplication app(argc, argv);
  const QString program = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);

  e2e::Program orvane(program, out);
  if (!orvane.start()) return 1;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 120000 && orvane.running() && !e2e::panel_shows_disk(grab(), QPoint(0, 0)))
    QThread::msleep(300);
  const auto log = [](const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); };
  const e2e::Row row = e2e::play_first_recording(
      QPoint(0, 0), 180000, [&] { return !orvane.running() || pane_shows_picture(grab()); }, log);
  const bool seen = row.y != 0 && orvane.running();
  if (row.y == 0) log(QStringLiteral("the first recording could not be played from the tree"));
  int rc = 0;
  if (seen) {
    // A pair of shots a second apart; on a busy machine the program may lag
    // now and then, so pairs are taken until pane 0 moved between the two.
    QImage first, second;
    t.restart();
    while (t.elapsed() < 120000 && orvane.running()) {
      first = grab();
      QThread::msleep(1000);
      second = grab();
      if (pane_changed(first, second)) break;
    }
    first.save(out + "/first.png");
    second.save(out + "/second.png");
    e2e::trim(second).save(out + "/window.png");
  } else {
    grab().save(out + "/first.png");
    rc = 1;
  }
  if (!orvane.end()) return 1;
  return rc;
}
