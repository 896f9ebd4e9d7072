// Work-driver selection and rings, clock jumps, the write position's saves
// and laps, the driver dump's time chart, a partition's driver type, the
// listings of all partitions, and freeing the partitions of one disk.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "recfs/src/adapt/file_dump.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/common/vyr_le.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/part/time_section.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/drivers_dump.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/ud/ud_ring.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 400'000;  // spc 8: rev_clus 1000, total_clus 48,400
// Packed time on the fixed test day at the given hour and minute.
uint32_t at_hour(int h, int m = 0) { return packed_time(2014, 5, 6, h, m, 0); }

// A clock installed through vyr_set_now_source, so a lap change stamps a known time (s_now) into
// start_time1.
PackedDateTime s_now = 0;
PackedDateTime fixed_now() { return s_now; }

// Three type-0 partitions: ends 10:00 (never wrapped), 12:00 (wrapped) and
// 11:00 (never wrapped); starts 09:00, 08:00 and 10:30.
class DriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskImage img(3 * kPart);
    img.version();
    const uint32_t ends[3] = {at_hour(10), at_hour(12), at_hour(11)};
    const uint32_t starts[3] = {at_hour(9), at_hour(8), at_hour(10, 30)};
    for (int i = 0; i < 3; ++i) {
      // Each partition gets a three-cluster recording at cluster 1000 and its start_time1 and
      // wrap_count descriptor fields. Only partition 1 is marked as wrapped.
      PartitionSpec& p = img.partition(i, i * kPart, kPart, 8);
      p.recording({.first_cluster = 1000, .clusters = 3, .start_time = starts[i], .end_time = ends[i]})
          .desc_u32(desc::start_time1, starts[i])
          .desc_u8(desc::wrap_count, i == 1 ? 1 : 0);
    }
    env.add(img, "drivers.img");
    ASSERT_EQ(0, env.start());
    for (int i = 0; i < 3; ++i) {
      p[i] = get_pdp(0, i);
      ASSERT_NE(nullptr, p[i]);
    }
  }
  void TearDown() override {
    // Restores the default clock, so later tests do not keep the fixed one.
    vyr_set_now_source(nullptr);
    EXPECT_TRUE(env.images_untouched());
  }
  // A field of the descriptor as saved (through the sector cache).
  uint32_t saved_u32(const VyrPdp* d, unsigned offset) {
    // The descriptor is read at sector 24 past the partition start through the sector cache, so
    // values not yet synced are seen too. The result is 0 when the read fails.
    VyrBufferHead* b = bread(0, d->start_sector + 24);
    uint32_t v = b ? vyr_get_u32(b->data, offset) : 0;
    buf_release(b);
    return v;
  }
  uint32_t saved_current(const VyrPdp* d) { return saved_u32(d, desc::current_cluster); }
  MountingEnv env;
  VyrPdp* p[3] = {};
};

TEST_F(DriversTest, NeverWrappedLatestWinsAndTheRingFollowsStartTimes) {
  // For type 0 the never-wrapped partition with the latest end wins: p[2] (11:00) beats p[0]
  // (10:00). p[1], which ends at 12:00, is passed over because it wrapped.
  EXPECT_EQ(p[2], g_work_driver[0]);
  EXPECT_EQ(3u, g_work_driver_count[0]);
  // The ring runs in order of start times from the work driver: 08:00, then 09:00, then back to
  // p[2] at 10:30.
  EXPECT_EQ(p[1], p[2]->ring_next);  // 08:00
  EXPECT_EQ(p[0], p[1]->ring_next);  // 09:00
  EXPECT_EQ(p[2], p[0]->ring_next);
  EXPECT_EQ(p[0], p[2]->ring_prev);
  // Type 1 keeps the wrapped latest partition.
  p[0]->driver_type = 1;
  p[1]->driver_type = 1;
  ASSERT_EQ(0, select_work_driver(1));
  EXPECT_EQ(p[1], g_work_driver[1]);
  // With p[0] and p[1] now type 1, type 0 has only p[2] left, so its ring is a ring of one that
  // links to itself.
  ASSERT_EQ(0, select_work_driver(0));
  EXPECT_EQ(p[2], p[2]->ring_next);
  // No partition has type 3.
  EXPECT_EQ(VYR_ERR_NO_DRIVER, select_work_driver(3));
}

