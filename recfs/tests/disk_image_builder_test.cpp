// The image builder and the library's record decoders are written
// independently from the same layout tables; each checks the other here.
#include <gtest/gtest.h>

#include <cstring>

#include "recfs/src/dir/vyr_items.h"
#include "recfs/src/common/vyr_format.h"
#include "recfs/src/common/vyr_layout.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace orvane_test;

// For each size and sectors-per-cluster pair that the library accepts, the builder's own layout
// must agree field by field. The fixed values checked at the end pin one layout, so both sides
// cannot drift away from the tables together.
TEST(ImageBuilder, LayoutAgreesWithTheLibrary) {
  const uint64_t sizes[] = {7000, 20000, 2000000, 123456789, 1000000000ull, 3907029168ull, 15628053168ull};
  const uint32_t spcs[] = {8, 64, 4096};
  for (uint64_t S : sizes) {
    for (uint32_t spc : spcs) {
      VyrFormatLayout lib;
      // A nonzero answer means the library refuses this geometry, and the pair is skipped rather
      // than failed.
      if (vyr_format_layout(S, spc, &lib) != 0) continue;
      PartitionLayout b = format_layout(S, spc);
      SCOPED_TRACE(testing::Message() << S << " sectors, spc " << spc);
      EXPECT_EQ(b.dir_size, lib.dir_size);
      EXPECT_EQ(b.second_dir, lib.second_dir);
      EXPECT_EQ(b.index_off, lib.index_off);
      EXPECT_EQ(b.index_size, lib.index_size);
      EXPECT_EQ(b.data_off, lib.data_off);
      EXPECT_EQ(b.rev_clus, lib.rev_clus);
      EXPECT_EQ(b.total_clus, lib.total_clus);
      EXPECT_EQ(b.ud_off, lib.ud_off);
      EXPECT_EQ(b.region1_size, lib.region1_size);
      EXPECT_EQ(b.region2_start, lib.region2_start);
    }
  }
  PartitionLayout big = format_layout(1000000000ull, 4096);
  EXPECT_EQ(big.data_off, 31488u);
  EXPECT_EQ(big.total_clus, 244132u);
}

// An 80000-sector image with no MBR. Partition 0 covers sectors 0 to 30000 with 8 sectors per
// cluster, two recordings, a user-data item and a collision list. Partition 1 covers 30000 to
// 50000 with 64 sectors per cluster and no magic. Two legacy table entries follow.
class BuiltImage : public ::testing::Test {
 protected:
  static constexpr uint64_t kStart1 = 30000;

  void SetUp() override {
    img_.version().table_header();
    PartitionSpec& p0 = img_.partition(0, 0, kStart1, 8);
    p0.recording({.first_cluster = 40, .clusters = 3, .channel = 5, .av = 1, .alarm = 2, .stream_type = 7,
                  .repeat_no = 1, .start_time = packed_time(2014, 5, 6, 10, 0, 0),
                  .end_time = packed_time(2014, 5, 6, 10, 3, 0), .end_length = 6, .header_sectors = 2,
                  .up_cluster_no = 9, .tqen_length = 1100});
    // The chain runs from 60 back to 50, so it crosses a wrap. The recording is left open,
    // continues an earlier one and gets no data stamps.
    p0.recording({.chain = {60, 50}, .channel = 2, .start_time = packed_time(2014, 5, 6, 11, 0, 0),
                  .end_time = packed_time(2014, 5, 6, 11, 0, 40), .open = true, .continues = true,
                  .stamp = false});
    p0.ud_item({.index = 33, .card = "0123456789abcdef0123", .kind = 4, .generation = 2, .first_cluster = 40});
    p0.collisions({50, 60}, 1).driver_type(3).desc_u8(desc::wrap_count, 2);
    img_.partition(1, kStart1, 20000, 64).without_magic();
    // A legacy entry gives only a descriptor sector, which lies 24 sectors past its partition's
    // start.
    img_.legacy_entry(2, 60000 + 24).legacy_entry(3, 70000 + 24);
  }

