// recfs/src/ud/ud_area.cpp -- clearing the user-data ring.
#include "recfs/src/ud/ud_area.h"

#include "recfs/src/cache/buf_cache.h"

int init_ud_area(const VyrPartitionDescriptor* d) {
  if (d->bytes_per_sector != VYR_SECTOR_SIZE) return 1;
  const uint64_t sectors = static_cast<uint64_t>(d->ud_capacity) * d->ud_item_size / d->bytes_per_sector;
  disk_clear_sectors(static_cast<int>(d->disk_no), d->start_sector + d->ud_off, sectors);
  return 0;
}
