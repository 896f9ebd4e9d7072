// recfs/src/part/drivers.cpp -- work-driver selection, laps and clock jumps.
#include "recfs/src/part/drivers.h"

#include <cstring>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/part/time_section.h"
#include "recfs/src/log/vyr_log.h"

// The partition currently written for each driver type, and how many usable partitions of that
// type the last selection found.
VyrPdp* g_work_driver[VYR_WORK_DRIVER_TYPES];
uint32_t g_work_driver_count[VYR_WORK_DRIVER_TYPES];

namespace {

// Clock override for tools and tests; null means the local time.
VyrNowSource s_now = nullptr;

// The count runs 1..255 and then back to 1, never 0, so 0 keeps meaning the partition has never
// wrapped.
void bump_wrap(VyrPdp* d) { d->wrap_count = d->wrap_count == 255 ? 1 : static_cast<uint8_t>(d->wrap_count + 1); }

// Inserts p into the ring of `work` before the first member whose
// start_time1 is later (before the work driver when there is none).
void ring_insert(VyrPdp* work, VyrPdp* p) {
  VyrPdp* at = work->ring_next;
  while (at != work && at->start_time1 <= p->start_time1) at = at->ring_next;
  p->ring_next = at;
  p->ring_prev = at->ring_prev;
  at->ring_prev->ring_next = p;
  at->ring_prev = p;
}

// Section 0 always counts; later sections only when vyr_section_usable accepts them.
bool usable_section(const VyrTimeSection& s, uint32_t i) { return i == 0 || vyr_section_usable(s); }

PackedDateTime retention_floor() {
  PackedDateTime now = 0;
  vyr_local_time(&now);
  // Oldest time still shown: now moved back by g_retention_limit.
  return vyr_time_add(now, -g_retention_limit);
}

// 2048 sectors of 512 bytes make one MiB; remainders are dropped.
uint32_t mb(uint64_t sectors) { return static_cast<uint32_t>(sectors / 2048); }

}  // namespace

void vyr_set_now_source(VyrNowSource src) { s_now = src; }

PackedDateTime vyr_now(void) {
  if (s_now) return s_now();
  PackedDateTime t = 0;
  vyr_local_time(&t);
  return t;
}

int select_work_driver(int type) {
  if (type < 0 || type >= VYR_WORK_DRIVER_TYPES) return VYR_ERR_NO_DRIVER;
  // Cleared first, so a type with no usable partition ends with no work driver and a count of 0.
  g_work_driver[type] = nullptr;
  g_work_driver_count[type] = 0;
  VyrPdp* best = nullptr;
  VyrPdp* best_fresh = nullptr;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    VyrPdp* d = vyr_slot(i);
    if (d->driver_type != static_cast<uint32_t>(type) || d->error != 0) continue;
    ++g_work_driver_count[type];
    // best is the partition with the latest end_time1; best_fresh the latest among those that
    // never wrapped.
    if (!best || d->end_time1 > best->end_time1) best = d;
    if (d->wrap_count == 0 && (!best_fresh || d->end_time1 > best_fresh->end_time1)) best_fresh = d;
  }
  if (!best) {
    fs_debug("none type %d driver!\n", type);
    return VYR_ERR_NO_DRIVER;
  }
  // For types 0 and 4 a never-wrapped partition is taken over a wrapped one even when its
  // end_time1 is older.
  if ((type == 0 || type == 4) && best->wrap_count != 0 && best_fresh) best = best_fresh;
  g_work_driver[type] = best;
  // The ring is rebuilt from scratch: the work driver alone, then every other usable partition of
  // the type inserted by start time.
  best->ring_next = best->ring_prev = best;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    VyrPdp* d = vyr_slot(i);
    if (d == best || d->driver_type != static_cast<uint32_t>(type) || d->error != 0) continue;
    ring_insert(best, d);
  }
  return 0;
}

