// Recordings with more clusters than seconds, whose consecutive clusters
// start in the same second: the search for a first cluster at or after a
// time finds them, so they open by a time name ([@0]), by their listed name
// when they lie at the start of a fresh partition, and the walk from one
// recording to the next passes through them; a time name at which no
// recording starts opens nothing.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/file/time_search.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 1'000'000;
constexpr uint32_t kSpc = 8;

uint32_t at(int h, int m, int s) { return packed_time(2014, 5, 19, h, m, s); }

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

struct Rec {
  const char* what;
  int part;
  uint32_t clusters;
  uint32_t seconds;
  int hour, minute;  // start, second 0
  uint8_t repeat;
  uint32_t first = 0;       // filled in when the image is built
  uint64_t part_start = 0;  // likewise

  std::string stream() const {
    std::string all;
    for (uint32_t k = 0; k < clusters; ++k)
      for (uint32_t s = 0; s < kSpc; ++s) {
        SectorBytes b = expected_data_sector(part_start, first + k, s);
        all.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    return all.substr(0, clusters * kSpc / 2 * 1024);
  }
  // "hh.mm.ss-hh.mm.ss" of the recording.
  std::string times() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.00-%02d.%02d.%02d", hour, minute, hour, minute + int(seconds) / 60,
                  int(seconds) % 60);
    return buf;
  }
  std::string folder() const { return "/mnt/idea" + std::to_string(part) + "/2014-05-19/003/"; }
  std::string name(uint32_t cluster) const {
    return times() + "[R][@" + Hex(cluster) + "][" + std::to_string(repeat) + "].h264";
  }
};

class SharedSecond : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DiskImage img(2 * kPart);
    img.version();
    PartitionSpec* parts[2] = {&img.partition(0, 0, kPart, kSpc), &img.partition(1, kPart, kPart, kSpc)};
    parts[1]->driver_type(1);
    uint32_t next[2] = {parts[0]->layout().rev_clus, parts[1]->layout().rev_clus};
    rev_clus_ = next[0];
    for (Rec& r : recs_) {
      PartitionSpec& p = *parts[r.part];
      r.first = next[r.part];
      r.part_start = p.start();
      p.recording({.first_cluster = r.first, .clusters = r.clusters, .channel = 2, .repeat_no = r.repeat,
                   .start_time = at(r.hour, r.minute, 0),
                   .end_time = packed_time_add(at(r.hour, r.minute, 0), r.seconds), .end_length = kSpc});
      next[r.part] += r.clusters;
    }
    env_.add(img, "shared.img");
    ASSERT_EQ(0, env_.start());
    mount_ops("/mnt", &vyr_fs_ops);
  }

  void TearDown() override { mount_ops("/mnt", nullptr); }

  // Opens the path through CFSFile and reads it whole; empty when it does not open.
  static std::string Read(const std::string& path) {
    CFSFile f;
    if (!f.Open(path.c_str(), CFSFile::modeRead)) return {};
    std::string out(f.GetLength(), '\0');
    out.resize(f.Read(out.data(), static_cast<uint32_t>(out.size())));
    return out;
  }

  // In cluster order on each partition; the first of each lies at rev_clus.
  std::vector<Rec> recs_ = {
      {"21 clusters over 20 s, at rev_clus", 0, 21, 20, 10, 0, 0},
      {"20 clusters over 20 s", 0, 20, 20, 10, 1, 0},
      {"40 clusters over 20 s", 0, 40, 20, 10, 2, 0},
      {"same start, repeat 0, 25 clusters over 20 s", 0, 25, 20, 10, 3, 0},
      {"same start, repeat 1, 25 clusters over 20 s", 0, 25, 20, 10, 3, 1},
      {"3 clusters over 1 s", 0, 3, 1, 10, 4, 0},
      {"200 clusters over 1 s (further back than the bounded scan)", 0, 200, 1, 10, 5, 0},
      {"second partition, 30 clusters over 20 s, at rev_clus", 1, 30, 20, 11, 0, 0},
  };
  MountingEnv env_;
  uint32_t rev_clus_ = 0;
};

}  // namespace

