// Ends the real Orvane program with a signal while a box or a dialog is
// open over its main window, on an X display (under xvfb-run), bare or under
// a window manager:
//
//   orvane-signal-e2e-driver PROGRAM OUT_DIR nodisk|cut TERM|INT [--openbox]
//
// nodisk: the program was started with no recorder disk where RECFS_DISKS
// points, and says so in a message box; cut: the first recording of the
// first disk is selected in the recordings panel and its menu's "Cut" opens
// the cut dialog. With the box or the dialog shown, the program gets SIGTERM
// or SIGINT. Writes OUT_DIR/open.png (the screen with the box or dialog),
// OUT_DIR/steps.txt, OUT_DIR/orvane.log and OUT_DIR/exit.txt (the program's
// exit code, "crashed" or "hung"). Exit status 0 when every step was done
// and the program ended by itself.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <optional>

#include "base/no_gl.h"
#include "player/mainwin/tests/support/x_driver.h"

namespace {

QString g_out;
QElapsedTimer g_since_start;

void step(const QString& text) { e2e::log_step(g_out, g_since_start, text); }

// The no-disk box over the main window: a window titled as the program.
QString wait_box(const QString& main) {
  const QString box = e2e::wait_other_window(QStringLiteral("Orvane"), main, 120000);
  if (box.isEmpty()) step("no message box came");
  return box;
}

// The cut dialog of the first recording, opened from the panel's menu.
QString open_cut_dialog() {
  if (!e2e::wait_panel_shows_disk(QPoint(0, 0), 120000)) return step("no disk node in the panel"), QString();
  const e2e::Row row = e2e::select_first_recording(QPoint(0, 0), 180000, [](const QString& s) { step(s); });
  if (row.y == 0) return step("the first recording could not be selected"), QString();
  if (!e2e::open_menu(150, row.y)) return step("no menu on the recording"), QString();
  e2e::press({"Down", "Down", "Down", "Return"});
  const QString cut = e2e::wait_window(QStringLiteral("Cut"), 60000);
  if (cut.isEmpty()) step("no cut dialog");
  return cut;
}

}  // namespace

int main(int argc, char** argv) {
  const bool openbox = argc == 6 && std::strcmp(argv[5], "--openbox") == 0;
  if ((argc != 5 && !openbox) || (std::strcmp(argv[3], "nodisk") != 0 && std::strcmp(argv[3], "cut") != 0) ||
      (std::strcmp(argv[4], "TERM") != 0 && std::strcmp(argv[4], "INT") != 0)) {
    std::fprintf(stderr, "usage: orvane-signal-e2e-driver PROGRAM OUT_DIR nodisk|cut TERM|INT [--openbox]\n");
    return 2;
  }
  use_no_gl_integration();
  QGuiApplication app(argc, argv);
  const QString program = QString::fromLocal8Bit(argv[1]);
  g_out = QString::fromLocal8Bit(argv[2]);
  const bool nodisk = std::strcmp(argv[3], "nodisk") == 0;
  const int signal = std::strcmp(argv[4], "TERM") == 0 ? SIGTERM : SIGINT;
  g_since_start.start();

  std::optional<e2e::WindowManager> wm;
  if (openbox) {
    wm.emplace();
    if (!wm->error().isEmpty()) return step(wm->error()), 1;
    step("openbox runs");
  }

  e2e::Program orvane(program, g_out);
  bool ok = orvane.start() && !orvane.main_window().isEmpty();
  if (!ok) step("no main window");
  QString open;
  if (ok) {
    open = nodisk ? wait_box(orvane.main_window()) : open_cut_dialog();
    ok = !open.isEmpty();
  }
  if (ok) {
    step(nodisk ? "the no-disk box is shown" : "the cut dialog is shown");
    e2e::trim(e2e::grab()).save(g_out + "/open.png");
    step(QStringLiteral("SIG%1 sent").arg(QString::fromLatin1(argv[4])));
  }
  // Without a box or dialog the program is still asked to end, so that
  // nothing is left running.
  const bool ended = orvane.end(signal);
  step(ended ? "the program ended" : "the program did not end");
  return ok && ended ? 0 : 1;
}
