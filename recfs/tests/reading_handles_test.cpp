// File handles over a built image: reads that follow a recording's cluster
// chain between another channel's clusters, sector moves at the cluster and
// file boundaries, reads past the end, handle tokens across a restart of the
// library and across a re-open of the same record, the 256-record limit and
// the copy made for another channel.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recfs/src/file/file_read.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 8;
constexpr uint16_t kEndLength = 3;
constexpr uint32_t kLenA = 2 * kSpc + kEndLength;  // sectors of recording A

class HandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    rev_ = p.layout().rev_clus;
    part_start_ = p.start();
    const uint32_t t = packed_time(2014, 5, 6, 10, 0, 0);
    // A (channel 0) and B (channel 1) interleave cluster by cluster; C
    // (channel 2) promises 6 clusters in its first item but has only 2.
    p.recording({.chain = {rev_, rev_ + 2, rev_ + 4}, .channel = 0, .start_time = t,
                 .end_time = packed_time_add(t, 30), .end_length = kEndLength})
        .recording({.chain = {rev_ + 1, rev_ + 3}, .channel = 1, .start_time = t,
                    .end_time = packed_time_add(t, 20), .end_length = kSpc})
        .recording({.chain = {rev_ + 5, rev_ + 6}, .channel = 2, .start_time = packed_time_add(t, 40),
                    .end_time = packed_time_add(t, 60), .end_length = 2});
    const uint16_t promised = 5;
    img.put(p.layout().dir_off + (rev_ + 5) / 16, ((rev_ + 5) % 16) * 32 + 2, &promised, 2);
    env_.add(img, "handles.img");
    ASSERT_EQ(0, env_.start());
  }

  VyrHandle open_at(uint32_t cluster) {
    VyrHandle h = VYR_NO_HANDLE;
    EXPECT_EQ(0, vyr_file_open(&h));
    EXPECT_EQ(0, load_clus_item(h, cluster));
    return h;
  }

  void expect_sector(const uint8_t* got, uint32_t cluster, uint32_t sector) {
    const SectorBytes want = expected_data_sector(part_start_, cluster, sector);
    EXPECT_EQ(0, memcmp(got, want.data(), kSectorSize)) << "cluster " << cluster << " sector " << sector;
  }

  MountingEnv env_;
  uint32_t rev_ = 0;
  uint64_t part_start_ = 0;
};

TEST_F(HandlesTest, ReadFollowsTheChainOfItsOwnChannel) {
  VyrHandle h = open_at(rev_);
  std::vector<uint8_t> buf(kLenA * kSectorSize);
  // Crosses both cluster boundaries in one read and in single-sector reads.
  ASSERT_EQ(0, vyr_file_read(h, buf.data(), kLenA));
  const uint32_t clusters[] = {rev_, rev_ + 2, rev_ + 4};
  for (uint32_t s = 0; s < kLenA; ++s) expect_sector(&buf[s * kSectorSize], clusters[s / kSpc], s % kSpc);

  ASSERT_EQ(0, vyr_file_moveto_len(h, 0));
  for (uint32_t s = 0; s < kLenA; ++s) {
    ASSERT_EQ(0, vyr_file_read(h, buf.data(), 1));
    expect_sector(buf.data(), clusters[s / kSpc], s % kSpc);
  }
  EXPECT_EQ(0, vyr_file_close(h));
}

TEST_F(HandlesTest, ReadPastTheEndPadsThenReportsTheScan) {
  VyrHandle h = open_at(rev_);
  ASSERT_EQ(0, vyr_file_moveto_len(h, kLenA - 4));
  std::vector<uint8_t> buf(10 * kSectorSize, 0);
  ASSERT_EQ(0, vyr_file_read(h, buf.data(), 10));
  expect_sector(&buf[0], rev_ + 2, kSpc - 1);
  for (uint32_t s = 0; s < kEndLength; ++s) expect_sector(&buf[(1 + s) * kSectorSize], rev_ + 4, s);
  for (size_t i = 4 * kSectorSize; i < buf.size(); ++i) ASSERT_EQ(0xFF, buf[i]) << i;
  // The read stopped at the file's end: the next one finds no next cluster.
  EXPECT_EQ(VYR_ERR_NOT_FOUND, vyr_file_read(h, buf.data(), 1));
  EXPECT_EQ(0, vyr_file_read(h, buf.data(), 0));
}

