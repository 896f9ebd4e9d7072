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

// Whether a partition of `sectors` sectors from disk sector `start` is
// blank, so that formatting it (in memory) hides nothing: its descriptor and
// collision list sectors, the first sector of its directory area (the
// reserved clusters' marks, or cluster 0's item when none is reserved), for
// every cluster size a layout can have the directory sector and the index
// sectors that formatting with that size marks first and the recorder
// writes first (cluster rev_clus), and, read whole, both directory copies
// and the index area of the layout that formatting in memory lays (4096
// sectors a cluster), each sector holding only zeros or only 0xFF.  Start-up
// asks only for a partition whose descriptor it could not mount.  1 blank,
// 0 not, -1 one of those sectors could not be read.
int vyr_partition_is_blank(int disk, uint64_t start, uint64_t sectors);
// Whether the disk is blank, so that re-initialising it hides nothing: its
// version block past the mark "VYR" that made the drive a recorder disk,
// and its partition table hold only zeros or only 0xFF, and the one
// partition over the whole disk that re-initialising lays is blank.
// 1 blank, 0 not, -1 a sector could not be read.
int vyr_disk_is_blank(int disk);
// direction 1: index area to the last data cluster; 0: back.  At most one
// cluster is copied.  0; 1 not mounted; 3 read failure; 4 write failure.
int copy_index(int disk, int part, int direction);
// direction non-zero: first directory copy to the backup near the disk's
// end; 0: back.  0; 1 disk too small; 3 read failure; 4 write failure.
int backup_dir(int disk, int direction);
uint32_t log2_floor(uint32_t x);