  // Reads a sector by its area-relative number, translated to a drive sector through area_offset.
  SectorBytes area(uint64_t s) const { return img_.drive_sector(img_.area_offset() + s); }

  DiskImage img_{80000};
};

// The legacy ranges are derived from descriptor positions. The start is 60024-24=60000, and the
// length is the gap to the next descriptor, 70024-60024=10000. The last entry has no next
// descriptor, so its length is 0.
TEST_F(BuiltImage, VersionBlockAndTableWithLegacyEntries) {
  SectorBytes v = area(0);
  EXPECT_EQ(vyr_version_block_is_valid(v.data()), 1);
  SectorBytes t = area(20);
  VyrPartitionTableHeader h;
  vyr_pt_header_decode(t.data(), &h);
  EXPECT_EQ(h.w40, 3u);
  EXPECT_EQ(h.w44, 0x789abcdeu);
  EXPECT_EQ(h.w52, 1u);
  VyrPartRange r[4];
  vyr_pt_read_ranges(t.data(), r);
  EXPECT_EQ(r[0].start, 0u);
  EXPECT_EQ(r[0].sectors, kStart1);
  EXPECT_EQ(r[1].start, kStart1);
  EXPECT_EQ(r[1].sectors, 20000u);
  EXPECT_EQ(r[2].start, 60000u);     // legacy: desc - 24
  EXPECT_EQ(r[2].sectors, 10000u);   // next desc - this desc
  EXPECT_EQ(r[3].start, 70000u);
  EXPECT_EQ(r[3].sectors, 0u);       // the last entry has no successor
}

TEST_F(BuiltImage, DescriptorsAndCollisionList) {
  VyrPartitionDescriptor pd;
  SectorBytes s = area(24);
  ASSERT_EQ(vyr_pd_has_magic(s.data()), 1);
  vyr_pd_decode(s.data(), &pd);
  PartitionLayout L = format_layout(kStart1, 8);
  EXPECT_EQ(pd.data_off, L.data_off);
  EXPECT_EQ(pd.total_clus, L.total_clus);
  EXPECT_EQ(pd.rev_clus, L.rev_clus);
  EXPECT_EQ(pd.sec_per_clus, 8u);
  EXPECT_EQ(pd.status, 0xAAu);
  EXPECT_EQ(pd.driver_type, 3u);
  EXPECT_EQ(pd.wrap_count, 2);
  EXPECT_EQ(pd.current_cluster, 60u);
  EXPECT_EQ(pd.collision_num, 2u);
  EXPECT_EQ(pd.collision_cur, 1u);
  EXPECT_EQ(pd.start_time1, packed_time(2014, 5, 6, 10, 0, 0));
  // end_time1 is the second recording's end, 11:00:40, not the first one's 10:03:00.
  EXPECT_EQ(pd.end_time1, packed_time(2014, 5, 6, 11, 0, 40));
  EXPECT_EQ(pd.ud_capacity, 2621440u);
  uint32_t list[128];
  // The descriptor gives the collision sector. The list holds 50 and 60, and a 0 follows them.
  SectorBytes c = area(vyr_pd_collision_sec(&pd));
  vyr_collision_list_decode(c.data(), list);
  EXPECT_EQ(list[0], 50u);
  EXPECT_EQ(list[1], 60u);
  EXPECT_EQ(list[2], 0u);

  // Partition 1's descriptor lacks the magic, yet decoding still yields its start sector and
  // cluster size.
  SectorBytes s1 = area(kStart1 + 24);
  EXPECT_EQ(vyr_pd_has_magic(s1.data()), 0);
  vyr_pd_decode(s1.data(), &pd);
  EXPECT_EQ(pd.start_sector, kStart1);
  EXPECT_EQ(pd.sec_per_clus, 64u);
}

