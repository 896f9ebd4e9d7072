// recfs/src/cache/buf_cache.h -- the sector cache of the recording file system.
//
// Every metadata sector (version block, partition table, descriptors,
// collision lists, directory, index and user-data sectors) is read and
// written through 128 buffers of 512 bytes, found by (disk, sector) through
// a 256-chain hash and reused first in, first out along a ring.  A buffer
// obtained from bread / buf_get / buf_find_ref is released with buf_release
// by its taker.  A caller that changes a buffer sets `dirty` and may write it
// back at once with buf_write.
//
// Sector transfers go through two callbacks that start out as the host's
// ide_read_sectors / ide_write_sectors.  The host's write lands in its
// per-run overlay, so the library sees its own writes for the whole run
// while the disk stays untouched.
//
// Nothing here is locked: callers hold the program's recorder-file lock.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_format.h"

inline constexpr int VYR_CACHE_BUFFERS = 128;
inline constexpr int VYR_CACHE_HASH_SIZE = 256;
inline constexpr uint32_t VYR_XFER_SECTORS = 16;  // the transfer buffer of bulk copies

struct VyrBufferHead {
  int32_t disk;       // disk of the cached sector (0 when free)
  uint64_t sector;    // disk sector held
  uint8_t uptodate;   // 1: data holds the sector's contents
  uint8_t dirty;      // 1: changed and not written back
  uint8_t count;      // reference count
  VyrBufferHead* hash_prev;
  VyrBufferHead* hash_next;
  VyrBufferHead* ring_prev;
  VyrBufferHead* ring_next;
  uint8_t* data;      // 512 bytes
};

// (disk, count, first sector low half, high half, buffer) -> 0 or failure.
typedef int (*VyrSectorIo)(uint16_t disk, uint16_t count, uint32_t sector_lo, uint32_t sector_hi,
                           void* buf);

// Installs the sector-transfer callbacks; a null entry restores the host's
// operation.  The program never calls it; tests use it to capture writes or
// inject failures.
void vyr_set_sector_io(VyrSectorIo read_fn, VyrSectorIo write_fn);

void buf_cache_init(void);
VyrBufferHead* bread(int disk, uint64_t sector);
VyrBufferHead* buf_get(int disk, uint64_t sector);
VyrBufferHead* buf_find_ref(int disk, uint64_t sector);
VyrBufferHead* buf_hash_find(int disk, uint64_t sector);
void buf_link(VyrBufferHead* b);
void buf_unlink(VyrBufferHead* b);
VyrBufferHead* buf_ref(VyrBufferHead* b);
void buf_release(VyrBufferHead* b);
int buf_write(VyrBufferHead* b);
int buf_sync_disk(int disk);
int buf_sync_all(void);

// Multi-sector transfers past the cache.
int disk_read_sectors(int disk, uint16_t count, uint64_t sector, void* buf);
int disk_write_sectors(int disk, uint16_t count, uint64_t sector, void* buf);
// Where `count` sectors from `sector` lie on the disk's drive for a copy
// past the library (ide_direct_extent); false as well while a test's read
// callback is installed.
bool disk_direct_extent(int disk, uint64_t sector, uint32_t count, int* fd, uint64_t* offset);
// Zeroes `count` sectors from `sector` past the cache: one host operation
// (ide_clear_sectors), or, while a test's write callback is installed,
// writes of zero blocks of 16 sectors through it.  0, or the failure.
int disk_clear_sectors(int disk, uint64_t sector, uint64_t count);

// The 8192-byte transfer buffer of format, index copy and directory backup.
uint8_t* vyr_xfer_buffer(void);

// Test seams: the buffer heads in array order and the ring head.
VyrBufferHead* vyr_cache_buffer(int i);
VyrBufferHead* vyr_cache_ring_head(void);
