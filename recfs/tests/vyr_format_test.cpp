// Records at their byte offsets, the legacy partition entry,
// cluster arithmetic and the formatting layout.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "recfs/src/common/vyr_file_info.h"
#include "recfs/src/dir/vyr_items.h"
#include "recfs/src/common/vyr_format.h"
#include "recfs/src/common/vyr_layout.h"

namespace {

using Sector = std::vector<uint8_t>;

// Reads little-endian. The top byte is widened to uint32_t before the shift by 24, so bit 31 is
// never shifted into a signed int.
uint32_t le32(const Sector& s, size_t off) {
  return s[off] | (s[off + 1] << 8) | (s[off + 2] << 16) | (static_cast<uint32_t>(s[off + 3]) << 24);
}
// Low word from off, high word from off + 4.
uint64_t le64(const Sector& s, size_t off) { return le32(s, off) | (static_cast<uint64_t>(le32(s, off + 4)) << 32); }
// Writes v little-endian into bytes off..off+3.
void put32(Sector& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(Sector& s, size_t off, uint64_t v) {
  put32(s, off, static_cast<uint32_t>(v));
  put32(s, off + 4, static_cast<uint32_t>(v >> 32));
}

// Seeded generator, so every run gets the same bytes and a failure reproduces with its seed.
Sector random_sector(unsigned seed) {
  std::mt19937 rng(seed);
  Sector s(512);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  return s;
}

TEST(VersionBlock, ValidityAndVersions) {
  Sector s(512, 0);
  vyr_version_block_init(s.data());
  EXPECT_EQ(memcmp(s.data(), "VYR0.4\0", 7), 0);
  EXPECT_EQ(s[510], 'Q');
  EXPECT_EQ(s[511], 'Y');
  EXPECT_EQ(vyr_version_block_is_valid(s.data()), 1);
  EXPECT_EQ(vyr_sector_has_magic(s.data()), 1);
  s[511] = 'X';
  EXPECT_EQ(vyr_version_block_is_valid(s.data()), 0);  // "VYR0.4" without "QY" is not valid
  s[511] = 'Y';
  s[6] = '!';
  EXPECT_EQ(vyr_version_block_is_valid(s.data()), 0);  // the 0 byte is part of the compare
  // Filled with 0xEE so any byte the encoder should not write stands out.
  Sector old(512, 0xEE);
  memcpy(old.data(), "VYR0.3\0", 7);
  EXPECT_EQ(vyr_version_block_is_v03(old.data()), 1);
  EXPECT_EQ(vyr_version_block_is_valid(old.data()), 0);
  EXPECT_EQ(vyr_sector_has_magic(old.data()), 1);
  VyrVersionBlock vb;
  vyr_version_block_decode(old.data(), &vb);
  memcpy(vb.version, VYR_VERSION_04, 7);
  vb.flag[0] = 'Q';
  vb.flag[1] = 'Y';
  vyr_version_block_encode(&vb, old.data());
  EXPECT_EQ(vyr_version_block_is_valid(old.data()), 1);
  EXPECT_EQ(old[7], 0xEE);  // only bytes 0-6 and 510-511 are written
  EXPECT_EQ(old[509], 0xEE);
}

// Entry 2 sits at 184 = 56 + 2 x 64: entries are 64 bytes apart from 56, with start at +0, sectors
// at +8, desc (24) at +28 and valid (1) at +56. Bytes +16..+27 and everything before the entry
// stay as they were.
TEST(PartitionTable, EntryOffsetsAndHeader) {
  Sector s = random_sector(1);
  Sector before = s;
  VyrPartitionEntry e = vyr_pt_make_entry(0x123456789aull, 0xfedcba98765ull);
  vyr_pt_entry_encode(&e, s.data(), 2);
  EXPECT_EQ(le64(s, 184 + 0), 0x123456789aull);
  EXPECT_EQ(le64(s, 184 + 8), 0xfedcba98765ull);
  EXPECT_EQ(le32(s, 184 + 28), 24u);
  EXPECT_EQ(le32(s, 184 + 56), 1u);
  for (size_t i = 184 + 16; i < 184 + 28; ++i) EXPECT_EQ(s[i], before[i]);
  for (size_t i = 0; i < 184; ++i) ASSERT_EQ(s[i], before[i]);
  VyrPartitionEntry back;
  vyr_pt_entry_decode(s.data(), 2, &back);
  EXPECT_EQ(back.start, e.start);
  EXPECT_EQ(back.sectors, e.sectors);
  EXPECT_EQ(back.desc, 24u);
  EXPECT_EQ(back.valid, 1u);

  // The header init zeroes 0-35, writes the words at 36-52 and zeroes the four entries (56 + 4 x
  // 64 = 312), leaving 312-511 alone.
  vyr_pt_init_header(s.data());
  for (size_t i = 0; i < 36; ++i) ASSERT_EQ(s[i], 0);
  EXPECT_EQ(le32(s, 36), 0u);
  EXPECT_EQ(le32(s, 40), 3u);
  EXPECT_EQ(le32(s, 44), 0x789abcdeu);
  EXPECT_EQ(le32(s, 48), 3u);
  EXPECT_EQ(le32(s, 52), 1u);
  for (size_t i = 56; i < 312; ++i) ASSERT_EQ(s[i], 0);
  for (size_t i = 312; i < 512; ++i) ASSERT_EQ(s[i], before[i]);
}

// Entries 0 and 1 store valid 1 with zero start and sectors and are read as legacy. The
// expectations fit start = desc - 24 and sectors = the next entry's start minus this one's: 1024
// gives 1000, 5024 gives 5000, and 5000 - 1000 = 4000.
TEST(PartitionTable, LegacyEntry) {
  // Entry 0: valid 1, sectors 0, desc 1024; entry 1: desc 5024.
  Sector s(512, 0);
  put32(s, 56 + 56, 1);
  put32(s, 56 + 28, 1024);
  put32(s, 120 + 28, 5024);
  put32(s, 120 + 56, 1);
  VyrPartRange r[4];
  vyr_pt_read_ranges(s.data(), r);
  EXPECT_EQ(r[0].start, 1000u);
  EXPECT_EQ(r[0].sectors, 4000u);
  // Entry 1 is legacy too and followed by desc 0: no partition.
  EXPECT_EQ(r[1].start, 5000u);
  EXPECT_EQ(r[1].sectors, 0u);

  // The same entry in position 3 reads as a partition of 0 sectors.
  Sector t(512, 0);
  // Entry 3 is at 248 = 56 + 3 x 64, the last slot, so it has no following entry to take a size
  // from.
  put32(t, 248 + 56, 1);
  put32(t, 248 + 28, 1024);
  vyr_pt_read_ranges(t.data(), r);
  EXPECT_EQ(r[3].start, 1000u);
  EXPECT_EQ(r[3].sectors, 0u);

  // A modern entry reads as stored; an entry with valid 0 as well.
  Sector u(512, 0);
  put64(u, 56, 0);
  put64(u, 56 + 8, 7777);
  put32(u, 56 + 28, 24);
  put32(u, 56 + 56, 1);
  put64(u, 120, 9000);
  put64(u, 120 + 8, 0);
  put32(u, 120 + 28, 12345);  // valid 0: not legacy
  vyr_pt_read_ranges(u.data(), r);
  EXPECT_EQ(r[0].start, 0u);
  EXPECT_EQ(r[0].sectors, 7777u);
  EXPECT_EQ(r[1].start, 9000u);
  EXPECT_EQ(r[1].sectors, 0u);
}

// Ranges are half-open: [0,1000) and [999,1009) overlap, while [1000,1010) only touches. A
// zero-length range overlaps nothing. Ranges whose ends pass 2^64 still count as overlapping.
TEST(PartitionTable, OverlapRule) {
  VyrPartRange a{0, 1000}, b{999, 10}, c{1000, 10}, z{500, 0};
  EXPECT_EQ(vyr_part_ranges_overlap(&a, &b), 1);
  EXPECT_EQ(vyr_part_ranges_overlap(&b, &a), 1);
  EXPECT_EQ(vyr_part_ranges_overlap(&a, &c), 0);
  EXPECT_EQ(vyr_part_ranges_overlap(&a, &z), 0);
  VyrPartRange big{UINT64_MAX - 10, 100}, near{UINT64_MAX - 50, 45};
  EXPECT_EQ(vyr_part_ranges_overlap(&big, &near), 1);
}

// Twenty random sectors decode and re-encode to the same first 336 bytes, unnamed bytes included,
// and the encoder writes nothing from 336 on.
TEST(Descriptor, RoundTripKeepsEveryByte) {
  for (unsigned seed = 0; seed < 20; ++seed) {
    Sector s = random_sector(100 + seed);
    VyrPartitionDescriptor pd;
    vyr_pd_decode(s.data(), &pd);
    Sector out(512, 0x5A);
    vyr_pd_encode(&pd, out.data());
    for (size_t i = 0; i < 336; ++i) ASSERT_EQ(out[i], s[i]) << i;
    for (size_t i = 336; i < 512; ++i) ASSERT_EQ(out[i], 0x5A) << i;  // rest of the sector stays
  }
}

// Every word has its own offset and a distinct value, so two swapped offsets would fail. Bytes 8
// and 9 are single-byte fields, and 224 holds the 64-bit start_sector.
TEST(Descriptor, FieldOffsets) {
  Sector s(512, 0);
  struct {
    unsigned off;
    uint32_t v;
  } words[] = {{4, 0x11}, {12, 0xAA}, {16, 0x01020304}, {20, 0x05060708}, {24, 777}, {28, 888},
               {32, 999}, {36, 0x0a0b0c0d}, {40, 0x0e0f1011}, {44, 512}, {48, 4096}, {56, 64},
               {60, 30976}, {64, 24}, {68, 187}, {72, 31488}, {76, 244132}, {80, 5}, {84, 3},
               {88, 72448}, {92, 16}, {96, 2621440}, {100, 7}, {104, 9}, {108, 2}, {112, 1234},
               {116, 1230}, {136, 15616}, {140, 3}, {144, 31488}, {148, 16384}, {152, 15}, {156, 28},
               {160, 4}, {164, 2}, {184, 51968}, {188, 20480}, {328, 0x789abcde}};
  for (auto& w : words) put32(s, w.off, w.v);
  s[8] = 200;
  s[9] = 1;
  put64(s, 224, 0x1'0000'0010ull);
  put32(s, 120, 0xdeadbeef);  // pointer slots stay raw
  put32(s, 168, 0xcafef00d);
  VyrPartitionDescriptor pd;
  vyr_pd_decode(s.data(), &pd);
  EXPECT_EQ(pd.alt_cluster, 0x11u);
  EXPECT_EQ(pd.wrap_count, 200);
  EXPECT_EQ(pd.collision_dirty, 1);
  EXPECT_EQ(pd.status, 0xAAu);
  EXPECT_EQ(pd.start_time1, 0x01020304u);
  EXPECT_EQ(pd.end_time1, 0x05060708u);
  EXPECT_EQ(pd.current_cluster, 777u);
  EXPECT_EQ(pd.start_cluster2, 888u);
  EXPECT_EQ(pd.end_cluster2, 999u);
  EXPECT_EQ(pd.start_time2, 0x0a0b0c0du);
  EXPECT_EQ(pd.end_time2, 0x0e0f1011u);
  EXPECT_EQ(pd.bytes_per_sector, 512u);
  EXPECT_EQ(pd.sec_per_clus, 4096u);
  EXPECT_EQ(pd.rev_clus, 64u);
  EXPECT_EQ(pd.index_off, 30976u);
  EXPECT_EQ(pd.temp_off, 24u);
  EXPECT_EQ(pd.dir_off, 187u);
  EXPECT_EQ(pd.data_off, 31488u);
  EXPECT_EQ(pd.total_clus, 244132u);
  EXPECT_EQ(pd.error_clusters, 5u);
  EXPECT_EQ(pd.driver_type, 3u);
  EXPECT_EQ(pd.ud_off, 72448u);
  EXPECT_EQ(pd.ud_item_size, 16u);
  EXPECT_EQ(pd.ud_capacity, 2621440u);
  EXPECT_EQ(pd.ud_first_item, 7u);
  EXPECT_EQ(pd.ud_last_item, 9u);
  EXPECT_EQ(pd.disk_no, 2u);
  EXPECT_EQ(pd.saved_cluster, 1234u);
  EXPECT_EQ(pd.index_synced_cluster, 1230u);
  EXPECT_EQ(pd.second_dir, 15616u);
  EXPECT_EQ(pd.part, 3u);
  EXPECT_EQ(pd.region1_start, 31488u);
  EXPECT_EQ(pd.region1_size, 16384u);
  EXPECT_EQ(pd.error, 15u);
  EXPECT_EQ(pd.collision_sec, 28u);
  EXPECT_EQ(pd.collision_num, 4u);
  EXPECT_EQ(pd.collision_cur, 2u);
  EXPECT_EQ(pd.region2_start, 51968u);
  EXPECT_EQ(pd.region2_size, 20480u);
  EXPECT_EQ(pd.start_sector, 0x1'0000'0010ull);
  EXPECT_EQ(pd.magic, 0x789abcdeu);
  EXPECT_EQ(vyr_pd_has_magic(s.data()), 1);

  // Changing named fields changes exactly their bytes.
  pd.current_cluster = 0x01020304;
  pd.start_sector = 0x0807060504030201ull;
  Sector out(512, 0);
  vyr_pd_encode(&pd, out.data());
  EXPECT_EQ(le32(out, 24), 0x01020304u);
  EXPECT_EQ(le64(out, 224), 0x0807060504030201ull);
  EXPECT_EQ(le32(out, 120), 0xdeadbeefu);
  EXPECT_EQ(le32(out, 168), 0xcafef00du);
  out[24] = s[24], out[25] = s[25], out[26] = s[26], out[27] = s[27];
  for (int i = 224; i < 232; ++i) out[i] = s[i];
  EXPECT_EQ(memcmp(out.data(), s.data(), 336), 0);
}

// A stored collision_sec of 0 reads as 28 here with temp_off 24; a nonzero value reads as stored.
TEST(Descriptor, CollisionSecZeroReadsAs28) {
  VyrPartitionDescriptor pd;
  vyr_pd_clear(&pd);
  pd.temp_off = 24;
  EXPECT_EQ(vyr_pd_collision_sec(&pd), 28u);
  pd.collision_sec = 40;
  EXPECT_EQ(vyr_pd_collision_sec(&pd), 40u);
}

TEST(Descriptor, CollisionList) {
  uint32_t list[128];
  // Puts i in both the top and the low byte, so a misplaced or reordered word shows up; 128 words
  // fill the 512-byte sector, with the last at 508.
  for (unsigned i = 0; i < 128; ++i) list[i] = 0x01000000u * (i & 0xff) + i;
  Sector s(512, 0);
  vyr_collision_list_encode(list, s.data());
  EXPECT_EQ(le32(s, 4 * 127), list[127]);
  uint32_t back[128];
  vyr_collision_list_decode(s.data(), back);
  EXPECT_EQ(memcmp(back, list, sizeof list), 0);
}

// The 32-byte directory item is decoded at offset 64 so that offsets relative to the item are
// tested. Encoding writes exactly those 32 bytes and nothing around them.
TEST(DirItem, OffsetsAndRoundTrip) {
  Sector s = random_sector(7);
  Sector orig = s;
  VyrDirItem d;
  vyr_dir_item_decode(s.data() + 64, &d);
  EXPECT_EQ(d.alarm, s[64]);
  EXPECT_EQ(d.dir_flag, s[65]);
  EXPECT_EQ(d.item_num, s[66] | (s[67] << 8));
  EXPECT_EQ(d.up_cluster_no, le32(s, 68));
  EXPECT_EQ(d.down_cluster_no, le32(s, 72));
  EXPECT_EQ(d.start_time, le32(s, 76));
  EXPECT_EQ(d.end_time, le32(s, 80));
  EXPECT_EQ(d.header_sectors, s[84] | (s[85] << 8));
  EXPECT_EQ(d.end_length, s[86] | (s[87] << 8));
  EXPECT_EQ(d.first_cluster_no, le32(s, 88));
  EXPECT_EQ(d.byte28, s[92]);
  EXPECT_EQ(d.StreamType, s[93]);
  EXPECT_EQ(d.repeat_no, s[94]);
  EXPECT_EQ(d.chn_av, s[95]);
  Sector out(512, 0);
  vyr_dir_item_encode(&d, out.data() + 64);
  EXPECT_EQ(memcmp(out.data() + 64, orig.data() + 64, 32), 0);
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0);
  for (size_t i = 96; i < 512; ++i) ASSERT_EQ(out[i], 0);
  d.chn_av = vyr_make_chn_av(13, 1);
  EXPECT_EQ(vyr_dir_item_channel(&d), 13);
  EXPECT_EQ(vyr_dir_item_av(&d), 1);
}

// Directory flags 0-4 map to index flags 0, 0, 2, 1, 3, and 0xFE and 0xFF also map to 3. A slot
// built with flag 3 refuses the store (returns 0, slot kept), while a slot with flag 1 takes the
// new byte (channel << 2 | flag).
TEST(IndexItem, CorrespondenceAndBadFlagStays) {
  VyrDirItem d{};
  d.chn_av = vyr_make_chn_av(5, 1);
  const struct {
    uint8_t dir_flag, flag;
  } rows[] = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 3}, {0xFE, 3}, {0xFF, 3}};
  for (auto r : rows) {
    d.dir_flag = r.dir_flag;
    VyrIndexItem b = vyr_index_from_dir_item(&d);
    EXPECT_EQ(vyr_index_flag(b), r.flag) << int(r.dir_flag);
    EXPECT_EQ(vyr_index_channel(b), 5);
  }
  uint8_t slot = vyr_index_make(0, 3);
  EXPECT_EQ(vyr_index_store(&slot, vyr_index_make(7, 2)), 0);
  EXPECT_EQ(slot, 3);
  slot = vyr_index_make(1, 1);
  EXPECT_EQ(vyr_index_store(&slot, vyr_index_make(7, 2)), 1);
  EXPECT_EQ(slot, (7 << 2) | 2);
}

