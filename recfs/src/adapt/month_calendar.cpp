// recfs/src/adapt/month_calendar.cpp
#include "recfs/src/adapt/month_calendar.h"

#include <cstring>

#include "recfs/src/common/vyr_le.h"

// Only month and day are checked here; vyr_calendar_mark and vyr_calendar_has_day bound the year
// themselves.
bool vyr_date_off_calendar(PackedDateTime t) {
  const unsigned month = vyr_time_month(t);
  return month < 1 || month > 12 || vyr_time_day(t) < 1;
}

void vyr_calendar_clear(VyrMonthCalendar* cal) { std::memset(cal, 0, sizeof *cal); }

bool vyr_calendar_mark(VyrMonthCalendar* cal, PackedDateTime start) {
  if (vyr_time_year(start) >= kVyrCalendarYears || vyr_date_off_calendar(start)) return false;
  // The year offset (0-63) and month (1-12) index the table directly, and a day of at most 31
  // keeps the bit within the 32-bit word.
  cal->days[vyr_time_year(start)][vyr_time_month(start)] |= 1u << vyr_time_day(start);  // day is at most 31
  return true;
}

bool vyr_calendar_has_day(const VyrMonthCalendar& cal, unsigned year, unsigned month,
                          unsigned day) {
  // These ranges come first so that year - 2000 cannot wrap and vyr_time_make gets fields it can
  // pack; e.g. 2014-05-19 tests bit 19 of days[14][5].
  if (year < 2000 || year - 2000 >= kVyrCalendarYears || month > 15 || day > 31) return false;
  const PackedDateTime date = vyr_time_make(year - 2000, month, day, 0, 0, 0);
  if (vyr_date_off_calendar(date)) return false;
  return (cal.days[year - 2000][month] >> day) & 1u;
}

// Word [y][m] lands at byte (y * 13 + m) * 4; the unused month 0 words are written too.
void vyr_calendar_encode(const VyrMonthCalendar& cal, uint8_t out[kVyrMonthCalendarBytes]) {
  unsigned off = 0;
  for (const auto& row : cal.days)
    for (uint32_t w : row) {
      vyr_put_u32(out, off, w);
      off += 4;
    }
}

// The words are read in the same order that vyr_calendar_encode writes them.
void vyr_calendar_decode(const uint8_t in[kVyrMonthCalendarBytes], VyrMonthCalendar* cal) {
  unsigned off = 0;
  for (auto& row : cal->days)
    for (uint32_t& w : row) {
      w = vyr_get_u32(in, off);
      off += 4;
    }
}
