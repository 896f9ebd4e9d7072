// Partitions that run past the end of their disk: a damaged partition-table
// entry (sizes far beyond the disk, a start past its end) or an image cut
// short.  Start-up reports them, never formats or repairs them, writes
// nothing for them into the overlay, returns, and leaves the image as it was.
#include <gtest/gtest.h>

// Fixtures name only the recording fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>

#include <string>

#include "recfs/host/ide_host.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/part/format.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 8;
const uint32_t T10 = packed_time(2014, 5, 6, 10, 0, 0);

class PastEndTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(env.images_untouched()); }

  // Starts the library and returns what it printed.
  std::string start(int* rc = nullptr) {
    ::testing::internal::CaptureStdout();
    int r = env.start();
    fflush(stdout);
    if (rc) *rc = r;
    return ::testing::internal::GetCapturedStdout();
  }

  MountingEnv env;
};

bool overlay_empty(int disk) {
  VyrOverlayStats s = vyr_host_overlay_stats(disk);
  return s.data_sectors == 0 && s.zero_runs == 0 && s.zero_sectors == 0;
}

// A table entry claiming far more than the disk, with no valid descriptor
// behind it: the partition used to be taken for a blank one and formatted
// (in memory) over billions of sectors.  A start past the end, and sizes
// whose sum wraps around 64 bits, are refused the same way.
TEST_F(PastEndTest, DamagedEntryBeyondTheDiskIsReportedNotFormatted) {
  struct Case {
    const char* name;
    uint64_t start, sectors;
  } cases[] = {
      {"sectors 2^40", 0, uint64_t(1) << 40},
      {"sectors one past the end", 0, kArea + 1},
      {"start past the end", kArea + 4096, 100'000},
      {"start + sectors wraps", 1'000, ~uint64_t(0) - 500},
  };
  for (const Case& c : cases) {
    MountingEnv local;
    DiskImage img(kArea);
    img.version().table_header().table_entry(0, c.start, c.sectors);
    local.add(img, "disk.img");
    ::testing::internal::CaptureStdout();
    int rc = local.start();
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(VYR_ERR_NO_DRIVER, rc) << c.name;
    EXPECT_NE(std::string::npos, out.find("FSWarn partition 0 ends past the end of the disk")) << c.name << out;
    EXPECT_EQ(nullptr, get_pdp(0, 0)) << c.name;
    EXPECT_EQ(1, vyr_partition_past_end(0, 0)) << c.name;
    EXPECT_EQ(1u, vyr_past_end_partition_mask(0)) << c.name;
    // Nothing was formatted, not even in memory: the overlay holds nothing.
    EXPECT_TRUE(overlay_empty(0)) << c.name;
    EXPECT_EQ(VYR_ERR_FAIL, vyr_format_driver(0, 0, 4096)) << c.name;
    EXPECT_TRUE(overlay_empty(0)) << c.name;
    EXPECT_TRUE(local.images_untouched()) << c.name;
  }
}

// Only the partition that runs past the end is left alone; its neighbour
// within the disk mounts as usual, and the query tells the two apart.
TEST_F(PastEndTest, NeighbourWithinTheDiskStillMounts) {
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea / 2, kSpc);
  p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2, .start_time = T10,
               .end_time = packed_time_add(T10, 20)});
  img.table_entry(1, kArea / 2, kArea);  // half of it lies past the end
  env.add(img, "disk.img");
  int rc = -1;
  std::string out = start(&rc);
  EXPECT_EQ(0, rc);
  EXPECT_NE(std::string::npos, out.find("partition 1 ends past the end of the disk")) << out;
  EXPECT_EQ(std::string::npos, out.find("partition 0 ends past")) << out;
  EXPECT_NE(nullptr, get_pdp(0, 0));
  EXPECT_EQ(nullptr, get_pdp(0, 1));
  EXPECT_EQ(0, vyr_partition_past_end(0, 0));
  EXPECT_EQ(1, vyr_partition_past_end(0, 1));
  EXPECT_EQ(0, vyr_partition_past_end(0, 2));  // empty entry
  EXPECT_EQ(-1, vyr_partition_past_end(1, 0));  // no such disk
  EXPECT_EQ(2u, vyr_past_end_partition_mask(0));
}

