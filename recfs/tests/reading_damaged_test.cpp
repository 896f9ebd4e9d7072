// Damaged directory items and ring indices on a built image: lengths,
// ring indices and chain values far out of range end in errors or padding,
// never in reads outside the recording's clusters or a walk without end; a
// chain that ends before its length is read up to there and no further;
// recordings with damaged dates or times of day are listed and open by their
// listed paths, and a damaged date hides no other recording.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/common/vyr_le.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/test_files.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 8;

// The names a day's channel folder lists ("/mnt/idea0/2014-05-06/003/"), in
// the listing's order.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  CFSFileFind find;
  for (bool ok = find.FindFile((folder + "*").c_str()); ok; ok = find.FindNextFile()) names.push_back(find.GetFileName());
  find.Close();
  return names;
}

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
    const std::vector<std::string> names = ListFolder(dir);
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
  const std::vector<std::string> names = ListFolder(dir);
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

namespace {

std::string StampedClusters(uint64_t part_start, const std::vector<uint32_t>& chain, size_t clusters) {
  std::string all;
  for (size_t k = 0; k < clusters; ++k)
    for (uint32_t s = 0; s < kSpc; ++s) {
      const SectorBytes b = expected_data_sector(part_start, chain[k], s);
      all.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
  return all;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

}  // namespace

// A chain that ends before the length its first item gives, as a damaged
// continuation item makes it: one whose down pointer says the recording ends
// there, and one that is all 0xFF (which the scan for the next cluster
// passes over).  The stream delivers the recording's bytes up to where the
// chain ends and nothing after them (no 0xFF filler, no later cluster in the
// damaged one's place), says that the read failed, and still gives the whole
// length, as the listing does; a copy keeps the part before.  The other
// channel's recording between its clusters reads whole.
TEST(DamagedChains, AreReadUpToWhereTheyEndAndNoFurther) {
  mount_ops("/mnt", &vyr_fs_ops);
  constexpr uint32_t kClusters = 12, kDamaged = 5;
  const struct {
    const char* what;
    unsigned offset, size;  // bytes of the continuation item set to 0xFF
    size_t readable;        // clusters before the chain ends
  } cases[] = {
      {"a continuation item whose down pointer ends the recording", 8, 4, kDamaged + 1},
      {"a continuation item all 0xFF", 0, 32, kDamaged},
  };
  const PackedDateTime t = vyr_time_make(14, 5, 6, 10, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    std::vector<uint32_t> chain, other;
    for (uint32_t k = 0; k < kClusters; ++k) {
      chain.push_back(rev + 2 * k);
      other.push_back(rev + 2 * k + 1);
    }
    p.recording({.chain = chain, .channel = 0, .start_time = t, .end_time = t + (10 << 6), .end_length = kSpc})
        .recording({.chain = other, .channel = 1, .start_time = t, .end_time = t + (10 << 6), .end_length = kSpc});
    uint8_t ff[32];
    std::memset(ff, 0xFF, sizeof ff);
    const uint32_t bad = chain[kDamaged];
    img.put(p.layout().dir_off + bad / 16, (bad % 16) * 32 + c.offset, ff, c.size);
    MountingEnv env;
    env.add(img, "chain.img");
    ASSERT_EQ(0, env.start());
    const std::string folder = "/mnt/idea0/2014-05-06/001/";
    const std::string path = folder + "10.00.00-10.10.00[R][@" + Hex(rev) + "][0].h264";
    const std::string whole = StampedClusters(p.start(), chain, kClusters);
    const std::string readable = StampedClusters(p.start(), chain, c.readable);

    // The listing's length is the stream's.
    CFSFileFind find;
    ASSERT_TRUE(find.FindFile((folder + "*").c_str()));
    EXPECT_EQ(path, folder + find.GetFileName());
    EXPECT_EQ(whole.size() / 1024, find.GetLengthKB());
    find.Close();
    for (uint32_t piece : {32768u, 5000u}) {
      SCOPED_TRACE(piece);
      CFSFile f;
      ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead));
      EXPECT_EQ(whole.size(), f.GetLength());
      std::string got;
      std::string buf(piece, '\0');
      for (uint32_t n; (n = f.Read(buf.data(), piece)) != 0;) got.append(buf.data(), n);
      EXPECT_EQ(readable.size(), got.size());
      EXPECT_TRUE(got == readable);
      EXPECT_TRUE(f.ReadFailed());
      // Past the end of the chain nothing reads, at any position.
      EXPECT_NE(0u, f.Seek(static_cast<int32_t>(readable.size() + 3 * kSpc * 512), 0));
      EXPECT_EQ(0u, f.Read(buf.data(), piece));
      f.Close();
    }
    // A copy to the PC keeps the part before and stops there.
    CFSFile in, out;
    ASSERT_TRUE(in.Open(path.c_str(), CFSFile::modeRead));
    const std::string copy = env.dir() + "/copy.h264";
    ASSERT_TRUE(out.Open(copy.c_str(), CFSFile::modeWrite | CFSFile::modeCreate));
    bool write_failed = true;
    EXPECT_EQ(readable.size(), in.CopyTo(out, static_cast<uint32_t>(whole.size()), &write_failed));
    EXPECT_FALSE(write_failed);
    in.Close();
    out.Close();
    EXPECT_TRUE(read_text(copy) == readable);
    // The other channel's recording is whole.
    CFSFile sound;
    ASSERT_TRUE(sound.Open(("/mnt/idea0/2014-05-06/002/10.00.00-10.10.00[R][@" + Hex(rev + 1) + "][0].h264").c_str(),
                           CFSFile::modeRead));
    std::string all(sound.GetLength(), '\0');
    EXPECT_EQ(all.size(), sound.Read(all.data(), static_cast<uint32_t>(all.size())));
    EXPECT_TRUE(all == StampedClusters(p.start(), other, kClusters));
    EXPECT_FALSE(sound.ReadFailed());
    sound.Close();
    EXPECT_TRUE(env.images_untouched());
  }
}

