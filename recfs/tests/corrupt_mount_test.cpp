// Corrupt recorder images never crash or hang start-up, and are never written.
//
// A few well-formed images are damaged in their metadata sectors (version
// block, partition table, descriptor, collision list, directory copies, index
// area, user-data ring) by a seeded generator, so every run damages them the
// same way.  Each damaged image is mounted on its own; whatever start-up
// answers, it must come back, the sanitizers must stay silent and the image
// file must keep its bytes.  What did mount is then walked with the index
// scans and the directory look-up, which read the same damaged sectors.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kSpc = 8;
constexpr int kRoundsPerImage = 24;

const uint32_t T10 = packed_time(2014, 5, 6, 10, 0, 0);

// Area sectors of a partition that hold metadata, with the byte range inside
// each sector that carries something.
struct Target {
  uint64_t sector;
  unsigned first, size;
  bool drive = false;  // a drive sector (the MBR), not an area sector
};

struct Fixture {
  const char* name;
  DiskImage img;
  std::vector<Target> targets;
};

void add_partition_targets(const PartitionSpec& p, std::vector<Target>& t) {
  const PartitionLayout& L = p.layout();
  const uint64_t s = p.start();
  t.push_back({s + 24, 0, 336});                        // descriptor
  t.push_back({s + 28, 0, 512});                        // collision list
  t.push_back({s + L.dir_off + L.rev_clus / 16, 0, 512});  // items of the first recordings
  t.push_back({s + L.second_dir + L.rev_clus / 16, 0, 512});
  t.push_back({s + L.index_off + L.rev_clus / 512, 0, 512});
  t.push_back({s + L.ud_off, 0, 512});
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  {
    // One partition, two channels, a clock jump and a user-data ring.
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    const uint32_t t9 = packed_time(2014, 5, 6, 9, 0, 0);
    p.recording({.chain = {rev, rev + 2, rev + 4}, .channel = 0, .start_time = T10,
                 .end_time = packed_time_add(T10, 60), .end_length = 3, .up_cluster_no = 1})
        .recording({.chain = {rev + 1, rev + 3}, .channel = 1, .stream_type = 1, .start_time = T10,
                    .end_time = packed_time_add(T10, 40)})
        .recording({.first_cluster = rev + 5, .clusters = 3, .channel = 0, .start_time = t9,
                    .end_time = packed_time_add(t9, 30)})
        .collisions({rev + 5})
        .ud_item({.index = 1, .card = "12ab", .kind = 2, .first_cluster = rev});
    Fixture f{"plain", img, {{0, 0, 512}, {20, 0, 512}}};
    add_partition_targets(p, f.targets);
    out.push_back(f);
  }
  {
    // Behind an MBR, two partitions; the second was left open by a power loss.
    DiskImage img(kArea);
    img.mbr(2048).version();
    PartitionSpec& a = img.partition(0, 0, kArea / 2, kSpc);
    a.recording({.first_cluster = a.layout().rev_clus, .clusters = 2, .start_time = T10,
                 .end_time = packed_time_add(T10, 20)});
    PartitionSpec& b = img.partition(1, kArea / 2, kArea / 2, kSpc);
    b.recording({.first_cluster = b.layout().rev_clus, .clusters = 4, .channel = 3, .start_time = T10,
                 .end_time = packed_time_add(T10, 80), .open = true})
        .status(0);
    Fixture f{"mbr_two_parts", img, {{0, 0, 512}, {20, 0, 512}, {0, 446, 64, true}}};
    add_partition_targets(a, f.targets);
    add_partition_targets(b, f.targets);
    out.push_back(f);
  }
  {
    // An old version block that start-up converts.
    DiskImage img(kArea);
    img.version("VYR0.3", 'x', 'y');
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2, .start_time = T10,
                 .end_time = packed_time_add(T10, 30)});
    Fixture f{"v03", img, {{0, 0, 512}, {20, 0, 512}}};
    add_partition_targets(p, f.targets);
    out.push_back(f);
  }
  {
    // A second lap left open by a power loss: section 1 newer than section 2,
    // a clock jump inside section 2.
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    const uint32_t t8 = packed_time(2014, 5, 5, 8, 0, 0), t7 = packed_time(2014, 5, 5, 7, 0, 0);
    p.recording({.first_cluster = rev, .clusters = 4, .channel = 2, .start_time = T10,
                 .end_time = packed_time_add(T10, 40), .open = true})
        .recording({.first_cluster = rev + 300, .clusters = 5, .channel = 2, .start_time = t8,
                    .end_time = packed_time_add(t8, 50)})
        .recording({.first_cluster = rev + 305, .clusters = 5, .channel = 1, .start_time = t7,
                    .end_time = packed_time_add(t7, 50)})
        .collisions({rev + 305}, 0)
        .status(0)
        .current_cluster(rev + 1)
        .desc_u8(desc::wrap_count, 1)
        .desc_u32(desc::start_time1, T10)
        .desc_u32(desc::start_cluster2, rev + 300)
        .desc_u32(desc::end_cluster2, rev + 309)
        .desc_u32(desc::start_time2, t8)
        .desc_u32(desc::end_time2, packed_time_add(t7, 50));
    Fixture f{"second_lap", img, {{0, 0, 512}, {20, 0, 512}}};
    add_partition_targets(p, f.targets);
    f.targets.push_back({p.layout().dir_off + (rev + 300) / 16, 0, 512});
    out.push_back(f);
  }
  return out;
}

