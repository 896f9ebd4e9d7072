// Listing the recordings of a channel, positioning by first cluster, the
// goto family, the existence test, the user-data search and the automatic
// deletion.
#include "recfs/src/file/find_files.h"

#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/format.h"
#include "recfs/src/ud/ud_ring.h"

namespace {

// Source name that check_file_handle prints in its "INVALID HANDLE" line for the handles checked
// in this file.
const char kSource[] = ".\\Src\\file";

// User-data filter for filter 5 of vyr_find_filter, shared by every listing. fs_file_ud_list_ex
// sets it for one vyr_find_files call and clears it afterwards, so no other listing may run in
// between.
const uint8_t* s_ud_filter = nullptr;
uint8_t s_ud_filter_count = 0;

PackedDateTime now_local() {
  PackedDateTime t = 0;
  vyr_local_time(&t);
  return t;
}

// Starts a reading handle on the first work driver of the mask (after
// refreshing its section-2 start and current section).
int open_on_first_work_driver(uint32_t driver_mask, VyrHandle* h) {
  // Any error of vyr_file_open (1 when no record or mounted partition is free) is passed on. After
  // that the call always succeeds: when no work driver type is in the mask, the record keeps the
  // partition that vyr_file_open gave it.
  const int rc = vyr_file_open(h);
  if (rc) return rc;
  FILEHANDLE* r = vyr_handle_record(*h);
  // The lowest driver type that has a work driver and whose bit is set in the mask wins. Only that
  // driver's section data is refreshed.
  for (int type = 0; type < VYR_WORK_DRIVER_TYPES; ++type) {
    VyrPdp* w = g_work_driver[type];
    if (!w || !vyr_driver_in_mask(static_cast<uint32_t>(type), driver_mask)) continue;
    refresh_section2_time(w);
    update_current_section(w);
    r->pdp = w;
    break;
  }
  return VYR_OK;
}

// Start time of the recording the handle stands on.
int current_recording_start(FILEHANDLE* r, VyrDirItem* first) {
  // A handle that is not positioned (cur_cluster 0) or has no partition answers 6. Otherwise the
  // directory item of the recording's first cluster is read, not the item of the current cluster.
  if (!r->pdp || r->cur_cluster == 0) return FS_NO_EXIST_FILE;
  return get_dir_item_info(r->pdp, r->first_cluster, first);
}

int goto_first(VyrHandle h, FILEHANDLE* r, uint8_t type_mask, uint32_t driver_mask) {
  const PackedDateTime now = now_local();
  // The search starts at the retention cut-off, so the first recording found is young enough. For
  // example, a limit of 86400 starts the search one day before now. A limit of 0 searches from
  // time 0.
  const PackedDateTime t = g_retention_limit ? vyr_time_add(now, -g_retention_limit) : 0;
  return file_goto_work_driver(h, r->channel, t, VYR_SEARCH_FIRST_AFTER, 0, type_mask, driver_mask, 0,
                               VYR_STREAM_ANY);
}

int goto_last(VyrHandle h, FILEHANDLE* r, uint8_t type_mask, uint32_t driver_mask) {
  int rc = file_goto_work_driver(h, r->channel, 0xFFFFFFFFu, VYR_SEARCH_LAST_BEFORE, 0, type_mask, driver_mask, 0,
                                 VYR_STREAM_ANY);
  // Searching from the largest time finds the newest recording. If that recording is older than
  // the retention limit, nothing on the channel is young enough, so the answer is 6.
  if (rc == VYR_OK && older_than_retention(r->cur_dir_info.start_time, now_local())) rc = FS_NO_EXIST_FILE;
  return rc;
}

}  // namespace

void vyr_set_ud_filter(const uint8_t* list, uint8_t n) {
  // A filter is set only when the list is non-null and n is non-zero. A null list or n 0 turns the
  // filter off.
  s_ud_filter = n ? list : nullptr;
  s_ud_filter_count = list ? n : 0;
}

