// A recording path opens only the recording it names. Two disks hold a
// recording of the same channel and day at the same first cluster (each
// partition's first usable cluster) with different times: the name of disk
// b's recording under disk a's letter carries disk a's cluster, and opening
// by that cluster must not hand out disk a's recording under disk b's name
// and times; nor, when the two recordings are the same but two days apart,
// under the other day's name; nor does a name without its cluster open a
// recording that starts at another time. Every name the listing writes, and
// the names the panel builds from the listing of a channel's day (letter a,
// repeat number 0, under the folder of the day listed, so a recording across
// midnight also under the next day), still open, a recording that starts
// and ends in the same second included. A listed record kept across a
// rescan that put another disk first does not open that disk's recording
// either. A table of names without their cluster (recordings that share a
// start on two partitions or in one second) and of names by cluster under
// other date folders (damaged ends and dates, folders that are no calendar
// day) checks the recording each one opens, or that it opens none.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/month_calendar.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/tests/support/mounting_env.h"
#include "recfs/tests/support/two_disk_fixture.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

uint32_t may(int day, int h, int m, int s) { return packed_time(2024, 5, day, h, m, s); }

std::string read_all(const std::string& path, bool* opened) {
  CFSFile f;
  *opened = f.Open(path.c_str(), CFSFile::modeRead);
  if (!*opened) return {};
  std::string out(f.GetLength(), '\0');
  out.resize(f.Read(out.data(), static_cast<uint32_t>(out.size())));
  f.Close();
  return out;
}

bool opens(const std::string& path) {
  CFSFile f;
  const bool ok = f.Open(path.c_str(), CFSFile::modeRead);
  if (ok) f.Close();
  return ok;
}

// Starts the library quietly over the drives of RECFS_DISKS.
void start_library() {
  ::testing::internal::CaptureStdout();
  initDisks();
  int32_t count = 0;
  const PackedDateTime shutdown = 0;
  vyr_file_sys_init(&count, &shutdown);
  ::testing::internal::GetCapturedStdout();
}

// The two disks of write_two_disks with the recordings recs_ a test gives
// them, mounted at "/mnt" with the library started over them; the images
// are left as they were.
class TwoDiskMount : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Writes recs_ onto the two disks and starts the library over both, or
  // over the first alone.
  void Mount(bool both = true) {
    std::tie(d0_, d1_) = write_two_disks(recs_, env_);
    ::setenv("RECFS_DISKS", (both ? d0_ + ":" + d1_ : d0_).c_str(), 1);
    start_library();
    mount_ops("/mnt", &vyr_fs_ops);
  }
  void TearDown() override {
    for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
    ::unsetenv("RECFS_DISKS");
    EXPECT_TRUE(env_.images_untouched());
  }

  MountingEnv env_;
  std::vector<StampedRec> recs_;
  std::string d0_, d1_;
};

class NamedRecording : public TwoDiskMount {
 protected:
  void SetUp() override {
    TwoDiskMount::SetUp();
    recs_ = {
        // Each partition's first recording lies at its first usable cluster.
        {.what = "disk a 10:00", .disk = 0, .part = 0, .channel = 0, .start = may(19, 10, 0, 0),
         .end = may(19, 10, 6, 0), .repeat_no = 3},
        {"disk b 15:30", 1, 0, 0, may(19, 15, 30, 0), may(19, 15, 36, 0)},
        {"disk a across midnight", 0, 0, 0, may(19, 23, 59, 58), may(20, 0, 10, 0)},
        {"disk a next day", 0, 0, 0, may(20, 9, 0, 0), may(20, 9, 10, 0)},
        // A date no calendar has, and the day after it (in time order on
        // the disk, as a recorder writes them).
        {"disk a on June 31st", 0, 0, 1, packed_time(2024, 6, 31, 10, 0, 0), packed_time(2024, 6, 31, 10, 5, 0)},
        {"disk a on July 1st", 0, 0, 1, packed_time(2024, 7, 1, 10, 0, 0), packed_time(2024, 7, 1, 10, 5, 0)},
        {"disk b across midnight", 1, 0, 0, may(19, 23, 50, 0), may(20, 0, 5, 0)},
    };
    Mount();
  }

