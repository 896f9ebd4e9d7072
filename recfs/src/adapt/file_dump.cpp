// Diagnostic listings of handles, recordings and clusters, and the usage
// dump of the work drivers.  Nothing in the program calls them; they print
// through the library's plain log lines.
#include <cstdio>
#include <cstring>

#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/adapt/file_dump.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/ud/ud_ring.h"

namespace {

// print_file_row's columns line up under these two header rows.
const char kFilesHeader1[] =
    "|dev|part|clus_no |chann| T|AV|    start_time   |     end_time    | file_len|  card_no\n";
const char kFilesHeader2[] =
    "|   |    |        |     |  |  |YY-MM-DD HH:MM:SS|YY-MM-DD HH:MM:SS|    KB   |         \n";

void print_date_line(PackedDateTime t) { vyr_print_time(t); }

// One row of a partition's recording list.
void print_file_row(VyrPdp* d, uint32_t c) {
  VyrFileInfo f;
  memset(&f, 0, sizeof f);
  if (get_file_info_of_cluster(d, c, &f) != VYR_OK) return;
  // The channel prints 1-based and the year as two digits counted from 2000.
  fs_print("|%3u|%4u|%8u|%5u|%2u|%2u|%02u-%02u-%02u %02u:%02u:%02u|%02u-%02u-%02u %02u:%02u:%02u|%9u|", f.disk_no,
           f.part, c, f.channel + 1u, f.alarm, f.AV, vyr_time_year(f.start_time), vyr_time_month(f.start_time),
           vyr_time_day(f.start_time), vyr_time_hour(f.start_time), vyr_time_minute(f.start_time),
           vyr_time_second(f.start_time), vyr_time_year(f.end_time), vyr_time_month(f.end_time),
           vyr_time_day(f.end_time), vyr_time_hour(f.end_time), vyr_time_minute(f.end_time),
           vyr_time_second(f.end_time), f.file_len);
  uint8_t ud[VYR_UD_RECORD_SIZE];
  // A ud_index of 0 means there is no user-data record to print. In that case, or when the lookup
  // fails, a bare newline ends the row.
  if (f.ud_index != 0 && ud_get_item(d, f.ud_index, c, ud) == VYR_OK)
    print_card_no(ud);
  else
    fs_print("\n");
}

// Calls fn(cluster) for every recording start of the partition in cluster
// order: section 1 from the reserved clusters' end, then section 2.
template <typename Fn>
void for_each_file_start(VyrPdp* d, uint32_t from, Fn fn) {
  uint32_t c = from;
  bool second_lap = false;
  // The guard stops the walk after total_clus + 1 steps, so a damaged index that cycles cannot
  // loop forever.
  for (uint64_t guard = 0; guard <= d->total_clus; ++guard) {
    uint32_t next = 0;
    if (index_find(d, VYR_SCAN_NEXT_FIRST_ANY, c, 0, &next, VYR_ANY_CHANNEL) != VYR_OK || next >= d->total_clus) {
      // There is no second lap when the partition has no section 2 (start_cluster2 is 0), when the
      // walk is already at or past it, or when the second lap has already run.
      if (second_lap || d->start_cluster2 == 0 || c >= d->start_cluster2) return;
      second_lap = true;
      // Starting one before start_cluster2 lets the "next" search pick up section 2 from its first
      // cluster.
      c = d->start_cluster2 - 1;
      continue;
    }
    // The callback returns false to stop the walk early.
    if (!fn(next)) return;
    c = next;
  }
}

}  // namespace

void dump_file_handles(void) {
  // Lists only slots whose flag is not VYR_FILE_FREE.
  for (int i = 0; i < VYR_FILE_HANDLES; ++i) {
    const FILEHANDLE& r = g_file_handles[i];
    if (r.file_flag != VYR_FILE_FREE) fs_print("%2d channel:%u file_flag:%d\n", i, r.channel, r.file_flag);
  }
}

