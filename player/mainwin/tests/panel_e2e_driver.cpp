// Drives the real Orvane program through its recordings panel on an X
// display (under xvfb-run) with the X server's own mouse and keyboard
// (xdotool): expands the first disk down to the first recording of the
// first channel, double-clicks it and waits until pane 0 shows it; cuts ten
// seconds of it to MP4 with the cut dialog; copies the channel's day with
// the copy dialogs and samples the progress bar while it copies.
//
//   orvane-panel-e2e-driver PROGRAM OUT_DIR CUT_DIR
// Writes OUT_DIR/panel.png (the window with the expanded tree and the
// recording playing), OUT_DIR/copy.png (the middle of the screen while the
// copy progress dialog showed a third state of its bar, when one was seen),
// OUT_DIR/progress.txt (the bar's filled pixels, one sample a line), OUT_DIR/steps.txt (the steps done), OUT_DIR/orvane.log and
// OUT_DIR/exit.txt. Exit status 0 when every step was done.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString g_out;

void step(const QString& text) {
  QFile f(g_out + "/steps.txt");
  if (f.open(QIODevice::Append)) f.write((text + "\n").toUtf8());
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

QImage grab(int x = 0, int y = 0, int w = -1, int h = -1) {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->grabWindow(0, x, y, w, h).toImage() : QImage();
}

QString xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void keys(const QStringList& names) {
  for (const QString& k : names) {
    xdo({QStringLiteral("key"), k});
    QThread::msleep(350);
    static int n = 0;
    if (qEnvironmentVariableIsSet("PANEL_E2E_DEBUG")) grab().save(g_out + QStringLiteral("/key%1.png").arg(++n));
  }
}

void type(const QString& text) {
  xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
  QThread::msleep(150);
}

// The first visible window whose title is exactly `title`, within a time.
QString wait_window(const QString& title, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    const QString ids =
        xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), "^" + title + "$"});
    if (!ids.isEmpty()) return ids.split('\n').first();
    QThread::msleep(50);
  }
  return QString();
}

bool window_visible(const QString& title) {
  return !xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), "^" + title + "$"})
              .isEmpty();
}

QRect geometry(const QString& id) {
  const QString shell = xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString& line : shell.split('\n')) {
    const QStringList kv = line.split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "X") x = kv[1].toInt();
    if (kv[0] == "Y") y = kv[1].toInt();
    if (kv[0] == "WIDTH") w = kv[1].toInt();
    if (kv[0] == "HEIGHT") h = kv[1].toInt();
  }
  return QRect(x, y, w, h);
}

// Pane 0 of the four-pane layout shows the sample's picture: its red
// quarter at the top left.
bool pane_shows_picture(const QImage& shot) {
  if (shot.isNull() || shot.width() < 600 || shot.height() < 300) return false;
  int red = 0;
  for (int y = 40; y < 280; y += 4)
    for (int x = 270; x < 600; x += 4) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) ++red;
    }
  return red > 300;
}

// The panel shows text (the disk node) near its top.
bool panel_shows_disk(const QImage& shot) {
  if (shot.isNull() || shot.width() < 300 || shot.height() < 120) return false;
  int dark = 0;
  for (int y = 25; y < 100; ++y)
    for (int x = 20; x < 200; ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  return dark > 20;
}

// The selected row of the tree: the band at the right edge of the panel
// that differs from the empty tree below it. Answers the band's top and
// height (height 0 when none).
std::pair<int, int> selected_row(const QImage& shot) {
  const int x = 240;
  const QRgb empty = shot.pixel(x, 590);
  int top = -1, bottom = -1;
  for (int y = 25; y < 580; ++y) {
    if (shot.pixel(x, y) != empty) {
      if (top < 0) top = y;
      bottom = y;
    } else if (top >= 0) {
      break;
    }
  }
  return top < 0 ? std::make_pair(0, 0) : std::make_pair(top, bottom - top + 1);
}

// Filled pixels of the progress bar of a dialog in the middle of the
// screen: the style's highlight blue (the picture's blue is darker green).
int filled(const QImage& shot) {
  int n = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qRed(p) < 110 && qGreen(p) > 100 && qGreen(p) < 190 && qBlue(p) > 160) ++n;
    }
  return n;
}

QImage trim(const QImage& shot) {
  int right = 0, bottom = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (qGray(shot.pixel(x, y)) > 20) {
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  return shot.copy(0, 0, right + 1, bottom + 1);
}

void write(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

void click(int x, int y, int button, int count = 1) {
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y),
       QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
       QStringLiteral("120"), QString::number(button)});
}

// Right-clicks at a point and waits until a popup menu shows below and
// right of it (the region there changes); false when none came.
bool open_menu(int x, int y) {
  const QImage before = grab(x + 8, y + 8, 100, 50);
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x + 10), QString::number(y)});
  QThread::msleep(300);
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
  QThread::msleep(300);
  xdo({QStringLiteral("mousedown"), QStringLiteral("3")});
  QThread::msleep(150);
  xdo({QStringLiteral("mouseup"), QStringLiteral("3")});
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 15000) {
    QThread::msleep(200);
    const QImage now = grab(x + 8, y + 8, 100, 50);
    int changed = 0;
    for (int j = 0; j < now.height() && j < before.height(); ++j)
      for (int i = 0; i < now.width() && i < before.width(); ++i)
        if (now.pixel(i, j) != before.pixel(i, j)) ++changed;
    if (changed > 1000) {
      QThread::msleep(300);
      return true;
    }
  }
  return false;
}

