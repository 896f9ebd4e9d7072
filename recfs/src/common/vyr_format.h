// recfs/src/common/vyr_format.h -- disk-level records of the VYR format.
//
// What is here:
//   * the constants of the disk and partition layout (sector numbers, offsets,
//     magic values, sizes);
//   * `VyrVersionBlock` (disk sector 0): decode / encode / predicates;
//   * `VyrPartitionTable` (disk sector 20): header, 4 `VyrPartitionEntry`,
//     the legacy-entry rule and the overlap rule;
//   * `VyrPartitionDescriptor` (336 bytes at start_sector + 24) and its
//     collision list (128 u32 at start_sector + collision_sec).
//
// Every record is decoded from and encoded into a 512-byte sector buffer field
// by field, little-endian, at the byte offsets of the constants above.  Encoders write
// only the bytes of their record (and of the fields they know): the rest of
// the sector keeps its contents, as the library's read-modify-write of cached
// sectors requires.
//
// The descriptor keeps its 32-bit pointer slots (ring links at 120/124, the
// collision-list and section-table pointers at 168/172, the run-time word at
// 180) as raw bytes inside `raw`; the run-time objects they stood for (ring
// links, the in-memory collision list, the time-section table) live in the
// descriptor slot of the mount code, apart from this record.  Bytes that the
// format calls "not used" are carried unchanged from decode to encode in
// `raw` as well.
//
// Sector numbers: disk sectors are unsigned 64-bit and count from the start
// of the file-system area (the host adds the MBR offset);
// positions inside a partition are unsigned 32-bit offsets from its
// start_sector.  Cluster arithmetic and the formatting layout are in
// recfs/src/common/vyr_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/packed_datetime.h"

// ---- sizes and fixed positions ----
enum {
  VYR_SECTOR_SIZE = 512,
  VYR_MAX_DISKS = 32,
  VYR_MAX_PARTS = 4,                 // partitions per disk
  VYR_VERSION_SECTOR = 0,            // disk sector of the version block
  VYR_PART_TABLE_SECTOR = 20,        // disk sector of the partition table
  VYR_TEMP_OFF = 24,                 // descriptor offset in a partition (temp_off)
  VYR_COLLISION_SEC = 28,            // collision list offset (collision_sec)
  FIRST_DIR_START_SEC = 187,         // dir_off
  VYR_DESC_SIZE = 336,               // bytes of the descriptor record
  VYR_DESC_MAGIC = 0x789abcdeu,      // descriptor magic at byte 328
  VYR_STATUS_CLEAN = 0xAA,           // status: closed cleanly
  VYR_DRIVER_TYPE_FREE = 255,        // driver_type of a free slot (in memory)
  VYR_PART_ERROR_FAILED = 15,        // descriptor error: failed
  VYR_COLLISION_MAX = 128,           // entries of the collision list
  VYR_DEFAULT_SEC_PER_CLUS = 4096,   // formatting by this library
  VYR_UD_OFF_FROM_DATA = 40960,      // ud_off = data_off + 40960
  VYR_UD_RING_SECTORS = 81920,       // size of the user-data ring area
  VYR_UD_ITEM_SIZE = 16,
  VYR_UD_CAPACITY = 2621440,         // ring slots (slot 0 unused)
  VYR_DIR_ITEM_SIZE = 32,
  VYR_DIR_ITEMS_PER_SECTOR = 16,
  VYR_INDEX_ITEMS_PER_SECTOR = 512,
  VYR_UD_ITEMS_PER_SECTOR = 32,
};

// =====================================================================
// Version block (disk sector 0)
// =====================================================================
// bytes 0-6: "VYR0.4" and a 0 byte (compared as a whole); 510-511: "QY".
extern const uint8_t VYR_VERSION_04[7];  // "VYR0.4\0"
extern const uint8_t VYR_VERSION_03[7];  // "VYR0.3\0"

struct VyrVersionBlock {
  uint8_t version[7];  // bytes 0-6
  uint8_t flag[2];     // bytes 510-511, "QY" when valid
};

void vyr_version_block_decode(const uint8_t* sector, VyrVersionBlock* out);
// Writes bytes 0-6 and 510-511 only.
void vyr_version_block_encode(const VyrVersionBlock* in, uint8_t* sector);
// Clears the 512 bytes and writes "VYR0.4\0" and "QY" (as the library writes it).
void vyr_version_block_init(uint8_t* sector);
// 1 when bytes 0-6 are "VYR0.4\0" and bytes 510-511 "QY" (check_disk_ver).
int vyr_version_block_is_valid(const uint8_t* sector);
// 1 when bytes 0-6 are "VYR0.3\0" (the previous version, converted at start-up).
int vyr_version_block_is_v03(const uint8_t* sector);
// 1 when the first 3 bytes are "VYR" (the host's magic test).
int vyr_sector_has_magic(const uint8_t* sector);