  const StampedRec& a() const { return recs_[0]; }
  const StampedRec& b() const { return recs_[1]; }
};

}  // namespace

TEST_F(NamedRecording, AnotherDisksNameUnderTheFirstDisksLetterDoesNotOpen) {
  ASSERT_EQ(a().first, b().first);
  bool opened = false;
  EXPECT_TRUE(read_all(a().path(), &opened) == a().stream()) << a().path();
  EXPECT_TRUE(opened) << a().path();
  EXPECT_TRUE(read_all(b().path(), &opened) == b().stream()) << b().path();
  EXPECT_TRUE(opened) << b().path();

  // Disk b's name with disk a's letter: disk a's cluster, disk b's times.
  StampedRec under_a = b();
  under_a.disk = 0;
  ASSERT_EQ(under_a.path().rfind("/mnt/idea0/2024-05-19/001/15.30.00-15.36.00[R][@", 0), 0u) << under_a.path();
  EXPECT_TRUE(read_all(under_a.path(), &opened).empty()) << under_a.path();
  EXPECT_FALSE(opened) << under_a.path();
  // The same through the mount's operations: no stream, the message of a
  // path without a recording.
  ::testing::internal::CaptureStdout();
  void* stream = fs_fopen(under_a.path().c_str(), "rb");
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(stream, nullptr);
  if (stream) fs_fclose(stream);
  EXPECT_NE(log.find("No file " + under_a.path() + "!"), std::string::npos) << log;
}

