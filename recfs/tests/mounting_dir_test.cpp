// Directory items through the cache: the cluster range check, the end time
// of a cluster, the write-through rule of the down link, new items and the
// repeat counter, and the administrative calls over a failed partition.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

// Holds the first sector of each write that passes through counting_write, so a test can see which
// sectors the cache wrote through to the host.
std::vector<uint64_t> s_writes;
// Joins hi and lo into one 64-bit sector number and records it, then forwards the call to
// ide_write_sectors so the write still happens.
int counting_write(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  s_writes.push_back((uint64_t(hi) << 32) | lo);
  return ide_write_sectors(disk, count, lo, hi, buf);
}

class DirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskImage img(2'000'000);
    img.version();
    PartitionSpec& p = img.partition(0, 0, 2'000'000, 8);
    rev = p.layout().rev_clus;  // 5000 = 312 x 16 + 8: rev + 7 ends a directory sector
    // Three chained clusters from rev over 90 seconds, so 30 seconds per cluster, and one cluster
    // at rev + 8 (5008 = 313 x 16, the first item of the next directory sector) whose start and
    // end times are equal.
    p.recording({.first_cluster = rev, .clusters = 3, .channel = 1, .start_time = t0,
                 .end_time = packed_time_add(t0, 90)})
        .recording({.first_cluster = rev + 8, .clusters = 1, .channel = 2, .start_time = t0, .end_time = t0});
    env.add(img, "dir.img");
    ASSERT_EQ(0, env.start());
    d = get_pdp(0, 0);
    ASSERT_NE(nullptr, d);
  }
  void TearDown() override {
    // Removes the counting writer so later tests get the default sector I/O, then checks that the
    // image files are byte for byte as they were.
    vyr_set_sector_io(nullptr, nullptr);
    EXPECT_TRUE(env.images_untouched());
  }
  const uint32_t t0 = packed_time(2014, 5, 6, 10, 0, 0);
  MountingEnv env;
  VyrPdp* d = nullptr;
  uint32_t rev = 0;
};

TEST_F(DirTest, RangeAndEndTimes) {
  VyrDirItem item;
  // The bound is inclusive: total_clus is accepted and total_clus + 1 is refused with
  // VYR_ERR_RANGE.
  EXPECT_EQ(0, get_dir_item_info(d, d->total_clus, &item)) << "total_clus itself is accepted";
  EXPECT_EQ(VYR_ERR_RANGE, get_dir_item_info(d, d->total_clus + 1, &item));
  PackedDateTime t = 0;
  ASSERT_EQ(0, get_dir_item_time1(d, rev, &t));
  // 90 seconds over 3 chained clusters gives 30 seconds each, so the end time of rev is t0 + 30.
  EXPECT_EQ(packed_time_add(t0, 30), t) << "a chained cluster ends where the next begins";
  ASSERT_EQ(0, get_dir_item_time1(d, rev + 8, &t));
  EXPECT_EQ(packed_time_add(t0, 1), t) << "a zero-length cluster lasts one second";
}

TEST_F(DirTest, DownLinkIsWrittenThroughOnlyAcrossDirectorySectors) {
  s_writes.clear();
  vyr_set_sector_io(nullptr, counting_write);
  // rev + 2 = 5002 and rev + 3 = 5003 both fall in directory sector 5002 / 16 = 312, so the down
  // link stays in the cache and nothing is written.
  ASSERT_EQ(0, set_dir_item_down_clus(d, rev + 2, rev + 3, 1));
  EXPECT_TRUE(s_writes.empty());
  // rev + 7 = 5007 is the last item of sector 312, and its link points to 5008 in sector 313, so
  // exactly one write of the sector holding rev + 7 is expected.
  ASSERT_EQ(0, set_dir_item_down_clus(d, rev + 7, rev + 8, 1));
  ASSERT_EQ(1u, s_writes.size());
  EXPECT_EQ(d->start_sector + d->dir_off + (rev + 7) / 16, s_writes[0]);
  // Making rev + 2 the last item clears its down link to 0 and stores the given end length and end
  // time, as the reads below check.
  ASSERT_EQ(0, set_dir_last_item(d, rev + 2, 7, packed_time_add(t0, 99), 1));
  VyrDirItem item;
  ASSERT_EQ(0, get_dir_item_info(d, rev + 2, &item));
  EXPECT_EQ(0u, item.down_cluster_no);
  EXPECT_EQ(7, item.end_length);
  EXPECT_EQ(packed_time_add(t0, 99), item.end_time);
}

