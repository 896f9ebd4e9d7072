// recfs/src/part/mount_fs.h -- library start-up and partition mounting.
//
// The library keeps 32 descriptor slots (recfs/src/common/vyr_slot.h); a
// mounted partition ("driver") is a slot whose driver_type is not 255,
// identified by (disk_no, part).  Each slot owns its collision list (128
// u32) and its time-section table (130 records) for life; `collisions` and
// `sections` point at them.
//
// vyr_file_sys_init mounts every partition of every disk of the host's disk
// table: version check (converting "VYR0.3"), partition table, descriptor,
// repair of partitions left open by a power loss, work-driver selection and
// time sections.  Every descriptor is held against its table entry, its
// formatting layout and its own directory before it is trusted
// (descriptor_check.h): one that places what the library reads elsewhere
// than its entry's layout, or whose counts would overrun the slot's
// tables, is refused as "partition crashed"; one that contradicts its
// directory, index or driver type is mounted as found and marked.  A
// partition that finds all 32 slots in use is reported and left out, and
// so is one whose table entry overlaps another's that cannot be mounted as
// found (see vyr_partition_overlaps).  A disk whose sector 0 or 20 cannot
// be read is left unmounted with an error line.
//
// Only what is blank is formatted or re-initialised (in the host's write
// overlay: the disk itself is never written; format.h says what blank is):
// a partition whose descriptor is refused but which holds something is left
// unmounted (vyr_refused_partition_mask), and a disk whose version block is
// not valid but which holds something is read as found: its table as it
// stands, its partitions mounted where their descriptors are sound, nothing
// repaired or formatted (vyr_version_as_found_mask).  A mounted partition
// whose descriptor contradicts its directory, index or driver type stays
// mounted and is marked (vyr_disagreeing_partition_mask).  A valid table
// entry that reads with no sectors while a descriptor lies behind it is
// marked too (vyr_empty_entry_mask).  Everything start-up leaves out or
// mounts as found is listed, with its reason, by vyr_startup_notes
// (startup_notes.h).
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/cache/slot_io.h"
#include "recfs/src/common/vyr_format.h"
#include "recfs/src/common/vyr_slot.h"

struct VyrDriverInfo {
  uint32_t driver_type;
  uint32_t is_work_driver;
  uint32_t sections;
  PackedDateTime start_time1, end_time1;
  uint32_t zero;
  PackedDateTime start_time2, end_time2;
  uint32_t capacity_mb;
  uint32_t free_mb;
  uint32_t error;
  uint32_t disk_pos;
};

extern int32_t g_fs_change;
extern uint32_t g_admin_ide_msk;
extern PackedDateTime g_shutdown_time;

int vyr_file_sys_init(int32_t* count, const PackedDateTime* shutdown);
int vyr_fs_mount(int disk, int part);
VyrPdp* load_pdp(int disk, int part, uint64_t start);
int check_disk_ver(int disk, int* result);
int vyr_read_partitions(int disk, VyrPartRange* out, int count);
int vyr_write_partitions(int disk, const VyrPartRange* in, int count);
int get_empty_driver(void);  // index of a free slot, or -1 (with an error line)
int free_driver(int disk, int part);
int vyr_get_driver_info(int disk, int part, VyrDriverInfo* info);
void set_bad_clus(VyrPdp* d, uint32_t cluster);
void rebuild_work_drivers(void);
int remove_bad_disks(VyrDiskErrors* out);
int set_admin_ide_mask(uint32_t mask);
int disk_no_to_index(uint32_t disk_bit, int* ordinal);
int is_admin_disk(int ordinal);
int free_disk_drivers(uint32_t disk_bit);
int vyr_file_sys_init_begin(const PackedDateTime* shutdown);
uint32_t vyr_mount_all(void);  // mask of disks whose partition table could not be read
int vyr_file_sys_init_end(int32_t* count);

// Disks that start-up left unmounted because sector 0 or 20 could not be read.
uint32_t vyr_unreadable_disk_mask(void);
// Disks whose version block is not valid and that are not blank: their
// tables are read as found (vyr_read_partitions reads them for the rest of
// the run), nothing of them is repaired, formatted or re-initialised.
uint32_t vyr_version_as_found_mask(void);
// What the version block of such a disk holds ("\"VYR0.5\", flag bytes 0x51
// 0x59"); null for any other disk.
const char* vyr_version_found(int disk);
// The partitions of `disk` that the last start-up left unmounted because
// their descriptors were refused (no mark, unreadable, a defect, an area
// elsewhere than its entry's layout puts it, clusters past the entry)
// while the partition is not blank, or the disk is read as found: never
// formatted (bit p = partition p).
uint32_t vyr_refused_partition_mask(int disk);
// The partitions of `disk` mounted although their descriptor contradicts
// their own directory, index or driver type (vyr_descriptor_contradicted):
// a listing may miss recordings.
uint32_t vyr_disagreeing_partition_mask(int disk);
// Why such a partition (refused or disagreeing) was marked; null otherwise.
const char* vyr_partition_defect_text(int disk, int part);
// The entries of `disk`'s partition table that are valid but read with no
// sectors (the old form's rule, vyr_pt_read_ranges) while a descriptor with
// its mark and sound counts lies where the entry points (its start + 24, or
// the old form's descriptor sector) and is no other entry's: the partition
// is not mounted, and start-up names it (bit p = entry p).
uint32_t vyr_empty_entry_mask(int disk);

// Sectors of the disk as the library addresses them (from its file-system
// start to the end of the drive or image); 0 for a disk not in the table.
uint64_t vyr_disk_sectors(int disk);
// True when the range does not lie wholly within a disk of disk_sectors.
bool vyr_range_past_end(const VyrPartRange* r, uint64_t disk_sectors);
// Whether partition `part` (0-3) of `disk`, as its partition table gives
// it, runs past the end of the disk (a damaged entry, or an image cut
// short): 1 it does, 0 it does not (or the entry is empty), -1 no such
// disk or its table cannot be read.  Start-up reports such a partition
// ("partition N ends past the end of the disk"), never formats or repairs
// it, and mounts it as found only when its descriptor is sound.
int vyr_partition_past_end(int disk, int part);
// The partitions of `disk` that the last start-up found running past the
// end of the disk (bit p = partition p).
uint32_t vyr_past_end_partition_mask(int disk);
// The partitions of `disk` that the last start-up left unmounted because
// all 32 descriptor slots were in use (bit p = partition p).  Start-up
// reports each ("partition N of disk D: all 32 partition slots are in use:
// not used") and neither formats nor repairs it.
uint32_t vyr_no_slot_partition_mask(int disk);
// The other partitions whose table entries share sectors with that of
// partition `part` (0-3) of `disk` (bit q = partition q; a damaged entry):
// the mask, 0 when none, -1 no such disk or its table cannot be read.
// Start-up never formats such a partition, nor writes in memory over the
// shared sectors of one that another partition reads: it is mounted as
// found when its descriptor is sound ("partition P overlaps partition Q"),
// and mounted as usual (repaired when left open) only when every partition
// it overlaps stays unmounted.  vyr_format_driver refuses it.
int vyr_partition_overlaps(int disk, int part);
// The partitions of `disk` that the last start-up did not mount as usual
// because their entries overlap another's (bit p = partition p): left
// unmounted, or mounted as found beside a mounted partition that shares
// their sectors.
uint32_t vyr_overlapping_partition_mask(int disk);