TEST_F(NamedRecording, OpensOnlyWhenChannelDateTimesAndRepeatNumberAreTheRecordings) {
  char cluster[16];
  std::snprintf(cluster, sizeof cluster, "%x", a().first);
  const std::string at = std::string("[R][@") + cluster + "]";
  const struct {
    const char* what;
    std::string path;
    bool opens;
  } cases[] = {
      {"its own name", "/mnt/idea0/2024-05-19/001/10.00.00-10.06.00" + at + "[0].h264", true},
      {"another channel", "/mnt/idea0/2024-05-19/002/10.00.00-10.06.00" + at + "[0].h264", false},
      {"a start one second later", "/mnt/idea0/2024-05-19/001/10.00.01-10.06.00" + at + "[0].h264", false},
      {"another start hour", "/mnt/idea0/2024-05-19/001/11.00.00-10.06.00" + at + "[0].h264", false},
      {"another end minute", "/mnt/idea0/2024-05-19/001/10.00.00-10.07.00" + at + "[0].h264", false},
      {"another end second", "/mnt/idea0/2024-05-19/001/10.00.00-10.06.59" + at + "[0].h264", false},
      {"disk b's times", "/mnt/idea0/2024-05-19/001/15.30.00-15.36.00" + at + "[0].h264", false},
      {"no times at all (00:00:00)", "/mnt/idea0/2024-05-19/001/" + at + "[0].h264", false},
      {"its start alone", "/mnt/idea0/2024-05-19/001/10.00.00" + at + "[0].h264", true},
      {"any channel (000)", "/mnt/idea0/2024-05-19/000/10.00.00-10.06.00" + at + "[0].h264", true},
      {"the listing's repeat number", "/mnt/idea0/2024-05-19/001/10.00.00-10.06.00" + at + "[3].h264", true},
      {"another repeat number", "/mnt/idea0/2024-05-19/001/10.00.00-10.06.00" + at + "[7].h264", false},
      {"the next day's folder", "/mnt/idea0/2024-05-20/001/10.00.00-10.06.00" + at + "[0].h264", false},
      {"the day before's folder", "/mnt/idea0/2024-05-18/001/10.00.00-10.06.00" + at + "[3].h264", false},
      {"another month's folder", "/mnt/idea0/2024-06-19/001/10.00.00-10.06.00" + at + "[3].h264", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opens(c.path), c.opens) << c.what << ": " << c.path;
}

TEST_F(NamedRecording, EveryNameTheListingAndThePanelWriteOpens) {
  // The listing: every day of every partition's calendar, every channel
  // folder, as `recfs-inspect list` walks them.
  std::vector<std::string> listed;
  for (unsigned disk = 0; disk < 2; ++disk) {
    CFSFile cal;
    ASSERT_TRUE(cal.Open(calendar_path_build(disk, 0).c_str(), CFSFile::modeRead));
    uint8_t bytes[kVyrMonthCalendarBytes];
    ASSERT_EQ(cal.Read(bytes, sizeof bytes), sizeof bytes);
    cal.Close();
    VyrMonthCalendar days;
    vyr_calendar_decode(bytes, &days);
    for (unsigned y = 0; y < kVyrCalendarYears; ++y)
      for (unsigned m = 1; m <= 12; ++m)
        for (unsigned d = 1; d <= 31; ++d) {
          if (!vyr_calendar_has_day(days, 2000 + y, m, d)) continue;
          for (unsigned ch = 0; ch < 4; ++ch) {
            RecordingPath folder;
            folder.disk = disk;
            folder.year = 2000 + y;
            folder.month = m;
            folder.day = d;
            folder.channel = ch;
            const std::string root = recording_folder_build(folder);
            CFSFileFind find;
            for (bool ok = find.FindFile((root + "*").c_str()); ok; ok = find.FindNextFile())
              listed.push_back(root + find.GetFileName());
            find.Close();
          }
        }
  }
  // Every recording is listed on the day it starts, by its own name (the
  // damaged date June 31st included).
  for (const StampedRec& r : recs_)
    EXPECT_NE(std::find(listed.begin(), listed.end(), r.path()), listed.end())
        << r.what << ": " << r.path() << " not among " << ::testing::PrintToString(listed);
  for (const std::string& path : listed) EXPECT_TRUE(opens(path)) << path;

  // The panel's names: the listing of each day of disk a and channel, named
  // with letter a and repeat number 0 under the folder of the day listed.
  int panel_names = 0, across_midnight = 0;
  for (const StampedRec& day_of : recs_) {
    if (day_of.disk != 0) continue;
    const PackedDateTime day = day_of.start >> 17 << 17;
    std::vector<VyrFileInfo> found(64);
    uint32_t count = static_cast<uint32_t>(found.size());
    if (vyr_find_files(day_of.channel, day, day | (23u << 12 | 59u << 6 | 59u), &count, found.data(), 0xFF, 0, 35,
                       2) != 0)
      count = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const VyrFileInfo& f = found[i];
      if (f.disk_no != 0) continue;  // the panel shows the first disk's recordings only
      RecordingPath p;
      p.year = 2000 + vyr_time_year(day);
      p.month = vyr_time_month(day);
      p.day = vyr_time_day(day);
      p.channel = f.channel;
      p.start_hour = vyr_time_hour(f.start_time);
      p.start_minute = vyr_time_minute(f.start_time);
      p.start_second = vyr_time_second(f.start_time);
      p.end_hour = vyr_time_hour(f.end_time);
      p.end_minute = vyr_time_minute(f.end_time);
      p.end_second = vyr_time_second(f.end_time);
      p.first_cluster = f.first_cluster_no;
      const std::string path = recording_path_build(p);
      ++panel_names;
      if (vyr_time_day(f.start_time) != p.day) ++across_midnight;
      EXPECT_TRUE(opens(path)) << path;
    }
  }
  EXPECT_GE(panel_names, 5);
  EXPECT_GE(across_midnight, 1) << "the recording across midnight under the next day";
}