// Values that sit on the edges the code has to guard.
const uint32_t kEdgeValues[] = {0,      1,          2,          3,          127,        128,        129,
                                130,    255,        256,        511,        512,        513,        4096,
                                5000,   5001,       49152,      249000,     250000,     0x7FFFFFFF, 0x80000000,
                                0xFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0x00010000, 0x01000000, 0xFF000000};

void put_le32(std::vector<uint8_t>& b, unsigned at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Damages 1-3 target sectors with a handful of byte or word writes each.
// Returns a short description for failure messages.
std::string corrupt(DiskImage& img, const std::vector<Target>& targets, std::mt19937& rng) {
  std::string what;
  const int sectors = 1 + int(rng() % 3);
  for (int i = 0; i < sectors; ++i) {
    const Target& t = targets[rng() % targets.size()];
    const SectorBytes cur = img.drive_sector(t.drive ? t.sector : img.area_offset() + t.sector);
    std::vector<uint8_t> b(cur.begin(), cur.end());
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 3) {
        case 0:  // a random byte
          b[t.first + rng() % t.size] = uint8_t(rng());
          break;
        case 1:  // an edge value in an aligned word
          put_le32(b, t.first + (rng() % (t.size / 4)) * 4, kEdgeValues[rng() % std::size(kEdgeValues)]);
          break;
        default:  // a random word
          put_le32(b, t.first + (rng() % (t.size / 4)) * 4, uint32_t(rng()));
          break;
      }
    }
    if (t.drive)
      img.put_drive(t.sector, 0, b.data(), b.size());
    else
      img.put(t.sector, 0, b.data(), b.size());
    what += (t.drive ? " d" : " s") + std::to_string(t.sector) + "x" + std::to_string(edits);
  }
  return what;
}

// Walks what mounted with the scans and the directory look-up.  Whatever the
// disk holds, a scan never answers with a cluster outside the data area.
void walk_mounted() {
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    VyrPdp* d = vyr_slot(i);
    if (!vyr_slot_used(d) || d->total_clus == 0) continue;
    const uint32_t probes[] = {0, d->rev_clus, d->current_cluster, d->total_clus - 1, d->total_clus,
                               d->rev_clus + 3};
    for (uint32_t s : probes) {
      VyrFileInfo info;
      get_file_info_of_cluster(d, s, &info);
      uint32_t count = 0, last = 0, unused = 0;
      if (s < d->total_clus) get_file_clus_num(d, s, &count, &unused, &last);
      for (int mode = 2; mode <= 12; ++mode) {  // mode 1 rewrites bad clusters: left out
        for (uint8_t ch : {VYR_ANY_CHANNEL, uint8_t(0)}) {
          uint32_t out = 0;
          const int rc = index_find(d, mode, s, 0, &out, ch);
          if (rc == 0 || rc == VYR_ERR_BOUNDARY) {
            EXPECT_LT(out, d->total_clus) << "mode " << mode << " from " << s << " channel " << int(ch);
          }
        }
      }
    }
  }
}