TEST_F(DriversTest, ClockJumpsTable) {
  EventLog events;
  struct Case {
    int seconds;
    bool null_end;
    bool collision;
    const char* event;
  };
  // The backward jump limit is 10 seconds: -10 is quiet and -11 counts a collision and logs
  // "-11S". The forward limit is 7200: 7201 only logs an event, and 7200 is quiet. With no end
  // time recorded, the 7201-second jump is quiet.
  const Case cases[] = {
      {-10, false, false, nullptr}, {-11, false, true, "-11S"}, {7201, false, false, "7201S"},
      {7201, true, false, nullptr}, {7200, false, false, nullptr},
  };
  VyrPdp* d = p[2];
  for (const Case& c : cases) {
    events.events.clear();
    // A zero end_time1 stands for no end recorded. The new time is still counted from 11:00.
    d->end_time1 = c.null_end ? 0 : at_hour(11);
    const uint32_t before = d->collision_num;
    const PackedDateTime now = packed_time_add(c.null_end ? at_hour(11) : d->end_time1, c.seconds);
    check_time_changed(d, now);
    EXPECT_EQ(before + (c.collision ? 1 : 0), d->collision_num) << c.seconds;
    if (c.event) {
      ASSERT_EQ(1u, events.events.size()) << c.seconds;
      EXPECT_EQ("TimeChanged", events.events[0].first);
      EXPECT_EQ(c.event, events.events[0].second);
    } else {
      EXPECT_TRUE(events.events.empty()) << c.seconds;
    }
    // In every case the end time follows the clock, jump or not.
    EXPECT_EQ(now, d->end_time1);
  }
  // The one collision (the -11 case) stored current_cluster + 1 in the first slot and moved
  // collision_cur to 1.
  EXPECT_EQ(d->current_cluster + 1, d->collisions[0]);
  EXPECT_EQ(1u, d->collision_cur);
}

TEST_F(DriversTest, WritePositionSavesEveryFiveHundredTwelfthCluster) {
  VyrPdp* d = p[2];
  const uint32_t before = saved_current(d);
  // The position is saved when the next cluster is a multiple of 512: 1022 + 1 is not, but 1023 +
  // 1 = 1024 = 2 x 512 is.
  advance_current_cluster(d, 1022);
  EXPECT_EQ(before, saved_current(d));
  EXPECT_EQ(0u, d->status) << "writing marks the partition open";
  advance_current_cluster(d, 1023);
  EXPECT_EQ(1023u, saved_current(d));
}

TEST_F(DriversTest, LapsOfASingleDriverAndOfARing) {
  s_now = at_hour(13);
  vyr_set_now_source(fixed_now);
  // Ring of three: the full work driver hands over to the next partition,
  // which is full too and starts a new lap at the fixed cluster 256.
  p[1]->current_cluster = p[1]->total_clus - 10;
  // A wrap count of 255 comes back as 1, not 0, when the full driver hands over.
  p[2]->wrap_count = 255;
  change_work_driver(p[2]);
  EXPECT_EQ(1, p[2]->wrap_count);
  // The partition that is left gets status 0xAA.
  EXPECT_EQ(0xAAu, p[2]->status);
  EXPECT_EQ(p[1], g_work_driver[0]);
  EXPECT_EQ(256u, p[1]->start_cluster2);
  // rev_clus - 1 puts the next advance on rev_clus, the first data cluster of the new lap.
  EXPECT_EQ(p[1]->rev_clus - 1, p[1]->current_cluster);
  EXPECT_EQ(s_now, p[1]->start_time1);

  // A single driver begins its own next lap.
  p[0]->driver_type = 2;
  p[1]->driver_type = 2;
  ASSERT_EQ(0, select_work_driver(0));
  VyrPdp* d = p[2];
  const uint32_t old = d->current_cluster;
  change_work_driver(d);
  EXPECT_EQ(d->rev_clus - 1, d->current_cluster);
  // A lone driver's new lap starts at rev_clus + 255 rather than at the fixed 256 of a ring. The
  // old write position is kept as end_cluster2 and in the section after the collisions.
  EXPECT_EQ(d->rev_clus + 255, d->start_cluster2);
  EXPECT_EQ(old, d->end_cluster2);
  EXPECT_EQ(2, d->wrap_count);
  EXPECT_EQ(0u, d->collision_cur);
  EXPECT_EQ(old, d->sections[d->collision_num + 1].end_cluster);
}