// =====================================================================
// Partition table (disk sector 20)
// =====================================================================
enum {
  VYR_PT_HEADER_SIZE = 56,
  VYR_PT_ENTRY_SIZE = 64,
  VYR_PT_ENTRY0_OFF = 56,   // entries at 56, 120, 184, 248
  VYR_PT_USED_BYTES = 312,  // bytes 312-511 are not used
  // entry field offsets
  VYR_PE_START = 0,         // u64
  VYR_PE_SECTORS = 8,       // u64, 0 = no partition
  VYR_PE_DESC = 28,         // u32, written as 24
  VYR_PE_VALID = 56,        // u32, written as 1
};

struct VyrPartitionEntry {  // one 64-byte entry as stored
  uint64_t start;
  uint64_t sectors;
  uint32_t desc;
  uint32_t valid;
};

struct VyrPartitionTableHeader {  // bytes 0-55; only written, never examined
  uint32_t w36, w40, w44, w48, w52;
};

// A partition as the library reads it (after the legacy rule).
struct VyrPartRange {
  uint64_t start;    // first disk sector
  uint64_t sectors;  // 0 = no partition
};

inline unsigned vyr_pt_entry_offset(unsigned i) { return VYR_PT_ENTRY0_OFF + i * VYR_PT_ENTRY_SIZE; }

void vyr_pt_entry_decode(const uint8_t* sector, unsigned i, VyrPartitionEntry* out);  // i 0-3
// Writes start, sectors, desc and valid of entry i; the entry's unused bytes stay.
void vyr_pt_entry_encode(const VyrPartitionEntry* in, uint8_t* sector, unsigned i);
void vyr_pt_header_decode(const uint8_t* sector, VyrPartitionTableHeader* out);
// The table rewrite on a disk without a valid version block: clears
// bytes 0-311 and writes the header words 36: 0, 40: 3, 44: 0x789abcde, 48: 3, 52: 1.
void vyr_pt_init_header(uint8_t* sector);
// The entry the library writes: desc 24, valid 1, the given start and size.
VyrPartitionEntry vyr_pt_make_entry(uint64_t start, uint64_t sectors);

// Reads the 4 entries with the legacy rule: an entry with valid != 0 and
// sectors == 0 is of the old form: start = desc - 24 (32-bit arithmetic, high
// half 0); for entries 0-2 followed by an entry with desc != 0, sectors =
// next desc - this desc (32-bit), otherwise 0.  Other entries read as stored.
void vyr_pt_read_ranges(const uint8_t* sector, VyrPartRange out[VYR_MAX_PARTS]);
// 1 when both ranges have non-zero sizes and each starts before the other ends
// (64-bit comparison; the partition-table writing rule).
int vyr_part_ranges_overlap(const VyrPartRange* a, const VyrPartRange* b);

