// Write handles on a built disk: cluster allocation, directory and index
// entries, pause and resume, close, the companion, the pack interval and the
// wrap of a full partition.
#include <gtest/gtest.h>

#include <cstring>

#include "recfs/src/file/file_read.h"
#include "recfs/tests/writepath_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

// Sectors are 512 bytes, so a 4096-sector cluster holds 2 MB.
constexpr uint64_t kSectors = 4'000'000;
constexpr uint32_t kSpc = 4096;

// Every time in these tests falls on the same day and differs only in hour, minute and second.
PackedDateTime at(int h, int m, int s) { return vyr_time_make(24, 3, 5, h, m, s); }

// A single partition covers the whole image from sector 0, with kSpc sectors per cluster.
DiskImage one_partition() {
  DiskImage img(kSectors);
  img.version();
  img.partition(0, 0, kSectors, kSpc);
  return img;
}

class WriteHandles : public ::testing::Test {
 protected:
  // The clock starts at 10:00:00 and the backend is not writable, so writes land in the host
  // overlay and not in the image file.
  WriteHandles() : env_(one_partition(), at(10, 0, 0)) {}
  VyrPdp* work() { return g_work_driver[0]; }
  // Uses EXPECT, not ASSERT, so a failed create still returns the record, which may then be null.
  // The last argument, 0, selects work driver 0.
  FILEHANDLE* create(uint8_t channel, VyrHandle* h) {
    EXPECT_EQ(vyr_file_create(channel, 2, 0, 0, vyr_now(), 0, 0, h), 0);
    return vyr_handle_record(*h);
  }
  WriteEnv env_;
};

// Writing 5000 sectors fills the first cluster with 4096 and puts 5000 - 4096 = 904 into the
// second. end_length counts the sectors in the last cluster.
TEST_F(WriteHandles, FiveThousandSectorsTakeTwoClustersAndReadBack) {
  ASSERT_EQ(env_.start_rc(), 0);
  ASSERT_NE(work(), nullptr);
  const uint32_t rev = work()->rev_clus;
  VyrHandle h = VYR_NO_HANDLE;
  FILEHANDLE* r = create(2, &h);
  ASSERT_NE(r, nullptr);
  const std::vector<uint8_t> data = sector_pattern(5000, 9);
  ASSERT_EQ(vyr_file_write(h, data.data(), 5000), 0);

  EXPECT_EQ(r->first_cluster, rev);
  EXPECT_EQ(r->cur_cluster, rev + 1);
  EXPECT_EQ(r->end_length, 904u);
  EXPECT_EQ(r->total_clus_num, 1u);
  const VyrDirItem first = WriteEnv::item(work(), rev);
  // The first cluster is NEW and points down to the second. The second is CONT, links back up to
  // the first, and keeps its down link open until close.
  EXPECT_EQ(first.dir_flag, VYR_DIR_FLAG_NEW);
  EXPECT_EQ(first.item_num, 1);
  EXPECT_EQ(first.end_length, 904);
  EXPECT_EQ(first.down_cluster_no, rev + 1);
  EXPECT_EQ(vyr_dir_item_channel(&first), 2);
  const VyrDirItem second = WriteEnv::item(work(), rev + 1);
  EXPECT_EQ(second.dir_flag, VYR_DIR_FLAG_CONT);
  EXPECT_EQ(second.up_cluster_no, rev);
  EXPECT_EQ(second.first_cluster_no, rev);
  EXPECT_EQ(second.item_num, 1);
  EXPECT_EQ(second.down_cluster_no, VYR_DOWN_CLUSTER_OPEN);
  // An index byte packs the channel with a flag: NEW for the recording's first cluster, FREE for
  // its continuation cluster.
  EXPECT_EQ(WriteEnv::index_byte(work(), rev), vyr_index_make(2, VYR_INDEX_FLAG_NEW));
  EXPECT_EQ(WriteEnv::index_byte(work(), rev + 1), vyr_index_make(2, VYR_INDEX_FLAG_FREE));
  EXPECT_EQ(work()->current_cluster, rev + 1);

  // Close links the chain with 0 and stamps the close time on both the first and the last
  // directory items.
  vyr_clock_set(at(10, 5, 0));
  ASSERT_EQ(vyr_file_close(h), 0);
  const VyrDirItem last = WriteEnv::item(work(), rev + 1);
  EXPECT_EQ(last.down_cluster_no, 0u);
  EXPECT_EQ(last.end_length, 904);
  EXPECT_EQ(last.end_time, at(10, 5, 0));
  EXPECT_EQ(WriteEnv::item(work(), rev).end_time, at(10, 5, 0));

  // A read handle loaded at the first cluster follows the chain and returns all 5000 sectors
  // unchanged.
  VyrHandle rd = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_open(&rd), 0);
  ASSERT_EQ(load_clus_item(rd, rev), 0);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(vyr_file_read(rd, back.data(), 5000), 0);
  EXPECT_TRUE(back == data);
  vyr_file_close(rd);
}

