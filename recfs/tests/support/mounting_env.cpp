// recfs/tests/support/mounting_env.cpp
#include "recfs/tests/support/mounting_env.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/part/time_section.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/test_files.h"

namespace recfs_test {

namespace {

// Receives events while an EventLog lives; null otherwise, and then events are dropped.
EventLog* s_event_log = nullptr;

void record_event(const char* name, const char* text) {
  if (s_event_log) s_event_log->events.emplace_back(name, text);
}

// Called by both the constructor and the destructor, so each environment starts and ends with no
// sector hook, hooks or event hook, retention limit 0 and cleared disk error counts.
void reset_library_seams() {
  vyr_set_sector_io(nullptr, nullptr);
  vyr_set_hooks(nullptr);
  vyr_set_event_hook(nullptr);
  set_retention_limit(0);
  g_disk_errors = VyrDiskErrors{};
}

}  // namespace

// Builds a digest from the size, the modification time in nanoseconds and an FNV-1a hash of the
// data extents. Because the time is included, rewriting identical bytes still changes the digest.
// An image that cannot be opened gives "unreadable".
std::string image_digest(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "unreadable";
  struct stat st {};
  ::fstat(fd, &st);
  uint64_t h = 1469598103934665603ull;  // FNV-1a over (offset, bytes) of each extent
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  off_t pos = 0;
  std::vector<uint8_t> buf(1 << 16);
  while (pos < st.st_size) {
    // SEEK_DATA fails when no data lies at or past pos, which ends the walk, so trailing holes add
    // nothing.
    off_t data = ::lseek(fd, pos, SEEK_DATA);
    if (data < 0) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = st.st_size;
    // Each extent's start offset is mixed in first, byte by byte from the low end, so the same
    // bytes at another offset hash differently.
    for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(static_cast<uint64_t>(data) >> (8 * i)));
    for (off_t at = data; at < hole;) {
      size_t want = static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(buf.size())));
      ssize_t got = ::pread(fd, buf.data(), want, at);
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) mix(buf[i]);
      at += got;
    }
    pos = hole;
  }
  ::close(fd);
  char out[128];
  std::snprintf(out, sizeof out, "%lld/%lld.%09ld/%016llx", static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, static_cast<unsigned long long>(h));
  return out;
}

MountingEnv::MountingEnv() {
  reset_library_seams();
  vyr_host_reset();
  vyr_host_overlay_clear_all();
}

MountingEnv::~MountingEnv() {
  reset_library_seams();
  vyr_host_reset();
  vyr_host_overlay_clear_all();
  ::unsetenv("RECFS_DISKS");
}

// The digest is taken right after writing, as the baseline for images_untouched.
std::string MountingEnv::add(const orvane_test::DiskImage& img, const std::string& name) {
  std::string path = dir_.file(name);
  img.write(path);
  paths_.push_back(path);
  digests_.push_back(image_digest(path));
  return path;
}

void MountingEnv::add_file(const std::string& path) {
  paths_.push_back(path);
  digests_.push_back(image_digest(path));
}

// Paths are joined with ':' in the order added, e.g. "a.img:b.img".
int MountingEnv::start(int32_t* count, PackedDateTime shutdown) {
  std::string list;
  for (const std::string& p : paths_) list += (list.empty() ? "" : ":") + p;
  ::setenv("RECFS_DISKS", list.c_str(), 1);
  initDisks();
  int32_t n = 0;
  int rc = vyr_file_sys_init(&n, &shutdown);
  if (count) *count = n;
  return rc;
}

bool MountingEnv::images_untouched() const {
  for (size_t i = 0; i < paths_.size(); ++i)
    if (image_digest(paths_[i]) != digests_[i]) return false;
  return true;
}

// Returns false when no descriptor under the directory is open, so a pass shows the images really
// are open, and all of them read-only.
bool MountingEnv::images_open_read_only() const {
  const std::string prefix = dir() + "/";
  int image_fds = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(e.path().filename().c_str());
    if (!orvane_test::fd_is_under(fd, prefix.c_str())) continue;
    ++image_fds;
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) return false;
  }
  return image_fds > 0;
}

namespace {

struct BadRun {
  int disk = -1;
  uint64_t first = 0, count = 0;
};
BadRun s_bad_run;

// Treats the bad run and the request as half-open ranges. With first 100 and count 10, a read of 5
// sectors at 95 passes through, but 6 sectors at 95 overlap sector 100 and the whole request
// fails.
int read_around_bad_run(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t sector = (uint64_t{hi} << 32) | lo;
  if (int(disk) == s_bad_run.disk && sector < s_bad_run.first + s_bad_run.count &&
      s_bad_run.first < sector + count)
    return -1;
  return ide_read_sectors(disk, count, lo, hi, buf);
}

}  // namespace

// The run is held in one static, so only one instance is in effect at a time.
UnreadableSectors::UnreadableSectors(int disk, uint64_t first, uint64_t count) {
  s_bad_run = BadRun{disk, first, count};
  vyr_set_sector_io(read_around_bad_run, nullptr);
}

UnreadableSectors::~UnreadableSectors() {
  vyr_set_sector_io(nullptr, nullptr);
  s_bad_run = BadRun{};
}

EventLog::EventLog() {
  s_event_log = this;
  vyr_set_event_hook(record_event);
}

EventLog::~EventLog() {
  vyr_set_event_hook(nullptr);
  s_event_log = nullptr;
}

ShortenedDisk::ShortenedDisk(int disk, const std::string& image, uint64_t bytes, const std::string& copy_path)
    : disk_(disk) {
  if (disk < 0 || disk >= VYR_MAX_DISKS || s_diskHandle[disk] < 0) return;
  const int src = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  const int dst = ::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = src >= 0 && dst >= 0;
  // Only blocks holding data are written: the copy stays as sparse as the image.
  std::vector<char> buf(1 << 20);
  // Copies in 1 MiB chunks, writing only chunks with a non-zero byte.
  for (uint64_t done = 0; written && done < bytes;) {
    const ssize_t n = ::pread(src, buf.data(), std::min<uint64_t>(buf.size(), bytes - done), off_t(done));
    if (n <= 0) {
      written = false;
      break;
    }
    if (std::any_of(buf.begin(), buf.begin() + n, [](char b) { return b != 0; }))
      written = ::pwrite(dst, buf.data(), size_t(n), off_t(done)) == n;
    done += uint64_t(n);
  }
  // Sets the length to exactly `bytes`, so skipped zero chunks at the end still count.
  if (written) written = ::ftruncate(dst, off_t(bytes)) == 0;
  if (src >= 0) ::close(src);
  if (dst >= 0) ::close(dst);
  if (!written) return;
  const int shorter = ::open(copy_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (shorter < 0) return;
  // dup2 keeps the descriptor number, so reads through s_diskHandle[disk] now reach the copy. The
  // dup keeps the original open for the destructor.
  const int saved = ::dup(s_diskHandle[disk]);
  if (saved >= 0 && ::dup2(shorter, s_diskHandle[disk]) >= 0) saved_ = saved;
  else if (saved >= 0) ::close(saved);
  ::close(shorter);
}

// Restores the original descriptor under the same number.
ShortenedDisk::~ShortenedDisk() {
  if (saved_ < 0) return;
  ::dup2(saved_, s_diskHandle[disk_]);
  ::close(saved_);
}

}  // namespace recfs_test
