// A day listing of the recorder mount stays the same whatever runs between
// its steps: opening and reading each listed recording (by cluster and by
// time), other listings of the same or another folder, listings left open
// and walked in turn, and the library's own listing.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/file/find_files.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 1'000'000;
constexpr uint32_t kSpc = 8;
constexpr size_t kMaxEntries = 64;  // far more than the fixture holds: a listing that repeats itself stops here

uint32_t at(int day, int h, int m, int s) { return packed_time(2014, 5, day, h, m, s); }

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// Where a recording lies, and the bytes its stream must deliver.
struct Rec {
  uint64_t part_start = 0;
  uint32_t first = 0;
  uint32_t clusters = 0;
  uint16_t end_length = 0;

  std::string stream() const {
    std::string all;
    for (uint32_t k = 0; k < clusters; ++k)
      for (uint32_t s = 0; s < kSpc; ++s) {
        SectorBytes b = expected_data_sector(part_start, first + k, s);
        all.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    const uint32_t sectors = (clusters - 1) * kSpc + end_length;
    return all.substr(0, sectors / 2 * 1024);
  }
};

const char kFolder[] = "/mnt/idea0/2014-05-19/003/";
const char kOtherFolder[] = "/mnt/idea0/2014-05-19/001/";
const char kPartition1Folder[] = "/mnt/idea1/2014-05-19/003/";

class ListingIndependence : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DiskImage img(2 * kPart);
    img.version();
    PartitionSpec& p0 = img.partition(0, 0, kPart, kSpc);
    PartitionSpec& p1 = img.partition(1, kPart, kPart, kSpc);
    p1.driver_type(1);
    uint32_t c0 = p0.layout().rev_clus, c1 = p1.layout().rev_clus;
    auto add = [&](PartitionSpec& p, uint32_t& next, const std::string& key, uint8_t channel, uint32_t start,
                   uint32_t end, uint32_t clusters) {
      p.recording({.first_cluster = next, .clusters = clusters, .channel = channel, .start_time = start,
                   .end_time = end, .end_length = kSpc});
      recs_[key] = {p.start(), next, clusters, static_cast<uint16_t>(kSpc)};
      next += clusters;
    };
    // Partition 0 in cluster order; the first one lies at rev_clus, so its
    // listed name opens by a time search.  The clock went back after "late".
    add(p0, c0, "first", 2, at(19, 8, 0, 0), at(19, 8, 10, 0), 3);
    add(p0, c0, "ch0_a", 0, at(19, 8, 20, 0), at(19, 8, 30, 0), 2);
    add(p0, c0, "second", 2, at(19, 9, 0, 0), at(19, 9, 20, 0), 4);
    add(p0, c0, "late", 2, at(19, 15, 0, 0), at(19, 15, 30, 0), 2);
    const uint32_t jump = c0;
    add(p0, c0, "after_jump", 2, at(19, 11, 0, 0), at(19, 11, 5, 0), 2);
    add(p0, c0, "ch0_b", 0, at(19, 11, 10, 0), at(19, 11, 20, 0), 2);
    add(p0, c0, "evening", 2, at(19, 20, 0, 0), at(19, 20, 30, 0), 3);
    p0.collisions({jump});
    // Partition 1 interleaves in time; its recordings are walked over by the
    // listing of partition 0 and listed in their own folder.
    add(p1, c1, "p1_a", 2, at(19, 8, 30, 0), at(19, 8, 40, 0), 2);
    add(p1, c1, "p1_b", 2, at(19, 14, 0, 0), at(19, 14, 10, 0), 2);
    env_.add(img, "listing.img");
    ASSERT_EQ(0, env_.start());
    mount_ops("/mnt", &vyr_fs_ops);
  }

  void TearDown() override { mount_ops("/mnt", nullptr); }

  std::string Name(const std::string& key, const char* times) const {
    return std::string(times) + "[R][@" + Hex(recs_.at(key).first) + "][0].h264";
  }

  // The listing of a folder, with `between` run after every entry.
  static std::vector<std::string> List(const std::string& folder,
                                       const std::function<void(const std::string&)>& between = nullptr) {
    std::vector<std::string> names;
    CFSFileFind find;
    for (bool ok = find.FindFile((folder + "*").c_str()); ok && names.size() < kMaxEntries;
         ok = find.FindNextFile()) {
      names.push_back(find.GetFileName());
      if (between) between(find.GetFileName());
    }
    return names;
  }

  // Opens a path through CFSFile and reads it whole.
  static bool ReadWhole(const std::string& path, std::string* out) {
    CFSFile f;
    if (!f.Open(path.c_str(), CFSFile::modeRead)) return false;
    const uint32_t length = f.GetLength();
    out->assign(length, '\0');
    const bool ok = f.Read(out->data(), length) == length;
    f.Close();
    return ok;
  }

  std::string StreamOfName(const std::string& name) const {
    for (const auto& [key, rec] : recs_)
      if (name.find("[@" + Hex(rec.first) + "]") != std::string::npos) return rec.stream();
    return {};
  }

  MountingEnv env_;
  std::map<std::string, Rec> recs_;
};

}  // namespace

