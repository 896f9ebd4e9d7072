// Damaged directory items and ring indices on a built image: lengths,
// ring indices and chain values far out of range end in errors or padding,
// never in reads outside the recording's clusters or a walk without end;
// recordings with damaged dates or times of day are listed and open by their
// listed paths.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/common/vyr_le.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 8;

class DamagedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    rev_ = p.layout().rev_clus;
    part_start_ = p.start();
    const uint32_t t = packed_time(2014, 5, 6, 10, 0, 0);
    // Two clusters whose first item claims 65535 more clusters, 65535
    // sectors in the last one and a ring index far beyond the ring; a
    // second recording whose continuation names a first cluster past the
    // partition.
    p.recording({.first_cluster = rev_, .clusters = 2, .channel = 0, .start_time = t,
                 .end_time = packed_time_add(t, 20), .end_length = 4, .up_cluster_no = 0xFFFFFFF0u})
        .recording({.first_cluster = rev_ + 2, .clusters = 2, .channel = 0, .start_time = packed_time_add(t, 30),
                    .end_time = packed_time_add(t, 50), .end_length = 4});
    const uint64_t dir = p.layout().dir_off;
    uint8_t ff[2] = {0xFF, 0xFF};
    img.put(dir + rev_ / 16, (rev_ % 16) * 32 + 2, ff, 2);        // item_num
    img.put(dir + rev_ / 16, (rev_ % 16) * 32 + 22, ff, 2);       // end_length of the first item
    img.put(dir + (rev_ + 1) / 16, ((rev_ + 1) % 16) * 32 + 22, ff, 2);  // end_length of the last item
    uint8_t far[4];
    vyr_put_u32(far, 0, p.layout().total_clus + 5);
    img.put(dir + (rev_ + 3) / 16, ((rev_ + 3) % 16) * 32 + 24, far, 4);
    env_.add(img, "damaged.img");
    ASSERT_EQ(0, env_.start());
  }

  MountingEnv env_;
  uint32_t rev_ = 0;
  uint64_t part_start_ = 0;
};

TEST_F(DamagedTest, ReadsStayInsideTheRecordingsClusters) {
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&h));
  ASSERT_EQ(0, vyr_file_goto_clus(h, 0, 0, rev_));
  // The promised length cannot be reached: the chain ends after one step.
  EXPECT_EQ(VYR_ERR_EOF, vyr_file_moveto_len(h, 100 * kSpc));
  ASSERT_EQ(0, vyr_file_moveto_len(h, 0));
  // 65535 sectors claimed in the last cluster: only its 8 are read, the rest pads.
  std::vector<uint8_t> buf(3 * kSpc * kSectorSize, 0);
  ASSERT_EQ(0, vyr_file_read(h, buf.data(), 3 * kSpc));
  for (uint32_t s = 0; s < 2 * kSpc; ++s) {
    const SectorBytes want = expected_data_sector(part_start_, rev_ + s / kSpc, s % kSpc);
    EXPECT_EQ(0, memcmp(&buf[s * kSectorSize], want.data(), kSectorSize)) << s;
  }
  for (size_t i = 2 * kSpc * kSectorSize; i < buf.size(); ++i) ASSERT_EQ(0xFF, buf[i]) << i;
  // The ring index is far beyond the ring: no user data.
  uint8_t ud[VYR_USER_DATA_SIZE];
  EXPECT_EQ(VYR_ERR_NO_UD, fs_get_user_data(h, ud));
  EXPECT_EQ(0, vyr_file_close(h));
}

