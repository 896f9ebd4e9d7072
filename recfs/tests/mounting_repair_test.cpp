// Repair of a partition left open by a power loss: the open recording is
// closed by the shutdown rules, the write position moves to it, the index is
// rebuilt, and all of it stays visible after the cache has been reused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/common/vyr_le.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/part/repair.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 8;
constexpr uint8_t kChannel = 3;

struct RepairCase {
  const char* name;
  uint32_t driver_type;
  int shutdown_after_last_start;  // seconds after the open cluster's start
  bool end_is_shutdown;           // the recording ends at the shutdown time
};

class RepairTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, OpenRecordingIsClosedAndStaysClosed) {
  const RepairCase& c = GetParam();
  MountingEnv env;
  const uint32_t t10 = packed_time(2014, 5, 6, 10, 0, 0);
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  const uint32_t open_first = rev + 3, open_last = rev + 5;
  // One closed recording, then one still open when the power went; the
  // descriptor was last saved two clusters in.
  p.recording({.first_cluster = rev, .clusters = 3, .channel = kChannel, .start_time = t10,
               .end_time = packed_time_add(t10, 30), .end_length = 4})
      .recording({.first_cluster = open_first, .clusters = 3, .channel = kChannel,
                  .start_time = packed_time_add(t10, 40), .end_time = packed_time_add(t10, 70), .open = true})
      .status(0)
      .driver_type(c.driver_type)
      .current_cluster(rev + 1)
      .desc_u32(desc::index_synced_cluster, rev + 1);
  // The index bytes of the open recording were never written.
  const uint64_t index_sector = p.layout().index_off + open_first / 512;
  const uint8_t zeros[3] = {0, 0, 0};
  img.put(index_sector, open_first % 512, zeros, sizeof zeros);
  // The open cluster's start time, read from the image bytes themselves.
  const SectorBytes dir = img.drive_sector(p.layout().dir_off + open_last / 16);
  const uint32_t last_start = vyr_get_u32(dir.data(), (open_last % 16) * 32 + 12);
  env.add(img, "repair.img");

  const uint32_t shutdown = packed_time_add(last_start, c.shutdown_after_last_start);
  // Without a type-0 partition start-up reports 7 but still mounts.
  ASSERT_EQ(c.driver_type == 0 ? 0 : 7, env.start(nullptr, shutdown));
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);

  if (c.driver_type == 1) {  // only types 0, 3 and 4 are repaired
    EXPECT_EQ(rev + 1, d->current_cluster);
    VyrDirItem last;
    ASSERT_EQ(0, get_dir_item_info(d, open_last, &last));
    EXPECT_EQ(0xFFFFFFFFu, last.down_cluster_no);
    EXPECT_TRUE(env.images_untouched());
    return;
  }

  const uint32_t end = c.end_is_shutdown ? shutdown : last_start;
  // Push every repaired sector out of the cache before looking.
  for (uint64_t s = 0; s < 2 * VYR_CACHE_BUFFERS + 10; ++s) buf_release(bread(0, d->start_sector + 40000 + s));
  ASSERT_EQ(nullptr, buf_hash_find(0, d->start_sector + d->dir_off + open_last / 16));

  VyrDirItem first, last;
  ASSERT_EQ(0, get_dir_item_info(d, open_first, &first));
  ASSERT_EQ(0, get_dir_item_info(d, open_last, &last));
  EXPECT_EQ(0u, last.down_cluster_no) << c.name;
  // A cluster whose end equals its start is read as one second long (the
  // partition's end time says so); the item keeps the end it was given.
  const uint32_t end_read = end == last_start ? packed_time_add(end, 1) : end;
  EXPECT_EQ(end, last.end_time) << c.name;
  EXPECT_EQ(0u, last.end_length) << "no verify hook: nothing is known valid";
  EXPECT_EQ(end, first.end_time) << c.name;
  EXPECT_EQ(2u, first.item_num);
  EXPECT_EQ(0u, first.end_length);

  EXPECT_EQ(open_last, d->current_cluster);
  EXPECT_EQ(open_last, d->index_synced_cluster);
  EXPECT_EQ(end_read, d->end_time1);
  uint8_t b = 0;
  ASSERT_EQ(0, get_index_item_info(d, open_first, &b));
  EXPECT_EQ((kChannel << 2) | 2, b);
  ASSERT_EQ(0, get_index_item_info(d, open_first + 1, &b));
  EXPECT_EQ(kChannel << 2, b);

  // The saved descriptor carries the new write position; the status stays
  // "being written" until the recorder closes the partition itself.
  VyrBufferHead* desc_sector = bread(0, d->start_sector + 24);
  ASSERT_NE(nullptr, desc_sector);
  EXPECT_EQ(open_last, vyr_get_u32(desc_sector->data, desc::current_cluster));
  EXPECT_EQ(0u, vyr_get_u32(desc_sector->data, desc::status));
  buf_release(desc_sector);
  EXPECT_TRUE(env.images_untouched());
}