// =====================================================================
// Partition descriptor (336 bytes at start_sector + temp_off)
// =====================================================================
enum {  // byte offsets of the descriptor's fields
  VYR_PD_ALT_CLUSTER = 4,
  VYR_PD_WRAP_COUNT = 8,
  VYR_PD_COLLISION_DIRTY = 9,
  VYR_PD_STATUS = 12,
  VYR_PD_START_TIME1 = 16,
  VYR_PD_END_TIME1 = 20,
  VYR_PD_CURRENT_CLUSTER = 24,
  VYR_PD_START_CLUSTER2 = 28,
  VYR_PD_END_CLUSTER2 = 32,
  VYR_PD_START_TIME2 = 36,
  VYR_PD_END_TIME2 = 40,
  VYR_PD_BYTES_PER_SECTOR = 44,
  VYR_PD_SEC_PER_CLUS = 48,
  VYR_PD_REV_CLUS = 56,
  VYR_PD_INDEX_OFF = 60,
  VYR_PD_TEMP_OFF = 64,
  VYR_PD_DIR_OFF = 68,
  VYR_PD_DATA_OFF = 72,
  VYR_PD_TOTAL_CLUS = 76,
  VYR_PD_ERROR_CLUSTERS = 80,
  VYR_PD_DRIVER_TYPE = 84,
  VYR_PD_UD_OFF = 88,
  VYR_PD_UD_ITEM_SIZE = 92,
  VYR_PD_UD_CAPACITY = 96,
  VYR_PD_UD_FIRST_ITEM = 100,
  VYR_PD_UD_LAST_ITEM = 104,
  VYR_PD_DISK_NO = 108,
  VYR_PD_SAVED_CLUSTER = 112,
  VYR_PD_INDEX_SYNCED_CLUSTER = 116,
  VYR_PD_RING_PREV = 120,      // pointer slot (raw)
  VYR_PD_RING_NEXT = 124,      // pointer slot (raw)
  VYR_PD_SECOND_DIR = 136,
  VYR_PD_PART = 140,
  VYR_PD_REGION1_START = 144,
  VYR_PD_REGION1_SIZE = 148,
  VYR_PD_ERROR = 152,
  VYR_PD_COLLISION_SEC = 156,
  VYR_PD_COLLISION_NUM = 160,
  VYR_PD_COLLISION_CUR = 164,
  VYR_PD_COLLISIONS = 168,     // pointer slot (raw)
  VYR_PD_SECTIONS = 172,       // pointer slot (raw)
  VYR_PD_RUNTIME_180 = 180,    // run-time word, cleared on load (raw)
  VYR_PD_REGION2_START = 184,
  VYR_PD_REGION2_SIZE = 188,
  VYR_PD_START_SECTOR = 224,   // u64
  VYR_PD_MAGIC = 328,
};

struct VyrPartitionDescriptor {
  uint32_t alt_cluster;
  uint8_t wrap_count;
  uint8_t collision_dirty;       // run time
  uint32_t status;
  PackedDateTime start_time1;
  PackedDateTime end_time1;
  uint32_t current_cluster;
  uint32_t start_cluster2;
  uint32_t end_cluster2;
  PackedDateTime start_time2;
  PackedDateTime end_time2;
  uint32_t bytes_per_sector;
  uint32_t sec_per_clus;
  uint32_t rev_clus;
  uint32_t index_off;
  uint32_t temp_off;
  uint32_t dir_off;
  uint32_t data_off;
  uint32_t total_clus;
  uint32_t error_clusters;
  uint32_t driver_type;
  uint32_t ud_off;
  uint32_t ud_item_size;
  uint32_t ud_capacity;
  uint32_t ud_first_item;
  uint32_t ud_last_item;
  uint32_t disk_no;              // run time
  uint32_t saved_cluster;
  uint32_t index_synced_cluster;
  uint32_t second_dir;
  uint32_t part;                 // run time
  uint32_t region1_start;
  uint32_t region1_size;
  uint32_t error;
  uint32_t collision_sec;
  uint32_t collision_num;
  uint32_t collision_cur;
  uint32_t region2_start;
  uint32_t region2_size;
  uint64_t start_sector;         // run time
  uint32_t magic;
  // The record as last decoded: the "not used" bytes and the raw pointer
  // slots (120-127, 168-175, 180-183) live here and are written back as they
  // are; named fields above override their own bytes on encode.
  uint8_t raw[VYR_DESC_SIZE];
};

// Decodes the first 336 bytes of the sector.
void vyr_pd_decode(const uint8_t* sector, VyrPartitionDescriptor* out);
// Writes the 336 bytes (raw, then every named field); bytes 336-511 stay.
void vyr_pd_encode(const VyrPartitionDescriptor* in, uint8_t* sector);
// Clears the record (all fields and raw bytes 0).
void vyr_pd_clear(VyrPartitionDescriptor* pd);
// The collision list's offset as a reader takes it: a stored 0 reads as temp_off + 4.
inline uint32_t vyr_pd_collision_sec(const VyrPartitionDescriptor* pd) {
  return pd->collision_sec ? pd->collision_sec : pd->temp_off + 4;
}
inline int vyr_pd_has_magic(const uint8_t* sector) {
  return sector[VYR_PD_MAGIC] == 0xde && sector[VYR_PD_MAGIC + 1] == 0xbc && sector[VYR_PD_MAGIC + 2] == 0x9a &&
         sector[VYR_PD_MAGIC + 3] == 0x78;
}

// Collision list: 128 little-endian u32 cluster numbers filling the sector.
void vyr_collision_list_decode(const uint8_t* sector, uint32_t out[VYR_COLLISION_MAX]);
void vyr_collision_list_encode(const uint32_t in[VYR_COLLISION_MAX], uint8_t* sector);
