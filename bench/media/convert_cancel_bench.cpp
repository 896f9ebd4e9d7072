// bench-convert-cancel: how soon an MP4 conversion stops once it is asked
// to, beside how long the whole conversion takes, in one run. The
// recording is the stream writer's test pattern with sound, repeated to the
// length asked for; the cancel is asked from a second thread at six points
// of the whole conversion's time, so that the split, the sound step and the remux are
// each hit.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/streamwriter/stream_writer.h"
#include "player/convert/convert.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// convert_record_file removes its input after a conversion that ends well,
// so each run writes it again.
bool write_input(const std::string& path, const std::vector<uint8_t>& minute, int minutes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < minutes; ++i) f.write(reinterpret_cast<const char*>(minute.data()), std::streamsize(minute.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  int minutes = 60;
  if (argc > 1) {
    const std::string a = argv[1];
    if (a == "--help" || a == "-h" || argc != 3 || a != "--minutes" || (minutes = std::atoi(argv[2])) < 1 ||
        minutes > 600) {
      std::printf("usage: bench-convert-cancel [--minutes N]  (N minutes of 352x288 stream with sound, default 60)\n");
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  streamwriter::Options o;
  o.width = 352;
  o.height = 288;
  o.frameRate = 25;
  o.durationSeconds = 60;
  o.audio = true;
  std::vector<uint8_t> minute;
  if (!streamwriter::writeStream(o, &minute)) {
    std::fprintf(stderr, "bench-convert-cancel: the stream writer failed\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench-convert-cancel-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string in = (dir / "in.h264").string(), out = (dir / "out.mp4").string();
  int rc = 0;
  if (!write_input(in, minute, minutes)) rc = 1;
  double whole = 0;
  if (rc == 0) {
    std::printf("input: %.1f MB (%d min of 352x288 stream with sound)\n", double(fs::file_size(in)) / 1e6, minutes);
    const auto t0 = Clock::now();
    const int r = convert_record_file(in, out);
    whole = seconds(Clock::now() - t0);
    std::printf("reference, the whole conversion: %.2f s (result %d)\n", whole, r);
    fs::remove(out);
    if (r != CONVERT_OK || !write_input(in, minute, minutes)) rc = 1;
  }
  for (const double at : {0.05, 0.2, 0.25 * whole, 0.5 * whole, 0.75 * whole, 0.9 * whole}) {
    if (rc != 0) break;
    std::atomic<bool> stop{false};
    Clock::time_point asked;
    std::thread asker([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      asked = Clock::now();
      stop = true;
    });
    const int r = convert_record_file(in, out, [&] { return stop.load(); });
    const auto end = Clock::now();
    asker.join();
    if (r == CONVERT_OK) {
      // This run was faster than the reference: it ended before the ask.
      std::printf("cancel asked at %.2f s: the conversion had ended already\n", at);
      fs::remove(out);
      if (!write_input(in, minute, minutes)) rc = 1;
      continue;
    }
    std::printf("cancel asked at %.2f s: result %d, stopped %.3f s after it was asked, output %s\n", at, r,
                seconds(end - asked), fs::exists(out) ? "LEFT BEHIND" : "removed");
    if (r != CONVERT_CANCELLED || fs::exists(out)) rc = 1;
  }
  fs::remove_all(dir);
  return rc;
}
