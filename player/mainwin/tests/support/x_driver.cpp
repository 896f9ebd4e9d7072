#include "player/mainwin/tests/support/x_driver.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace e2e {

QImage grab(const QRect& rect) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QImage();
  if (rect.isNull()) return screen->grabWindow(0).toImage();
  return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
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

void write_file(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

QString xdo(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void click(int x, int y, int button, int count) {
  xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y),
       QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
       QStringLiteral("120"), QString::number(button)});
}

namespace {

QString visible_window(const QString& title) {
  return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
              "^" + title + "$"})
      .split('\n')
      .first();
}

}  // namespace

QString wait_window(const QString& title, int ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const QString id = visible_window(title);
    if (!id.isEmpty() || t.elapsed() >= ms) return id;
    QThread::msleep(20);
  }
}

bool window_visible(const QString& title) { return !visible_window(title).isEmpty(); }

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

bool window_shown(const QString& id) {
  // One connection of our own for the driver's life.
  static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (!connection || xcb_connection_has_error(connection)) return false;
  bool number = false;
  const xcb_window_t window = xcb_window_t(id.toUInt(&number));
  if (!number) return false;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return shown;
}

Program::Program(const QString& program, const QString& out_dir) : out_(out_dir) {
  process_.setProgram(program);
  process_.setWorkingDirectory(QFileInfo(program).absolutePath());
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardOutputFile(out_dir + "/orvane.log");
}

bool Program::start() {
  process_.start();
  if (process_.waitForStarted(10000)) return true;
  write_file(out_ + "/exit.txt", "not started");
  return false;
}

bool Program::running() const { return process_.state() == QProcess::Running; }

bool Program::end() {
  if (running()) ::kill(pid_t(process_.processId()), SIGTERM);
  if (!process_.waitForFinished(60000)) {
    process_.kill();
    process_.waitForFinished(5000);
    write_file(out_ + "/exit.txt", "hung");
    return false;
  }
  write_file(out_ + "/exit.txt", process_.exitStatus() == QProcess::CrashExit
                                     ? QByteArray("crashed")
                                     : QByteArray::number(process_.exitCode()));
  return true;
}

}  // namespace e2e
