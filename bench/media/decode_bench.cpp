// Decoding throughput: the recording played through Sembra ports in file
// mode as fast as they go, beside the FFmpeg command line decoding the same
// elementary stream.
//
// Our side: a SembraLibrary on a clock that never waits (every look at it
// finds a second gone by, so every picture is due at once), one port per
// copy, each opened on the recording with open_file, its end callback set and
// played into a surface that counts and drops the pictures. The port does
// all of its usual work: its worker reads the file, parses the recorder
// frames, decodes with libavcodec (frame threads, libavcodec's own thread
// count) and hands every picture to the surface in order. Twice: into a
// surface that takes no pixels (the decoding throughput; nothing is
// converted) and into one that takes RGB32 pixels (every picture converted
// on the port's worker at full size; a pane asks for its own size). Timed from
// the first open_file to the last end callback; the processor time of the
// whole program is measured over the same span, and so are its context
// switches (the reference's: those of its whole process). The ports'
// decoders thread as the library plans it (libavcodec's automatic count for one port alone, the
// processors shared out among more), or, with --threading, as fixed.
//
// The reference: "ffmpeg -benchmark -threads 0 -f h264 -i <elementary stream>
// -f null -", the same libavcodec decoder with its automatic thread count
// and no colour conversion, timed both by its own -benchmark real time (its
// decoding loop) and by the wall clock (process start and probing included);
// N copies started together for the many-ports case, where the slowest
// counts. The picture count it reports must match the recording. Beside it
// the same with "-pix_fmt bgra" before "-f null", i.e. decoding plus an RGB32
// conversion of every picture, to compare with the RGB32 line.
//
// The like reference: the same command with "-threads N", N the threads a
// decoder of ours had in that measurement (one thread each when many ports
// play), so that processor time is set against a decoder threaded alike:
// frame threads cost processor time of their own, and an automatic count
// set against one thread a port compares unlike things.
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/media/bench_util.h"
#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "platform/sembra/video_surface.h"

#include <QImage>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace bench {
namespace {

// A clock that never waits: each reading is a second later than the last.
class UnpacedClock : public SembraClock {
 public:
  int64_t now_us() const override { return now_.fetch_add(kStep) + kStep; }
  void wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t) override {}

 private:
  static constexpr int64_t kStep = 1000000;
  mutable std::atomic<int64_t> now_{kStep};
};

// Counts the pictures and drops them; notes whether they came in order, and
// any that came without their size, or without pixels when it takes them,
// or with pixels when it takes none (someone converted them for nothing).
class DiscardingSurface : public VideoSurface {
 public:
  explicit DiscardingSurface(bool pixels) : pixels_(pixels) {}
  ~DiscardingSurface() override { close_gate(); }
  bool wants_pixels() const override { return pixels_; }
  void present(const SembraPicture& picture) override {
    if (picture.repeat) return;
    if (shown_.load() > 0 && picture.sequence != last_sequence_ + 1) out_of_order_.fetch_add(1);
    last_sequence_ = picture.sequence;
    if (picture.width <= 0 || picture.height <= 0 || picture.image.isNull() == pixels_) wrong_.fetch_add(1);
    shown_.fetch_add(1);
  }
  uint64_t shown() const { return shown_.load(); }
  uint64_t out_of_order() const { return out_of_order_.load(); }
  uint64_t wrong() const { return wrong_.load(); }

 private:
  const bool pixels_;
  std::atomic<uint64_t> shown_{0};
  std::atomic<uint64_t> out_of_order_{0};
  std::atomic<uint64_t> wrong_{0};
  uint64_t last_sequence_ = 0;  // the port's worker alone
};

// Processor seconds (user and system) of this program so far.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Context switches of this program's threads so far: voluntary ones (a
// thread waits, e.g. for a hand-off, and is woken) and involuntary ones (it
// was preempted, which the machine's load decides).
struct Switches {
  double waits = 0;
  double preempted = 0;
};
Switches context_switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Switches{double(u.ru_nvcsw), double(u.ru_nivcsw)};
}

struct OursRun {
  double wall = -1;  // seconds, or negative with the reason in *problem
  double cpu = 0;    // processor seconds over the same span
  Switches switches;    // context switches over the same span
  int threads = 0;   // port 0's decoding threads at the end
};