TEST_F(HandlesTest, SectorMovesAtClusterAndFileBoundaries) {
  struct Case {
    uint32_t target;
    int rc;
    uint32_t cluster_step;  // index into A's chain
    uint32_t offset;
  };
  const Case cases[] = {
      {0, 0, 0, 0},                 // start of the file
      {kSpc, 0, 0, kSpc},           // a multiple of spc: end of the previous cluster
      {kSpc + 1, 0, 1, 1},          // first sector of the next cluster
      {kLenA, 0, 2, kEndLength},    // the last valid position
      {kLenA + 1, VYR_ERR_EOF, 2, kEndLength},  // one past it: refused, nothing changed
  };
  const uint32_t chain[] = {rev_, rev_ + 2, rev_ + 4};
  VyrHandle h = open_at(rev_);
  ASSERT_EQ(0, vyr_file_moveto_len(h, kLenA));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(c.rc, vyr_file_moveto_len(h, c.target));
    FILEHANDLE* r = vyr_handle_record(h);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(chain[c.cluster_step], r->cur_cluster);
    EXPECT_EQ(c.offset, r->cur_offset);
    uint32_t pos = 0;
    EXPECT_EQ(0, vyr_file_tell_sector(h, &pos));
    EXPECT_EQ(c.cluster_step * kSpc + c.offset, pos);
  }
  // Relative moves: back past the start clamps to 0; forward by one sector.
  EXPECT_EQ(0, vyr_file_move_size(h, 1, 1000));
  EXPECT_EQ(0, vyr_file_move_size(h, 0, kSpc + 1));
  EXPECT_EQ(rev_ + 2, vyr_handle_record(h)->cur_cluster);
}

TEST_F(HandlesTest, ChainEndingBeforeItsPromiseStopsOnTheLastCluster) {
  VyrHandle h = open_at(rev_ + 5);
  EXPECT_EQ(VYR_ERR_EOF, vyr_file_moveto_len(h, 4 * kSpc));
  EXPECT_EQ(rev_ + 6, vyr_handle_record(h)->cur_cluster);
}

TEST_F(HandlesTest, UnpositionedHandleReportsPositionZeroAndRefusesReads) {
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&h));
  uint32_t pos = 99;
  EXPECT_EQ(0, vyr_file_tell_sector(h, &pos));
  EXPECT_EQ(0u, pos);
  uint8_t sector[kSectorSize];
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_read(h, sector, 1));
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_moveto_len(h, 0));
}

TEST_F(HandlesTest, StaleTokensAreRefusedEvenWhenTheirRecordIsTakenAgain) {
  VyrHandle old = open_at(rev_);
  const int old_index = vyr_record_index(vyr_handle_record(old));
  ASSERT_EQ(0, env_.start());  // a rescan restarts the library

  VyrHandle fresh = open_at(rev_ + 1);
  ASSERT_EQ(old_index, vyr_record_index(vyr_handle_record(fresh)));  // the very same record
  uint8_t sector[kSectorSize];
  testing::internal::CaptureStdout();
  EXPECT_EQ(VYR_ERR_HANDLE, vyr_file_read(old, sector, 1));
  EXPECT_EQ(VYR_ERR_HANDLE, vyr_file_moveto_len(old, 0));
  EXPECT_EQ(VYR_ERR_HANDLE, vyr_file_close(old));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("INVALID HANDLE: .\\Src\\file,")) << out;
  // The new owner's stream is untouched by the stale calls.
  ASSERT_EQ(0, vyr_file_read(fresh, sector, 1));
  expect_sector(sector, rev_ + 1, 0);

  // A close and a re-open within the same generation retires the token too.
  ASSERT_EQ(0, vyr_file_close(fresh));
  VyrHandle again = open_at(rev_);
  ASSERT_EQ(old_index, vyr_record_index(vyr_handle_record(again)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(VYR_ERR_HANDLE, vyr_file_read(fresh, sector, 1));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nullptr, vyr_handle_record(VYR_NO_HANDLE));
  EXPECT_EQ(0, vyr_file_close(again));
}

TEST_F(HandlesTest, TheTwoHundredFiftySeventhOpenFails) {
  std::vector<VyrHandle> open;
  for (int i = 0; i < VYR_FILE_HANDLES; ++i) {
    VyrHandle h = VYR_NO_HANDLE;
    ASSERT_EQ(0, vyr_file_open(&h)) << i;
    open.push_back(h);
  }
  VyrHandle extra = 123;
  testing::internal::CaptureStdout();
  EXPECT_EQ(VYR_ERR_FAIL, vyr_file_open(&extra));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(VYR_NO_HANDLE, extra);
  ASSERT_EQ(0, vyr_file_close(open[17]));
  EXPECT_EQ(0, vyr_file_open(&extra));
  EXPECT_EQ(17, vyr_record_index(vyr_handle_record(extra)));
}

