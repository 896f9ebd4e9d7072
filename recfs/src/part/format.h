// recfs/src/part/format.h -- formatting a partition, re-initialising a disk,
// the index copy and the directory backup.
//
// All of these write through the cache and the host's per-run overlay; the
// disk itself is never changed.
#pragma once

#include <cstdint>

#include "recfs/src/part/mount_fs.h"

// 0; 1 bad parameter, unreadable table, bad size (also a partition not
// larger than its metadata, one that runs past the end of the disk, or one
// whose table entry overlaps another partition's);
// 4 a sector read failed; or the error of clearing the directory or index
// area.  The areas are cleared with one range operation each.
int vyr_format_driver(int disk, int part, uint32_t sec_per_clus);
int reinit_disk(int disk);
// direction 1: index area to the last data cluster; 0: back.  At most one
// cluster is copied.  0; 1 not mounted; 3 read failure; 4 write failure.
int copy_index(int disk, int part, int direction);
// direction non-zero: first directory copy to the backup near the disk's
// end; 0: back.  0; 1 disk too small; 3 read failure; 4 write failure.
int backup_dir(int disk, int direction);
uint32_t log2_floor(uint32_t x);
