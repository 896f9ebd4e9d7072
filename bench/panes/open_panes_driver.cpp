// Opens N panes of a running Orvane the way a user does, through its window
// on the X display (under xvfb-run) with the X server's own mouse and
// keyboard (xdotool): puts the main window at the screen's top-left corner,
// expands the first disk in the recordings panel down to the first
// recording of the first channel, grows the pane grid with the pane
// control's "+" key until it has N panes, and then for each pane k clicks
// the pane (which selects it) and double-clicks the recording, which plays
// it in the selected pane. Each pane counts as open when the program has
// two threads more than before it (the pane's player and its port's
// worker: /proc/<pid>/status of the window's process).
//
//   bench-panes-open N
// Standard error hears each step; exit status 0 when all N panes play,
// otherwise 1 with the screen in open-failed.png. With OPEN_DEBUG set, the
// screen at the end of each walk down the tree is kept in walk.png.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "base/no_gl.h"
#include "platform/vantrel/vantrel_layout.h"
#include "player/mainwin/main_window_rules.h"
#include "player/mainwin/tests/support/x_driver.h"

namespace {

QElapsedTimer g_since;

void step(const QString& text) {
  std::fprintf(stderr, "%.1f s %s\n", g_since.elapsed() / 1000.0, qPrintable(text));
}

// The process's thread count, -1 when it cannot be read (it has ended).
int threads_of(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
  return -1;
}

// Waits up to `ms` milliseconds for at least `want` threads.
bool wait_threads(qint64 pid, int want, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    const int n = threads_of(pid);
    if (n < 0) return false;
    if (n >= want) return true;
    QThread::msleep(100);
  }
  return false;
}

// The selected row of the recordings panel's tree (its client area at
// `origin`): top and height on the screen, height 0 when none. Read at the
// rows' left edge, left of any text (names that do not fit are cut off at
// the scroll bar a day's channels bring).
std::pair<int, int> selected_row(const QImage& shot, const QPoint& origin) {
  const int x = origin.x() + 4;
  if (shot.isNull() || shot.width() <= x || shot.height() <= origin.y() + 600) return {0, 0};
  int top = -1, bottom = -1;
  for (int y = origin.y() + 25; y < origin.y() + 600; ++y) {
    const QRgb p = shot.pixel(x, y);
    if (qBlue(p) > qRed(p) + 60) {
      if (top < 0) top = y;
      bottom = y;
    } else if (top >= 0) {
      break;
    }
  }
  return top < 0 ? std::make_pair(0, 0) : std::make_pair(top, bottom - top + 1);
}

// Selects the first recording of the first channel of the first disk in
// the recordings panel from the keyboard: disk, partition, day and channel
// opened, the fifth row. From the node of row L, Right either opens it (the
// selection stays) or, when it is open, moves to its first child at row
// L + 1; Down then moves to row L + 1 only when the node is open. Each key
// is checked on the screen; a rebuild of the tree (the disk count is polled
// once a second) collapses it, and the walk starts again. The row's centre
// on the screen, 0 when it could not be reached in 90 s.
int walk(const QPoint& origin) {
  const auto row_index = [](int top, int first_top, int height) {
    return height == 0 ? -1 : (top - first_top + height / 2) / height;
  };
  QElapsedTimer t;
  t.start();
  // Below the rows that fit the panel before a day opens: a click there
  // focuses the tree and selects nothing.
  e2e::click(origin.x() + 128, origin.y() + 560, 1);
  while (t.elapsed() < 90000) {
    e2e::keys({QStringLiteral("Home")});
    const auto [first_top, first_height] = selected_row(e2e::grab(), origin);
    if (first_height == 0 || first_height > 40) continue;
    int level = 0;
    int tries = 0;
    while (level < 4 && ++tries < 20) {
      e2e::keys({QStringLiteral("Right")});
      auto [top, h] = selected_row(e2e::grab(), origin);
      int at = row_index(top, first_top, h);
      if (at == level) {
        QThread::msleep(500);  // the day lists its channels' recordings
        e2e::keys({QStringLiteral("Down")});
        std::tie(top, h) = selected_row(e2e::grab(), origin);
        at = row_index(top, first_top, h);
      }
      if (at == level + 1) {
        ++level;
      } else if (at != level) {
        step(QStringLiteral("the tree changed under the walk (row %1 at level %2); again").arg(at).arg(level));
        break;
      }
    }
    if (qEnvironmentVariableIsSet("OPEN_DEBUG")) e2e::grab().save(QStringLiteral("walk.png"));
    const auto [top, h] = selected_row(e2e::grab(), origin);
    if (level == 4 && row_index(top, first_top, h) == 4) return top + h / 2;
  }
  return 0;
}