// An image cut short (a copy that stopped early): the partition is reported
// and mounted as found, so what the image holds can still be read, but the
// recording left open by a power loss is not closed: nothing is repaired.
TEST_F(PastEndTest, ImageCutShortMountsAsFoundWithoutRepair) {
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t first = p.layout().rev_clus;
  p.recording({.first_cluster = first, .clusters = 3, .channel = 1, .start_time = T10,
               .end_time = packed_time_add(T10, 30), .open = true})
      .status(0)
      .current_cluster(first + 1);
  img.image_sectors(kArea - 100'000);
  env.add(img, "cut.img");
  std::string out = start();
  EXPECT_NE(std::string::npos, out.find("partition 0 ends past the end of the disk")) << out;
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(first + 1, d->current_cluster);  // a repair would have moved it
  VyrDirItem last{};
  ASSERT_EQ(0, get_dir_item_info(d, first + 2, &last));
  EXPECT_EQ(VYR_DOWN_CLUSTER_OPEN, last.down_cluster_no);
  EXPECT_TRUE(overlay_empty(0));
  EXPECT_EQ(1, vyr_partition_past_end(0, 0));
}

// A blank disk behind an MBR (its version block holds nothing past the
// mark "VYR") is re-initialised with one partition over what the library
// can address (the drive less the MBR offset), not over the whole drive,
// which would run past the end and could never be formatted.
TEST_F(PastEndTest, ReinitialisedDiskBehindAnMbrFitsTheDisk) {
  DiskImage img(kArea);
  img.mbr(2048).version("VYR", '\0', '\0');
  env.add(img, "mbr.img");
  int rc = -1;
  std::string out = start(&rc);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(std::string::npos, out.find("ends past the end")) << out;
  VyrPartRange table[4] = {};
  ASSERT_EQ(0, vyr_read_partitions(0, table, 4));
  EXPECT_EQ(0u, table[0].start);
  EXPECT_EQ(kArea, table[0].sectors);
  EXPECT_EQ(kArea, vyr_disk_sectors(0));
  EXPECT_NE(nullptr, get_pdp(0, 0));
  EXPECT_EQ(0, vyr_partition_past_end(0, 0));
}

// Formatting clears each area with one host operation, whatever its size:
// the overlay stays a handful of runs and the number of host calls does not
// grow with the partition.
int s_clear_calls = 0;
int s_write_calls = 0;
int counting_clear(int disk, int fd, uint64_t sector, uint64_t count) {
  ++s_clear_calls;
  return vyr_host_overlay_clear(disk, fd, sector, count);
}
int counting_write(int disk, int fd, uint64_t sector, uint32_t count, const void* buf) {
  ++s_write_calls;
  return vyr_host_overlay_write(disk, fd, sector, count, buf);
}

TEST_F(PastEndTest, FormattingClearsEachAreaInOneOperation) {
  constexpr uint64_t kBig = 4'000'000'000;  // about 2 TB, sparse
  DiskImage img(kBig);
  img.version().table_header().table_entry(0, 0, kBig);  // no descriptor: start-up formats it
  env.add(img, "big.img");
  VyrHostIo io{O_RDONLY | O_CLOEXEC, vyr_host_overlay_read, counting_write, counting_clear};
  vyr_host_set_io(&io);
  s_clear_calls = s_write_calls = 0;
  std::string out = start();
  vyr_host_set_io(nullptr);
  ASSERT_NE(nullptr, get_pdp(0, 0)) << out;
  // Two directory copies, the index area and the user-data ring.
  EXPECT_EQ(4, s_clear_calls);
  EXPECT_LT(s_write_calls, 100);
  VyrOverlayStats s = vyr_host_overlay_stats(0);
  EXPECT_LT(s.zero_runs, 16u);
  EXPECT_LT(s.data_sectors, 64u);
}

}  // namespace
