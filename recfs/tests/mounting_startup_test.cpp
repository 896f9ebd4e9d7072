// Start-up over the disk table: slots, work drivers, rings, time sections,
// version conversion (a ring only where it lies in the reserved clusters),
// re-initialisation of a blank disk and the reading as found of one that is
// not, refused descriptors named and never formatted, a descriptor left on
// a disk cut short, counts that would reach past a slot's tables, and read
// errors.
#include <gtest/gtest.h>

// Fixtures name only the recording fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstring>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/part/time_section.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/drivers_dump.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/part/startup_notes.h"
#include "recfs/src/ud/ud_ring.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kArea = 2'000'000;  // sectors of a test disk
constexpr uint32_t kSpc = 8;

const uint32_t T10 = packed_time(2014, 5, 6, 10, 0, 0);
const uint32_t T12 = packed_time(2014, 5, 6, 12, 0, 0);

// Reads enough other metadata sectors to push every earlier sector out of
// the 128-buffer cache.
void churn_cache(int disk, uint64_t first) {
  for (uint64_t s = first; s < first + 2 * VYR_CACHE_BUFFERS + 10; ++s) buf_release(bread(disk, s));
}

class StartupTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(env.images_untouched()); }
  MountingEnv env;
};

TEST_F(StartupTest, OnePartitionMountsWithSectionsAndRingOfOne) {
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 4, .channel = 1, .start_time = T10,
               .end_time = packed_time_add(T10, 400), .end_length = 5});
  env.add(img, "one.img");

  int32_t count = -1;
  ASSERT_EQ(0, env.start(&count));
  EXPECT_EQ(1, count);
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(vyr_slot(0), d);
  EXPECT_EQ(nullptr, get_pdp(0, 1));
  EXPECT_EQ(d, g_work_driver[0]);
  EXPECT_EQ(d, d->ring_next);
  EXPECT_EQ(d, d->ring_prev);
  EXPECT_EQ(rev + 3, d->current_cluster);
  // Section 0 spans the lap; section 1 (section 2 of the disk) is empty.
  EXPECT_EQ(rev, d->sections[0].start_cluster);
  EXPECT_EQ(rev + 3, d->sections[0].end_cluster);
  EXPECT_EQ(T10, d->sections[0].start_time);
  EXPECT_EQ(packed_time_add(T10, 400), d->sections[0].end_time);
  EXPECT_EQ(0u, d->sections[1].start_cluster);
  EXPECT_EQ(0u, d->sections[1].end_cluster);
  EXPECT_EQ(d, d->sections[1].owner);
}

TEST_F(StartupTest, TwoPartitionsFormARingWithClockJumpSections) {
  const uint64_t half = kArea / 2;
  DiskImage img(kArea);
  img.version();
  PartitionSpec& a = img.partition(0, 0, half, kSpc);
  const uint32_t ra = a.layout().rev_clus;
  a.recording({.first_cluster = ra, .clusters = 2, .start_time = T10, .end_time = packed_time_add(T10, 60)});
  PartitionSpec& b = img.partition(1, half, half, kSpc);
  const uint32_t rb = b.layout().rev_clus;
  // Ten clusters from 12:00, then the clock went back to 11:00 for ten more.
  const uint32_t t11 = packed_time(2014, 5, 6, 11, 0, 0);
  b.recording({.first_cluster = rb, .clusters = 10, .start_time = T12, .end_time = packed_time_add(T12, 100)})
      .recording({.first_cluster = rb + 10, .clusters = 10, .start_time = t11, .end_time = packed_time_add(t11, 100)})
      .collisions({rb + 10})
      .desc_u32(desc::start_time1, T12);
  env.add(img, "two.img");

  int32_t count = 0;
  ASSERT_EQ(0, env.start(&count));
  EXPECT_EQ(2, count);
  VyrPdp* pa = get_pdp(0, 0);
  VyrPdp* pb = get_pdp(0, 1);
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(vyr_slot(0), pa);
  EXPECT_EQ(vyr_slot(1), pb);
  // Neither has wrapped: the later end_time1 (partition 1: 12:01:40,
  // partition 0: 10:01) takes the writing; the ring runs on to partition 0.
  EXPECT_EQ(pb, g_work_driver[0]);
  EXPECT_EQ(pa, pb->ring_next);
  EXPECT_EQ(pb, pa->ring_next);
  EXPECT_EQ(pa, pb->ring_prev);
  EXPECT_EQ(2u, g_work_driver_count[0]);

  // Partition 1: run 0 up to the jump, run 1 from the jump to the write
  // position, run 2 empty (never wrapped).
  EXPECT_EQ(1u, pb->collision_cur);
  const VyrTimeSection* s = pb->sections;
  EXPECT_EQ(rb, s[0].start_cluster);
  EXPECT_EQ(rb + 9, s[0].end_cluster);
  EXPECT_EQ(T12, s[0].start_time);
  EXPECT_EQ(packed_time_add(T12, 100), s[0].end_time);
  EXPECT_EQ(rb + 10, s[1].start_cluster);
  EXPECT_EQ(rb + 19, s[1].end_cluster);
  EXPECT_EQ(t11, s[1].start_time);
  EXPECT_EQ(packed_time_add(t11, 100), s[1].end_time);
  EXPECT_EQ(0u, s[2].start_cluster);
}

