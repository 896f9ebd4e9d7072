// recfs/src/cache/buf_cache.cpp -- the 128-buffer sector cache.
#include "recfs/src/cache/buf_cache.h"

#include <cstring>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/cache/slot_io.h"

namespace {

// Row i holds buffer i's 512 data bytes; buf_cache_init points s_heads[i].data at it, and nothing
// here changes that pairing.
uint8_t s_data[VYR_CACHE_BUFFERS][VYR_SECTOR_SIZE];
VyrBufferHead s_heads[VYR_CACHE_BUFFERS];
// Chain heads indexed by hash_of. Each chain is doubly linked through hash_prev and hash_next, and
// buf_link puts new entries at its head.
VyrBufferHead* s_hash[VYR_CACHE_HASH_SIZE];
// Oldest end of the circular reuse ring: buf_link appends just before it, so a search from here
// meets the longest-relinked buffer first.
VyrBufferHead* s_ring_head = nullptr;
alignas(512) uint8_t s_xfer[VYR_XFER_SECTORS * VYR_SECTOR_SIZE];
bool s_initialised = false;

// Null means the host's transfer routine is used.
VyrSectorIo s_read = nullptr;
VyrSectorIo s_write = nullptr;

int host_read(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  return ide_read_sectors(disk, count, lo, hi, buf);
}
int host_write(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  return ide_write_sectors(disk, count, lo, hi, buf);
}

int call_read(int disk, uint16_t count, uint64_t sector, void* buf) {
  VyrSectorIo fn = s_read ? s_read : host_read;
  // The 64-bit sector goes out as two 32-bit halves, low then high, and the disk number is
  // narrowed to 16 bits.
  return fn(static_cast<uint16_t>(disk), count, static_cast<uint32_t>(sector),
            static_cast<uint32_t>(sector >> 32), buf);
}
int call_write(int disk, uint16_t count, uint64_t sector, void* buf) {
  VyrSectorIo fn = s_write ? s_write : host_write;
  return fn(static_cast<uint16_t>(disk), count, static_cast<uint32_t>(sector),
            static_cast<uint32_t>(sector >> 32), buf);
}

// Only the low 8 bits choose the chain, so sectors 0x100 and 0x200 of any disk share chain 0.
// Lookups compare disk and sector along the chain.
unsigned hash_of(uint64_t sector) { return static_cast<unsigned>(sector & 0xFF); }

void ensure_init() {
  // Lets every entry point run before an explicit init.
  if (!s_initialised) buf_cache_init();
}

// Writes a dirty buffer back; the change is dropped when the write fails.
int write_back(VyrBufferHead* b) {
  // disk_idle_check before and disk_touch after bracket each transfer in this file; here
  // disk_touch runs whether or not the write succeeded.
  disk_idle_check(b->disk);
  int rc = 0;
  if (call_write(b->disk, 1, b->sector, b->data) != 0) {
    storage_device_error(b->disk, b->sector, VYR_IO_WRITE);
    rc = 1;
  }
  disk_touch(b->disk);
  b->dirty = 0;
  return rc;
}

}  // namespace

void vyr_set_sector_io(VyrSectorIo read_fn, VyrSectorIo write_fn) {
  s_read = read_fn;
  s_write = write_fn;
}

void buf_cache_init(void) {
  s_initialised = true;
  for (int i = 0; i < VYR_CACHE_HASH_SIZE; ++i) s_hash[i] = nullptr;
  for (int i = 0; i < VYR_CACHE_BUFFERS; ++i) {
    VyrBufferHead& b = s_heads[i];
    b.disk = 0;
    b.sector = 0;
    b.uptodate = b.dirty = b.count = 0;
    b.hash_prev = b.hash_next = nullptr;
    // The ring starts in array order, each buffer linked to its neighbours modulo 128. Every hash
    // chain starts empty, so no lookup finds a fresh buffer.
    b.ring_next = &s_heads[(i + 1) % VYR_CACHE_BUFFERS];
    b.ring_prev = &s_heads[(i + VYR_CACHE_BUFFERS - 1) % VYR_CACHE_BUFFERS];
    b.data = s_data[i];
    std::memset(b.data, 0, VYR_SECTOR_SIZE);
  }
  s_ring_head = &s_heads[0];
}

