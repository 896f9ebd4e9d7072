// Listing one day of a channel with vyr_find_files over two partitions whose
// recordings interleave in time, one of them with a clock jump: recordings
// around both ends of the day, equal start times, pictures and short videos,
// the driver and type masks; positioning by first cluster and the goto and
// existence operations on the same fixture.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>
#include <vector>

#include "recfs/src/file/find_files.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPartSectors = 1'000'000;
constexpr uint8_t kChannel = 2;

uint32_t at(int day, int h, int m, int s) { return packed_time(2014, 5, day, h, m, s); }

const uint32_t kDayStart = at(6, 0, 0, 0);
const uint32_t kDayEnd = at(7, 0, 0, 0);

// A recording in the fixture, by name.
struct Rec {
  const char* name;
  int part;
  uint32_t first;  // filled in when the image is built
};

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskImage img(2 * kPartSectors);
    img.version();
    PartitionSpec& p0 = img.partition(0, 0, kPartSectors, 8);
    PartitionSpec& p1 = img.partition(1, kPartSectors, kPartSectors, 8);
    p1.driver_type(1);
    uint32_t c0 = p0.layout().rev_clus, c1 = p1.layout().rev_clus;
    auto add = [&](PartitionSpec& p, uint32_t& next, const char* name, uint32_t start, uint32_t end,
                   uint32_t clusters = 2, uint8_t av = 1, uint8_t alarm = 0, uint8_t repeat = 0,
                   uint8_t channel = kChannel) {
      p.recording({.first_cluster = next, .clusters = clusters, .channel = channel, .av = av, .alarm = alarm,
                   .repeat_no = repeat, .start_time = start, .end_time = end, .end_length = 8});
      first_[name] = {&p == &p0 ? 0 : 1, next};
      next += clusters;
    };
    // Partition 0 (type 0), in cluster order.
    add(p0, c0, "ended_before", at(5, 23, 0, 0), at(5, 23, 30, 0));
    add(p0, c0, "past_midnight", at(5, 23, 50, 0), at(6, 0, 10, 0));
    add(p0, c0, "same_start_0", at(6, 8, 0, 0), at(6, 8, 10, 0));
    add(p0, c0, "same_start_1", at(6, 8, 0, 0), at(6, 8, 5, 0), 1, 1, /*alarm*/ 1, /*repeat*/ 1);
    add(p0, c0, "picture", at(6, 9, 0, 0), at(6, 9, 0, 5), 1, /*av*/ 0);
    add(p0, c0, "two_seconds", at(6, 9, 30, 0), at(6, 9, 30, 2), 1);
    add(p0, c0, "other_channel", at(6, 10, 0, 0), at(6, 10, 10, 0), 2, 1, 0, 0, 3);
    add(p0, c0, "before_jump", at(6, 11, 0, 0), at(6, 11, 10, 0));
    const uint32_t jump = c0;  // the clock went back five hours here
    add(p0, c0, "after_jump", at(6, 6, 0, 0), at(6, 6, 10, 0));
    add(p0, c0, "second_before_end", at(6, 23, 59, 59), at(7, 0, 0, 30), 1);
    add(p0, c0, "at_end", at(7, 0, 0, 0), at(7, 0, 2, 0), 1);
    p0.collisions({jump});
    // Partition 1 (type 1) interleaves with both sections of partition 0.
    add(p1, c1, "p1_morning", at(6, 7, 0, 0), at(6, 7, 30, 0));
    add(p1, c1, "p1_noon", at(6, 12, 0, 0), at(6, 12, 30, 0));
    env_.add(img, "day.img");
    ASSERT_EQ(0, env_.start());
  }

  // Names of the listed recordings, in order.
  std::vector<std::string> list(uint32_t driver_mask, uint8_t type_mask = 0xFF, uint32_t capacity = 32,
                                int* rc_out = nullptr, uint32_t start = kDayStart, uint32_t end = kDayEnd) {
    std::vector<VyrFileInfo> out(capacity + 1);
    uint32_t count = capacity;
    const int rc = vyr_find_files(kChannel, start, end, &count, out.data(), type_mask, 0, driver_mask, VYR_STREAM_ANY);
    if (rc_out) *rc_out = rc;
    EXPECT_EQ(rc == 0, count > 0);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) names.push_back(name_of(out[i]));
    return names;
  }

  std::string name_of(const VyrFileInfo& f) {
    for (const auto& [name, where] : first_)
      if (where.first == static_cast<int>(f.part) && where.second == f.first_cluster_no) return name;
    return "?";
  }

  MountingEnv env_;
  std::map<std::string, std::pair<int, uint32_t>> first_;
};

using Names = std::vector<std::string>;

