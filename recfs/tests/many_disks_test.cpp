// Many disks at once: more than 26 (two-letter disk names), more than 32 (a
// disk the table cannot take is reported), one image listed twice (two
// disks, each read on its own), 32 disks with many clock jumps each (the
// time sections are sorted once, not for every search), and more
// partitions than the library has slots for.
#include <gtest/gtest.h>

// Fixtures name only the recording fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <stdlib.h>

#include <iterator>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/file/time_search.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"
#include "recfs/tests/support/two_disk_fixture.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

const uint32_t T10 = packed_time(2014, 5, 6, 10, 0, 0);

// A disk with one recording of `clusters` clusters on channel `channel`,
// starting at its partition's first usable cluster + `skip`.
DiskImage one_recording_disk(StampedRec* rec, uint32_t skip = 0) {
  DiskImage img(kTwoDiskPart);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kTwoDiskPart, kTwoDiskSpc);
  rec->part_start = 0;
  rec->first = p.layout().rev_clus + skip;
  p.recording({.first_cluster = rec->first, .clusters = rec->clusters, .channel = rec->channel,
               .start_time = rec->start, .end_time = rec->end, .end_length = rec->end_length,
               .tqen_length = rec->tqen});
  return img;
}

std::string read_all(const std::string& path, uint32_t* length) {
  CFSFile f;
  if (!f.Open(path.c_str(), 0)) return "cannot open " + path;
  *length = f.GetLength();
  std::string out;
  char buf[32768];
  while (uint32_t n = f.Read(buf, sizeof buf)) out.append(buf, n);
  f.Close();
  return out;
}

// Compares without printing megabytes of bytes on a failure.
::testing::AssertionResult same_bytes(const std::string& want, const std::string& got) {
  if (want == got) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  return ::testing::AssertionFailure() << "lengths " << want.size() << " and " << got.size() << ", first difference at "
                                       << at << (got.rfind("cannot open", 0) == 0 ? ": " + got : "");
}

std::vector<std::string> list(const std::string& folder) {
  std::vector<std::string> names;
  CFSFileFind find;
  if (!find.FindFile((folder + "*").c_str())) return names;
  do names.push_back(find.GetFileName());
  while (find.FindNextFile());
  find.Close();
  return names;
}

// Starts the library quietly again over the drives it has (a rescan).
void restart() {
  int32_t count = 0;
  const PackedDateTime shutdown = 0;
  ::testing::internal::CaptureStdout();
  vyr_file_sys_init(&count, &shutdown);
  ::testing::internal::GetCapturedStdout();
}

// Probes and starts the library over `copies` copies of one image in the
// drive list; the number of disks taken.
int start_with_copies(const std::string& image, int copies) {
  std::string drives = image;
  for (int i = 1; i < copies; ++i) drives += ":" + image;
  ::setenv("RECFS_DISKS", drives.c_str(), 1);
  initDisks();
  restart();
  return s_ideInfo.ide_num;
}

class ManyDisksTest : public ::testing::Test {
 protected:
  void SetUp() override { mount_ops("/mnt", &vyr_fs_ops); }
  void TearDown() override { EXPECT_TRUE(env.images_untouched()); }
  MountingEnv env;
};

TEST(DiskNames, LettersThenTwoLettersUpToTheTablesEnd) {
  const struct {
    unsigned disk;
    const char* name;
  } cases[] = {{0, "a"}, {1, "b"}, {25, "z"}, {26, "aa"}, {27, "ab"}, {31, "af"}, {32, ""}, {700, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, recording_disk_name(c.disk)) << c.disk;
    if (!*c.name) continue;
    // Every name is printable, taken by the recogniser and read back.
    RecordingPath p;
    p.disk = c.disk;
    p.partition = 3;
    p.year = 2014;
    p.month = 5;
    p.day = 6;
    p.channel = 2;
    p.start_hour = 10;
    p.end_hour = 11;
    p.first_cluster = 0x4e2;
    const std::string path = recording_path_build(p);
    EXPECT_EQ(0u, path.rfind("/mnt/ide" + std::string(c.name) + "3/2014-05-06/003/", 0)) << path;
    EXPECT_TRUE(is_recorder_mount_path(path.c_str())) << path;
    RecordingPath back;
    ASSERT_TRUE(parse_recording_path(path.c_str(), &back)) << path;
    EXPECT_EQ(c.disk, back.disk);
    EXPECT_EQ(3u, back.partition);
    unsigned disk = 99, part = 99;
    EXPECT_TRUE(parse_calendar_path(calendar_path_build(c.disk, 1).c_str(), &disk, &part));
    EXPECT_EQ(c.disk, disk);
  }
  // Past the table, and forms that are no disk name.
  for (const char* bad : {"/mnt/ideag0/x", "/mnt/ideba0/x", "/mnt/ideaaa0/x", "/mnt/ide{0/WorkDirectory",
                          "/mnt/ideA0/x", "/mnt/idea/x"})
    EXPECT_FALSE(is_recorder_mount_path(bad)) << bad;
}

