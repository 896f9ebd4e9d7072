// Packed date-time arithmetic.
#include "base/packed_datetime.h"

namespace {

// Days before each month of a common year, indexed by month - 1.
constexpr int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

constexpr int64_t kSecondsPerDay = 86400;
// 2000-01-01 00:00:00 in seconds since 1970 without a zone.
constexpr int64_t kEpoch2000 = 946684800;
// 2063-12-31 23:59:59, the last representable time.
constexpr PackedDateTime kLastTime = vyr_time_make(63, 12, 31, 23, 59, 59);

// Day count of t from 2000-01-01 (day 0), in 64 bits so that seconds64 cannot overflow; the year
// offset is used as stored.
int64_t days64(PackedDateTime t) {
  int y = static_cast<int>(vyr_time_year(t));
  int m = static_cast<int>(vyr_time_month(t));
  int d = static_cast<int>(vyr_time_day(t));
  if (m == 0) m = 1;
  if (m > 12) m = 12;
  if (d == 0) d = 1;
  // y / 4 counts the leap years 2004, 2008, ... up to and
  // including y; the leap year 2000 is covered by the day counting from 1.
  // A leap year's own leap day is taken back for January and February.
  int64_t days = kCumulative[m - 1] + d + y / 4 + 365 * y;
  // Worked: 2004-01-01 gives 0 + 1 + 1 + 1460 = 1462, minus 1 for a leap January, so 1461 = 366 +
  // 3 × 365; 2000-03-01 gives 59 + 1 = 60 with nothing taken back.
  if (vyr_is_leap_year(y) && m < 3) days -= 1;
  return days;
}

int64_t seconds64(PackedDateTime t) {
  return ((days64(t) * 24 + vyr_time_hour(t)) * 60 + vyr_time_minute(t)) * 60 + vyr_time_second(t);
}

}  // namespace

PackedDateTime* vyr_time_zero(PackedDateTime* t) {
  *t = 0;
  return t;
}

int vyr_time_is_null(PackedDateTime t) { return t == 0 ? 1 : 0; }

int vyr_time_compare(PackedDateTime a, PackedDateTime b) {
  if (a == b) return 0;
  return a > b ? 1 : -1;
}

int vyr_is_leap_year(int y) { return ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 1 : 0; }

bool vyr_time_is_calendar_day(PackedDateTime t) {
  static const unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned month = vyr_time_month(t), day = vyr_time_day(t);
  if (month < 1 || month > 12 || day < 1) return false;
  const unsigned leap_day = month == 2 && vyr_is_leap_year(static_cast<int>(vyr_time_year(t))) ? 1 : 0;
  return day <= kMonthDays[month - 1] + leap_day;
}

bool vyr_time_is_calendar_moment(PackedDateTime t) {
  return vyr_time_is_calendar_day(t) && vyr_time_hour(t) <= 23 && vyr_time_minute(t) <= 59 &&
         vyr_time_second(t) <= 59;
}

int vyr_time_days(PackedDateTime t) { return static_cast<int>(days64(t)); }

int vyr_time_seconds(PackedDateTime t) { return static_cast<int>(seconds64(t)); }

// Inverse of days64 plus the time of day: whole years are peeled off first (366 days when leap),
// then months by kCumulative, with February 29th handled on its own.
PackedDateTime vyr_time_from_seconds(int seconds) {
  if (seconds < 0) seconds = 0;
  int d = static_cast<int>(seconds / kSecondsPerDay);
  int r = static_cast<int>(seconds % kSecondsPerDay);
  int y = 0;
  // After this loop d is 0..365; d == 365 is December 31st in a leap year but already January 1st
  // of the next year in a common one.
  while (d > 365) {
    if (vyr_is_leap_year(y)) d -= 1;
    y += 1;
    d -= 365;
  }
  int month;
  int day;
  if (d == 365) {
    if (vyr_is_leap_year(y)) {
      month = 12;
      day = 31;
    } else {
      y += 1;
      month = 1;
      day = 1;
    }
  } else {
    int m = 1;
    bool feb29 = false;
    for (;;) {
      // In a leap year day 59 is February 29th (January 1st being day 0); later days are shifted
      // down by one so the common-year table fits, e.g. day 60 becomes 59, month 3, day 1.
      if (m == 3 && vyr_is_leap_year(y)) {
        if (d == 59) {
          feb29 = true;
          break;
        }
        d -= 1;
      }
      if (m == 12 || d < kCumulative[m]) break;
      m += 1;
    }
    if (feb29) {
      month = 2;
      day = 29;
    } else {
      month = m;
      day = d - kCumulative[m - 1] + 1;
    }
  }
  // Seconds up to INT32_MAX reach about 68 years, so offsets past 63 can occur and saturate here.
  if (y > 63) return kLastTime;
  return vyr_time_make(static_cast<unsigned>(y), static_cast<unsigned>(month), static_cast<unsigned>(day),
                       static_cast<unsigned>(r / 3600), static_cast<unsigned>((r % 3600) / 60),
                       static_cast<unsigned>(r % 60));
}

