// Decoding throughput: the recording played through Sembra ports in file
// mode as fast as they go, beside the FFmpeg command line decoding the same
// elementary stream.
//
// Our side: a SembraLibrary on a clock that never waits (every look at it
// finds a second gone by, so every picture is due at once), one port per
// copy, each opened on the recording with open_file, its end callback set and
// played into a surface that counts and drops the pictures. The port does
// all of its usual work: the feeder reads the file, the worker parses the
// recorder frames, decodes with libavcodec (frame threads, libavcodec's own
// thread count) and converts every picture to RGB32 for the surface. Timed
// from the first open_file to the last end callback.
//
// The reference: "ffmpeg -benchmark -threads 0 -f h264 -i <elementary stream>
// -f null -", the same libavcodec decoder with the same automatic thread
// count and no colour conversion, timed both by its own -benchmark real time
// (its decoding loop) and by the wall clock (process start and probing
// included); N copies started together for the many-ports case, where the
// slowest counts. The picture count it reports must match the recording.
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

// Counts the pictures and drops them; notes whether they came in order.
class DiscardingSurface : public VideoSurface {
 public:
  ~DiscardingSurface() override { close_gate(); }
  void present(const SembraPicture& picture) override {
    if (picture.repeat) return;
    if (shown_.load() > 0 && picture.sequence != last_sequence_ + 1) out_of_order_.fetch_add(1);
    last_sequence_ = picture.sequence;
    if (picture.width <= 0 || picture.image.isNull()) empty_.fetch_add(1);
    shown_.fetch_add(1);
  }
  uint64_t shown() const { return shown_.load(); }
  uint64_t out_of_order() const { return out_of_order_.load(); }
  uint64_t empty() const { return empty_.load(); }

 private:
  std::atomic<uint64_t> shown_{0};
  std::atomic<uint64_t> out_of_order_{0};
  std::atomic<uint64_t> empty_{0};
  uint64_t last_sequence_ = 0;  // the port's worker alone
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

// Plays the file on ports 0..n-1 at once; wall seconds, or negative with the
// reason in *problem.
double decode_ours(const std::string& path, int n, int expected, std::string* problem) {
  std::vector<std::unique_ptr<DiscardingSurface>> surfaces;
  for (int i = 0; i < n; ++i) surfaces.push_back(std::make_unique<DiscardingSurface>());
  EndSignal end;
  auto lib = std::make_unique<SembraLibrary>(std::make_shared<UnpacedClock>(),
                                             std::make_shared<SembraNullAudioSink>());
  lib->init_library();

  const auto t0 = std::chrono::steady_clock::now();
  for (int p = 0; p < n; ++p) {
    if (lib->open_file(p, path.c_str()) == 0 || lib->set_file_end_callback(p, on_file_end, &end) == 0 ||
        lib->play(p, surfaces[size_t(p)].get()) == 0) {
      *problem = "port " + std::to_string(p) + " could not open and play the recording";
      return -1;
    }
  }
  bool all_ended;
  {
    std::unique_lock<std::mutex> lk(end.mutex);
    all_ended = end.cv.wait_for(lk, std::chrono::minutes(10), [&] { return end.ended >= n; });
  }
  const double s = seconds_since(t0);
  for (int p = 0; p < n; ++p) {
    lib->stop(p);
    lib->close_file(p);
    lib->release(p);
  }
  lib.reset();

  if (!all_ended) {
    *problem = "not every port reached the end of the file within 10 minutes";
    return -1;
  }
  for (int p = 0; p < n; ++p) {
    const DiscardingSurface& s = *surfaces[size_t(p)];
    if (s.shown() != uint64_t(expected) || s.out_of_order() != 0 || s.empty() != 0) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "port %d showed %llu of %d pictures (%llu out of order, %llu empty)", p,
                    (unsigned long long)s.shown(), expected, (unsigned long long)s.out_of_order(),
                    (unsigned long long)s.empty());
      *problem = buf;
      return -1;
    }
  }
  return s;
}

std::vector<std::string> reference_decode(const Options& o, const Recording& r, bool rgb) {
  std::vector<std::string> argv = {o.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info",
                                   "-benchmark", "-threads", "0", "-f",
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
  std::vector<double> ours;        // wall seconds, first open_file to last end
  std::vector<double> ref_wall;    // wall seconds, fork to the last exit
  std::vector<double> ref_own;     // its own -benchmark real time (the slowest of N)
  std::string problem;
};

// runs x (ours, reference), alternating so that both meet the same machine.
Measured measure(const Options& o, const Recording& r, int n, int runs, bool rgb_reference) {
  Measured m;
  const auto ref = reference_decode(o, r, rgb_reference);
  const std::vector<std::vector<std::string>> refs(size_t(n), ref);
  for (int i = 0; i < runs && m.problem.empty(); ++i) {
    if (!rgb_reference) {
      const double s = decode_ours(r.path, n, r.video_frames, &m.problem);
      if (s < 0) break;
      m.ours.push_back(s);
    }
    const RunResult t = run_timed_parallel(refs);
    if (!t.ok || t.rtime <= 0 || t.frames != r.video_frames) {
      m.problem = "the reference failed (" + std::to_string(t.frames) + " of " + std::to_string(r.video_frames) +
                  " pictures): " + command_text(ref) + "\n" + t.errors;
      break;
    }
    m.ref_wall.push_back(t.wall);
    m.ref_own.push_back(t.rtime);
  }
  return m;
}

const char* verdict(double ratio) { return ratio >= 0.9 ? "met" : "BELOW 0.90"; }

void print_row(const char* label, double ours, double own, double wall, bool target = true) {
  std::printf("  %-22s %8.1f fps %10.1f fps %6.2f %-10s %8.1f fps %6.2f %s\n", label, ours, own, ours / own,
              target ? verdict(ours / own) : "", wall, ours / wall, target ? verdict(ours / wall) : "");
}

}  // namespace