TEST(CorruptMountTest, DamagedMetadataNeverCrashesHangsOrWrites) {
  const std::vector<Fixture> base = fixtures();
  for (size_t f = 0; f < base.size(); ++f) {
    {  // the undamaged image mounts
      MountingEnv env;
      env.add(base[f].img, "sound.img");
      ::testing::internal::CaptureStdout();
      int32_t count = 0;
      const int rc = env.start(&count);
      ::testing::internal::GetCapturedStdout();
      ASSERT_EQ(0, rc) << base[f].name;
      ASSERT_GE(count, 1) << base[f].name;
    }
    // Each image gets its own seed, so adding a fixture does not change the others.
    std::mt19937 rng(0x5EED0000u + uint32_t(f));
    for (int round = 0; round < kRoundsPerImage; ++round) {
      DiskImage img = base[f].img;
      const std::string what = corrupt(img, base[f].targets, rng);
      SCOPED_TRACE(std::string(base[f].name) + " round " + std::to_string(round) + ":" + what);
      MountingEnv env;
      env.add(img, "damaged.img");
      ::testing::internal::CaptureStdout();
      int32_t count = -1;
      const int rc = env.start(&count);
      walk_mounted();
      ::testing::internal::GetCapturedStdout();
      // Any answer will do, as long as it is one of the library's codes.
      EXPECT_GE(rc, 0);
      EXPECT_LE(rc, VYR_ERR_DISK_FAILED);
      EXPECT_GE(count, 0);
      EXPECT_LE(count, VYR_MAX_SLOTS);
      EXPECT_TRUE(env.images_untouched());
    }
  }
}

// A backward scan asked to start beyond the data area (a damaged link) walks
// only the data area.
TEST(CorruptMountTest, BackwardScanFromBeyondTheDataAreaStaysInside) {
  MountingEnv env;
  env.add(fixtures()[0].img, "plain.img");
  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  for (int mode : {7, 8, 12}) {
    uint32_t out = 0, want = 0;
    const int rc = index_find(d, mode, d->total_clus + 5000, 0, &out, VYR_ANY_CHANNEL);
    EXPECT_EQ(index_find(d, mode, d->total_clus, 0, &want, VYR_ANY_CHANNEL), rc) << mode;
    EXPECT_EQ(want, out) << mode;
    EXPECT_LT(out, d->total_clus) << mode;
  }
  EXPECT_TRUE(env.images_untouched());
}

// Sector reads that fail inside one range of disk 0, counted.
uint64_t s_bad_first = 0, s_bad_end = 0;
int s_bad_reads = 0;
int failing_read(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t s = (uint64_t(hi) << 32) | lo;
  if (disk == 0 && s < s_bad_end && s + count > s_bad_first) {
    ++s_bad_reads;
    return -1;
  }
  return ide_read_sectors(disk, count, lo, hi, buf);
}

// Modes 9 and 11 compare directory items; when those cannot be read the scan
// ends at once with a read failure instead of walking its whole range.
TEST(CorruptMountTest, UnreadableDirectoryItemsEndAStreamTypeScan) {
  MountingEnv env;
  env.add(fixtures()[0].img, "plain.img");
  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  const uint32_t s = d->rev_clus + 100;  // free clusters from here on: channel 0, flag 0
  s_bad_first = d->start_sector + d->dir_off;
  s_bad_end = d->start_sector + d->second_dir;
  struct Case {
    int mode;
    uint32_t start, limit;
  };
  for (const Case& c : {Case{9, s, s + 1000}, Case{11, s + 1000, s}}) {
    s_bad_reads = 0;
    vyr_set_sector_io(failing_read, nullptr);
    uint32_t out = 0;
    const int rc = index_find(d, c.mode, c.start, c.limit, &out, 0);
    vyr_set_sector_io(nullptr, nullptr);
    EXPECT_EQ(VYR_ERR_IO, rc) << c.mode;
    EXPECT_LE(s_bad_reads, 2) << c.mode;
  }
  // Readable items: both modes walk on to the next cluster of the same stream.
  uint32_t out = 0;
  EXPECT_EQ(0, index_find(d, 9, s, s + 1000, &out, 0));
  EXPECT_EQ(s + 1, out);
  EXPECT_EQ(0, index_find(d, 11, s + 1000, s, &out, 0));
  EXPECT_EQ(s + 999, out);
  EXPECT_TRUE(env.images_untouched());
}

}  // namespace
