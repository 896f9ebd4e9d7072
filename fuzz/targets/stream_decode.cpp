// Fuzz target: decoding a recorder stream.
//
// The fuzzer's bytes are a recorder stream, played as a file through a port
// of the decoding layer (file mode, into a surface that takes no pixels, no
// sound device) on a clock that never waits: the port must reach the end
// of the file, whatever the bytes, within 20 seconds.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "base/singleton.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/targets/stream_seeds.h"
#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "platform/sembra/video_surface.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "stream_decode: %s\n", what);
  std::abort();
}

// A clock that never waits: each reading is a second later than the last.
class UnpacedClock : public SembraClock {
 public:
  int64_t now_us() const override { return now_.fetch_add(kStep) + kStep; }
  void wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t) override {}

 private:
  static constexpr int64_t kStep = 1000000;
  mutable std::atomic<int64_t> now_{kStep};
};

class NullSurface : public VideoSurface {
 public:
  ~NullSurface() override { close_gate(); }
  bool wants_pixels() const override { return false; }
  void present(const SembraPicture&) override {}
};

struct EndSignal {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
};

void on_file_end(int, void* user) {
  auto* e = static_cast<EndSignal*>(user);
  std::lock_guard<std::mutex> g(e->mutex);
  e->ended = true;
  e->cv.notify_all();
}

// The library of every run: pictures as fast as they decode, no sound.
struct FuzzLibrary : SembraLibrary {
  FuzzLibrary() : SembraLibrary(std::make_shared<UnpacedClock>(), std::make_shared<SembraNullAudioSink>()) {
    init_library();
  }
};

SembraLibrary& library() { return *base::Singleton<FuzzLibrary>::instance(); }

const std::string& stream_file() {
  static const std::string path = [] {
    const int fd = memfd_create("recorder-stream", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = stream_file();
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) fail("memfd write");

  SembraLibrary& lib = library();
  NullSurface surface;
  EndSignal end;
  if (lib.open_file(0, path.c_str()) && lib.set_file_end_callback(0, on_file_end, &end) && lib.play(0, &surface)) {
    std::unique_lock<std::mutex> lk(end.mutex);
    if (!end.cv.wait_for(lk, std::chrono::seconds(20), [&] { return end.ended; }))
      fail("the port did not reach the end of the file");
  }
  lib.stop(0);
  lib.close_file(0);
  lib.release(0);
  return 0;
}

std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() { return recorder_stream_seeds(); }
