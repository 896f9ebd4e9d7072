// recfs/src/part/repair.cpp -- power-loss repair and index rebuilds.
#include "recfs/src/part/repair.h"

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_layout.h"

namespace {

// Runs the verify hook over the data of open cluster c; returns the number of
// valid sectors it reports (end_length keeps its value when none is found).
uint32_t verify_cluster(VyrPdp* d, VyrVerifyHook hook, const VyrDirItem& item, uint32_t c, int* first,
                        uint32_t end_length) {
  // Reads whole transfer blocks of VYR_XFER_SECTORS sectors into the shared transfer buffer and
  // hands each to the hook with its byte length. The caller owns `first` and it is cleared after a
  // block reaches the hook, so over one repair only the very first call gets 1.
  const int disk = static_cast<int>(d->disk_no);
  const uint32_t spc = d->sec_per_clus;
  uint8_t* xfer = vyr_xfer_buffer();
  const uint32_t block = VYR_XFER_SECTORS * d->bytes_per_sector;
  // Past a recording's first cluster, and when a cluster holds at least one block, the last block
  // of the up cluster goes to the hook before this cluster's data. Its reported length is not
  // used, and a failed read just skips it.
  if (c != item.first_cluster_no && spc >= VYR_XFER_SECTORS && item.up_cluster_no <= d->total_clus) {
    uint64_t s = vyr_cluster_sector(d, item.up_cluster_no) + spc - VYR_XFER_SECTORS;
    if (disk_read_sectors(disk, VYR_XFER_SECTORS, s, xfer) == 0) {
      uint32_t len = block;
      hook(xfer, &len, *first);
      *first = 0;
    }
  }
  for (uint32_t k = 0; k < spc; k += VYR_XFER_SECTORS) {
    if (disk_read_sectors(disk, VYR_XFER_SECTORS, vyr_cluster_sector(d, c) + k, xfer) != 0) break;
    uint32_t len = block;
    int rc = hook(xfer, &len, *first);
    *first = 0;
    // Counts sectors from the cluster's start through the last byte reported, rounded up: with
    // 512-byte sectors, a block at k = 16 reporting 1000 bytes gives 16 + 2 = 18. A later block
    // reporting 0 leaves it as it is.
    if (len != 0) end_length = k + (len + d->bytes_per_sector - 1) / d->bytes_per_sector;
    if (rc != 0) {
      fs_debug("parse error... \n");
      break;
    }
  }
  fs_debug("Custom file verify... channel %d, %d sectors valid.\n", vyr_dir_item_channel(&item), end_length);
  return end_length;
}

// Closes the recording left open in cluster c.
int close_open_recording(VyrPdp* d, const VyrDirItem& item, uint32_t c, int* first, uint32_t* end_length) {
  // t is the cluster's own start time and is written back as the recording's start. For example,
  // start 10:00:00 with shutdown 10:03:20 gives 200 s, so the end is the shutdown; a shutdown at
  // 10:10:00 gives 600 s, so the end is 10:00:00 itself.
  PackedDateTime t = 0;
  int e = get_dir_item_time(d, c, &t);
  if (e) {
    fs_print("Error %d : get_dir_item_time(pdp,clus1,&start_time)\n", e);
    return e;
  }
  int since = vyr_time_diff(g_shutdown_time, t);
  PackedDateTime end = (since >= 0 && since <= 300) ? g_shutdown_time : t;
  const VyrHooks* hooks = vyr_get_hooks();
  // Without a verify hook end_length stays as the caller holds it, which in restore_fs41 is the
  // value from the last cluster closed, or 0.
  if (hooks->verify) *end_length = verify_cluster(d, hooks->verify, item, c, first, *end_length);
  fs_debug("restore1 %u clus,clus->first_clus=%u\n", c, item.first_cluster_no);
  const uint16_t len = static_cast<uint16_t>(*end_length);
  // The recording's first item gets the length and time, then its end time. The open cluster gets
  // the same length and end, then a down link of 0, which later walks read as a closed end. The
  // first failing write returns at once, and the earlier writes stay done.
  if ((e = set_dir_first_item(d, item.first_cluster_no, len, item.item_num, t, 0))) {
    fs_print("Error %d : set_dir_first_item(pdp,pdir_item->first_cluster_no ,end_length,pdir_item->item_num "
             ",start_time,FALSE)\n", e);
    return e;
  }
  if ((e = set_dir_item_end_time(d, item.first_cluster_no, end, 0))) {
    fs_print("Error %d : set_dir_item_end_time(pdp,pdir_item->first_cluster_no,shutdown_time,FALSE)\n", e);
    return e;
  }
  if ((e = set_dir_last_item(d, c, len, end, 0))) {
    fs_print("Error %d : set_dir_last_item(pdp,clus1,end_length,shutdown_time,FALSE)\n", e);
    return e;
  }
  if ((e = set_dir_item_down_clus(d, c, 0, 0))) {
    fs_print("Error %d : set_dir_item_down_clus(pdp,clus1,0,FALSE)\n", e);
    return e;
  }
  if ((e = set_dir_item_end_time(d, c, end, 0))) {
    fs_print("Error %d : set_dir_item_end_time(pdp,clus1,shutdown_time,FALSE)\n", e);
    return e;
  }
  return 0;
}

}  // namespace