// 33 recorder disks listed: the first 32 are the table (the 27th to 32nd
// named "aa" to "af", listed and read like the others), the 33rd is
// reported.
TEST_F(ManyDisksTest, ThirtyThreeDisks) {
  std::vector<StampedRec> recs;
  for (int i = 0; i < 33; ++i) {
    StampedRec r{.what = "rec", .disk = i, .part = 0, .channel = uint8_t(i % 4),
                 .start = packed_time_add(T10, 60 * i), .end = packed_time_add(T10, 60 * i + 50), .clusters = 3};
    DiskImage img = one_recording_disk(&r, uint32_t(i));
    env.add(img, "d" + std::to_string(i) + ".img");
    recs.push_back(r);
  }
  ::testing::internal::CaptureStdout();
  env.start();
  fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(32, s_ideInfo.ide_num);
  ASSERT_EQ(1u, vyr_host_disks_left_out().size());
  EXPECT_EQ(env.dir() + "/d32.img", vyr_host_disks_left_out()[0]);
  EXPECT_NE(std::string::npos, out.find("drive 32 (" + env.dir() + "/d32.img) holds a recorder disk past the 32nd"))
      << out;
  EXPECT_EQ(32, countDisks());  // the poll agrees with the table
  for (int i : {0, 25, 26, 27, 31}) {
    const StampedRec& r = recs[size_t(i)];
    EXPECT_EQ(std::vector<std::string>{r.name("h264")}, list(r.folder())) << r.folder();
    uint32_t length = 0;
    EXPECT_TRUE(same_bytes(r.stream(), read_all(r.path(), &length))) << r.path();
    EXPECT_EQ(r.file_size(), length);
  }
  EXPECT_EQ("/mnt/ideaf0/", recs[31].folder().substr(0, 12));
}

// One image listed twice is two disks: each path reads its own disk, and
// the two list and read the same lengths although the recording has a
// header block (which the first open takes out of the stream).
TEST_F(ManyDisksTest, SameImageListedTwice) {
  StampedRec r{.what = "rec", .disk = 0, .part = 0, .channel = 2, .start = T10,
               .end = packed_time_add(T10, 300), .clusters = 4, .tqen = 2048};
  ASSERT_EQ(2, start_with_copies(env.add(one_recording_disk(&r), "same.img"), 2));
  StampedRec b = r;
  b.disk = 1;
  EXPECT_EQ(list(r.folder()), list(b.folder()));
  uint32_t la = 0, lb = 0;
  const std::string a_bytes = read_all(r.path(), &la);
  const std::string b_bytes = read_all(b.path(), &lb);
  EXPECT_TRUE(same_bytes(r.stream(), a_bytes));
  EXPECT_TRUE(same_bytes(r.stream(), b_bytes));
  EXPECT_EQ(r.file_size() - r.header_len(), la);
  EXPECT_EQ(la, lb);
  // Listed again after both opens: still equal.
  CFSFileFind fa, fb;
  ASSERT_TRUE(fa.FindFile((r.folder() + "*").c_str()));
  ASSERT_TRUE(fb.FindFile((b.folder() + "*").c_str()));
  EXPECT_EQ(fa.GetLengthKB(), fb.GetLengthKB());
  fa.Close();
  fb.Close();
}