bool run_decode_bench(const Options& o, const Recording& r, const WorkDir&) {
  std::printf("\nDecoding throughput: %dx%d %s, %d pictures (%d s at %d/s), %.1f MB recording\n", o.width,
              o.height, codec_name(o.codec), r.video_frames, o.seconds, o.rate, double(r.bytes) / 1e6);
  std::printf("  ours:      Sembra port, file mode (open_file, play), clock that never waits, every\n"
              "             picture decoded, converted to RGB32 and handed to a surface that drops it;\n"
              "             libavcodec frame threads, automatic count (thread_count 0)\n");
  std::printf("  reference: %s\n", command_text(reference_decode(o, r, false)).c_str());
  std::printf("             (the same libavcodec decoder, automatic thread count, no colour conversion;\n"
              "             timed by its own -benchmark real time (the decoding loop) and by the wall\n"
              "             clock (process start and probing included); N ports = N such processes\n"
              "             started together, the slowest counts; its picture count is checked)\n");
  std::fflush(stdout);

  const Measured one = measure(o, r, 1, o.runs, false);
  if (!one.problem.empty()) {
    std::printf("  FAILED (one port): %s\n", one.problem.c_str());
    return false;
  }
  const Measured many = measure(o, r, o.ports, o.multi_runs, false);
  if (!many.problem.empty()) {
    std::printf("  FAILED (%d ports): %s\n", o.ports, many.problem.c_str());
    return false;
  }
  const Measured rgb = measure(o, r, 1, o.runs, true);

  const double f = r.video_frames;
  std::printf("\n  %-22s %12s %14s %6s %-10s %12s %6s\n", "", "ours", "reference", "ratio", "(0.90)",
              "reference", "ratio");
  std::printf("  %-22s %12s %14s %6s %-10s %12s %6s\n", "", "", "(own time)", "", "", "(wall)", "");
  print_row("1 port", f / median(one.ours), f / median(one.ref_own), f / median(one.ref_wall));
  char label[64];
  std::snprintf(label, sizeof label, "%d ports, each", o.ports);
  print_row(label, f / median(many.ours), f / median(many.ref_own), f / median(many.ref_wall));
  std::snprintf(label, sizeof label, "%d ports, together", o.ports);
  const double n = o.ports;
  std::printf("  %-22s %8.1f fps %10.1f fps %17s %8.1f fps\n", label, n * f / median(many.ours),
              n * f / median(many.ref_own), "", n * f / median(many.ref_wall));
  const double one_ref = f / median(one.ref_own);
  if (rgb.problem.empty() && !rgb.ref_own.empty()) {
    print_row("1 port, ref. + RGB32", f / median(one.ours), f / median(rgb.ref_own), f / median(rgb.ref_wall),
              false);
    std::printf("  (for comparison only: the reference with -pix_fmt bgra before -f null, i.e. decoding\n"
                "  plus the RGB32 conversion that a port makes of every picture)\n");
  }
  const double fresh_ms = rgb_conversion_ms(o.width, o.height, true);
  const double reused_ms = rgb_conversion_ms(o.width, o.height, false);
  std::printf("  where a port's time goes: the RGB32 conversion of each shown picture on the port's\n"
              "  own thread costs %.2f ms a picture into a new image as a port makes it (at most %.0f\n"
              "  pictures/s a port), %.2f ms into a reused one; the reference needs %.2f ms a picture\n"
              "  for the whole decode\n",
              fresh_ms, fresh_ms > 0 ? 1000 / fresh_ms : 0.0, reused_ms, 1000 / one_ref);
  std::printf("  seconds, 1 port: ours %s; reference own %s, wall %s\n", join(one.ours, "%.3f").c_str(),
              join(one.ref_own, "%.3f").c_str(), join(one.ref_wall, "%.3f").c_str());
  std::printf("  seconds, %d ports: ours %s; reference own %s, wall %s\n", o.ports, join(many.ours, "%.3f").c_str(),
              join(many.ref_own, "%.3f").c_str(), join(many.ref_wall, "%.3f").c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace bench