TEST_F(FindFilesTest, OneDayInStartOrderAcrossPartitionsAndTheClockJump) {
  EXPECT_EQ((Names{"past_midnight", "after_jump", "p1_morning", "same_start_0", "same_start_1", "before_jump",
                   "p1_noon", "second_before_end"}),
            list(35));
}

TEST_F(FindFilesTest, DriverMaskChoosesPartitionsAndRecordingKinds) {
  // Bit 4 admits pictures (the 2-second video stays out); type 0 only drops partition 1.
  EXPECT_EQ((Names{"past_midnight", "after_jump", "p1_morning", "same_start_0", "same_start_1", "picture",
                   "before_jump", "p1_noon", "second_before_end"}),
            list(0x13));
  EXPECT_EQ((Names{"past_midnight", "after_jump", "same_start_0", "same_start_1", "before_jump", "second_before_end"}),
            list(0x01));
  // Type 1 alone, without bit 0: no video is ever accepted.
  int rc = 0;
  EXPECT_EQ(Names{}, list(0x02, 0xFF, 32, &rc));
  EXPECT_EQ(FS_NO_EXIST_FILE, rc);
}

TEST_F(FindFilesTest, TypeMaskSelectsFileTypes) {
  EXPECT_EQ((Names{"same_start_1"}), list(35, 0x02));
  const Names without_type1 = list(35, 0xFD);
  EXPECT_EQ(7u, without_type1.size());
  for (const std::string& n : without_type1) EXPECT_NE("same_start_1", n);
}

TEST_F(FindFilesTest, CapacityAndEmptyRanges) {
  EXPECT_EQ((Names{"past_midnight", "after_jump", "p1_morning"}), list(35, 0xFF, 3));
  int rc = 0;
  EXPECT_EQ(Names{}, list(35, 0xFF, 0, &rc));
  EXPECT_EQ(FS_NO_EXIST_FILE, rc);
  EXPECT_EQ(Names{}, list(35, 0xFF, 32, &rc, kDayStart, kDayStart));
  EXPECT_EQ(FS_NO_EXIST_FILE, rc);
  EXPECT_EQ(Names{}, list(35, 0xFF, 32, &rc, kDayEnd, kDayStart));
  EXPECT_EQ(FS_NO_EXIST_FILE, rc);
  // A later window: the recording that starts exactly at midnight is there.
  EXPECT_EQ((Names{"second_before_end", "at_end"}), list(35, 0xFF, 32, &rc, at(6, 23, 0, 0), at(7, 1, 0, 0)));
}

TEST_F(FindFilesTest, FilterOrderAndReasons) {
  const VyrFindParams p{kChannel, kDayStart, kDayEnd, 0x01, 35, VYR_STREAM_ANY};
  VyrFileInfo f{};
  f.alarm = 0;
  f.AV = 1;
  f.file_len = 8;
  f.start_time = at(6, 10, 0, 0);
  f.end_time = at(6, 10, 0, 3);
  f.first_cluster_no = 77;
  EXPECT_EQ(0, vyr_find_filter(&f, &p, nullptr, 0, nullptr));
  VyrFileInfo g = f;
  g.alarm = 1;
  g.file_len = 0;
  EXPECT_EQ(1, vyr_find_filter(&g, &p, nullptr, 0, nullptr));  // type before length
  g.alarm = 0;
  EXPECT_EQ(2, vyr_find_filter(&g, &p, nullptr, 0, nullptr));
  EXPECT_EQ(4, vyr_find_filter(&f, &p, &f, 0, nullptr));        // the same recording twice
  g = f;
  g.end_time = at(5, 23, 59, 59);
  EXPECT_EQ(6, vyr_find_filter(&g, &p, nullptr, 0, nullptr));
  const VyrFindParams p7{kChannel, kDayStart, kDayEnd, 0x01, 35, 1};
  EXPECT_EQ(7, vyr_find_filter(&f, &p7, nullptr, 0, nullptr));
  g = f;
  g.end_time = at(6, 10, 0, 2);
  EXPECT_EQ(8, vyr_find_filter(&g, &p, nullptr, 0, nullptr));
}

TEST_F(FindFilesTest, GotoClusPositionsAndRefusesNonFirstClusters) {
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&h));
  const uint32_t first = first_["past_midnight"].second;
  EXPECT_EQ(0, vyr_file_goto_clus(h, 0, 0, first));
  testing::internal::CaptureStdout();
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_goto_clus(h, 0, 0, first + 1));  // positioned there all the same
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_goto_clus(h, 0, 3, first));      // no such partition
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(first + 1, vyr_handle_record(h)->cur_cluster);
  EXPECT_EQ(0, vyr_file_close(h));
}

