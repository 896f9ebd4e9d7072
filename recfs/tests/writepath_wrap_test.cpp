// Moving writing on: a full work driver hands over to the next partition of
// its ring, scan read errors end in 1 after 32 of them, and an explicit
// split ends the recording of a handle and of its companion.
#include <gtest/gtest.h>

#include <algorithm>

#include "recfs/src/file/file_read.h"
#include "recfs/tests/writepath_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

// kSectors is the size of one partition; the two-partition tests build an image of twice that,
// with the second partition starting at sector kSectors.
constexpr uint64_t kSectors = 4'000'000;
constexpr uint32_t kSpc = 4096;
// Every time in these tests falls on one fixed day, so only the hour, minute and second vary and
// times compare in order within that day.
PackedDateTime at(int h, int m, int s) { return vyr_time_make(24, 3, 5, h, m, s); }

// The event hook takes a plain function with no context, so record_event reaches the running
// test's vector through this pointer; each test points it at its own vector before hooking and
// sets it back to null at the end.
std::vector<std::pair<std::string, std::string>>* s_events = nullptr;
void record_event(const char* name, const char* text) { s_events->emplace_back(name, text); }

TEST(WriteRing, FullWorkDriverHandsOverToTheNextPartition) {
  DiskImage img(2 * kSectors);
  img.version();
  img.partition(0, 0, kSectors, kSpc).desc_u32(desc::end_time1, at(9, 0, 0));
  img.partition(1, kSectors, kSectors, kSpc).desc_u32(desc::end_time1, at(8, 0, 0));
  WriteEnv env(img, at(10, 0, 0));
  std::vector<std::pair<std::string, std::string>> events;
  s_events = &events;
  vyr_set_event_hook(record_event);
  VyrPdp* p0 = get_pdp(0, 0);
  VyrPdp* p1 = get_pdp(0, 1);
  ASSERT_EQ(g_work_driver[0], p0);
  ASSERT_EQ(p0->ring_next, p1);
  // With current_cluster two below total_clus, a write of kSpc + 10 fills p0's last cluster (its
  // end_length becomes kSpc), and the remaining 10 land in p1, which the expectations below check.
  p0->current_cluster = p0->total_clus - 2;  // one cluster left

  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_create(6, 2, 0, 0, vyr_now(), 0, 0, &h), 0);
  FILEHANDLE* r = vyr_handle_record(h);
  const std::vector<uint8_t> data = sector_pattern(kSpc + 10, 2);
  ASSERT_EQ(vyr_file_write(h, data.data(), kSpc + 10), 0);

  // The single hand-over raises exactly one "DiskOver" event, with the text "0".
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"DiskOver", "0"}));
  EXPECT_EQ(g_work_driver[0], p1);
  EXPECT_EQ(r->pdp, p1);
  EXPECT_EQ(p0->status, static_cast<uint32_t>(VYR_STATUS_CLEAN)) << "writing moved on";
  EXPECT_EQ(r->first_cluster, p1->rev_clus);
  const VyrDirItem old_last = WriteEnv::item(p0, p0->total_clus - 1);
  // A down_cluster_no of 0 ends the chain in p0; the recording goes on as a new item in p1 that
  // carries the CONTINUE flag, not as a link from p0.
  EXPECT_EQ(old_last.down_cluster_no, 0u);
  EXPECT_EQ(old_last.end_length, kSpc);
  const VyrDirItem cont = WriteEnv::item(p1, p1->rev_clus);
  EXPECT_EQ(cont.dir_flag, VYR_DIR_FLAG_CONTINUE);
  EXPECT_EQ(r->end_length, 10u);
  vyr_file_close(h);
  s_events = nullptr;
}