TEST_F(DirTest, NewItemsTakeTheRepeatCounterOnTheirFirstCluster) {
  // Starting at 254 shows the wrap. a takes 254 and the counter moves to 255. b, whose first
  // cluster is rev + 20, takes 255 without moving it. c takes 255 and the counter wraps to 0.
  g_repeat_counter = 254;
  VyrDirItem a{}, b{}, c{};
  fill_new_dir_item(&a, 5, 1, 2, 1, 2, 0, rev + 20, 0, 3);
  fill_new_dir_item(&b, 5, 1, 2, 1, 1, rev + 20, rev + 20, 1, 0);
  fill_new_dir_item(&c, 5, 1, 2, 1, 2, 0, rev + 22, 0, 0);
  EXPECT_EQ(254, a.repeat_no);
  EXPECT_EQ(255, b.repeat_no);
  EXPECT_EQ(255, c.repeat_no);
  EXPECT_EQ(0, g_repeat_counter);
  // The fields of a show how the arguments are packed: chn_av is (5 << 2) | 1, a new item has no
  // down link (0xFFFFFFFF), and header_sectors is the last argument.
  EXPECT_EQ((5 << 2) | 1, a.chn_av);
  EXPECT_EQ(0xFFFFFFFFu, a.down_cluster_no);
  EXPECT_EQ(3, a.header_sectors);
}

TEST_F(DirTest, FailedPartitionIsRemovedFromItsRing) {
  VyrDriverInfo info;
  ASSERT_EQ(0, vyr_get_driver_info(0, 0, &info));
  EXPECT_EQ(1u, info.is_work_driver);
  EXPECT_EQ(2u, info.sections);
  // 8 sectors per cluster plus the sectors before the data area, divided by 2048 sectors of 512
  // bytes per MiB.
  EXPECT_EQ(static_cast<uint32_t>((uint64_t(d->total_clus) * 8 + d->data_off) / 2048), info.capacity_mb);
  // Partition 3 is not mounted, so the call fails.
  EXPECT_EQ(VYR_ERR_FAIL, vyr_get_driver_info(0, 3, &info));

  // Reports a write error on the second directory sector of partition 0.
  storage_device_error(0, d->start_sector + d->dir_off + 1, VYR_IO_WRITE);
  // g_fs_change is a counter that goes up by one when the disk is removed.
  const int32_t generation = g_fs_change;
  VyrDiskErrors errors{};
  EXPECT_EQ(VYR_ERR_DISK_FAILED, remove_bad_disks(&errors));
  EXPECT_EQ(1u, errors.write_err_mask);
  EXPECT_EQ(1u, errors.failed_mask);
  EXPECT_EQ(0u, g_disk_errors.failed_mask) << "the record is handed out and cleared";
  // d was the only partition in its ring, so after removal no next link is left and work-driver
  // slot 0 is empty.
  EXPECT_EQ(nullptr, d->ring_next);
  EXPECT_EQ(nullptr, g_work_driver[0]);
  EXPECT_EQ(generation + 1, g_fs_change);
  // The failure record was handed out and cleared by the first call, so a second call finds
  // nothing and returns 0.
  EXPECT_EQ(0, remove_bad_disks(&errors));
}

}  // namespace