void advance_current_cluster(VyrPdp* d, uint32_t cluster) {
  // Just after a wrap the write position is rev_clus - 1, so the first cluster of the new lap sets
  // section 0's start and the partition's start_time1 from that cluster's directory time.
  if (d->current_cluster < d->rev_clus) {
    PackedDateTime t = 0;
    get_dir_item_time(d, cluster, &t);
    d->start_time1 = t;
    d->sections[0].start_cluster = cluster;
    d->sections[0].start_time = t;
    d->collision_dirty = 1;
  }
  d->current_cluster = cluster;
  if (d->status == VYR_STATUS_CLEAN) d->status = 0;
  // Section 2 (the previous lap's surviving data) is kept VYR_SECTION2_GAP clusters ahead of the
  // write position; once that gap would reach its end, section 2 is dropped entirely.
  if (d->start_cluster2 != 0) {
    if (static_cast<uint64_t>(cluster) + VYR_SECTION2_GAP < d->end_cluster2) {
      d->start_cluster2 = cluster + VYR_SECTION2_GAP;
    } else {
      fs_debug("pdp->start_cluster2 SET TO 0\n");
      d->start_cluster2 = d->end_cluster2 = 0;
      d->start_time2 = d->end_time2 = 0;
    }
  }
  // Near the end of the partition, on every eighth cluster, the next ring member's disk is woken
  // so it is ready to take over.
  if (static_cast<uint64_t>(d->current_cluster) + VYR_SECTION2_GAP >= d->total_clus && d->current_cluster % 8 == 0 &&
      d->ring_next)
    disk_wake(d->ring_next);
  uint32_t k = d->collision_cur;
  // Writing has reached the first cluster of the next collision, so the older data there is
  // overwritten: the collision is removed and the sections after it move down by one.
  if (k < d->collision_num && d->collision_num <= VYR_COLLISION_MAX && d->collisions[k] <= cluster) {
    fs_debug("Delete old collision at cluster %d in work driver\n", d->current_cluster);
    std::memmove(&d->collisions[k], &d->collisions[k + 1], (d->collision_num - k - 1) * sizeof(uint32_t));
    d->collisions[d->collision_num - 1] = 0;
    // Sections k + 2 .. collision_num + 1 move down by one.
    for (uint32_t i = k + 1; i + 1 <= d->collision_num + 1; ++i) d->sections[i] = d->sections[i + 1];
    --d->collision_num;
    d->collision_dirty = 1;
  }
  // The descriptor is saved once every 512 clusters (at 511, 1023, ...) and whenever collisions or
  // sections changed.
  if (cluster % 512 == 511 || d->collision_dirty) save_pdp(d);
}

void set_time_collision(VyrPdp* d, PackedDateTime old_end, PackedDateTime new_start) {
  fs_warn("Set new collision at cluster %d in work driver\n", d->current_cluster);
  // A full list, or a collision_cur beyond collision_num, is logged and the clock jump is not
  // recorded.
  if (d->collision_num >= VYR_COLLISION_MAX || d->collision_cur > d->collision_num) {
    fs_error("Too many time collisions in work driver, new collision will not be processed!!!!!!!\n");
    return;
  }
  const uint32_t k = d->collision_cur;
  const uint32_t n = d->collision_num;
  std::memmove(&d->collisions[k + 1], &d->collisions[k], (n - k) * sizeof(uint32_t));
  // Sections k + 1 .. n + 1 move up by one to open section k + 1 for the new time range, which
  // starts at the next cluster; collision_cur moves to it.
  for (uint32_t i = n + 1; i >= k + 1; --i) d->sections[i + 1] = d->sections[i];
  d->sections[k].end_time = old_end;
  d->sections[k].end_cluster = d->current_cluster;
  d->sections[k + 1].start_time = new_start;
  d->sections[k + 1].start_cluster = d->current_cluster + 1;
  d->collisions[k] = d->current_cluster + 1;
  ++d->collision_num;
  ++d->collision_cur;
  d->collision_dirty = 1;
}

void shift_time_sections(VyrPdp* d) {
  const uint32_t n = d->collision_num <= VYR_COLLISION_MAX ? d->collision_num : static_cast<uint32_t>(VYR_COLLISION_MAX);
  // After a wrap every section moves up by one, freeing section 0 for the new lap; the highest one
  // is closed with section 2's end.
  for (uint32_t i = n + 1; i >= 1; --i) d->sections[i] = d->sections[i - 1];
  d->sections[n + 1].end_cluster = d->end_cluster2;
  d->sections[n + 1].end_time = d->end_time2;
  d->collision_cur = 0;
  d->collision_dirty = 1;
}

