// The test mount: recorder paths through CFSFile and CFSFileFind, backed by
// a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/month_calendar.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "recfs/tests/support/test_mount.h"

namespace {

// Channel indexes are 0-based, while folders are numbered from 1 (channel 2 lists under "003").
// Minute + 29 and second 59 give names like "10.00.00-10.29.59", and the cluster appears in hex
// after "@".
RecordingPath Recording(unsigned channel, unsigned hour, unsigned minute, uint32_t cluster) {
  RecordingPath p;
  p.year = 2014;
  p.month = 5;
  p.day = 19;
  p.channel = channel;
  p.start_hour = hour;
  p.start_minute = minute;
  p.end_hour = hour;
  p.end_minute = minute + 29;
  p.end_second = 59;
  p.has_times = true;
  p.first_cluster = cluster;
  return p;
}

// A fixed pattern per seed, so any slice read back can be compared with the same slice of the
// source.
std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

class TestMountFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    mount_ = std::make_unique<TestMount>(dir_);
  }
  // The mount is destroyed here, before the fixture's TempDir is removed.
  void TearDown() override { mount_.reset(); }

  orvane_test::TempDir tmp_;
  // Members are built in declaration order: tmp_ comes first, so its path exists when dir_ is
  // built.
  const std::string dir_ = tmp_.path();
  std::unique_ptr<TestMount> mount_;
};

}  // namespace

// The "/mnt" prefix is dropped and the rest is appended to the folder. A non-recorder path, or any
// "." or ".." component, gives an empty string.
TEST_F(TestMountFixture, MapsRecorderPathsOntoTheFolder) {
  EXPECT_EQ(mount_->HostPath("/mnt/idea0/2014-05-19/003/x.h264"),
            dir_ + "/idea0/2014-05-19/003/x.h264");
  EXPECT_EQ(mount_->HostPath("/mnt/usb/x.h264"), "");
  EXPECT_EQ(mount_->HostPath("/mnt/idea0/../../etc/passwd"), "");
  EXPECT_EQ(mount_->HostPath("/mnt/idea0/./x.h264"), "");
}

TEST_F(TestMountFixture, RecordingReadsThroughCFSFile) {
  std::string data = Bytes(100000, 1);
  std::string path = mount_->AddRecording(Recording(2, 10, 0, 0x1a2b), data);
  ASSERT_EQ(path, "/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264");

  CFSFile f;
  ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead));
  EXPECT_EQ(f.GetLength(), data.size());
  EXPECT_EQ(f.GetPosition(), 0u);
  std::string got(32768, '\0');
  ASSERT_EQ(f.Read(got.data(), 32768), 32768u);
  EXPECT_EQ(got, data.substr(0, 32768));
  // Origin 0 seeks from the start of the data. Of the 100000 bytes only 10000 remain past 90000,
  // so the read comes back short.
  EXPECT_EQ(f.Seek(90000, 0), 90000u);
  EXPECT_EQ(f.Read(got.data(), 32768), 10000u);
  EXPECT_EQ(got.substr(0, 10000), data.substr(90000));
}

// Only .h264 recordings that exist and the WorkDirectory calendar open.
TEST_F(TestMountFixture, OpensOnlyRecordingsAndCalendars) {
  mount_->AddRecording(Recording(0, 8, 0, 5), "x");
  CFSFile f;
  EXPECT_FALSE(f.Open("/mnt/idea0/2014-05-19/001/other.avi", CFSFile::modeRead));
  EXPECT_FALSE(f.Open("/mnt/idea0/2014-05-19/001/missing.h264", CFSFile::modeRead));
  EXPECT_TRUE(f.Open("/mnt/idea0/WorkDirectory", CFSFile::modeRead));
}

// The listing follows start time, not the order of adding. The channel 1 recording lists in folder
// 002 and is missing here.
TEST_F(TestMountFixture, ListsAChannelFolderInStartOrder) {
  mount_->AddRecording(Recording(0, 11, 0, 0x30), Bytes(5000, 3));
  mount_->AddRecording(Recording(0, 9, 0, 0x10), Bytes(3 * 1024 * 1024, 2));
  mount_->AddRecording(Recording(1, 9, 30, 0x20), Bytes(10, 4));  // another channel

  CFSFileFind find;
  std::vector<std::string> names;
  std::vector<uint64_t> kb;
  for (bool ok = find.FindFile("/mnt/idea0/2014-05-19/001/*"); ok; ok = find.FindNextFile()) {
    names.push_back(find.GetFileName());
    kb.push_back(find.GetLengthKB());
  }
  // The root is the pattern without its "*", so it can be joined with a listed name.
  EXPECT_EQ(find.GetRoot(), "/mnt/idea0/2014-05-19/001/");
  find.Close();
  EXPECT_EQ(names, (std::vector<std::string>{"09.00.00-09.29.59[R][@10][0].h264",
                                             "11.00.00-11.29.59[R][@30][0].h264"}));
  // Sizes in KB are rounded down: 3 MiB gives 3072, and 5000 bytes gives 4, not 5.
  EXPECT_EQ(kb, (std::vector<uint64_t>{3072, 4}));
  // The day's listing reopens through the root and the name.
  CFSFile f;
  EXPECT_TRUE(f.Open(("/mnt/idea0/2014-05-19/001/" + names[0]).c_str(), CFSFile::modeRead));
  EXPECT_FALSE(find.FindFile("/mnt/idea0/2014-05-20/001/*"));  // a day without recordings
}