int restore_fs41(VyrPdp* d) {
  PackedDateTime prev = 0;
  int first = 1;
  uint32_t end_length = 0;
  // The walk never starts inside the reserved clusters and ends 520 clusters past the saved write
  // position or at the partition's end: current 100 on 10,000 clusters walks 100-619, and current
  // 1000 on 1200 walks 1000-1199. The 64-bit sum keeps a position near 2^32 from wrapping.
  const uint32_t begin = d->current_cluster > d->rev_clus ? d->current_cluster : d->rev_clus;
  const uint64_t stop64 = static_cast<uint64_t>(d->current_cluster) + 520;
  const uint32_t stop = static_cast<uint32_t>(stop64 < d->total_clus ? stop64 : d->total_clus);
  uint32_t last = begin;
  fs_debug("restore_fs41() %d-->%d\n", begin, stop);
  for (uint32_t c = begin; c < stop; ++c) {
    VyrDirItem item;
    int e = get_dir_item_info(d, c, &item);
    if (e) {
      fs_print("Error %d : get_dir_item_info(pdp,clus1,pdir_item)\n", e);
      return e;
    }
    // Items whose flag lies outside the recording range are passed over without ending the walk or
    // changing prev.
    if (item.dir_flag < VYR_DIR_FLAG_CONT || item.dir_flag > VYR_DIR_FLAG_CONTINUE) continue;
    // A start more than 10 s before the previous recording item's start ends the walk; that
    // cluster and all after it are left as found.
    if (vyr_time_diff(item.start_time, prev) < -10) {
      fs_debug("time out\n");
      break;
    }
    prev = item.start_time;
    if (item.dir_flag == VYR_DIR_FLAG_CONT) {
      VyrDirItem up;
      if ((e = get_dir_item_info(d, item.up_cluster_no, &up))) {
        fs_print("Error %d : get_dir_item_info(pdp, pdir_item->up_cluster_no, &next_dir_item)\n", e);
        return e;
      }
      // A continuation whose up cluster does not link back to it is a broken chain, and the walk
      // ends there.
      if (up.down_cluster_no != c) {
        fs_debug("cluster out\n");
        break;
      }
    }
    if (item.down_cluster_no == 0) {
      fs_debug("restore2 %u clus,clus->first_clus=%u\n", c, item.first_cluster_no);
      // last ends at the final cluster that ends a recording; when none is found it stays at
      // begin, which becomes the write position.
      last = c;
    } else if (item.down_cluster_no == VYR_DOWN_CLUSTER_OPEN) {
      if ((e = close_open_recording(d, item, c, &first, &end_length))) return e;
      last = c;
    }
  }
  d->current_cluster = last;
  int e = get_dir_item_time1(d, d->current_cluster, &d->end_time1);
  if (e) {
    fs_print("Error %d : get_dir_item_time1(pdp,pdp->current_cluster,&pdp->end_time1)\n", e);
    return e;
  }
  if (d->start_cluster2 != 0) {
    // Section 2 must start 256 clusters past the new write position and still before its own end;
    // otherwise it is emptied. For example, position 5000 with end_cluster2 5200 gives 5256, so
    // section 2 is cleared.
    if (static_cast<uint64_t>(d->current_cluster) + 256 < d->end_cluster2) {
      d->start_cluster2 = d->current_cluster + 256;
      if ((e = get_dir_item_time(d, d->start_cluster2, &d->start_time2))) {
        fs_print("Error %d : get_dir_item_time(pdp,pdp->start_cluster2,&pdp->start_time2)\n", e);
        return e;
      }
    } else {
      fs_debug("pdp->start_cluster2 SET TO 0\n");
      d->start_cluster2 = d->end_cluster2 = 0;
      d->start_time2 = d->end_time2 = 0;
    }
  }
  // The index is rebuilt last, from directory items that the closes above have already rewritten.
  if ((e = restore_clus_index(d))) {
    fs_print("Error %d : restore_clus_index(pdp)\n", e);
    return e;
  }
  return 0;
}