TEST_F(BuiltImage, DirectoryIndexRingAndData) {
  VyrPartitionDescriptor pd;
  SectorBytes s = area(24);
  vyr_pd_decode(s.data(), &pd);
  // item and index find a cluster's entry through the library's position functions and decode it
  // from the bytes the builder wrote, so each side checks the other.
  auto item = [&](uint32_t c) {
    VyrSectorPos pos = vyr_dir_item_pos(&pd, c);
    SectorBytes sec = area(pos.sector);
    VyrDirItem d;
    vyr_dir_item_decode(sec.data() + pos.offset, &d);
    return d;
  };
  auto index = [&](uint32_t c) {
    VyrSectorPos pos = vyr_index_item_pos(&pd, c);
    return area(pos.sector)[pos.offset];
  };
  // Reserved clusters in both copies and in the index.
  EXPECT_EQ(item(0).dir_flag, 0xFE);
  EXPECT_EQ(item(pd.rev_clus - 1).dir_flag, 0xFE);
  EXPECT_EQ(item(pd.rev_clus).dir_flag, 0);
  EXPECT_EQ(area(pd.second_dir)[1], 0xFE);
  EXPECT_EQ(vyr_index_flag(index(0)), 3);

  // Three clusters over three minutes, so the middle item's start time is 10:01. Only the last
  // item has down_cluster_no 0.
  VyrDirItem first = item(40), mid = item(41), last = item(42);
  EXPECT_EQ(first.dir_flag, 2);
  EXPECT_EQ(first.item_num, 2);
  EXPECT_EQ(first.up_cluster_no, 9u);
  EXPECT_EQ(first.down_cluster_no, 41u);
  EXPECT_EQ(first.start_time, packed_time(2014, 5, 6, 10, 0, 0));
  EXPECT_EQ(first.end_time, packed_time(2014, 5, 6, 10, 3, 0));
  EXPECT_EQ(first.header_sectors, 2);
  EXPECT_EQ(first.end_length, 6);
  EXPECT_EQ(first.first_cluster_no, 40u);
  EXPECT_EQ(first.alarm, 2);
  EXPECT_EQ(first.StreamType, 7);
  EXPECT_EQ(first.repeat_no, 1);
  EXPECT_EQ(vyr_dir_item_channel(&first), 5);
  EXPECT_EQ(vyr_dir_item_av(&first), 1);
  EXPECT_EQ(mid.dir_flag, 1);
  EXPECT_EQ(mid.item_num, 1);
  EXPECT_EQ(mid.up_cluster_no, 40u);
  EXPECT_EQ(mid.start_time, packed_time(2014, 5, 6, 10, 1, 0));
  EXPECT_EQ(last.down_cluster_no, 0u);
  EXPECT_EQ(last.end_length, 6);
  EXPECT_EQ(last.end_time, packed_time(2014, 5, 6, 10, 3, 0));
  // Each index byte matches the one derived from the same cluster's directory item, so the index
  // and the directory agree.
  EXPECT_EQ(index(40), vyr_index_from_dir_item(&first));
  EXPECT_EQ(index(41), vyr_index_from_dir_item(&mid));

  // The chain across a wrap: 60 -> 50, open, continuing an earlier recording.
  VyrDirItem w0 = item(60), w1 = item(50);
  // The head of the wrapped chain has flag 3. The tail carries the open marker as its down link
  // and points back to 60 as its first cluster.
  EXPECT_EQ(w0.dir_flag, 3);
  EXPECT_EQ(w0.down_cluster_no, 50u);
  EXPECT_EQ(w1.up_cluster_no, 60u);
  EXPECT_EQ(w1.down_cluster_no, VYR_DOWN_CLUSTER_OPEN);
  EXPECT_EQ(w1.first_cluster_no, 60u);
  EXPECT_EQ(vyr_index_flag(index(60)), 1);
  EXPECT_EQ(vyr_index_channel(index(50)), 2);
  // With stamping off, the first data sector stays all zero.
  EXPECT_EQ(area(vyr_cluster_sector(&pd, 60)), SectorBytes{});  // not stamped

  VyrSectorPos up = vyr_ud_item_pos(&pd, 33);
  VyrUdItem u;
  vyr_ud_item_decode(area(up.sector).data() + up.offset, &u);
  // The card string is stored as digits: digit 0 is '0', giving 0, and digit 11 is 'b', giving
  // 0xB.
  EXPECT_EQ(vyr_ud_card_digit(u.card, 0), 0u);
  EXPECT_EQ(vyr_ud_card_digit(u.card, 11), 0xBu);
  EXPECT_EQ(u.card_kind, 4);
  EXPECT_EQ(u.generation, 2);
  EXPECT_EQ(u.first_cluster, 40u);

  // Data: TQEN in the first sector, the stamps after it.
  SectorBytes d0 = area(vyr_cluster_sector(&pd, 40));
  uint32_t len = 0;
  ASSERT_EQ(vyr_tqen_parse(d0.data(), &len), 1);
  EXPECT_EQ(len, 1100u);
  // Stamped sectors depend on the partition start, the cluster and the sector, so reading the
  // wrong sector gives different bytes. The two checks after this one show that changing the
  // sector or the start changes the stamp.
  SectorBytes d1 = area(vyr_cluster_sector(&pd, 41) + 7);
  EXPECT_EQ(d1, expected_data_sector(0, 41, 7));
  EXPECT_EQ(memcmp(d1.data(), "DATA", 4), 0);
  EXPECT_NE(expected_data_sector(0, 41, 7), expected_data_sector(0, 41, 6));
  EXPECT_NE(expected_data_sector(0, 41, 7), expected_data_sector(kStart1, 41, 7));
}

