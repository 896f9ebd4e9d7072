// recfs/src/ud/ud_area.h -- the user-data ring of a partition.
//
// The ring holds ud_capacity items of ud_item_size bytes from sector ud_off
// (slot 0 unused).  Formatting and the "VYR0.3" conversion clear it.
#pragma once

#include "recfs/src/common/vyr_format.h"

// Clears the ring area past the cache in one range operation
// (disk_clear_sectors; its result is not examined), never past the end of
// the partition's data area; 0, or 1 when the descriptor's sector size is
// not 512.
int init_ud_area(const VyrPartitionDescriptor* d);