TEST_F(FindFilesTest, GotoFamilyWalksTheChannel) {
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&h));
  FILEHANDLE* r = vyr_handle_record(h);
  auto here = [&] {
    VyrFileInfo f{};
    f.part = r->pdp->part;
    f.first_cluster_no = r->first_cluster;
    return name_of(f);
  };
  ASSERT_EQ(0, vyr_file_goto_time(h, kChannel, at(6, 7, 10, 0), 0xFF, 35));
  EXPECT_EQ("p1_morning", here());
  r->channel = kChannel;
  ASSERT_EQ(0, vyr_file_goto_first(h, 0xFF, 35));
  EXPECT_EQ("ended_before", here());
  ASSERT_EQ(0, vyr_file_goto_next(h, 0, 0xFF, 35));
  EXPECT_EQ("past_midnight", here());
  // Equal start times are stepped through by repeat number.
  ASSERT_EQ(0, vyr_file_goto_clus(h, 0, 0, first_["same_start_0"].second));
  ASSERT_EQ(0, vyr_file_goto_next(h, 0, 0xFF, 35));
  EXPECT_EQ("same_start_1", here());
  ASSERT_EQ(0, vyr_file_goto_next(h, 0, 0xFF, 35));
  EXPECT_EQ("picture", here());
  ASSERT_EQ(0, vyr_file_goto_last_of_channel(h, kChannel, 0xFF, 35));
  EXPECT_EQ("at_end", here());
  // Back: the last recording that had ended by at_end's start (second_before_end
  // still runs then), found across both partitions.
  ASSERT_EQ(0, vyr_file_goto_prev(h, 0, 0xFF, 35));
  EXPECT_EQ("p1_noon", here());
  ASSERT_EQ(0, vyr_file_goto_prev(h, 0, 0xFF, 35));
  EXPECT_EQ("before_jump", here());
  // Nothing after the newest: with the wrap flag the walk starts again.
  ASSERT_EQ(0, vyr_file_goto_last(h, 0xFF, 35));
  EXPECT_NE(0, vyr_file_goto_next(h, 0, 0xFF, 35));
  ASSERT_EQ(0, vyr_file_goto_last(h, 0xFF, 35));
  ASSERT_EQ(0, vyr_file_goto_next(h, 1, 0xFF, 35));
  EXPECT_EQ("ended_before", here());
  EXPECT_EQ(0, vyr_file_close(h));
}

TEST_F(FindFilesTest, HasFilesLooksAtChannelsBelowTheCount) {
  EXPECT_EQ(0, vyr_has_files(kChannel + 1, kDayStart, kDayEnd, 0xFF, 35));
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_has_files(kChannel, kDayStart, kDayEnd, 0xFF, 35));
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_has_files(kChannel + 1, at(8, 0, 0, 0), at(9, 0, 0, 0), 0xFF, 35));
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_has_files(kChannel + 1, kDayEnd, kDayStart, 0xFF, 35));
}

// A partition in its second lap: the rest of the previous lap (section 2)
// lies above the write position and holds the older recordings.
TEST(FindFilesWrapTest, SecondLapListsTheOldLapFirst) {
  MountingEnv env;
  DiskImage img(kPartSectors);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kPartSectors, 8);
  const uint32_t rev = p.layout().rev_clus;
  const uint32_t old_first = rev + 3 + 256;
  auto rec = [&](uint32_t first, int h) {
    p.recording({.first_cluster = first, .clusters = 2, .channel = kChannel, .start_time = at(6, h, 0, 0),
                 .end_time = at(6, h, 30, 0), .end_length = 8});
  };
  rec(rev, 10);            // new lap
  rec(rev + 2, 11);
  rec(old_first, 8);       // what is left of the previous lap
  rec(old_first + 2, 9);
  p.current_cluster(rev + 3)
      .desc_u8(desc::wrap_count, 1)
      .desc_u32(desc::start_time1, at(6, 10, 0, 0))
      .desc_u32(desc::end_time1, at(6, 11, 30, 0))
      .desc_u32(desc::start_cluster2, old_first)
      .desc_u32(desc::end_cluster2, old_first + 3)
      .desc_u32(desc::start_time2, at(6, 8, 0, 0))
      .desc_u32(desc::end_time2, at(6, 9, 30, 0));
  env.add(img, "wrapped.img");
  ASSERT_EQ(0, env.start());

  std::vector<VyrFileInfo> out(8);
  uint32_t count = 8;
  ASSERT_EQ(0, vyr_find_files(kChannel, kDayStart, kDayEnd, &count, out.data(), 0xFF, 0, 35, VYR_STREAM_ANY));
  std::vector<uint32_t> firsts;
  for (uint32_t i = 0; i < count; ++i) firsts.push_back(out[i].first_cluster_no);
  EXPECT_EQ((std::vector<uint32_t>{old_first, old_first + 2, rev, rev + 2}), firsts);
}

}  // namespace