struct EndSignal {
  std::mutex mutex;
  std::condition_variable cv;
  int ended = 0;
};

void on_file_end(int, void* user) {
  auto* e = static_cast<EndSignal*>(user);
  std::lock_guard<std::mutex> g(e->mutex);
  ++e->ended;
  e->cv.notify_all();
}

// Plays the file on ports 0..n-1 at once into surfaces that take RGB32
// pixels or none.
OursRun decode_ours(const Options& o, const std::string& path, int n, int expected, bool pixels,
                    std::string* problem) {
  OursRun run;
  std::vector<std::unique_ptr<DiscardingSurface>> surfaces;
  for (int i = 0; i < n; ++i) surfaces.push_back(std::make_unique<DiscardingSurface>(pixels));
  EndSignal end;
  auto lib = std::make_unique<SembraLibrary>(std::make_shared<UnpacedClock>(),
                                             std::make_shared<SembraNullAudioSink>());
  lib->init_library();
  if (o.threading == "frame") lib->plan().fix(SembraPlan::Kind::Frame, o.threads);
  if (o.threading == "slice") lib->plan().fix(SembraPlan::Kind::Slice, o.threads);

  const double cpu0 = cpu_seconds();
  const Switches switches0 = context_switches();
  const auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < n; ++p) {
    if (lib->open_file(p, path.c_str()) == 0 || lib->set_file_end_callback(p, on_file_end, &end) == 0 ||
        lib->play(p, surfaces[size_t(p)].get()) == 0) {
      *problem = "port " + std::to_string(p) + " could not open and play the recording";
      return run;
    }
  }
  bool all_ended;
  {
    std::unique_lock<std::mutex> lk(end.mutex);
    all_ended = end.cv.wait_for(lk, std::chrono::minutes(10), [&] { return end.ended >= n; });
  }
  const double s = seconds_since(t0);
  run.cpu = cpu_seconds() - cpu0;
  const Switches switches1 = context_switches();
  run.switches = Switches{switches1.waits - switches0.waits, switches1.preempted - switches0.preempted};
  run.threads = lib->port(0)->decoder_threads();
  for (int p = 0; p < n; ++p) {
    lib->stop(p);
    lib->close_file(p);
    lib->release(p);
  }
  lib.reset();

  if (!all_ended) {
    *problem = "not every port reached the end of the file within 10 minutes";
    return run;
  }
  for (int p = 0; p < n; ++p) {
    const DiscardingSurface& s = *surfaces[size_t(p)];
    if (s.shown() != uint64_t(expected) || s.out_of_order() != 0 || s.wrong() != 0) {
      char buf[240];
      std::snprintf(buf, sizeof buf,
                    "port %d showed %llu of %d pictures (%llu out of order, %llu without size or %s pixels)", p,
                    (unsigned long long)s.shown(), expected, (unsigned long long)s.out_of_order(),
                    (unsigned long long)s.wrong(), pixels ? "without" : "with");
      *problem = buf;
      return run;
    }
  }
  run.wall = s;
  return run;
}

// threads 0: FFmpeg's automatic count.
std::vector<std::string> reference_decode(const Options& o, const Recording& r, bool rgb, int threads = 0) {
  std::vector<std::string> argv = {o.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info",
                                   "-benchmark", "-threads", std::to_string(threads), "-f",
                                   o.codec == streamwriter::Codec::H265 ? "hevc" : "h264",
                                   "-i", r.elementary};
  if (rgb) {
    argv.push_back("-pix_fmt");
    argv.push_back("bgra");
  }
  for (const char* a : {"-f", "null", "-"}) argv.push_back(a);
  return argv;
}

