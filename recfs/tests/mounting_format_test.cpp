// Formatting at start-up on a sparse 1,000,000,000-sector image, seen
// through a capturing sector writer: the descriptor, the cleared areas and
// the reserved marks follow the disk layout, the overlay keeps the cleared
// runs compact, and the image itself is never written.  Formatting a small
// partition clears nothing of its neighbour.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/common/vyr_le.h"
#include "recfs/src/part/format.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kSectors = 1'000'000'000;

struct Capture {
  std::map<uint64_t, std::array<uint8_t, 512>> data;    // last non-zero contents
  std::vector<std::pair<uint64_t, uint64_t>> zero;      // [start, end) of zero writes
  uint64_t calls = 0;

  std::array<uint8_t, 512> sector(uint64_t s) const {
    auto it = data.find(s);
    return it == data.end() ? std::array<uint8_t, 512>{} : it->second;
  }
  // True when every sector of [a, b) was written.
  bool covers(uint64_t a, uint64_t b) const {
    std::vector<std::pair<uint64_t, uint64_t>> runs = zero;
    for (const auto& [s, bytes] : data) runs.emplace_back(s, s + 1);
    std::sort(runs.begin(), runs.end());
    uint64_t at = a;
    for (const auto& [s, e] : runs) {
      if (s > at) break;
      at = std::max(at, e);
      if (at >= b) return true;
    }
    return at >= b;
  }
};

Capture* s_capture = nullptr;

int capturing_write(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t first = (static_cast<uint64_t>(hi) << 32) | lo;
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  ++s_capture->calls;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* sec = p + i * 512;
    if (std::all_of(sec, sec + 512, [](uint8_t b) { return b == 0; })) {
      s_capture->data.erase(first + i);
      s_capture->zero.emplace_back(first + i, first + i + 1);
    } else {
      std::copy(sec, sec + 512, s_capture->data[first + i].begin());
    }
  }
  // Merge neighbouring zero runs as they come, to keep the record small.
  auto& z = s_capture->zero;
  while (z.size() >= 2 && z[z.size() - 2].second == z.back().first) {
    z[z.size() - 2].second = z.back().second;
    z.pop_back();
  }
  return ide_write_sectors(disk, count, lo, hi, buf);
}

