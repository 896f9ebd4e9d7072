// Clock and date-time utilities.
#include "infra/src/infra_time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <sys/time.h>

#include "infra/src/infra_nodestroy.h"

// ---- clock ----

double g_perfTicksPerUs = 0.0;
// The counter's value at start-up in microseconds; subtracting it makes the clocks count from the
// construction of g_perfClock.
double g_perfStartUs = 0.0;

namespace {

// The performance counter: CLOCK_MONOTONIC in nanoseconds (frequency 1e9).
constexpr double kCounterFrequency = 1e9;

// CLOCK_MONOTONIC does not move when infra_set_local_time changes CLOCK_REALTIME, so millisecond
// time-outs ignore wall-clock changes.
int64_t readCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// An installed clock replaces the counter for infra_get_ms_count64 only; infra_get_us_count64
// always reads the counter.
std::atomic<InfraMsClock> s_msClock{nullptr};

}  // namespace

// With a frequency of 1e9 this gives 1000 ticks per microsecond.
CPerfClock::CPerfClock() {
  g_perfTicksPerUs = kCounterFrequency / 1000000.0;
  g_perfStartUs = static_cast<double>(readCounter()) / g_perfTicksPerUs;
}

// Priority 201 builds it after the locks and before the date bounds and the program's
// unprioritised statics, so their constructors read a clock whose start is set.
__attribute__((init_priority(INFRA_INIT_PRIORITY_CLOCK))) CPerfClock g_perfClock;

uint64_t infra_get_ms_count64() {
  if (InfraMsClock clock = s_msClock.load(std::memory_order_acquire)) return clock();
  // Example: a counter of 5,000,000,000 ns and a start of 2,000,000 us give 5,000,000 - 2,000,000
  // = 3,000,000 us, that is 3000 ms.
  const double us = static_cast<double>(readCounter()) / g_perfTicksPerUs - g_perfStartUs;
  const double ms = us / 1000.0;
  // A value at or below zero, as before the start is set, returns 0 instead of a wrapped unsigned
  // number.
  return ms <= 0.0 ? 0 : static_cast<uint64_t>(ms);
}

int64_t infra_get_us_count64() {
  return static_cast<int64_t>(static_cast<double>(readCounter()) / g_perfTicksPerUs - g_perfStartUs);
}

// A 0 returns without a timed wait.
void infra_sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The release store pairs with the acquire load in infra_get_ms_count64, so a thread that sees the
// new function pointer also sees what was written before the store.
void infra_set_ms_clock(InfraMsClock clock) { s_msClock.store(clock, std::memory_order_release); }

// ---- PackedDateTime utilities ----

int infra_time_is_null(PackedDateTime t) { return vyr_time_is_null(t); }
// Each of these forwards its arguments unchanged to the matching vyr_ function.
PackedDateTime* infra_time_clear(PackedDateTime* t) { return vyr_time_zero(t); }
int infra_time_compare(PackedDateTime a, PackedDateTime b) { return vyr_time_compare(a, b); }
int infra_is_leap_year(int year) { return vyr_is_leap_year(year); }
int infra_time_days(PackedDateTime t) { return vyr_time_days(t); }
int infra_time_seconds(PackedDateTime t) { return vyr_time_seconds(t); }
PackedDateTime infra_time_from_seconds(int seconds) { return vyr_time_from_seconds(seconds); }
int infra_time_diff(PackedDateTime a, PackedDateTime b) { return vyr_time_diff(a, b); }
PackedDateTime infra_time_add(PackedDateTime t, int seconds) { return vyr_time_add(t, seconds); }
int infra_time_in_range(PackedDateTime t, PackedDateTime start, PackedDateTime end) {
  return vyr_time_range_cmp(t, start, end);
}

// ---- InfraDateTime ----

PackedDateTime* infra_pack_time(PackedDateTime* out, const InfraDateTime* in) {
  *out = (static_cast<uint32_t>(in->year - 2000) << 26) | ((static_cast<uint32_t>(in->month) & 0x0Fu) << 22) |
         ((static_cast<uint32_t>(in->day) & 0x1Fu) << 17) | ((static_cast<uint32_t>(in->hour) & 0x1Fu) << 12) |
         ((static_cast<uint32_t>(in->minute) & 0x3Fu) << 6) | (static_cast<uint32_t>(in->second) & 0x3Fu);
  // From the top: year - 2000 in six bits (2000 to 2063), month in four, day and hour in five,
  // minute and second in six. Each field except the year is masked, so a minute of 70 is stored as
  // 6. Example: 2024-03-05 10:20:30 is (24<<26)|(3<<22)|(5<<17)|(10<<12)|(20<<6)|30.
  return out;
}

