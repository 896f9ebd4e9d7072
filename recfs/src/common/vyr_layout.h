// recfs/src/common/vyr_layout.h -- cluster arithmetic and the formatting layout.
//
// Cluster arithmetic maps a cluster number c (or a user-data ring index i) of
// a mounted partition to the disk sector and byte offset of its directory
// item, index byte, ring item or data.  All sums are done in 64 bits: a
// partition may start beyond 2^32 sectors and data_off + c x sec_per_clus
// exceeds 2^32 on large disks.  Results are disk sectors (start_sector
// included), ready for the sector cache.  No function here checks ranges
// except vyr_dir_cluster_ok (the GET_DIR_ITEM rule: c <= total_clus).
//
// The formatting layout (vyr_format_layout) computes the offsets that
// formatting a partition of S sectors with sec_per_clus = spc produces, and
// vyr_pd_format fills a descriptor with them (as vyr_format_driver does).
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_format.h"

struct VyrSectorPos {
  uint64_t sector;   // disk sector
  uint32_t offset;   // byte offset of the item inside that sector
};

// Directory item of c (first copy): sector start + dir_off + c / 16, bytes (c mod 16) x 32.
VyrSectorPos vyr_dir_item_pos(const VyrPartitionDescriptor* pd, uint32_t c);
// 1 when c is accepted by directory accesses (c <= total_clus), else 0.
inline int vyr_dir_cluster_ok(const VyrPartitionDescriptor* pd, uint32_t c) { return c <= pd->total_clus ? 1 : 0; }
// Index byte of c: sector start + index_off + c / 512, byte c mod 512 (no range test).
VyrSectorPos vyr_index_item_pos(const VyrPartitionDescriptor* pd, uint32_t c);
// First data sector of c: start + data_off + c x sec_per_clus.
uint64_t vyr_cluster_sector(const VyrPartitionDescriptor* pd, uint32_t c);
// Ring item i: sector start + ud_off + i / 32, bytes (i mod 32) x 16.
VyrSectorPos vyr_ud_item_pos(const VyrPartitionDescriptor* pd, uint32_t i);
// The ring index after i: ud_capacity - 1 is followed by 1 (slot 0 is never used).
uint32_t vyr_ud_next_index(const VyrPartitionDescriptor* pd, uint32_t i);
// First disk sector past the data area: start + data_off + total_clus x sec_per_clus.
uint64_t vyr_data_end_sector(const VyrPartitionDescriptor* pd);
// First disk sector past the reserved clusters: start + data_off + rev_clus x sec_per_clus.
uint64_t vyr_reserved_end_sector(const VyrPartitionDescriptor* pd);

// Rounds x up to a multiple of 256.
inline uint64_t vyr_up256(uint64_t x) { return (x + 255) & ~static_cast<uint64_t>(255); }
inline int vyr_is_power_of_two(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }

enum {
  VYR_LAYOUT_CLUSTER_ROUND = 49152,   // X' = X rounded up to a multiple of this
  VYR_LAYOUT_REV_MAX_SECTORS = 262144,
  VYR_REGION1_MIN = 16384,            // region 1 recorded when rev_clus x spc > this
  VYR_REGION1_SIZE = 16384,
  VYR_REGION2_MIN = 40960,            // region 2 recorded when rev_clus x spc > this
  VYR_REGION2_OFF = 20480,
  VYR_REGION2_SIZE = 20480,
};

struct VyrFormatLayout {
  uint64_t sectors;        // S
  uint32_t sec_per_clus;   // spc
  uint64_t clusters;       // X = S / spc
  uint64_t clusters_up;    // X' = X rounded up to a multiple of 49,152
  uint32_t dir_size;       // X' / 16 sectors (each copy)
  uint32_t dir_off;        // 187
  uint32_t second_dir;     // up256(187 + dir_size)
  uint32_t index_off;      // up256(second_dir + dir_size)
  uint32_t index_size;     // X' / 512 sectors
  uint32_t data_off;       // up256(index_off + index_size)
  uint32_t rev_clus;       // min(S / 50, 262,144) / spc
  uint32_t total_clus;     // (S - data_off) / spc
  uint32_t ud_off;         // data_off + 40960
  uint32_t region1_start, region1_size;  // data_off, 16384 when rev_clus x spc > 16,384
  uint32_t region2_start, region2_size;  // data_off + 20480, 20480 when rev_clus x spc > 40,960
};

// Computes the layout; returns 0, or 1 when spc is 0 or not a power of two,
// S is 0, S / spc does not fit in 32 bits, or the metadata does not fit in
// the partition or in 32-bit offsets (then *out holds what was computed).
int vyr_format_layout(uint64_t sectors, uint32_t spc, VyrFormatLayout* out);

// Fills a freshly formatted descriptor (as vyr_format_driver does): clears it,
// then rev_clus, sec_per_clus, data_off, total_clus, disk_no, status 0xAA,
// bytes_per_sector 512, index_off, dir_off 187, second_dir, temp_off 24,
// collision_sec 28, magic, start_sector, the user-data ring fields and the
// two regions; every other field 0 (driver_type 0, no recordings).
void vyr_pd_format(VyrPartitionDescriptor* pd, const VyrFormatLayout* layout, uint64_t start_sector,
                   uint32_t disk_no);