// The first recording of a day whose start date is damaged (4 bytes: month
// 13, the next day, the next year): the day's folder still lists every other
// recording of the day, and so does the listing by time the panel uses; the
// damaged one is listed under the date its own item carries and opens there.
TEST(DamagedDates, AFirstRecordingDatedLaterHidesNoneOfTheDay) {
  mount_ops("/mnt", &vyr_fs_ops);
  const struct {
    const char* what;
    PackedDateTime start;  // written over the first recording's start
    const char* folder;    // where it is listed
  } cases[] = {
      {"month 13", vyr_time_make(14, 13, 19, 10, 0, 0), "/mnt/idea0/2014-13-19/003/"},
      {"the next day", vyr_time_make(14, 5, 20, 10, 0, 0), "/mnt/idea0/2014-05-20/003/"},
      {"the next year", vyr_time_make(15, 5, 19, 10, 0, 0), "/mnt/idea0/2015-05-19/003/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    // Five recordings of channel 2 on the 19th, one on the 20th.
    std::vector<std::string> names;
    for (uint32_t k = 0; k < 6; ++k) {
      const PackedDateTime s = k < 5 ? vyr_time_make(14, 5, 19, 10, 10 * k, 0) : vyr_time_make(14, 5, 20, 9, 0, 0);
      const PackedDateTime e = s + (5 << 6);
      p.recording({.first_cluster = rev + 2 * k, .clusters = 2, .channel = 2, .start_time = s, .end_time = e,
                   .end_length = kSpc});
      char name[64];
      std::snprintf(name, sizeof name, "%02u.%02u.00-%02u.%02u.00[R][@%x][0].h264", vyr_time_hour(s),
                    vyr_time_minute(s), vyr_time_hour(e), vyr_time_minute(e), rev + 2 * k);
      names.push_back(name);
    }
    uint8_t start[4];
    vyr_put_u32(start, 0, c.start);
    img.put(p.layout().dir_off + rev / 16, (rev % 16) * 32 + 12, start, 4);
    MountingEnv env;
    env.add(img, "dates.img");
    ASSERT_EQ(0, env.start());

    EXPECT_EQ(ListFolder("/mnt/idea0/2014-05-19/003/"), std::vector<std::string>(names.begin() + 1, names.begin() + 5));
    const std::vector<std::string> there = ListFolder(c.folder);
    EXPECT_NE(std::find(there.begin(), there.end(), names[0]), there.end()) << ::testing::PrintToString(there);
    CFSFile f;
    EXPECT_TRUE(f.Open((c.folder + names[0]).c_str(), CFSFile::modeRead));
    f.Close();

    std::vector<VyrFileInfo> found(16);
    uint32_t count = static_cast<uint32_t>(found.size());
    ASSERT_EQ(0, vyr_find_files(2, vyr_time_make(14, 5, 19, 0, 0, 0), vyr_time_make(14, 5, 19, 23, 59, 59), &count,
                                found.data(), 0xFF, 0, 35, VYR_STREAM_ANY));
    std::vector<uint32_t> clusters;
    for (uint32_t i = 0; i < count; ++i) clusters.push_back(found[i].first_cluster_no);
    EXPECT_EQ(clusters, (std::vector<uint32_t>{rev + 2, rev + 4, rev + 6, rev + 8}));
    EXPECT_TRUE(env.images_untouched());
  }
}

namespace {

// Three recordings of channel 2 on a partition that never wrapped, the
// second interleaved with one of channel 1; the index byte of the second's
// first cluster says free (0, or its channel with flag 0) or bad (0xFF, or
// its channel with flag 3), while its directory item is intact.  The day's
// folder lists every recording as on the undamaged disk, each opens by its
// listed path, and reads its own bytes as far as the index leads (a byte
// that gives another channel ends the chain after the first cluster: the
// read then stops short, never on other bytes).  A recording of the
// undamaged disk has all its clusters.
TEST(DamagedIndex, ARecordingsFirstIndexByteDoesNotHideIt) {
  mount_ops("/mnt", &vyr_fs_ops);
  const uint32_t channel = 2;
  const struct {
    const char* what;
    bool damaged;
    uint8_t byte;
  } cases[] = {
      {"undamaged", false, 0},
      {"0", true, 0x00},
      {"its channel, flag 0", true, uint8_t(channel << 2)},
      {"0xFF", true, 0xFF},
      {"its channel, flag 3", true, uint8_t(channel << 2 | 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    const uint32_t t = packed_time(2014, 5, 6, 10, 0, 0);
    p.recording({.first_cluster = rev, .clusters = 3, .channel = channel, .start_time = t,
                 .end_time = packed_time_add(t, 30), .end_length = kSpc})
        .recording({.chain = {rev + 3, rev + 5, rev + 7}, .channel = channel, .start_time = packed_time_add(t, 60),
                    .end_time = packed_time_add(t, 90), .end_length = kSpc})
        .recording({.chain = {rev + 4, rev + 6}, .channel = 1, .start_time = packed_time_add(t, 60),
                    .end_time = packed_time_add(t, 80), .end_length = kSpc})
        .recording({.first_cluster = rev + 8, .clusters = 2, .channel = channel, .start_time = packed_time_add(t, 120),
                    .end_time = packed_time_add(t, 140), .end_length = kSpc});
    if (c.damaged) img.put(p.layout().index_off + (rev + 3) / 512, (rev + 3) % 512, &c.byte, 1);
    MountingEnv env;
    env.add(img, "index.img");
    ASSERT_EQ(0, env.start());
    const std::vector<std::string> names = ListFolder("/mnt/idea0/2014-05-06/003/");
    ASSERT_EQ(3u, names.size()) << ::testing::PrintToString(names);
    const std::vector<std::vector<uint32_t>> clusters = {{rev, rev + 1, rev + 2}, {rev + 3, rev + 5, rev + 7},
                                                         {rev + 8, rev + 9}};
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_NE(names[i].find("[@" + [&] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", clusters[i][0]);
        return std::string(hex);
      }() + "]"),
                std::string::npos);
      CFSFile f;
      ASSERT_TRUE(f.Open(("/mnt/idea0/2014-05-06/003/" + names[i]).c_str(), CFSFile::modeRead));
      std::vector<uint8_t> got(f.GetLength() + 512);
      got.resize(f.Read(got.data(), static_cast<uint32_t>(got.size())));
      const bool whole = got.size() == clusters[i].size() * kSpc * 512;
      EXPECT_TRUE(whole || (c.damaged && i == 1 && f.ReadFailed())) << got.size() << " bytes";
      for (size_t at = 0; at < got.size(); at += 512) {
        const SectorBytes want = expected_data_sector(p.start(), clusters[i][at / (kSpc * 512)],
                                                      uint32_t(at % (kSpc * 512) / 512));
        ASSERT_EQ(0, std::memcmp(want.data(), got.data() + at, 512)) << "sector " << at / 512;
      }
      f.Close();
    }
    EXPECT_TRUE(env.images_untouched());
  }
}

}  // namespace
