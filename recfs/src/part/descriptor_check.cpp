// recfs/src/part/descriptor_check.cpp -- a descriptor held against its
// table entry, its formatting layout and its own directory.
#include "recfs/src/part/descriptor_check.h"

#include <cstdio>

#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/dir/dir_area.h"

namespace {

// An item counts as in use when its dir_flag lies anywhere from VYR_DIR_FLAG_CONT to
// VYR_DIR_FLAG_CONTINUE inclusive.
bool in_use(const VyrDirItem& item) {
  return item.dir_flag >= VYR_DIR_FLAG_CONT && item.dir_flag <= VYR_DIR_FLAG_CONTINUE;
}

// "FIELD N, its layout's M" into buf.
const char* off_layout(char* buf, size_t n, const char* field, uint32_t value, uint32_t layout) {
  std::snprintf(buf, n, "%s %u, its layout's %u", field, value, layout);
  return buf;
}

}  // namespace

// Rules are checked in order and the first failure is returned; collision_cur is compared only
// once collision_num is known to be within 128, so both index the slot's tables safely.
const char* vyr_pdp_defect(const VyrPartitionDescriptor* d) {
  if (d->collision_num > VYR_COLLISION_MAX) return "collision_num above 128";
  if (d->collision_cur > d->collision_num) return "collision_cur above collision_num";
  if (!vyr_is_power_of_two(d->sec_per_clus)) return "sec_per_clus not a power of two";
  if (d->bytes_per_sector != VYR_SECTOR_SIZE) return "bytes_per_sector not 512";
  if (d->current_cluster > d->total_clus) return "current_cluster beyond total_clus";
  if (d->start_cluster2 > d->total_clus || d->end_cluster2 > d->total_clus)
    return "section 2 beyond total_clus";
  if (d->rev_clus > d->total_clus) return "rev_clus beyond total_clus";
  return nullptr;
}

const char* vyr_descriptor_misplaced(const VyrPartitionDescriptor* d, const VyrPartRange* entry, char* buf,
                                     size_t n) {
  // Counts are checked first so the layout below is computed only from a sane cluster size.
  if (const char* defect = vyr_pdp_defect(d)) return defect;
  VyrFormatLayout L;
  // The layout is rebuilt from the entry's sector count and the descriptor's own cluster size; a
  // failure means the entry cannot hold a partition of that cluster size.
  if (vyr_format_layout(entry->sectors, d->sec_per_clus, &L) != 0) {
    std::snprintf(buf, n, "its table entry has no room for a layout of %u sectors a cluster", d->sec_per_clus);
    return buf;
  }
  // temp_off and collision_sec are the same for every partition; the directory, index and data
  // offsets depend on the layout.
  if (d->temp_off != VYR_TEMP_OFF) return off_layout(buf, n, "temp_off", d->temp_off, VYR_TEMP_OFF);
  if (vyr_pd_collision_sec(d) != VYR_COLLISION_SEC)
    return off_layout(buf, n, "collision_sec", d->collision_sec, VYR_COLLISION_SEC);
  if (d->dir_off != L.dir_off) return off_layout(buf, n, "dir_off", d->dir_off, L.dir_off);
  if (d->index_off != L.index_off) return off_layout(buf, n, "index_off", d->index_off, L.index_off);
  if (d->data_off != L.data_off) return off_layout(buf, n, "data_off", d->data_off, L.data_off);
  // The data area ends inside the entry.
  if (d->total_clus > L.total_clus) return "its clusters do not fit its table entry";
  return nullptr;
}

const char* vyr_descriptor_contradicted(VyrPdp* d, bool write_position) {
  if (d->driver_type > 5) return "driver_type is none of 0-5";
  const uint32_t rev = d->rev_clus;
  VyrDirItem item{};
  // With rev_clus 0 there is no cluster below it, so only the item at rev_clus itself is checked.
  if (rev > 0) {
    if (get_dir_item_info(d, rev - 1, &item) == 0 && item.dir_flag != VYR_DIR_FLAG_RESERVED)
      return "the directory item below rev_clus is no reserved cluster's";
    uint8_t byte = 0;
    // Only the low two bits of an index byte carry its flag; a read that fails (nonzero) proves
    // nothing and is skipped.
    if (get_index_item_info(d, rev - 1, &byte) == 0 && (byte & 3) != VYR_INDEX_FLAG_BAD)
      return "the index byte below rev_clus is no reserved cluster's";
  }
  if (get_dir_item_info(d, rev, &item) == 0 && item.dir_flag == VYR_DIR_FLAG_RESERVED)
    return "the directory item at rev_clus is a reserved cluster's";
  if (!write_position) return nullptr;
  // 0 before anything is written; rev_clus - 1 right after a wrap.
  const uint64_t cur = d->current_cluster;
  const bool written = cur != 0 || d->wrap_count != 0;
  // After a wrap current_cluster is rev_clus - 1, which still passes: with rev_clus 100, 99 passes
  // and 98 fails.
  if (written && cur + 1 < rev) return "current_cluster lies below rev_clus";
  if (d->wrap_count == 0) {
    // Nothing was ever written past the write position of the first lap.
    const uint64_t next = cur + 1 > rev ? cur + 1 : rev;
    if (next < d->total_clus && get_dir_item_info(d, static_cast<uint32_t>(next), &item) == 0 && in_use(item))
      return cur == 0 ? "it says nothing was written, its directory holds recordings"
                      : "its directory holds recordings past current_cluster";
  }
  return nullptr;
}
