// Encode / decode of the version block, partition table,
// partition descriptor and collision list.
#include "recfs/src/common/vyr_format.h"

#include <cstring>

#include "recfs/src/common/vyr_le.h"

// The arrays hold seven bytes including the trailing 0, so a memcmp against a sector also requires
// byte 6 to be 0.
const uint8_t VYR_VERSION_04[7] = {'V', 'Y', 'R', '0', '.', '4', 0};
const uint8_t VYR_VERSION_03[7] = {'V', 'Y', 'R', '0', '.', '3', 0};

// ---- version block ----

void vyr_version_block_decode(const uint8_t* sector, VyrVersionBlock* out) {
  memcpy(out->version, sector, 7);
  out->flag[0] = sector[510];
  out->flag[1] = sector[511];
}

// Only the version and trailer bytes change, so a cached sector keeps its other contents through a
// read-modify-write.
void vyr_version_block_encode(const VyrVersionBlock* in, uint8_t* sector) {
  memcpy(sector, in->version, 7);
  sector[510] = in->flag[0];
  sector[511] = in->flag[1];
}

// Unlike vyr_version_block_encode, this clears all 512 bytes before writing the version and "QY".
void vyr_version_block_init(uint8_t* sector) {
  memset(sector, 0, VYR_SECTOR_SIZE);
  memcpy(sector, VYR_VERSION_04, 7);
  sector[510] = 'Q';
  sector[511] = 'Y';
}

// Both the 7-byte version and the "QY" trailer must match, so a "VYR0.3" block fails here.
int vyr_version_block_is_valid(const uint8_t* sector) {
  return memcmp(sector, VYR_VERSION_04, 7) == 0 && sector[510] == 'Q' && sector[511] == 'Y';
}

// Only the 7 version bytes are compared; the trailer is not checked.
int vyr_version_block_is_v03(const uint8_t* sector) { return memcmp(sector, VYR_VERSION_03, 7) == 0; }

// This check is looser than vyr_version_block_is_valid: any sector beginning "VYR" passes,
// whatever its version or trailer.
int vyr_sector_has_magic(const uint8_t* sector) {
  return sector[0] == 'V' && sector[1] == 'Y' && sector[2] == 'R';
}

// ---- partition table ----

void vyr_pt_entry_decode(const uint8_t* sector, unsigned i, VyrPartitionEntry* out) {
  // Entry i starts at 56 + 64*i, so entry 3 ends at byte 312, where the used part of the sector
  // stops.
  const uint8_t* e = sector + vyr_pt_entry_offset(i);
  out->start = vyr_get_u64(e, VYR_PE_START);
  out->sectors = vyr_get_u64(e, VYR_PE_SECTORS);
  out->desc = vyr_get_u32(e, VYR_PE_DESC);
  out->valid = vyr_get_u32(e, VYR_PE_VALID);
}

// Entry bytes 16-27, 32-55 and 60-63 are left as they were.
void vyr_pt_entry_encode(const VyrPartitionEntry* in, uint8_t* sector, unsigned i) {
  uint8_t* e = sector + vyr_pt_entry_offset(i);
  vyr_put_u64(e, VYR_PE_START, in->start);
  vyr_put_u64(e, VYR_PE_SECTORS, in->sectors);
  vyr_put_u32(e, VYR_PE_DESC, in->desc);
  vyr_put_u32(e, VYR_PE_VALID, in->valid);
}

void vyr_pt_header_decode(const uint8_t* sector, VyrPartitionTableHeader* out) {
  out->w36 = vyr_get_u32(sector, 36);
  out->w40 = vyr_get_u32(sector, 40);
  out->w44 = vyr_get_u32(sector, 44);
  out->w48 = vyr_get_u32(sector, 48);
  out->w52 = vyr_get_u32(sector, 52);
}