namespace {
constexpr uint32_t kRestoreIndexSpan = 520 + 512;  // the repair's walk and the 512 clusters before the synced one
}  // namespace

int restore_clus_index(VyrPdp* d) {
  // This is computed as signed 32 bits, so a synced cluster below 512 goes negative and the
  // rebuild starts at rev_clus: a synced cluster of 300 gives -212.
  const int32_t back = static_cast<int32_t>(d->index_synced_cluster - 512);
  uint32_t begin = back > static_cast<int32_t>(d->rev_clus) ? static_cast<uint32_t>(back) : d->rev_clus;
  // A sound descriptor keeps index_synced_cluster within the repair's walk
  // (520 clusters) of current_cluster, so at most 1032 clusters are rebuilt;
  // a damaged one (current_cluster billions ahead) must not walk the whole
  // partition.
  if (d->current_cluster > begin && d->current_cluster - begin > kRestoreIndexSpan)
    begin = d->current_cluster - kRestoreIndexSpan;
  fs_debug("restore_clus_index %x dev:%u-->%u\n", d->disk_no, begin, d->current_cluster);
  for (uint64_t c = begin; c <= d->current_cluster; ++c) {
    const uint32_t cl = static_cast<uint32_t>(c);
    VyrDirItem item;
    int e = get_dir_item_info(d, cl, &item);
    if (e) {
      fs_print("Error %d : get_dir_item_info(pdp,st_clus,pdir_item)\n", e);
      return e;
    }
    // Such an item is only logged; its index byte is still derived from it like any other.
    if (item.dir_flag > VYR_DIR_FLAG_CONTINUE) fs_warn("restore_clus_index: set bad clus %u\n", cl);
    if ((e = set_index_item_info(d, cl, vyr_index_from_dir_item(&item), 0))) {
      fs_print("Error %d : set_index_item_info(pdp,st_clus,&index_info,FALSE)\n", e);
      return e;
    }
  }
  d->index_synced_cluster = d->current_cluster;
  return 0;
}

int repair_driver_index(int disk, int part) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return VYR_ERR_FAIL;
  fs_debug("try to repair driver (%d, %d)\n", disk, part);
  // The walk ends at the first free directory item.  A sector that cannot be
  // read or written ends it too, but then the index is not known to be sound:
  // the partition keeps its error and its synced cluster, and the caller
  // gets the failure.
  int rc = 0;
  // The walk covers rev_clus through total_clus inclusive, and the 64-bit counter lets it end when
  // total_clus is 0xFFFFFFFF. Only bytes that differ are written.
  for (uint64_t c64 = d->rev_clus; c64 <= d->total_clus; ++c64) {
    const uint32_t c = static_cast<uint32_t>(c64);
    VyrDirItem item;
    if ((rc = get_dir_item_info(d, c, &item)) != 0) break;
    if (item.dir_flag == VYR_DIR_FLAG_FREE) break;
    uint8_t stored = 0;
    if ((rc = get_index_item_info(d, c, &stored)) != 0) break;
    const uint8_t derived = vyr_index_from_dir_item(&item);
    if (stored != derived && (rc = set_index_item_info(d, c, derived, 0)) != 0) break;
  }
  if (rc != 0) {
    fs_print("Error %d : repair_driver_index(%d, %d)\n", rc, disk, part);
    return rc;
  }
  d->index_synced_cluster = d->current_cluster;
  d->error = 0;
  save_pdp(d);
  return 0;
}
