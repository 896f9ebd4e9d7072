// Cluster arithmetic (64-bit) and the formatting layout.
#include "recfs/src/common/vyr_layout.h"

#include <algorithm>
#include <cstring>

VyrSectorPos vyr_dir_item_pos(const VyrPartitionDescriptor* pd, uint32_t c) {
  return {pd->start_sector + pd->dir_off + c / VYR_DIR_ITEMS_PER_SECTOR,
          (c % VYR_DIR_ITEMS_PER_SECTOR) * VYR_DIR_ITEM_SIZE};
}

VyrSectorPos vyr_index_item_pos(const VyrPartitionDescriptor* pd, uint32_t c) {
  // The offset is the index itself with no item-size multiplier, one byte per cluster.
  return {pd->start_sector + pd->index_off + c / VYR_INDEX_ITEMS_PER_SECTOR, c % VYR_INDEX_ITEMS_PER_SECTOR};
}

uint64_t vyr_cluster_sector(const VyrPartitionDescriptor* pd, uint32_t c) {
  // c is widened before the multiply so that c x sec_per_clus cannot wrap in 32 bits.
  return pd->start_sector + pd->data_off + static_cast<uint64_t>(c) * pd->sec_per_clus;
}

VyrSectorPos vyr_ud_item_pos(const VyrPartitionDescriptor* pd, uint32_t i) {
  return {pd->start_sector + pd->ud_off + i / VYR_UD_ITEMS_PER_SECTOR, (i % VYR_UD_ITEMS_PER_SECTOR) * VYR_UD_ITEM_SIZE};
}

uint32_t vyr_ud_next_index(const VyrPartitionDescriptor* pd, uint32_t i) {
  // The sum is done in 64 bits so that i = UINT32_MAX does not wrap to 0. Any result at or past
  // ud_capacity returns to 1: with capacity 1,000, index 999 is followed by 1.
  uint64_t n = static_cast<uint64_t>(i) + 1;
  return n >= pd->ud_capacity ? 1 : static_cast<uint32_t>(n);
}

uint64_t vyr_data_end_sector(const VyrPartitionDescriptor* pd) {
  return pd->start_sector + pd->data_off + static_cast<uint64_t>(pd->total_clus) * pd->sec_per_clus;
}

uint64_t vyr_reserved_end_sector(const VyrPartitionDescriptor* pd) {
  return pd->start_sector + pd->data_off + static_cast<uint64_t>(pd->rev_clus) * pd->sec_per_clus;
}

// Each failure return leaves *L with whatever was computed up to that point and zeros elsewhere,
// because of the memset below. For example, S = 1,000,000 and spc = 64 give X = 15,625, X' =
// 49,152, dir_size 3,072 sectors, index_size 96 sectors, and rev_clus = 20,000 / 64 = 312.
int vyr_format_layout(uint64_t S, uint32_t spc, VyrFormatLayout* L) {
  memset(L, 0, sizeof *L);
  L->sectors = S;
  L->sec_per_clus = spc;
  // vyr_is_power_of_two also rejects spc = 0, so the division below never divides by zero.
  if (!vyr_is_power_of_two(spc) || S == 0) return 1;
  const uint64_t X = S / spc;
  // Cluster numbers are passed around as uint32_t, so a partition with more clusters than that is
  // refused.
  if (X > UINT32_MAX) return 1;
  // Rounds X up to a multiple of VYR_LAYOUT_CLUSTER_ROUND, so the directory and index sizes come
  // out as whole numbers: 15,625 becomes 49,152.
  const uint64_t Xp = (X + VYR_LAYOUT_CLUSTER_ROUND - 1) / VYR_LAYOUT_CLUSTER_ROUND * VYR_LAYOUT_CLUSTER_ROUND;
  const uint64_t dir_size = Xp / 16;
  const uint64_t second_dir = vyr_up256(FIRST_DIR_START_SEC + dir_size);
  const uint64_t index_off = vyr_up256(second_dir + dir_size);
  const uint64_t index_size = Xp / 512;
  const uint64_t data_off = vyr_up256(index_off + index_size);
  // The reserve is S / 50 sectors, capped at VYR_LAYOUT_REV_MAX_SECTORS, then converted to whole
  // clusters. The remainder is dropped, so R = rev_clus x spc can be up to spc - 1 below the
  // reserve.
  const uint64_t rev_clus = std::min<uint64_t>(S / 50, VYR_LAYOUT_REV_MAX_SECTORS) / spc;
  L->clusters = X;
  L->clusters_up = Xp;
  L->dir_size = static_cast<uint32_t>(dir_size);
  L->dir_off = FIRST_DIR_START_SEC;
  // These fields are filled before the fit test below, so a layout refused there still reports
  // them.
  L->rev_clus = static_cast<uint32_t>(rev_clus);
  // The ring lies at data_off + 40960 and must fit in 32-bit offsets too.
  if (data_off + VYR_UD_OFF_FROM_DATA > UINT32_MAX || data_off > S) return 1;
  L->second_dir = static_cast<uint32_t>(second_dir);
  L->index_off = static_cast<uint32_t>(index_off);
  L->index_size = static_cast<uint32_t>(index_size);
  L->data_off = static_cast<uint32_t>(data_off);
  // S - data_off cannot wrap here, because data_off > S was refused above.
  L->total_clus = static_cast<uint32_t>((S - data_off) / spc);
  L->ud_off = static_cast<uint32_t>(data_off + VYR_UD_OFF_FROM_DATA);
  const uint64_t R = rev_clus * spc;
  // With the example, R = 19,968 exceeds VYR_REGION1_MIN but not VYR_REGION2_MIN, so only region 1
  // is recorded and region 2 stays zero.
  if (R > VYR_REGION1_MIN) {
    L->region1_start = L->data_off;
    L->region1_size = VYR_REGION1_SIZE;
  }
  if (R > VYR_REGION2_MIN) {
    L->region2_start = L->data_off + VYR_REGION2_OFF;
    L->region2_size = VYR_REGION2_SIZE;
  }
  return 0;
}

void vyr_pd_format(VyrPartitionDescriptor* pd, const VyrFormatLayout* L, uint64_t start_sector, uint32_t disk_no) {
  vyr_pd_clear(pd);
  pd->rev_clus = L->rev_clus;
  pd->collision_num = 0;
  pd->collision_cur = 0;
  pd->sec_per_clus = L->sec_per_clus;
  pd->data_off = L->data_off;
  pd->total_clus = L->total_clus;
  pd->disk_no = disk_no;
  pd->status = VYR_STATUS_CLEAN;
  pd->bytes_per_sector = VYR_SECTOR_SIZE;
  pd->index_off = L->index_off;
  pd->dir_off = L->dir_off;
  pd->second_dir = L->second_dir;
  pd->temp_off = VYR_TEMP_OFF;
  pd->collision_sec = VYR_COLLISION_SEC;
  pd->magic = VYR_DESC_MAGIC;
  pd->start_sector = start_sector;
  pd->ud_off = L->ud_off;
  pd->ud_item_size = VYR_UD_ITEM_SIZE;
  pd->ud_capacity = VYR_UD_CAPACITY;
  // Both ends start at 1, the index vyr_ud_next_index returns after wrapping.
  pd->ud_first_item = 1;
  pd->ud_last_item = 1;
  pd->region1_start = L->region1_start;
  pd->region1_size = L->region1_size;
  pd->region2_start = L->region2_start;
  pd->region2_size = L->region2_size;
}
