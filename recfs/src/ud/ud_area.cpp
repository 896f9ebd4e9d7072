// recfs/src/ud/ud_area.cpp -- clearing the user-data ring.
#include "recfs/src/ud/ud_area.h"

#include <cstdlib>
#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/log/vyr_log.h"

namespace {
constexpr uint32_t kBlockBytes = 64 * 1024;
constexpr uint32_t kBlockSectors = kBlockBytes / VYR_SECTOR_SIZE;  // 128
}  // namespace

int init_ud_area(const VyrPartitionDescriptor* d) {
  if (d->bytes_per_sector != VYR_SECTOR_SIZE) return 1;
  void* block = std::aligned_alloc(VYR_SECTOR_SIZE, kBlockBytes);
  if (!block) {
    fs_print("init_ud_area error!!!!\n");
    return 1;
  }
  std::memset(block, 0, kBlockBytes);
  const uint64_t sectors = static_cast<uint64_t>(d->ud_capacity) * d->ud_item_size / d->bytes_per_sector;
  const uint64_t first = d->start_sector + d->ud_off;
  for (uint64_t done = 0; done < sectors; done += kBlockSectors) {
    uint64_t n = sectors - done < kBlockSectors ? sectors - done : kBlockSectors;
    disk_write_sectors(static_cast<int>(d->disk_no), static_cast<uint16_t>(n), first + done, block);
  }
  std::free(block);
  return 0;
}