// Runs the steps; false at the first that fails.
bool drive(const QString& cut_dir) {
  QElapsedTimer t;
  t.start();
  while (!panel_shows_disk(grab())) {
    if (t.elapsed() > 120000) return step("no disk node in the panel"), false;
    QThread::msleep(300);
  }
  // The first polls of the disk count may rebuild the tree once while the
  // program settles; the tree is used after that.
  QThread::msleep(6000);
  step("disk node shown");

  // Expand disk, partition, day and channel from the keyboard; the first
  // recording of the first channel ends up selected.
  click(128, 560, 1);
  keys({"Home", "Right", "Down", "Right", "Down", "Right"});
  QThread::msleep(2000);  // the day lists its channels' recordings
  keys({"Down", "Right", "Down"});
  QThread::msleep(500);
  const auto [top, height] = selected_row(grab());
  if (height == 0 || height > 40) return step("no selected row in the tree"), false;
  const int row = top + height / 2;
  step(QStringLiteral("recording row at %1, height %2").arg(row).arg(height));

  click(120, row, 1, 2);
  t.restart();
  while (!pane_shows_picture(grab())) {
    if (t.elapsed() > 60000) return step("the recording did not play"), false;
    QThread::msleep(300);
  }
  QThread::msleep(1500);
  trim(grab()).save(g_out + "/panel.png");
  step("played");

  // Cut 10:00:02 to 10:00:11 to MP4.
  if (!open_menu(150, row)) return step("no menu on the recording"), false;
  keys({"Down", "Down", "Down", "Return"});
  const QString cut = wait_window(QStringLiteral("Cut"), 20000);
  if (cut.isEmpty()) return step("no cut dialog"), false;
  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), cut});
  QThread::msleep(500);
  keys({"Tab", "Tab"});
  type(QStringLiteral("02"));
  keys({"Tab"});
  type(QStringLiteral("10"));
  keys({"Tab"});
  type(QStringLiteral("00"));
  keys({"Tab"});
  type(QStringLiteral("11"));
  keys({"Tab", "Down", "Down", "Return"});
  const QRect cut_rect = geometry(cut);
  step("cut started");
  t.restart();
  qint64 last_size = -1;
  int stable = 0;
  for (;;) {
    if (t.elapsed() > 300000) return step("no MP4 from the cut"), false;
    QThread::msleep(500);
    const QFileInfoList mp4 = QDir(cut_dir).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files);
    if (mp4.isEmpty()) continue;
    const qint64 size = mp4.first().size();
    stable = size > 0 && size == last_size ? stable + 1 : 0;
    last_size = size;
    if (stable >= 3) break;
  }
  QThread::msleep(1500);
  keys({"Return"});  // the result's message box
  QThread::msleep(800);
  // Cancel, at the dialog's bottom right, closes it.
  if (window_visible(QStringLiteral("Cut"))) click(cut_rect.right() - 51, cut_rect.bottom() - 23, 1);
  t.restart();
  while (window_visible(QStringLiteral("Cut"))) {
    if (t.elapsed() > 20000) return step("the cut dialog did not close"), false;
    QThread::msleep(200);
  }
  step("cut done");

  // Copy the channel's day: the channel node is the row above.
  QThread::msleep(1000);
  if (!open_menu(150, row - height)) return step("no menu on the channel"), false;
  keys({"Down", "Return"});
  const QString target = wait_window(QStringLiteral("Target folder"), 20000);
  if (target.isEmpty()) return step("no target dialog"), false;
  xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), target});
  QThread::msleep(300);
  keys({"Return"});
  // The progress dialog opens in the middle of the screen at once and
  // copies; its bar is sampled until the dialog has gone.
  std::vector<int> samples;
  QImage middle;
  bool seen = false;
  t.restart();
  for (int i = 0; t.elapsed() < 600000; ++i) {
    const QImage shot = grab(400, 240, 480, 320);
    const int n = filled(shot);
    if (n > 0 || !samples.empty()) {
      if (samples.empty() || n != samples.back()) {
        samples.push_back(n);
        if (samples.size() == 3) middle = shot;
      }
    }
    if (i % 40 == 39) {
      const bool visible = window_visible(QStringLiteral("Copy progress"));
      if (visible) seen = true;
      if (seen && !visible) break;
      if (!seen && t.elapsed() > 30000) break;
    }
  }
  QByteArray text;
  for (int n : samples) text += QByteArray::number(n) + "\n";
  write(g_out + "/progress.txt", text);
  if (!middle.isNull()) middle.save(g_out + "/copy.png");
  step(QStringLiteral("copy done, %1 bar states").arg(samples.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: orvane-panel-e2e-driver PROGRAM OUT_DIR CUT_DIR\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString program = QString::fromLocal8Bit(argv[1]);
  g_out = QString::fromLocal8Bit(argv[2]);
  const QString cut_dir = QString::fromLocal8Bit(argv[3]);

  QProcess orvane;
  orvane.setProgram(program);
  orvane.setWorkingDirectory(QFileInfo(program).absolutePath());
  orvane.setProcessChannelMode(QProcess::MergedChannels);
  orvane.setStandardOutputFile(g_out + "/orvane.log");
  orvane.start();
  if (!orvane.waitForStarted(10000)) {
    write(g_out + "/exit.txt", "not started");
    return 1;
  }
  const bool ok = drive(cut_dir);
  if (!ok) grab().save(g_out + "/failed.png");
  if (orvane.state() == QProcess::Running) ::kill(pid_t(orvane.processId()), SIGTERM);
  if (!orvane.waitForFinished(60000)) {
    orvane.kill();
    orvane.waitForFinished(5000);
    write(g_out + "/exit.txt", "hung");
    return 1;
  }
  write(g_out + "/exit.txt", orvane.exitStatus() == QProcess::CrashExit ? QByteArray("crashed")
                                                                       : QByteArray::number(orvane.exitCode()));
  return ok ? 0 : 1;
}