VyrBufferHead* buf_hash_find(int disk, uint64_t sector) {
  ensure_init();
  for (VyrBufferHead* b = s_hash[hash_of(sector)]; b; b = b->hash_next)
    if (b->disk == disk && b->sector == sector) return b;
  return nullptr;
}

VyrBufferHead* buf_find_ref(int disk, uint64_t sector) {
  VyrBufferHead* b = buf_hash_find(disk, sector);
  // The count stops at 255 instead of wrapping to 0, which would make a held buffer look reusable.
  if (b && b->count < 0xFF) ++b->count;
  return b;
}

void buf_unlink(VyrBufferHead* b) {
  if (!b) return;
  // Hash chain.
  if (b->hash_prev) b->hash_prev->hash_next = b->hash_next;
  else if (s_hash[hash_of(b->sector)] == b) s_hash[hash_of(b->sector)] = b->hash_next;
  if (b->hash_next) b->hash_next->hash_prev = b->hash_prev;
  b->hash_prev = b->hash_next = nullptr;
  // Ring.
  if (!b->ring_prev || !b->ring_next) {
    fs_warn("Free block list corrupted");
    return;
  }
  // Moving the head on first keeps s_ring_head valid. It becomes null when b was the ring's only
  // member.
  if (s_ring_head == b) s_ring_head = (b->ring_next == b) ? nullptr : b->ring_next;
  b->ring_prev->ring_next = b->ring_next;
  b->ring_next->ring_prev = b->ring_prev;
  b->ring_prev = b->ring_next = nullptr;
}

void buf_link(VyrBufferHead* b) {
  if (!b) return;
  // Ring tail: just before the head.
  if (!s_ring_head) {
    b->ring_prev = b->ring_next = b;
    s_ring_head = b;
  } else {
    VyrBufferHead* tail = s_ring_head->ring_prev;
    b->ring_prev = tail;
    b->ring_next = s_ring_head;
    tail->ring_next = b;
    s_ring_head->ring_prev = b;
  }
  // Head of its hash chain.
  VyrBufferHead*& chain = s_hash[hash_of(b->sector)];
  b->hash_prev = nullptr;
  b->hash_next = chain;
  if (chain) chain->hash_prev = b;
  chain = b;
}

VyrBufferHead* buf_get(int disk, uint64_t sector) {
  ensure_init();
  for (;;) {
    if (VyrBufferHead* hit = buf_find_ref(disk, sector)) return hit;
    VyrBufferHead* b = s_ring_head;
    VyrBufferHead* found = nullptr;
    if (b) {
      do {
        // The first unreferenced buffer from the ring head is reused. When all 128 are held, null
        // comes back.
        if (b->count == 0) {
          found = b;
          break;
        }
        b = b->ring_next;
      } while (b != s_ring_head);
    }
    if (!found) return nullptr;
    // The count of 1 is the caller's reference. The buffer leaves its chain while still carrying
    // its old sector, because that sector number picks the chain.
    found->count = 1;
    buf_unlink(found);
    if (found->dirty) write_back(found);
    found->disk = disk;
    found->sector = sector;
    found->dirty = 0;
    found->uptodate = 0;
    // When the sector is already hashed, the buffer is reset to a free one and goes back at the
    // ring tail. The loop then retries and returns the cached copy through buf_find_ref.
    if (!buf_hash_find(disk, sector)) {
      buf_link(found);
      return found;
    }
    found->disk = 0;
    found->sector = 0;
    found->count = 0;
    buf_link(found);
  }
}