void dump_file_handle(VyrHandle h) {
  // The path string and __LINE__ are passed to the handle check; a handle that fails the check
  // prints nothing.
  FILEHANDLE* r = check_file_handle(h, ".\\Src\\file", __LINE__);
  if (!r) return;
  // A handle with no pdp prints dev 0.
  fs_print("dev:%u\n", r->pdp ? r->pdp->disk_no : 0u);
  fs_print("alarm:%u,", r->alarm);
  fs_print("channel:%u,", r->channel);
  fs_print("StreamType:%u\n", r->StreamType);
  fs_print("first_cluster:%u,", r->first_cluster);
  fs_print("cur_cluster:%u,", r->cur_cluster);
  fs_print("up_cluster:%u\n", r->up_cluster);
  fs_print("cur_offset:%u,", r->cur_offset);
  fs_print("curr_clus_num:%u,", r->curr_clus_num);
  fs_print("total_clus_num:%u\n", r->total_clus_num);
  fs_print("file_flag:%d\n", r->file_flag);
  fs_print("cur_dir_info.first_cluster_no:%u, ", r->cur_dir_info.first_cluster_no);
  fs_print("cur_dir_info.item_num:%u,", r->cur_dir_info.item_num);
  print_date_line(r->cur_dir_info.start_time);
}

void print_file_info(const VyrFileInfo* f) {
  if (!f) return;
  const PackedDateTime s = f->start_time, e = f->end_time;
  // Prints the recording's path form: the disk name and partition, the full year, the channel
  // 1-based in three digits, the start and end times, the type letter and the first cluster in
  // hex. The [%d] field always prints 0, and the extension is h264 when AV is nonzero, jpg
  // otherwise.
  fs_print("/mnt/ide%s%u/%04u-%02u-%02u/%03u/%02u.%02u.%02u-%02u.%02u.%02u[%c][@%x][%d].%s,       %u KB\n",
           recording_disk_name(f->disk_no).c_str(), f->part, vyr_time_year(s) + 2000, vyr_time_month(s),
           vyr_time_day(s), f->channel + 1u, vyr_time_hour(s), vyr_time_minute(s), vyr_time_second(s),
           vyr_time_hour(e), vyr_time_minute(e), vyr_time_second(e), vyr_type_letter(f->alarm), f->first_cluster_no, 0,
           f->AV ? "h264" : "jpg", f->file_len);
  vyr_sleep(10);
}

void dump_driver_files(int disk, int part) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return;
  // A current_cluster of 0 is taken as a disk with no recordings.
  if (d->current_cluster == 0) {
    fs_print("the disk is empty\n");
    return;
  }
  fs_print("\ndev=%u\n", d->disk_no);
  fs_print("%s", kFilesHeader1);
  fs_print("%s", kFilesHeader2);
  // The walk begins at rev_clus - 1, or at 0 when rev_clus is 0, so the "next" search starts after
  // the reserved clusters.
  for_each_file_start(d, d->rev_clus ? d->rev_clus - 1 : 0, [&](uint32_t c) {
    print_file_row(d, c);
    return true;
  });
}

void dump_all_driver_files(void) {
  for (int s = 0; s < VYR_MAX_SLOTS; ++s) {
    VyrPdp* d = vyr_slot(s);
    if (!vyr_slot_used(d)) continue;
    const uint32_t t = d->driver_type;
    // Only drivers of types 0, 1, 3 and 4 are listed.
    if (t == 0 || t == 1 || t == 3 || t == 4) dump_driver_files(static_cast<int>(d->disk_no), static_cast<int>(d->part));
  }
}

uint32_t dump_files_from(int disk, int part, uint32_t cluster, uint32_t n) {
  VyrPdp* d = get_pdp(disk, part);
  // The heading prints even when the partition is missing or n is 0.
  fs_print("files list below....\n");
  if (!d || n == 0) return 0;
  uint32_t listed = 0, last = 0;
  for_each_file_start(d, cluster, [&](uint32_t c) {
    VyrFileInfo f;
    memset(&f, 0, sizeof f);
    if (get_file_info_of_cluster(d, c, &f) == VYR_OK) print_file_info(&f);
    last = c;
    // Stops once exactly n starts have been listed.
    return ++listed < n;
  });
  // Returns the cluster of the n-th start only when all n were found, so a caller can continue
  // from it. For example, with n = 3 and only 2 starts found, it returns 0.
  return listed == n ? last : 0;
}