// Resuming does not extend the paused recording. That recording is closed with 10 sectors at the
// pause time, and the next write starts a CONTINUE recording in the following cluster.
TEST_F(WriteHandles, ResumedHandleStartsAContinuedRecording) {
  VyrHandle h = VYR_NO_HANDLE;
  FILEHANDLE* r = create(1, &h);
  const std::vector<uint8_t> data = sector_pattern(10, 1);
  ASSERT_EQ(vyr_file_write(h, data.data(), 10), 0);
  const uint32_t old_first = r->first_cluster;

  vyr_clock_set(at(10, 0, 30));
  ASSERT_EQ(pause_write_handle(r, at(10, 0, 30)), 0);
  EXPECT_EQ(r->file_flag, VYR_FILE_PAUSED);
  EXPECT_EQ(vyr_file_write(h, data.data(), 10), VYR_ERR_HANDLE);  // paused: refused
  ASSERT_EQ(resume_write_handle(r, at(10, 0, 30)), 0);
  ASSERT_EQ(vyr_file_write(h, data.data(), 10), 0);

  const VyrDirItem closed = WriteEnv::item(work(), old_first);
  EXPECT_EQ(closed.down_cluster_no, 0u);
  EXPECT_EQ(closed.end_length, 10);
  EXPECT_EQ(closed.end_time, at(10, 0, 30));
  ASSERT_EQ(r->first_cluster, old_first + 1);
  const VyrDirItem cont = WriteEnv::item(work(), r->first_cluster);
  EXPECT_EQ(cont.dir_flag, VYR_DIR_FLAG_CONTINUE);
  EXPECT_EQ(cont.start_time, at(10, 0, 30));
  EXPECT_EQ(WriteEnv::index_byte(work(), r->first_cluster), vyr_index_make(1, VYR_INDEX_FLAG_CONTINUE));
  EXPECT_EQ(vyr_file_close(h), 0);
}

// Closing a paused handle fails with VYR_ERR_HANDLE; after a resume it succeeds.
TEST_F(WriteHandles, ClosingAPausedHandleIsRefused) {
  VyrHandle h = VYR_NO_HANDLE;
  FILEHANDLE* r = create(0, &h);
  ASSERT_EQ(pause_write_handle(r, vyr_now()), 0);
  EXPECT_EQ(vyr_file_close(h), VYR_ERR_HANDLE);
  ASSERT_EQ(resume_write_handle(r, vyr_now()), 0);
  EXPECT_EQ(vyr_file_close(h), 0);
}