// Milliseconds a picture for the colour conversion that a port makes of every
// picture it shows (libswscale, YUV 4:2:0 to RGB32, bilinear, one thread),
// into a new QImage each time as a port does, or into one image reused.
double rgb_conversion_ms(int w, int h, bool fresh_image) {
  AVFrame* f = av_frame_alloc();
  if (f == nullptr) return -1;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  double ms = -1;
  SwsContext* sws = nullptr;
  if (av_frame_get_buffer(f, 0) >= 0) {
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? h : h / 2;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(x * 7 + y * 3 + p * 50);
      }
    }
    sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  }
  if (sws != nullptr) {
    constexpr int kPictures = 200;
    QImage reused(w, h, QImage::Format_RGB32);
    uint64_t sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPictures; ++i) {
      QImage fresh;
      if (fresh_image) fresh = QImage(w, h, QImage::Format_RGB32);
      QImage& img = fresh_image ? fresh : reused;
      uint8_t* dst[4] = {img.bits(), nullptr, nullptr, nullptr};
      int stride[4] = {int(img.bytesPerLine()), 0, 0, 0};
      sws_scale(sws, f->data, f->linesize, 0, h, dst, stride);
      sum += img.constBits()[(i * 4099) % (w * 4)];
    }
    ms = seconds_since(t0) * 1000 / kPictures;
    if (sum == 1) std::fflush(stdout);  // keeps the loop's work observable
    sws_freeContext(sws);
  }
  av_frame_free(&f);
  return ms;
}

struct Measured {
  std::vector<double> bare, bare_cpu;  // ours into surfaces that take no pixels: wall, processor seconds
  std::vector<double> rgb, rgb_cpu;    // ours into surfaces that take RGB32
  std::vector<double> ref_wall, ref_own, ref_cpu;     // reference: wall, its own real time (slowest), cpu (sum)
  std::vector<double> bgra_wall, bgra_own, bgra_cpu;  // reference with -pix_fmt bgra
  // Context switches, no pixels: ours (the whole program over the span), the
  // reference (its whole processes); voluntary and involuntary.
  std::vector<double> bare_waits, bare_preempted, ref_waits, ref_preempted;
  // The like reference: -threads with our decoder's count (no pixels).
  std::vector<double> like_wall, like_own, like_cpu;
  int threads = 0;                                    // our decoding threads a port
  std::string problem;
};

bool reference_run(const Options& o, const Recording& r, int n, bool rgb, Measured* m, bool like = false) {
  const auto ref = reference_decode(o, r, rgb, like ? m->threads : 0);
  const RunResult t = run_timed_parallel(std::vector<std::vector<std::string>>(size_t(n), ref));
  if (!t.ok || t.rtime <= 0 || t.frames != r.video_frames) {
    m->problem = "the reference failed (" + std::to_string(t.frames) + " of " + std::to_string(r.video_frames) +
                 " pictures): " + command_text(ref) + "\n" + t.errors;
    return false;
  }
  if (like) {
    m->like_wall.push_back(t.wall);
    m->like_own.push_back(t.rtime);
    m->like_cpu.push_back(t.cpu);
    return true;
  }
  (rgb ? m->bgra_wall : m->ref_wall).push_back(t.wall);
  (rgb ? m->bgra_own : m->ref_own).push_back(t.rtime);
  (rgb ? m->bgra_cpu : m->ref_cpu).push_back(t.cpu);
  if (!rgb) {
    m->ref_waits.push_back(t.waits);
    m->ref_preempted.push_back(t.preempted);
  }
  return true;
}

bool ours_run(const Options& o, const Recording& r, int n, bool pixels, Measured* m) {
  const OursRun run = decode_ours(o, r.path, n, r.video_frames, pixels, &m->problem);
  if (run.wall < 0) return false;
  m->threads = run.threads;
  (pixels ? m->rgb : m->bare).push_back(run.wall);
  (pixels ? m->rgb_cpu : m->bare_cpu).push_back(run.cpu);
  if (!pixels) {
    m->bare_waits.push_back(run.switches.waits);
    m->bare_preempted.push_back(run.switches.preempted);
  }
  return true;
}

// runs x (ours without pixels, reference, like reference, ours with RGB32,
// reference with bgra), one after the other in each run, so that all meet
// the same machine.
Measured measure(const Options& o, const Recording& r, int n, int runs) {
  Measured m;
  for (int i = 0; i < runs; ++i) {
    if (!ours_run(o, r, n, false, &m) || !reference_run(o, r, n, false, &m) ||
        !reference_run(o, r, n, false, &m, true) || !ours_run(o, r, n, true, &m) ||
        !reference_run(o, r, n, true, &m)) {
      break;
    }
  }
  return m;
}

const char* verdict(double ratio) { return ratio >= 0.9 ? "met" : "BELOW 0.90"; }