// A name without its first cluster is found by time within its own disk
// (on any of its partitions, as before):
// two disks with a recording of the same channel and time, at different
// clusters, each open their own.
TEST_F(ManyDisksTest, SearchByTimeStaysOnThePathsDisk) {
  StampedRec a{.what = "a", .disk = 0, .part = 0, .channel = 1, .start = T10, .end = packed_time_add(T10, 120),
               .clusters = 3};
  StampedRec b = a;
  b.disk = 1;
  env.add(one_recording_disk(&a, 0), "a.img");
  env.add(one_recording_disk(&b, 7), "b.img");
  ::testing::internal::CaptureStdout();
  env.start();
  ::testing::internal::GetCapturedStdout();
  ASSERT_NE(a.first, b.first);
  auto by_time = [](const StampedRec& r) {
    std::string p = r.path();
    const size_t at = p.find("[@");
    return p.substr(0, at) + "[@0][0].h264";
  };
  uint32_t len = 0;
  EXPECT_TRUE(same_bytes(a.stream(), read_all(by_time(a), &len)));
  EXPECT_TRUE(same_bytes(b.stream(), read_all(by_time(b), &len)));
}

// 32 disks, each a copy of one image whose partition has 127 clock jumps
// (128 time sections with one recording each, every one earlier than the
// one before it).  Every folder lists its own disk's recordings of the
// channel in start-time order, all the listings together walk each disk's
// recording starts once, and searches by time over all of them sort the
// sections once; a rescan walks and sorts them once more.
TEST_F(ManyDisksTest, ThirtyTwoDisksWithClockJumpsSortTheSectionsOnce) {
  constexpr int kJumps = 127;
  constexpr uint64_t kArea = 200'000;
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, 16);
  const uint32_t rev = p.layout().rev_clus;
  std::vector<uint32_t> jumps;
  struct Rec {
    uint32_t first, start;
  };
  std::vector<Rec> recs;
  for (int k = 0; k <= kJumps; ++k) {
    const Rec r{rev + 2 * uint32_t(k), packed_time_add(T10, 20 * (kJumps - k))};
    p.recording({.first_cluster = r.first, .clusters = 2, .channel = uint8_t(k % 4), .start_time = r.start,
                 .end_time = packed_time_add(r.start, 10), .end_length = 16, .stamp = false});
    if (k > 0) jumps.push_back(r.first);
    recs.push_back(r);
  }
  p.collisions(jumps);
  ASSERT_EQ(32, start_with_copies(env.add(img, "jumps.img"), 32));

  // What each channel folder holds: its recordings, latest cluster first
  // (the clock went back at every jump).
  std::vector<std::string> want[4];
  for (int k = kJumps; k >= 0; --k) {
    RecordingPath name;
    name.start_hour = 10;
    name.start_minute = (recs[size_t(k)].start >> 6) & 63;
    name.start_second = recs[size_t(k)].start & 63;
    const uint32_t end = packed_time_add(recs[size_t(k)].start, 10);
    name.end_hour = 10;
    name.end_minute = (end >> 6) & 63;
    name.end_second = end & 63;
    name.first_cluster = recs[size_t(k)].first;
    want[k % 4].push_back(recording_name_build(name));
  }
  auto list_all = [&] {
    int wrong = 0;
    for (unsigned disk = 0; disk < 32; ++disk)
      for (unsigned ch = 0; ch < 4; ++ch) {
        const std::string folder =
            "/mnt/ide" + recording_disk_name(disk) + "0/2014-05-06/00" + std::to_string(ch + 1) + "/";
        const std::vector<std::string> got = list(folder);
        EXPECT_EQ(want[ch], got) << folder;
        wrong += got != want[ch];
      }
    return wrong;
  };
  // Searches by time over all the sections: sorted once for all of them.
  const auto search_all = [&] {
    for (unsigned ch = 0; ch < 4; ++ch) {
      std::vector<VyrFileInfo> found(4 * 32 * (kJumps + 1));
      uint32_t count = uint32_t(found.size());
      EXPECT_EQ(0, vyr_find_files(uint8_t(ch), T10 >> 17 << 17, packed_time(2014, 5, 7), &count, found.data(), 0xFF,
                                  0, 0xFF, 2));
      EXPECT_EQ(32u * (kJumps + 1) / 4, count) << ch;
    }
  };
  const uint64_t before = vyr_time_section_merges();
  search_all();
  EXPECT_LE(vyr_time_section_merges() - before, 1u) << "sorted again for a search over unchanged sections";
  // The listings walk each disk's recording starts once for all of them.
  const uint64_t walks = vyr_recording_start_walks();
  EXPECT_EQ(0, list_all());
  EXPECT_EQ(32u, vyr_recording_start_walks() - walks);
  // A recording of the last disk opens by its listed path and has its length.
  CFSFile f;
  ASSERT_TRUE(f.Open(("/mnt/ideaf0/2014-05-06/001/" + want[0][0]).c_str(), 0));
  EXPECT_EQ(2u * 16 * 512, f.GetLength() + 0u);
  f.Close();

  // A rescan is a new state of the sections: sorted and walked once more,
  // same lists.
  restart();
  const uint64_t rescanned = vyr_time_section_merges(), rewalked = vyr_recording_start_walks();
  EXPECT_EQ(0, list_all());
  search_all();
  EXPECT_EQ(rescanned + 1, vyr_time_section_merges());
  EXPECT_EQ(rewalked + 32, vyr_recording_start_walks());
}

