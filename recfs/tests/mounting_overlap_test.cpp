// Partition-table entries that overlap another partition (a damaged entry).
// A partition that fails to mount is formatted in memory; laid over another
// partition's sectors, that format used to turn the other partition's
// recording into zeros, or to clear its directory so that it listed
// nothing.  Now the overlapping partition is neither formatted nor
// repaired over the other: the other lists and reads the disk's bytes,
// exactly as on the undamaged disk, and the damaged one is named.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/src/part/format.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 60'000;
constexpr uint32_t kSpc = 32;
const uint32_t kDay20 = packed_time(2014, 5, 20, 10, 0, 0);
const char* const kDay1Folder = "/mnt/idea1/2014-05-20/002/";

// One disk, two partitions of 60,000 sectors with a recording each (and a
// third entry without a partition behind it, which start-up formats);
// `left_open`: partition 1 was being written when the recorder lost power.
DiskImage two_partitions(bool left_open) {
  DiskImage img(4 * kPart);
  img.version();
  PartitionSpec& a = img.partition(0, 0, kPart, kSpc);
  a.recording({.first_cluster = a.layout().rev_clus, .clusters = 16, .channel = 0, .start_time = kDay20,
               .end_time = packed_time_add(kDay20, 600), .end_length = kSpc});
  PartitionSpec& b = img.partition(1, kPart, kPart, kSpc);
  const uint32_t first = b.layout().rev_clus;
  b.recording({.first_cluster = first, .clusters = 16, .channel = 1, .start_time = kDay20,
               .end_time = packed_time_add(kDay20, 600), .end_length = kSpc, .open = left_open});
  if (left_open) b.status(0).current_cluster(first + 14);
  img.table_entry(2, 2 * kPart, kPart);  // blank: formatted in memory
  return img;
}

struct Seen {
  uint32_t partitions = 0;                 // the calendar's partitions (the panel's partition nodes)
  uint32_t channels = 0;                   // partition 1's calendar of that day
  std::vector<std::string> names;          // partition 1's day folder of channel 2
  std::vector<std::vector<uint8_t>> bytes;  // each recording's bytes
};

class OverlapTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
    vyr_host_reset();
  }

  // Scans the disk as the player does and reads partition 1's recordings.
  static Seen scan(MountingEnv& env, const DiskImage& img) {
    env.add(img, "disk.img");
    ::setenv("RECFS_DISKS", (env.dir() + "/disk.img").c_str(), 1);
    ::testing::internal::CaptureStdout();
    disk_scan();
    fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    Seen seen;
    seen.partitions = g_calendar.partition_mask;
    seen.channels = record_calendar_channels(g_calendar, 1, 2014, 5, 20);
    CFSFileFind find;
    for (bool ok = find.FindFile((std::string(kDay1Folder) + "*").c_str()); ok; ok = find.FindNextFile())
      seen.names.push_back(find.GetFileName());
    find.Close();
    for (const std::string& name : seen.names) {
      CFSFile f;
      std::vector<uint8_t> all;
      if (f.Open((kDay1Folder + name).c_str(), CFSFile::modeRead)) {
        uint8_t buf[32768];
        for (uint32_t n; (n = f.Read(buf, sizeof buf)) > 0;) all.insert(all.end(), buf, buf + n);
        f.Close();
      }
      seen.bytes.push_back(all);
    }
    return seen;
  }
};