// The 16-byte ud item holds the 10-byte card, kind at +10, generation at +11 and first_cluster at
// +12. Card digit k is in byte k / 2, even k in the low half: digits 0 and 1 give 0x10.
TEST(UdItem, OffsetsAndDigits) {
  Sector s = random_sector(9);
  VyrUdItem u;
  vyr_ud_item_decode(s.data() + 16, &u);
  EXPECT_EQ(memcmp(u.card, s.data() + 16, 10), 0);
  EXPECT_EQ(u.card_kind, s[26]);
  EXPECT_EQ(u.generation, s[27]);
  EXPECT_EQ(u.first_cluster, le32(s, 28));
  Sector out(512, 0);
  vyr_ud_item_encode(&u, out.data() + 16);
  EXPECT_EQ(memcmp(out.data() + 16, s.data() + 16, 16), 0);
  uint8_t card[10] = {};
  for (unsigned k = 0; k < 20; ++k) vyr_ud_set_card_digit(card, k, k % 16);
  EXPECT_EQ(card[0], 0x10);  // digit 0 low half, digit 1 high half
  EXPECT_EQ(card[1], 0x32);
  for (unsigned k = 0; k < 20; ++k) EXPECT_EQ(vyr_ud_card_digit(card, k), k % 16);
}

// Encoding 4196 writes "TQEN" and the length, which parses back; 4196 / 512 = 8 whole header
// sectors.
TEST(Tqen, Header) {
  Sector s(512, 0);
  uint32_t len = 0;
  EXPECT_EQ(vyr_tqen_parse(s.data(), &len), 0);
  vyr_tqen_encode(4096 + 100, s.data());
  EXPECT_EQ(memcmp(s.data(), "TQEN", 4), 0);
  EXPECT_EQ(vyr_tqen_parse(s.data(), &len), 1);
  EXPECT_EQ(len, 4196u);
  EXPECT_EQ(len / 512, 8u);
}