// More partitions than the 32 slots: each partition that finds every slot
// in use is named in the log and left out (bit p of its disk's mask), and
// nothing is formatted or re-initialised for it (the overlay stays empty);
// the partitions before it mount as usual.
TEST_F(ManyDisksTest, APartitionWithoutAFreeSlotIsReportedAndLeftAlone) {
  StampedRec one{.what = "rec", .disk = 0, .part = 0, .channel = 1, .start = T10,
                 .end = packed_time_add(T10, 50), .clusters = 3};
  const std::string single = env.add(one_recording_disk(&one), "one.img");
  DiskImage two_img(2 * kTwoDiskPart);
  two_img.version();
  for (int part = 0; part < 2; ++part) {
    PartitionSpec& p = two_img.partition(part, part * kTwoDiskPart, kTwoDiskPart, kTwoDiskSpc);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2, .channel = 1, .start_time = T10,
                 .end_time = packed_time_add(T10, 40)});
  }
  const std::string two = env.add(two_img, "two.img");
  DiskImage cleared_img(kTwoDiskPart);
  cleared_img.version("VYR0.4", '\0', 'Y');
  cleared_img.partition(0, 0, kTwoDiskPart, kTwoDiskSpc);
  const std::string cleared = env.add(cleared_img, "cleared.img");

  const struct {
    const char* what;
    std::vector<std::string> drives;
    int disk;       // the disk whose partitions find no slot
    uint32_t mask;  // its partitions left out
  } cases[] = {
      {"31 one-partition disks, then two partitions", std::vector<std::string>(31, single), 31, 2},
      {"17 two-partition disks", std::vector<std::string>(16, two), 16, 3},
      {"16 two-partition disks, then one to re-initialise", std::vector<std::string>(16, two), 16, 1},
  };
  const std::string last[] = {two, two, cleared};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    std::string drives;
    for (const std::string& d : c.drives) drives += d + ":";
    drives += last[i];
    ::setenv("RECFS_DISKS", drives.c_str(), 1);
    vyr_host_overlay_clear_all();
    initDisks();
    EventLog events;
    ::testing::internal::CaptureStdout();
    int32_t count = 0;
    const PackedDateTime shutdown = 0;
    vyr_file_sys_init(&count, &shutdown);
    fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(32, count);
    EXPECT_EQ(c.mask, vyr_no_slot_partition_mask(c.disk));
    for (int d = 0; d < c.disk; ++d) EXPECT_EQ(0u, vyr_no_slot_partition_mask(d)) << d;
    for (int part = 0; part < 4; ++part) {
      const std::string line = "partition " + std::to_string(part) + " of disk " + std::to_string(c.disk) +
                               ": all 32 partition slots are in use: not used\n";
      EXPECT_EQ((c.mask >> part) & 1u, out.find(line) != std::string::npos ? 1u : 0u) << line;
      if (c.mask & (1u << part)) {
        EXPECT_EQ(nullptr, get_pdp(c.disk, part));
      }
    }
    if (c.mask == 2) {
      EXPECT_NE(nullptr, get_pdp(c.disk, 0));
    }
    const VyrOverlayStats st = vyr_host_overlay_stats(c.disk);
    EXPECT_EQ(0u, st.data_sectors + st.zero_sectors);
    EXPECT_TRUE(events.events.empty()) << events.events.front().first;
  }
  vyr_host_overlay_clear_all();
}

}  // namespace
