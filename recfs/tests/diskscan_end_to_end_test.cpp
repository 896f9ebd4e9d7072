// The disk scan end to end, on built images with stamped data: a disk with
// a recording partition and a partition of driver type 2, and a second
// disk.  The scan mounts them at "/mnt", the calendar marks exactly the days
// its rules allow, CFSFileFind lists every day and channel by the exact
// recording names, and CFSFile delivers each recording's stamped bytes.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/mount/record_calendar.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"
#include "recfs/tests/support/two_disk_fixture.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint32_t kSpc = kTwoDiskSpc;
constexpr uint32_t kBig = kTwoDiskBig;
using Rec = StampedRec;

uint32_t may(int day, int h, int m, int s) { return packed_time(2014, 5, day, h, m, s); }

std::vector<Rec> Fixture() {
  return {
      // Disk 0, partition 0 (driver type 0), in cluster order.
      {"video", 0, 0, 2, may(19, 10, 0, 0), may(19, 10, 10, 0), kBig, kSpc, 1, 0, true},
      {"behind a TQEN header", 0, 0, 2, may(19, 10, 30, 0), may(19, 10, 40, 0), kBig, 10, 1, 3 * 512 + 100, true},
      {"150 KB", 0, 0, 4, may(19, 11, 0, 0), may(19, 11, 10, 0), 19, 12},
      {"3 seconds", 0, 0, 5, may(19, 12, 0, 0), may(19, 12, 0, 3)},
      {"4 seconds", 0, 0, 6, may(19, 13, 0, 0), may(19, 13, 0, 4), kBig, kSpc, 1, 0, true},
      {"picture", 0, 0, 7, may(19, 14, 0, 0), may(19, 14, 0, 5), kBig, kSpc, 0},
      {"across midnight", 0, 0, 8, may(19, 23, 59, 58), may(20, 0, 10, 0), kBig, kSpc, 1, 0, true},
      {"another day", 0, 0, 0, may(21, 9, 0, 0), may(21, 9, 30, 0), kBig, kSpc, 1, 0, true},
      {"dated 2063", 0, 0, 0, packed_time(2063, 1, 2, 10, 0, 0), packed_time(2063, 1, 2, 10, 10, 0)},
      // Disk 0, partition 1 (driver type 2).
      {"type-2 partition", 0, 1, 2, may(19, 15, 0, 0), may(19, 15, 10, 0)},
      // Disk 1, partition 0: same partition number and day as disk 0's.
      {"second disk", 1, 0, 3, may(19, 10, 5, 0), may(19, 10, 15, 0)},
  };
}

class DiskScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    recs_ = Fixture();
    const auto [d0, d1] = write_two_disks(recs_, env_);
    disks_ = d0 + ":" + d1;
    ::setenv("RECFS_DISKS", disks_.c_str(), 1);
  }

  void TearDown() override {
    for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
  }

  // Every marked (partition, date, channel) of the calendar, and the mask.
  static std::set<std::string> Marks(const RecordCalendar& cal) {
    std::set<std::string> out;
    for (unsigned p = 0; p < kCalendarPartitions; ++p)
      for (unsigned y = 0; y < kCalendarYears; ++y)
        for (unsigned m = 0; m < 12; ++m)
          for (unsigned d = 0; d < 31; ++d)
            for (unsigned c = 0; c < kCalendarChannels; ++c)
              if (cal.days[p][y][m][d] & (1u << c)) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "idea%u/%04u-%02u-%02u/%03u", p, 2000 + y, m + 1, d + 1, c + 1);
                out.insert(buf);
              }
    return out;
  }

  std::set<std::string> ExpectedMarks() const {
    std::set<std::string> out;
    for (const Rec& r : recs_)
      if (r.marks) {
        std::string f = r.folder();  // "/mnt/idea0/2014-05-19/003/"
        out.insert(f.substr(5, f.size() - 6));
      }
    return out;
  }

  static std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    CFSFileFind find;
    for (bool ok = find.FindFile((folder + "*").c_str()); ok; ok = find.FindNextFile())
      names.push_back(find.GetFileName());
    EXPECT_TRUE(names.empty() || find.GetRoot() == folder) << find.GetRoot();
    find.Close();
    return names;
  }

  MountingEnv env_;
  std::vector<Rec> recs_;
  std::string disks_;
};

}  // namespace

TEST_F(DiskScanTest, CalendarMarksExactlyTheQualifyingDaysOfTheFirstDisk) {
  EXPECT_EQ(disk_scan(), 2);  // type-0 partitions: disk 0's first and disk 1's
  EXPECT_EQ(g_calendar.partition_mask, 1u);
  EXPECT_EQ(Marks(g_calendar), ExpectedMarks());
  // The day after the recording across midnight stays empty.
  EXPECT_EQ(record_calendar_channels(g_calendar, 0, 2014, 5, 20), 0u);

  // A second scan starts over and gives the same calendar.
  auto first = std::make_unique<RecordCalendar>(g_calendar);
  EXPECT_EQ(disk_scan(), 2);
  EXPECT_EQ(std::memcmp(first.get(), &g_calendar, sizeof g_calendar), 0);
  EXPECT_TRUE(env_.images_untouched());
}