// In the 40-byte record, channel is at 0, repeat_no at 4, start_time at 8 (low byte 0x44 first),
// file_len at 16 (1000 = 0x3e8, low byte 0xe8), first_cluster_no at 28 and ud_index at 32.
TEST(FileInfo, LayoutAndBytes) {
  VyrFileInfo f{};
  f.channel = 3;
  f.alarm = 1;
  f.AV = 1;
  f.StreamType = 2;
  f.repeat_no = 9;
  f.start_time = 0x11223344;
  f.end_time = 0x55667788;
  f.file_len = 1000;
  f.disk_no = 1;
  f.part = 2;
  f.first_cluster_no = 300;
  f.ud_index = 17;
  uint8_t b[40];
  vyr_file_info_encode(&f, b);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[4], 9);
  EXPECT_EQ(b[8], 0x44);
  EXPECT_EQ(b[16], 0xe8);
  EXPECT_EQ(b[28], 44);  // 300 = 0x12c
  EXPECT_EQ(b[32], 17);
  VyrFileInfo g;
  vyr_file_info_decode(b, &g);
  EXPECT_EQ(memcmp(&f, &g, sizeof f), 0);
}

// Lays out S sectors at 4096 sectors per cluster and formats at `start` with disk number 0. The
// EXPECT reports a layout failure at the caller's test.
VyrPartitionDescriptor formatted(uint64_t S, uint64_t start = 0) {
  VyrFormatLayout L;
  EXPECT_EQ(vyr_format_layout(S, 4096, &L), 0);
  VyrPartitionDescriptor pd;
  vyr_pd_format(&pd, &L, start, 0);
  return pd;
}

