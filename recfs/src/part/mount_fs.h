// recfs/src/part/mount_fs.h -- library start-up and partition mounting.
//
// The library keeps 32 descriptor slots; a mounted partition ("driver") is a
// slot whose driver_type is not 255, identified by (disk_no, part).  Each
// slot owns its collision list (128 u32) and its time-section table (130
// records) for life; `collisions` and `sections` point at them.
//
// vyr_file_sys_init mounts every partition of every disk of the host's disk
// table: version check (converting "VYR0.3"), partition table, descriptor,
// repair of partitions left open by a power loss, work-driver selection and
// time sections.  A descriptor whose fields would overrun the collision list
// or the section table, divide by zero or make scans walk past the data area
// is refused as "partition crashed".  A disk whose sector 0 or 20 cannot be
// read is left unmounted with an error line; only a disk whose version block
// or table is not valid is re-initialised (in the host's write overlay: the
// disk itself is never written).
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/common/vyr_format.h"

// Result codes of the library (0 success).
enum {
  VYR_OK = 0,
  VYR_ERR_FAIL = 1,          // bad parameter, no such partition, invalid version/table, overlap
  VYR_ERR_EOF = 2,           // position beyond the end of the file
  VYR_ERR_NOT_FOUND = 3,     // nothing found; in bulk copies a failed read
  VYR_ERR_IO = 4,            // sector read/write failed or no cache buffer free
  VYR_ERR_RANGE = 5,         // cluster beyond total_clus; work driver full
  FS_NO_EXIST_FILE = 6,      // no such file / no more files
  VYR_ERR_NO_DRIVER = 7,     // no work driver of the requested type
  VYR_ERR_NO_UD = 10,        // no user data
  VYR_ERR_HANDLE = 11,       // invalid file handle
  VYR_ERR_BOUNDARY = 12,     // a scan reached a recording boundary
  VYR_ERR_NO_INDEX = 13,     // the partition has no index area
  VYR_ERR_DISK_FAILED = 15,  // a disk or partition failed
};

enum { VYR_IO_WRITE = 1, VYR_IO_READ = 2 };  // kinds of storage_device_error
inline constexpr int VYR_MAX_SLOTS = 32;
inline constexpr uint32_t VYR_TIME_SECTION_COUNT = 130;

struct VyrTimeSection;

// A descriptor slot: the on-disk record plus its run-time links.
struct VyrPdp : VyrPartitionDescriptor {
  VyrPdp* ring_prev;          // work ring of its driver type (null outside a ring)
  VyrPdp* ring_next;
  uint32_t* collisions;       // the slot's collision list, 128 entries
  VyrTimeSection* sections;   // the slot's time-section table, 130 records
};

// The library's copy of the host disk table.
struct VyrIdeInfoCopy {
  int32_t ide_num;
  int32_t ide_port;
  uint32_t ide_msk;
  uint32_t ide_bad;
  uint64_t capacity[VYR_MAX_DISKS];
};

// The library's record of failed transfers.
struct VyrDiskErrors {
  uint32_t read_err_mask;
  uint32_t write_err_mask;
  uint64_t err_sector[VYR_MAX_DISKS];
  uint32_t failed_mask;
  uint32_t unused;
};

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

extern VyrIdeInfoCopy g_ide_info;
extern int32_t g_fs_change;
extern VyrDiskErrors g_disk_errors;
extern uint32_t g_admin_ide_msk;
extern PackedDateTime g_shutdown_time;

// Slot i (0-31), used or free.
VyrPdp* vyr_slot(int i);
inline bool vyr_slot_used(const VyrPdp* d) { return d && d->driver_type != VYR_DRIVER_TYPE_FREE; }

int vyr_file_sys_init(int32_t* count, const PackedDateTime* shutdown);
int vyr_fs_mount(int disk, int part);
VyrPdp* load_pdp(int disk, int part, uint64_t start);
int save_pdp(VyrPdp* d);
int check_disk_ver(int disk, int* result);
int vyr_read_partitions(int disk, VyrPartRange* out, int count);
int vyr_write_partitions(int disk, const VyrPartRange* in, int count);
VyrPdp* get_pdp(int disk, int part);
int get_empty_driver(void);
int free_driver(int disk, int part);
int vyr_get_driver_info(int disk, int part, VyrDriverInfo* info);
void storage_device_error(int disk, uint64_t sector, int kind);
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

// Why a loaded descriptor cannot be mounted: null when it is sound, else a
// short reason.  Checks the counts and sizes that index the slot's tables,
// divide, or bound scans.
const char* vyr_pdp_defect(const VyrPdp* d);

// Disks that start-up left unmounted because sector 0 or 20 could not be read.
uint32_t vyr_unreadable_disk_mask(void);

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