void vyr_pt_init_header(uint8_t* sector) {
  // Bytes 0-311 (the header and all four entries) are cleared, while 312-511 keep their contents.
  memset(sector, 0, VYR_PT_USED_BYTES);
  vyr_put_u32(sector, 36, 0);
  vyr_put_u32(sector, 40, 3);
  vyr_put_u32(sector, 44, VYR_DESC_MAGIC);
  vyr_put_u32(sector, 48, 3);
  vyr_put_u32(sector, 52, 1);
}

// Value-initialised, so no field is left undefined. Because valid is 1, an entry made with sectors
// 0 would be read back by vyr_pt_read_ranges in the legacy form.
VyrPartitionEntry vyr_pt_make_entry(uint64_t start, uint64_t sectors) {
  VyrPartitionEntry e{};
  e.start = start;
  e.sectors = sectors;
  e.desc = VYR_TEMP_OFF;
  e.valid = 1;
  return e;
}

void vyr_pt_read_ranges(const uint8_t* sector, VyrPartRange out[VYR_MAX_PARTS]) {
  VyrPartitionEntry e[VYR_MAX_PARTS];
  // All four entries are decoded first because a legacy entry's size depends on the next entry's
  // desc.
  for (unsigned i = 0; i < VYR_MAX_PARTS; ++i) vyr_pt_entry_decode(sector, i, &e[i]);
  for (unsigned i = 0; i < VYR_MAX_PARTS; ++i) {
    // Example: desc 1024 followed by an entry with desc 5024 gives start 1000 and sectors 4000.
    // For entry 3, or when the next desc is 0, sectors is 0 and the range counts as no partition.
    if (e[i].valid != 0 && e[i].sectors == 0) {
      out[i].start = static_cast<uint32_t>(e[i].desc - VYR_TEMP_OFF);
      if (i < VYR_MAX_PARTS - 1 && e[i + 1].desc != 0)
        out[i].sectors = static_cast<uint32_t>(e[i + 1].desc - e[i].desc);
      else
        out[i].sectors = 0;
    } else {
      // Entries with valid 0, and entries with non-zero sectors, are taken exactly as stored.
      out[i].start = e[i].start;
      out[i].sectors = e[i].sectors;
    }
  }
}

int vyr_part_ranges_overlap(const VyrPartRange* a, const VyrPartRange* b) {
  // An empty range never overlaps anything, even when its start lies inside the other range.
  if (a->sectors == 0 || b->sectors == 0) return 0;
  // Written without sums that could wrap: a.start < b.start + b.sectors and
  // b.start < a.start + a.sectors.
  bool a_before_b_end = a->start < b->start || a->start - b->start < b->sectors;
  bool b_before_a_end = b->start < a->start || b->start - a->start < a->sectors;
  return (a_before_b_end && b_before_a_end) ? 1 : 0;
}

// ---- partition descriptor ----

void vyr_pd_clear(VyrPartitionDescriptor* pd) { memset(pd, 0, sizeof *pd); }