void change_work_driver(VyrPdp* d) {
  const PackedDateTime now = vyr_now();
  // A partition alone in its ring wraps onto itself: its old write position becomes section 2's
  // end, and writing restarts at rev_clus - 1 so the next advance takes rev_clus.
  if (d->ring_next == d || !d->ring_next) {
    fs_debug("only one driver\n");
    bump_wrap(d);
    d->start_time1 = d->end_time1 = now;
    const uint32_t old = d->current_cluster;
    d->end_cluster2 = old;
    d->current_cluster = d->rev_clus - 1;
    d->start_cluster2 = d->rev_clus + 255;
    d->status = 0;
    PackedDateTime end = 0;
    get_dir_item_time1(d, old, &end);
    d->end_time2 = end;
    shift_time_sections(d);
    save_pdp(d);
    return;
  }
  bump_wrap(d);
  PackedDateTime end = 0;
  get_dir_item_time1(d, d->current_cluster, &end);
  d->end_time1 = end;
  // The partition being left is marked clean, its current section closed and saved before its disk
  // is put into standby.
  d->status = VYR_STATUS_CLEAN;
  update_current_section(d);
  save_pdp(d);
  ide_set_standby(static_cast<int>(d->disk_no), 10);
  VyrPdp* n = d->ring_next;
  fs_debug("change workDir: from %d to %d\n", d->disk_no, n->disk_no);
  // The next ring member becomes the work driver of its own type.
  if (n->driver_type < static_cast<uint32_t>(VYR_WORK_DRIVER_TYPES)) g_work_driver[n->driver_type] = n;
  n->status = 0;
  // A next partition that is itself near its end with no section 2 wraps at once: its old data
  // becomes section 2 starting at VYR_SECTION2_GAP.
  if (n->start_cluster2 == 0 && static_cast<uint64_t>(n->current_cluster) + VYR_SECTION2_GAP >= n->total_clus) {
    n->end_time2 = n->end_time1;
    n->end_cluster2 = n->current_cluster;
    n->start_cluster2 = VYR_SECTION2_GAP;
    n->start_time1 = n->end_time1 = now;
    n->current_cluster = n->rev_clus - 1;
    shift_time_sections(n);
    save_pdp(n);
    return;
  }
  // A clock earlier than the next partition's last end time opens a time collision there.
  if (now < n->end_time1) set_time_collision(n, n->end_time1, now);
  save_pdp(n);
}

void check_time_changed(VyrPdp* d, PackedDateTime now) {
  // diff is now minus the last end time: end 12:00:30 and now 12:00:00 give -30, a collision and
  // an event; a jump forward of more than 7200 only reports the event, and not while end_time1 is
  // still 0.
  const int diff = vyr_time_diff(now, d->end_time1);
  if (diff < -10) {
    set_time_collision(d, d->end_time1, now);
    vyr_report_event(VYR_EVT_TIME_CHANGED, VYR_EVT_FMT_TIME_CHANGED, diff);
  } else if (diff > 7200 && d->end_time1 != 0) {
    vyr_report_event(VYR_EVT_TIME_CHANGED, VYR_EVT_FMT_TIME_CHANGED, diff);
  }
  if (diff != 0) g_repeat_counter = 0;
  d->end_time1 = now;
}

void refresh_section2_time(VyrPdp* d) {
  if (d->start_cluster2 != 0) get_dir_item_time(d, d->start_cluster2, &d->start_time2);
}

int get_section_times(int disk, int part, int index, PackedDateTime out[2]) {
  VyrPdp* d = get_pdp(disk, part);
  // index must lie within the sections that collision_num gives; sections after 0 must also be
  // usable.
  if (!d || index < 0 || static_cast<uint32_t>(index) >= vyr_section_count(d->collision_num)) return VYR_ERR_FAIL;
  const VyrTimeSection& s = d->sections[index];
  if (index > 0 && !vyr_section_usable(s)) return VYR_ERR_FAIL;
  out[0] = s.start_time;
  out[1] = s.end_time;
  // Under a retention limit a section wholly older than the floor fails and one partly older is
  // clipped to start at the floor.
  if (s.start_cluster != 0 && g_retention_limit != 0) {
    const PackedDateTime floor = retention_floor();
    if (out[1] < floor) return VYR_ERR_FAIL;
    if (out[0] < floor) out[0] = floor;
  }
  return 0;
}

int get_driver_type(int disk, int part, uint32_t* type) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return VYR_ERR_FAIL;
  *type = d->driver_type;
  return 0;
}

int set_driver_type(int disk, int part, uint32_t type) {
  VyrPdp* d = get_pdp(disk, part);
  if (!d) return VYR_ERR_FAIL;
  // Setting the type a partition already has is refused with a warning.
  if (d->driver_type == type) {
    fs_warn("Already this type or can't be set to this type: %d->%d\n", d->driver_type, type);
    return VYR_ERR_FAIL;
  }
  disk_wake(d);
  disk_touch(static_cast<int>(d->disk_no));
  d->driver_type = type;
  save_pdp(d);
  return 0;
}