TEST_F(NamedRecording, ARecordKeptAcrossARescanDoesNotOpenTheDiskNowFirst) {
  std::vector<VyrFileInfo> found(8);
  uint32_t count = static_cast<uint32_t>(found.size());
  ASSERT_EQ(vyr_find_files(0, may(19, 0, 0, 0), may(19, 12, 0, 0), &count, found.data(), 0xFF, 0, 35, 2), 0);
  ASSERT_EQ(count, 1u);
  const VyrFileInfo a_info = found[0];
  ASSERT_EQ(a_info.disk_no, 0u);
  ASSERT_EQ(a_info.first_cluster_no, a().first);

  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_open(&h), 0);
  EXPECT_EQ(vyr_file_goto_info(h, &a_info), 0);
  vyr_file_close(h);

  // Disk b alone: it is disk 0 now, with another recording at that cluster.
  ::setenv("RECFS_DISKS", d1_.c_str(), 1);
  start_library();
  ASSERT_EQ(vyr_file_open(&h), 0);
  EXPECT_EQ(vyr_file_goto_info(h, &a_info), FS_NO_EXIST_FILE);
  // Disk b's own record opens.
  count = static_cast<uint32_t>(found.size());
  ASSERT_EQ(vyr_find_files(0, may(19, 12, 0, 0), may(19, 18, 0, 0), &count, found.data(), 0xFF, 0, 35, 2), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(vyr_file_goto_info(h, &found[0]), 0);
  vyr_file_close(h);
}

namespace {

// Two disks whose first usable cluster holds the same recording (channel,
// times of day, repeat number) on different days, as a recorder that cuts
// its files on the hour writes them: disk b's two days after disk a's.
class TwoDaysApart : public TwoDiskMount {
 protected:
  void SetUp() override {
    TwoDiskMount::SetUp();
    recs_ = {
        {.what = "disk a, the 19th", .disk = 0, .part = 0, .channel = 0, .start = may(19, 10, 0, 0),
         .end = may(19, 10, 30, 0), .repeat_no = 1},
        {.what = "disk b, the 21st", .disk = 1, .part = 0, .channel = 0, .start = may(21, 10, 0, 0),
         .end = may(21, 10, 30, 0), .repeat_no = 1},
    };
    Mount();
  }

  // A recording's path with another disk letter, date folder or name.
  static std::string with(const StampedRec& r, int disk, const std::string& name = std::string()) {
    StampedRec other = r;
    other.disk = disk;
    if (name.empty()) return other.path();
    return other.folder() + name;
  }
};

}  // namespace

TEST_F(TwoDaysApart, ANameOpensOnlyOnTheDiskAndDayItNames) {
  const StampedRec& a = recs_[0];
  const StampedRec& b = recs_[1];
  ASSERT_EQ(a.first, b.first);
  bool opened = false;
  EXPECT_TRUE(read_all(a.path(), &opened) == a.stream()) << a.path();
  EXPECT_TRUE(read_all(b.path(), &opened) == b.stream()) << b.path();
  const struct {
    const char* what;
    std::string path;
  } refused[] = {
      {"disk a's name under letter b", with(a, 1)},
      {"disk b's name under letter a", with(b, 0)},
      {"disk a's name, by time, under letter b", with(a, 1, "10.00.00-10.30.00[R][@0][1].h264")},
      {"by time, a start at which nothing starts", with(a, 0, "10.15.00-10.30.00[R][@0][0].h264")},
      {"by time, another repeat number", with(a, 0, "10.00.00-10.30.00[R][@0][2].h264")},
  };
  for (const auto& c : refused) {
    EXPECT_TRUE(read_all(c.path, &opened).empty()) << c.what << ": " << c.path;
    EXPECT_FALSE(opened) << c.what << ": " << c.path;
  }
  // By time, the name's own disk, day and start: its recording.
  EXPECT_TRUE(read_all(with(a, 0, "10.00.00-10.30.00[R][@0][1].h264"), &opened) == a.stream());
  EXPECT_TRUE(read_all(with(b, 1, "10.00.00-10.30.00[R][@0][0].h264"), &opened) == b.stream());

  // A rescan that leaves disk b alone makes it disk a: disk a's old name
  // (now disk b's letter's place) does not open disk b's other day.
  ::setenv("RECFS_DISKS", d1_.c_str(), 1);
  start_library();
  EXPECT_FALSE(opens(a.path())) << a.path();
  EXPECT_TRUE(opens(with(b, 0))) << with(b, 0);
}