INSTANTIATE_TEST_SUITE_P(Shutdown, RepairTest,
                         ::testing::Values(RepairCase{"shutdown 100 s later", 0, 100, true},
                                           RepairCase{"shutdown at the start", 0, 0, true},
                                           RepairCase{"shutdown 300 s later", 4, 300, true},
                                           RepairCase{"shutdown 301 s later", 0, 301, false},
                                           RepairCase{"shutdown before the start", 3, -5, false},
                                           RepairCase{"type 1 is not repaired", 1, 100, true}),
                         [](const ::testing::TestParamInfo<RepairCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(RepairIndex, RebuildStartsFiveHundredTwelveBeforeTheSyncedCluster) {
  MountingEnv env;
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 700, .channel = 1, .start_time = packed_time(2014, 5, 6, 10),
               .end_time = packed_time(2014, 5, 6, 11)});
  // Wipe the index bytes of the whole recording.
  std::vector<uint8_t> zeros(700, 0);
  for (uint32_t c = rev; c < rev + 700; c += 1) img.put(p.layout().index_off + c / 512, c % 512, zeros.data(), 1);
  env.add(img, "index.img");
  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  d->index_synced_cluster = rev + 600;
  d->current_cluster = rev + 699;
  ASSERT_EQ(0, restore_clus_index(d));
  uint8_t b = 0;
  ASSERT_EQ(0, get_index_item_info(d, rev + 87, &b));
  EXPECT_EQ(0u, b) << "before index_synced_cluster - 512: untouched";
  ASSERT_EQ(0, get_index_item_info(d, rev + 88, &b));
  EXPECT_EQ(1u << 2, b);
  ASSERT_EQ(0, get_index_item_info(d, rev + 699, &b));
  EXPECT_EQ(1u << 2, b);
  EXPECT_EQ(rev + 699, d->index_synced_cluster);
}

// A damaged descriptor whose synced cluster lies far behind its write
// position: the rebuild covers what a repair can have touched (1032
// clusters before the write position), not the whole partition.
TEST(RepairIndex, RebuildIsBoundedWhenTheSyncedClusterIsFarBehind) {
  MountingEnv env;
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 3000, .channel = 1, .start_time = packed_time(2014, 5, 6, 10),
               .end_time = packed_time(2014, 5, 6, 11)});
  std::vector<uint8_t> zeros(1, 0);
  for (uint32_t c = rev; c < rev + 3000; c += 1) img.put(p.layout().index_off + c / 512, c % 512, zeros.data(), 1);
  env.add(img, "far.img");
  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  d->index_synced_cluster = 0;
  d->current_cluster = rev + 2999;
  ASSERT_EQ(0, restore_clus_index(d));
  uint8_t b = 0;
  ASSERT_EQ(0, get_index_item_info(d, rev + 2999 - 1033, &b));
  EXPECT_EQ(0u, b) << "more than 1032 clusters back: untouched";
  ASSERT_EQ(0, get_index_item_info(d, rev + 2999 - 1032, &b));
  EXPECT_EQ(1u << 2, b);
  EXPECT_EQ(rev + 2999, d->index_synced_cluster);
}