// From start 1000: directory items are 32 bytes (16 per sector), index items 1 byte (512 per
// sector) and ud items 16 bytes (32 per sector), the ud ring starting at 31488 + 40960. The ring
// index wraps from capacity - 1 to 1, not 0, and total_clus itself still passes
// vyr_dir_cluster_ok.
TEST(ClusterArithmetic, SectorsAndOffsets) {
  VyrPartitionDescriptor pd = formatted(1000000000ull, 1000);
  VyrSectorPos p = vyr_dir_item_pos(&pd, 15);
  EXPECT_EQ(p.sector, 1000u + 187);
  EXPECT_EQ(p.offset, 15u * 32);
  p = vyr_dir_item_pos(&pd, 16);  // first item of the second directory sector
  EXPECT_EQ(p.sector, 1000u + 188);
  EXPECT_EQ(p.offset, 0u);
  p = vyr_index_item_pos(&pd, 511);
  EXPECT_EQ(p.sector, 1000u + 30976);
  EXPECT_EQ(p.offset, 511u);
  p = vyr_index_item_pos(&pd, 512);  // first byte of the second index sector
  EXPECT_EQ(p.sector, 1000u + 30977);
  EXPECT_EQ(p.offset, 0u);
  p = vyr_ud_item_pos(&pd, 32);  // first item of the second ring sector
  EXPECT_EQ(p.sector, 1000u + 31488 + 40960 + 1);
  EXPECT_EQ(p.offset, 0u);
  p = vyr_ud_item_pos(&pd, 33);
  EXPECT_EQ(p.offset, 16u);
  EXPECT_EQ(vyr_ud_next_index(&pd, 5), 6u);
  EXPECT_EQ(vyr_ud_next_index(&pd, 2621439), 1u);
  EXPECT_EQ(vyr_cluster_sector(&pd, 3), 1000u + 31488 + 3 * 4096);
  EXPECT_EQ(vyr_dir_cluster_ok(&pd, pd.total_clus), 1);
  EXPECT_EQ(vyr_dir_cluster_ok(&pd, pd.total_clus + 1), 0);
  EXPECT_EQ(vyr_data_end_sector(&pd), 1000u + 31488 + 244132ull * 4096);
  EXPECT_EQ(vyr_reserved_end_sector(&pd), 1000u + 31488 + 64u * 4096);
}