TEST_F(ListingIndependence, PlainListings) {
  const std::vector<std::string> day = {
      Name("first", "08.00.00-08.10.00"),      Name("second", "09.00.00-09.20.00"),
      Name("after_jump", "11.00.00-11.05.00"), Name("late", "15.00.00-15.30.00"),
      Name("evening", "20.00.00-20.30.00"),
  };
  EXPECT_EQ(List(kFolder), day);
  EXPECT_EQ(List(kOtherFolder),
            (std::vector<std::string>{Name("ch0_a", "08.20.00-08.30.00"), Name("ch0_b", "11.10.00-11.20.00")}));
  EXPECT_EQ(List(kPartition1Folder),
            (std::vector<std::string>{Name("p1_a", "08.30.00-08.40.00"), Name("p1_b", "14.00.00-14.10.00")}));
}

// Each case runs something between the steps of the listing of kFolder; the
// listing must come out exactly as a plain one, and end.
TEST_F(ListingIndependence, WorkBetweenStepsLeavesTheListingAlone) {
  const std::vector<std::string> plain = List(kFolder);
  ASSERT_EQ(plain.size(), 5u);
  const std::vector<std::string> other_plain = List(kOtherFolder);
  ASSERT_EQ(other_plain.size(), 2u);

  struct Case {
    const char* what;
    std::function<void(const std::string&)> between;
  };
  const std::vector<Case> cases = {
      {"open and read each listed recording",
       [&](const std::string& name) {
         std::string got;
         EXPECT_TRUE(ReadWhole(kFolder + name, &got)) << name;
         EXPECT_EQ(got, StreamOfName(name)) << name;
       }},
      {"open by time ([@0]) and seek",
       [&](const std::string& name) {
         std::string by_time = name;
         by_time.replace(by_time.find("[@") + 2, by_time.find("]", by_time.find("[@")) - by_time.find("[@") - 2, "0");
         CFSFile f;
         ASSERT_TRUE(f.Open((kFolder + by_time).c_str(), CFSFile::modeRead)) << by_time;
         std::string got(600, '\0');
         EXPECT_EQ(f.Seek(512, 0), 512u);
         ASSERT_EQ(f.Read(got.data(), 600), 600u);
         EXPECT_EQ(got, StreamOfName(name).substr(512, 600)) << by_time;
       }},
      {"a whole listing of another channel",
       [&](const std::string&) { EXPECT_EQ(List(kOtherFolder), other_plain); }},
      {"a whole listing of the same folder, reading as it goes",
       [&](const std::string&) {
         EXPECT_EQ(List(kFolder,
                        [&](const std::string& inner) {
                          std::string got;
                          EXPECT_TRUE(ReadWhole(kFolder + inner, &got)) << inner;
                        }),
                   plain);
       }},
      {"the library's listing of the day",
       [&](const std::string&) {
         std::vector<VyrFileInfo> out(16);
         uint32_t count = 16;
         EXPECT_EQ(vyr_find_files(2, at(19, 0, 0, 0), at(20, 0, 0, 0), &count, out.data(), 0xFF, 0, 0xFF,
                                  VYR_STREAM_ANY),
                   0);
         EXPECT_EQ(count, 7u);  // both partitions
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(List(kFolder, c.between), plain);
  }
}

TEST_F(ListingIndependence, ListingsWalkedInTurn) {
  const std::vector<std::string> plain = List(kFolder);
  const std::vector<std::string> other_plain = List(kOtherFolder);
  CFSFileFind a, b, c;
  std::vector<std::string> got_a, got_b, got_c;
  bool more_a = a.FindFile((std::string(kFolder) + "*").c_str());
  bool more_b = b.FindFile((std::string(kOtherFolder) + "*").c_str());
  bool more_c = c.FindFile((std::string(kFolder) + "*").c_str());
  for (size_t step = 0; (more_a || more_b || more_c) && step < kMaxEntries; ++step) {
    if (more_a) {
      got_a.push_back(a.GetFileName());
      more_a = a.FindNextFile();
    }
    if (more_b) {
      got_b.push_back(b.GetFileName());
      more_b = b.FindNextFile();
    }
    if (more_c) {
      got_c.push_back(c.GetFileName());
      std::string bytes;
      EXPECT_TRUE(ReadWhole(kFolder + got_c.back(), &bytes));
      more_c = c.FindNextFile();
    }
  }
  EXPECT_EQ(got_a, plain);
  EXPECT_EQ(got_b, other_plain);
  EXPECT_EQ(got_c, plain);
}

TEST_F(ListingIndependence, SearchHandlesAreNotStreams) {
  FsFindData e = {};
  const intptr_t h = fs_findfirst((std::string(kFolder) + "*").c_str(), &e);
  ASSERT_NE(h, -1);
  void* s = fs_fopen((kFolder + List(kFolder)[1]).c_str(), "rb");
  ASSERT_NE(s, nullptr);
  // A stream's handle is no search, and a closed search ends.
  EXPECT_EQ(fs_findnext(reinterpret_cast<intptr_t>(s), &e), -1);
  EXPECT_EQ(fs_findclose(reinterpret_cast<intptr_t>(s)), -1);
  EXPECT_EQ(fs_ftell(s), 0);  // still open
  EXPECT_EQ(fs_fclose(s), 0);
  EXPECT_EQ(fs_findnext(h, &e), 0);
  EXPECT_EQ(fs_findclose(h), 0);
  EXPECT_EQ(fs_findnext(h, &e), -1);
}
