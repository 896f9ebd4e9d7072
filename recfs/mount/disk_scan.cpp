// recfs/mount/disk_scan.cpp
#include "recfs/mount/disk_scan.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "recfs/host/ide_host.h"
#include "recfs/mount/mount_table.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/file/find_files.h"
#include "recfs/src/file/write_path.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/mount_fs.h"

namespace {

constexpr int kStandbyMinutes = 10;
constexpr uint32_t kPackIntervalSeconds = 86400;
constexpr uint8_t kListTypeMask = 0xFF;     // every file type (1023 cut to the mask's width)
constexpr uint32_t kListDriverMask = 35;    // driver types 0, 1 and 5; video recordings
constexpr uint8_t kListStreamType = 2;      // any stream type

// The listing lines of the calendar build: standard error, only when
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

// Lists one channel over one time section and marks the qualifying records.
void add_section(unsigned part, unsigned ch, int section, PackedDateTime start, PackedDateTime end,
                 VyrFileInfo* records) {
  if (vyr_time_compare(end, start) <= 0) return;
  uint32_t found = kCalendarListMax;
  if (vyr_find_files(static_cast<uint8_t>(ch), start, end, &found, records, kListTypeMask, 0, kListDriverMask,
                     kListStreamType) != 0)
    found = 0;
  if (found > kCalendarListMax) found = kCalendarListMax;
  scan_trace("time%d:%d_%d_%d %d:%d:%d %d_%d_%d %d:%d:%d ch = %d Search Num = %d \n", section,
             vyr_time_year(start), vyr_time_month(start), vyr_time_day(start), vyr_time_hour(start),
             vyr_time_minute(start), vyr_time_second(start), vyr_time_year(end), vyr_time_month(end),
             vyr_time_day(end), vyr_time_hour(end), vyr_time_minute(end), vyr_time_second(end), ch + 1,
             static_cast<int>(found));
  for (uint32_t i = 0; i < found; ++i) record_calendar_add(&g_calendar, part, ch, records[i]);
}

// A recording dated where no calendar reaches (month 0 or 13-15, day 0)
// lies among the others by the time it was written, not by its date, so a
// listing by time does not meet it under that date; the partition's
// recording starts hold every one.  Marked by the same rule.
void add_off_calendar(VyrPdp* d, unsigned part) {
  for (const VyrRecordingStart& s : vyr_recording_starts(d)) {
    if (!vyr_date_off_calendar(s.start) || s.channel >= kCalendarChannels) continue;
    VyrFileInfo info;
    if (get_file_info_of_cluster(d, s.cluster, &info) == 0) record_calendar_add(&g_calendar, part, s.channel, info);
  }
}

}  // namespace

void build_calendar(void) {
  VyrIdeInfo info;
  if (ide_get_info(&info) <= 0) return;
  VyrPartRange parts[kCalendarPartitions] = {};
  if (vyr_read_partitions(0, parts, kCalendarPartitions) != 0) return;

  // The listing's working area: 12,000 records (480 KB), for this build only.
  std::unique_ptr<VyrFileInfo[]> records(new (std::nothrow) VyrFileInfo[kCalendarListMax]);
  if (!records) return;

  for (unsigned p = 0; p < kCalendarPartitions; ++p) {
    if (parts[p].sectors == 0) continue;
    VyrPdp* d = get_pdp(0, static_cast<int>(p));
    if (!vyr_slot_used(d) || !calendar_driver_type(d->driver_type)) continue;
    // The section bounds are copied: a listing may move the library's state.
    const PackedDateTime s1 = d->start_time1, e1 = d->end_time1;
    const PackedDateTime s2 = d->start_time2, e2 = d->end_time2;
    for (unsigned ch = 0; ch < kCalendarChannels; ++ch) {
      add_section(p, ch, 1, s1, e1, records.get());
      add_section(p, ch, 2, s2, e2, records.get());
    }
    add_off_calendar(d, p);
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