// A converted disk gives its partitions a user-data ring 40,960 sectors
// into the data area, 81,920 sectors long, cleared.  On a partition of
// 7,000,000 sectors the reserved clusters hold it; on one of 2,000,000 it
// would lie over the recordings' clusters: that partition gets no ring,
// and what the disk holds there stays as it is.
TEST_F(StartupTest, Version03IsConvertedAndStaysConvertedPastTheCache) {
  for (const uint64_t sectors : {uint64_t{7'000'000}, kArea}) {
    SCOPED_TRACE(sectors);
    const bool ring = sectors == 7'000'000;
    DiskImage img(sectors);
    img.version("VYR0.3", 'x', 'y');
    PartitionSpec& p = img.partition(0, 0, sectors, kSpc);
    ASSERT_EQ(ring, p.layout().ud_off + 81'920ull <= p.layout().data_off + uint64_t(p.layout().rev_clus) * kSpc);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2, .start_time = T10,
                 .end_time = packed_time_add(T10, 30)});
    p.ud_item({.index = 1, .card = "1234", .kind = 2, .first_cluster = p.layout().rev_clus});
    MountingEnv one;
    one.add(img, "v03.img");

    int32_t count = 0;
    ASSERT_EQ(0, one.start(&count));
    EXPECT_EQ(1, count);
    VyrPdp* d = get_pdp(0, 0);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(1u, d->ud_first_item);
    EXPECT_EQ(1u, d->ud_last_item);
    EXPECT_EQ(ring, ud_ring_usable(d) == 1);
    EXPECT_TRUE(vyr_startup_notes().empty());

    churn_cache(0, d->start_sector + d->dir_off);
    ASSERT_EQ(nullptr, buf_hash_find(0, 0)) << "the version block must have left the cache";
    int ver = 0;
    ASSERT_EQ(0, check_disk_ver(0, &ver));
    EXPECT_EQ(1, ver);
    // Given, the ring was cleared: its first item is gone.  Not given, the
    // sector keeps the disk's bytes.
    VyrBufferHead* sector = bread(0, p.layout().ud_off);
    ASSERT_NE(nullptr, sector);
    EXPECT_EQ(ring ? 0 : 2, sector->data[16 + 10]);
    buf_release(sector);
    // A second start-up in the same run sees the converted disk.
    ASSERT_EQ(0, one.start(&count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(ring, ud_ring_usable(get_pdp(0, 0)) == 1);
    EXPECT_TRUE(one.images_untouched());
  }
}

// A version block without its flag bytes "QY", on a disk that holds two
// sound partitions, used to make the disk one new empty partition.  The
// disk is read as found: both partitions mount with their recordings,
// nothing is repaired or rewritten, and the disk is named.  A disk whose
// version block holds nothing past "VYR", and whose table and partition
// areas are blank, is re-initialised as before, without a word.
TEST_F(StartupTest, VersionWithoutFlagBytesIsReadAsFoundABlankDiskReinitialised) {
  DiskImage img(kArea);
  img.version("VYR0.4", 'Q', 'X');
  PartitionSpec& p = img.partition(0, 0, kArea / 2, kSpc);
  p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2, .start_time = T10,
               .end_time = packed_time_add(T10, 30)});
  img.partition(1, kArea / 2, kArea / 2, kSpc).status(0);
  env.add(img, "noqy.img");
  DiskImage blank(kArea);
  blank.version("VYR", '\0', '\0');
  env.add(blank, "blank.img");
  EventLog events;

  int32_t count = 0;
  ASSERT_EQ(0, env.start(&count));
  EXPECT_EQ(3, count);
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);
  ASSERT_NE(nullptr, get_pdp(0, 1));
  EXPECT_EQ(kSpc, d->sec_per_clus);
  EXPECT_EQ(p.layout().rev_clus + 1, d->current_cluster);
  EXPECT_EQ(0u, get_pdp(0, 1)->current_cluster) << "repaired, on a disk read as found";
  VyrPartRange t[4];
  ASSERT_EQ(0, vyr_read_partitions(0, t, 4));
  EXPECT_EQ(kArea / 2, t[0].sectors);
  EXPECT_EQ(kArea / 2, t[1].start);
  EXPECT_EQ(1u, vyr_version_as_found_mask());
  const VyrOverlayStats st = vyr_host_overlay_stats(0);
  EXPECT_EQ(0u, st.data_sectors + st.zero_sectors) << "something was written over the disk read as found";

  // The blank disk: one partition over the whole disk, formatted.
  VyrPdp* b = get_pdp(1, 0);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(nullptr, get_pdp(1, 1));
  // The layout of a 2,000,000-sector partition at 4096 sectors per cluster.
  EXPECT_EQ(6656u, b->data_off);
  EXPECT_EQ(486u, b->total_clus);
  EXPECT_EQ(4096u, b->sec_per_clus);
  EXPECT_EQ(0u, b->current_cluster);
  ASSERT_EQ(1u, events.events.size());
  EXPECT_EQ("ClearDriver", events.events.front().first);
  EXPECT_EQ("/dev/sd1a", events.events.front().second);

  // Only the disk read as found is named.
  const std::vector<VyrStartupNote> notes = vyr_startup_notes();
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ(0, notes[0].disk);
  EXPECT_EQ(-1, notes[0].part);
  EXPECT_EQ(VYR_NOTE_VERSION, notes[0].kind);
  EXPECT_EQ("its version block is not valid (\"VYR0.4\", flag bytes 0x51 0x58)", notes[0].reason);
}