TEST_F(DriversTest, DumpPrintsEveryMountedPartitionAndTheChartKeepsTheEarliest) {
  ::testing::internal::CaptureStdout();
  dump_drivers();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // "*" marks the work driver and its ring next. The row gives partition 0, its ring next, its
  // type and its 48,400 clusters.
  EXPECT_NE(std::string::npos, out.find("*0.2 -> 0.1")) << out;
  EXPECT_NE(std::string::npos, out.find("|0.0 -> 0.2|   0|      48400|")) << out;
  EXPECT_NE(std::string::npos, out.find("driver time sections:"));
  ::testing::internal::CaptureStdout();
  dump_work_driver_info();
  const std::string usage = ::testing::internal::GetCapturedStdout();
  // Three type-0 partitions of 48,400 clusters of 8 sectors: 189 MiB each.
  EXPECT_NE(std::string::npos, usage.find("|  3|         567|")) << usage;

  time_chart_clear();
  // Adds 70 times in falling order. The chart holds 64 and keeps the earliest (+1 to +64). A
  // duplicate and a null time are not added, find gives the index in rising time order, and -1
  // means not found.
  for (int i = 70; i > 0; --i) time_chart_add(packed_time_add(at_hour(1), i));
  time_chart_add(packed_time_add(at_hour(1), 5));  // duplicate
  time_chart_add(0);                               // null
  EXPECT_EQ(64, time_chart_size());
  EXPECT_EQ(0, time_chart_find(packed_time_add(at_hour(1), 1)));
  EXPECT_EQ(63, time_chart_find(packed_time_add(at_hour(1), 64)));
  EXPECT_EQ(-1, time_chart_find(packed_time_add(at_hour(1), 65)));
  EXPECT_EQ(-1, time_chart_find(0));
}

TEST_F(DriversTest, SetDriverTypeIsSavedAndRefusesTheTypeItHas) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, set_driver_type(0, 1, 2));
  EXPECT_EQ(VYR_ERR_FAIL, set_driver_type(0, 1, 2));  // already that type
  EXPECT_EQ(VYR_ERR_FAIL, set_driver_type(0, 3, 2));  // not mounted
  const std::string out = testing::internal::GetCapturedStdout();
  // The refused repeat prints this warning with the old and the new type.
  EXPECT_NE(std::string::npos, out.find("FSWarn Already this type or can't be set to this type: 2->2\n")) << out;
  uint32_t type = 99;
  ASSERT_EQ(0, get_driver_type(0, 1, &type));
  EXPECT_EQ(2u, type);
  // saved_u32 reads through the cache, so the new type is seen before any sync.
  EXPECT_EQ(2u, saved_u32(p[1], desc::driver_type));
  EXPECT_EQ(0u, saved_u32(p[0], desc::driver_type)) << "the other partitions keep theirs";
  EXPECT_EQ(0u, saved_u32(p[2], desc::driver_type));

  // Read back after a new start: the saved descriptor went to the run's
  // overlay; the image was opened read-only and is unchanged (TearDown).
  buf_sync_all();
  EXPECT_TRUE(env.images_open_read_only());
  ASSERT_EQ(0, env.start());
  type = 99;
  ASSERT_EQ(0, get_driver_type(0, 1, &type));
  EXPECT_EQ(2u, type);
  ASSERT_EQ(0, get_driver_type(0, 0, &type));
  EXPECT_EQ(0u, type);
}

