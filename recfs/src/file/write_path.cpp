// recfs/src/file/write_path.cpp -- write handles and cluster allocation.
#include "recfs/src/file/write_path.h"

#include <cstring>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/dir/scan.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/common/vyr_layout.h"

namespace {

// Source tag passed with a line number to check_file_handle, which names it in the invalid-handle
// message.
constexpr const char* kSource = ".\\Src\\file";
// Limit on VYR_ERR_IO results from the free-cluster scan; new_cluster gives VYR_ERR_FAIL when it
// is passed and starts counting again from zero.
constexpr uint32_t kMaxAllocReadErrors = 32;
// write_in_cluster splits larger writes into chunks of this size: 0x9000 sectors go out as 0x8000
// and then 0x1000.
constexpr uint32_t kMaxSectorsPerTransfer = 0x8000;  // the transfer count is 16 bits
// vyr_file_create opens a requested companion handle on this work driver type.
constexpr int kCompanionDriverType = 3;

// Counts across allocations, not only consecutive ones; it is cleared only when the limit is
// passed or by vyr_reset_alloc_read_errors.
uint32_t s_alloc_read_errors = 0;

// The record when it is in use and of the current generation, else null
// after the invalid-handle message.
FILEHANDLE* checked(FILEHANDLE* r, int line) {
  // The record is turned back into its handle so it passes the same generation check as a handle
  // from outside.
  const VyrHandle h = vyr_record_handle(r);
  return check_file_handle(h, kSource, line);
}

bool usable_pdp(const FILEHANDLE* r) {
  // A zero cluster size is refused because the write loop in _file_write could then only take new
  // clusters without ever writing a sector.
  return r->pdp && vyr_slot_used(r->pdp) && r->pdp->sec_per_clus != 0;
}

// Writes n sectors at data sector `offset` of the handle's current cluster,
// past the cache.  A failure marks the cluster bad and gives 4.
int write_in_cluster(FILEHANDLE* r, const uint8_t* data, uint32_t offset, uint32_t n) {
  VyrPdp* d = r->pdp;
  // offset counts sectors from the start of the cluster's data.
  uint64_t sector = vyr_cluster_sector(d, r->cur_cluster) + offset;
  while (n > 0) {
    const uint32_t k = n < kMaxSectorsPerTransfer ? n : kMaxSectorsPerTransfer;
    // The 16-bit cast is exact because k never exceeds kMaxSectorsPerTransfer.
    if (disk_write_sectors(static_cast<int>(d->disk_no), static_cast<uint16_t>(k), sector,
                           const_cast<uint8_t*>(data)) != 0) {
      // Chunks written before the failure stay on disk, and the caller does not move cur_offset.
      set_bad_clus(d, r->cur_cluster);
      return VYR_ERR_IO;
    }
    data += static_cast<size_t>(k) * VYR_SECTOR_SIZE;
    sector += k;
    n -= k;
  }
  return VYR_OK;
}

// Moves the high-water mark to the write position when it lies beyond it.
void raise_high_water(FILEHANDLE* r) {
  const uint64_t spc = r->pdp->sec_per_clus;
  // Positions compared in sectors, in 64 bits: with 64 sectors per cluster, cluster 2 offset 10
  // (138) beats a mark at cluster 2 offset 5 (133).
  if (spc * r->curr_clus_num + r->cur_offset > spc * r->total_clus_num + r->end_length) {
    // These three fields are the recording's end that close_dir_item writes, whatever the write
    // position is then.
    r->last_cluster = r->cur_cluster;
    r->end_length = r->cur_offset;
    r->total_clus_num = r->curr_clus_num;
  }
}

// One cluster scan and, when it finds a cluster, its directory and index
// entries.  *scan_rc receives the scan's result.
int take_cluster(FILEHANDLE* r, PackedDateTime now, int* scan_rc) {
  VyrPdp* d = r->pdp;
  uint32_t c = 0;
  *scan_rc = index_find(d, VYR_SCAN_NEXT_FREE, d->current_cluster, 0, &c, VYR_ANY_CHANNEL);
  if (*scan_rc != 0) return *scan_rc;

  // The new cluster starts empty, and the one written so far becomes up_cluster.
  r->cur_offset = 0;
  r->up_cluster = r->cur_cluster;
  r->cur_cluster = c;
  uint8_t dir_flag = VYR_DIR_FLAG_CONT;
  uint8_t index_flag = VYR_INDEX_FLAG_FREE;
  // The recording's first cluster gets a NEW flag, or a CONTINUE flag after a pause or split
  // (resumed); curr_clus_num stays 0.
  if (r->first_cluster == 0) {
    r->first_cluster = c;
    if (r->resumed) {
      dir_flag = VYR_DIR_FLAG_CONTINUE;
      index_flag = VYR_INDEX_FLAG_CONTINUE;
    } else {
      dir_flag = VYR_DIR_FLAG_NEW;
      index_flag = VYR_INDEX_FLAG_NEW;
    }
  } else {
    // The cluster left behind is closed at `now` and linked down to the new one before the count
    // grows.
    set_dir_item_end_time(d, r->up_cluster, now, 0);
    set_dir_item_down_clus(d, r->up_cluster, c, 1);
    ++r->curr_clus_num;
  }
  fill_new_dir_item(&r->cur_dir_info, r->channel, r->AV, r->alarm, r->StreamType, dir_flag, r->up_cluster,
                    r->first_cluster, static_cast<uint16_t>(r->curr_clus_num),
                    static_cast<uint16_t>(r->header_len / VYR_SECTOR_SIZE));
  // The new cluster begins and ends at `now` until writes move its end time.
  r->cur_dir_info.start_time = r->cur_dir_info.end_time = now;
  r->cur_sectors = d->sec_per_clus;
  make_index_item(&r->index_item, r->channel, 0, index_flag);
  set_dir_item_info(d, c, &r->cur_dir_info, 1);
  set_index_item_info(d, c, r->index_item, 0);
  // Only this result comes back to the caller once the scan has succeeded; the earlier directory
  // and index writes report nothing.
  const int rc = set_dir_first_item(d, r->first_cluster, 0, static_cast<uint16_t>(r->curr_clus_num),
                                    r->cur_dir_info.end_time, 0);
  // Moves the partition's scan start past c so the next allocation looks beyond it.
  advance_current_cluster(d, c);
  return rc;
}

// set_new_clus with a flag that allows one change of work driver.
int new_cluster(FILEHANDLE* r, bool may_change_driver) {
  if (!checked(r, __LINE__)) return VYR_ERR_HANDLE;
  if (!usable_pdp(r)) return VYR_ERR_FAIL;
  const PackedDateTime now = vyr_now();
  int scan_rc = 0;
  const int rc = take_cluster(r, now, &scan_rc);
  if (scan_rc == 0) return rc;
  // The 33rd counted read error ends the allocation with VYR_ERR_FAIL and no driver change.
  if (scan_rc == VYR_ERR_IO && ++s_alloc_read_errors > kMaxAllocReadErrors) {
    s_alloc_read_errors = 0;
    return VYR_ERR_FAIL;
  }
  // The data area is full (or could not be read): move writing on.  Only
  // once per allocation, so that a partition without any usable cluster
  // ends in an error instead of endless wraps.
  if (!may_change_driver) return VYR_ERR_RANGE;
  VyrPdp* d = r->pdp;
  const int disk = static_cast<int>(d->disk_no);
  // Order matters: every writing handle on d is paused (items closed, disk synced), the work
  // driver is changed, and then all paused handles restart, taking the driver now in
  // g_work_driver.
  pause_driver_writes(now, d);
  change_work_driver(d);
  resume_all_writes(now);
  // The retry may not change driver again, so a second failure gives VYR_ERR_RANGE; the disk-over
  // event is reported whatever the retry returns.
  const int again = new_cluster(r, false);
  vyr_report_event(VYR_EVT_DISK_OVER, VYR_EVT_FMT_DISK_OVER, disk);
  return again;
}

// Splits after a write when the pack rule says so.
int pack_split(FILEHANDLE* r, PackedDateTime now) {
  // Minutes since the handle was opened; the pack rule in vyr_pack_check decides from these and
  // the wall clock.
  const uint32_t elapsed = (vyr_tick() - r->open_tick) / 60000;
  if (!vyr_pack_check(g_pack_interval_ms, elapsed, now)) return VYR_OK;
  fs_error("_file_write pack file internal for cur_minute = %d\n", static_cast<int>(elapsed));
  // Read before the pause, because resuming runs init_write_handle, which clears ud_linked.
  const uint32_t linked = r->ud_linked;
  // Closing and restarting the recording leaves first_cluster at 0, so the next write starts a new
  // recording in a new cluster.
  pause_write_handle(r, now);
  resume_write_handle(r, now);
  if (linked) {
    const int rc = _set_file_ud(r, r->user_data);
    if (rc != 0) {
      fs_print("Error %d : _set_file_ud((FILEHANDLE)pfile, &pfile->user_data)\n", rc);
      return rc;
    }
  }
  return VYR_OK;
}

bool is_writing_record(const FILEHANDLE* r) { return r->file_flag == VYR_FILE_WRITING; }

// Starts a new recording on the handle at `start` (split and resume).
void restart_recording(FILEHANDLE* r, PackedDateTime start) {
  // With no partition, type 0 is used; init_write_handle then takes that type's current work
  // driver.
  const int type = r->pdp ? static_cast<int>(r->pdp->driver_type) : 0;
  init_write_handle(r, r->channel, r->AV, r->alarm, r->StreamType, start, type, r->companion);
}

int split_record(FILEHANDLE* r, PackedDateTime end, PackedDateTime start) {
  // A handle that is not writing is left as it is and counts as success.
  if (!is_writing_record(r)) return VYR_OK;
  // The companion is split first with the same times; a self-link or a released companion is
  // skipped.
  if (r->companion && r->companion != r && vyr_record_index(r->companion) >= 0)
    split_record(r->companion, end, start);
  const uint32_t linked = r->ud_linked;
  close_dir_item(r, end, 1);
  restart_recording(r, start);
  if (linked) _set_file_ud(r, r->user_data);
  // Set after init_write_handle, which clears it, so the first new cluster gets the CONTINUE
  // flags.
  r->resumed = 1;
  return VYR_OK;
}

}  // namespace

