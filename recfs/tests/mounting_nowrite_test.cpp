// A start-up that converts, repairs, formats and re-initialises disks makes
// no write system call on any image descriptor: the write entry points of
// the C library are wrapped in this test program and every call on a
// descriptor of one of the images is recorded.  The images' descriptors are
// also open read-only, and their bytes are unchanged afterwards.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "recfs/host/ide_host.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/test_files.h"

namespace {

std::atomic<int> s_image_writes{0};
char s_watch_dir[256] = {0};

// True when fd refers to a file under the watched folder.
bool is_image_fd(int fd) { return orvane_test::fd_is_under(fd, s_watch_dir); }

void note(int fd) {
  if (is_image_fd(fd)) ++s_image_writes;
}

template <typename Fn>
Fn next_fn(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
ssize_t write(int fd, const void* buf, size_t n) {
  note(fd);
  static auto real = next_fn<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  note(fd);
  static auto real = next_fn<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real(fd, buf, n, off);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
  note(fd);
  static auto real = next_fn<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return real(fd, buf, n, off);
}
ssize_t writev(int fd, const struct iovec* iov, int cnt) {
  note(fd);
  static auto real = next_fn<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return real(fd, iov, cnt);
}
ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t off) {
  note(fd);
  static auto real = next_fn<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  return real(fd, iov, cnt, off);
}
}

namespace {

using namespace orvane_test;
using namespace recfs_test;

TEST(NoWriteTest, StartupWritesNothingToAnyImage) {
  MountingEnv env;
  const uint32_t t = packed_time(2014, 5, 6, 10, 0, 0);
  // Disk 0: "VYR0.3", a partition left open by a power loss, a blank one
  // (formatted) and one whose descriptor is refused (left alone).  Disk 1:
  // blank ("VYR" and nothing else: re-initialised).  Disk 2: no "QY", not
  // blank (read as found).
  DiskImage a(2'000'000);
  a.version("VYR0.3");
  PartitionSpec& p0 = a.partition(0, 0, 1'000'000, 8);
  p0.recording({.first_cluster = p0.layout().rev_clus, .clusters = 3, .start_time = t,
                .end_time = packed_time_add(t, 30), .open = true})
      .status(0)
      .current_cluster(p0.layout().rev_clus);
  a.partition(1, 1'000'000, 500'000, 8).without_descriptor().unformatted_areas();
  a.partition(2, 1'500'000, 500'000, 8).desc_u32(desc::collision_num, 500);
  DiskImage b(2'000'000);
  b.version("VYR", '\0', '\0');
  DiskImage c(2'000'000);
  c.version("VYR0.4", 'N', 'O').partition(0, 0, 2'000'000, 8);
  env.add(a, "a.img");
  env.add(b, "b.img");
  env.add(c, "c.img");
  // The folder is written before the watch starts; from here on only the
  // library runs.
  std::snprintf(s_watch_dir, sizeof s_watch_dir, "%s/", env.dir().c_str());
  s_image_writes = 0;

  int32_t count = 0;
  ASSERT_EQ(0, env.start(&count, packed_time_add(t, 100)));
  EXPECT_EQ(4, count);
  EXPECT_EQ(0, s_image_writes.load());

  // Every open descriptor of an image is read-only.
  int image_fds = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::atoi(e.path().filename().c_str());
    if (!is_image_fd(fd)) continue;
    ++image_fds;
    EXPECT_EQ(O_RDONLY, ::fcntl(fd, F_GETFL) & O_ACCMODE) << "fd " << fd;
  }
  EXPECT_EQ(3, image_fds);
  s_watch_dir[0] = 0;
  EXPECT_TRUE(env.images_untouched());

  // The wrapper itself sees writes: a check that the test can fail.
  std::string probe = env.dir() + "/probe";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::snprintf(s_watch_dir, sizeof s_watch_dir, "%s/", env.dir().c_str());
  EXPECT_EQ(1, ::pwrite(fd, "x", 1, 0));
  s_watch_dir[0] = 0;
  ::close(fd);
  EXPECT_EQ(1, s_image_writes.load());
}

}  // namespace