int vyr_find_filter(const VyrFileInfo* f, const VyrFindParams* p, const VyrFileInfo* last, PackedDateTime now,
                    VyrPdp* pdp) {
  // The type mask has 8 bits, so a file type (alarm) of 8 or more is refused by filter 1 whatever
  // the mask is.
  if (!(f->alarm < 8 && ((p->type_mask >> f->alarm) & 1u))) return 1;
  if (f->file_len == 0) return 2;
  if (g_retention_limit != 0 && !(static_cast<int64_t>(vyr_time_diff(now, f->start_time)) < g_retention_limit))
    return 3;
  if (last && last->disk_no == f->disk_no && last->part == f->part && last->first_cluster_no == f->first_cluster_no)
    return 4;
  // When the filter is set, a record is refused if it has no partition or if ud_match_item returns
  // non-zero. A match is therefore the 0 result.
  if (s_ud_filter && (!pdp || ud_match_item(pdp, s_ud_filter, s_ud_filter_count, f->first_cluster_no, f->ud_index)))
    return 5;
  if (f->end_time < p->start) return 6;
  if (p->stream_type != VYR_STREAM_ANY && f->StreamType != p->stream_type) return 7;
  const bool picture_ok = (p->driver_mask & 0x10u) && f->AV == 0;
  // Example for filter 8: driver mask 0x01 and a video recording from 10:00:00 to 10:00:02 gives a
  // difference of 2, which is not above 2, so the record is refused with 8.
  const bool video_ok = (p->driver_mask & 0x01u) && f->AV != 0 && vyr_time_diff(f->end_time, f->start_time) > 2;
  if (!picture_ok && !video_ok) return 8;
  return 0;
}

int vyr_find_files(uint8_t channel, PackedDateTime start, PackedDateTime end, uint32_t* count, VyrFileInfo* out,
                   uint8_t type_mask, uint8_t hint, uint32_t driver_mask, uint8_t stream_type) {
  // The capacity is read before *count is zeroed. A null count therefore means capacity 0, and
  // such a call can only report a positioning error or 6.
  uint32_t capacity = count ? *count : 0;
  if (count) *count = 0;
  const PackedDateTime now = now_local();
  if (!(start < end)) return FS_NO_EXIST_FILE;
  VyrHandle h = VYR_NO_HANDLE;
  int rc = open_on_first_work_driver(driver_mask, &h);
  if (rc) return rc;
  rc = file_goto_work_driver(h, channel, start, VYR_SEARCH_AT_OR_AFTER, hint, type_mask, driver_mask, 0, stream_type);
  if (rc) {
    vyr_file_close(h);
    return rc;
  }
  // This test comes after the positioning, so a positioning error is reported ahead of a zero
  // capacity. The handle is closed on every return path.
  if (capacity == 0 || !out) {
    vyr_file_close(h);
    return FS_NO_EXIST_FILE;
  }
  FILEHANDLE* r = vyr_handle_record(h);
  const VyrFindParams params{channel, start, end, type_mask, driver_mask, stream_type};
  uint32_t accepted = 0;
  const VyrFileInfo* last = nullptr;
  for (;;) {
    // The walk goes on past a recording whose damaged date lies at or after
    // end, so that it hides none of the day's recordings after it.
    const uint32_t c = next_file_before(h, channel, start, end, hint, driver_mask);
    if (c == 0) break;
    // Each candidate is built in the next free slot. A refused candidate is overwritten by the
    // next one, and `last` keeps pointing at the previous accepted slot, which is never reused.
    // Example: with a capacity of 3, the walk stops right after the third accepted record.
    VyrFileInfo* slot = &out[accepted];
    memset(slot, 0, sizeof *slot);
    if (get_file_info_of_cluster(r->pdp, c, slot) != VYR_OK) continue;
    if (vyr_find_filter(slot, &params, last, now, r->pdp) != 0) continue;
    last = slot;
    ++accepted;
    if (--capacity == 0) break;
  }
  if (count) *count = accepted;
  vyr_file_close(h);
  return accepted ? VYR_OK : FS_NO_EXIST_FILE;
}

