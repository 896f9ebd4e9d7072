// The twelve scan modes of the index area on one fixture: two channels with
// different stream types interleaved across the index-sector boundary at
// cluster 5120, a continuing recording, a bad cluster and the write position.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;  // spc 8: rev_clus 5000, index sectors of 512 clusters
constexpr uint32_t kBad = 5126;
constexpr uint32_t kLast = 5127;       // the write position

//  cluster : 5116 5117 5118 5119 | 5120 5121 5122 5123 5124 5125 5126 5127
//  channel :   1    2    1    2  |   1    2    1    2    1    2    -    1
//  flag    :   2    2    0    0  |   0    0    0    2    1    0    3    2
//  stream  :   0    1    0    1  |   0    1    0    1    0    1         0
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const uint32_t t = packed_time(2014, 5, 6, 10, 0, 0);
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, 8);
    ASSERT_EQ(5000u, p.layout().rev_clus);
    p.recording({.chain = {5116, 5118, 5120, 5122}, .channel = 1, .stream_type = 0, .start_time = t,
                 .end_time = packed_time_add(t, 40)})
        .recording({.chain = {5117, 5119, 5121}, .channel = 2, .stream_type = 1, .start_time = t,
                    .end_time = packed_time_add(t, 30)})
        .recording({.chain = {5123, 5125}, .channel = 2, .stream_type = 1, .start_time = packed_time_add(t, 50),
                    .end_time = packed_time_add(t, 70)})
        .recording({.chain = {5124}, .channel = 1, .stream_type = 0, .start_time = packed_time_add(t, 50),
                    .end_time = packed_time_add(t, 60), .continues = true})
        .recording({.chain = {kLast}, .channel = 1, .stream_type = 0, .start_time = packed_time_add(t, 80),
                    .end_time = packed_time_add(t, 90)});
    const uint8_t bad = 3;
    img.put(p.layout().index_off + kBad / 512, kBad % 512, &bad, 1);
    env.add(img, "scan.img");
    ASSERT_EQ(0, env.start());
    d = get_pdp(0, 0);
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(kLast, d->current_cluster);
  }
  void TearDown() override { EXPECT_TRUE(env.images_untouched()); }

  MountingEnv env;
  VyrPdp* d = nullptr;
};

struct ScanCase {
  int mode;
  uint32_t start, limit;
  uint8_t channel;
  int rc;        // index_find_cluster
  uint32_t out;  // when rc is 0, 11 or 12 with a cluster
};

TEST_F(ScanTest, ModesTable) {
  const ScanCase cases[] = {
      {2, 5118, 0, 1, 0, 5120},                  // forward across the index-sector boundary
      {2, 5127, 0, 1, 3, 0},                     // section 1 ends at the write position
      {2, 5116, 5117, 1, 3, 0},                  // the limit bounds the range
      {2, 5127, 0xFFFFFFF0u, 1, 3, 0},           // a huge limit stops at the data area's end
      {3, 5116, 0, VYR_ANY_CHANNEL, 0, 5117},    // a start of any channel
      {3, 5118, 0, 1, 0, 5124},                  // skips channel 2's start, takes a continuing one
      {4, 5120, 0, 2, 0, 5121},
      {4, 5121, 0, 2, 12, 5123},                 // a new recording of the channel begins
      {5, 5120, 0, VYR_ANY_CHANNEL, 0, kBad},
      {6, 5120, 0, VYR_ANY_CHANNEL, 0, 5120},
      {6, 5200, 0, VYR_ANY_CHANNEL, 3, 0},       // beyond the write position: empty section 2
      {7, 5120, 0, 2, 0, 5119},                  // backward across the boundary
      {7, 5122, 5121, 2, 0, 5121},
      {7, 5117, 5117, 1, 3, 0},
      {8, 5123, 0, 1, 0, 5116},
      {9, 5118, 0, VYR_ANY_CHANNEL, 0, 5120},    // the channel and stream of s, not the argument
      {9, 5119, 0, 1, 0, 5121},
      {9, 5122, 0, VYR_ANY_CHANNEL, 11, 5124},   // the next cluster of the channel starts a recording
      {10, 5118, 0, VYR_ANY_CHANNEL, 0, 5123},
      {11, 5122, 0, 1, 0, 5120},
      {11, 5121, 0, VYR_ANY_CHANNEL, 0, 5119},   // passes channel 1 (other stream type)
      {11, 5116, 0, 1, 12, 0},                   // s starts its recording
      {12, 5122, 0, 1, 0, 5120},
      {12, 5117, 0, VYR_ANY_CHANNEL, 12, 0},
      {12, 5117, 0, 1, 0, 5116},                 // s starts a recording of another channel
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " from " << c.start << " limit " << c.limit
                                      << " channel " << int(c.channel));
    uint32_t out = 0;
    EXPECT_EQ(c.rc, index_find_cluster(d, c.mode, c.start, c.limit, &out, c.channel));
    if (c.out) {
      EXPECT_EQ(c.out, out);
    }
    uint32_t out2 = 0;
    EXPECT_EQ(c.rc == 11 ? 3 : c.rc, index_find(d, c.mode, c.start, c.limit, &out2, c.channel));
  }
}

TEST_F(ScanTest, NextFreeClusterSkipsAndClosesBadClusters) {
  uint32_t out = 0;
  ASSERT_EQ(0, index_find(d, VYR_SCAN_NEXT_FREE, 5125, 0, &out, VYR_ANY_CHANNEL));
  EXPECT_EQ(kLast, out);
  VyrDirItem item;
  ASSERT_EQ(0, get_dir_item_info(d, kBad, &item));
  EXPECT_EQ(2, item.dir_flag);
  EXPECT_EQ(kBad, item.first_cluster_no);
  EXPECT_EQ(0u, item.down_cluster_no);
  EXPECT_NE(0u, item.start_time);
  EXPECT_EQ(item.start_time, item.end_time);
  EXPECT_EQ(3, index_find(d, VYR_SCAN_NEXT_FREE, d->total_clus - 1, 0, &out, VYR_ANY_CHANNEL));
}

TEST_F(ScanTest, ChainCountAndMissingIndexArea) {
  uint32_t count = 0, last = 0;
  ASSERT_EQ(0, count_file_clusters(d, 5116, &count, &last));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(5122u, last);
  // A flag-3 byte is never replaced, even with write-through.
  ASSERT_EQ(0, set_index_item_info(d, kBad, (1 << 2) | 2, 1));
  uint8_t b = 0;
  ASSERT_EQ(0, get_index_item_info(d, kBad, &b));
  EXPECT_EQ(3, b);
  d->index_off = 0;
  uint32_t out = 0;
  EXPECT_EQ(13, index_find(d, VYR_SCAN_NEXT_CHANNEL, 5116, 0, &out, 1));
}

}  // namespace