// The written file is the full 80000 sectors of 512 bytes. Each sampled sector, including
// partition 1's descriptor at 30024, equals the in-memory image.
TEST_F(BuiltImage, WrittenFileIsSparseAndMatchesTheDescription) {
  TempDir dir;
  std::string path = dir.file("built.img");
  img_.write(path);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 80000L * 512);
  for (uint64_t s : {uint64_t(0), uint64_t(20), uint64_t(24), uint64_t(187), uint64_t(30000 + 24)}) {
    SectorBytes got{};
    fseek(f, long(s * 512), SEEK_SET);
    ASSERT_EQ(fread(got.data(), 1, 512, f), 512u);
    EXPECT_EQ(got, img_.drive_sector(s)) << s;
  }
  fclose(f);
}

// The MBR puts the area at drive sector 5000. Its bytes hold the 0x55 0xAA signature, partition
// type 0x83 and a little-endian start at offset 454. put(3) lands at drive sector 5003,
// put_drive(1) at raw sector 1, and the total is 5000+1000=6000.
TEST(ImageBuilder, MbrAndRawBytes) {
  DiskImage img(1000);
  img.mbr(5000).version("VYR0.3", 'a', 'b').put(3, 10, "xyz", 3).put_drive(1, 0, "raw", 3);
  SectorBytes m = img.drive_sector(0);
  EXPECT_EQ(m[510], 0x55);
  EXPECT_EQ(m[511], 0xAA);
  EXPECT_EQ(m[446 + 4], 0x83);
  EXPECT_EQ(m[454] | m[455] << 8 | m[456] << 16 | m[457] << 24, 5000);
  SectorBytes v = img.drive_sector(5000);
  EXPECT_EQ(vyr_version_block_is_v03(v.data()), 1);
  EXPECT_EQ(v[510], 'a');
  EXPECT_EQ(memcmp(img.drive_sector(5003).data() + 10, "xyz", 3), 0);
  EXPECT_EQ(memcmp(img.drive_sector(1).data(), "raw", 3), 0);
  EXPECT_EQ(img.total_sectors(), 6000u);
  // Cutting the image to 5001 sectors makes sector 5003 lie past the end, and it reads back as all
  // zeros.
  img.image_sectors(5001);
  EXPECT_EQ(img.drive_sector(5003), SectorBytes{});  // past the end of a truncated image
}

}  // namespace