void vyr_pd_decode(const uint8_t* s, VyrPartitionDescriptor* pd) {
  // The raw bytes are copied first so that unnamed bytes and pointer slots survive to
  // vyr_pd_encode.
  memcpy(pd->raw, s, VYR_DESC_SIZE);
  pd->alt_cluster = vyr_get_u32(s, VYR_PD_ALT_CLUSTER);
  pd->wrap_count = s[VYR_PD_WRAP_COUNT];
  pd->collision_dirty = s[VYR_PD_COLLISION_DIRTY];
  pd->status = vyr_get_u32(s, VYR_PD_STATUS);
  pd->start_time1 = vyr_get_u32(s, VYR_PD_START_TIME1);
  pd->end_time1 = vyr_get_u32(s, VYR_PD_END_TIME1);
  pd->current_cluster = vyr_get_u32(s, VYR_PD_CURRENT_CLUSTER);
  pd->start_cluster2 = vyr_get_u32(s, VYR_PD_START_CLUSTER2);
  pd->end_cluster2 = vyr_get_u32(s, VYR_PD_END_CLUSTER2);
  pd->start_time2 = vyr_get_u32(s, VYR_PD_START_TIME2);
  pd->end_time2 = vyr_get_u32(s, VYR_PD_END_TIME2);
  pd->bytes_per_sector = vyr_get_u32(s, VYR_PD_BYTES_PER_SECTOR);
  pd->sec_per_clus = vyr_get_u32(s, VYR_PD_SEC_PER_CLUS);
  pd->rev_clus = vyr_get_u32(s, VYR_PD_REV_CLUS);
  pd->index_off = vyr_get_u32(s, VYR_PD_INDEX_OFF);
  pd->temp_off = vyr_get_u32(s, VYR_PD_TEMP_OFF);
  pd->dir_off = vyr_get_u32(s, VYR_PD_DIR_OFF);
  pd->data_off = vyr_get_u32(s, VYR_PD_DATA_OFF);
  pd->total_clus = vyr_get_u32(s, VYR_PD_TOTAL_CLUS);
  pd->error_clusters = vyr_get_u32(s, VYR_PD_ERROR_CLUSTERS);
  pd->driver_type = vyr_get_u32(s, VYR_PD_DRIVER_TYPE);
  pd->ud_off = vyr_get_u32(s, VYR_PD_UD_OFF);
  pd->ud_item_size = vyr_get_u32(s, VYR_PD_UD_ITEM_SIZE);
  pd->ud_capacity = vyr_get_u32(s, VYR_PD_UD_CAPACITY);
  pd->ud_first_item = vyr_get_u32(s, VYR_PD_UD_FIRST_ITEM);
  pd->ud_last_item = vyr_get_u32(s, VYR_PD_UD_LAST_ITEM);
  // disk_no, part and start_sector are read from the record here too, so any value a caller set
  // before decoding is overwritten.
  pd->disk_no = vyr_get_u32(s, VYR_PD_DISK_NO);
  pd->saved_cluster = vyr_get_u32(s, VYR_PD_SAVED_CLUSTER);
  pd->index_synced_cluster = vyr_get_u32(s, VYR_PD_INDEX_SYNCED_CLUSTER);
  pd->second_dir = vyr_get_u32(s, VYR_PD_SECOND_DIR);
  pd->part = vyr_get_u32(s, VYR_PD_PART);
  pd->region1_start = vyr_get_u32(s, VYR_PD_REGION1_START);
  pd->region1_size = vyr_get_u32(s, VYR_PD_REGION1_SIZE);
  pd->error = vyr_get_u32(s, VYR_PD_ERROR);
  pd->collision_sec = vyr_get_u32(s, VYR_PD_COLLISION_SEC);
  pd->collision_num = vyr_get_u32(s, VYR_PD_COLLISION_NUM);
  pd->collision_cur = vyr_get_u32(s, VYR_PD_COLLISION_CUR);
  pd->region2_start = vyr_get_u32(s, VYR_PD_REGION2_START);
  pd->region2_size = vyr_get_u32(s, VYR_PD_REGION2_SIZE);
  pd->start_sector = vyr_get_u64(s, VYR_PD_START_SECTOR);
  pd->magic = vyr_get_u32(s, VYR_PD_MAGIC);
}