// Median processor seconds a port (or a reference process) for the whole
// recording, or -1 when not known.
double cpu_each(const std::vector<double>& v, int n) {
  for (double x : v) {
    if (x < 0) return -1;
  }
  return v.empty() ? -1 : median(v) / n;
}

void print_rows(const char* label, const Measured& m, double f, int n) {
  const double bare = f / median(m.bare), rgb = f / median(m.rgb);
  const double own = f / median(m.ref_own), wall = f / median(m.ref_wall);
  const double bgra = f / median(m.bgra_own), bgra_wall = f / median(m.bgra_wall);
  std::printf("  %-16s %9.1f %9.1f %11.1f %9.1f %11.1f %9.1f   %5.2f %-10s %5.2f %-10s %5.2f\n", label, bare, rgb,
              own, wall, bgra, bgra_wall, bare / own, verdict(bare / own), bare / wall, verdict(bare / wall),
              rgb / bgra);
  if (n > 1) {
    char together[64];
    std::snprintf(together, sizeof together, "%d, together", n);
    std::printf("  %-16s %9.1f %9.1f %11.1f %9.1f %11.1f %9.1f\n", together, n * bare, n * rgb, n * own, n * wall,
                n * bgra, n * bgra_wall);
  }
}

}  // namespace

bool run_decode_bench(const Options& o, const Recording& r, const WorkDir&) {
  std::printf("\nDecoding throughput: %dx%d %s, %d pictures (%d s at %d/s), %.1f MB recording\n", o.width,
              o.height, codec_name(o.codec), r.video_frames, o.seconds, o.rate, double(r.bytes) / 1e6);
  std::printf("  ours:      Sembra port, file mode (open_file, play), clock that never waits, every\n"
              "             picture decoded and handed in order to a surface that drops it; libavcodec\n"
              "             threads as planned (--threading). \"no pixels\": the surface\n"
              "             takes no pixels, nothing is converted (the decoding throughput); \"RGB32\":\n"
              "             it takes RGB32 pixels, every picture is converted on the port's\n"
              "             worker at full size, as for a whole-picture surface (a pane asks for its\n"
              "             own size, see bench-panes)\n");
  std::printf("  reference: %s\n", command_text(reference_decode(o, r, false)).c_str());
  std::printf("             (the same libavcodec decoder, automatic thread count, no colour conversion;\n"
              "             timed by its own -benchmark real time (the decoding loop) and by the wall\n"
              "             clock (process start and probing included); N ports = N such processes\n"
              "             started together, the slowest counts; its picture count is checked)\n"
              "  +bgra:     the same with -pix_fmt bgra before -f null (decoding plus an RGB32\n"
              "             conversion of every picture), to compare with our RGB32 line\n");
  std::printf("  like ref.: the same with -threads N, N the threads a decoder of ours had (one each when\n"
              "             many ports play): processor time against a decoder threaded alike\n");
  std::fflush(stdout);

  std::printf("  load average before the decoding runs: %s\n", load_average_text().c_str());
  std::fflush(stdout);
  const Measured one = measure(o, r, 1, o.runs);
  if (!one.problem.empty()) {
    std::printf("  FAILED (one port): %s\n", one.problem.c_str());
    return false;
  }
  const Measured many = measure(o, r, o.ports, o.multi_runs);
  if (!many.problem.empty()) {
    std::printf("  FAILED (%d ports): %s\n", o.ports, many.problem.c_str());
    return false;
  }

  const double f = r.video_frames;
  std::printf("\n  pictures/s a port (medians of the runs); ratios: no pixels against the reference's own\n"
              "  time and wall (0.90 asked for), RGB32 against +bgra's own time\n");
  std::printf("  %-16s %9s %9s %11s %9s %11s %9s   %-16s %-16s %s\n", "ports", "no pixels", "RGB32",
              "ref. own", "ref. wall", "+bgra own", "+bgra wall", "/own", "/wall", "RGB32/+bgra");
  print_rows("1", one, f, 1);
  char label[64];
  std::snprintf(label, sizeof label, "%d, each", o.ports);
  print_rows(label, many, f, o.ports);
  for (const auto* m : {&one, &many}) {
    const int n = m == &one ? 1 : o.ports;
    const double bare = f / median(m->bare), own = f / median(m->like_own), wall = f / median(m->like_wall);
    std::printf("  %-16s like ref. (-threads %d): own %.1f, wall %.1f; no pixels /own %.2f, /wall %.2f\n",
                n == 1 ? "1" : label, m->threads, own, wall, bare / own, bare / wall);
  }

  const double fresh_ms = rgb_conversion_ms(o.width, o.height, true);
  const double reused_ms = rgb_conversion_ms(o.width, o.height, false);
  std::printf("  processor seconds for the whole recording, a port (medians; ours: the whole program);\n"
              "  ours / reference - 1 of each run's pair, no pixels (spread: the lowest and highest), against\n"
              "  -threads 0 and against the like reference (-threads N, N our threads a decoder):\n");
  const auto ratios = [](const std::vector<double>& ours, const std::vector<double>& ref) {
    std::vector<double> ratio;
    for (size_t i = 0; i < ours.size() && i < ref.size(); ++i) {
      if (ref[i] > 0) ratio.push_back(100.0 * (ours[i] / ref[i] - 1));
    }
    return ratio;
  };
  for (const auto* m : {&one, &many}) {
    const int n = m == &one ? 1 : o.ports;
    const std::vector<double> ratio = ratios(m->bare_cpu, m->ref_cpu), like = ratios(m->bare_cpu, m->like_cpu);
    std::printf("    %d port%s (%s threads, %d a decoder): ours no pixels %.2f, ours RGB32 %.2f; reference %.2f, "
                "+bgra %.2f, like (-threads %d) %.2f\n"
                "      no pixels against -threads 0 %+.1f %% (runs %s); against -threads %d %+.1f %% (runs %s)\n",
                n, n == 1 ? "" : "s", o.threading.c_str(), m->threads, cpu_each(m->bare_cpu, n),
                cpu_each(m->rgb_cpu, n), cpu_each(m->ref_cpu, n), cpu_each(m->bgra_cpu, n), m->threads,
                cpu_each(m->like_cpu, n), ratio.empty() ? 0.0 : median(ratio), join(ratio, "%+.1f").c_str(),
                m->threads, like.empty() ? 0.0 : median(like), join(like, "%+.1f").c_str());
  }
  std::printf("  context switches a picture, no pixels, medians: voluntary (a thread waited and was woken:\n"
              "  the hand-offs) + involuntary (preempted: the load); ours: the whole program over the span,\n"
              "  the reference: its whole process, start and probing included; runs' voluntary counts:\n");
  for (const auto* m : {&one, &many}) {
    const int n = m == &one ? 1 : o.ports;
    const double pictures = n * f;
    std::printf("    %d port%s: ours %.2f + %.2f (runs %s), reference %.2f + %.2f (runs %s)\n", n,
                n == 1 ? "" : "s", median(m->bare_waits) / pictures, median(m->bare_preempted) / pictures,
                join(m->bare_waits, "%.0f").c_str(), median(m->ref_waits) / pictures,
                median(m->ref_preempted) / pictures, join(m->ref_waits, "%.0f").c_str());
  }
  std::printf("  the RGB32 conversion of one picture (libswscale, one thread) costs %.2f ms into a new\n"
              "  image (what a port does: every picture it shows gets an image of its own), %.2f ms\n"
              "  into a reused one; the reference decodes a picture in %.2f ms of real time\n",
              fresh_ms, reused_ms, 1000 * median(one.ref_own) / f);
  std::printf("  seconds, 1 port: ours no pixels %s, RGB32 %s; reference own %s, wall %s; +bgra own %s, wall %s\n",
              join(one.bare, "%.3f").c_str(), join(one.rgb, "%.3f").c_str(), join(one.ref_own, "%.3f").c_str(),
              join(one.ref_wall, "%.3f").c_str(), join(one.bgra_own, "%.3f").c_str(),
              join(one.bgra_wall, "%.3f").c_str());
  std::printf("  seconds, %d ports: ours no pixels %s, RGB32 %s; reference own %s, wall %s; +bgra own %s, wall %s\n",
              o.ports, join(many.bare, "%.3f").c_str(), join(many.rgb, "%.3f").c_str(),
              join(many.ref_own, "%.3f").c_str(), join(many.ref_wall, "%.3f").c_str(),
              join(many.bgra_own, "%.3f").c_str(), join(many.bgra_wall, "%.3f").c_str());
  std::printf("  load average after the decoding runs: %s\n", load_average_text().c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace bench
