// A listed name carries its partition and first cluster, so it opens that
// recording even when another partition holds a recording of the same
// channel with the same start second and repeat number. The first recording
// of a partition lies at its first usable cluster.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

// Both partitions are kPart long and sit back to back in a 2 * kPart image, so the second one
// starts at kPart.
constexpr uint64_t kPart = 1'000'000;
constexpr uint32_t kSpc = 8;
constexpr uint32_t kClusters = 6;

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

std::string Stamped(uint64_t part_start, uint32_t first) {
  std::string all;
  for (uint32_t k = 0; k < kClusters; ++k)
    for (uint32_t s = 0; s < kSpc; ++s) {
      SectorBytes b = expected_data_sector(part_start, first + k, s);
      all.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
  // The recording has kClusters clusters with a full last cluster (end_length = kSpc), so the
  // stream is 6 * 8 = 48 sectors; 48 / 2 * 1024 = 24576 bytes.
  return all.substr(0, kClusters * kSpc / 2 * 1024);
}

std::string ReadAll(const std::string& path) {
  CFSFile f;
  if (!f.Open(path.c_str(), CFSFile::modeRead)) return {};
  std::string out(f.GetLength(), '\0');
  // The string is cut to what Read returns, so a short read shows up as a mismatch instead of
  // trailing zeros.
  out.resize(f.Read(out.data(), static_cast<uint32_t>(out.size())));
  return out;
}

}  // namespace

TEST(ListedName, OpensItsOwnPartitionsRecordingAtTheFirstUsableCluster) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  DiskImage img(2 * kPart);
  img.version();
  PartitionSpec* parts[2] = {&img.partition(0, 0, kPart, kSpc), &img.partition(1, kPart, kPart, kSpc)};
  const uint32_t start = packed_time(2014, 5, 19, 10, 0, 0);
  // The two recordings share channel, start second, repeat number and first cluster index, so only
  // the partition and cluster in the path can pick one.
  for (PartitionSpec* p : parts)
    p->recording({.first_cluster = p->layout().rev_clus, .clusters = kClusters, .channel = 2, .repeat_no = 0,
                  .start_time = start, .end_time = packed_time_add(start, 20), .end_length = kSpc});
  MountingEnv env;
  env.add(img, "twins.img");
  ASSERT_EQ(0, env.start());
  mount_ops("/mnt", &vyr_fs_ops);

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "/mnt/idea" + std::to_string(i) + "/2014-05-19/003/10.00.00-10.00.20[R][@" +
                             Hex(parts[i]->layout().rev_clus) + "][0].h264";
    // Stamped bytes depend on the partition's start, so reading the other partition's recording
    // would differ.
    const std::string want = Stamped(parts[i]->start(), parts[i]->layout().rev_clus);
    // A failed open returns an empty string, which must not equal an empty expectation.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(ReadAll(name), want);
  }
  // Unmounting keeps these operations out of later tests.
  mount_ops("/mnt", nullptr);
}