// The damaged entry of partition 0 starts inside partition 1 (its
// formatted user-data ring lay over partition 1's recording) or just
// before partition 1's directory (its formatted directory lay over it).
// Partition 1 lists and reads what it does on the undamaged disk, repaired
// in memory as there when it was left open; partition 0 is not mounted and
// named; the blank partition 2 is still formatted and mounted.
TEST_F(OverlapTest, ThePartitionUnderADamagedEntryReadsItsOwnBytes) {
  for (bool left_open : {false, true}) {
    const DiskImage good = two_partitions(left_open);
    Seen want;
    {
      MountingEnv env;
      want = scan(env, good);
    }
    ASSERT_EQ(1u, want.names.size()) << left_open;
    ASSERT_EQ(2u, want.channels) << left_open;
    ASSERT_EQ(3u, want.partitions) << left_open;
    ASSERT_FALSE(want.bytes[0].empty()) << left_open;
    for (uint64_t start : {uint64_t{20'000}, uint64_t{59'990}}) {
      SCOPED_TRACE("entry 0 starts at " + std::to_string(start) + (left_open ? ", partition 1 left open" : ""));
      DiskImage bad = good;
      bad.table_entry(0, start, kPart);
      MountingEnv env;
      const Seen seen = scan(env, bad);
      EXPECT_EQ(want.partitions & ~1u, seen.partitions);  // no node for partition 0, as for one unreadable
      EXPECT_EQ(want.channels, seen.channels);
      EXPECT_EQ(want.names, seen.names);
      EXPECT_TRUE(want.bytes == seen.bytes) << "partition 1's recording differs from the disk's bytes";
      EXPECT_EQ(nullptr, get_pdp(0, 0));
      EXPECT_NE(nullptr, get_pdp(0, 1));
      EXPECT_NE(nullptr, get_pdp(0, 2));
      EXPECT_EQ(1u, vyr_overlapping_partition_mask(0));
      EXPECT_EQ(2, vyr_partition_overlaps(0, 0));
      EXPECT_EQ(1, vyr_partition_overlaps(0, 1));
      EXPECT_EQ(0, vyr_partition_overlaps(0, 2));
      EXPECT_EQ(VYR_ERR_FAIL, vyr_format_driver(0, 0, 4096));
      EXPECT_TRUE(env.images_untouched());
    }
  }
}

// Both descriptors are sound but entry 0 has grown over partition 1: both
// mount as found, and neither is repaired, since a repair of either would
// write over sectors the other reads.  Both are named.
TEST_F(OverlapTest, TwoSoundPartitionsOverEachOtherMountAsFound) {
  DiskImage img = two_partitions(true);
  img.table_entry(0, 0, kPart + 1000);
  MountingEnv env;
  const Seen seen = scan(env, img);
  EXPECT_EQ(1u, seen.names.size());
  ASSERT_NE(nullptr, get_pdp(0, 0));
  VyrPdp* d = get_pdp(0, 1);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(img.part(1).layout().rev_clus + 14, d->current_cluster);  // a repair would have moved it
  EXPECT_EQ(3u, vyr_overlapping_partition_mask(0));
  const VyrSectorOverlay* overlay = vyr_host_overlay(0);
  ASSERT_NE(nullptr, overlay);
  EXPECT_FALSE(overlay->holds_any(0, 2 * kPart)) << "something was written over the two partitions";
  EXPECT_TRUE(env.images_untouched());
}

// Entries apart, but partition 0's descriptor (left open by a power loss)
// puts its index area inside partition 1's: its repair, which rewrites the
// index bytes of its own recording, wrote them over the index bytes of
// partition 1's recording.  A descriptor that places an area elsewhere
// than its entry's layout is refused and named, never repaired.
TEST_F(OverlapTest, ADescriptorWhoseAreasReachIntoAnotherPartitionIsNotRepaired) {
  const DiskImage good = two_partitions(false);
  Seen want;
  {
    MountingEnv env;
    want = scan(env, good);
  }
  ASSERT_EQ(1u, want.names.size());
  ASSERT_EQ(2u, want.channels);
  DiskImage bad = good;
  PartitionSpec& a = bad.part(0);
  const uint32_t first = a.layout().rev_clus;
  a.recording({.first_cluster = first, .clusters = 16, .channel = 0, .start_time = kDay20,
               .end_time = packed_time_add(kDay20, 600), .end_length = kSpc, .open = true})
      .status(0)
      .current_cluster(first + 15)
      .desc_u32(desc::index_synced_cluster, first)
      .desc_u32(desc::index_off, static_cast<uint32_t>(kPart + bad.part(1).layout().index_off));
  MountingEnv env;
  const Seen seen = scan(env, bad);
  EXPECT_EQ(want.channels, seen.channels);
  EXPECT_EQ(want.names, seen.names);
  EXPECT_TRUE(want.bytes == seen.bytes);
  EXPECT_EQ(nullptr, get_pdp(0, 0));
  EXPECT_EQ(1u, vyr_refused_partition_mask(0));
  const VyrSectorOverlay* overlay = vyr_host_overlay(0);
  ASSERT_NE(nullptr, overlay);
  EXPECT_FALSE(overlay->holds_any(kPart, kPart)) << "something was written over partition 1";
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