// Each value is chosen so the sum or product would overflow 32 bits. The expectations are computed
// in 64 bits, so any 32-bit step in the library fails.
TEST(ClusterArithmetic, SixtyFourBitsEverywhere) {
  VyrPartitionDescriptor pd;
  vyr_pd_clear(&pd);
  pd.start_sector = 0x2'0000'0000ull;  // beyond 2^32 sectors
  pd.data_off = 0xF000'0000u;
  pd.sec_per_clus = 4096;
  pd.total_clus = 0xFFFF'FFF0u;
  pd.rev_clus = 0x0010'0000u;
  pd.dir_off = 0xFFFF'FF00u;
  pd.index_off = 0xFFFF'FF00u;
  pd.ud_off = 0xFFFF'FF00u;
  EXPECT_EQ(vyr_cluster_sector(&pd, 0x0100'0000u), 0x2'0000'0000ull + 0xF000'0000ull + 0x0100'0000ull * 4096);
  EXPECT_EQ(vyr_data_end_sector(&pd), 0x2'0000'0000ull + 0xF000'0000ull + 0xFFFF'FFF0ull * 4096);
  EXPECT_EQ(vyr_reserved_end_sector(&pd), 0x2'0000'0000ull + 0xF000'0000ull + 0x0010'0000ull * 4096);
  EXPECT_EQ(vyr_dir_item_pos(&pd, 0xFFFF'FFFFu).sector, 0x2'0000'0000ull + 0xFFFF'FF00ull + 0xFFFF'FFFFull / 16);
  EXPECT_EQ(vyr_index_item_pos(&pd, 0xFFFF'FFFFu).sector, 0x2'0000'0000ull + 0xFFFF'FF00ull + 0xFFFF'FFFFull / 512);
  EXPECT_EQ(vyr_ud_item_pos(&pd, 0xFFFF'FFFFu).sector, 0x2'0000'0000ull + 0xFFFF'FF00ull + 0xFFFF'FFFFull / 32);
}

// The 1e9 case fits these relations: dir_size = clusters_up / 16 (15360), second_dir = dir_size +
// 256 (15616), index_off = second_dir + dir_size (30976), index_size = clusters_up / 512 (480) and
// total_clus = (S - data_off) / 4096 = 244132.
TEST(FormatLayout, OneBillionSectors) {
  VyrFormatLayout L;
  ASSERT_EQ(vyr_format_layout(1000000000ull, 4096, &L), 0);
  EXPECT_EQ(L.clusters, 244140u);
  EXPECT_EQ(L.clusters_up, 245760u);
  EXPECT_EQ(L.dir_size, 15360u);
  EXPECT_EQ(L.dir_off, 187u);
  EXPECT_EQ(L.second_dir, 15616u);
  EXPECT_EQ(L.index_off, 30976u);
  EXPECT_EQ(L.index_size, 480u);
  EXPECT_EQ(L.data_off, 31488u);
  EXPECT_EQ(L.rev_clus, 64u);
  EXPECT_EQ(L.total_clus, 244132u);
  // The ud ring starts 40960 sectors after data_off, and region 2 starts 20480 sectors after it.
  EXPECT_EQ(L.ud_off, 31488u + 40960);
  EXPECT_EQ(L.region1_start, 31488u);
  EXPECT_EQ(L.region1_size, 16384u);
  EXPECT_EQ(L.region2_start, 31488u + 20480);
  EXPECT_EQ(L.region2_size, 20480u);

  VyrPartitionDescriptor pd;
  // Formatting with disk 1 sets the fixed fields, with ud_first_item and ud_last_item both 1,
  // matching the ring's wrap to 1.
  vyr_pd_format(&pd, &L, 0, 1);
  EXPECT_EQ(pd.status, 0xAAu);
  EXPECT_EQ(pd.magic, 0x789abcdeu);
  EXPECT_EQ(pd.temp_off, 24u);
  EXPECT_EQ(pd.collision_sec, 28u);
  EXPECT_EQ(pd.bytes_per_sector, 512u);
  EXPECT_EQ(pd.ud_item_size, 16u);
  EXPECT_EQ(pd.ud_capacity, 2621440u);
  EXPECT_EQ(pd.ud_first_item, 1u);
  EXPECT_EQ(pd.ud_last_item, 1u);
  EXPECT_EQ(pd.driver_type, 0u);
  EXPECT_EQ(pd.current_cluster, 0u);
  EXPECT_EQ(pd.disk_no, 1u);
  Sector s(512, 0);
  vyr_pd_encode(&pd, s.data());
  EXPECT_EQ(le32(s, 72), 31488u);
  EXPECT_EQ(le32(s, 76), 244132u);
  EXPECT_EQ(le32(s, 136), 15616u);
  EXPECT_EQ(le32(s, 328), 0x789abcdeu);
}

// A return of 1 means refusal: spc 0, spc 3000, zero sectors, or 200 sectors, fewer than data_off
// 256. 1000 sectors fit, and (1000 - 256) / 4096 gives 0 clusters.
TEST(FormatLayout, SmallAndBadParameters) {
  VyrFormatLayout L;
  EXPECT_EQ(vyr_format_layout(1000000, 0, &L), 1);
  EXPECT_EQ(vyr_format_layout(1000000, 3000, &L), 1);
  EXPECT_EQ(vyr_format_layout(0, 4096, &L), 1);
  EXPECT_EQ(vyr_format_layout(200, 4096, &L), 1);  // the metadata (up to data_off 256) does not fit
  ASSERT_EQ(vyr_format_layout(1000, 4096, &L), 0);  // fits, with no cluster
  EXPECT_EQ(L.data_off, 256u);
  EXPECT_EQ(L.total_clus, 0u);
  // S / spc beyond 32 bits.
  EXPECT_EQ(vyr_format_layout((1ull << 32) * 2, 1, &L), 1);
  // A small partition: regions off when rev_clus x spc <= 16384.
  ASSERT_EQ(vyr_format_layout(2000000, 4096, &L), 0);
  // The same relations hold here: 49152 / 16 = 3072, 3072 + 256 = 3328, 3328 + 3072 = 6400, and
  // 49152 / 512 = 96.
  EXPECT_EQ(L.clusters, 488u);
  EXPECT_EQ(L.clusters_up, 49152u);
  EXPECT_EQ(L.dir_size, 3072u);
  EXPECT_EQ(L.second_dir, 3328u);
  EXPECT_EQ(L.index_off, 6400u);
  EXPECT_EQ(L.index_size, 96u);
  EXPECT_EQ(L.data_off, 6656u);
  EXPECT_EQ(L.rev_clus, 9u);  // 40000 / 4096
  EXPECT_EQ(L.total_clus, (2000000u - 6656u) / 4096);
  EXPECT_EQ(L.region1_size, 16384u);  // 9 x 4096 = 36864 > 16384
  EXPECT_EQ(L.region2_size, 0u);      // not > 40960
  // 2 x 4096 = 8192 is not above 16384, so both regions are off.
  ASSERT_EQ(vyr_format_layout(600000, 4096, &L), 0);
  EXPECT_EQ(L.rev_clus, 2u);  // 12000 / 4096
  EXPECT_EQ(L.region1_size, 0u);
}

}  // namespace