TEST(FormatTest, StartupFormatsAGiantPartitionToTheDiskLayout) {
  MountingEnv env;
  DiskImage img(kSectors);
  img.version().table_entry(0, 0, kSectors);  // a table entry with nothing behind it
  env.add(img, "giant.img");
  Capture cap;
  s_capture = &cap;
  vyr_set_sector_io(nullptr, capturing_write);

  int32_t count = 0;
  ASSERT_EQ(0, env.start(&count));
  vyr_set_sector_io(nullptr, nullptr);
  s_capture = nullptr;
  EXPECT_EQ(1, count);

  // The descriptor as written, decoded at the offsets of its layout.
  const auto desc_bytes = cap.sector(24);
  const uint8_t* p = desc_bytes.data();
  struct Field {
    unsigned off;
    uint32_t want;
  };
  const Field fields[] = {
      {desc::status, 0xAA},          {desc::bytes_per_sector, 512}, {desc::sec_per_clus, 4096},
      {desc::rev_clus, 64},          {desc::index_off, 30976},      {desc::temp_off, 24},
      {desc::dir_off, 187},          {desc::data_off, 31488},       {desc::total_clus, 244132},
      {desc::driver_type, 0},        {desc::ud_off, 31488 + 40960}, {desc::ud_item_size, 16},
      {desc::ud_capacity, 2621440},  {desc::ud_first_item, 1},      {desc::ud_last_item, 1},
      {desc::second_dir, 15616},     {desc::region1_start, 31488},  {desc::region1_size, 16384},
      {desc::region2_start, 31488 + 20480}, {desc::region2_size, 20480}, {desc::collision_sec, 28},
      {desc::collision_num, 0},      {desc::current_cluster, 0},    {desc::magic, 0x789abcde},
  };
  for (const Field& f : fields) EXPECT_EQ(f.want, vyr_get_u32(p, f.off)) << "descriptor byte " << f.off;

  // Cleared areas: both directory copies (15,360 sectors each), the index
  // (480), the user-data ring (81,920) and the collision list.
  EXPECT_TRUE(cap.covers(187, 187 + 15360));
  EXPECT_TRUE(cap.covers(15616, 15616 + 15360));
  EXPECT_TRUE(cap.covers(30976, 30976 + 480));
  EXPECT_TRUE(cap.covers(72448, 72448 + 81920));
  EXPECT_TRUE(cap.covers(28, 29));
  EXPECT_FALSE(cap.covers(31488, 31489)) << "the data area is left alone";

  // Reserved clusters 0-63: dir_flag 0xFE in both copies, index flag 3.
  for (uint64_t copy : {187ull, 15616ull}) {
    for (uint32_t c : {0u, 17u, 63u, 64u}) {
      const auto s = cap.sector(copy + c / 16);
      EXPECT_EQ(c < 64 ? 0xFE : 0x00, s[(c % 16) * 32 + 1]) << "copy " << copy << " cluster " << c;
    }
  }
  const auto index = cap.sector(30976);
  EXPECT_EQ(3, index[0]);
  EXPECT_EQ(3, index[63]);
  EXPECT_EQ(0, index[64]);

  // The overlay holds the clearing as a handful of zero runs.
  const VyrOverlayStats st = vyr_host_overlay_stats(0);
  // Cleared sectors less the 8 directory and 1 index sectors with marks,
  // plus the collision list.
  EXPECT_EQ(2u * 15360 - 8 + 480 - 1 + 81920 + 1, st.zero_sectors);
  EXPECT_LT(st.zero_runs, 16u);
  EXPECT_LT(st.data_sectors, 32u);

  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(244132u, d->total_clus);
  EXPECT_EQ(0u, d->current_cluster);
  EXPECT_TRUE(env.images_untouched());
}