TEST_F(StartupTest, NoTypeZeroPartitionGivesSeven) {
  DiskImage img(kArea);
  img.version();
  img.partition(0, 0, kArea, kSpc).driver_type(1);
  env.add(img, "type1.img");
  int32_t count = 5;
  EXPECT_EQ(VYR_ERR_NO_DRIVER, env.start(&count));
  EXPECT_EQ(0, count);
  ASSERT_NE(nullptr, get_pdp(0, 0));
  EXPECT_EQ(get_pdp(0, 0), g_work_driver[1]);
}

// Descriptors whose counts would overrun the slot's tables, divide by zero or
// bound scans far past the data area.
struct CorruptCase {
  const char* name;
  unsigned offset;
  uint32_t value;
};

class CorruptDescriptorTest : public StartupTest, public ::testing::WithParamInterface<CorruptCase> {};

// The partition holds recordings: it is refused, left unmounted and named,
// and never formatted, not even in memory.
TEST_P(CorruptDescriptorTest, IsRefusedNamedAndNeverFormatted) {
  const CorruptCase& c = GetParam();
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 3, .start_time = T10, .end_time = packed_time_add(T10, 30)})
      .desc_u32(desc::start_cluster2, rev + 400)
      .desc_u32(desc::end_cluster2, rev + 900)
      .desc_u32(c.offset, c.value);
  env.add(img, "corrupt.img");

  ::testing::internal::CaptureStdout();
  int32_t count = 0;
  int rc = env.start(&count);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("partition crashed")) << c.name;
  EXPECT_EQ(VYR_ERR_NO_DRIVER, rc);
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, get_pdp(0, 0));
  EXPECT_EQ(1u, vyr_refused_partition_mask(0));
  const VyrOverlayStats st = vyr_host_overlay_stats(0);
  EXPECT_EQ(0u, st.data_sectors + st.zero_sectors) << "formatted in memory";
  const std::vector<VyrStartupNote> notes = vyr_startup_notes();
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ(VYR_NOTE_DESCRIPTOR, notes[0].kind);
  EXPECT_EQ(0, notes[0].part);
  EXPECT_FALSE(notes[0].mounted);
  EXPECT_EQ(std::string("its descriptor is not valid (") + vyr_partition_defect_text(0, 0) + ")", notes[0].reason);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CorruptDescriptorTest,
    ::testing::Values(CorruptCase{"collision_num 129", desc::collision_num, 129},
                      CorruptCase{"collision_num 0xFFFFFFFF", desc::collision_num, 0xFFFFFFFFu},
                      CorruptCase{"collision_cur above num", desc::collision_cur, 1},
                      CorruptCase{"spc 0", desc::sec_per_clus, 0}, CorruptCase{"spc 3000", desc::sec_per_clus, 3000},
                      CorruptCase{"bytes per sector 0", desc::bytes_per_sector, 0},
                      CorruptCase{"current_cluster huge", desc::current_cluster, 0xFFFFFF00u},
                      CorruptCase{"end_cluster2 huge", desc::end_cluster2, 0x7FFFFFFFu}),
    [](const ::testing::TestParamInfo<CorruptCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A partition of 400,000 sectors (8 a cluster) without a descriptor and
// without the reserved clusters' marks, so that every sector the blank test
// samples for each cluster size holds nothing, while the directory items
// and index bytes of two recordings further in are intact.  It is not
// blank: the directory and index areas that formatting in memory would lay
// are read whole, and they hold the recordings' items.  It is named and
// never formatted.  Without the recordings it is blank and formatted.
TEST_F(StartupTest, RecordingsBesideTheSampledSectorsAreNotBlank) {
  constexpr uint64_t kSectors = 400'000;
  for (bool recordings : {true, false}) {
    SCOPED_TRACE(recordings ? "two recordings" : "nothing");
    DiskImage img(kSectors);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kSectors, kSpc).without_descriptor().unformatted_areas();
    if (recordings)
      for (uint32_t first : {5000u, 9000u})
        p.recording({.first_cluster = first, .clusters = 3, .channel = 1, .start_time = T10,
                     .end_time = packed_time_add(T10, 30), .end_length = kSpc});
    MountingEnv one;
    one.add(img, "sampled.img");
    ::testing::internal::CaptureStdout();
    one.start();
    ::testing::internal::GetCapturedStdout();
    const VyrOverlayStats st = vyr_host_overlay_stats(0);
    if (recordings) {
      EXPECT_EQ(nullptr, get_pdp(0, 0));
      EXPECT_EQ(1u, vyr_refused_partition_mask(0));
      EXPECT_EQ(0u, st.data_sectors + st.zero_sectors) << "formatted in memory";
      const std::vector<VyrStartupNote> notes = vyr_startup_notes();
      ASSERT_EQ(1u, notes.size());
      EXPECT_EQ(VYR_NOTE_DESCRIPTOR, notes[0].kind);
    } else {
      ASSERT_NE(nullptr, get_pdp(0, 0));
      EXPECT_EQ(VYR_DEFAULT_SEC_PER_CLUS, get_pdp(0, 0)->sec_per_clus) << "formatted in memory";
      EXPECT_TRUE(vyr_startup_notes().empty());
    }
    EXPECT_TRUE(one.images_untouched());
  }
}

