// base/packed_datetime.h -- the packed date-time.
//
// `PackedDateTime` is an unsigned 32-bit local wall-clock time (no zone):
//   bits 26-31 year - 2000 (0-63), 22-25 month (1-12), 17-21 day (1-31),
//   bits 12-16 hour, 6-11 minute, 0-5 second.  0 is the null time.
// The unsigned order of two values is their chronological order.  On disk the
// value is a little-endian u32 (see recfs/src/common/vyr_format.h).
//
// Day and second counts are signed 32-bit numbers counted from
// 2000-01-01 00:00:00 (day 0, second 0).  The day count clamps month 0 to 1,
// months 13-15 to 12 and day 0 to 1; nothing else is corrected.
//
// A recorder's time has no zone: its clock runs on through a change to or
// from summer time of the PC's zone, so none of its seconds is skipped or
// repeated.  The players count it so (the frame index, the decoding layer's
// picture time, synchronised play, the slider's place, the snapshot names:
// vyr_time_add, vyr_time_diff, vyr_time_to_epoch and vyr_time_from_epoch).
// Local to the PC's zone are only its own clock (vyr_local_time) and a
// recording's start as the time of a file on the PC (vyr_time_to_time_t).
//
// All functions are pure (except vyr_local_time and vyr_time_to_time_t,
// which use the system clock and its zone), allocate nothing and report no
// error.  The Infra library forwards its infra_time_* utilities to these.
#pragma once

#include <cstdint>
#include <ctime>

typedef uint32_t PackedDateTime;

// ---- field access (no range checks; a field keeps only its own bits) ----
inline constexpr unsigned vyr_time_year(PackedDateTime t) { return (t >> 26) & 0x3F; }  // offset from 2000
inline constexpr unsigned vyr_time_month(PackedDateTime t) { return (t >> 22) & 0x0F; }
inline constexpr unsigned vyr_time_day(PackedDateTime t) { return (t >> 17) & 0x1F; }
inline constexpr unsigned vyr_time_hour(PackedDateTime t) { return (t >> 12) & 0x1F; }
inline constexpr unsigned vyr_time_minute(PackedDateTime t) { return (t >> 6) & 0x3F; }
inline constexpr unsigned vyr_time_second(PackedDateTime t) { return t & 0x3F; }
// Year, month and day together, in their packed order: two dates compare as
// the days they name (a damaged field compares as it is stored).
inline constexpr uint32_t vyr_time_date(PackedDateTime t) { return t >> 17; }

// Packs the six fields; year is the offset from 2000.  Each field is cut to
// its bit width.
inline constexpr PackedDateTime vyr_time_make(unsigned year_off, unsigned month, unsigned day,
                                              unsigned hour, unsigned minute, unsigned second) {
  return ((year_off & 0x3Fu) << 26) | ((month & 0x0Fu) << 22) | ((day & 0x1Fu) << 17) |
         ((hour & 0x1Fu) << 12) | ((minute & 0x3Fu) << 6) | (second & 0x3Fu);
}

// ---- operations ----
PackedDateTime* vyr_time_zero(PackedDateTime* t);              // *t = 0; returns t
int vyr_time_is_null(PackedDateTime t);                        // 1 when t == 0
int vyr_time_compare(PackedDateTime a, PackedDateTime b);      // 0, 1 (a > b), -1 (a < b)
int vyr_is_leap_year(int year_off);                            // leap rule on the offset
// Whether the date of t is a day of the calendar (months 1-12, the days the
// month has, February 29th in leap years only), and whether t also has a
// time of day up to 23:59:59.  A damaged field (month 13, day 0, June 31st,
// hour 24) fails them.
bool vyr_time_is_calendar_day(PackedDateTime t);
bool vyr_time_is_calendar_moment(PackedDateTime t);
int vyr_time_days(PackedDateTime t);                           // days since 2000-01-01
int vyr_time_seconds(PackedDateTime t);                        // seconds since 2000-01-01 00:00:00
// From seconds since 2000-01-01 00:00:00.  A negative
// count gives 2000-01-01 00:00:00; a count past 2063-12-31 23:59:59 gives
// that last representable time.
PackedDateTime vyr_time_from_seconds(int seconds);
int vyr_time_diff(PackedDateTime a, PackedDateTime b);         // seconds(a) - seconds(b)
// from_seconds(seconds(t) + seconds), computed in 64 bits; results before
// 2000 or after 2063 saturate as vyr_time_from_seconds does.
PackedDateTime vyr_time_add(PackedDateTime t, int seconds);
int vyr_time_range_cmp(PackedDateTime t, PackedDateTime start, PackedDateTime end);  // -1 / 0 / 1
PackedDateTime* vyr_local_time(PackedDateTime* t);             // current local time; returns t
// t as a moment of the PC's zone (mktime, the zone deciding summer time);
// 0 for null.  Not for recorder times on their way through the players:
// in the hour a change to summer time skips it names another hour.
int64_t vyr_time_to_time_t(const PackedDateTime* t);

// A recorder time as seconds since 1970 without a zone (its fields counted
// as if they were UTC): one count for each second of the recorder's clock,
// whatever the PC's zone, and back.  The picture time of the decoding layer
// (sembra_picture_time) has this form.  0 for the null time.
int64_t vyr_time_to_epoch(PackedDateTime t);
// The recorder time of such a count: the null time for 0 and for a count
// before 2000; a count past 2063-12-31 23:59:59 gives that last time.
PackedDateTime vyr_time_from_epoch(int64_t seconds);

// Packs a broken-down local time (tm_year since 1900, tm_mon 0-11); the year
// field takes year - 2000 kept to its low 6 bits.  vyr_local_time uses it.
PackedDateTime vyr_time_from_tm(const struct tm* tm);
