// infra/src/infra_time.h -- clock and date-time utilities.
//
// The millisecond clock (CLOCK_MONOTONIC, counted from the library's clock
// base, near 0 at program start) is the time of every timer fire time, thread
// time-out and message stamp.  Tests replace it with infra_set_ms_clock.
//
// The PackedDateTime utilities forward to the recording file system's packed
// date-time (base/packed_datetime.h); InfraDateTime is a broken-down record,
// CInfraTime a date-time class on the standard library's local time
// (mktime / localtime_r); two formatters share three process-wide settings.
#pragma once

#include <cstdint>
#include <string>

#include "base/packed_datetime.h"

// ---- clock ----

// Milliseconds since the clock base (or the injected clock's value).
uint64_t infra_get_ms_count64();
// Microseconds since the clock base (always the real clock).
int64_t infra_get_us_count64();
// Suspends the calling thread.
void infra_sleep(uint32_t milliseconds);

// Test seam: every reader of the millisecond clock (timers, thread time-outs,
// message stamps) reads this function instead of the real clock.  Null puts
// the real clock back.
typedef uint64_t (*InfraMsClock)();
void infra_set_ms_clock(InfraMsClock clock);

// Clock base: one static object whose constructor sets g_perfTicksPerUs
// (counter ticks per microsecond) and g_perfStartUs (the counter at that
// moment, in microseconds) before the program's ordinary statics are built.
struct CPerfClock {
  CPerfClock();
};
extern CPerfClock g_perfClock;
extern double g_perfTicksPerUs;
extern double g_perfStartUs;

// ---- PackedDateTime utilities (forwarding to the vyr_time_* functions) ----

int infra_time_is_null(PackedDateTime t);                      // vyr_time_is_null
PackedDateTime* infra_time_clear(PackedDateTime* t);           // vyr_time_zero
int infra_time_compare(PackedDateTime a, PackedDateTime b);    // vyr_time_compare
// vyr_is_leap_year.  The rule gives the same answer for a full year and for
// its offset from 2000 (2000 is a multiple of 400).
int infra_is_leap_year(int year);
int infra_time_days(PackedDateTime t);                         // vyr_time_days
int infra_time_seconds(PackedDateTime t);                      // vyr_time_seconds
PackedDateTime infra_time_from_seconds(int seconds);           // vyr_time_from_seconds
int infra_time_diff(PackedDateTime a, PackedDateTime b);       // vyr_time_diff
PackedDateTime infra_time_add(PackedDateTime t, int seconds);  // vyr_time_add
int infra_time_in_range(PackedDateTime t, PackedDateTime start, PackedDateTime end);  // vyr_time_range_cmp

// ---- InfraDateTime ----

struct InfraDateTime {
  int32_t year;      // full year (2010)
  int32_t month;     // 1-12
  int32_t day;       // 1-31
  int32_t weekday;   // 0-6, 0 = Sunday
  int32_t hour;      // 0-23
  int32_t minute;    // 0-59
  int32_t second;    // 0-59
  int32_t reserved;  // 0; CInfraTime keeps milliseconds here
};

// Second, minute, hour, day and month masked to 6, 6, 5, 5 and 4 bits, year -
// 2000 in bits 26-31.  Returns out.
PackedDateTime* infra_pack_time(PackedDateTime* out, const InfraDateTime* in);
// Year + 2000, month, day, hour, minute, second; weekday and reserved 0.
InfraDateTime* infra_unpack_time(InfraDateTime* out, const PackedDateTime* in);
int infra_compare_date_time(const InfraDateTime* a, const InfraDateTime* b);
int infra_date_time_diff(const InfraDateTime* a, const InfraDateTime* b);  // seconds a - b
InfraDateTime* infra_date_time_add(const InfraDateTime* in, InfraDateTime* out, int seconds);

int infra_is_pm(int hour);                 // 1 when hour > 11
int infra_hour_to_12(int hour);            // 0 -> 12, 13-23 -> 1-11
int infra_hour_to_24(int hour, bool pm);   // pm: 12 stays, others + 12; am: 12 -> 0
int infra_days_in_month(int year, int month);  // full year; 30 for an invalid month

// Format settings shared by both formatters (set them once, before formatting).
//   date order 0 year-month-day, 1 month-day-year, 2 day-month-year (initial 0)
//   hour mode  1 = 12-hour clock, other = 24-hour clock (initial 0)
//   separator  0 ".", 2 "/", other "-" (initial 58)
int infra_get_date_order();
int infra_get_hour_mode();
int infra_get_date_separator();
void infra_set_time_format(int dateOrder, int hourMode, int separator);

