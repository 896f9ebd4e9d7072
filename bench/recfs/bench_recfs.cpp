// bench-recfs: reading one long recording through CFSFile beside a plain
// pread of the same bytes.
//
// Builds a sparse recorder disk image with one recording of a little more
// than 1 GiB (its data area filled with a pattern, everything else a hole),
// runs the disk scan over it and reads the recording through CFSFile, then
// the same byte range of the image with pread, in two ways:
//
//   aligned     from the start to the end in 32 KiB blocks (one buffer load
//               of a video recording each);
//   unaligned   after a seek to byte 1001, to the end in 128 KiB blocks:
//               every read starts and ends inside a sector and spans more
//               than one buffer load.
//
// pread reads the same offsets with the same sizes.  The range is read once
// before timing so that the page cache is warm for both; the two are then
// timed in turns, run after run, and both readings are checked to deliver
// identical bytes.  Besides the wall-clock speed each run gives the ratio of
// the processor time of the reading thread (pread's over ours), which a
// loaded machine disturbs less.
//
//   bench-recfs [--runs N] [--dir FOLDER] [--holes] [--keep]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;

namespace {

constexpr uint32_t kBlock = 32768;                      // a video recording's buffer load
constexpr uint32_t kBigBlock = 4 * kBlock;             // the unaligned reading's block
constexpr uint32_t kUnalignedStart = 1001;             // its seek target, inside a sector
constexpr uint32_t kSpc = 1024;                        // 512 KiB clusters
constexpr uint32_t kClusters = 2048 + 1;               // 1 GiB and one cluster
constexpr uint64_t kPartSectors = 4'000'000;           // about 1.9 GiB
constexpr uint64_t kFillChunk = 1 << 20;

FILE* g_out = stdout;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// One way of reading the recording: from byte `skip` to the end in blocks
// of `block` bytes.
struct Reading {
  const char* name;
  uint64_t skip;
  uint32_t block;
};
constexpr Reading kReadings[] = {{"aligned", 0, kBlock}, {"unaligned", kUnalignedStart, kBigBlock}};

// The pattern of the recording's data: each 8-byte word holds its own
// image offset mixed with a constant, so that any misplaced block shows.
void pattern(uint64_t offset, uint8_t* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = (offset + i) ^ 0x5a5aa5a5c3c33c3cull;
    std::memcpy(p + i, &v, 8);
  }
}

bool fill(int fd, uint64_t start, uint64_t length) {
  std::vector<uint8_t> buf(kFillChunk);
  for (uint64_t at = 0; at < length; at += kFillChunk) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kFillChunk, length - at));
    pattern(start + at, buf.data(), n);
    if (::pwrite(fd, buf.data(), n, static_cast<off_t>(start + at)) != static_cast<ssize_t>(n)) return false;
  }
  return true;
}

// pread of [start, start + length) in blocks of `block`; a fold of the words
// read, or nothing on a short read.
bool pread_range(int fd, uint64_t start, uint64_t length, uint32_t block, uint8_t* buf, uint64_t* fold) {
  uint64_t h = 0;
  for (uint64_t at = 0; at < length;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(block, length - at));
    ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(start + at));
    if (got <= 0) return false;
    h ^= buf[0] + static_cast<uint64_t>(at);
    at += static_cast<uint64_t>(got);
  }
  *fold = h;
  return true;
}

// CFSFile from a seek to `skip` to the end of the recording (`length`
// bytes) in blocks of `block`; the same fold as pread_range's.
bool cfsfile_range(CFSFile& f, uint64_t skip, uint64_t length, uint32_t block, uint8_t* buf, uint64_t* fold) {
  if (f.Seek(static_cast<int32_t>(skip), 0) != skip) return false;
  uint64_t h = 0, at = 0;
  for (uint32_t n; (n = f.Read(buf, block)) > 0; at += n) h ^= buf[0] + at;
  *fold = h;
  return at == length - skip;
}