uint32_t vyr_alloc_read_errors(void) { return s_alloc_read_errors; }
void vyr_reset_alloc_read_errors(void) { s_alloc_read_errors = 0; }

void init_write_handle(FILEHANDLE* r, uint8_t channel, uint8_t av, uint8_t file_type, uint8_t stream_type,
                       PackedDateTime start, int driver_type, FILEHANDLE* companion) {
  // first_cluster 0 marks a recording with no cluster yet; _file_write takes one on the first
  // write.
  r->file_flag = VYR_FILE_WRITING;
  r->alarm = file_type;
  r->channel = channel;
  r->AV = av;
  r->StreamType = stream_type;
  r->file_size = 0;
  r->cur_offset = 0;
  r->curr_clus_num = 0;
  r->total_clus_num = 0;
  r->up_cluster = 0;
  r->cur_cluster = 0;
  r->first_cluster = 0;
  r->last_cluster = 0;
  r->end_length = 0;
  r->open_tick = vyr_tick();
  // A type out of range leaves pdp null, and _file_write then fails with VYR_ERR_FAIL.
  r->pdp = (driver_type >= 0 && driver_type < VYR_WORK_DRIVER_TYPES) ? g_work_driver[driver_type] : nullptr;
  r->resumed = 0;
  r->ud_pending = 0;
  r->ud_linked = 0;
  r->start_time = start;
  r->companion = companion;
  r->open_kind = 0;
}