int vyr_file_goto_clus(VyrHandle h, int disk, int part, uint32_t cluster) {
  const PackedDateTime now = now_local();
  // The partition is looked up before the handle is checked, so an unknown disk or partition
  // answers 6 even for an invalid handle.
  VyrPdp* d = get_pdp(disk, part);
  if (!d) {
    fs_error("get_pdp failed disk:%d, part:%d !!!!!\n", disk, part);
    return FS_NO_EXIST_FILE;
  }
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (r->file_flag != VYR_FILE_READING) {
    fs_error("Invalid file read handle!!!!!\n");
    return VYR_ERR_HANDLE;
  }
  if (cluster == 0) return FS_NO_EXIST_FILE;  // never a recording (and 0 means "not positioned")
  // The partition is set before the load. Positioning succeeds before the retention and
  // first-cluster tests run, which is why the handle stays positioned when those tests answer 6.
  r->pdp = d;
  const int rc = vyr_load_clus_item(r, cluster);
  if (rc) return rc;
  if (older_than_retention(r->cur_dir_info.start_time, now)) return FS_NO_EXIST_FILE;
  if (r->cur_dir_info.first_cluster_no == cluster) return VYR_OK;
  fs_error("vyr_file_goto_clus() first_cluster:%d, clus:%d\n", static_cast<int>(r->cur_dir_info.first_cluster_no),
           static_cast<int>(cluster));
  return FS_NO_EXIST_FILE;
}

int vyr_file_goto_info(VyrHandle h, const VyrFileInfo* info) {
  if (!info) return FS_NO_EXIST_FILE;
  const int rc =
      vyr_file_goto_clus(h, static_cast<int>(info->disk_no), static_cast<int>(info->part), info->first_cluster_no);
  if (rc != VYR_OK) return rc;
  // A record kept from before a rescan may name a disk number that another
  // disk holds now: the recording at its cluster must be the record's own
  // (channel, start and repeat number, what tells recordings apart; its end
  // moves while it is written).
  const FILEHANDLE* r = vyr_handle_record(h);
  const VyrDirItem& first = r->cur_dir_info;
  // Only channel, start time and repeat number are compared. The end time is left out because it
  // moves while the recording is still being written.
  if (vyr_dir_item_channel(&first) != info->channel || first.start_time != info->start_time ||
      first.repeat_no != info->repeat_no)
    return FS_NO_EXIST_FILE;
  return VYR_OK;
}

int vyr_file_goto_time(VyrHandle h, uint8_t channel, PackedDateTime t, uint8_t type_mask, uint32_t driver_mask) {
  // A time older than the retention limit is refused before any search is made.
  if (older_than_retention(t, now_local())) return FS_NO_EXIST_FILE;
  return file_goto_work_driver(h, channel, t, VYR_SEARCH_AT_OR_AFTER, 0, type_mask, driver_mask, 0, VYR_STREAM_ANY);
}

int vyr_file_goto_first(VyrHandle h, uint8_t type_mask, uint32_t driver_mask) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return goto_first(h, r, type_mask, driver_mask);
}

int vyr_file_goto_last(VyrHandle h, uint8_t type_mask, uint32_t driver_mask) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return goto_last(h, r, type_mask, driver_mask);
}

int vyr_file_goto_last_of_channel(VyrHandle h, uint8_t channel, uint8_t type_mask, uint32_t driver_mask) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  // The channel is stored in the record, so later goto_first, goto_last, goto_next and goto_prev
  // calls on this handle use it too.
  r->channel = channel;
  return goto_last(h, r, type_mask, driver_mask);
}