// Reads the recording once each way, block by block, and compares the bytes
// CFSFile delivers with pread's.
bool same_bytes(CFSFile& f, int fd, uint64_t data_start, uint64_t length, const Reading& how) {
  std::vector<uint8_t> a(how.block), b(how.block);
  if (f.Seek(static_cast<int32_t>(how.skip), 0) != how.skip) return false;
  for (uint64_t at = how.skip; at < length;) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(how.block, length - at));
    if (f.Read(a.data(), how.block) != want ||
        ::pread(fd, b.data(), want, static_cast<off_t>(data_start + at)) != static_cast<ssize_t>(want) ||
        std::memcmp(a.data(), b.data(), want) != 0)
      return false;
    at += want;
  }
  return f.Read(a.data(), how.block) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
  std::fprintf(stderr, "usage: bench-recfs [--runs N] [--dir FOLDER] [--holes] [--keep]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::string parent = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  bool holes = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      parent = argv[++i];
    else if (a == "--holes")
      holes = true;
    else if (a == "--keep")
      keep = true;
    else
      return usage();
  }

  // The library writes its log lines to standard output: send them to
  // /dev/null and keep the results on the real standard output.
  std::fflush(stdout);
  int out_fd = ::dup(STDOUT_FILENO);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out_fd < 0 || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 || !(g_out = ::fdopen(out_fd, "w"))) {
    std::fprintf(stderr, "bench-recfs: cannot set up standard output\n");
    return 1;
  }
  ::close(null_fd);

  std::string tmpl = parent + "/bench_recfs_XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "bench-recfs: cannot make a folder in %s\n", parent.c_str());
    return 1;
  }
  const std::string dir = tmpl, image = dir + "/disk.img";
  int rc = 1;
  do {
    // One partition, one recording of kClusters clusters right after the
    // first data cluster (so that its path names it by cluster); its data
    // sectors are left to the fill below.
    DiskImage img(kPartSectors);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kPartSectors, kSpc);
    const uint32_t first = p.layout().rev_clus + 1;
    const uint32_t start = packed_time(2014, 5, 19, 10, 0, 0), end = packed_time(2014, 5, 19, 11, 0, 0);
    p.recording({.first_cluster = first, .clusters = kClusters, .channel = 0, .start_time = start,
                 .end_time = end, .end_length = static_cast<uint16_t>(kSpc), .stamp = false});
    img.write(image);
    const uint64_t data_start = p.cluster_sector(first) * kSectorSize;  // the file-system area begins at 0
    const uint64_t length = uint64_t(kClusters) * kSpc * kSectorSize;
    int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) break;
    bool filled = holes || fill(fd, data_start, length);
    ::fsync(fd);
    ::close(fd);
    if (!filled) {
      std::fprintf(stderr, "bench-recfs: cannot fill %s\n", image.c_str());
      break;
    }
    struct stat st {};
    ::stat(image.c_str(), &st);

    ::setenv("RECFS_DISKS", image.c_str(), 1);
    if (disk_scan() != 1) {
      std::fprintf(stderr, "bench-recfs: the image did not mount\n");
      break;
    }
    char path[128];
    std::snprintf(path, sizeof path, "/mnt/idea0/2014-05-19/001/10.00.00-11.00.00[R][@%x][0].h264", first);
    CFSFile f;
    if (!f.Open(path, CFSFile::modeRead) || f.GetLength() != length) {
      std::fprintf(stderr, "bench-recfs: cannot open %s with its length\n", path);
      break;
    }
    int rfd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd < 0) break;

    // Warm the page cache over the whole range, then check that both
    // readings deliver the same bytes, each way.
    uint64_t fold = 0;
    bool ok = pread_range(rfd, data_start, length, 1 << 20, std::vector<uint8_t>(1 << 20).data(), &fold);
    for (const Reading& how : kReadings) ok = ok && same_bytes(f, rfd, data_start, length, how);
    if (!ok) {
      std::fprintf(stderr, "bench-recfs: CFSFile and pread disagree\n");
      ::close(rfd);
      break;
    }

    std::fprintf(g_out, "recording %s: %" PRIu64 " bytes (%.2f GiB) in a sparse image of %.2f GiB apparent, %.2f GiB allocated%s\n",
                 path, length, length / 1073741824.0, st.st_size / 1073741824.0, st.st_blocks * 512 / 1073741824.0,
                 holes ? " (data area left a hole: zeros)" : "");
    std::fprintf(g_out, "page cache warm: the byte range was read once with pread before timing; "
                        "CFSFile and pread delivered identical bytes both ways\n");
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::fprintf(g_out, "clusters of %u KiB; %ld processors online, load average %.2f %.2f %.2f\n", kSpc / 2,
                 ::sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    // Both readings use the same page-aligned buffer; they take turns in
    // going first, so that neither always meets the other's after-effects.
    uint8_t* buf = static_cast<uint8_t*>(std::aligned_alloc(4096, kBigBlock));
    ok = buf != nullptr;
    std::vector<std::string> summary;
    for (const Reading& how : kReadings) {
      if (!ok) break;
      const uint64_t bytes = length - how.skip;
      std::fprintf(g_out, "\n%s: from byte %" PRIu64 " to the end in blocks of %u bytes\n", how.name, how.skip,
                   how.block);
      std::fprintf(g_out, "%-4s %18s %18s %8s %16s\n", "run", "CFSFile MiB/s", "pread MiB/s", "ratio",
                   "processor ratio");
      std::vector<double> cfs, plain, ratio, cpu_ratio;
      for (int run = 1; run <= runs && ok; ++run) {
        uint64_t fa = 0, fb = 0;
        double ta = 0, tb = 0, ca = 0, cb = 0;
        for (int turn = 0; turn < 2 && ok; ++turn) {
          const bool cfs_turn = (turn == 0) == (run % 2 == 1);
          const double t0 = now_seconds(), c0 = thread_seconds();
          ok = cfs_turn ? cfsfile_range(f, how.skip, length, how.block, buf, &fa)
                        : pread_range(rfd, data_start + how.skip, bytes, how.block, buf, &fb);
          (cfs_turn ? ta : tb) = now_seconds() - t0;
          (cfs_turn ? ca : cb) = thread_seconds() - c0;
        }
        if (!ok || fa != fb) {
          std::fprintf(stderr, "bench-recfs: %s run %d did not read the whole range alike\n", how.name, run);
          ok = false;
          break;
        }
        const double a = bytes / 1048576.0 / ta, b = bytes / 1048576.0 / tb;
        cfs.push_back(a);
        plain.push_back(b);
        ratio.push_back(a / b);
        cpu_ratio.push_back(ca > 0 ? cb / ca : 0);
        std::fprintf(g_out, "%-4d %18.0f %18.0f %7.1f%% %15.1f%%  (%s first)\n", run, a, b, 100 * a / b,
                     100 * cpu_ratio.back(), run % 2 ? "CFSFile" : "pread");
      }
      if (!ok) break;
      char line[256];
      std::snprintf(line, sizeof line,
                    "median %s: CFSFile %.0f MiB/s, pread %.0f MiB/s, CFSFile at %.1f%% of pread "
                    "(processor time: %.1f%%)",
                    how.name, median(cfs), median(plain), 100 * median(ratio), 100 * median(cpu_ratio));
      summary.push_back(line);
    }
    std::free(buf);
    ::close(rfd);
    f.Close();
    if (!ok) break;
    std::fprintf(g_out, "\n");
    for (const std::string& line : summary) std::fprintf(g_out, "%s\n", line.c_str());
    rc = 0;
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
