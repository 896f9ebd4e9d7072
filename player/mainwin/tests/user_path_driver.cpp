// The README's two commands as a user runs them, checked on the X display
// this driver runs on (xvfb-run), through its windows and pixels only:
//
// 1. `make run` in TREE (a copy of the project without a build folder):
//    the main window "Orvane" comes with no other window beside it (no
//    warning or error box), its frame on the screen; the recordings panel
//    lists the sample disk; the first recording, reached down the tree with
//    the keyboard and double-clicked, plays (pane 0 changes between two
//    shots); the control strip shows its skin's Play button and the
//    slider's thumb. SIGTERM to the program (as Ctrl+C) then ends `make run`
//    with status 0.
// 2. `make run-remote` in TREE: Quillet's window "Remote Control" comes and
//    its picture moves. Closing Quillet ends `make run-remote`.
//
//   user-path-driver TREE OUT_DIR [--openbox | --shots]
// With --openbox a window manager runs first and the main window's frame,
// title bar included, must lie on the screen. Writes OUT_DIR/steps.txt, the
// commands' output (make-run.log, make-run-remote.log) and screenshots
// (orvane.png: the window with its recording playing; quillet.png; failed.png
// at a failure). With --shots (for the README's pictures) only `make run` is
// run and, before it ends, "Synchronised play" of the recording's day fills
// the four panes: orvane-sync.png. Exit status 0 when every check passed.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <optional>

#include "base/no_gl.h"
#include "player/mainwin/tests/support/x_driver.h"
#include "tests/support/test_files.h"

using e2e::grab;

namespace {

QString g_out;
QElapsedTimer g_clock;

void step(const QString& text) { e2e::log_step(g_out, g_clock, text); }

bool fail(const QString& why) {
  step("FAILED: " + why);
  grab().save(g_out + "/failed.png");
  return false;
}

// `make TARGET` in the tree, its output in OUT_DIR/make-TARGET.log, with the
// environment a user's desktop session has: no disk list, no Qt platform
// or GL integration forced. It runs in a process group of its own (setsid), so that a failed
// check ends it with everything it started.
class Make {
 public:
  Make(const QString& tree, const QString& target);
  ~Make() { stop(); }
  bool running() const { return process_.state() == QProcess::Running; }
  // Waits for the end; false when it did not end in time (it is then ended).
  bool wait(int ms) {
    if (process_.waitForFinished(ms)) return true;
    stop();
    return false;
  }
  bool succeeded() const { return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0; }
  int exitCode() const { return process_.exitCode(); }

