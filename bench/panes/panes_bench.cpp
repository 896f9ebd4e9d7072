// How many panes play in real time through the pane control.
//
// One recording of 704x576 at 25 pictures a second (H.264, one key frame a
// second; the writer's test pattern, or with --busy camera-like content at a
// recorder's bit rate) is played in file mode on 4, 16, 36 and 64 Sembra ports
// at once, each into its pane of a Vantrel control of the main window's pane
// area (720x576), shown on the offscreen platform. The ports pace on the real
// clock; the user-interface thread runs the event loop as the program does.
//
// After a warm-up the counters are reset and the panes play for --seconds:
// pictures the ports handed in (expected: panes x 25 x seconds), painted,
// dropped (replaced before they were painted), late (painted more than 40 ms
// after they arrived), the processor time of the whole program and of the
// user-interface thread alone. A count plays in real time when the ports
// kept pace (at least 98 % of the expected pictures) and no more than 1 % of
// them were dropped or late. Each scaling of the pane (vantrel_pane.h) is
// measured in turn; the first surface's way (smooth scaling while painting)
// is the reference line.
//
// Beside each line: the program's resident memory and thread count at the end
// of the line (while the panes play), and over the idle program before the
// first line; the lowest and highest share of its pictures that any one pane
// got (whether pictures were dropped evenly or some panes stalled).
//
// --burn starts a second program (a child process) that keeps half of the
// processors busy (--burn-threads N: N of them) from before the first line
// to the end, as a busy machine would.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/no_gl.h"
#include "bench/media/bench_util.h"
#include "platform/sembra/audio.h"
#include "platform/sembra/library.h"
#include "platform/sembra/sembra.h"
#include "platform/streamwriter/stream_writer.h"
#include "platform/vantrel/vantrel.h"

namespace {

struct Args {
  int seconds = 10;
  int warmup = 3;
  bool busy = false;
  int busy_mbits = 2;
  int burn_threads = -1;  // threads of the busy second program; -1: none
  std::vector<int> counts = {4, 16, 36, 64};
  std::vector<VantrelScaling> scalings = {VantrelScaling::PresentPort, VantrelScaling::PresentSws,
                                          VantrelScaling::PresentQt, VantrelScaling::PaintFast,
                                          VantrelScaling::PaintSmooth};
};

const char* scaling_name(VantrelScaling s) {
  switch (s) {
    case VantrelScaling::PresentPort: return "port-to-pane";
    case VantrelScaling::PresentSws: return "swscale-on-port";
    case VantrelScaling::PresentQt: return "qt-fast-on-port";
    case VantrelScaling::PaintFast: return "paint-fast";
    case VantrelScaling::PaintSmooth: return "paint-smooth";
  }
  return "?";
}

bool parse_scaling(const char* s, VantrelScaling* out) {
  for (VantrelScaling v : {VantrelScaling::PresentPort, VantrelScaling::PresentSws, VantrelScaling::PresentQt,
                           VantrelScaling::PaintFast, VantrelScaling::PaintSmooth}) {
    if (std::strcmp(s, scaling_name(v)) == 0) {
      *out = v;
      return true;
    }
  }
  return false;
}

void usage() {
  std::printf(
      "usage: bench-panes [--seconds N] [--warmup N] [--busy] [--mbits N]\n"
      "                   [--panes 4,16,36,64] [--scaling NAME[,NAME...]]\n"
      "                   [--burn] [--burn-threads N]\n"
      "  --busy       camera-like content at --mbits Mbit/s (default 2) instead of the test pattern\n"
      "  --burn       a second program keeps half of the processors busy during the run\n"
      "  --burn-threads N  ... N of them\n"
      "scalings: port-to-pane swscale-on-port qt-fast-on-port paint-fast paint-smooth\n");
}

std::vector<std::string> split(const char* s) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = s; *p; ++p) {
    if (*p == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  out.push_back(cur);
  return out;
}

double process_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The program's resident memory (MB) and thread count now.
struct Footprint {
  double rss_mb = 0;
  int threads = 0;
};

Footprint footprint() {
  Footprint f;
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) f.rss_mb = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
  }
  return f;
}