InfraDateTime* infra_unpack_time(InfraDateTime* out, const PackedDateTime* in) {
  const PackedDateTime t = *in;
  // The packed year counts from 2000, as infra_pack_time stores it.
  out->year = static_cast<int32_t>(vyr_time_year(t)) + 2000;
  out->month = static_cast<int32_t>(vyr_time_month(t));
  out->day = static_cast<int32_t>(vyr_time_day(t));
  // The packed form has no weekday, so it is left 0; reserved is cleared as well.
  out->weekday = 0;
  out->hour = static_cast<int32_t>(vyr_time_hour(t));
  out->minute = static_cast<int32_t>(vyr_time_minute(t));
  out->second = static_cast<int32_t>(vyr_time_second(t));
  out->reserved = 0;
  return out;
}

// Both sides are packed first, so fields that infra_pack_time masks are compared in their masked
// form.
int infra_compare_date_time(const InfraDateTime* a, const InfraDateTime* b) {
  PackedDateTime pa, pb;
  return infra_time_compare(*infra_pack_time(&pa, a), *infra_pack_time(&pb, b));
}

// The result is a's seconds minus b's.
int infra_date_time_diff(const InfraDateTime* a, const InfraDateTime* b) {
  PackedDateTime pa, pb;
  return infra_time_seconds(*infra_pack_time(&pa, a)) - infra_time_seconds(*infra_pack_time(&pb, b));
}

// The result passes through infra_unpack_time, so its weekday is 0.
InfraDateTime* infra_date_time_add(const InfraDateTime* in, InfraDateTime* out, int seconds) {
  PackedDateTime p;
  const PackedDateTime sum = infra_time_add(*infra_pack_time(&p, in), seconds);
  return infra_unpack_time(out, &sum);
}

int infra_is_pm(int hour) { return hour > 11 ? 1 : 0; }

// 0 gives 12 and 13 to 23 give 1 to 11; 1 to 12 and any value outside 0 to 23, such as 24, come
// back unchanged.
int infra_hour_to_12(int hour) {
  if (hour == 0) return 12;
  if (hour >= 13 && hour <= 23) return hour - 12;
  return hour;
}

// Example: 1 PM gives 13, 12 PM stays 12, 12 AM gives 0; other AM hours come back unchanged.
int infra_hour_to_24(int hour, bool pm) {
  if (pm) return hour == 12 ? 12 : hour + 12;
  return hour == 12 ? 0 : hour;
}

int infra_days_in_month(int year, int month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 2: {
      // Gregorian rule: 2024 and 2000 give 29, 1900 gives 28.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    default:
      // April, June, September and November, and any month outside 1 to 12 such as 0 or 13, give
      // 30.
      return 30;
  }
}

// ---- format settings ----

namespace {
std::atomic<int> s_dateOrder{0};
std::atomic<int> s_hourMode{0};
std::atomic<int> s_separator{58};
}  // namespace

int infra_get_date_order() { return s_dateOrder.load(std::memory_order_relaxed); }
int infra_get_hour_mode() { return s_hourMode.load(std::memory_order_relaxed); }
int infra_get_date_separator() { return s_separator.load(std::memory_order_relaxed); }

// The three values are stored one by one with relaxed order, so a formatter running during this
// call may see some new and some old values.
void infra_set_time_format(int dateOrder, int hourMode, int separator) {
  s_dateOrder.store(dateOrder, std::memory_order_relaxed);
  s_hourMode.store(hourMode, std::memory_order_relaxed);
  s_separator.store(separator, std::memory_order_relaxed);
}

// ---- local time ----

bool infra_get_local_time(InfraDateTime* out) {
  // localtime_r fills a caller-owned tm, so concurrent callers do not share the static result that
  // localtime would use.
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->weekday = local.tm_wday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->reserved = 0;
  return true;
}