// A valid table entry whose sector count reads 0 (the old form's rule gives
// it no sectors) while a sound descriptor lies where it points: its count
// damaged to 0 (of one partition of four, of a disk's only partition), or
// the old form's last entry, followed by none.  The partition is named and
// nothing else changes.  An entry left over from an earlier table (start
// 0, pointing at partition 0's descriptor) and an entry that is not valid
// are no partition and name nothing.
TEST_F(StartupTest, AValidEntryOfNoSectorsWithADescriptorBehindItIsNamed) {
  constexpr uint64_t kPart = 60'000;
  auto with_partitions = [&](int n) {
    DiskImage img(4 * kPart);
    img.version();
    for (int i = 0; i < n; ++i) {
      PartitionSpec& p = img.partition(i, kPart * i, kPart, 32);
      p.recording({.first_cluster = p.layout().rev_clus, .clusters = 4, .channel = uint8_t(i), .start_time = T10,
                   .end_time = packed_time_add(T10, 40), .end_length = 32});
    }
    return img;
  };
  struct Case {
    const char* what;
    DiskImage img;
    int named;             // -1: none
    uint32_t mounted;      // mask of partitions mounted
  };
  std::vector<Case> cases;
  cases.push_back({"entry 1 of four: 0 sectors", with_partitions(4), 1, 0xD});
  cases.back().img.table_entry(1, kPart, 0);
  cases.push_back({"the only entry: 0 sectors", with_partitions(1), 0, 0});
  cases.back().img.table_entry(0, 0, 0);
  cases.push_back({"old form, the last entry", with_partitions(2), 1, 0x1});
  cases.back().img.legacy_entry(0, 24).legacy_entry(1, kPart + 24);
  cases.push_back({"left over from an earlier table", with_partitions(2), -1, 0x3});
  cases.back().img.table_entry(2, 0, 0);
  cases.push_back({"not valid", with_partitions(4), -1, 0xD});
  cases.back().img.table_entry(1, kPart, 0, 24, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MountingEnv one;
    one.add(c.img, "entry.img");
    ::testing::internal::CaptureStdout();
    one.start();
    ::testing::internal::GetCapturedStdout();
    uint32_t mounted = 0;
    for (int p = 0; p < 4; ++p)
      if (get_pdp(0, p)) mounted |= 1u << p;
    EXPECT_EQ(c.mounted, mounted);
    EXPECT_EQ(c.named < 0 ? 0u : 1u << c.named, vyr_empty_entry_mask(0));
    const std::vector<VyrStartupNote> notes = vyr_startup_notes();
    if (c.named < 0) {
      EXPECT_TRUE(notes.empty()) << notes[0].text;
      continue;
    }
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(VYR_NOTE_EMPTY_ENTRY, notes[0].kind);
    EXPECT_EQ(c.named, notes[0].part);
    EXPECT_FALSE(notes[0].mounted);
    EXPECT_NE(std::string::npos, notes[0].text.find(": not mounted")) << notes[0].text;
    EXPECT_TRUE(one.images_untouched());
  }
}

