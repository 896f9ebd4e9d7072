// bench-seek-wait: how long the disk player's strip says "Seeking" when a
// seek of all panes waits for frame indexes, in the real program.
//
// Under xvfb-run, with RECFS_DISKS naming an image that bench-frame-index
// --keep left (channel 1: a one-hour recording of 1.8 GB with 100 MiB of
// zeros half-way, 2: the same with random bytes, 3: the sound recording,
// 4: the zeros alone): starts the program with its traces on
// (ORVANE_PLAYER_TRACE), selects the first recording of the first channel
// in the recordings panel, starts synchronised play from its menu (each
// channel of that time in a pane, every pane's index being built) and at
// once clicks the middle of the strip's slider: a seek of all panes, which
// waits while a pane's index is being built. Each line the program traces
// is timed as it comes (its log is read every 2 ms). Writes OUT_DIR/seek.txt
// and prints:
//   build    from the strip's "Loading" after the menu (the selected
//            pane's index is being built) to the end of the wait ("SeekAll
//            done after the wait"): the indexes' build as the program saw
//            it (the wait ends at most one poll of 50 ms after the last
//            index is ready);
//   seeking  how long the strip said "Seeking": from its "strip: Seeking"
//            trace to the next text it drew.
// Goal: the strip says "Seeking" no longer than that build. Exit status 0
// when the seek waited and ended, and the goal held. With --single the
// recording is double-clicked instead, into pane 0 alone: the seek waits
// for that one index.
//
//   bench-seek-wait [--single] PROGRAM OUT_DIR
// e.g. with RECFS_DISKS=/tmp/bench_frame_index_XXXXXX/disk.img in the
// environment: xvfb-run -a -s '-screen 0 1280x1024x24'
// build/release/bin/bench-seek-wait build/release/bin/orvane/Orvane /tmp/seek
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/mainwin/main_window_rules.h"
#include "player/mainwin/tests/support/x_driver.h"
#include "player/strip/replayer_view.h"

