// recfs/mount/disk_scan.cpp
#include "recfs/mount/disk_scan.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "recfs/host/ide_host.h"
#include "recfs/mount/mount_table.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/file/write_path.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/part/time_section.h"

namespace {

constexpr int kStandbyMinutes = 10;
constexpr uint32_t kPackIntervalSeconds = 86400;

// The lines of the calendar build: standard error, only when
// RECFS_SCAN_TRACE is set.
void scan_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void scan_trace(const char* fmt, ...) {
  static const bool on = std::getenv("RECFS_SCAN_TRACE") != nullptr;
  if (!on) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

bool calendar_driver_type(uint32_t type) { return type == 0 || type == 1 || type == 5; }

// Marks the start day of every recording of the partition by the
// calendar's rule: each is taken from the partition's recording starts
// (both sections, in cluster order) under the date its own first item
// carries, so a damaged date beside it (a later year, month 13, a run of
// them, one past the section's end time) hides no other day, and each day
// marked is one the mount's listing gives.  A recording older than the
// retention limit is left out, as the listing leaves it out.
void add_partition(VyrPdp* d, unsigned part) {
  PackedDateTime now = 0;
  vyr_local_time(&now);
  unsigned starts = 0, marked = 0;
  for (const VyrRecordingStart& s : vyr_recording_starts(d)) {
    ++starts;
    if (s.channel >= kCalendarChannels) continue;
    if (older_than_retention(s.start, now)) continue;
    VyrFileInfo info;
    if (get_file_info_of_cluster(d, s.cluster, &info) == 0 && record_calendar_add(&g_calendar, part, s.channel, info))
      ++marked;
  }
  scan_trace("idea%u: %u recordings, %u of them mark a day\n", part, starts, marked);
}

}  // namespace

void build_calendar(void) {
  VyrIdeInfo info;
  if (ide_get_info(&info) <= 0) return;
  VyrPartRange parts[kCalendarPartitions] = {};
  if (vyr_read_partitions(0, parts, kCalendarPartitions) != 0) return;
  for (unsigned p = 0; p < kCalendarPartitions; ++p) {
    if (parts[p].sectors == 0) continue;
    VyrPdp* d = get_pdp(0, static_cast<int>(p));
    if (!vyr_slot_used(d) || !calendar_driver_type(d->driver_type)) continue;
    add_partition(d, p);
  }
}

int disk_scan(void) {
  initDisks();
  int32_t count = 0;
  const PackedDateTime shutdown = 0;
  vyr_file_sys_init(&count, &shutdown);
  disk_set_standby_multi(kStandbyMinutes);
  disk_touch_work_drivers();
  set_pack_interval(kPackIntervalSeconds);
  mount_ops("/mnt", &vyr_fs_ops);
  record_calendar_clear(&g_calendar);
  build_calendar();
  return count;
}