int vyr_file_create(uint8_t channel, uint8_t av, uint8_t file_type, uint8_t stream_type, PackedDateTime start,
                    int with_companion, int driver_type, VyrHandle* out) {
  // *out is set first so it is defined on every failure path.
  if (out) *out = VYR_NO_HANDLE;
  FILEHANDLE* companion = nullptr;
  // The companion is created with with_companion 0, so only one level is made; if it fails, the
  // recording goes on without one.
  if (with_companion) {
    VyrHandle ch = VYR_NO_HANDLE;
    if (vyr_file_create(channel, av, file_type, stream_type, start, 0, kCompanionDriverType, &ch) == VYR_OK)
      companion = vyr_handle_record(ch);
  }
  const VyrHandle h = alloc_file_handle(VYR_FILE_WRITING, driver_type);
  FILEHANDLE* r = vyr_handle_record(h);
  if (!r) {
    // The companion is closed again when the main handle cannot be allocated.
    if (companion) vyr_file_close_record(companion);
    return VYR_ERR_FAIL;
  }
  init_write_handle(r, channel, av, file_type, stream_type, start, driver_type, companion);
  if (out) *out = h;
  return VYR_OK;
}

int vyr_file_write(VyrHandle h, const void* data, uint32_t n) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  if (!is_writing_record(r)) {
    fs_error("Invalid file write handle %x, flag %d!!!!!\n", static_cast<unsigned>(vyr_record_index(r)),
             r->file_flag);
    return VYR_ERR_HANDLE;
  }
  const int rc = _file_write(r, data, n);
  if (!r->companion || r->companion == r) return rc;
  const int rc2 = _file_write(r->companion, data, n);
  // A failure of the handle itself must not be hidden by a good companion write.
  return rc != 0 ? rc : rc2;
}