TEST(FormatTest, RefusesBadParametersAndPartitionsTooSmallForTheirMetadata) {
  MountingEnv env;
  DiskImage img(4'000'000);
  img.version().table_entry(0, 0, 2'000'000).table_entry(1, 2'000'000, 200).table_entry(2, 2'000'200, 0);
  env.add(img, "small.img");
  env.start();
  struct Case {
    int part;
    uint32_t spc;
    int rc;
  };
  const Case cases[] = {{0, 3000, 1}, {0, 0, 1}, {4, 4096, 1}, {1, 8, 1}, {2, 4096, 1}, {0, 4096, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.rc, vyr_format_driver(0, c.part, c.spc)) << "part " << c.part << " spc " << c.spc;
  EXPECT_TRUE(env.images_untouched());
}

TEST(FormatTest, IndexCopyStaysInsideTheLastCluster) {
  MountingEnv env;
  DiskImage img(2'000'000);
  img.version().partition(0, 0, 2'000'000, 8);  // index area of 576 sectors, clusters of 8
  env.add(img, "copy.img");
  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  ASSERT_GT(d->data_off - d->index_off, d->sec_per_clus);
  Capture cap;
  s_capture = &cap;
  vyr_set_sector_io(nullptr, capturing_write);
  EXPECT_EQ(0, copy_index(0, 0, 1));
  vyr_set_sector_io(nullptr, nullptr);
  s_capture = nullptr;
  const uint64_t last = d->start_sector + d->data_off + uint64_t(d->total_clus - 1) * d->sec_per_clus;
  EXPECT_TRUE(cap.covers(last, last + d->sec_per_clus));
  for (const auto& [s, bytes] : cap.data) EXPECT_TRUE(s >= last && s < last + d->sec_per_clus) << s;
  for (const auto& [s, e] : cap.zero) EXPECT_TRUE(s >= last && e <= last + d->sec_per_clus) << s << "-" << e;
  // The copy holds the index area's first sectors (reserved flags included).
  uint8_t copied[512];
  ASSERT_EQ(0, disk_read_sectors(0, 1, last, copied));
  EXPECT_EQ(3, copied[0]);
  EXPECT_TRUE(env.images_untouched());
}

// A blank partition too small for the user-data ring (which starts 40,960
// sectors into its data area and takes 81,920) is formatted at start-up;
// the partition behind it keeps its descriptor and every recording, listed
// and read, and the image is unchanged.  The formatted one has its ring
// cleared up to its own end and no further.
TEST(FormatTest, ASmallPartitionsFormatLeavesItsNeighbourAlone) {
  mount_ops("/mnt", &vyr_fs_ops);
  constexpr uint64_t kSmall = 60'000, kHealthy = 240'000;
  constexpr uint32_t kSpc = 8;
  DiskImage img(kSmall + kHealthy);
  img.version();
  img.partition(0, 0, kSmall, kSpc).without_descriptor().unformatted_areas();
  PartitionSpec& h = img.partition(1, kSmall, kHealthy, kSpc);
  const uint32_t rev = h.layout().rev_clus;
  const uint32_t t10 = packed_time(2014, 5, 6, 10, 0, 0);
  const uint32_t firsts[] = {rev, rev + 3};
  for (uint32_t i = 0; i < 2; ++i)
    h.recording({.first_cluster = firsts[i], .clusters = 3, .channel = 1, .start_time = packed_time_add(t10, 600 * i),
                 .end_time = packed_time_add(t10, 600 * i + 60), .end_length = kSpc});
  ASSERT_GT(format_layout(kSmall, kSpc).data_off + 40'960 + 81'920, kSmall);  // the ring would run past its end
  MountingEnv env;
  env.add(img, "small.img");
  Capture cap;
  s_capture = &cap;
  vyr_set_sector_io(nullptr, capturing_write);
  env.start();
  vyr_set_sector_io(nullptr, nullptr);
  s_capture = nullptr;

  const VyrPdp* small = get_pdp(0, 0);
  const VyrPdp* healthy = get_pdp(0, 1);
  ASSERT_TRUE(vyr_slot_used(small));   // formatted and mounted
  ASSERT_TRUE(vyr_slot_used(healthy));
  EXPECT_EQ(kSmall, healthy->start_sector);
  EXPECT_EQ(rev + 5, healthy->current_cluster);
  // Nothing written past the small partition's end.
  for (const auto& [s, e] : cap.zero) EXPECT_LE(e, kSmall) << s;
  for (const auto& [s, bytes] : cap.data) EXPECT_LT(s, kSmall);
  const uint64_t ring = small->ud_off;
  EXPECT_TRUE(cap.covers(ring, small->data_off + uint64_t(small->total_clus) * kSpc));

  std::vector<std::string> names;
  CFSFileFind find;
  for (bool ok = find.FindFile("/mnt/idea1/2014-05-06/002/*"); ok; ok = find.FindNextFile())
    names.push_back(find.GetFileName());
  find.Close();
  ASSERT_EQ(2u, names.size());
  for (uint32_t i = 0; i < 2; ++i) {
    const std::string path = "/mnt/idea1/2014-05-06/002/" + names[i];
    EXPECT_NE(std::string::npos, names[i].find("[@" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", firsts[i]);
      return std::string(hex);
    }() + "]")) << names[i];
    CFSFile f;
    ASSERT_TRUE(f.Open(path.c_str(), 0)) << path;
    EXPECT_EQ(3u * kSpc * 512, f.GetLength());
    std::string got(3 * kSpc * 512, '\0');
    EXPECT_EQ(got.size(), f.Read(got.data(), uint32_t(got.size())));
    f.Close();
    std::string want;
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t s = 0; s < kSpc; ++s) {
        const SectorBytes b = expected_data_sector(kSmall, firsts[i] + c, s);
        want.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    EXPECT_TRUE(got == want) << path;
  }
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