TEST_F(TestMountFixture, SearchReportsTheStartAsTime) {
  mount_->AddRecording(Recording(0, 10, 0, 1), "x");
  FsFindData entry = {};
  const FileOps* ops = lookup_mount_ops("/mnt/idea0/2014-05-19/001/*");
  // A handle of -1 means failure. The entry gives the start as Unix seconds and the size in bytes
  // ("x" is 1).
  intptr_t h = ops->findfirst("/mnt/idea0/2014-05-19/001/*", &entry);
  ASSERT_NE(h, -1);
  EXPECT_EQ(entry.time, 1400493600);  // 2014-05-19 10:00:00 UTC
  EXPECT_EQ(entry.size, 1u);
  EXPECT_EQ(ops->findclose(h), 0);
}

// idea0's calendar holds only partition 0: the partition 1 recording on the 1st leaves that day
// unmarked.
TEST_F(TestMountFixture, CalendarMarksTheDaysWithRecordings) {
  mount_->AddRecording(Recording(0, 10, 0, 1), "x");
  RecordingPath later = Recording(4, 10, 0, 2);
  later.year = 2021;
  later.month = 12;
  later.day = 31;
  mount_->AddRecording(later, "y");
  RecordingPath other_partition = Recording(0, 10, 0, 3);
  other_partition.partition = 1;
  other_partition.day = 1;
  mount_->AddRecording(other_partition, "z");

  CFSFile f;
  ASSERT_TRUE(f.Open("/mnt/idea0/WorkDirectory", CFSFile::modeRead));
  uint8_t bytes[kVyrMonthCalendarBytes];
  ASSERT_EQ(f.Read(bytes, sizeof bytes), sizeof bytes);
  VyrMonthCalendar cal;
  vyr_calendar_decode(bytes, &cal);
  EXPECT_TRUE(vyr_calendar_has_day(cal, 2014, 5, 19));
  EXPECT_TRUE(vyr_calendar_has_day(cal, 2021, 12, 31));
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2014, 5, 1));  // on partition 1
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2014, 5, 20));
}

TEST_F(TestMountFixture, BehavesLikeTheRecorderMountOtherwise) {
  mount_->AddRecording(Recording(0, 10, 0, 1), "line\n");
  const std::string path = "/mnt/idea0/2014-05-19/001/10.00.00-10.29.59[R][@1][0].h264";
  CFSFile f;
  ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead));
  char buf[16];
  // The test expects no line even though the recording's bytes are "line\n".
  EXPECT_EQ(f.ReadString(buf, sizeof buf), nullptr);  // fgets finds no line
  // An access check on any recorder path succeeds, even one with nothing in it. Removing and
  // creating entries are refused.
  EXPECT_TRUE(ops_access("/mnt/idea9/anything", 0));
  EXPECT_FALSE(ops_remove(path.c_str()));
  EXPECT_FALSE(ops_mkdir("/mnt/idea0/new"));
  uint64_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(ops_diskfree("/mnt/idea0", &a, &b, &c));
  EXPECT_GT(b, 0u);
  // An item size of 0 reads no item.
  FileOps ops = lookup_mount_ops_copy(path.c_str());
  void* s = ops.fopen(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  // An item size of 0 reads no item.
  EXPECT_EQ(ops.fread(buf, 0, 4, s), 0u);
  EXPECT_EQ(ops.fclose(s), 0);
}

// Destroying the TestMount takes its registration out of the table.
TEST_F(TestMountFixture, UnmountsOnDestruction) {
  EXPECT_NE(lookup_mount_ops("/mnt/idea0/WorkDirectory"), &default_fs_ops);
  mount_.reset();
  EXPECT_EQ(lookup_mount_ops("/mnt/idea0/WorkDirectory"), &default_fs_ops);
}

// A player's index thread may still open a file while a test takes its
// mount down: the opens before succeed, the ones after fail, and none reads
// the mount being destroyed (the sanitizer build of this suite checks that).
TEST_F(TestMountFixture, AnOpenFromAnotherThreadWhileUnmountingFailsCleanly) {
  const std::string path = mount_->AddRecording(Recording(0, 10, 0, 1), Bytes(100, 2));
  const FileOps ops = lookup_mount_ops_copy(path.c_str());  // taken while mounted
  void* first = ops.fopen(path.c_str(), "rb");
  ASSERT_NE(first, nullptr);
  ops.fclose(first);

  std::thread opener([&] {
    for (;;) {
      void* s = ops.fopen(path.c_str(), "rb");
      if (!s) return;  // the mount is gone
      ops.fclose(s);
    }
  });
  mount_.reset();
  opener.join();
  EXPECT_EQ(ops.fopen(path.c_str(), "rb"), nullptr);
}