VyrBufferHead* bread(int disk, uint64_t sector) {
  VyrBufferHead* b = buf_get(disk, sector);
  if (!b) return nullptr;
  if (!b->uptodate) {
    disk_idle_check(disk);
    if (call_read(disk, 1, sector, b->data) != 0) {
      storage_device_error(disk, sector, VYR_IO_READ);
      // Releasing drops buf_get's reference. The buffer stays hashed with uptodate 0, so a later
      // bread of that sector reads the disk again.
      buf_release(b);
      return nullptr;
    }
    disk_touch(disk);
    b->uptodate = 1;
  }
  return b;
}

VyrBufferHead* buf_ref(VyrBufferHead* b) {
  if (b && b->count < 0xFF) ++b->count;
  return b;
}

void buf_release(VyrBufferHead* b) {
  if (!b) return;
  // A count of 0 means nobody holds the buffer, so the count stays 0 rather than wrapping to 255.
  if (b->count == 0) {
    fs_warn("Trying to free free buffer\n");
    return;
  }
  --b->count;
}

int buf_write(VyrBufferHead* b) {
  if (!b || !b->dirty) return 0;
  return write_back(b);
}

int buf_sync_disk(int disk) {
  ensure_init();
  // Walks the array rather than the ring, so each buffer is checked once. The result is 0 whatever
  // buf_write returns; write_back reports a failed write through storage_device_error.
  for (VyrBufferHead& b : s_heads)
    if (b.dirty && b.disk == disk) buf_write(&b);
  return 0;
}

int buf_sync_all(void) {
  ensure_init();
  for (VyrBufferHead& b : s_heads)
    if (b.dirty) buf_write(&b);
  return 0;
}

int disk_read_sectors(int disk, uint16_t count, uint64_t sector, void* buf) {
  // A zero-sector request touches neither the disk nor its idle state.
  if (count == 0) return 0;
  disk_idle_check(disk);
  int rc = call_read(disk, count, sector, buf);
  if (rc != 0) {
    storage_device_error(disk, sector, VYR_IO_READ);
    return rc;
  }
  disk_touch(disk);
  return 0;
}

int disk_write_sectors(int disk, uint16_t count, uint64_t sector, void* buf) {
  if (count == 0) return 0;
  disk_idle_check(disk);
  int rc = call_write(disk, count, sector, buf);
  if (rc != 0) {
    storage_device_error(disk, sector, VYR_IO_WRITE);
    return rc;
  }
  disk_touch(disk);
  return 0;
}

bool disk_direct_extent(int disk, uint64_t sector, uint32_t count, int* fd, uint64_t* offset) {
  // While a test read callback is installed, copies are kept going through call_read.
  if (s_read) return false;
  return ide_direct_extent(disk, sector, count, fd, offset);
}

int disk_clear_sectors(int disk, uint64_t sector, uint64_t count) {
  if (count == 0) return 0;
  disk_idle_check(disk);
  int rc = 0;
  if (s_write) {
    // The static block is all zeros and 16 sectors long. For example, a count of 40 is written as
    // 16, 16 and 8 sectors, stopping at the first failure.
    static uint8_t zeros[VYR_XFER_SECTORS * VYR_SECTOR_SIZE];
    for (uint64_t done = 0; done < count && rc == 0; done += VYR_XFER_SECTORS) {
      const uint16_t n = static_cast<uint16_t>(count - done < VYR_XFER_SECTORS ? count - done : VYR_XFER_SECTORS);
      rc = call_write(disk, n, sector + done, zeros);
    }
  } else {
    rc = ide_clear_sectors(static_cast<uint16_t>(disk), sector, count);
  }
  if (rc != 0) {
    // A failure is reported against the range's first sector, not against the block that failed.
    storage_device_error(disk, sector, VYR_IO_WRITE);
    return rc;
  }
  disk_touch(disk);
  return 0;
}

uint8_t* vyr_xfer_buffer(void) { return s_xfer; }

VyrBufferHead* vyr_cache_buffer(int i) {
  ensure_init();
  // Indices outside 0..127 give null.
  return (i >= 0 && i < VYR_CACHE_BUFFERS) ? &s_heads[i] : nullptr;
}

VyrBufferHead* vyr_cache_ring_head(void) {
  ensure_init();
  return s_ring_head;
}