bool infra_set_local_time(const InfraDateTime* in) {
  tm local{};
  local.tm_year = in->year - 1900;
  local.tm_mon = in->month - 1;
  local.tm_mday = in->day;
  local.tm_hour = in->hour;
  local.tm_min = in->minute;
  local.tm_sec = in->second;
  // -1 lets mktime decide whether daylight saving applies to the given local time.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1)) return false;
  timespec ts{};
  ts.tv_sec = t;
  // The sub-second part is set to 0; setting CLOCK_REALTIME needs the privilege to set the system
  // clock, and without it this returns false.
  return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

// Returns -1 for a null out and 1 otherwise.
int infra_get_local_packed_time(PackedDateTime* out) {
  if (!out) return -1;
  InfraDateTime now;
  infra_get_local_time(&now);
  infra_pack_time(out, &now);
  return 1;
}

// ---- formatters ----

namespace {

// The formatting rules (see infra_time.h) into out (INFRA_FORMAT_BUFFER_SIZE bytes).
void formatFields(int Y, int M, int D, int hour24, int minute, int second, uint32_t flags, char* out) {
  // Selector 0 gives '.', 2 gives '/', and any other value, including the initial 58, gives '-'.
  const int selector = infra_get_date_separator();
  const char s = selector == 0 ? '.' : selector == 2 ? '/' : '-';
  const bool twelve = infra_get_hour_mode() == 1;
  int h = hour24;
  // Twelve-hour mode: 13 to 23 become 1 to 11, 0 becomes 12, and 12 stays 12.
  if (twelve) {
    if (h > 12)
      h -= 12;
    else if (h == 0)
      h = 12;
  }

  // Large enough for ints of any size in every pattern below; truncation to the caller's buffer
  // happens at the end.
  char text[160];
  text[0] = '\0';
  // Time-only ignores the date order and every date flag.
  if (flags & INFRA_FMT_TIME_ONLY) {
    snprintf(text, sizeof text, "%02d:%02d:%02d", h, minute, second);
  } else {
    // Example: 2024 gives 24 for the two-digit-year patterns.
    const int y = Y - 2000;
    const int order = infra_get_date_order();
    // Within an order the flags are tested two-digit year first, then compact, then date-only; an
    // order other than 0, 1 or 2 leaves the text empty.
    if (order == 0) {
      if (flags & INFRA_FMT_TWO_DIGIT_YEAR)
        snprintf(text, sizeof text, "%02d%c%02d%c%02d %02d:%02d:%02d", y, s, M, s, D, h, minute, second);
      else if (flags & INFRA_FMT_COMPACT)
        snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", Y, M, D, h, minute, second);
      else if (flags & INFRA_FMT_DATE_ONLY)
        snprintf(text, sizeof text, "%04d%c%02d%c%02d", Y, s, M, s, D);
      else
        snprintf(text, sizeof text, "%04d%c%02d%c%02d %02d:%02d:%02d", Y, s, M, s, D, h, minute, second);
    } else if (order == 1 || order == 2) {
      // Order 1 is month-day-year; order 2 exchanges day and month.
      const int a = order == 1 ? M : D;
      const int b = order == 1 ? D : M;
      if (flags & INFRA_FMT_TWO_DIGIT_YEAR)
        snprintf(text, sizeof text, "%02d%c%02d%c%02d %02d:%02d:%02d", a, s, b, s, y, h, minute, second);
      else if (flags & INFRA_FMT_COMPACT)
        snprintf(text, sizeof text, "%02d%02d%04d%02d%02d%02d", a, b, Y, h, minute, second);
      else if (flags & INFRA_FMT_DATE_ONLY)
        snprintf(text, sizeof text, "%02d%c%02d%c%04d", a, s, b, s, Y);
      else
        snprintf(text, sizeof text, "%02d%c%02d%c%04d %02d:%02d:%02d", a, s, b, s, Y, h, minute, second);
    }
  }

  // Cuts the last three characters: "2024-03-05 10:20:30" becomes "2024-03-05 10:20".
  if (flags & INFRA_FMT_NO_SECONDS) {
    const size_t len = strlen(text);
    if (len >= 3) text[len - 3] = '\0';
  }
  // The suffix follows the 24-hour value with no space: 22:20:30 prints as "10:20:30PM".
  if (twelve && !(flags & INFRA_FMT_DATE_ONLY)) strcat(text, hour24 >= 12 ? "PM" : "AM");

  // Out-of-range fields can make longer texts: never write past the
  // caller's INFRA_FORMAT_BUFFER_SIZE bytes.
  const size_t len = strnlen(text, INFRA_FORMAT_BUFFER_SIZE - 1);
  // len is at most INFRA_FORMAT_BUFFER_SIZE - 1, so the text and its NUL fit the caller's buffer.
  memcpy(out, text, len);
  out[len] = '\0';
}

}  // namespace

// With a null in or out, out is left untouched.
void infra_format_date_time(const InfraDateTime* in, char* out, uint32_t flags) {
  if (!in || !out) return;
  formatFields(in->year, in->month, in->day, in->hour, in->minute, in->second, flags, out);
}

void infra_format_packed_time(const PackedDateTime* in, char* out, uint32_t flags) {
  if (!in || !out) return;
  InfraDateTime fields;
  infra_unpack_time(&fields, in);
  infra_format_date_time(&fields, out, flags);
}

// ---- CInfraTime ----

CInfraTime::CInfraTime() : CInfraTime(g_minTime) {}

// The mktime and localtime_r round trip normalises the fields and fills weekday: day 32 of January
// 2024 becomes February 1.
CInfraTime::CInfraTime(int y, int mo, int d, int h, int mi, int s)
    : year(y), month(mo), day(d), weekday(0), hour(h), minute(mi), second(s), reserved(0) {
  FromTime(GetTime());
}

// Only the date-time fields are taken from other, normalised by the round trip; reserved keeps
// this object's value.
CInfraTime& CInfraTime::operator=(const CInfraTime& other) {
  FromTime(other.GetTime());
  return *this;
}

// mktime reads the fields as local time and normalises any out-of-range fields.
int64_t CInfraTime::GetTime() const {
  tm fields{};
  fields.tm_sec = second;
  fields.tm_min = minute;
  fields.tm_hour = hour;
  fields.tm_mday = day;
  fields.tm_mon = month - 1;
  fields.tm_year = year - 1900;
  fields.tm_wday = 0;
  fields.tm_isdst = 0;
  return static_cast<int64_t>(mktime(&fields));
}

// reserved is not touched.
void CInfraTime::FromTime(int64_t t) {
  const time_t value = static_cast<time_t>(t);
  tm fields{};
  localtime_r(&value, &fields);
  year = fields.tm_year + 1900;
  month = fields.tm_mon + 1;
  day = fields.tm_mday;
  weekday = fields.tm_wday;
  hour = fields.tm_hour;
  minute = fields.tm_min;
  second = fields.tm_sec;
}

// seconds may be negative; 2024-02-28 23:59:59 + 2 gives 2024-02-29 00:00:01.
CInfraTime CInfraTime::operator+(int64_t seconds) const {
  CInfraTime result(*this);
  result.FromTime(GetTime() + seconds);
  return result;
}

CInfraTime CInfraTime::operator-(int64_t seconds) const {
  CInfraTime result(*this);
  result.FromTime(GetTime() - seconds);
  return result;
}

CInfraTime& CInfraTime::operator+=(int64_t seconds) {
  FromTime(GetTime() + seconds);
  return *this;
}

CInfraTime& CInfraTime::operator-=(int64_t seconds) {
  FromTime(GetTime() - seconds);
  return *this;
}

CInfraTime CInfraTime::Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  CInfraTime now(g_minTime);
  now.FromTime(static_cast<int64_t>(tv.tv_sec));
  // The milliseconds of the current second, 0 to 999.
  now.reserved = static_cast<int32_t>(tv.tv_usec / 1000);
  return now;
}

// Uses the global date order, hour mode and separator as they are at the call.
std::string CInfraTime::Format(uint32_t flags) const {
  char text[260];
  formatFields(year, month, day, hour, minute, second, flags, text);
  return text;
}

// ---- date bounds ----

__attribute__((init_priority(INFRA_INIT_PRIORITY_DATES))) const CInfraTime g_minTime(2000, 1, 1, 0, 0, 0);
// Both bounds are built at priority 202, after the clock and before the program's unprioritised
// statics, so a default-constructed CInfraTime among those statics copies an already built
// g_minTime.
__attribute__((init_priority(INFRA_INIT_PRIORITY_DATES))) const CInfraTime g_maxTime(2032, 1, 1, 0, 0, 0);