int vyr_file_goto_next(VyrHandle h, int wrap, uint8_t type_mask, uint32_t driver_mask) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  VyrDirItem first;
  int rc = current_recording_start(r, &first);
  if (rc == VYR_OK) {
    // The search runs from the current recording's start time, with the repeat number plus one as
    // the hint. The cast to uint8_t makes repeat number 255 wrap to a hint of 0.
    rc = file_goto_work_driver(h, r->channel, first.start_time, VYR_SEARCH_FIRST_AFTER,
                               static_cast<uint8_t>(first.repeat_no + 1), type_mask, driver_mask, 0, VYR_STREAM_ANY);
    if (rc == VYR_OK && older_than_retention(r->cur_dir_info.start_time, now_local())) rc = FS_NO_EXIST_FILE;
  }
  // With wrap set, any failure, including a handle that is not positioned, falls back to the first
  // recording within retention on the handle's channel.
  if (rc != VYR_OK && wrap) return goto_first(h, r, type_mask, driver_mask);
  return rc;
}

int vyr_file_goto_prev(VyrHandle h, int wrap, uint8_t type_mask, uint32_t driver_mask) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  VyrDirItem first;
  int rc = current_recording_start(r, &first);
  if (rc == VYR_OK) {
    rc = file_goto_work_driver(h, r->channel, first.start_time, VYR_SEARCH_LAST_BEFORE, 0, type_mask, driver_mask, 0,
                               VYR_STREAM_ANY);
    if (rc == VYR_OK && older_than_retention(r->cur_dir_info.start_time, now_local())) rc = FS_NO_EXIST_FILE;
  }
  // As in goto_next, any failure with wrap set falls back to the newest recording, through the
  // same retention test.
  if (rc != VYR_OK && wrap) return goto_last(h, r, type_mask, driver_mask);
  return rc;
}

int vyr_has_files(uint8_t n, PackedDateTime start, PackedDateTime end, uint8_t type_mask, uint32_t driver_mask) {
  if (!(start < end)) return FS_NO_EXIST_FILE;
  const PackedDateTime now = now_local();
  VyrHandle h = VYR_NO_HANDLE;
  // Any open error becomes 6, so a caller cannot tell "no recording" from "no free handle".
  if (open_on_first_work_driver(driver_mask, &h)) return FS_NO_EXIST_FILE;
  FILEHANDLE* r = vyr_handle_record(h);
  int result = FS_NO_EXIST_FILE;
  if (mark_sections_below(r, n, start, driver_mask) == VYR_OK) {
    const VyrFindParams params{VYR_ANY_CHANNEL, start, end, type_mask, driver_mask, VYR_STREAM_ANY};
    for (;;) {
      const uint32_t c = next_file_below(r, n, start, end, driver_mask);
      if (c == 0) break;
      VyrFileInfo info;
      memset(&info, 0, sizeof info);
      if (get_file_info_of_cluster(r->pdp, c, &info) != VYR_OK || info.channel >= n) continue;
      // `last` is null and the stream type is "any", so 4 and 7 cannot occur here. Accepting 8
      // means the driver mask's video and picture bits are not applied.
      const int f = vyr_find_filter(&info, &params, nullptr, now, r->pdp);
      if (f == 0 || f == 4 || f == 7 || f == 8) {  // filters 1, 2, 3, 5 and 6 only
        result = VYR_OK;
        break;
      }
    }
  }
  vyr_file_close(h);
  return result;
}

int fs_file_ud_list_ex(PackedDateTime start, PackedDateTime end, const uint8_t* list, uint8_t n, uint32_t* count,
                       VyrFileInfo* out) {
  if (!list || n == 0) {
    if (count) *count = 0;
    return FS_NO_EXIST_FILE;
  }
  bool wildcards_only = true;
  // The outer loop stops at the first record with a non-0xFF byte among its first
  // VYR_UD_CARD_BYTES bytes. One such record is enough to set the filter for the whole list.
  for (unsigned i = 0; i < n && wildcards_only; ++i)
    for (unsigned k = 0; k < VYR_UD_CARD_BYTES; ++k)
      if (list[i * VYR_UD_RECORD_SIZE + k] != 0xFF) {
        wildcards_only = false;
        break;
      }
  if (!wildcards_only) vyr_set_ud_filter(list, n);
  fs_print("\nfs_file_ud_list_ex()\n");
  for (unsigned i = 0; i < n; ++i) print_card_no(list + i * VYR_UD_RECORD_SIZE);
  // The channel comes from the card-kind byte of the first record only. The listing uses type mask
  // 0x08 (file type 3), driver mask 0x03 and stream type 0.
  const int rc = vyr_find_files(list[VYR_UDI_CARD_KIND], start, end, count, out, 0x08, 0, 0x03, 0);
  vyr_set_ud_filter(nullptr, 0);
  return rc;
}