int _file_write(FILEHANDLE* r, const void* data, uint32_t n) {
  if (!checked(r, __LINE__)) return VYR_ERR_HANDLE;
  if (!is_writing_record(r)) {
    fs_error("Invalid file write handle %x, flag %d!!!!!\n", static_cast<unsigned>(vyr_record_index(r)),
             r->file_flag);
    return VYR_ERR_HANDLE;
  }
  if (!usable_pdp(r)) return VYR_ERR_FAIL;
  const PackedDateTime now = vyr_now();
  // check_time_changed runs on the partition before `now` is stamped into any item.
  check_time_changed(r->pdp, now);

  if (r->first_cluster == 0) {
    const int rc = set_new_clus(r);
    if (rc != 0) {
      fs_print("Error %d : set_new_clus(handle)\n", rc);
      return rc;
    }
    // User data set before the first write is attached once the recording has its first cluster.
    if (r->ud_pending) {
      const int urc = _set_file_ud(r, r->user_data);
      if (urc != 0) {
        fs_print("Error %d : _set_file_ud(handle,&pfile->user_data )\n", urc);
        return urc;
      }
    }
  }

  const uint8_t* p = static_cast<const uint8_t*>(data);
  // n and left count sectors: offsets are in sectors and p moves by VYR_SECTOR_SIZE per sector.
  uint32_t left = n;
  for (;;) {
    const uint32_t spc = r->pdp->sec_per_clus;
    // With 64 sectors per cluster, cur_offset 60 and 10 sectors, 4 sectors fill the cluster, a new
    // one is taken, and the 6 left land here at offset 0.
    if (r->cur_offset + static_cast<uint64_t>(left) <= spc) {
      const int rc = write_in_cluster(r, p, r->cur_offset, left);
      if (rc != 0) return rc;
      r->cur_offset += left;
      raise_high_water(r);
      break;
    }
    // k is 0 when the cluster is already full, and the loop then only takes a new cluster.
    const uint32_t k = spc > r->cur_offset ? spc - r->cur_offset : 0;
    if (k > 0) {
      const int rc = write_in_cluster(r, p, r->cur_offset, k);
      if (rc != 0) return rc;
      r->cur_offset += k;
      raise_high_water(r);
    }
    p += static_cast<size_t>(k) * VYR_SECTOR_SIZE;
    left -= k;
    // set_new_clus sets cur_offset to 0, so the next pass writes at the start of the new cluster.
    const int rc = set_new_clus(r);
    if (rc != 0) {
      fs_print("Error %d : set_new_clus(handle)\n", rc);
      return rc;
    }
  }

  // After each write the recording's end time and size are stored, so a stop without close keeps
  // everything up to the last write.
  if (r->open_kind == 0 && r->first_cluster != 0) {
    set_dir_item_end_time(r->pdp, r->cur_cluster, now, 0);
    set_dir_first_item(r->pdp, r->first_cluster, static_cast<uint16_t>(r->cur_offset),
                       static_cast<uint16_t>(r->curr_clus_num), now, 0);
  }
  return pack_split(r, now);
}

int set_new_clus(FILEHANDLE* r) { return new_cluster(r, true); }