void vyr_pd_encode(const VyrPartitionDescriptor* pd, uint8_t* s) {
  // Because the named fields are written after raw, they always override raw at their own offsets.
  // Editing raw at such an offset changes nothing on output.
  memcpy(s, pd->raw, VYR_DESC_SIZE);
  vyr_put_u32(s, VYR_PD_ALT_CLUSTER, pd->alt_cluster);
  s[VYR_PD_WRAP_COUNT] = pd->wrap_count;
  s[VYR_PD_COLLISION_DIRTY] = pd->collision_dirty;
  vyr_put_u32(s, VYR_PD_STATUS, pd->status);
  vyr_put_u32(s, VYR_PD_START_TIME1, pd->start_time1);
  vyr_put_u32(s, VYR_PD_END_TIME1, pd->end_time1);
  vyr_put_u32(s, VYR_PD_CURRENT_CLUSTER, pd->current_cluster);
  vyr_put_u32(s, VYR_PD_START_CLUSTER2, pd->start_cluster2);
  vyr_put_u32(s, VYR_PD_END_CLUSTER2, pd->end_cluster2);
  vyr_put_u32(s, VYR_PD_START_TIME2, pd->start_time2);
  vyr_put_u32(s, VYR_PD_END_TIME2, pd->end_time2);
  vyr_put_u32(s, VYR_PD_BYTES_PER_SECTOR, pd->bytes_per_sector);
  vyr_put_u32(s, VYR_PD_SEC_PER_CLUS, pd->sec_per_clus);
  vyr_put_u32(s, VYR_PD_REV_CLUS, pd->rev_clus);
  vyr_put_u32(s, VYR_PD_INDEX_OFF, pd->index_off);
  vyr_put_u32(s, VYR_PD_TEMP_OFF, pd->temp_off);
  vyr_put_u32(s, VYR_PD_DIR_OFF, pd->dir_off);
  vyr_put_u32(s, VYR_PD_DATA_OFF, pd->data_off);
  vyr_put_u32(s, VYR_PD_TOTAL_CLUS, pd->total_clus);
  vyr_put_u32(s, VYR_PD_ERROR_CLUSTERS, pd->error_clusters);
  vyr_put_u32(s, VYR_PD_DRIVER_TYPE, pd->driver_type);
  vyr_put_u32(s, VYR_PD_UD_OFF, pd->ud_off);
  vyr_put_u32(s, VYR_PD_UD_ITEM_SIZE, pd->ud_item_size);
  vyr_put_u32(s, VYR_PD_UD_CAPACITY, pd->ud_capacity);
  vyr_put_u32(s, VYR_PD_UD_FIRST_ITEM, pd->ud_first_item);
  vyr_put_u32(s, VYR_PD_UD_LAST_ITEM, pd->ud_last_item);
  vyr_put_u32(s, VYR_PD_DISK_NO, pd->disk_no);
  vyr_put_u32(s, VYR_PD_SAVED_CLUSTER, pd->saved_cluster);
  vyr_put_u32(s, VYR_PD_INDEX_SYNCED_CLUSTER, pd->index_synced_cluster);
  vyr_put_u32(s, VYR_PD_SECOND_DIR, pd->second_dir);
  vyr_put_u32(s, VYR_PD_PART, pd->part);
  vyr_put_u32(s, VYR_PD_REGION1_START, pd->region1_start);
  vyr_put_u32(s, VYR_PD_REGION1_SIZE, pd->region1_size);
  vyr_put_u32(s, VYR_PD_ERROR, pd->error);
  vyr_put_u32(s, VYR_PD_COLLISION_SEC, pd->collision_sec);
  vyr_put_u32(s, VYR_PD_COLLISION_NUM, pd->collision_num);
  vyr_put_u32(s, VYR_PD_COLLISION_CUR, pd->collision_cur);
  vyr_put_u32(s, VYR_PD_REGION2_START, pd->region2_start);
  vyr_put_u32(s, VYR_PD_REGION2_SIZE, pd->region2_size);
  vyr_put_u64(s, VYR_PD_START_SECTOR, pd->start_sector);
  vyr_put_u32(s, VYR_PD_MAGIC, pd->magic);
}

// ---- collision list ----

void vyr_collision_list_decode(const uint8_t* sector, uint32_t out[VYR_COLLISION_MAX]) {
  // The 128 entries of 4 bytes fill the whole 512-byte sector, with entry i at byte 4i.
  for (unsigned i = 0; i < VYR_COLLISION_MAX; ++i) out[i] = vyr_get_u32(sector, i * 4);
}

void vyr_collision_list_encode(const uint32_t in[VYR_COLLISION_MAX], uint8_t* sector) {
  for (unsigned i = 0; i < VYR_COLLISION_MAX; ++i) vyr_put_u32(sector, i * 4, in[i]);
}