// A partition left open by a power loss is repaired in memory; one whose
// descriptor also contradicts its directory (rev_clus one too high: the
// item below it is a recording's, not a reserved cluster's) is mounted as
// found and named, and nothing of it is changed in memory.
TEST_F(StartupTest, APartitionLeftOpenThatContradictsItsDirectoryIsNotRepaired) {
  for (bool contradicts : {false, true}) {
    SCOPED_TRACE(contradicts ? "rev_clus one too high" : "sound");
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    p.recording({.first_cluster = rev, .clusters = 3, .channel = 1, .start_time = T10,
                 .end_time = packed_time_add(T10, 30), .end_length = kSpc})
        .recording({.first_cluster = rev + 3, .clusters = 4, .channel = 1, .start_time = packed_time_add(T10, 60),
                    .end_time = packed_time_add(T10, 100), .open = true})
        .status(0)
        .current_cluster(rev + 4);
    if (contradicts) p.desc_u32(desc::rev_clus, rev + 1);
    MountingEnv one;
    one.add(img, "open.img");
    ::testing::internal::CaptureStdout();
    one.start(nullptr, packed_time_add(T10, 120));
    ::testing::internal::GetCapturedStdout();
    VyrPdp* d = get_pdp(0, 0);
    ASSERT_NE(nullptr, d);
    const VyrOverlayStats st = vyr_host_overlay_stats(0);
    EXPECT_EQ(contradicts, st.data_sectors == 0) << "repaired in memory: " << st.data_sectors << " sectors";
    EXPECT_EQ(contradicts ? rev + 4 : rev + 6, d->current_cluster);
    EXPECT_EQ(contradicts ? 1u : 0u, vyr_disagreeing_partition_mask(0));
    EXPECT_TRUE(one.images_untouched());
  }
}

