// recfs/src/ud/ud_area.cpp -- clearing the user-data ring.
#include "recfs/src/ud/ud_area.h"

#include "recfs/src/cache/buf_cache.h"

int init_ud_area(const VyrPartitionDescriptor* d) {
  if (d->bytes_per_sector != VYR_SECTOR_SIZE) return 1;
  uint64_t sectors = static_cast<uint64_t>(d->ud_capacity) * d->ud_item_size / d->bytes_per_sector;
  // The ring lies 40,960 sectors into the data area and takes 81,920: on a
  // small partition it runs past the partition's end, into the next
  // partition's descriptor and areas.  Only the part inside this
  // partition's data area is cleared (none when the ring starts past it).
  const uint64_t part_end = static_cast<uint64_t>(d->data_off) + static_cast<uint64_t>(d->total_clus) * d->sec_per_clus;
  const uint64_t room = part_end > d->ud_off ? part_end - d->ud_off : 0;
  if (sectors > room) sectors = room;
  disk_clear_sectors(static_cast<int>(d->disk_no), d->start_sector + d->ud_off, sectors);
  return 0;
}