void dump_index_mismatch(int disk, int part, uint32_t n) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d || n == 0 || d->total_clus == 0) return;
  fs_print("%s", kFilesHeader1);
  fs_print("%s", kFilesHeader2);
  // Every usable cluster (flag not 3) in cluster order; a listing must not
  // rewrite bad clusters, so the plain channel scan is used.
  uint32_t c = d->rev_clus ? d->rev_clus - 1 : 0, found = 0;
  // The loop ends at n mismatches or after total_clus + 1 steps, whichever comes first.
  for (uint64_t guard = 0; guard <= d->total_clus && found < n; ++guard) {
    uint32_t next = 0;
    // The search window runs from c to the last cluster, total_clus - 1; the first search fails
    // and the listing stops.
    if (index_find(d, VYR_SCAN_NEXT_CHANNEL, c, d->total_clus - 1, &next, VYR_ANY_CHANNEL) != VYR_OK) break;
    uint8_t index = 0;
    VyrDirItem it;
    if (get_index_item_info(d, next, &index) == VYR_OK && get_dir_item_info(d, next, &it) == VYR_OK &&
        (index >> 2) != (it.chn_av >> 2)) {
      print_file_row(d, next);
      ++found;
    }
    c = next;
  }
}

void dump_cluster(int disk, int part, uint32_t c) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return;
  VyrDirItem it;
  uint8_t index = 0;
  if (get_dir_item_info(d, c, &it) != VYR_OK || get_index_item_info(d, c, &index) != VYR_OK) return;
  fs_print("dir_flag  | 0x%02x\n", it.dir_flag);
  // chn_av holds the channel from bit 2 up and AV in its low two bits; the index byte holds the
  // channel the same way, with its flag in the low two bits.
  fs_print("dir_info | [CH %d] [ALARM %d] [AV %d]\n", it.chn_av >> 2, it.alarm, it.chn_av & 3);
  fs_print("start_time|");
  print_date_line(it.start_time);
  fs_print("end_time  |");
  print_date_line(it.end_time);
  fs_print("repeat_no   | %d\n", it.repeat_no);
  fs_print("relation  | [FC %6u] [UC %6u] [DC %6u]\n", it.first_cluster_no, it.up_cluster_no, it.down_cluster_no);
  uint8_t ud[VYR_UD_RECORD_SIZE];
  // Only the recording's first cluster prints a card number. There up_cluster_no is passed where
  // print_file_row passes ud_index.
  if (it.first_cluster_no == c && it.up_cluster_no != 0 && ud_get_item(d, it.up_cluster_no, c, ud) == VYR_OK)
    print_card_no(ud);
  fs_print("index_flag| [CH %d] [FLAG %d]\n", index >> 2, index & 3);
}

int dump_cluster_to_file(int disk, int part, uint32_t c, const char* path) {
  VyrPdp* d = get_pdp(disk, part);
  // The cluster number is checked against total_clus before any sector is read.
  if (!d || !path || c >= d->total_clus) return VYR_ERR_FAIL;
  dump_cluster(disk, part, c);
  // "wb+" empties an existing file first. A failed write leaves the sectors written so far in it.
  FILE* f = fopen(path, "wb+");
  if (!f) return VYR_ERR_FAIL;
  fs_print("clust:%d write to file:%s\n", static_cast<int>(c), path);
  const uint64_t first = vyr_cluster_sector(d, c);
  int rc = VYR_OK;
  for (uint32_t k = 0; k < d->sec_per_clus; ++k) {
    VyrBufferHead* b = bread(static_cast<int>(d->disk_no), first + k);
    if (!b) {
      rc = VYR_ERR_IO;
      break;
    }
    const size_t w = fwrite(b->data, 1, VYR_SECTOR_SIZE, f);
    // Each buffer is released before its write result is checked, so no error path keeps it held.
    buf_release(b);
    if (w != VYR_SECTOR_SIZE) {
      rc = VYR_ERR_IO;
      break;
    }
  }
  // A failing fclose is reported only when nothing failed earlier, so the first error's code is
  // the one returned.
  if (fclose(f) != 0 && rc == VYR_OK) rc = VYR_ERR_IO;
  return rc;
}