bool drive(int panes) {
  // The main window: the one named "Orvane" wider than any of its dialogs.
  QString main;
  QElapsedTimer t;
  t.start();
  while (main.isEmpty() && t.elapsed() < 180000) {
    for (const auto& [id, name] : e2e::named_windows())
      if (name == QLatin1String("Orvane") && e2e::geometry(id).width() >= 900) main = id;
    if (main.isEmpty()) QThread::msleep(100);
  }
  if (main.isEmpty()) return step("no main window"), false;
  e2e::xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), main, QStringLiteral("0"), QStringLiteral("0")});
  const qint64 pid = e2e::window_pid(main);
  if (pid <= 0) return step("the main window names no process"), false;
  const QPoint origin = e2e::client_origin(main);
  const QRect window = e2e::geometry(main);
  step(QStringLiteral("main window %1x%2 at (%3, %4), process %5")
           .arg(window.width())
           .arg(window.height())
           .arg(origin.x())
           .arg(origin.y())
           .arg(pid));

  t.restart();
  while (!e2e::panel_shows_disk(e2e::grab(), origin)) {
    if (t.elapsed() > 120000) return step("no disk node in the panel"), false;
    QThread::msleep(300);
  }
  // The first polls of the disk count may rebuild the tree once while the
  // program settles; the tree is used after that.
  QThread::msleep(6000);
  int row_y = walk(origin);
  if (row_y == 0) return step("the first recording could not be selected in the tree"), false;
  step(QStringLiteral("recording row at %1").arg(row_y));

  // The panes' area: right of the panel, above the control strip.
  const QRect area(origin.x() + kPanelWidth, origin.y(), window.width() - kPanelWidth,
                   window.height() - kStripHeight);
  int count = 4;  // the window starts with four panes
  const auto centre = [&](int pane) {
    const std::vector<QRect> rects = vantrel_pane_rects(vantrel_grid(count, 0), area.size(), 1);
    return area.topLeft() + rects[size_t(pane)].center();
  };
  // A little off the centre, where pane 0 is clicked again below (xdotool
  // waits for a pointer move that does not come when it is there already).
  const QPoint first = centre(0) + QPoint(8, 8);
  e2e::click(first.x(), first.y(), 1);
  QThread::msleep(300);
  while (count < panes && count < 64) {
    e2e::keys({QStringLiteral("plus")});
    count = vantrel_next_count(count, +1);
  }
  QThread::msleep(1000);
  step(QStringLiteral("%1 panes in the grid").arg(count));

  const int base = threads_of(pid);
  step(QStringLiteral("%1 threads before").arg(base));
  for (int k = 0; k < panes; ++k) {
    const QPoint c = centre(k);
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      if (attempt > 0) {
        step(QStringLiteral("pane %1 did not start (%2 threads); the tree again").arg(k).arg(threads_of(pid)));
        row_y = walk(origin);
        if (row_y == 0) break;
      }
      e2e::click(c.x(), c.y(), 1);
      QThread::msleep(200);
      e2e::click(origin.x() + 120, row_y, 1, 2);
      started = wait_threads(pid, base + 2 * (k + 1), 10000);
    }
    if (!started) return step(QStringLiteral("pane %1 did not start").arg(k)), false;
  }
  step(QStringLiteral("%1 panes playing, %2 threads").arg(panes).arg(threads_of(pid)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int panes = argc == 2 ? std::atoi(argv[1]) : -1;
  if (panes < 0 || panes > 64) {
    std::fprintf(stderr, "usage: bench-panes-open N (0..64)\n");
    return 2;
  }
  use_no_gl_integration();
  QGuiApplication app(argc, argv);
  g_since.start();
  if (drive(panes)) return 0;
  // What the screen showed when it failed, in the current folder.
  e2e::grab().save(QStringLiteral("open-failed.png"));
  return 1;
}