TEST_F(DiskScanTest, ListsEveryDayAndChannelByTheExactNames) {
  ASSERT_EQ(disk_scan(), 2);
  std::map<std::string, std::vector<const Rec*>> by_folder;
  for (const Rec& r : recs_) by_folder[r.folder()].push_back(&r);
  for (auto& [folder, recs] : by_folder) {
    std::sort(recs.begin(), recs.end(), [](const Rec* a, const Rec* b) { return a->start < b->start; });
    std::vector<std::string> want;
    // A search names its entries by the kind of the first recording it met.
    for (const Rec* r : recs) want.push_back(r->name(recs.front()->av ? "h264" : "jpg"));
    EXPECT_EQ(List(folder), want) << folder;
  }
  // The recording across midnight is not listed for the next day, and
  // nothing is listed for a channel without recordings.
  EXPECT_TRUE(List("/mnt/idea0/2014-05-20/009/").empty());
  EXPECT_TRUE(List("/mnt/idea0/2014-05-19/032/").empty());
  EXPECT_TRUE(List("/mnt/ideb0/2014-05-19/003/").empty());
}

TEST_F(DiskScanTest, ReadsEveryRecordingsStampedBytes) {
  ASSERT_EQ(disk_scan(), 2);
  for (const Rec& r : recs_) {
    SCOPED_TRACE(r.what);
    const std::string path = r.folder() + r.name(r.av ? "h264" : "jpg");
    const std::string want = r.stream();
    CFSFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead)) << path;
    ASSERT_EQ(f.GetLength(), want.size());
    // From the start, in 32 KiB blocks and then in odd pieces.
    for (uint32_t piece : {32768u, 1000u}) {
      ASSERT_EQ(f.Seek(0, 0), 0u);
      std::string got, buf(piece, '\0');
      for (uint32_t n; (n = f.Read(buf.data(), piece)) > 0;) got.append(buf.data(), n);
      EXPECT_TRUE(got == want) << "piece " << piece << ": " << got.size() << " of " << want.size() << " bytes";
    }
    // After seeks: from an unaligned place, from the end, back to the start.
    for (auto [offset, origin, pos] : {std::tuple<int32_t, int, uint32_t>{12345, 0, 12345},
                                       {-700, 2, static_cast<uint32_t>(want.size() - 700)},
                                       {-12345, 1, 4096}}) {
      if (origin == 1) {
        ASSERT_EQ(f.Seek(12345 + 4096, 0), 12345u + 4096);
      }
      ASSERT_EQ(f.Seek(offset, origin), pos);
      std::string buf(4096, '\0');
      uint32_t n = f.Read(buf.data(), 4096);
      ASSERT_EQ(n, std::min<size_t>(4096, want.size() - pos));
      EXPECT_TRUE(buf.substr(0, n) == want.substr(pos, n)) << offset << " from " << origin;
    }
    f.Close();
  }
}

TEST_F(DiskScanTest, TqenHeaderIsHiddenFromTheStream) {
  ASSERT_EQ(disk_scan(), 2);
  const Rec& r = recs_[1];
  ASSERT_EQ(r.header_len(), 3u * 512);
  CFSFile f;
  ASSERT_TRUE(f.Open((r.folder() + r.name("h264")).c_str(), CFSFile::modeRead));
  EXPECT_EQ(f.GetLength(), r.file_size() - 3 * 512);
  // Position 0 is byte 1,536 of the data area: the fourth stamped sector.
  char got[512];
  ASSERT_EQ(f.Read(got, sizeof got), sizeof got);
  SectorBytes want = expected_data_sector(r.part_start, r.first, 3);
  EXPECT_EQ(std::memcmp(got, want.data(), sizeof got), 0);
  EXPECT_NE(std::memcmp(got, "TQEN", 4), 0);
  // Seeking before the header fails and leaves the position alone.
  EXPECT_EQ(f.Seek(-1, 0), 0u);
  EXPECT_EQ(f.GetPosition(), 512u);
}

TEST_F(DiskScanTest, RescanStartsTheLibraryAgain) {
  ASSERT_EQ(disk_scan(), 2);
  const Rec& r = recs_[0];
  const std::string path = r.folder() + r.name("h264");
  CFSFile before;
  ASSERT_TRUE(before.Open(path.c_str(), CFSFile::modeRead));
  char buf[64];
  ASSERT_EQ(before.Read(buf, sizeof buf), sizeof buf);
  CFSFileFind search;
  ASSERT_TRUE(search.FindFile((r.folder() + "*").c_str()));

  ASSERT_EQ(disk_scan(), 2);
  EXPECT_EQ(before.Read(buf, sizeof buf), 0u);  // the stream turned invalid
  EXPECT_FALSE(search.FindNextFile());
  search.Close();
  before.Close();
  EXPECT_FALSE(before.IsOpen());
  CFSFile after;
  ASSERT_TRUE(after.Open(path.c_str(), CFSFile::modeRead));
  ASSERT_EQ(after.Read(buf, sizeof buf), sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), r.stream().substr(0, sizeof buf));
}

TEST_F(DiskScanTest, WithoutARecorderDiskTheCalendarIsEmpty) {
  ASSERT_EQ(disk_scan(), 2);
  ASSERT_NE(g_calendar.partition_mask, 0u);
  const std::string plain = env_.dir() + "/plain.img";
  FILE* f = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<char> zeros(64 * 512, 0);
  std::fwrite(zeros.data(), 1, zeros.size(), f);
  std::fclose(f);
  ::setenv("RECFS_DISKS", plain.c_str(), 1);
  EXPECT_EQ(disk_scan(), 0);
  EXPECT_TRUE(Marks(g_calendar).empty());
  EXPECT_EQ(g_calendar.partition_mask, 0u);
  CFSFile file;
  EXPECT_FALSE(file.Open((recs_[0].folder() + recs_[0].name("h264")).c_str(), CFSFile::modeRead));
}