// Index sectors that cannot be read make every allocation take the
// full-disk road once (and count two read errors); the 33rd error gives 1
// and starts the count again.
TEST(WriteRing, ScanReadErrorsEndInOneAfterThirtyTwo) {
  DiskImage img(kSectors);
  img.version();
  img.partition(0, 0, kSectors, kSpc);
  WriteEnv env(img, at(10, 0, 0));
  std::vector<std::pair<std::string, std::string>> events;
  s_events = &events;
  vyr_set_event_hook(record_event);
  VyrPdp* d = g_work_driver[0];
  // These are static so the capture-less lambda below can read them and still convert to the plain
  // function pointer that vyr_set_sector_io takes.
  static uint64_t index_first, index_end;
  index_first = d->start_sector + d->index_off;
  index_end = d->start_sector + d->data_off;
  buf_sync_all();
  buf_cache_init();  // nothing of the index area stays cached
  vyr_set_sector_io(
      [](uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
        const uint64_t s = (static_cast<uint64_t>(hi) << 32) | lo;
        // Fails any transfer that overlaps [index_first, index_end); with index_first 100 and
        // index_end 200, s 98 with count 2 passes (100 > 100 is false), while s 99 with count 2
        // fails.
        if (s + count > index_first && s < index_end) return -1;
        return ide_read_sectors(disk, count, lo, hi, buf);
      },
      nullptr);
  // The count starts from 0, so after attempt i it must be exactly 2i; after the 16th attempt that
  // is 32.
  vyr_reset_alloc_read_errors();

  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_create(0, 2, 0, 0, vyr_now(), 0, 0, &h), 0);
  const std::vector<uint8_t> data = sector_pattern(1, 0);
  for (int i = 1; i <= 16; ++i) {
    ASSERT_EQ(vyr_file_write(h, data.data(), 1), VYR_ERR_RANGE) << "attempt " << i;
    EXPECT_EQ(vyr_alloc_read_errors(), 2u * i);
  }
  auto disk_overs = [&events] {
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == "DiskOver"; });
  };
  EXPECT_EQ(disk_overs(), 16);
  // The 17th attempt makes the 33rd error: it returns VYR_ERR_FAIL instead of VYR_ERR_RANGE,
  // resets the count to 0 and raises no further DiskOver.
  EXPECT_EQ(vyr_file_write(h, data.data(), 1), VYR_ERR_FAIL);
  EXPECT_EQ(vyr_alloc_read_errors(), 0u);
  EXPECT_EQ(disk_overs(), 16) << "no further wrap";
  // Puts the default sector I/O back so that later tests read the index area normally.
  vyr_set_sector_io(nullptr, nullptr);
  vyr_file_close(h);
  s_events = nullptr;
}

TEST(WriteSplit, SplitEndsTheRecordingOfTheHandleAndItsCompanion) {
  DiskImage img(2 * kSectors);
  img.version();
  img.partition(0, 0, kSectors, kSpc);
  img.partition(1, kSectors, kSectors, kSpc).driver_type(3);
  WriteEnv env(img, at(10, 0, 0));
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_create(2, 2, 1, 0, vyr_now(), 1, 0, &h), 0);
  FILEHANDLE* r = vyr_handle_record(h);
  FILEHANDLE* c = r->companion;
  ASSERT_NE(c, nullptr);
  const std::vector<uint8_t> data = sector_pattern(20, 4);
  ASSERT_EQ(vyr_file_write(h, data.data(), 20), 0);
  // The first clusters are taken before the split so that the items the split closes can be found
  // afterwards.
  const uint32_t first = r->first_cluster, cfirst = c->first_cluster;

  // The clock is set later than the split point, so the checks below show that the closed items
  // end at the split time while the new items start at the clock.
  vyr_clock_set(at(10, 3, 0));
  ASSERT_EQ(file_split_at(h, at(10, 2, 30)), 0);
  EXPECT_EQ(WriteEnv::item(r->pdp, first).end_time, at(10, 2, 30));
  EXPECT_EQ(WriteEnv::item(c->pdp, cfirst).end_time, at(10, 2, 30));
  EXPECT_EQ(WriteEnv::item(r->pdp, first).down_cluster_no, 0u);
  ASSERT_EQ(vyr_file_write(h, data.data(), 20), 0);
  // The next write opens new items one cluster on, for both the handle and its companion.
  EXPECT_EQ(r->first_cluster, first + 1);
  EXPECT_EQ(c->first_cluster, cfirst + 1);
  const VyrDirItem next = WriteEnv::item(r->pdp, r->first_cluster);
  EXPECT_EQ(next.dir_flag, VYR_DIR_FLAG_CONTINUE);
  EXPECT_EQ(next.alarm, 1) << "the file type is kept";
  EXPECT_EQ(next.start_time, at(10, 3, 0));
  EXPECT_EQ(WriteEnv::item(c->pdp, c->first_cluster).dir_flag, VYR_DIR_FLAG_CONTINUE);
  EXPECT_EQ(file_split(VYR_NO_HANDLE), VYR_ERR_HANDLE);
  vyr_file_close(h);
}

}  // namespace