int check_can_write(int type) {
  if (type < 0 || type >= VYR_WORK_DRIVER_TYPES) return VYR_ERR_NO_DRIVER;
  VyrPdp* w = g_work_driver[type];
  if (!w || w->error != 0) return VYR_ERR_NO_DRIVER;
  // Writing is possible only with no section 2 pending and more than 8 clusters left on the work
  // driver or its next ring member: total 1000 passes at current_cluster 991 and fails at 992.
  if (w->start_cluster2 == 0) {
    if (static_cast<uint64_t>(w->current_cluster) + 8 < w->total_clus) return 0;
    VyrPdp* n = w->ring_next;
    if (n && n != w && static_cast<uint64_t>(n->current_cluster) + 8 < n->total_clus) return 0;
  }
  return VYR_ERR_RANGE;
}

int get_work_driver_usage(VyrWorkDriverUsage* u) {
  std::memset(u, 0, sizeof *u);
  VyrPdp* w0 = g_work_driver[0];
  // The main disk is reported only when the type-0 work driver's disk is not marked failed in the
  // mask (disks 0-31 only).
  if (w0 && !(w0->disk_no < 32 && (g_disk_errors.failed_mask & (1u << w0->disk_no)))) {
    refresh_section2_time(w0);
    update_current_section(w0);
    u->main_disk = static_cast<uint8_t>(w0->disk_no);
  }
  if (g_work_driver[1]) u->other_disk = static_cast<uint8_t>(g_work_driver[1]->disk_no);
  uint64_t main_total = 0, main_free = 0, main_err = 0, other_total = 0, other_free = 0;
  for (int i = 0; i < VYR_MAX_SLOTS; ++i) {
    VyrPdp* d = vyr_slot(i);
    if (!vyr_slot_used(d)) continue;
    const uint64_t spc = d->sec_per_clus;
    if (d->driver_type == 0 || d->driver_type == 4) {
      if (d->error != 0) continue;
      ++u->main_count;
      main_total += d->total_clus * spc;
      // Free space excludes the current cluster: total 1000 and current 400 give 599 clusters; a
      // partition with section 2 reports none free.
      if (d->start_cluster2 == 0 && d->total_clus > d->current_cluster)
        main_free += (d->total_clus - d->current_cluster - 1) * spc;
      main_err += d->error_clusters * spc;
      if (d->current_cluster != 0) {
        const uint32_t n = vyr_section_count(d->collision_num);
        for (uint32_t k = 0; k < n; ++k) {
          const VyrTimeSection& s = d->sections[k];
          if (!usable_section(s, k)) continue;
          if (u->start_time == 0 || s.start_time < u->start_time) u->start_time = s.start_time;
          if (s.end_time > u->end_time) u->end_time = s.end_time;
        }
      }
    } else {
      ++u->other_count;
      other_total += d->total_clus * spc;
      // Type 1 counts from current_cluster, other types from alt_cluster; only partitions that
      // never wrapped report free space.
      const uint32_t x = d->driver_type == 1 ? d->current_cluster : d->alt_cluster;
      if (d->wrap_count == 0 && d->total_clus > x) other_free += (d->total_clus - x - 1) * spc;
    }
  }
  if (g_retention_limit != 0) {
    const PackedDateTime floor = retention_floor();
    if (u->start_time < floor) u->start_time = floor;
    if (u->end_time < floor) u->end_time = floor;
  }
  u->main_total_mb = mb(main_total);
  u->main_free_mb = mb(main_free);
  u->main_error_mb = mb(main_err);
  u->other_total_mb = mb(other_total);
  u->other_free_mb = mb(other_free);
  if (w0) {
    // Unlike the main free count this includes the current cluster; it counts as free only when
    // section 2 is absent.
    const uint64_t remain = w0->total_clus > w0->current_cluster
                                ? static_cast<uint64_t>(w0->total_clus - w0->current_cluster) * w0->sec_per_clus
                                : 0;
    u->work_remain_mb = mb(remain);
    if (w0->start_cluster2 == 0) u->work_free_mb = mb(remain);
  }
  return 0;
}

// With no disks found this is -1.
int get_last_disk_index(void) { return g_ide_info.ide_num - 1; }

void disk_touch_work_drivers(void) {
  for (int type = 0; type < VYR_WORK_DRIVER_TYPES; ++type) {
    VyrPartitionDescriptor* d = g_work_driver[type];
    if (!d) continue;
    ide_wakeup(static_cast<int>(d->disk_no));
    disk_touch(static_cast<int>(d->disk_no));
  }
}
