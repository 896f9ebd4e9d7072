// recfs/mount/record_calendar.cpp
#include "recfs/mount/record_calendar.h"

#include <cstring>

#include "recfs/src/adapt/month_calendar.h"

// record_calendar_clear zeroes this table, and record_calendar_add fills it.
RecordCalendar g_calendar;

void record_calendar_clear(RecordCalendar* cal) { std::memset(cal, 0, sizeof *cal); }

namespace {

// The slot of a date no calendar holds (month 0-15, day 0-31) in off_dates.
unsigned off_date_slot(unsigned month, unsigned day) {
  // Month 0 uses slots 0-31 by day.
  if (month == 0) return day;
  // Months 13-15 use slots 32-127. For example, month 14, day 5 gives 32 * 2 + 5 = 69.
  if (month >= 13) return 32 * (month - 12) + day;
  // Slots 128-139, so 140 in all, which matches kCalendarOffDates. For example, month 7, day 0
  // gives 134.
  return 4 * 32 + month - 1;  // day 0 of months 1-12
}

}  // namespace

bool record_calendar_add(RecordCalendar* cal, unsigned partition, unsigned channel,
                         const VyrFileInfo& rec) {
  // These bounds keep the array indices and 1u << channel in range.
  if (partition >= kCalendarPartitions || channel >= kCalendarChannels) return false;
  if (rec.disk_no != 0 || rec.part != partition || rec.channel != channel || rec.AV == 0)
    return false;
  if (vyr_time_compare(rec.end_time, rec.start_time) <= 0 || rec.file_len <= 200 ||
      vyr_time_diff(rec.end_time, rec.start_time) <= 3)
    return false;
  unsigned year = vyr_time_year(rec.start_time);
  unsigned month = vyr_time_month(rec.start_time);
  unsigned day = vyr_time_day(rec.start_time);
  // The packed year counts from 2000, so any value of 63 or more is dropped.
  if (year >= kCalendarYears) return false;
  if (vyr_date_off_calendar(rec.start_time)) {
    cal->off_dates[partition][year][off_date_slot(month, day)] |= 1u << channel;
    return true;
  }
  cal->days[partition][year][month - 1][day - 1] |= 1u << channel;
  // Only on-calendar days set the partition bit; off dates never do.
  cal->partition_mask |= 1u << partition;
  return true;
}

uint32_t record_calendar_channels(const RecordCalendar& cal, unsigned partition, unsigned year,
                                  unsigned month, unsigned day) {
  // The check year < 2000 comes first, so the unsigned subtraction year - 2000 cannot wrap. For
  // example, 2024-03-09 reads days[p][24][2][8].
  if (partition >= kCalendarPartitions || year < 2000 || year - 2000 >= kCalendarYears || month > 15 ||
      day > 31)
    return 0;
  // The same off-calendar test as record_calendar_add decides the array, so a query reads the
  // array that add wrote for that date.
  if (vyr_date_off_calendar(vyr_time_make(year - 2000, month, day, 0, 0, 0)))
    return cal.off_dates[partition][year - 2000][off_date_slot(month, day)];
  return cal.days[partition][year - 2000][month - 1][day - 1];
}
