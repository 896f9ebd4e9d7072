// bench-frame-index: the frame index of a sound one-hour recording and of
// the same recording with damage in it, each beside `recfs-inspect cat` of
// the same recording.
//
// Builds a sparse recorder disk image with three recordings of one hour,
// each one second of real video (the stream writer's 704x576 test pattern,
// a key frame a second, with its A-law audio) padded to --rate bytes a
// second (500000 by default: 1.8 GB an hour) and repeated with its key
// frame's time moved on, as recfs-mksample --repeat-one-second --pad-rate
// makes them, on channels 1-3 of 2014-05-19 from 10:00:
//
//   zeros    (channel 1) the stream with --damage-mb MiB (100) of zero
//            bytes inserted before the key frame half-way through;
//   random   (channel 2) the same with as many random bytes there instead;
//   sound    (channel 3) the stream as written.
//
// With --keep the image stays, for the disk player (RECFS_DISKS=IMAGE).
//
// It mounts the image and, for each recording and run, times the frame
// index (CFrameIndex::BuildIndex through the recording file system, as a
// player's index thread builds it) and `recfs-inspect cat PATH >/dev/null`
// (a program of its own, mounting the same image), taking turns in going
// first. With the page cache warm (every recording read once before), and
// with --cold also cold: the page cache is dropped before each timing
// (echo 3 > /proc/sys/vm/drop_caches, which needs root; the bench says
// when it cannot).
//
// Goal: damage costs no more than reading it, so a damaged recording
// indexes within 2x of the same recording's sound index plus a cat of the
// damage. The cat of the damage is the damaged recording's cat time in the
// same run, prorated to the damage's share of its bytes. Each index is also
// checked to hold a key frame a second in its place (after the damage moved
// by its length).
//
//   bench-frame-index [--runs N] [--cold] [--minutes M] [--rate BYTES]
//                     [--damage-mb N] [--dir FOLDER] [--inspect PROGRAM] [--keep]
//   RECFS_DISKS=IMAGE bench-frame-index --only PATH
//                     the index of one recording of the disks given, once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/stream/frame_header.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/stream/frame_index.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;

namespace {

constexpr uint32_t kSpc = 4096;  // 2 MiB clusters, as the file system formats a disk
constexpr uint32_t kClusterBytes = kSpc * kSectorSize;
constexpr size_t kWriteChunk = 8 << 20;
constexpr uint64_t kPad = 1024;  // a recording ends on a whole kilobyte

FILE* g_out = stdout;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Writes a byte stream into the image from `at` on, in chunks.
class ImageWriter {
 public:
  ImageWriter(int fd, uint64_t at) : fd_(fd), at_(at) { buf_.reserve(kWriteChunk); }
  void put(const uint8_t* p, size_t n) {
    while (n > 0) {
      const size_t k = std::min(n, kWriteChunk - buf_.size());
      buf_.insert(buf_.end(), p, p + k);
      p += k;
      n -= k;
      if (buf_.size() == kWriteChunk) flush();
    }
  }
  void fill(uint8_t byte, size_t n) {
    const std::vector<uint8_t> run(std::min(n, kWriteChunk), byte);
    for (size_t done = 0; done < n;) {
      const size_t k = std::min(run.size(), n - done);
      put(run.data(), k);
      done += k;
    }
  }
  uint64_t written() const { return written_ + buf_.size(); }
  bool flush() {
    if (!buf_.empty() && ::pwrite(fd_, buf_.data(), buf_.size(), off_t(at_ + written_)) != ssize_t(buf_.size()))
      ok_ = false;
    written_ += buf_.size();
    buf_.clear();
    return ok_;
  }

