// recfs/mount/record_calendar.h -- the calendar of recording days that the
// recordings panel shows: for every partition of the first recorder disk,
// day and channel, whether a qualifying recording starts on that day.
//
// The disk scan clears g_calendar and fills it from every partition's
// recording starts; this file holds the table and the rule for one
// recording.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_file_info.h"

constexpr unsigned kCalendarPartitions = 4;
constexpr unsigned kCalendarYears = 63;  // 2000-2062
constexpr unsigned kCalendarChannels = 32;

// Start dates that no calendar holds, as a damaged item carries them:
// months 0 and 13-15 with any day 0-31, and day 0 of months 1-12.
constexpr unsigned kCalendarOffDates = 4 * 32 + 12;

struct RecordCalendar {
  uint32_t partition_mask;  // bit p: partition p has at least one day
  // [partition][year - 2000][month - 1][day - 1]: bit c for channel c
  uint32_t days[kCalendarPartitions][kCalendarYears][12][31];
  // The same for the dates that no calendar holds, which the panel's month
  // calendar cannot show: [partition][year - 2000][slot of month and day].
  // They count nowhere else (not in partition_mask).
  uint32_t off_dates[kCalendarPartitions][kCalendarYears][kCalendarOffDates];
};

extern RecordCalendar g_calendar;

void record_calendar_clear(RecordCalendar* cal);

// Marks the start day of a record listed for (partition, channel) when it
// counts: it lies on disk 0 (the disk the calendar describes) and on that
// partition, belongs to that channel, is a video recording, ends after it
// starts, is longer than 200 KB and lasts more than 3 seconds, and its start
// year fits the table (2000-2062).  A date no calendar holds (month 0 or
// 13-15, day 0) is marked among off_dates.  True when marked.
bool record_calendar_add(RecordCalendar* cal, unsigned partition, unsigned channel,
                         const VyrFileInfo& rec);

// The channel mask of a day (full year, month 0-15, day 0-31, as the fields
// of a packed date-time hold them; a date no calendar holds answers from
// off_dates); 0 outside the table.
uint32_t record_calendar_channels(const RecordCalendar& cal, unsigned partition, unsigned year,
                                  unsigned month, unsigned day);