// The index repair of a whole partition, on a recording of six clusters on
// channel 2 whose index bytes were damaged, followed by a free cluster.
struct IndexPoke {
  uint32_t offset;   // cluster - rev_clus
  uint8_t poked;     // the damaged byte written into the image
  bool repaired;     // true: back to the byte the recording was built with; false: stays as poked
};
const IndexPoke kIndexPokes[] = {
    {0, 0x00, true},            // first cluster's byte wiped
    {1, (5 << 2) | 0, true},    // another channel
    {2, (2 << 2) | 2, true},    // flagged as a recording start
    {3, (2 << 2) | 3, false},   // flagged bad: a bad mark is never cleared
    {8, (7 << 2) | 0, false},   // behind the first free directory item: the walk ended before it
};

DiskImage damaged_index_image(uint32_t* rev_out, DiskImage* clean_out) {
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 6, .channel = 2, .start_time = packed_time(2014, 5, 6, 10),
               .end_time = packed_time(2014, 5, 6, 10, 6)})
      .desc_u32(desc::error, 1);
  *clean_out = img;
  for (const IndexPoke& k : kIndexPokes) {
    const uint32_t c = rev + k.offset;
    img.put(p.layout().index_off + c / 512, c % 512, &k.poked, 1);
  }
  *rev_out = rev;
  return img;
}

uint8_t built_index_byte(const DiskImage& img, uint32_t c) {
  return img.drive_sector(img.part(0).layout().index_off + c / 512)[c % 512];
}

TEST(RepairIndex, DriverIndexRepairTakesTheDirectoryItemsUpToTheFirstFreeOne) {
  MountingEnv env;
  uint32_t rev = 0;
  DiskImage clean(kArea);
  env.add(damaged_index_image(&rev, &clean), "damaged.img");
  ASSERT_EQ(VYR_ERR_NO_DRIVER, env.start()) << "a partition with an error is no work driver";
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(1u, d->error);
  d->index_synced_cluster = rev;

  EXPECT_EQ(VYR_ERR_FAIL, repair_driver_index(0, 1));  // not mounted
  ASSERT_EQ(0, repair_driver_index(0, 0));
  EXPECT_EQ(0u, d->error);
  EXPECT_EQ(d->current_cluster, d->index_synced_cluster);
  auto check = [&](VyrPdp* part, const char* when) {
    for (const IndexPoke& k : kIndexPokes) {
      uint8_t b = 0;
      ASSERT_EQ(0, get_index_item_info(part, rev + k.offset, &b));
      EXPECT_EQ(k.repaired ? built_index_byte(clean, rev + k.offset) : k.poked, b)
          << when << ", cluster rev + " << k.offset;
    }
  };
  check(d, "in the cache");

  // Written back and started again: the repair and the cleared error were
  // saved to the run's overlay, and the image itself was only ever read.
  buf_sync_all();
  EXPECT_TRUE(env.images_open_read_only());
  ASSERT_EQ(0, env.start()) << "without its error the partition is a work driver again";
  d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(0u, d->error);
  check(d, "after a new start");
  EXPECT_TRUE(env.images_untouched());
}

uint64_t s_unreadable_sector = 0;