// The interval is given in seconds and stored in milliseconds; the default 3,600,000 ms is one
// hour. A value below 60 still returns 0 but leaves the interval unchanged.
TEST_F(WriteHandles, PackIntervalKeepsValuesBelowOneMinute) {
  EXPECT_EQ(g_pack_interval_ms, 3'600'000u);
  EXPECT_EQ(set_pack_interval(59), 0);
  EXPECT_EQ(g_pack_interval_ms, 3'600'000u);
  EXPECT_EQ(set_pack_interval(60), 0);
  EXPECT_EQ(g_pack_interval_ms, 60'000u);
  EXPECT_EQ(set_pack_interval(86'400), 0);
  EXPECT_EQ(g_pack_interval_ms, 86'400'000u);
}

// With the default interval a recording splits on the first full hour after
// half an hour of writing.
struct HourCase {
  int open_minute;                 // opened at 10:mm:00
  PackedDateTime no_split_before;  // a write at this time does not split
  PackedDateTime split_at;         // the write at this time ends the file
};

class PackSplit : public WriteHandles, public ::testing::WithParamInterface<HourCase> {};

// Opened at 10:20, half an hour passes at 10:50, so the write at 11:00:00 splits and the one at
// 10:59:59 does not. Opened at 10:45, half an hour passes only at 11:15, so 11:00 is skipped and
// 12:00 splits.
TEST_P(PackSplit, SplitsOnTheHour) {
  const HourCase c = GetParam();
  vyr_clock_set(at(10, c.open_minute, 0));
  VyrHandle h = VYR_NO_HANDLE;
  FILEHANDLE* r = create(3, &h);
  const std::vector<uint8_t> data = sector_pattern(8, 3);
  ASSERT_EQ(vyr_file_write(h, data.data(), 8), 0);
  const uint32_t first = r->first_cluster;

  vyr_clock_set(c.no_split_before);
  ASSERT_EQ(vyr_file_write(h, data.data(), 8), 0);
  EXPECT_EQ(r->first_cluster, first);

  vyr_clock_set(c.split_at);
  ASSERT_EQ(vyr_file_write(h, data.data(), 8), 0);
  EXPECT_EQ(r->first_cluster, 0u) << "the file ends with this write";
  const VyrDirItem ended = WriteEnv::item(work(), first);
  EXPECT_EQ(ended.end_time, c.split_at);
  // Three writes of 8 sectors: the write that triggers the split still belongs to the ended file.
  EXPECT_EQ(ended.end_length, 24);

  // After the split first_cluster is 0. The next write, one second later, opens a CONTINUE
  // recording stamped with that time.
  vyr_clock_advance(1);
  ASSERT_EQ(vyr_file_write(h, data.data(), 8), 0);
  EXPECT_EQ(WriteEnv::item(work(), r->first_cluster).dir_flag, VYR_DIR_FLAG_CONTINUE);
  EXPECT_EQ(WriteEnv::item(work(), r->first_cluster).start_time, vyr_time_add(c.split_at, 1));
  vyr_file_close(h);
}

INSTANTIATE_TEST_SUITE_P(DefaultInterval, PackSplit,
                         ::testing::Values(HourCase{20, at(10, 59, 59), at(11, 0, 0)},
                                           HourCase{45, at(11, 0, 0), at(12, 0, 0)}));

// elapsed is counted in minutes, like interval_min: 90 of 60 is one and a half intervals, and 8 of
// 15 passes half an interval.
TEST(PackRule, Table) {
  struct Row {
    uint32_t interval_min, elapsed;
    PackedDateTime now;
    int split;
  } rows[] = {
      {60, 89, at(11, 30, 17), 0},  // below one and a half intervals, not on the hour
      {60, 90, at(11, 30, 17), 1},  // one and a half intervals: at once
      {60, 29, at(11, 0, 0), 0},    // on the hour, but not half an interval yet
      {15, 8, at(11, 45, 0), 1},    // divides the hour: every quarter after 7 minutes
      {15, 8, at(11, 40, 0), 0},
      {1440, 720, at(12, 0, 0), 1}, // whole hours: the first full hour after 12 hours
      {1440, 719, at(12, 0, 0), 0},
      {1440, 720, at(12, 1, 0), 0},
      {7, 7, at(11, 3, 0), 1},      // neither: after a whole interval at second 0
      {7, 7, at(11, 3, 1), 0},
      {7, 6, at(11, 3, 0), 0},
  };
  // The interval is converted from minutes to milliseconds, matching g_pack_interval_ms.
  for (const Row& r : rows)
    EXPECT_EQ(vyr_pack_check(r.interval_min * 60'000, r.elapsed, r.now), r.split)
        << r.interval_min << " min, " << r.elapsed << " elapsed";
}

// Only total - 2 and total - 1 remain. Each kSpc-sector write fills exactly one cluster, so the
// third write finds no room and wraps to rev_clus.
TEST_F(WriteHandles, FullPartitionWrapsToItsFirstUsableClusterAndRaisesDiskOver) {
  std::vector<std::pair<std::string, std::string>> events;
  // A captureless lambda converts to the plain function pointer the hook needs; it reaches the
  // local vector through this static pointer.
  static std::vector<std::pair<std::string, std::string>>* sink;
  sink = &events;
  vyr_set_event_hook([](const char* n, const char* t) { sink->emplace_back(n, t); });

  VyrPdp* d = work();
  const uint32_t total = d->total_clus;
  d->current_cluster = total - 3;  // two clusters left: total - 2 and total - 1
  VyrHandle h = VYR_NO_HANDLE;
  FILEHANDLE* r = create(0, &h);
  const std::vector<uint8_t> data = sector_pattern(kSpc, 5);
  ASSERT_EQ(vyr_file_write(h, data.data(), kSpc), 0);
  const uint32_t old_first = r->first_cluster;
  EXPECT_EQ(old_first, total - 2);
  // Distinct minutes let the wrapped recording's start time be identified as 10:02:00.
  vyr_clock_set(at(10, 1, 0));
  ASSERT_EQ(vyr_file_write(h, data.data(), kSpc), 0);
  EXPECT_TRUE(events.empty());
  vyr_clock_set(at(10, 2, 0));
  ASSERT_EQ(vyr_file_write(h, data.data(), 100), 0);

  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "DiskOver");
  EXPECT_EQ(events[0].second, "0");
  EXPECT_EQ(r->first_cluster, d->rev_clus);
  EXPECT_EQ(d->current_cluster, d->rev_clus);
  EXPECT_EQ(d->wrap_count, 1);
  EXPECT_EQ(d->end_cluster2, total - 1);
  EXPECT_EQ(d->start_cluster2, d->rev_clus + 256);
  const VyrDirItem before = WriteEnv::item(d, total - 1);
  EXPECT_EQ(before.down_cluster_no, 0u) << "the recording before the wrap is closed";
  EXPECT_EQ(before.end_length, kSpc);
  const VyrDirItem after = WriteEnv::item(d, d->rev_clus);
  EXPECT_EQ(after.dir_flag, VYR_DIR_FLAG_CONTINUE);
  EXPECT_EQ(after.start_time, at(10, 2, 0));
  EXPECT_EQ(r->end_length, 100u);
  vyr_file_close(h);
}

// Neither an invalid handle nor a read handle can write. current_cluster staying 0 shows that no
// cluster was taken.
TEST_F(WriteHandles, InvalidAndReadingHandlesAreRefused) {
  std::vector<uint8_t> data = sector_pattern(1, 0);
  EXPECT_EQ(vyr_file_write(VYR_NO_HANDLE, data.data(), 1), VYR_ERR_HANDLE);
  VyrHandle rd = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_open(&rd), 0);
  EXPECT_EQ(vyr_file_write(rd, data.data(), 1), VYR_ERR_HANDLE);
  EXPECT_EQ(work()->current_cluster, 0u) << "nothing was allocated";
  vyr_file_close(rd);
  VyrHandle none = VYR_NO_HANDLE;
  // No work driver exists for type 4, so create returns 1 and leaves the handle unset.
  EXPECT_EQ(vyr_file_create(0, 2, 0, 0, vyr_now(), 0, 4, &none), 1) << "no work driver of type 4";
  EXPECT_EQ(none, VYR_NO_HANDLE);
}

// A failed sector write of the handle itself is reported even when its
// companion's write succeeds.
TEST(WriteCompanion, FailedPrimaryWriteIsNotHiddenByTheCompanion) {
  // The second partition, with driver type 3, becomes g_work_driver[3]. The sixth create argument,
  // 1, gives the handle a companion there.
  DiskImage img(2 * kSectors);
  img.version();
  img.partition(0, 0, kSectors, kSpc);
  img.partition(1, kSectors, kSectors, kSpc).driver_type(3);
  WriteEnv env(img, at(9, 0, 0));
  VyrPdp* main = g_work_driver[0];
  VyrPdp* other = g_work_driver[3];
  ASSERT_NE(main, nullptr);
  ASSERT_NE(other, nullptr);
  // These are static because the sector-write lambda must stay captureless. The range spans the
  // main partition's whole data area, so only its writes fail while the companion's still reach
  // ide_write_sectors.
  static uint64_t fail_from, fail_to;
  fail_from = main->start_sector + main->data_off;
  fail_to = fail_from + static_cast<uint64_t>(main->total_clus) * kSpc;
  vyr_set_sector_io(nullptr, [](uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
    // The sector number arrives as two 32-bit halves.
    const uint64_t s = (static_cast<uint64_t>(hi) << 32) | lo;
    if (s >= fail_from && s < fail_to) return -1;
    return ide_write_sectors(disk, count, lo, hi, buf);
  });

  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_create(4, 2, 0, 0, vyr_now(), 1, 0, &h), 0);
  FILEHANDLE* r = vyr_handle_record(h);
  ASSERT_NE(r->companion, nullptr);
  EXPECT_EQ(r->companion->pdp, other);
  const std::vector<uint8_t> data = sector_pattern(16, 7);
  // The handle's own failure is returned as VYR_ERR_IO, and its cluster is marked BAD, even though
  // the companion stored all 16 sectors.
  EXPECT_EQ(vyr_file_write(h, data.data(), 16), VYR_ERR_IO);
  EXPECT_EQ(vyr_index_flag(WriteEnv::index_byte(main, r->first_cluster)), VYR_INDEX_FLAG_BAD);
  EXPECT_EQ(r->companion->end_length, 16u) << "the companion got the data";
  // The pointer is kept so the companion can still be checked after its handle is closed.
  FILEHANDLE* companion = r->companion;
  EXPECT_EQ(vyr_file_close(h), 0);
  EXPECT_EQ(companion->file_flag, VYR_FILE_FREE) << "closed with its handle";
}

}  // namespace