// The collision counts of a descriptor: each at 0, its largest sound value,
// one past it and 0xFFFFFFFF (collision_cur counted against a full list).
struct CountCase {
  const char* name;
  uint32_t num, cur;
  bool sound;  // a descriptor the mount takes
};
const CountCase kCountCases[] = {
    {"num 0", 0, 0, true},
    {"num 128", 128, 0, true},
    {"num 129", 129, 0, false},
    {"num 0xFFFFFFFF", 0xFFFFFFFFu, 0, false},
    {"cur 0 of 128", 128, 0, true},
    {"cur 128 of 128", 128, 128, true},
    {"cur 129 of 128", 128, 129, false},
    {"cur 0xFFFFFFFF of 128", 128, 0xFFFFFFFFu, false},
};
std::string count_case_name(const ::testing::TestParamInfo<CountCase>& i) {
  std::string n = i.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// The collision list of a full descriptor: 128 runs above the recording.
std::vector<uint32_t> full_collision_list(uint32_t from) {
  std::vector<uint32_t> list;
  for (uint32_t i = 0; i < 128; ++i) list.push_back(from + 10 * i);
  return list;
}

// Everything that walks the time-section tables or the collision lists of
// the mounted partitions: the dumps, driver information, usage, section
// times, a time search and a listing of a channel.
void walk_every_table(int disk, int part) {
  dump_drivers();
  VyrDriverInfo info;
  vyr_get_driver_info(disk, part, &info);
  VyrWorkDriverUsage usage;
  get_work_driver_usage(&usage);
  PackedDateTime times[2];
  for (int i = -1; i < static_cast<int>(VYR_TIME_SECTION_COUNT) + 3; ++i) get_section_times(disk, part, i, times);
  uint32_t n = 8;
  VyrFileInfo found[8];
  vyr_find_files(0, packed_time(2014, 5, 1), packed_time(2014, 6, 1), &n, found, 0xFF, 0, 0xFF, VYR_STREAM_ANY);
}

class LeftOverDescriptorTest : public StartupTest, public ::testing::WithParamInterface<CountCase> {};

// The version block's byte 510 cleared, on an image cut to 194 sectors:
// the disk is read as found, and its partition runs past the end of the
// image.  A descriptor whose counts are sound mounts as found; any other
// is refused, its partition stays unmounted, its slot free, and no work
// driver is chosen.  On an image of full size with a sound version block
// the same counts mount, or the descriptor is refused and the partition
// left unmounted.  Whatever mounted, nothing that walks its tables reaches
// past them.
TEST_P(LeftOverDescriptorTest, IsNeverMountedAndItsCountsReachNothing) {
  const CountCase& c = GetParam();
  for (bool cleared : {true, false}) {
    SCOPED_TRACE(cleared ? "byte 510 cleared, 194 sectors" : "full size");
    DiskImage img(kArea);
    img.version("VYR0.4", cleared ? '\0' : 'Q', 'Y');
    PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
    const uint32_t rev = p.layout().rev_clus;
    p.recording({.first_cluster = rev, .clusters = 3, .start_time = T10, .end_time = packed_time_add(T10, 30)})
        .collisions(full_collision_list(rev + 10))
        .desc_u32(desc::collision_num, c.num)
        .desc_u32(desc::collision_cur, c.cur);
    if (cleared) img.image_sectors(194);
    MountingEnv one;
    one.add(img, cleared ? "cleared.img" : "full.img");

    int32_t count = -1;
    const int rc = one.start(&count);
    VyrPdp* d = get_pdp(0, 0);
    EXPECT_EQ(cleared ? 1u : 0u, vyr_past_end_partition_mask(0));
    if (c.sound) {
      // Cut short, its metadata past the end cannot be read: it is marked
      // failed and takes no writing.
      EXPECT_EQ(cleared ? VYR_ERR_NO_DRIVER : 0, rc);
      EXPECT_EQ(cleared ? 0 : 1, count);
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(c.num, d->collision_num);
      EXPECT_EQ(kSpc, d->sec_per_clus);
    } else {
      EXPECT_EQ(VYR_ERR_NO_DRIVER, rc);
      EXPECT_EQ(0, count);
      EXPECT_EQ(nullptr, d);
      for (int i = 0; i < VYR_MAX_SLOTS; ++i) EXPECT_FALSE(vyr_slot_used(vyr_slot(i))) << i;
      for (int type = 0; type < VYR_WORK_DRIVER_TYPES; ++type) EXPECT_EQ(nullptr, g_work_driver[type]) << type;
    }
    walk_every_table(0, 0);
    EXPECT_TRUE(one.images_untouched());
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, LeftOverDescriptorTest, ::testing::ValuesIn(kCountCases), count_case_name);

// 8 disks of 4 partitions fill the 32 slots; the last slot's partition is
// the work driver.  Whatever counts its descriptor holds in memory, nothing
// that walks the tables reads or writes past that slot's own: the other
// slots' tables keep their contents, and past the last slot the sanitizer
// would report the access.
class SlotCountsTest : public StartupTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SlotCountsTest, NoCountReachesPastTheSlotsTables) {
  const CountCase& c = GetParam();
  const uint64_t quarter = kArea / 4;
  for (int disk = 0; disk < 8; ++disk) {
    DiskImage img(kArea);
    img.version();
    for (int part = 0; part < 4; ++part) {
      PartitionSpec& p = img.partition(part, part * quarter, quarter, kSpc);
      const uint32_t start = packed_time_add(T10, 60 * (disk * 4 + part));
      p.recording({.first_cluster = p.layout().rev_clus, .clusters = 3, .start_time = start,
                   .end_time = packed_time_add(start, 30)})
          .collisions(full_collision_list(p.layout().rev_clus + 10), 0);
    }
    env.add(img, "disk" + std::to_string(disk) + ".img");
  }
  ::testing::internal::CaptureStdout();
  const int rc = env.start();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, rc);
  VyrPdp* d = get_pdp(7, 3);
  ASSERT_EQ(vyr_slot(VYR_MAX_SLOTS - 1), d);
  ASSERT_EQ(d, g_work_driver[0]);

  // The other slots' collision lists and section tables (a search moves
  // the search fields of every table; the runs themselves stay).
  auto snapshot = [] {
    std::vector<uint64_t> out;
    for (int i = 0; i < VYR_MAX_SLOTS - 1; ++i) {
      const VyrPdp* s = vyr_slot(i);
      for (uint32_t k = 0; k < VYR_COLLISION_MAX; ++k) out.push_back(s->collisions[k]);
      for (uint32_t k = 0; k < VYR_TIME_SECTION_COUNT; ++k) {
        const VyrTimeSection& t = s->sections[k];
        out.insert(out.end(), {reinterpret_cast<uintptr_t>(t.owner), t.start_time, t.end_time, t.start_cluster,
                               t.end_cluster});
      }
    }
    return out;
  };
  const std::vector<uint64_t> others = snapshot();
  ::testing::internal::CaptureStdout();
  d->collision_num = c.num;
  d->collision_cur = c.cur;
  update_current_section(d);
  walk_every_table(7, 3);
  d->collision_num = c.num;
  d->collision_cur = c.cur;
  set_time_collision(d, d->end_time1, d->end_time1);
  d->collision_num = c.num;
  d->collision_cur = c.cur;
  advance_current_cluster(d, d->current_cluster);
  d->collision_num = c.num;
  d->collision_cur = c.cur;
  shift_time_sections(d);
  d->collision_num = c.num;
  d->collision_cur = c.cur;
  build_time_sections(d);
  walk_every_table(7, 3);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(others == snapshot());
}