void vyr_auto_delete_file(void) {
  if (g_retention_limit == 0) return;
  fs_print("vyr_auto_delete_file_start\n");
  const PackedDateTime now = now_local();
  const PackedDateTime today =
      vyr_time_make(vyr_time_year(now), vyr_time_month(now), vyr_time_day(now), 0, 0, 0);
  // The cut-off is counted from today's midnight plus one day, so deletion works in whole days.
  // Example: a limit of 604800 puts the cut-off 518400 seconds after today's midnight's value
  // minus one week, that is, six days before today's midnight.
  const PackedDateTime cutoff = vyr_time_add(today, 86400 - g_retention_limit);
  fs_print("DeleteFileTime:%04d.%02d.%02d-%02d:%02d:%02d\n", vyr_time_year(cutoff) + 2000, vyr_time_month(cutoff),
           vyr_time_day(cutoff), vyr_time_hour(cutoff), vyr_time_minute(cutoff), vyr_time_second(cutoff));
  for (int disk = 0; disk < VYR_MAX_DISKS; ++disk) {
    VyrPdp* d = get_pdp(disk, 0);
    if (!d || !d->sections) continue;
    copy_index(disk, 0, 1);
    const uint32_t n = vyr_section_count(d->collision_num);
    for (uint32_t k = 0; k < n; ++k) {
      const VyrTimeSection& s = d->sections[k];
      PackedDateTime first_start = 0;
      // A section is skipped when its range is empty or reversed, when its end lies past the
      // partition's clusters, or when its first item cannot be read or starts after the cut-off.
      if (!(s.start_cluster < s.end_cluster) || s.end_cluster >= d->total_clus) continue;
      if (get_dir_item_time(d, s.start_cluster, &first_start) || first_start > cutoff) continue;
      // Last cluster of the section that started before the cut-off.
      uint32_t lo = s.start_cluster, hi = s.end_cluster;
      // The midpoint is computed in 64 bits so that lo + hi cannot overflow. The loop keeps lo on
      // a cluster that started before the cut-off and ends when hi = lo + 1. A failed read stops
      // it at the current lo.
      while (static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2) != lo) {
        const uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
        PackedDateTime t = 0;
        if (get_dir_item_time(d, mid, &t)) break;
        if (t < cutoff)
          lo = mid;
        else
          hi = mid;
      }
      uint32_t reached = s.end_cluster;
      uint32_t next = 0;
      // The step goes from lo to the next recording's first cluster, or to the section end when
      // there is none. The loop below then steps back to the last cluster whose time is before the
      // cut-off, stopping at the section start or at a failed read.
      if (index_find(d, VYR_SCAN_NEXT_FIRST_ANY, lo, s.end_cluster, &next, VYR_ANY_CHANNEL) == VYR_OK) reached = next;
      for (;;) {
        PackedDateTime t = 0;
        if (reached <= s.start_cluster || get_dir_item_time(d, reached, &t) || t < cutoff) break;
        --reached;
      }
      // Everything from the section's start up to the cluster reached goes,
      // through the cache so that later reads see it.
      VyrDirItem zero;
      memset(&zero, 0, sizeof zero);
      // The range is inclusive, so the cluster reached is cleared too. Both the directory item and
      // the index entry of each cluster are zeroed before the disk's cache is synced.
      for (uint32_t c = s.start_cluster; c <= reached; ++c) {
        set_dir_item_info(d, c, &zero, 0);
        set_index_item_info(d, c, 0, 0);
      }
      buf_sync_disk(disk);
    }
  }
  fs_print("vyr_auto_delete_file_end\n");
}
