// recfs/src/adapt/month_calendar.h -- a partition's calendar of recording days.
//
// `VyrMonthCalendar` is what a read of the "WorkDirectory" pseudo-file
// returns: 64 x 13 32-bit words indexed [year - 2000][month], month 1-12
// (index 0 unused); bit d (1-31) of a word is set when a recording started
// on day d.  As bytes it is the 832 words in that order, each little-endian:
// 3,328 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/packed_datetime.h"

constexpr unsigned kVyrCalendarYears = 64;   // year offsets 0-63
constexpr unsigned kVyrCalendarMonths = 13;  // index 0 unused
constexpr size_t kVyrMonthCalendarBytes = kVyrCalendarYears * kVyrCalendarMonths * 4;

struct VyrMonthCalendar {
  uint32_t days[kVyrCalendarYears][kVyrCalendarMonths];
};

// Whether a date is one no calendar holds: month 0 or above 12, or day 0
// (the fields a damaged directory item may carry; a packed date has room
// for months 0-15 and days 0-31).  The one rule of every calendar of
// recording days: this one, the recording calendar of the disk scan and
// the tools' listings.
bool vyr_date_off_calendar(PackedDateTime t);

void vyr_calendar_clear(VyrMonthCalendar* cal);

// Sets the bit of the day on which `start` lies.  A start whose month is 0
// or above 12, whose day is 0, or whose year lies beyond the table is
// skipped: the result is false and the calendar is unchanged.
bool vyr_calendar_mark(VyrMonthCalendar* cal, PackedDateTime start);

// True when the bit of that day is set; false for any date outside the
// table.  year is the full year (2000-2063).
bool vyr_calendar_has_day(const VyrMonthCalendar& cal, unsigned year, unsigned month,
                          unsigned day);

// The calendar as the 3,328 bytes of the pseudo-file, and back.
void vyr_calendar_encode(const VyrMonthCalendar& cal, uint8_t out[kVyrMonthCalendarBytes]);
void vyr_calendar_decode(const uint8_t in[kVyrMonthCalendarBytes], VyrMonthCalendar* cal);