namespace {

QString g_out;
QElapsedTimer g_since_start;

void step(const QString& text) { e2e::log_step(g_out, g_since_start, text); }

// The program's log as it grows, each piece with the time it was first seen
// (traces do not all end their lines: a trace is looked for anywhere).
class TimedLog {
 public:
  explicit TimedLog(const QString& path) : path_(path) {
    reader_ = std::thread([this] {
      qint64 offset = 0;
      while (!stop_.load()) {
        QFile f(path_);
        if (f.open(QIODevice::ReadOnly) && f.size() > offset && f.seek(offset)) {
          const QByteArray more = f.readAll();
          offset += more.size();
          std::lock_guard<std::mutex> lock(mutex_);
          pieces_.push_back({text_.size(), g_since_start.nsecsElapsed() / 1e9});
          text_.append(more.constData(), size_t(more.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~TimedLog() {
    stop_.store(true);
    reader_.join();
  }
  // Where `what` first comes at or after `from`; npos when it has not come.
  size_t find(const std::string& what, size_t from = 0) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(what, from);
  }
  // When the byte at `at` was first seen (seconds since the driver started).
  double at(size_t at) const {
    std::lock_guard<std::mutex> lock(mutex_);
    double t = 0;
    for (const Piece& p : pieces_) {
      if (p.offset > at) break;
      t = p.seen;
    }
    return t;
  }

 private:
  struct Piece {
    size_t offset;
    double seen;
  };
  QString path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string text_;
  std::vector<Piece> pieces_;
};

bool drive(const QString& program, bool single) {
  qputenv("ORVANE_PLAYER_TRACE", "1");
  e2e::Program orvane(program, g_out);
  TimedLog log(g_out + "/orvane.log");
  if (!orvane.start() || orvane.main_window().isEmpty()) return step("no main window"), false;
  const QRect window = e2e::geometry(orvane.main_window());
  const QRect strip(window.left() + kPanelWidth, window.bottom() + 1 - kStripHeight, window.width() - kPanelWidth,
                    kStripHeight);
  const StripLayout layout = ComputeStripLayout(strip.width(), false);
  const QPoint middle = strip.topLeft() + layout.slider.center();

  bool ok = false;
  QByteArray report;
  if (!e2e::wait_panel_shows_disk(QPoint(0, 0), 120000)) {
    step("no disk node in the panel");
  } else {
    const e2e::Row row = e2e::select_first_recording(QPoint(0, 0), 180000, [](const QString& s) { step(s); });
    if (row.y == 0) {
      step("the first recording could not be selected");
    } else if (!single && !e2e::open_menu(150, row.y)) {
      step("no menu on the recording");
    } else {
      const double menu = g_since_start.nsecsElapsed() / 1e9;
      if (single)
        e2e::click(150, row.y, 1, 2);  // plays it in the selected pane, 0
      else
        e2e::press({"Down", "Down", "Return"});  // "CopyTo", "SyncPlay"
      // The seek as soon as the strip says the selected pane's index is
      // being built ("Loading").
      QElapsedTimer t;
      t.start();
      size_t loading = std::string::npos;
      while (t.elapsed() < 20000) {
        for (size_t at = log.find("strip: Loading"); at != std::string::npos; at = log.find("strip: Loading", at + 1))
          if (log.at(at) >= menu) {
            loading = at;
            break;
          }
        if (loading != std::string::npos) break;
        QThread::msleep(2);
      }
      e2e::click(middle.x(), middle.y(), 1);
      const auto found = [](size_t at) { return at != std::string::npos; };
      while (!found(log.find("SeekAll done after the wait")) && !found(log.find("SeekAll dropped")) &&
             t.elapsed() < 180000)
        QThread::msleep(20);
      QThread::msleep(500);  // the strip's text after the seek
      const size_t seek = log.find("SeekAll: ");
      const size_t waits = log.find("SeekAll waits for an index");
      const size_t done = log.find("SeekAll done after the wait");
      const size_t seeking = log.find("strip: Seeking");
      const size_t after = found(seeking) ? log.find("strip: ", seeking + 1) : std::string::npos;
      const auto line = [&](const char* what, size_t at) {
        report += QByteArray(what) + " " +
                  (found(at) ? QByteArray::number(log.at(at), 'f', 3) + " s" : QByteArray("(not seen)")) + "\n";
      };
      report += QByteArray(single ? "double click " : "menu's SyncPlay ") + QByteArray::number(menu, 'f', 3) + " s\n";
      line("strip: Loading", loading);
      line("SeekAll (the click)", seek);
      line("SeekAll waits for an index", waits);
      line("strip: Seeking", seeking);
      line("SeekAll done after the wait", done);
      line("the strip's next text", after);
      if (!found(loading) || !found(seek) || !found(waits) || !found(done) || !found(seeking) || !found(after)) {
        step("the seek did not wait for an index and end (see seek.txt)");
      } else {
        const double build = log.at(done) - log.at(loading);
        const double shown = log.at(after) - log.at(seeking);
        report += "build " + QByteArray::number(build, 'f', 3) +
                  " s (\"Loading\" to the end of the wait), the click " +
                  QByteArray::number(log.at(seek) - log.at(loading), 'f', 3) + " s after \"Loading\", \"Seeking\" " +
                  QByteArray::number(shown, 'f', 3) + " s: " + (shown <= build ? "no longer" : "LONGER") +
                  " than the build\n";
        ok = shown <= build;
      }
    }
  }
  e2e::write_file(g_out + "/seek.txt", report);
  std::fputs(report.constData(), stdout);
  orvane.end();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool single = argc == 4 && std::string(argv[1]) == "--single";
  if (argc != 3 && !single) {
    std::fprintf(stderr, "usage: bench-seek-wait [--single] PROGRAM OUT_DIR (under xvfb-run, RECFS_DISKS set)\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  g_since_start.start();
  g_out = QString::fromLocal8Bit(argv[argc - 1]);
  QDir().mkpath(g_out);
  QFile::remove(g_out + "/orvane.log");
  QFile::remove(g_out + "/steps.txt");
  return drive(QString::fromLocal8Bit(argv[argc - 2]), single) ? 0 : 1;
}