// Every buffer starts on a sector boundary and can be written whole
// (AddressSanitizer checks the bounds); a second allocate and a reset free
// the block they replace (LeakSanitizer reports one that is not).
TEST(AlignedBuffer, SectorAlignedWholeAndFreedOnReplace) {
  for (uint32_t size : {1u, 511u, 512u, 4096u, 32768u}) {
    AlignedBuffer b;
    EXPECT_FALSE(b);
    ASSERT_TRUE(b.allocate(size)) << size;
    ASSERT_TRUE(b) << size;
    EXPECT_EQ(size, b.size());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.data()) % kSectorSize) << size;
    memset(b.data(), 0xA5, size);
    ASSERT_TRUE(b.allocate(size * 2)) << size;
    EXPECT_EQ(size * 2, b.size());
    memset(b.data(), 0x5A, size * 2);
    b.reset();
    EXPECT_FALSE(b);
    EXPECT_EQ(nullptr, b.data());
    EXPECT_EQ(0u, b.size());
  }
}

TEST_F(HandlesTest, RestartFreesTheBuffersOfDroppedRecords) {
  VyrHandle h = open_at(rev_);
  FILEHANDLE* r = vyr_handle_record(h);
  ASSERT_TRUE(r->buffer.allocate(4096));
  ASSERT_EQ(0, env_.start());  // LeakSanitizer reports the buffer if it is dropped unfreed
  EXPECT_FALSE(g_file_handles[vyr_record_index(r)].buffer);
  EXPECT_EQ(0u, g_file_handles[vyr_record_index(r)].buffer.size());
}

TEST_F(HandlesTest, CopyOnAnotherChannelSharesNoBufferOrCompanion) {
  VyrHandle a = open_at(rev_);
  VyrHandle partner = open_at(rev_);
  FILEHANDLE* r = vyr_handle_record(a);
  ASSERT_TRUE(r->buffer.allocate(4096));
  const uint8_t* a_buffer = r->buffer.data();
  r->companion = vyr_handle_record(partner);

  VyrHandle b = VYR_NO_HANDLE;
  ASSERT_EQ(0, fs_file_open_near(a, 1, &b));
  FILEHANDLE* n = vyr_handle_record(b);
  ASSERT_NE(nullptr, n);
  EXPECT_FALSE(n->buffer);
  EXPECT_EQ(nullptr, n->companion);
  EXPECT_EQ(1, n->channel);
  EXPECT_EQ(rev_ + 1, n->first_cluster);  // B, which runs at A's play time
  EXPECT_EQ(0, vyr_file_close(b));        // must not free A's buffer or close A's partner
  EXPECT_NE(nullptr, vyr_handle_record(partner));
  EXPECT_EQ(a_buffer, r->buffer.data());
  uint8_t sector[kSectorSize];
  ASSERT_EQ(0, vyr_file_read(a, sector, 1));
  expect_sector(sector, rev_, 0);
  vyr_release_file_buffer(r);
  r->companion = nullptr;
}

TEST_F(HandlesTest, SyncMovesTheSecondHandleOrLeavesItAlone) {
  VyrHandle a = open_at(rev_ + 2);  // A's second cluster
  VyrHandle b = open_at(rev_ + 5);
  ASSERT_EQ(0, vyr_file_sync(a, 1, b));
  EXPECT_EQ(rev_ + 1, vyr_handle_record(b)->first_cluster);
  EXPECT_EQ(1, vyr_handle_record(b)->channel);

  // No cluster of channel 5 anywhere: nothing moves, no record is taken.
  VyrHandle c = open_at(rev_ + 5);
  ASSERT_TRUE(vyr_handle_record(c)->buffer.allocate(4096));
  const uint8_t* c_buffer = vyr_handle_record(c)->buffer.data();
  const VyrFileState before = *vyr_handle_record(c);
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_sync(a, 5, c));
  EXPECT_EQ(before.cur_cluster, vyr_handle_record(c)->cur_cluster);
  EXPECT_EQ(before.channel, vyr_handle_record(c)->channel);
  EXPECT_EQ(c_buffer, vyr_handle_record(c)->buffer.data());  // put back without its buffer
  VyrHandle none = 77;
  EXPECT_EQ(FS_NO_EXIST_FILE, fs_file_open_near(a, 5, &none));
  EXPECT_EQ(VYR_NO_HANDLE, none);
  int in_use = 0;
  for (const FILEHANDLE& r : g_file_handles) in_use += r.file_flag != VYR_FILE_FREE;
  EXPECT_EQ(3, in_use);
}

}  // namespace
