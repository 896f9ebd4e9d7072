// recfs/src/adapt/month_calendar.cpp
#include "recfs/src/adapt/month_calendar.h"

#include <cstring>

#include "recfs/src/common/vyr_le.h"

void vyr_calendar_clear(VyrMonthCalendar* cal) { std::memset(cal, 0, sizeof *cal); }

bool vyr_calendar_mark(VyrMonthCalendar* cal, PackedDateTime start) {
  unsigned year = vyr_time_year(start);
  unsigned month = vyr_time_month(start);
  unsigned day = vyr_time_day(start);
  if (year >= kVyrCalendarYears || month < 1 || month > 12 || day < 1) return false;
  cal->days[year][month] |= 1u << day;  // day is at most 31
  return true;
}

bool vyr_calendar_has_day(const VyrMonthCalendar& cal, unsigned year, unsigned month,
                          unsigned day) {
  if (year < 2000 || year - 2000 >= kVyrCalendarYears || month < 1 || month > 12 || day < 1 ||
      day > 31)
    return false;
  return (cal.days[year - 2000][month] >> day) & 1u;
}

void vyr_calendar_encode(const VyrMonthCalendar& cal, uint8_t out[kVyrMonthCalendarBytes]) {
  unsigned off = 0;
  for (const auto& row : cal.days)
    for (uint32_t w : row) {
      vyr_put_u32(out, off, w);
      off += 4;
    }
}

void vyr_calendar_decode(const uint8_t in[kVyrMonthCalendarBytes], VyrMonthCalendar* cal) {
  unsigned off = 0;
  for (auto& row : cal->days)
    for (uint32_t& w : row) {
      w = vyr_get_u32(in, off);
      off += 4;
    }
}