INSTANTIATE_TEST_SUITE_P(Counts, SlotCountsTest, ::testing::ValuesIn(kCountCases), count_case_name);

// Sector transfers that fail on one chosen sector of disk 0.
uint64_t s_fail_sector = ~0ull;
int failing_read(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t s = (static_cast<uint64_t>(hi) << 32) | lo;
  if (disk == 0 && s_fail_sector >= s && s_fail_sector < s + count) return -1;
  return ide_read_sectors(disk, count, lo, hi, buf);
}

TEST_F(StartupTest, UnreadableVersionOrTableLeavesTheDiskUnmounted) {
  DiskImage img(kArea);
  img.version();
  img.partition(0, 0, kArea, kSpc);
  env.add(img, "bad.img");
  for (uint64_t sector : {0ull, 20ull}) {
    s_fail_sector = sector;
    vyr_set_sector_io(failing_read, nullptr);
    ::testing::internal::CaptureStdout();
    int32_t count = 0;
    EXPECT_EQ(VYR_ERR_NO_DRIVER, env.start(&count)) << sector;
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("FSError ")) << sector;
    EXPECT_EQ(nullptr, get_pdp(0, 0)) << sector;
    EXPECT_EQ(1u, vyr_unreadable_disk_mask()) << sector;
    // Nothing was re-initialised: the overlay holds no write.
    VyrOverlayStats st = vyr_host_overlay_stats(0);
    EXPECT_EQ(0u, st.data_sectors + st.zero_sectors) << sector;
  }
  vyr_set_sector_io(nullptr, nullptr);
}