// The second program: a child process whose threads spin until it is
// killed (or this program ends).
pid_t start_burner(int threads) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<std::thread> spinners;
  for (int i = 0; i < threads; ++i) {
    spinners.emplace_back([i] {
      volatile uint64_t x = uint64_t(i) + 1;
      for (;;) x = x * 6364136223846793005ull + 1442695040888963407ull;
    });
  }
  for (std::thread& t : spinners) t.join();
  _exit(0);
}

void stop_burner(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void run_events(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Row {
  int panes = 0;
  VantrelScaling scaling{};
  uint64_t expected = 0;
  VantrelPaneCounters sum;
  double cpu = 0;
  double ui = 0;
  double wall = 0;
  double low = 0, high = 0;  // lowest and highest share of its pictures one pane got
  Footprint at_end;
  int decoder_threads = 0;  // of port 0 at the end
  bool ok = true;
};

bool play_panes(Vantrel& control, const std::string& path, int n) {
  for (int p = 0; p < n; ++p) {
    if (!sembra_open_file(p, path.c_str()) || !sembra_play(p, control.GetWindowHwnd(p))) {
      std::printf("port %d: cannot play %s\n", p, path.c_str());
      return false;
    }
  }
  return true;
}

void stop_panes(int n) {
  for (int p = 0; p < n; ++p) {
    sembra_stop(p);
    sembra_close_file(p);
    sembra_release(p);
  }
}

Row measure(SembraLibrary& library, Vantrel& control, const std::string& path, int n, VantrelScaling scaling,
            const Args& a) {
  Row r;
  r.panes = n;
  r.scaling = scaling;
  VantrelPane::setScaling(scaling);
  control.SetWindowCount(n);
  run_events(100);
  if (!play_panes(control, path, n)) {
    r.ok = false;
    stop_panes(n);
    return r;
  }
  run_events(a.warmup * 1000);
  for (int p = 0; p < n; ++p) control.pane(p)->resetCounters();
  const double cpu0 = process_cpu();
  const double ui0 = thread_cpu();
  const auto t0 = std::chrono::steady_clock::now();
  run_events(a.seconds * 1000);
  r.wall = bench::seconds_since(t0);
  r.cpu = process_cpu() - cpu0;
  r.ui = thread_cpu() - ui0;
  r.at_end = footprint();
  if (SembraPort* port = library.port(0)) r.decoder_threads = port->decoder_threads();
  const double each = 25.0 * r.wall;
  r.low = 1e9;
  for (int p = 0; p < n; ++p) {
    const VantrelPaneCounters c = control.pane(p)->counters();
    r.low = std::min(r.low, 100.0 * double(c.received) / each);
    r.high = std::max(r.high, 100.0 * double(c.received) / each);
    r.sum.received += c.received;
    r.sum.painted += c.painted;
    r.sum.dropped += c.dropped;
    r.sum.late += c.late;
  }
  r.expected = uint64_t(double(n) * 25.0 * r.wall + 0.5);
  stop_panes(n);
  for (int p = 0; p < n; ++p) control.ClearWindow(p);
  run_events(200);
  return r;
}

void print_row(const Row& r, const Footprint& idle) {
  const double received = r.expected ? 100.0 * double(r.sum.received) / double(r.expected) : 0;
  const double bad = r.expected ? 100.0 * double(r.sum.dropped + r.sum.late) / double(r.expected) : 0;
  const bool realtime = r.ok && received >= 98.0 && bad <= 1.0;
  std::printf("%5d  %-16s %8llu %8llu %6.1f%% %8llu %7llu %6llu %7.1f %5.2f %6.2f %5.0f-%3.0f%% %6.0f %5.2f %6d %5.1f %4d"
              "  %s\n",
              r.panes, scaling_name(r.scaling), (unsigned long long)r.expected, (unsigned long long)r.sum.received,
              received, (unsigned long long)r.sum.painted, (unsigned long long)r.sum.dropped,
              (unsigned long long)r.sum.late, r.cpu, r.cpu / r.wall, r.ui / r.wall, r.low, r.high, r.at_end.rss_mb,
              (r.at_end.rss_mb - idle.rss_mb) / r.panes, r.at_end.threads,
              double(r.at_end.threads - idle.threads) / r.panes, r.decoder_threads,
              !r.ok ? "failed" : realtime ? "yes" : "no");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (s == "--seconds") {
      a.seconds = std::max(1, std::atoi(next()));
    } else if (s == "--warmup") {
      a.warmup = std::max(0, std::atoi(next()));
    } else if (s == "--busy") {
      a.busy = true;
    } else if (s == "--burn") {
      if (a.burn_threads < 0) a.burn_threads = 0;
    } else if (s == "--burn-threads") {
      a.burn_threads = std::max(1, std::atoi(next()));
    } else if (s == "--mbits") {
      a.busy_mbits = std::max(1, std::atoi(next()));
    } else if (s == "--panes") {
      a.counts.clear();
      for (const std::string& c : split(next())) {
        const int n = std::atoi(c.c_str());
        if (n < 1 || n > 64) {
          usage();
          return 2;
        }
        a.counts.push_back(n);
      }
    } else if (s == "--scaling") {
      a.scalings.clear();
      for (const std::string& c : split(next())) {
        VantrelScaling v{};
        if (!parse_scaling(c.c_str(), &v)) {
          usage();
          return 2;
        }
        a.scalings.push_back(v);
      }
    } else if (s == "--help" || s == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (a.burn_threads == 0) a.burn_threads = int(std::max(1L, processors / 2));
  // Before any thread of ours exists, so that the child is a plain copy.
  const pid_t burner = a.burn_threads > 0 ? start_burner(a.burn_threads) : 0;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  use_no_gl_integration();
  QApplication app(argc, argv);

  bench::WorkDir work("");
  if (!work.ok()) {
    std::printf("cannot make a work folder\n");
    stop_burner(burner);
    return 1;
  }
  const std::string path = work.file("panes.h264");
  const int length = a.warmup + a.seconds + 5;
  std::string error;
  bool written = false;
  if (a.busy) {
    bench::Options o;
    o.seconds = length;
    o.width = 704;
    o.height = 576;
    o.rate = 25;
    o.busy = true;
    o.busy_mbits = a.busy_mbits;
    int frames = 0;
    written = bench::write_busy_recording(o, path, &frames, &error);
  } else {
    streamwriter::Options o;
    o.width = 704;
    o.height = 576;
    o.frameRate = 25;
    o.durationSeconds = length;
    o.movingMarker = true;
    o.threads = 0;
    written = streamwriter::writeStreamFile(o, path, &error);
  }
  if (!written) {
    std::printf("cannot write the recording: %s\n", error.c_str());
    stop_burner(burner);
    return 1;
  }

  SembraLibrary library(nullptr, std::make_shared<SembraNullAudioSink>());
  sembra_install(&library);

  Vantrel control;
  control.resize(720, 576);
  control.Initialize();
  control.show();
  run_events(200);

  const Footprint idle = footprint();
  std::printf("bench-panes: %s recording 704x576 at 25 pictures a second (%.1f MB for %d s), %d s per line "
              "after %d s of warm-up, pane area 720x576, %ld processors, load %s\n",
              a.busy ? "camera-like" : "test-pattern", double(bench::file_size(path)) / 1e6, length, a.seconds,
              a.warmup, processors, bench::load_average_text().c_str());
  if (burner > 0) {
    std::printf("a second program keeps %d of the %ld processors busy\n", a.burn_threads, processors);
  }
  std::printf("idle program: %.0f MB resident, %d threads\n", idle.rss_mb, idle.threads);
  std::printf("goal: every pane at 25 pictures a second; reference: paint-smooth (the first surface's painting)\n"
              "pane-share: the lowest and highest share of its pictures one pane got; MB and threads at the end\n"
              "of the line, and beyond the idle program a pane; dec-thr: port 0's decoding threads\n");
  std::printf("panes  scaling          expected received   share  painted dropped   late   cpu-s cores ui-core "
              "pane-share     MB MB/pane threads thr/pane dec-thr  real time\n");
  for (int n : a.counts) {
    for (VantrelScaling s : a.scalings) print_row(measure(library, control, path, n, s, a), idle);
  }
  std::printf("load at the end: %s\n", bench::load_average_text().c_str());
  stop_burner(burner);
  sembra_install(nullptr);
  sembra_shutdown();
  return 0;
}
