// recfs/src/cache/slot_io.h -- a descriptor slot's traffic through the
// sector cache: writing the slot back, and marking it failed when a
// transfer of its disk fails.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_slot.h"

// Writes the slot's collision list (when dirty) and its descriptor back
// through the cache and syncs the disk: 0, or VYR_ERR_IO.
int save_pdp(VyrPdp* d);

// A failed sector transfer (kind VYR_IO_READ or VYR_IO_WRITE): an event and
// a log line; a failure below the first rev_clus clusters' end of the data
// area of the disk's partition 0 records the disk in g_disk_errors and marks
// that partition failed.
void storage_device_error(int disk, uint64_t sector, int kind);

// The disks on which a sector read failed (bit d = disk d; metadata and
// recording data alike) since start-up cleared the mask: a reader can tell
// a disk that stopped answering from one that holds nothing more.  A read
// of a sector past the disk's end (as start-up knew it) is not counted: only
// a partition whose table entry runs past the end asks for one, and it is
// named for that (a descriptor that would place an area past its entry is
// refused before anything is read through it: descriptor_check.h).
uint32_t vyr_failed_read_mask(void);
void vyr_clear_failed_read_mask(void);