TEST_F(StartupTest, FailedMetadataReadFailsPartitionZeroButDataReadOnlyLogs) {
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 3, .start_time = T10, .end_time = packed_time_add(T10, 30)});
  env.add(img, "io.img");
  ASSERT_EQ(0, env.start());
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(nullptr, d);

  struct Case {
    const char* what;
    uint64_t sector;
    bool fails_partition;
  };
  const uint64_t data = d->start_sector + d->data_off;
  const Case cases[] = {
      {"recording data", data + uint64_t(rev + 2) * kSpc + 1, false},
      {"past the data area", data + uint64_t(d->total_clus) * kSpc + 3, false},
      {"directory sector", d->start_sector + d->dir_off + 300, true},
  };
  for (const Case& c : cases) {
    g_disk_errors = VyrDiskErrors{};
    s_fail_sector = c.sector;
    vyr_set_sector_io(failing_read, nullptr);
    uint8_t buf[512];
    EXPECT_NE(0, disk_read_sectors(0, 1, c.sector, buf)) << c.what;
    EXPECT_EQ(c.fails_partition ? 15u : 0u, d->error) << c.what;
    EXPECT_EQ(c.fails_partition ? 1u : 0u, g_disk_errors.failed_mask) << c.what;
    EXPECT_EQ(c.fails_partition ? 1u : 0u, g_disk_errors.read_err_mask) << c.what;
    if (c.fails_partition) {
      EXPECT_EQ(c.sector, g_disk_errors.err_sector[0]);
    }
  }
  vyr_set_sector_io(nullptr, nullptr);
  // A failed partition drops out of the next selection.
  EXPECT_EQ(VYR_ERR_NO_DRIVER, select_work_driver(0));
}

TEST_F(StartupTest, WritePartitionsChecksOverlapBeforeTouchingTheTable) {
  DiskImage img(kArea);
  img.version();
  img.partition(0, 0, kArea, kSpc);
  env.add(img, "pt.img");
  ASSERT_EQ(0, env.start());
  const VyrPartRange overlap[2] = {{0, 1000}, {999, 10}};
  const VyrPartRange touching[2] = {{0, 1000}, {1000, 10}};
  VyrPartRange t[4];
  EXPECT_EQ(VYR_ERR_FAIL, vyr_write_partitions(0, overlap, 2));
  ASSERT_EQ(0, vyr_read_partitions(0, t, 4));
  EXPECT_EQ(kArea, t[0].sectors) << "a refused table must stay as it was";
  EXPECT_EQ(0, vyr_write_partitions(0, touching, 2));
  ASSERT_EQ(0, vyr_read_partitions(0, t, 2));
  EXPECT_EQ(1000u, t[0].sectors);
  EXPECT_EQ(1000u, t[1].start);
}

TEST_F(StartupTest, FileInfoOfAClusterIsFullyWritten) {
  DiskImage img(kArea);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kArea, kSpc);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev, .clusters = 3, .channel = 5, .av = 1, .alarm = 2, .stream_type = 1,
               .repeat_no = 4, .start_time = T10, .end_time = packed_time_add(T10, 30), .end_length = 6,
               .up_cluster_no = 77});
  env.add(img, "info.img");
  ASSERT_EQ(0, env.start());
  VyrFileInfo info;
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_EQ(0, get_file_info_of_cluster(get_pdp(0, 0), rev, &info));
  EXPECT_EQ(5, info.channel);
  EXPECT_EQ(2, info.alarm);
  EXPECT_EQ(1, info.AV);
  EXPECT_EQ(1, info.StreamType);
  EXPECT_EQ(4, info.repeat_no);
  EXPECT_EQ(0, info.reserved5);
  EXPECT_EQ(T10, info.start_time);
  EXPECT_EQ((2u * kSpc + 6) / 2, info.file_len);
  EXPECT_EQ(rev, info.first_cluster_no);
  EXPECT_EQ(77u, info.ud_index);
  EXPECT_EQ(0u, info.reserved36);
  EXPECT_EQ(VYR_ERR_RANGE, get_file_info_of_cluster(get_pdp(0, 0), get_pdp(0, 0)->total_clus + 1, &info));
}

}  // namespace