TEST_F(DamagedTest, ListingAndPositioningRefuseBadFirstClusters) {
  std::vector<VyrFileInfo> out(8);
  uint32_t count = 8;
  ASSERT_EQ(0, vyr_find_files(0, packed_time(2014, 5, 6), packed_time(2014, 5, 7), &count, out.data(), 0xFF, 0, 35,
                              VYR_STREAM_ANY));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(rev_, out[0].first_cluster_no);
  EXPECT_EQ(rev_ + 2, out[1].first_cluster_no);

  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(0, vyr_file_open(&h));
  testing::internal::CaptureStdout();
  EXPECT_EQ(FS_NO_EXIST_FILE, vyr_file_goto_clus(h, 0, 0, rev_ + 3));
  EXPECT_NE(0, vyr_file_goto_clus(h, 0, 0, 0xFFFFFFF0u));  // beyond the partition
  testing::internal::GetCapturedStdout();
  // Positioned on the damaged continuation, a file length read refuses its first cluster.
  PackedDateTime s = 0, e = 0;
  uint32_t kb = 0;
  EXPECT_EQ(VYR_ERR_RANGE, vyr_get_file_info2(h, &s, &e, &kb));
  EXPECT_EQ(0, vyr_file_close(h));
}

// Recordings whose start dates no calendar holds (month 0 or 13, day 0)
// beside a sound one: the folder of each date lists its recording, and the
// listed path, and the same path without its cluster, open that recording.
TEST(DamagedDates, ListedPathsOpen) {
  mount_ops("/mnt", &vyr_fs_ops);
  const PackedDateTime starts[] = {
      vyr_time_make(14, 0, 19, 10, 0, 0),   // month 0
      vyr_time_make(14, 5, 0, 10, 0, 0),    // day 0
      vyr_time_make(14, 5, 6, 10, 0, 0),    // sound
      vyr_time_make(14, 13, 5, 10, 0, 0),   // month 13
      vyr_time_make(14, 15, 31, 23, 0, 0),  // month 15, the largest
  };
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  uint32_t first = rev;
  for (PackedDateTime t : starts)
    p.recording({.first_cluster = first++, .clusters = 1, .channel = 2, .start_time = t,
                 .end_time = t + 10, .end_length = 4});
  MountingEnv env;
  env.add(img, "dates.img");
  ASSERT_EQ(0, env.start());
  first = rev;
  for (PackedDateTime t : starts) {
    const uint32_t c = first++;
    RecordingPath folder;
    folder.year = 2000 + vyr_time_year(t);
    folder.month = vyr_time_month(t);
    folder.day = vyr_time_day(t);
    folder.channel = 2;
    const std::string dir = recording_folder_build(folder);
    ASSERT_FALSE(dir.empty()) << t;
    std::vector<std::string> names;
    CFSFileFind find;
    for (bool ok = find.FindFile((dir + "*").c_str()); ok; ok = find.FindNextFile())
      names.push_back(find.GetFileName());
    find.Close();
    ASSERT_EQ(1u, names.size()) << dir;
    const std::string listed = dir + names[0];
    const std::string by_time = listed.substr(0, listed.find("[@")) + "[@0][0].h264";
    for (const std::string& path : {listed, by_time}) {
      CFSFile f;
      ASSERT_TRUE(f.Open(path.c_str(), 0)) << path;
      EXPECT_EQ(4u * 512, f.GetLength()) << path;
      uint8_t got[512];
      EXPECT_EQ(512u, f.Read(got, sizeof got)) << path;
      const SectorBytes want = expected_data_sector(p.start(), c, 0);
      EXPECT_EQ(0, std::memcmp(want.data(), got, sizeof got)) << path;
      f.Close();
    }
  }
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace

namespace {

// Recordings whose times of day no clock shows (hour 24 and up, minute or
// second 60 and up, an end of 0xFFFFFFFF), each beside sound recordings of
// the same channel and day: the day's folder lists every one under a name
// that carries the times as they stand (two digits each), the name parses
// back to those fields, and the listed path opens that recording.
TEST(DamagedTimes, ListedUnderTheirOwnFieldsAndOpen) {
  mount_ops("/mnt", &vyr_fs_ops);
  const PackedDateTime T = vyr_time_make(14, 5, 6, 10, 0, 0);
  const struct {
    const char* what;
    PackedDateTime start, end;
    const char* times;  // the name up to the type field
  } cases[] = {
      {"start hour 24", vyr_time_make(14, 5, 6, 24, 0, 0), vyr_time_make(14, 5, 7, 0, 5, 0), "24.00.00-00.05.00"},
      {"start hour 31", vyr_time_make(14, 5, 6, 31, 10, 0), vyr_time_make(14, 5, 6, 31, 20, 0), "31.10.00-31.20.00"},
      {"start minute 60", vyr_time_make(14, 5, 6, 11, 60, 0), vyr_time_make(14, 5, 6, 12, 10, 0), "11.60.00-12.10.00"},
      {"start second 63", vyr_time_make(14, 5, 6, 12, 30, 63), vyr_time_make(14, 5, 6, 12, 40, 0), "12.30.63-12.40.00"},
      {"end hour 24", vyr_time_make(14, 5, 6, 13, 0, 0), vyr_time_make(14, 5, 6, 24, 0, 0), "13.00.00-24.00.00"},
      {"end minute 63", vyr_time_make(14, 5, 6, 14, 0, 0), vyr_time_make(14, 5, 6, 14, 63, 0), "14.00.00-14.63.00"},
      {"end second 60", vyr_time_make(14, 5, 6, 15, 0, 0), vyr_time_make(14, 5, 6, 15, 10, 60), "15.00.00-15.10.60"},
      {"end 0xFFFFFFFF", vyr_time_make(14, 5, 6, 16, 0, 0), 0xFFFFFFFFu, "16.00.00-31.63.63"},
      {"sound", vyr_time_make(14, 5, 6, 17, 0, 0), vyr_time_make(14, 5, 6, 17, 10, 0), "17.00.00-17.10.00"},
  };
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 1, .channel = 2, .start_time = T,
               .end_time = T + 10, .end_length = 4});
  uint32_t first = rev + 1;
  for (const auto& c : cases)
    p.recording({.first_cluster = first++, .clusters = 1, .channel = 2, .start_time = c.start,
                 .end_time = c.end, .end_length = 4});
  MountingEnv env;
  env.add(img, "times.img");
  ASSERT_EQ(0, env.start());

  const std::string dir = "/mnt/idea0/2014-05-06/003/";
  std::vector<std::string> names;
  CFSFileFind find;
  for (bool ok = find.FindFile((dir + "*").c_str()); ok; ok = find.FindNextFile())
    names.push_back(find.GetFileName());
  find.Close();
  first = rev + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t cluster = first++;
    char tail[32];
    std::snprintf(tail, sizeof tail, "[R][@%x][0].h264", cluster);
    const std::string name = std::string(c.times) + tail;
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    const std::string path = dir + name;
    RecordingPath parsed;
    ASSERT_TRUE(parse_recording_path(path.c_str(), &parsed)) << path;
    EXPECT_EQ(vyr_time_hour(c.start), parsed.start_hour);
    EXPECT_EQ(vyr_time_minute(c.start), parsed.start_minute);
    EXPECT_EQ(vyr_time_second(c.start), parsed.start_second);
    EXPECT_EQ(vyr_time_hour(c.end), parsed.end_hour);
    EXPECT_EQ(vyr_time_minute(c.end), parsed.end_minute);
    EXPECT_EQ(vyr_time_second(c.end), parsed.end_second);
    EXPECT_EQ(path, recording_path_build(parsed));
    CFSFile f;
    ASSERT_TRUE(f.Open(path.c_str(), 0)) << path;
    EXPECT_EQ(4u * 512, f.GetLength());
    uint8_t got[512];
    EXPECT_EQ(512u, f.Read(got, sizeof got));
    const SectorBytes want = expected_data_sector(p.start(), cluster, 0);
    EXPECT_EQ(0, std::memcmp(want.data(), got, sizeof got));
    f.Close();
  }
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