// The listings of every partition are the single-partition listings one
// after the other: the recordings of the types 0, 1, 3 and 4, the user-data
// ring of every mounted partition.
TEST_F(DriversTest, ListingsOfAllPartitionsAreThoseOfEachInTurn) {
  p[1]->driver_type = 2;  // not listed with the recordings
  p[2]->driver_type = 3;
  // Runs a dump under gtest's stdout capture and returns the text it printed.
  auto captured = [](const std::function<void()>& dump) {
    testing::internal::CaptureStdout();
    dump();
    return testing::internal::GetCapturedStdout();
  };
  const std::string files = captured([] { dump_all_driver_files(); });
  const std::string expected_files = captured([] {
    dump_driver_files(0, 0);
    dump_driver_files(0, 2);
  });
  EXPECT_EQ(expected_files, files);
  size_t listings = 0;
  // Counts the listing headers: two, one each for partitions 0 and 2, since type 2 is not listed.
  for (size_t at = files.find("\ndev=0\n"); at != std::string::npos; at = files.find("\ndev=0\n", at + 1)) ++listings;
  EXPECT_EQ(2u, listings) << files;
  char first_row[32];
  snprintf(first_row, sizeof first_row, "|  0|   2|%8u|", 1000u);
  // Partition 2's recording at cluster 1000 is listed; partition 1's row must not be.
  EXPECT_NE(std::string::npos, files.find(first_row)) << files;
  snprintf(first_row, sizeof first_row, "|  0|   1|%8u|", 1000u);
  EXPECT_EQ(std::string::npos, files.find(first_row)) << files;

  const std::string rings = captured([] { dump_all_ud_areas(); });
  const std::string expected_rings = captured([&] {
    // The user-data rings are listed for all three partitions, whatever their type.
    for (VyrPdp* d : p) dump_ud_area(d);
  });
  EXPECT_EQ(expected_rings, rings);
  EXPECT_NE(std::string::npos, rings.find("first_item:1,--last_item:1\n")) << rings;
}

TEST(FreeDiskDrivers, FreesThePartitionsOfTheDiskAtThatBitAndNothingElse) {
  MountingEnv env;
  for (int disk = 0; disk < 2; ++disk) {
    DiskImage img(2 * kPart);
    img.version();
    for (int i = 0; i < 2; ++i)
      img.partition(i, i * kPart, kPart, 8)
          .recording({.first_cluster = 1000, .clusters = 2, .start_time = at_hour(9 + disk),
                      .end_time = at_hour(10 + disk)});
    env.add(img, "disk" + std::to_string(disk) + ".img");
  }
  ASSERT_EQ(0, env.start());
  // The (disk, partition) pairs of all used slots, sorted so they can be compared with a fixed
  // list.
  auto mounted = [] {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (int i = 0; i < VYR_MAX_SLOTS; ++i)
      if (vyr_slot_used(vyr_slot(i))) v.emplace_back(vyr_slot(i)->disk_no, vyr_slot(i)->part);
    std::sort(v.begin(), v.end());
    return v;
  };
  using Parts = std::vector<std::pair<uint32_t, uint32_t>>;
  const Parts all = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  ASSERT_EQ(all, mounted());

  // The host leaves the disk mask empty: no bit names a disk.
  ASSERT_EQ(0u, g_ide_info.ide_msk);
  // With an empty mask no bit names a disk, so the call refuses and nothing is freed.
  EXPECT_EQ(-1, free_disk_drivers(0));
  EXPECT_EQ(all, mounted());

  g_ide_info.ide_msk = 0b101;  // disk 0 at bit 0, disk 1 at bit 2
  // Bit 1 is clear and 32 is past the 32-bit mask, so both calls are refused and nothing changes.
  EXPECT_EQ(-1, free_disk_drivers(1));
  EXPECT_EQ(-1, free_disk_drivers(32));
  EXPECT_EQ(all, mounted());
  // Bit 2 names disk 1, so only its two partitions are freed.
  EXPECT_EQ(0, free_disk_drivers(2));
  const Parts first_disk = {{0, 0}, {0, 1}};
  EXPECT_EQ(first_disk, mounted());
  EXPECT_EQ(nullptr, get_pdp(1, 0));
  EXPECT_EQ(0, free_disk_drivers(2));  // again: nothing left to free, nothing else touched
  EXPECT_EQ(first_disk, mounted());
  EXPECT_NE(nullptr, get_pdp(0, 1));
  // Puts back the empty mask the host left, so later tests see it unchanged.
  g_ide_info.ide_msk = 0;
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
