// The disk power calls (standby, wake-up, the idle check) issue no command to
// the drive: this test program wraps the C library's ioctl and records every
// call on a descriptor of one of the images while start-up, standby settings,
// wake-ups and an idle check that would put the disk to sleep all run.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/test_files.h"

namespace {

std::atomic<int> s_image_ioctls{0};
char s_watch_dir[256] = {0};

// True when fd refers to a file under the watched folder.
bool is_image_fd(int fd) { return orvane_test::fd_is_under(fd, s_watch_dir); }

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (is_image_fd(fd)) ++s_image_ioctls;
  static auto real = reinterpret_cast<int (*)(int, unsigned long, ...)>(::dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}

namespace {

using namespace orvane_test;
using namespace recfs_test;

std::atomic<int> s_wakes{0};
void count_wake(int) { ++s_wakes; }
void no_lock(int) {}
void no_unlock() {}

uint32_t s_tick = 0;
uint32_t fake_tick() { return s_tick; }

TEST(PowerCallsTest, PowerCallsIssueNoCommandToTheDrive) {
  MountingEnv env;
  DiskImage img(2'000'000);
  img.version();
  PartitionSpec& p = img.partition(0, 0, 2'000'000, 8);
  p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2,
               .start_time = packed_time(2014, 5, 6, 10, 0, 0), .end_time = packed_time(2014, 5, 6, 10, 1, 0)});
  env.add(img, "power.img");
  std::snprintf(s_watch_dir, sizeof s_watch_dir, "%s/", env.dir().c_str());
  s_image_ioctls = 0;

  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  const VyrHooks hooks{count_wake, no_lock, no_unlock, nullptr};
  vyr_set_hooks(&hooks);
  vyr_set_tick_source(fake_tick);
  disk_power_init();
  disk_set_standby(0, 1);
  disk_set_standby_multi(1);
  disk_wake(d);
  disk_wake_touch(0);
  disk_touch_work_drivers();
  s_tick += 10 * 60 * 1000;  // long past the standby interval
  disk_idle_check(0);
  EXPECT_EQ(0, ide_set_standby(0, 1));
  EXPECT_EQ(0, ide_setstabdby_multi(0xFFFFFFFFu, 1));
  EXPECT_EQ(0, ide_wakeup(0));
  vyr_set_tick_source(nullptr);
  vyr_set_hooks(nullptr);

  EXPECT_GT(s_wakes.load(), 0) << "the wake-ups went through the hook";
  EXPECT_EQ(0, s_image_ioctls.load());
  EXPECT_EQ(0u, vyr_host_overlay_stats(0).data_sectors + vyr_host_overlay_stats(0).zero_sectors);

  // The wrapper sees ioctl calls: a check that the test can fail.
  const std::string probe = env.dir() + "/probe";
  int fd = ::open(probe.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  int pending = 0;
  ::ioctl(fd, FIONREAD, &pending);
  ::close(fd);
  EXPECT_EQ(1, s_image_ioctls.load());
  s_watch_dir[0] = 0;
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