TEST(RepairIndex, DriverIndexRepairReportsAnUnreadableIndexAndKeepsTheError) {
  MountingEnv env;
  uint32_t rev = 0;
  DiskImage clean(kArea);
  env.add(damaged_index_image(&rev, &clean), "unreadable.img");
  ASSERT_EQ(VYR_ERR_NO_DRIVER, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  d->index_synced_cluster = rev;
  buf_sync_all();
  buf_cache_init();  // nothing of the index stays cached
  s_unreadable_sector = d->start_sector + d->index_off + rev / 512;
  vyr_set_sector_io(
      [](uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
        const uint64_t s = (static_cast<uint64_t>(hi) << 32) | lo;
        if (s <= s_unreadable_sector && s_unreadable_sector < s + count) return -1;
        return ide_read_sectors(disk, count, lo, hi, buf);
      },
      nullptr);
  testing::internal::CaptureStdout();
  const int rc = repair_driver_index(0, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  vyr_set_sector_io(nullptr, nullptr);
  EXPECT_EQ(VYR_ERR_IO, rc);
  EXPECT_NE(std::string::npos, out.find("Error 4 : repair_driver_index(0, 0)\n")) << out;
  EXPECT_NE(0u, d->error) << "the partition is not reported sound";
  EXPECT_EQ(rev, d->index_synced_cluster);
  uint8_t b = 0xAA;
  ASSERT_EQ(0, get_index_item_info(d, rev, &b));
  EXPECT_EQ(kIndexPokes[0].poked, b) << "nothing repaired";
  EXPECT_TRUE(env.images_untouched());
}

TEST(RepairWalk, StopsAtATimeJumpBackAndDropsAnOverrunSectionTwo) {
  MountingEnv env;
  const uint32_t t10 = packed_time(2014, 5, 6, 10, 0, 0);
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  // The open recording after the closed one starts 80 s before it: stale
  // clusters of an earlier lap, not part of this one.
  p.recording({.first_cluster = rev, .clusters = 3, .start_time = t10, .end_time = packed_time_add(t10, 30)})
      .recording({.first_cluster = rev + 3, .clusters = 2, .start_time = packed_time_add(t10, -60),
                  .end_time = packed_time_add(t10, -50), .open = true})
      .status(0)
      .current_cluster(rev)
      .desc_u32(desc::start_cluster2, rev + 100)
      .desc_u32(desc::end_cluster2, rev + 200);
  env.add(img, "timeout.img");
  ASSERT_EQ(0, env.start(nullptr, packed_time_add(t10, 100)));
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(rev + 2, d->current_cluster);
  EXPECT_EQ(0u, d->start_cluster2);
  EXPECT_EQ(0u, d->end_cluster2);
  VyrDirItem stale;
  ASSERT_EQ(0, get_dir_item_info(d, rev + 4, &stale));
  EXPECT_EQ(0xFFFFFFFFu, stale.down_cluster_no) << "left as found";
  EXPECT_TRUE(env.images_untouched());
}

// A verify hook that finds 3000 valid bytes in the first block of a cluster
// and none after it.
std::vector<int> s_first_flags;
int verify_3000(uint8_t* block, uint32_t* length, int first) {
  s_first_flags.push_back(first);
  const bool stamped_start = block[0] == 'D';  // the builder's stamp begins "DATA"
  *length = s_first_flags.size() == 1 && stamped_start ? 3000 : 0;
  return s_first_flags.size() >= 3 ? 1 : 0;  // the data stops parsing in the third block
}

TEST(RepairWalk, VerifyHookSetsTheValidLength) {
  MountingEnv env;
  const uint32_t t10 = packed_time(2014, 5, 6, 10, 0, 0);
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, 2'000'000, 64);  // 4 blocks of 16 sectors per cluster
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 1, .start_time = t10, .end_time = t10, .open = true})
      .status(0)
      .current_cluster(rev);
  env.add(img, "verify.img");
  s_first_flags.clear();
  const VyrHooks hooks = {nullptr, nullptr, nullptr, verify_3000};
  vyr_set_hooks(&hooks);
  ASSERT_EQ(0, env.start(nullptr, packed_time_add(t10, 10)));
  vyr_set_hooks(nullptr);
  EXPECT_EQ((std::vector<int>{1, 0, 0}), s_first_flags);
  VyrDirItem item;
  ASSERT_EQ(0, get_dir_item_info(get_pdp(0, 0), rev, &item));
  EXPECT_EQ(6, item.end_length) << "3000 bytes take 6 sectors";
  EXPECT_EQ(0u, item.down_cluster_no);
  EXPECT_EQ(packed_time_add(t10, 10), item.end_time);
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