 private:
  int fd_;
  uint64_t at_;
  uint64_t written_ = 0;
  std::vector<uint8_t> buf_;
  bool ok_ = true;
};

enum class Damage { None, Zeros, Random };

struct Variant {
  const char* name;
  Damage damage;
  int channel;
  bool alone = false;          // the damage between two seconds only
  int seconds = 0;             // of video
  uint32_t first_cluster = 0;
  uint64_t length = 0;         // bytes of the recording (whole sectors)
  uint64_t damage_offset = 0;  // where the damage begins
  std::string path;
};

// One second of a channel's recording: real H.264 of the stream writer's
// test pattern (704x576, CHnn and the clock in the picture) with its A-law
// audio, the video padded with filler units to `rate` bytes, as
// recfs-mksample --repeat-one-second --pad-rate makes it. The key frame
// comes first.
bool encode_second(int channel, uint64_t rate, std::vector<uint8_t>* out) {
  streamwriter::Options o;
  o.durationSeconds = 1;
  o.channel = channel;
  o.startTime = packed_time(2014, 5, 19, 10, 0, 0);
  std::string error;
  if (!streamwriter::writeStream(o, out, &error)) {
    std::fprintf(stderr, "bench-frame-index: cannot encode: %s\n", error.c_str());
    return false;
  }
  if (!streamwriter::padVideoFrames(out, 0, rate, streamwriter::Codec::H264) || out->size() < rate - 65536 ||
      (*out)[streamfmt::kTypeOffset] != streamfmt::kTypeKeyFrame) {
    std::fprintf(stderr, "bench-frame-index: cannot pad a second to %" PRIu64 " bytes\n", rate);
    return false;
  }
  return true;
}

// `seconds` seconds of the recording, the second repeated with its key
// frame's time moved on, and the damage inserted before the key frame of
// second seconds / 2. Padded with 0xFF to a whole kilobyte, as the recorder
// pads where a recording ends.
bool write_stream(ImageWriter& w, std::vector<uint8_t> second, int seconds, Damage damage, uint64_t damage_bytes,
                  uint64_t* damage_offset) {
  const PackedDateTime start = packed_time(2014, 5, 19, 10, 0, 0);
  for (int s = 0; s < seconds; ++s) {
    if (s == seconds / 2 && damage != Damage::None) {
      *damage_offset = w.written();
      if (damage == Damage::Zeros) {
        w.fill(0x00, damage_bytes);
      } else {
        std::mt19937_64 noise(58);
        std::vector<uint8_t> chunk(1 << 20);
        for (uint64_t done = 0; done < damage_bytes;) {
          for (size_t i = 0; i < chunk.size(); i += 8) {
            const uint64_t v = noise();
            std::memcpy(chunk.data() + i, &v, 8);
          }
          const size_t k = size_t(std::min<uint64_t>(chunk.size(), damage_bytes - done));
          w.put(chunk.data(), k);
          done += k;
        }
      }
    }
    streamfmt::writeLe32(second.data() + 8, packed_time_add(start, s));
    w.put(second.data(), second.size());
  }
  const uint64_t tail = w.written() % kPad;
  if (tail) w.fill(0xFF, kPad - tail);
  return w.flush();
}

// The recording's length: whole kilobytes, as the recording file system
// gives a recording's length.
uint64_t stream_length(uint64_t second_bytes, int seconds, uint64_t damage_bytes) {
  const uint64_t bytes = second_bytes * uint64_t(seconds) + damage_bytes;
  return (bytes + kPad - 1) / kPad * kPad;
}

// Drops the page cache; false (with errno) when it cannot.
bool drop_caches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "3\n", 2) == 2;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// `recfs-inspect cat PATH` with standard output to /dev/null: its wall
// time, or a negative value when it failed.
double time_cat(const std::string& inspect, const std::string& image, const std::string& path) {
  const double t0 = now_seconds();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
    }
    ::setenv("RECFS_DISKS", image.c_str(), 1);
    ::unsetenv("RECFS_INSPECT_LOG");
    ::execl(inspect.c_str(), inspect.c_str(), "cat", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  const double t = now_seconds() - t0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

struct Built {
  double seconds = 0;
  std::vector<FRAME_INDEX_ENTRY> entries;
  int64_t stream_end = 0;
  uint32_t total = 0;
  bool ready = false;
};

Built time_index(const std::string& path) {
  CFrameIndex index;
  Built b;
  const double t0 = now_seconds();
  index.BuildIndex(path);
  b.seconds = now_seconds() - t0;
  b.ready = index.IsReady();
  b.entries = index.Entries();
  b.stream_end = index.StreamEnd();
  b.total = index.FrameTotal();
  return b;
}

// The index holds a key frame for every second: at its place in the stream
// (those at or after the damage moved by its length), with its frame
// number and time, and the final entry where the stream ends.
bool keys_in_place(const Built& b, const Variant& v, const std::vector<uint8_t>& second, uint64_t damage_bytes) {
  const int seconds = v.seconds;
  const uint32_t key_length = streamfmt::readLe32(second.data() + 12) + streamfmt::kKeyFrameHeaderSize;
  const PackedDateTime start = packed_time(2014, 5, 19, 10, 0, 0);
  if (!b.ready || b.entries.size() != size_t(seconds) + 1 || b.total != uint32_t(25 * seconds)) return false;
  for (int s = 0; s < seconds; ++s) {
    const FRAME_INDEX_ENTRY& e = b.entries[size_t(s)];
    uint64_t at = uint64_t(s) * second.size();
    if (v.damage != Damage::None && s >= seconds / 2) at += damage_bytes;
    if (e.fileOffset != at || e.frameLength != key_length || e.frameNumber != uint32_t(25 * s) || e.frameRate != 25 ||
        e.time != packed_time_add(start, s))
      return false;
  }
  const FRAME_INDEX_ENTRY& last = b.entries.back();
  return last.fileOffset == uint64_t(seconds) * second.size() + (v.damage == Damage::None ? 0 : damage_bytes) &&
         last.time == packed_time_add(start, seconds);
}

int usage() {
  std::fprintf(stderr,
               "usage: bench-frame-index [--runs N] [--cold] [--minutes M] [--rate BYTES] [--damage-mb N]\n"
               "                         [--dir FOLDER] [--inspect PROGRAM] [--keep]\n"
               "       RECFS_DISKS=IMAGE bench-frame-index --only PATH\n");
  return 2;
}

std::string default_inspect(const char* argv0) {
  const std::string self = argv0;
  const size_t slash = self.rfind('/');
  const std::string beside = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/recfs-inspect";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return RECFS_INSPECT_BIN;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int minutes = 60;
  uint64_t rate = 500000;
  uint64_t damage_mb = 100;
  bool cold = false, keep = false;
  std::string only;
  std::string parent = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string inspect = default_inspect(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has = i + 1 < argc;
    if (a == "--runs" && has)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--minutes" && has)
      minutes = std::clamp(std::atoi(argv[++i]), 2, 60);
    else if (a == "--rate" && has)
      rate = std::clamp<uint64_t>(std::strtoull(argv[++i], nullptr, 10), 50000, 550000);
    else if (a == "--damage-mb" && has)
      damage_mb = std::clamp<uint64_t>(std::strtoull(argv[++i], nullptr, 10), 1, 100);
    else if (a == "--dir" && has)
      parent = argv[++i];
    else if (a == "--inspect" && has)
      inspect = argv[++i];
    else if (a == "--cold")
      cold = true;
    else if (a == "--keep")
      keep = true;
    else if (a == "--only" && has)
      only = argv[++i];
    else
      return usage();
  }
  const int seconds = minutes * 60;
  const uint64_t damage_bytes = damage_mb << 20;
  av_log_set_level(AV_LOG_ERROR);

  // The library writes its log lines to standard output: send them to
  // /dev/null and keep the results on the real standard output.
  std::fflush(stdout);
  const int out_fd = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out_fd < 0 || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 || !(g_out = ::fdopen(out_fd, "w"))) {
    std::fprintf(stderr, "bench-frame-index: cannot set up standard output\n");
    return 1;
  }
  ::close(null_fd);
  if (::access(inspect.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench-frame-index: no recfs-inspect at %s (--inspect)\n", inspect.c_str());
    return 1;
  }

  if (!only.empty()) {
    // A recording of the disks RECFS_DISKS names: its index, once.
    if (disk_scan() < 1) {
      std::fprintf(stderr, "bench-frame-index: no disk mounted (RECFS_DISKS)\n");
      return 1;
    }
    const Built b = time_index(only);
    std::fprintf(g_out, "%s: index %.3f s, %zu entries, stream end %" PRId64 ", %u frames\n", only.c_str(), b.seconds,
                 b.entries.size(), b.stream_end, b.total);
    vyr_host_reset();
    std::fflush(g_out);
    return b.ready ? 0 : 1;
  }

  std::string tmpl = parent + "/bench_frame_index_XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "bench-frame-index: cannot make a folder in %s\n", parent.c_str());
    return 1;
  }
  const std::string dir = tmpl, image = dir + "/disk.img";
  int rc = 1;
  do {
    // Channel 1 the zeros, 2 the random bytes, 3 the sound recording: the
    // first recording of the first channel, which the recordings panel
    // selects first, is a damaged one. Channels 4 and 5: the damage alone,
    // between two seconds, for what it costs the index by itself.
    Variant variants[] = {{"sound", Damage::None, 3},
                          {"zeros", Damage::Zeros, 1},
                          {"random", Damage::Random, 2},
                          {"zeros-only", Damage::Zeros, 4, true},
                          {"random-only", Damage::Random, 5, true}};
    constexpr size_t kVariants = sizeof variants / sizeof variants[0];
    std::vector<uint8_t> second[kVariants];
    uint64_t clusters_needed = 0;
    for (size_t i = 0; i < kVariants; ++i) {
      Variant& v = variants[i];
      if (!encode_second(v.channel, rate, &second[i])) break;
      v.seconds = v.alone ? 2 : seconds;
      v.length = stream_length(second[i].size(), v.seconds, v.damage == Damage::None ? 0 : damage_bytes);
      clusters_needed += (v.length + kClusterBytes - 1) / kClusterBytes + 1;
    }
    if (second[kVariants - 1].empty()) break;
    // One partition; each recording a run of consecutive clusters, the
    // first right after the first data cluster.
    const uint64_t part_sectors = (clusters_needed + 2048) * kSpc;
    DiskImage img(part_sectors);
    img.version();
    PartitionSpec& p = img.partition(0, 0, part_sectors, kSpc);
    uint32_t next = p.layout().rev_clus + 1;
    const PackedDateTime start = packed_time(2014, 5, 19, 10, 0, 0);
    for (Variant& v : variants) {
      const PackedDateTime end = packed_time_add(start, v.seconds);
      const uint32_t clusters = uint32_t((v.length + kClusterBytes - 1) / kClusterBytes);
      const uint32_t last_sectors = uint32_t((v.length - uint64_t(clusters - 1) * kClusterBytes) / kSectorSize);
      v.first_cluster = next;
      p.recording({.first_cluster = next, .clusters = clusters, .channel = uint8_t(v.channel - 1), .start_time = start,
                   .end_time = end, .end_length = uint16_t(last_sectors), .stamp = false});
      next += clusters + 1;
      char path[160];
      std::snprintf(path, sizeof path, "/mnt/idea0/2014-05-19/%03d/10.00.00-%02u.%02u.%02u[R][@%x][0].h264", v.channel,
                    (end >> 12) & 31, (end >> 6) & 63, end & 63, v.first_cluster);
      v.path = path;
    }
    img.write(image);
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) break;
    bool ok = true;
    const double t_write = now_seconds();
    for (size_t i = 0; i < kVariants; ++i) {
      Variant& v = variants[i];
      ImageWriter w(fd, p.cluster_sector(v.first_cluster) * kSectorSize);
      ok = ok && write_stream(w, second[i], v.seconds, v.damage, damage_bytes, &v.damage_offset) &&
           w.written() == v.length;
    }
    ::fsync(fd);
    ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "bench-frame-index: cannot write the recordings into %s\n", image.c_str());
      break;
    }
    const double write_seconds = now_seconds() - t_write;

    ::setenv("RECFS_DISKS", image.c_str(), 1);
    if (disk_scan() != 1) {
      std::fprintf(stderr, "bench-frame-index: the image did not mount\n");
      break;
    }
    for (const Variant& v : variants) {
      CFSFile f;
      const bool opened = f.Open(v.path.c_str(), CFSFile::modeRead);
      if (!opened || f.GetLength() != v.length) {
        std::fprintf(stderr, "bench-frame-index: cannot open %s with its length %" PRIu64 " (%s)\n", v.path.c_str(),
                     v.length, opened ? ("its length is " + std::to_string(f.GetLength())).c_str() : "it does not open");
        ok = false;
      }
    }
    if (!ok) break;

    const bool can_drop = cold && drop_caches();
    const int drop_error = errno;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::fprintf(g_out, "recordings of %d min at %" PRIu64 " bytes a second in %s (written in %.1f s)\n", minutes,
                 rate, image.c_str(), write_seconds);
    for (const Variant& v : variants)
      std::fprintf(g_out, "  %-11s %s: %" PRIu64 " bytes (%.2f GB)%s\n", v.name, v.path.c_str(), v.length,
                   v.length / 1e9,
                   v.damage == Damage::None ? ""
                   : v.alone ? (v.damage == Damage::Zeros ? ", zeros between two seconds" : ", random bytes between two seconds")
                   : v.damage == Damage::Zeros ? ", zeros before the key frame half-way"
                                               : ", random bytes before the key frame half-way");
    std::fprintf(g_out, "  damage: %" PRIu64 " MiB (%" PRIu64 " bytes)\n", damage_mb, damage_bytes);
    std::fprintf(g_out, "index: CFrameIndex::BuildIndex in this process; cat: %s cat PATH >/dev/null\n",
                 inspect.c_str());
    std::fprintf(g_out, "%ld processors online, load average %.2f %.2f %.2f\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                 load[0], load[1], load[2]);
    if (cold && !can_drop)
      std::fprintf(g_out, "cold: the page cache cannot be dropped here (/proc/sys/vm/drop_caches: %s); warm only\n",
                   std::strerror(drop_error));

    // Warm the page cache with one cat of each.
    for (const Variant& v : variants)
      if (time_cat(inspect, image, v.path) < 0) {
        std::fprintf(stderr, "bench-frame-index: %s cat %s failed\n", inspect.c_str(), v.path.c_str());
        ok = false;
      }
    if (!ok) break;

    struct Series {
      std::vector<double> index, cat, damage, cat_damage;
    };
    bool keys_ok = true, all_within = true;
    for (int pass = 0; pass < (can_drop ? 2 : 1) && ok; ++pass) {
      const bool is_cold = pass == 1;
      std::fprintf(g_out, "\npage cache %s\n", is_cold ? "cold (dropped before each timing)" : "warm");
      std::fprintf(g_out, "%-4s %-11s %9s %9s %11s %11s %9s %5s %8s %6s\n", "run", "what", "index s", "cat s",
                   "damage s", "cat dmg s", "goal s", "met", "entries", "keys");
      Series series[kVariants];
      for (int run = 1; run <= runs && ok; ++run) {
        Built built[kVariants];
        double cats[kVariants] = {};
        for (size_t i = 0; i < kVariants && ok; ++i) {
          const Variant& v = variants[i];
          for (int turn = 0; turn < 2 && ok; ++turn) {
            const bool index_turn = (turn == 0) == (run % 2 == 1);
            if (is_cold) drop_caches();
            if (index_turn) {
              built[i] = time_index(v.path);
              ok = built[i].ready;
            } else {
              cats[i] = time_cat(inspect, image, v.path);
              ok = cats[i] >= 0;
            }
          }
          if (!ok) std::fprintf(stderr, "bench-frame-index: %s run %d failed\n", v.name, run);
        }
        if (!ok) break;
        for (size_t i = 0; i < kVariants; ++i) {
          const Variant& v = variants[i];
          series[i].index.push_back(built[i].seconds);
          series[i].cat.push_back(cats[i]);
          const bool keys = keys_in_place(built[i], v, second[i], damage_bytes);
          keys_ok = keys_ok && keys;
          if (v.damage == Damage::None || v.alone) {
            std::fprintf(g_out, "%-4d %-11s %9.3f %9.3f %11s %11s %9s %5s %8zu %6s\n", run, v.name, built[i].seconds,
                         cats[i], "", "", "", "", built[i].entries.size(), keys ? "right" : "WRONG");
            continue;
          }
          // The goal: 2 x (the sound index + the damaged cat prorated to the damage).
          const double cat_damage = cats[i] * double(damage_bytes) / double(v.length);
          const double goal = 2 * (built[0].seconds + cat_damage);
          const bool met = built[i].seconds <= goal;
          all_within = all_within && met;
          // What the damage cost the index (beside its sound twin's, same
          // run), next to the cat of the damage.
          const double damage_cost = built[i].seconds - built[0].seconds;
          series[i].damage.push_back(damage_cost);
          series[i].cat_damage.push_back(cat_damage);
          std::fprintf(g_out, "%-4d %-11s %9.3f %9.3f %11.3f %11.3f %9.3f %5s %8zu %6s\n", run, v.name, built[i].seconds,
                       cats[i], damage_cost, cat_damage, goal, met ? "yes" : "NO", built[i].entries.size(),
                       keys ? "right" : "WRONG");
        }
      }
      if (!ok) break;
      std::fprintf(g_out, "medians (%s):", is_cold ? "cold" : "warm");
      for (size_t i = 0; i < kVariants; ++i) {
        const auto [lo, hi] = std::minmax_element(series[i].index.begin(), series[i].index.end());
        const auto [clo, chi] = std::minmax_element(series[i].cat.begin(), series[i].cat.end());
        std::fprintf(g_out, "\n  %-11s index %.3f s (%.3f-%.3f), cat %.3f s (%.3f-%.3f)", variants[i].name,
                     median(series[i].index), *lo, *hi, median(series[i].cat), *clo, *chi);
        if (!series[i].damage.empty())
          std::fprintf(g_out, "; the damage %.3f s in the index, %.3f s in cat", median(series[i].damage),
                       median(series[i].cat_damage));
        if (variants[i].alone)
          std::fprintf(g_out, "; index / cat %.2f", median(series[i].index) / median(series[i].cat));
      }
      std::fprintf(g_out, "\n");
    }
    if (!ok) break;
    std::fprintf(g_out, "\ngoal (damaged index <= 2 x (sound index + cat of the damage)) %s in every run; "
                        "every index %s a key frame a second in its place\n",
                 all_within ? "met" : "NOT met", keys_ok ? "holds" : "does NOT hold");
    rc = all_within && keys_ok ? 0 : 3;
  } while (false);

  vyr_host_reset();
  if (keep) {
    std::fprintf(g_out, "image kept: %s\n", image.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::fflush(g_out);
  return rc;
}