// Computed in 64 bits and narrowed at the end; the days come from days64, so damaged months and
// days count as their clamped values.
int vyr_time_diff(PackedDateTime a, PackedDateTime b) {
  int64_t diff = ((days64(a) - days64(b)) * 24 + static_cast<int64_t>(vyr_time_hour(a)) - vyr_time_hour(b)) * 60 +
                 static_cast<int64_t>(vyr_time_minute(a)) - vyr_time_minute(b);
  diff = diff * 60 + static_cast<int64_t>(vyr_time_second(a)) - vyr_time_second(b);
  return static_cast<int>(diff);
}

// A sum before 2000 becomes 2000-01-01 00:00:00, not the null time.
PackedDateTime vyr_time_add(PackedDateTime t, int seconds) {
  int64_t s = seconds64(t) + seconds;
  if (s < 0) s = 0;
  if (s > INT32_MAX) return kLastTime;
  return vyr_time_from_seconds(static_cast<int>(s));
}

// Bounds are inclusive and compared as raw values, which works because the packed order is the
// chronological order.
int vyr_time_range_cmp(PackedDateTime t, PackedDateTime start, PackedDateTime end) {
  if (t < start) return -1;
  if (t > end) return 1;
  return 0;
}

PackedDateTime vyr_time_from_tm(const struct tm* tm) {
  // Years outside 2000-2063 wrap into 0..63; a leap second (tm_sec 60) is stored as 59, which the
  // calendar checks accept.
  unsigned year_off = static_cast<unsigned>(tm->tm_year + 1900 - 2000) & 0x3Fu;
  return vyr_time_make(year_off, static_cast<unsigned>(tm->tm_mon + 1), static_cast<unsigned>(tm->tm_mday),
                       static_cast<unsigned>(tm->tm_hour), static_cast<unsigned>(tm->tm_min),
                       static_cast<unsigned>(tm->tm_sec > 59 ? 59 : tm->tm_sec));
}

PackedDateTime* vyr_local_time(PackedDateTime* t) {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  *t = vyr_time_from_tm(&tm);
  return t;
}

int64_t vyr_time_to_time_t(const PackedDateTime* t) {
  if (*t == 0) return 0;
  struct tm tm {};
  tm.tm_sec = static_cast<int>(vyr_time_second(*t));
  tm.tm_min = static_cast<int>(vyr_time_minute(*t));
  tm.tm_hour = static_cast<int>(vyr_time_hour(*t));
  tm.tm_mday = static_cast<int>(vyr_time_day(*t));
  tm.tm_mon = static_cast<int>(vyr_time_month(*t)) - 1;
  // tm_year counts from 1900 and the offset from 2000, hence + 100.
  tm.tm_year = static_cast<int>(vyr_time_year(*t)) + 100;
  tm.tm_isdst = -1;  // the zone decides
  return static_cast<int64_t>(mktime(&tm));
}

int64_t vyr_time_to_epoch(PackedDateTime t) { return t == 0 ? 0 : kEpoch2000 + seconds64(t); }

PackedDateTime vyr_time_from_epoch(int64_t seconds) {
  const int64_t s = seconds - kEpoch2000;
  // A count of exactly 0 gives the null time, as do counts before 2000, which cannot be
  // represented.
  if (seconds == 0 || s < 0) return 0;
  if (s > INT32_MAX) return kLastTime;
  return vyr_time_from_seconds(static_cast<int>(s));
}