TEST_F(SharedSecond, EachRecordingOpensByItsListedNameAndByTime) {
  ASSERT_EQ(recs_[0].first, rev_clus_);
  for (const Rec& r : recs_) {
    SCOPED_TRACE(r.what);
    const std::string want = r.stream();
    ASSERT_EQ(want.size(), r.clusters * kSpc * 512u);
    // The name the day listing gives it.
    std::vector<std::string> listed;
    CFSFileFind find;
    for (bool ok = find.FindFile((r.folder() + "*").c_str()); ok && listed.size() < 32; ok = find.FindNextFile())
      listed.push_back(find.GetFileName());
    EXPECT_NE(std::find(listed.begin(), listed.end(), r.name(r.first)), listed.end());
    EXPECT_EQ(Read(r.folder() + r.name(r.first)), want);
    // Its start time, repeat number and no cluster.
    EXPECT_EQ(Read(r.folder() + r.name(0)), want);
  }
}

TEST_F(SharedSecond, TimeSearchKeepsItsAnswersForTimesInsideRecordings) {
  // A time after a recording's start finds the next recording that starts
  // at or after it, never the one running then.  A name with such a time
  // names no recording: it opens only when the recording found starts at
  // its time with its repeat number.
  const struct {
    const char* name;
    PackedDateTime start;
    uint8_t repeat;
    size_t want;  // index into recs_ of the recording found, or npos for none
    bool opens;
  } cases[] = {
      {"10.00.01-10.00.20[R][@0][0].h264", at(10, 0, 1), 0, 1, false},
      {"10.00.19-10.00.20[R][@0][0].h264", at(10, 0, 19), 0, 1, false},
      {"10.02.01-10.02.20[R][@0][0].h264", at(10, 2, 1), 0, 3, false},
      {"10.03.00-10.03.20[R][@0][2].h264", at(10, 3, 0), 2, 5, false},  // no third recording at 10:03:00
      {"10.04.00-10.04.01[R][@0][1].h264", at(10, 4, 0), 1, 6, false},  // no repeat 1 at 10:04:00: the next start
      {"10.05.00-10.05.01[R][@0][0].h264", at(10, 5, 0), 0, 6, true},
      {"10.05.01-10.05.01[R][@0][0].h264", at(10, 5, 1), 0, 7, false},  // after the start, inside the recording
      {"11.00.01-11.00.20[R][@0][0].h264", at(11, 0, 1), 0, std::string::npos, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VyrHandle h = VYR_NO_HANDLE;
    ASSERT_EQ(vyr_file_open(&h), 0);
    const int rc = file_goto_disk_driver(h, 0, 2, c.start, VYR_SEARCH_FIRST_AFTER, c.repeat, 0xFF, VYR_STREAM_ANY);
    if (c.want == std::string::npos) {
      EXPECT_EQ(rc, FS_NO_EXIST_FILE);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(vyr_handle_record(h)->first_cluster, recs_[c.want].first);
    }
    vyr_file_close(h);
    const std::string got = Read(std::string("/mnt/idea0/2014-05-19/003/") + c.name);
    if (c.opens)
      EXPECT_EQ(got, recs_[c.want].stream());
    else
      EXPECT_TRUE(got.empty());
  }
}

TEST_F(SharedSecond, GotoNextWalksEveryRecordingInOrder) {
  VyrHandle h = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_open(&h), 0);
  std::vector<uint32_t> walked;
  int rc = file_goto_work_driver(h, 2, 0, VYR_SEARCH_FIRST_AFTER, 0, 0xFF, 0xFF, 0, VYR_STREAM_ANY);
  for (; rc == 0 && walked.size() < 32; rc = vyr_file_goto_next(h, 0, 0xFF, 0xFF))
    walked.push_back(vyr_handle_record(h)->first_cluster);
  EXPECT_EQ(rc, FS_NO_EXIST_FILE);
  std::vector<uint32_t> want;
  for (const Rec& r : recs_) want.push_back(r.first);
  EXPECT_EQ(walked, want);
  // And back from the last one.  Going back asks for the last recording
  // that ended by the current one's start, which the recording with the
  // same start (repeat 0) never did: it is not met on the way back.
  want.erase(want.begin() + 3);
  walked.clear();
  for (rc = vyr_file_goto_last_of_channel(h, 2, 0xFF, 0xFF); rc == 0 && walked.size() < 32;
       rc = vyr_file_goto_prev(h, 0, 0xFF, 0xFF))
    walked.push_back(vyr_handle_record(h)->first_cluster);
  EXPECT_EQ(rc, FS_NO_EXIST_FILE);
  vyr_file_close(h);
  EXPECT_EQ(walked, std::vector<uint32_t>(want.rbegin(), want.rend()));
}