int close_dir_item(FILEHANDLE* r, PackedDateTime t, int write_through) {
  if (!checked(r, __LINE__)) return VYR_ERR_HANDLE;
  // A recording with no cluster has no items to close.
  if (r->first_cluster == 0) return VYR_OK;
  if (!usable_pdp(r)) return VYR_ERR_FAIL;
  // Nothing written yet into the first cluster: it is the last one, empty.
  const uint32_t last = r->last_cluster != 0 ? r->last_cluster : r->first_cluster;
  // The end written is the high-water mark, not the current write position.
  set_dir_last_item(r->pdp, last, static_cast<uint16_t>(r->end_length), t, write_through);
  const int rc = set_dir_first_item(r->pdp, r->first_cluster, static_cast<uint16_t>(r->end_length),
                                    static_cast<uint16_t>(r->total_clus_num), t, write_through);
  r->pdp->end_time1 = vyr_now();
  return rc;
}

int pause_write_handle(FILEHANDLE* r, PackedDateTime t) {
  if (!checked(r, __LINE__)) return VYR_ERR_HANDLE;
  if (!is_writing_record(r)) return VYR_ERR_HANDLE;
  // The flag changes before the close, so the handle no longer counts as writing; its pdp stays.
  r->file_flag = VYR_FILE_PAUSED;
  close_dir_item(r, t, 1);
  return VYR_OK;
}

int resume_write_handle(FILEHANDLE* r, PackedDateTime t) {
  if (!checked(r, __LINE__)) return VYR_ERR_HANDLE;
  if (r->file_flag != VYR_FILE_PAUSED) return VYR_ERR_HANDLE;
  restart_recording(r, t);
  r->resumed = 1;
  return VYR_OK;
}

void pause_driver_writes(PackedDateTime t, VyrPdp* d) {
  if (!d) return;
  for (FILEHANDLE& r : g_file_handles)
    if (r.file_flag == VYR_FILE_WRITING && r.pdp == d && vyr_handle_record(vyr_record_handle(&r)) == &r)
      pause_write_handle(&r, t);
  // The disk is synced after every item on it is closed.
  buf_sync_disk(static_cast<int>(d->disk_no));
}

void resume_all_writes(PackedDateTime t) {
  // Resumes paused handles on every partition, including ones paused by other callers.
  for (FILEHANDLE& r : g_file_handles)
    if (r.file_flag == VYR_FILE_PAUSED && vyr_handle_record(vyr_record_handle(&r)) == &r)
      resume_write_handle(&r, t);
}

int file_split(VyrHandle h) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  const PackedDateTime now = vyr_now();
  // The old recording ends and the new one starts at the same moment.
  return split_record(r, now, now);
}

int file_split_at(VyrHandle h, PackedDateTime end) {
  FILEHANDLE* r = check_file_handle(h, kSource, __LINE__);
  if (!r) return VYR_ERR_HANDLE;
  return split_record(r, end, vyr_now());
}

int set_pack_interval(uint32_t seconds) {
  // Values below 60 seconds are ignored; large ones saturate instead of wrapping.
  if (seconds >= 60) g_pack_interval_ms = seconds > UINT32_MAX / 1000 ? UINT32_MAX : seconds * 1000;
  return VYR_OK;
}

int vyr_pack_check(uint32_t interval_ms, uint32_t elapsed, PackedDateTime now) {
  uint32_t I = interval_ms / 60000;
  if (I == 0) I = 1;  // an interval below one minute counts as one minute
  const unsigned s = vyr_time_second(now);
  const unsigned m = vyr_time_minute(now);
  // A recording always splits at 1.5 intervals; below that only at second 0 of a minute.
  if (static_cast<uint64_t>(elapsed) >= 3ull * I / 2) return 1;
  if (s != 0) return 0;
  const bool divides_hour = I <= 60 && 60 % I == 0;
  const bool whole_hours = I > 60 && I % 60 == 0;
  if (elapsed >= I / 2) {
    if (divides_hour) return m % I == 0 ? 1 : 0;
    if (whole_hours) return m == 0 ? 1 : 0;
  }
  if (divides_hour || whole_hours) return 0;
  // Other intervals, such as 45 minutes, split at second 0 once a whole interval has run.
  return elapsed >= I ? 1 : 0;
}