// A recording that starts and ends in the same second: its listed name
// (the two times equal) opens before and after searches by time, which
// count such a cluster as one second long.
namespace {
class ZeroLengthRecording : public TwoDiskMount {};
}  // namespace

TEST_F(ZeroLengthRecording, OpensByItsListedNameAfterATimeSearch) {
  recs_ = {
      {.what = "before", .disk = 0, .part = 0, .channel = 2, .start = may(19, 9, 0, 0), .end = may(19, 9, 30, 0)},
      {.what = "zero length", .disk = 0, .part = 0, .channel = 2, .start = may(19, 10, 0, 0),
       .end = may(19, 10, 0, 0), .clusters = 1},
      {.what = "after", .disk = 0, .part = 0, .channel = 2, .start = may(19, 11, 0, 0), .end = may(19, 11, 30, 0)},
  };
  Mount(false);
  const StampedRec& zero = recs_[1];

  std::vector<std::string> listed;
  CFSFileFind find;
  for (bool ok = find.FindFile((zero.folder() + "*").c_str()); ok; ok = find.FindNextFile())
    listed.push_back(find.GetFileName());
  find.Close();
  ASSERT_NE(std::find(listed.begin(), listed.end(), zero.name("h264")), listed.end())
      << ::testing::PrintToString(listed);
  bool opened = false;
  EXPECT_TRUE(read_all(zero.path(), &opened) == zero.stream());
  // Searches by time: a listing of the day and a name without its cluster.
  std::vector<VyrFileInfo> found(8);
  uint32_t count = uint32_t(found.size());
  vyr_find_files(2, may(19, 0, 0, 0), may(19, 23, 59, 59), &count, found.data(), 0xFF, 0, 0xFF, 2);
  const std::string by_time = zero.folder() + "10.00.00-10.00.00[R][@0][0].h264";
  EXPECT_TRUE(read_all(by_time, &opened) == zero.stream()) << by_time;
  EXPECT_TRUE(read_all(zero.path(), &opened) == zero.stream()) << zero.path();
  EXPECT_TRUE(opened);
}