// The local wall clock with weekday; reserved 0.  True.
bool infra_get_local_time(InfraDateTime* out);
// Sets the system clock from the fields as local time (needs the privilege to
// set the clock); the system's success flag.
bool infra_set_local_time(const InfraDateTime* in);
// -1 when out is null; else the packed local time and 1.
int infra_get_local_packed_time(PackedDateTime* out);

// Formatter flags.
enum : uint32_t {
  INFRA_FMT_TWO_DIGIT_YEAR = 0x01,
  INFRA_FMT_NO_SECONDS = 0x02,  // removes the last three characters
  INFRA_FMT_COMPACT = 0x04,
  INFRA_FMT_DATE_ONLY = 0x08,
  INFRA_FMT_TIME_ONLY = 0x10,
};
// Buffer size that holds every text of the formatters (the longest valid
// text, the full form in 12-hour mode, is 21 characters).  The formatters
// never write more than this many bytes.
constexpr int INFRA_FORMAT_BUFFER_SIZE = 22;

// Formatting rules (Y year, y year - 2000, M month, D day, s the separator):
//  - flag 0x10: "hh:mm:ss" (the date order plays no part);
//  - else the first of 0x01, 0x04, 0x08 that is set, or the full form:
//      order 0: "yy-MM-DD hh:mm:ss", "YYYYMMDDhhmmss", "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss"
//      order 1: "MM-DD-yy hh:mm:ss", "MMDDYYYYhhmmss", "MM-DD-YYYY", "MM-DD-YYYY hh:mm:ss"
//      order 2: as order 1 with day and month exchanged; other orders: ""
//    (with "-" standing for the separator);
//  - 0x02 then removes the last three characters (texts of three or more);
//  - in 12-hour mode the hour shows as 1-12 and, unless 0x08 is set, "AM" or
//    "PM" is appended without a space.
// Writes the text into out, which must hold INFRA_FORMAT_BUFFER_SIZE bytes.
// Nothing when either pointer is null.
void infra_format_date_time(const InfraDateTime* in, char* out, uint32_t flags);
void infra_format_packed_time(const PackedDateTime* in, char* out, uint32_t flags);

// ---- CInfraTime ----

class CInfraTime {
 public:
  // Default: a copy of g_minTime.
  CInfraTime();
  // Stores the fields and normalises them (FromTime(GetTime())): overflowing
  // fields carry into the next unit and the weekday is set.  The fields are
  // taken as standard time.
  CInfraTime(int year, int month, int day, int hour, int minute, int second);
  CInfraTime(const CInfraTime&) = default;
  // FromTime of the other's GetTime (this one's reserved field stays).
  CInfraTime& operator=(const CInfraTime& other);

  // Calendar time by mktime of the fields, weekday 0 and the daylight-saving
  // flag 0 (standard time).
  int64_t GetTime() const;
  // Fields from localtime_r of t (reserved unchanged).
  void FromTime(int64_t t);

  bool operator==(const CInfraTime& o) const { return GetTime() == o.GetTime(); }
  bool operator!=(const CInfraTime& o) const { return GetTime() != o.GetTime(); }
  bool operator<(const CInfraTime& o) const { return GetTime() < o.GetTime(); }
  bool operator<=(const CInfraTime& o) const { return GetTime() <= o.GetTime(); }
  bool operator>(const CInfraTime& o) const { return GetTime() > o.GetTime(); }
  bool operator>=(const CInfraTime& o) const { return GetTime() >= o.GetTime(); }
  int64_t operator-(const CInfraTime& o) const { return GetTime() - o.GetTime(); }
  CInfraTime operator+(int64_t seconds) const;
  CInfraTime operator-(int64_t seconds) const;
  CInfraTime& operator+=(int64_t seconds);
  CInfraTime& operator-=(int64_t seconds);

  // The current local time with weekday and milliseconds (in reserved).
  static CInfraTime Now();
  // The text of the formatting rules.
  std::string Format(uint32_t flags) const;

  int32_t year;
  int32_t month;
  int32_t day;
  int32_t weekday;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t reserved;
};

// Date bounds: 2000-01-01 00:00:00 (the default of every CInfraTime) and
// 2032-01-01 00:00:00 (read by nothing).  Built before the ordinary statics,
// normalised in the time zone in force at that moment.
extern const CInfraTime g_minTime;
extern const CInfraTime g_maxTime;
