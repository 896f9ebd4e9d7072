// bench-recfs: reading one long recording through CFSFile beside a plain
// pread of the same bytes.
//
// Builds a sparse recorder disk image with one recording of a little more
// than 1 GiB (its data area filled with a pattern, everything else a hole),
// runs the disk scan over it and reads the recording from start to end
// through CFSFile in 32 KiB blocks, then reads the same byte range of the
// image with pread in 32 KiB blocks.  The range is read once before timing
// so that the page cache is warm for both; the two are then timed in turns,
// run after run, and both readings are checked to deliver identical bytes.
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
#include <filesystem>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;

namespace {

constexpr uint32_t kBlock = 32768;
constexpr uint32_t kSpc = 1024;                        // 512 KiB clusters
constexpr uint32_t kClusters = 2048 + 1;               // 1 GiB and one cluster
constexpr uint64_t kPartSectors = 4'000'000;           // about 1.9 GiB
constexpr uint64_t kFillChunk = 1 << 20;

FILE* g_out = stdout;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

bool cfsfile_range(CFSFile& f, uint64_t length, uint8_t* buf, uint64_t* fold) {
  if (f.Seek(0, 0) != 0) return false;
  uint64_t h = 0, at = 0;
  for (uint32_t n; (n = f.Read(buf, kBlock)) > 0; at += n) h ^= buf[0] + at;
  *fold = h;
  return at == length;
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

    std::vector<uint8_t> buf_a(kBlock), buf_b(kBlock);  // for the check
    // Warm the page cache over the whole range, then check that both
    // readings deliver the same bytes.
    uint64_t fold = 0;
    bool ok = pread_range(rfd, data_start, length, 1 << 20, std::vector<uint8_t>(1 << 20).data(), &fold);
    if (ok && f.Seek(0, 0) == 0) {
      for (uint64_t at = 0; ok && at < length; at += kBlock) {
        ok = f.Read(buf_a.data(), kBlock) == kBlock &&
             ::pread(rfd, buf_b.data(), kBlock, static_cast<off_t>(data_start + at)) == kBlock &&
             std::memcmp(buf_a.data(), buf_b.data(), kBlock) == 0;
      }
    }
    if (!ok) {
      std::fprintf(stderr, "bench-recfs: CFSFile and pread disagree\n");
      ::close(rfd);
      break;
    }

    std::fprintf(g_out, "recording %s: %" PRIu64 " bytes (%.2f GiB) in a sparse image of %.2f GiB apparent, %.2f GiB allocated%s\n",
                 path, length, length / 1073741824.0, st.st_size / 1073741824.0, st.st_blocks * 512 / 1073741824.0,
                 holes ? " (data area left a hole: zeros)" : "");
    std::fprintf(g_out, "page cache warm: the byte range was read once with pread before timing; "
                        "CFSFile and pread delivered identical bytes\n");
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::fprintf(g_out, "blocks of %u bytes, clusters of %u KiB; %ld processors online, load average %.2f %.2f %.2f\n",
                 kBlock, kSpc / 2, ::sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::fprintf(g_out, "%-4s %18s %18s %8s\n", "run", "CFSFile MiB/s", "pread MiB/s", "ratio");
    std::vector<double> cfs, plain, ratio;
    // Both readings use the same page-aligned buffer; they take turns in
    // going first, so that neither always meets the other's after-effects.
    uint8_t* buf = static_cast<uint8_t*>(std::aligned_alloc(4096, kBlock));
    for (int run = 1; run <= runs && ok && buf; ++run) {
      uint64_t fa = 0, fb = 0;
      double ta = 0, tb = 0;
      for (int turn = 0; turn < 2 && ok; ++turn) {
        const bool cfs_turn = (turn == 0) == (run % 2 == 1);
        double t0 = now_seconds();
        ok = cfs_turn ? cfsfile_range(f, length, buf, &fa) : pread_range(rfd, data_start, length, kBlock, buf, &fb);
        (cfs_turn ? ta : tb) = now_seconds() - t0;
      }
      if (!ok || fa != fb) {
        std::fprintf(stderr, "bench-recfs: run %d did not read the whole range alike\n", run);
        ok = false;
        break;
      }
      double a = length / 1048576.0 / ta, b = length / 1048576.0 / tb;
      cfs.push_back(a);
      plain.push_back(b);
      ratio.push_back(a / b);
      std::fprintf(g_out, "%-4d %18.0f %18.0f %7.1f%%  (%s first)\n", run, a, b, 100 * a / b,
                   run % 2 ? "CFSFile" : "pread");
    }
    std::free(buf);
    ok = ok && buf;
    ::close(rfd);
    f.Close();
    if (!ok) break;
    std::fprintf(g_out, "median: CFSFile %.0f MiB/s, pread %.0f MiB/s, CFSFile at %.1f%% of pread\n", median(cfs),
                 median(plain), 100 * median(ratio));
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