namespace {

// Recordings that names without their cluster must tell apart (the same
// start on both partitions of disk a, several in one second of a channel,
// one alone in its second at the start of disk b), and recordings whose
// names by cluster must open under the days they run on and no other date
// folder (across the end of a month or year, a damaged date, a damaged
// end). Each partition's recordings lie in time order from its first usable
// cluster.
class NameTable : public TwoDiskMount {
 protected:
  void SetUp() override {
    TwoDiskMount::SetUp();
    const uint32_t none = 0xFFFFFFFFu;
    recs_ = {
        {.what = "08:00 on partition 0", .disk = 0, .part = 0, .channel = 0, .start = may(19, 8, 0, 0),
         .end = may(19, 8, 10, 0)},
        {.what = "08:00 on partition 1", .disk = 0, .part = 1, .channel = 0, .start = may(19, 8, 0, 0),
         .end = may(19, 8, 10, 0)},
        {.what = "09:00 repeat 1", .disk = 0, .part = 0, .channel = 0, .start = may(19, 9, 0, 0),
         .end = may(19, 9, 10, 0), .repeat_no = 1},
        {.what = "09:00 repeat 2", .disk = 0, .part = 0, .channel = 0, .start = may(19, 9, 0, 0),
         .end = may(19, 9, 20, 0), .repeat_no = 2},
        {.what = "09:30 stream type 0", .disk = 0, .part = 0, .channel = 0, .start = may(19, 9, 30, 0),
         .end = may(19, 9, 40, 0)},
        {.what = "09:30 stream type 1", .disk = 0, .part = 0, .channel = 0, .start = may(19, 9, 30, 0),
         .end = may(19, 9, 50, 0), .stream_type = 1},
        // 0 seconds: every cluster starts in the same second.
        {.what = "10:00 0 s repeat 1", .disk = 0, .part = 0, .channel = 0, .start = may(19, 10, 0, 0),
         .end = may(19, 10, 0, 0), .repeat_no = 1},
        {.what = "10:00 0 s repeat 2", .disk = 0, .part = 0, .channel = 0, .start = may(19, 10, 0, 0),
         .end = may(19, 10, 0, 0), .repeat_no = 2},
        // Alone in its second, at the first usable cluster of disk b (its
        // length tells its bytes from those at that cluster of disk a).
        {.what = "11:00 0 s alone", .disk = 1, .part = 0, .channel = 0, .start = may(19, 11, 0, 0),
         .end = may(19, 11, 0, 0), .clusters = 5, .repeat_no = 3},
        {.what = "across May 31st", .disk = 0, .part = 0, .channel = 1, .start = packed_time(2024, 5, 31, 23, 50, 0),
         .end = packed_time(2024, 6, 1, 0, 10, 0)},
        {.what = "across the new year", .disk = 0, .part = 0, .channel = 1,
         .start = packed_time(2024, 12, 31, 23, 50, 0), .end = packed_time(2025, 1, 1, 0, 10, 0)},
        {.what = "month 13", .disk = 0, .part = 0, .channel = 1, .start = packed_time(2024, 13, 5, 10, 0, 0),
         .end = packed_time(2024, 13, 5, 10, 30, 0)},
        {.what = "across February 28th", .disk = 0, .part = 0, .channel = 1,
         .start = packed_time(2025, 2, 28, 23, 50, 0), .end = packed_time(2025, 3, 1, 0, 10, 0)},
        {.what = "across February 29th", .disk = 0, .part = 0, .channel = 1,
         .start = packed_time(2028, 2, 28, 23, 50, 0), .end = packed_time(2028, 3, 1, 0, 10, 0)},
        {.what = "end 0xFFFFFFFF", .disk = 0, .part = 1, .channel = 1, .start = may(19, 12, 0, 0), .end = none},
        {.what = "end before start", .disk = 0, .part = 1, .channel = 1, .start = may(19, 13, 0, 0),
         .end = may(10, 13, 30, 0)},
        {.what = "over two midnights", .disk = 0, .part = 1, .channel = 1, .start = may(19, 14, 0, 0),
         .end = may(21, 0, 10, 0)},
    };
    Mount();
  }

  // The index of the recording of that description.
  size_t at(const char* what) const {
    for (size_t i = 0; i < recs_.size(); ++i)
      if (std::string(recs_[i].what) == what) return i;
    ADD_FAILURE() << "no recording " << what;
    return 0;
  }

  // Opens a name and tells which recording it delivered, byte for byte:
  // "none" when it does not open, "other bytes" when it opens something
  // else.
  std::string opened_by(const std::string& path) const {
    bool opened = false;
    const std::string bytes = read_all(path, &opened);
    if (!opened) return "none";
    for (const StampedRec& r : recs_)
      if (bytes == r.stream()) return r.what;
    return "other bytes";
  }

  // The recording's listed name under another partition, date or channel folder.
  std::string under(const char* what, const char* folder, const std::string& name = std::string()) const {
    const StampedRec& r = recs_[at(what)];
    return "/mnt/idea" + std::string(folder) + "/" + (name.empty() ? r.name("h264") : name);
  }
};

}  // namespace

