// recfs/src/cache/slot_io.cpp -- writing slots back and failed transfers.
#include "recfs/src/cache/slot_io.h"

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/log/vyr_log.h"

// Writes the collision list before the descriptor and syncs the disk last. If the collision sector
// cannot be read, it returns VYR_ERR_IO before touching the descriptor, and collision_dirty stays
// set.
int save_pdp(VyrPdp* d) {
  fs_debug("save_pdp,%u dev-- %u clus\n", d->disk_no, d->current_cluster);
  int disk = static_cast<int>(d->disk_no);
  if (d->collision_dirty) {
    VyrBufferHead* c = bread(disk, d->start_sector + d->collision_sec);
    if (!c) return VYR_ERR_IO;
    vyr_collision_list_encode(d->collisions, c->data);
    c->dirty = 1;
    d->collision_dirty = 0;
    buf_write(c);
    buf_release(c);
  }
  // Both marks are set before vyr_pd_encode so that the written descriptor records current_cluster
  // as saved and index-synced. A later failed read leaves them advanced in memory only.
  d->saved_cluster = d->index_synced_cluster = d->current_cluster;
  VyrBufferHead* b = bread(disk, d->start_sector + d->temp_off);
  if (!b) return VYR_ERR_IO;
  vyr_pd_encode(d, b->data);
  b->dirty = 1;
  buf_write(b);
  buf_release(b);
  buf_sync_disk(disk);
  return 0;
}

namespace {
// Bit d means a read on disk d failed inside the disk's known size. Only
// vyr_clear_failed_read_mask resets it.
uint32_t s_failed_reads = 0;
}  // namespace

uint32_t vyr_failed_read_mask(void) { return s_failed_reads; }
void vyr_clear_failed_read_mask(void) { s_failed_reads = 0; }

void storage_device_error(int disk, uint64_t sector, int kind) {
  // A read past the end of the disk (a damaged table entry, an image cut
  // short) asked for a sector the disk never had: the disk did not fail.
  if (kind == VYR_IO_READ && disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS) && sector < ide_disk_sectors(disk))
    s_failed_reads |= 1u << disk;
  vyr_report_event(VYR_EVT_STORAGE_DEVICE_ERROR, kind == VYR_IO_WRITE ? VYR_EVT_FMT_WRITE_ERROR : VYR_EVT_FMT_READ_ERROR,
                   disk, 'a', static_cast<int64_t>(sector));
  // Only partition 0's slot is consulted. A disk without one, or whose slot already carries an
  // error, gets the event and nothing more.
  VyrPdp* d = get_pdp(disk, 0);
  if (!d || d->error != 0) return;
  uint64_t data = d->start_sector + d->data_off;
  // Example: start_sector 1000, data_off 2000, total_clus 10 and sec_per_clus 4096 give a limit of
  // 3000 + 40960 = 43960. Sector 50000 is then only logged as a parameter error.
  if (sector >= data + static_cast<uint64_t>(d->total_clus) * d->sec_per_clus) {
    fs_warn("disk access parameter error : disk %d, offset %d,  error %d\n", disk, static_cast<int>(sector), kind);
    return;
  }
  fs_warn("disk access io error : disk %d, offset %d,  error %d\n", disk, static_cast<int>(sector), kind);
  // Only failures before the end of the first rev_clus clusters mark the disk, and that range
  // includes the metadata before data_off. With rev_clus 2 in the example above, the failure must
  // be below 3000 + 8192 = 11192.
  if (sector < data + static_cast<uint64_t>(d->rev_clus) * d->sec_per_clus) {
    if (disk >= 0 && disk < static_cast<int>(VYR_MAX_DISKS)) {
      if (kind == VYR_IO_WRITE) g_disk_errors.write_err_mask |= 1u << disk;
      else g_disk_errors.read_err_mask |= 1u << disk;
      g_disk_errors.err_sector[disk] = sector;
      g_disk_errors.failed_mask |= 1u << disk;
    }
    d->error = VYR_PART_ERROR_FAILED;
  }
}