 private:
  void stop() {
    if (!running()) return;
    ::kill(-pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(10000)) ::kill(-pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(10000);
  }
  QProcess process_;
};

Make::Make(const QString& tree, const QString& target) {
  QProcess* make = &process_;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("RECFS_DISKS"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.remove(QString::fromLatin1(kQtGlIntegrationVariable));
  make->setProcessEnvironment(env);
  make->setWorkingDirectory(tree);
  make->setProcessChannelMode(QProcess::MergedChannels);
  make->setStandardOutputFile(g_out + "/make-" + target + ".log");
  make->start(QStringLiteral("setsid"), {QStringLiteral("make"), target});
  make->waitForStarted(10000);
}

// Waits for the visible window named `title` at least `min_width` wide while
// `make` runs; any other named window seen twice in a row (a message box)
// fails the wait. Empty on failure.
QString wait_for_window(const Make& make, const QString& title, int min_width, int ms) {
  QElapsedTimer t;
  t.start();
  QString stranger;
  while (t.elapsed() < ms) {
    if (!make.running()) return fail("make ended before the window \"" + title + "\" came"), QString();
    QString found, other;
    for (const auto& [id, name] : e2e::named_windows()) {
      if (name == title && e2e::geometry(id).width() >= min_width) found = id;
      else other = name;
    }
    if (!other.isEmpty() && other == stranger) return fail("a window \"" + other + "\" came"), QString();
    stranger = other;
    if (!found.isEmpty() && other.isEmpty()) return found;
    QThread::msleep(500);
  }
  return fail("no window \"" + title + "\""), QString();
}

// The program (its windows shown) maps no GL driver: neither draws with one.
bool no_gl_driver(qint64 pid) {
  const std::string gl = orvane_test::mapped_gl_driver(long(pid));
  if (!gl.empty()) return fail("the program maps a GL driver: " + QString::fromStdString(gl).trimmed());
  step("no GL driver mapped");
  return true;
}

// Pixels of a rectangle that differ between two shots.
int changed(const QImage& a, const QImage& b, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (y < a.height() && x < a.width() && y < b.height() && x < b.width() && a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

// Whether `patch` lies somewhere in `area` (each colour within 8).
bool contains(const QImage& area, const QImage& patch) {
  if (patch.isNull() || area.isNull()) return false;
  const auto near = [](QRgb p, QRgb q) {
    return std::abs(qRed(p) - qRed(q)) <= 8 && std::abs(qGreen(p) - qGreen(q)) <= 8 &&
           std::abs(qBlue(p) - qBlue(q)) <= 8;
  };
  for (int y = 0; y + patch.height() <= area.height(); ++y)
    for (int x = 0; x + patch.width() <= area.width(); ++x) {
      bool all = true;
      for (int j = 0; j < patch.height() && all; ++j)
        for (int i = 0; i < patch.width() && all; ++i) all = near(area.pixel(x + i, y + j), patch.pixel(i, j));
      if (all) return true;
    }
  return false;
}

// The Play button's rectangle in the skin's strip image, from its
// "replayer_config.ini" ("Play_Position=left, top, right, bottom").
QRect play_button(const QString& skin) {
  QFile f(skin + "/replayer_config.ini");
  if (!f.open(QIODevice::ReadOnly)) return QRect();
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(
      R"(\nPlay_Position=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")).match(QString::fromUtf8(f.readAll()));
  if (!m.hasMatch()) return QRect();
  return QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()), QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
}

// Right-clicks the day's row and chooses "Synchronised play" (the menu's
// second item); true once panes 1 to 3 show pictures too.
bool play_the_day(const QPoint& origin, const e2e::Row& recording) {
  const int day = recording.y - 2 * recording.height;
  e2e::click(origin.x() + 120, day, 1);
  if (!e2e::open_menu(origin.x() + 120, day)) return false;
  e2e::press({"Down", "Down", "Return"});
  const auto lit = [](const QImage& shot, const QRect& r) {
    int bright = 0;
    for (int y = r.top(); y < r.bottom(); y += 4)
      for (int x = r.left(); x < r.right(); x += 4)
        if (qGray(shot.pixel(x, y)) > 60) ++bright;
    return bright > 200;
  };
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 60000) {
    const QImage shot = grab();
    if (lit(shot, QRect(origin + QPoint(622, 80), QSize(300, 180))) &&
        lit(shot, QRect(origin + QPoint(282, 380), QSize(300, 180))) &&
        lit(shot, QRect(origin + QPoint(622, 380), QSize(300, 180))))
      return true;
    QThread::msleep(500);
  }
  return false;
}

bool check_orvane(const QString& tree, bool window_manager, bool shots) {
  Make make(tree, QStringLiteral("run"));
  step("make run started");
  // The first run builds the optimised program: allow for a slow machine.
  const QString id = wait_for_window(make, QStringLiteral("Orvane"), 900, 60 * 60 * 1000);
  if (id.isEmpty()) return false;
  step("main window shown");

  // The frame, title bar included, lies on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint origin = e2e::client_origin(id);
  const QRect client(origin, e2e::geometry(id).size());
  const QMargins frame = e2e::frame_extents(id);
  const QRect outer = client.marginsAdded(frame);
  step(QStringLiteral("window at %1,%2 %3x%4, frame %5 %6 %7 %8")
           .arg(client.x()).arg(client.y()).arg(client.width()).arg(client.height())
           .arg(frame.left()).arg(frame.top()).arg(frame.right()).arg(frame.bottom()));
  if (!screen.contains(outer)) return fail("the window's frame is not on the screen");
  if (window_manager && frame.top() <= 0) return fail("the window manager gave the window no title bar");

  if (!e2e::wait_panel_shows_disk(origin, 120000)) return fail("the recordings panel lists no disk");
  step("the panel lists the sample disk");

  // Pane 0 of four: right of the 255-pixel panel, below the menu bar; it
  // plays when it changes between two shots a second apart. A rebuild of
  // the tree while the program settles costs the walk another try.
  const QRect pane0(origin + QPoint(262, 60), QSize(340, 220));
  const auto moves = [&] {
    const QImage a = grab();
    QThread::msleep(1000);
    return changed(a, grab(), pane0) > 200;
  };
  const e2e::Row row = e2e::play_first_recording(origin, 240000, moves, step);
  if (row.y == 0) return fail("the first recording, double-clicked in the tree, does not play in pane 0");
  step("the recording plays");
  e2e::xdo({QStringLiteral("mousemove"), QString::number(pane0.center().x()), QString::number(pane0.center().y())});
  for (const auto& [other, name] : e2e::named_windows())
    if (other != id) return fail("a window \"" + name + "\" came while the recording played");

  // The strip: the bottom 29 pixels right of the panel, with the skin's Play
  // button and the slider's thumb in it.
  const QString skin = tree + "/player/Skin";
  const QRect play = play_button(skin);
  const QImage strip = grab(QRect(origin + QPoint(255, client.height() - 29), QSize(client.width() - 255, 29)));
  const QImage button = QImage(skin + "/strip_up.bmp").copy(play.adjusted(4, 4, -4, -4));
  if (play.isEmpty() || !contains(strip, button)) return fail("the strip shows no skinned Play button");
  if (!contains(strip, QImage(skin + "/slider_thumb.bmp").copy(2, 2, 6, 9)))
    return fail("the strip shows no slider thumb");
  step("the strip shows its skinned buttons and slider");
  grab(client).save(g_out + "/orvane.png");
  if (shots) {
    if (!play_the_day(origin, row)) return fail("synchronised play of the day did not fill the panes");
    QThread::msleep(2000);
    e2e::xdo({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    QThread::msleep(500);
    grab(client).save(g_out + "/orvane-sync.png");
    step("the day plays in four panes");
  }

  const qint64 pid = e2e::window_pid(id);
  if (pid <= 0) return fail("the main window names no process");
  if (!no_gl_driver(pid)) return false;
  ::kill(pid_t(pid), SIGTERM);
  if (!make.wait(60000)) return fail("make run did not end after SIGTERM to the program");
  if (!make.succeeded()) return fail(QStringLiteral("make run ended with status %1").arg(make.exitCode()));
  step("make run ended with status 0");
  return true;
}

bool check_quillet(const QString& tree) {
  Make make(tree, QStringLiteral("run-remote"));
  step("make run-remote started");
  const QString id = wait_for_window(make, QStringLiteral("Remote Control"), 300, 60 * 60 * 1000);
  if (id.isEmpty()) return false;
  step("Quillet's window shown");
  const QRect client(e2e::client_origin(id), e2e::geometry(id).size());
  // The picture: the window below its title bar.
  const QRect picture = client.adjusted(8, 48, -8, -8).translated(-client.topLeft());
  bool moved = false;
  QElapsedTimer t;
  t.start();
  while (!moved && t.elapsed() < 120000) {
    const QImage a = grab(client);
    QThread::msleep(1000);
    const QImage b = grab(client);
    moved = changed(a, b, picture) > 200;
    if (moved) b.save(g_out + "/quillet.png");
  }
  if (!moved) return fail("Quillet's picture does not move");
  step("Quillet's live picture moves");
  const qint64 pid = e2e::window_pid(id);
  if (pid <= 0) return fail("Quillet's window names no process");
  if (!no_gl_driver(pid)) return false;
  ::kill(pid_t(pid), SIGTERM);
  if (!make.wait(60000)) return fail("make run-remote did not end after Quillet ended");
  step(QStringLiteral("make run-remote ended with status %1").arg(make.exitCode()));
  return make.succeeded();
}

}  // namespace

int main(int argc, char** argv) {
  const bool openbox = argc == 4 && QByteArray(argv[3]) == "--openbox";
  const bool shots = argc == 4 && QByteArray(argv[3]) == "--shots";
  if (argc != 3 && !openbox && !shots) {
    std::fprintf(stderr, "usage: user-path-driver TREE OUT_DIR [--openbox | --shots]\n");
    return 2;
  }
  use_no_gl_integration();
  QGuiApplication app(argc, argv);
  const QString tree = QString::fromLocal8Bit(argv[1]);
  g_out = QString::fromLocal8Bit(argv[2]);
  g_clock.start();
  // The pointer out of the way, so that no tooltip comes by chance.
  e2e::xdo({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});

  std::optional<e2e::WindowManager> wm;
  if (openbox) {
    wm.emplace();
    if (!wm->error().isEmpty()) return fail(wm->error()), 1;
    step("openbox runs");
  }
  const bool ok = check_orvane(tree, openbox, shots) && (shots || check_quillet(tree));
  wm.reset();
  step(ok ? "all checks passed" : "a check failed");
  return ok ? 0 : 1;
}