TEST_F(NameTable, EveryRecordingIsListedAndOpensByItsListedName) {
  for (const StampedRec& r : recs_) {
    std::vector<std::string> listed;
    CFSFileFind find;
    for (bool ok = find.FindFile((r.folder() + "*").c_str()); ok && listed.size() < 32; ok = find.FindNextFile())
      listed.push_back(find.GetFileName());
    find.Close();
    EXPECT_NE(std::find(listed.begin(), listed.end(), r.name("h264")), listed.end())
        << r.what << ": " << r.path() << " not among " << ::testing::PrintToString(listed);
    EXPECT_EQ(opened_by(r.path()), r.what) << r.path();
  }
}

TEST_F(NameTable, ANameWithoutItsClusterOpensTheRecordingItNames) {
  const struct {
    std::string path;
    const char* opens;  // the recording, or "none"
  } cases[] = {
      // The same start on both partitions: each partition's own.
      {"/mnt/idea0/2024-05-19/001/08.00.00-08.10.00[R][@0][0].h264", "08:00 on partition 0"},
      {"/mnt/idea1/2024-05-19/001/08.00.00-08.10.00[R][@0][0].h264", "08:00 on partition 1"},
      {"/mnt/idea1/2024-05-19/000/08.00.00-08.10.00[R][@0][0].h264", "08:00 on partition 1"},
      // Two starts in one second: the end and the repeat number choose, 0 any.
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.10.00[R][@0][0].h264", "09:00 repeat 1"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.10.00[R][@0][1].h264", "09:00 repeat 1"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.20.00[R][@0][0].h264", "09:00 repeat 2"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.20.00[R][@0][2].h264", "09:00 repeat 2"},
      {"/mnt/idea0/2024-05-19/001/09.00.00[R][@0][2].h264", "09:00 repeat 2"},
      {"/mnt/idea0/2024-05-19/001/09.00.00[R][@0][0].h264", "09:00 repeat 1"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.20.00[R][@0][1].h264", "none"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.10.00[R][@0][2].h264", "none"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.15.00[R][@0][0].h264", "none"},
      {"/mnt/idea0/2024-05-19/001/09.00.00-09.10.00[R][@0][3].h264", "none"},
      {"/mnt/idea1/2024-05-19/001/09.00.00-09.10.00[R][@0][0].h264", "none"},
      {"/mnt/idea0/2024-05-19/002/09.00.00-09.10.00[R][@0][0].h264", "none"},
      {"/mnt/idea0/2024-05-20/001/09.00.00-09.10.00[R][@0][0].h264", "none"},
      // The same start and repeat number, another stream type and end.
      {"/mnt/idea0/2024-05-19/001/09.30.00-09.40.00[R][@0][0].h264", "09:30 stream type 0"},
      {"/mnt/idea0/2024-05-19/001/09.30.00-09.50.00[R][@0][0].h264", "09:30 stream type 1"},
      {"/mnt/idea0/2024-05-19/000/09.30.00-09.50.00[R][@0][0].h264", "09:30 stream type 1"},
      // 0-second recordings, two in one second and one alone.
      {"/mnt/idea0/2024-05-19/001/10.00.00-10.00.00[R][@0][1].h264", "10:00 0 s repeat 1"},
      {"/mnt/idea0/2024-05-19/001/10.00.00-10.00.00[R][@0][2].h264", "10:00 0 s repeat 2"},
      {"/mnt/idea0/2024-05-19/001/10.00.00-10.00.00[R][@0][0].h264", "10:00 0 s repeat 1"},
      {"/mnt/idea0/2024-05-19/001/10.00.00-10.00.00[R][@0][3].h264", "none"},
      {"/mnt/ideb0/2024-05-19/001/11.00.00-11.00.00[R][@0][0].h264", "11:00 0 s alone"},
      {"/mnt/ideb0/2024-05-19/001/11.00.00-11.00.00[R][@0][3].h264", "11:00 0 s alone"},
      {"/mnt/ideb0/2024-05-19/001/11.00.00-11.00.00[R][@0][1].h264", "none"},
      {"/mnt/ideb0/2024-05-19/001/11.00.01-11.00.01[R][@0][0].h264", "none"},
      {"/mnt/idea0/2024-05-19/001/11.00.00-11.00.00[R][@0][0].h264", "none"},
      // Damaged dates and ends by time, under their listed folders.
      {"/mnt/idea0/2024-13-05/002/10.00.00-10.30.00[R][@0][0].h264", "month 13"},
      {"/mnt/idea1/2024-05-19/002/12.00.00-31.63.63[R][@0][0].h264", "end 0xFFFFFFFF"},
      {"/mnt/idea1/2024-05-19/002/13.00.00-13.30.00[R][@0][0].h264", "end before start"},
      {"/mnt/idea1/2024-05-20/002/12.00.00-31.63.63[R][@0][0].h264", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(opened_by(c.path), c.opens) << c.path;
}

TEST_F(NameTable, ANameByItsClusterOpensOnlyUnderTheDaysItRunsOnOrItsListedFolder) {
  const struct {
    const char* what;
    const char* folder;  // partition, date and channel
    bool opens;
  } cases[] = {
      {"across May 31st", "0/2024-05-31/002", true},
      {"across May 31st", "0/2024-06-01/002", true},
      {"across May 31st", "0/2024-06-00/002", false},
      {"across May 31st", "0/2024-05-30/002", false},
      {"across May 31st", "0/2024-06-02/002", false},
      {"across May 31st", "1/2024-05-31/002", false},
      {"across May 31st", "0/2024-06-01/001", false},
      {"across the new year", "0/2024-12-31/002", true},
      {"across the new year", "0/2025-01-01/002", true},
      {"across the new year", "0/2024-13-01/002", false},
      {"across the new year", "0/2024-15-31/002", false},
      {"across the new year", "0/2025-00-00/002", false},
      {"across the new year", "0/2025-01-00/002", false},
      {"month 13", "0/2024-13-05/002", true},
      {"month 13", "0/2024-13-06/002", false},
      {"month 13", "0/2024-12-05/002", false},
      {"month 13", "0/2025-01-05/002", false},
      {"across February 28th", "0/2025-02-28/002", true},
      {"across February 28th", "0/2025-03-01/002", true},
      {"across February 28th", "0/2025-02-29/002", false},
      {"across February 28th", "0/2025-02-30/002", false},
      {"across February 28th", "0/2025-02-31/002", false},
      {"across February 28th", "0/2025-03-00/002", false},
      {"across February 29th", "0/2028-02-29/002", true},
      {"across February 29th", "0/2028-03-01/002", true},
      {"across February 29th", "0/2028-02-30/002", false},
      {"end 0xFFFFFFFF", "1/2024-05-19/002", true},
      {"end 0xFFFFFFFF", "1/2024-05-20/002", false},
      {"end 0xFFFFFFFF", "1/2024-05-28/002", false},
      {"end 0xFFFFFFFF", "1/2024-12-01/002", false},
      {"end 0xFFFFFFFF", "1/2063-15-31/002", false},
      {"end before start", "1/2024-05-19/002", true},
      {"end before start", "1/2024-05-10/002", false},
      {"end before start", "1/2024-05-15/002", false},
      {"over two midnights", "1/2024-05-19/002", true},
      {"over two midnights", "1/2024-05-20/002", true},
      {"over two midnights", "1/2024-05-21/002", true},
      {"over two midnights", "1/2024-05-22/002", false},
      {"over two midnights", "1/2024-05-18/002", false},
  };
  for (const auto& c : cases) {
    const std::string path = under(c.what, c.folder);
    EXPECT_EQ(opened_by(path), c.opens ? c.what : "none") << path;
  }
}
