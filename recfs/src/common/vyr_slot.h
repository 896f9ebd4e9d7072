// recfs/src/common/vyr_slot.h -- the 32 descriptor slots of the library,
// the result codes and the library's copy of the host disk table.
//
// A slot is the on-disk partition descriptor plus its run-time links; a
// mounted partition ("driver") is a slot whose driver_type is not 255,
// identified by (disk_no, part).  Each slot owns its collision list (128
// u32) and its time-section table (130 records) for life.  Start-up and
// mounting fill the slots (recfs/src/part/mount_fs.h); the sector cache,
// the directory and user-data areas and everything above look them up here.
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

// Records of the slot's time-section table in use: collision_num + 2,
// computed so that no count read from a disk wraps it, and never more than
// the table holds (a sound descriptor has at most 128 collisions).
inline uint32_t vyr_section_count(uint32_t collision_num) {
  return collision_num < VYR_TIME_SECTION_COUNT - 2 ? collision_num + 2 : VYR_TIME_SECTION_COUNT;
}

// A descriptor slot: the on-disk record plus its run-time links.
struct VyrPdp : VyrPartitionDescriptor {
  VyrPdp* ring_prev;          // work ring of its driver type (null outside a ring)
  VyrPdp* ring_next;
  uint32_t* collisions;       // the slot's collision list, 128 entries
  VyrTimeSection* sections;   // the slot's time-section table, 130 records
};

// One run of a partition's time-section table (recfs/src/part/time_section.h).
// The search fields (cursor, state, cursor_time) and the `next` link belong
// to the time search that merges and walks these tables.
struct VyrTimeSection {
  VyrPdp* owner;              // partition of the section
  VyrTimeSection* next;       // link of the merged list
  PackedDateTime start_time;
  PackedDateTime end_time;
  uint32_t start_cluster;
  uint32_t end_cluster;
  uint32_t cursor;            // search position inside the section
  int32_t state;              // 0 not searched, 1 in a recording, 2 at a first cluster, -1 exhausted
  PackedDateTime cursor_time;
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

extern VyrIdeInfoCopy g_ide_info;
extern VyrDiskErrors g_disk_errors;

// Slot i (0-31), used or free.
VyrPdp* vyr_slot(int i);
inline bool vyr_slot_used(const VyrPdp* d) { return d && d->driver_type != VYR_DRIVER_TYPE_FREE; }
// The used slot of (disk, part), or null.
VyrPdp* get_pdp(int disk, int part);
// Frees one slot, or every slot.
void vyr_free_slot(VyrPdp* d);
void vyr_free_all_slots(void);
