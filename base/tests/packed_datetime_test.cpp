// Packed date-time table tests and a sweep of 2000-2063 against timegm.
#include "base/packed_datetime.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/scoped_zone.h"

namespace {

PackedDateTime T(int year, int mon, int day, int h = 0, int mi = 0, int s = 0) {
  // Takes a full year and stores it as an offset from 2000, which is how the packed field holds
  // it.
  return vyr_time_make(static_cast<unsigned>(year - 2000), static_cast<unsigned>(mon), static_cast<unsigned>(day),
                       static_cast<unsigned>(h), static_cast<unsigned>(mi), static_cast<unsigned>(s));
}

int64_t utc_seconds(int year, int mon, int day, int h = 0, int mi = 0, int s = 0) {
  // timegm reads the fields as UTC, so this reference does not depend on the TZ setting.
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm));
}

using ScopedTz = orvane_test::ScopedZone;

TEST(PackedDateTime, BitLayout) {
  PackedDateTime t = T(2014, 7, 23, 13, 45, 59);
  EXPECT_EQ(vyr_time_year(t), 14u);
  EXPECT_EQ(vyr_time_month(t), 7u);
  EXPECT_EQ(vyr_time_day(t), 23u);
  EXPECT_EQ(vyr_time_hour(t), 13u);
  EXPECT_EQ(vyr_time_minute(t), 45u);
  EXPECT_EQ(vyr_time_second(t), 59u);
  // Seconds fill bits 0..5, minutes 6..11, hours 12..16, day 17..21, month 22..25 and the year
  // offset 26..31.
  EXPECT_EQ(t, (14u << 26) | (7u << 22) | (23u << 17) | (13u << 12) | (45u << 6) | 59u);
}

TEST(PackedDateTime, ZeroNullCompare) {
  PackedDateTime t = 12345;
  EXPECT_EQ(vyr_time_zero(&t), &t);
  EXPECT_EQ(t, 0u);
  // Zero is the null time, and vyr_time_compare places it before any set time.
  EXPECT_EQ(vyr_time_is_null(0), 1);
  EXPECT_EQ(vyr_time_is_null(T(2000, 1, 1)), 0);
  PackedDateTime a = T(2010, 5, 6, 7, 8, 9);
  EXPECT_EQ(vyr_time_compare(0, a), -1);
  EXPECT_EQ(vyr_time_compare(a, 0), 1);
  EXPECT_EQ(vyr_time_compare(a, a), 0);
  // Unsigned: year 63 has the top bit set.
  EXPECT_EQ(vyr_time_compare(T(2063, 1, 1), T(2031, 12, 31)), 1);
}

TEST(PackedDateTime, LeapRule) {
  // The argument is the offset from 2000, and the results follow the Gregorian rule for 2000 + y:
  // 100 (2100) is a common year and 400 (2400) is a leap year.
  EXPECT_EQ(vyr_is_leap_year(0), 1);
  EXPECT_EQ(vyr_is_leap_year(1), 0);
  EXPECT_EQ(vyr_is_leap_year(4), 1);
  EXPECT_EQ(vyr_is_leap_year(60), 1);
  EXPECT_EQ(vyr_is_leap_year(63), 0);
  EXPECT_EQ(vyr_is_leap_year(100), 0);
  EXPECT_EQ(vyr_is_leap_year(400), 1);
}

struct DayRow {
  PackedDateTime t;
  int days;
};

TEST(PackedDateTime, DayTable) {
  // Days are counted from 2000-01-01 as day 0. 2004-02-29 is 366 + 3 * 365 + 31 + 28 = 1520, and
  // 2063-12-31 is the last of 64 * 365 + 16 = 23376 days.
  const DayRow rows[] = {
      {T(2000, 1, 1), 0},       {T(2000, 2, 29), 59},   {T(2000, 3, 1), 60},
      {T(2000, 12, 31), 365},   {T(2001, 1, 1), 366},   {T(2004, 2, 29), 1520},
      {T(2004, 3, 1), 1521},    {T(2001, 3, 1), 425},   {T(2063, 12, 31), 23375},
      // Clamps: month 0 -> 1, months 13-15 -> 12, day 0 -> 1.
      {T(2001, 0, 5), 370},     {T(2001, 13, 5), 704},
      {T(2001, 15, 5), 704},    {T(2001, 3, 0), 425},   {0, 0},
      // A day beyond the end of its month counts on.
      {T(2001, 2, 29), 425},    {T(2001, 4, 31), 486},  // = 2001-05-01
  };
  for (const auto& r : rows) {
    EXPECT_EQ(vyr_time_days(r.t), r.days) << std::hex << r.t;
  }
  EXPECT_EQ(vyr_time_days(T(2003, 0, 1)), vyr_time_days(T(2003, 1, 1)));
  for (int m = 13; m <= 15; ++m) EXPECT_EQ(vyr_time_days(T(2003, m, 9)), vyr_time_days(T(2003, 12, 9)));
  EXPECT_EQ(vyr_time_days(T(2003, 6, 0)), vyr_time_days(T(2003, 6, 1)));
  // Leap year January/February with month 0.
  EXPECT_EQ(vyr_time_days(T(2004, 0, 0)), vyr_time_days(T(2004, 1, 1)));
}

TEST(PackedDateTime, FromSecondsExamples) {
  EXPECT_EQ(vyr_time_from_seconds(0), T(2000, 1, 1));
  EXPECT_EQ(vyr_time_from_seconds(365 * 86400), T(2000, 12, 31));
  EXPECT_EQ(vyr_time_from_seconds(366 * 86400), T(2001, 1, 1));
  EXPECT_EQ(vyr_time_from_seconds(1520 * 86400), T(2004, 2, 29));
  EXPECT_EQ(vyr_time_from_seconds((366 + 365) * 86400), T(2002, 1, 1));  // day 365 of a common year
  EXPECT_EQ(vyr_time_from_seconds((366 + 364) * 86400), T(2001, 12, 31));
  // The argument counts seconds from 2000-01-01 00:00:00; 59 * 86400 + 3723 is day 59, 2000-02-29,
  // plus 1 h 2 min 3 s.
  EXPECT_EQ(vyr_time_from_seconds(59 * 86400 + 3723), T(2000, 2, 29, 1, 2, 3));
  // Outside the field range the conversion saturates (our choice).
  EXPECT_EQ(vyr_time_from_seconds(-5), T(2000, 1, 1));
  // INT32_MAX lies past 2019686399, the last second the fields can carry, so the result is the
  // final second of 2063.
  EXPECT_EQ(vyr_time_from_seconds(INT32_MAX), T(2063, 12, 31, 23, 59, 59));
}

TEST(PackedDateTime, LeapDaysRoundTrip) {
  // Every fourth year from 2000 to 2060 is a leap year, so each February 29 must survive a trip
  // through seconds.
  for (int y = 2000; y <= 2060; y += 4) {
    PackedDateTime feb29 = T(y, 2, 29, 12, 34, 56);
    EXPECT_EQ(vyr_time_from_seconds(vyr_time_seconds(feb29)), feb29) << y;
  }
  // 2001-02-29 counts as 2001-03-01 and comes back as March 1.
  PackedDateTime bad = T(2001, 2, 29, 8, 0, 0);
  EXPECT_EQ(vyr_time_seconds(bad), vyr_time_seconds(T(2001, 3, 1, 8, 0, 0)));
  EXPECT_EQ(vyr_time_from_seconds(vyr_time_seconds(bad)), T(2001, 3, 1, 8, 0, 0));
  // Adding zero seconds normalises an impossible date in the same way.
  EXPECT_EQ(vyr_time_add(bad, 0), T(2001, 3, 1, 8, 0, 0));
}

TEST(PackedDateTime, NullTimeInComputations) {
  PackedDateTime t = T(2013, 4, 5, 6, 7, 8);
  // The null time gives zero seconds, the same count as 2000-01-01 00:00:00, so differences
  // against it equal the plain second count.
  EXPECT_EQ(vyr_time_seconds(0), 0);
  EXPECT_EQ(vyr_time_diff(t, 0), vyr_time_seconds(t));
  EXPECT_EQ(vyr_time_diff(0, t), -vyr_time_seconds(t));
  PackedDateTime r = vyr_time_add(0, 0);
  // Adding to null yields a real time: 2000-01-01 has its month and day fields set, so the value
  // is not zero.
  EXPECT_EQ(r, T(2000, 1, 1));
  EXPECT_EQ(vyr_time_is_null(r), 0);
}

TEST(PackedDateTime, ClampsInSecondsAndAdd) {
  // Month 0 and months past 12 are clamped in the second count too, while add also turns day 0
  // into day 1 and rebuilds the fields.
  EXPECT_EQ(vyr_time_seconds(T(2005, 0, 3, 1, 2, 3)), vyr_time_seconds(T(2005, 1, 3, 1, 2, 3)));
  EXPECT_EQ(vyr_time_seconds(T(2005, 14, 3, 1, 2, 3)), vyr_time_seconds(T(2005, 12, 3, 1, 2, 3)));
  EXPECT_EQ(vyr_time_add(T(2005, 0, 0, 1, 2, 3), 0), T(2005, 1, 1, 1, 2, 3));
  EXPECT_EQ(vyr_time_add(T(2005, 13, 0, 1, 2, 3), 0), T(2005, 12, 1, 1, 2, 3));
}

TEST(PackedDateTime, AddAndDiff) {
  EXPECT_EQ(vyr_time_add(T(2001, 1, 1), -1), T(2000, 12, 31, 23, 59, 59));
  EXPECT_EQ(vyr_time_add(T(2004, 3, 1), -1), T(2004, 2, 29, 23, 59, 59));
  EXPECT_EQ(vyr_time_add(T(2000, 12, 31, 23, 59, 59), 1), T(2001, 1, 1));
  EXPECT_EQ(vyr_time_add(T(2010, 6, 30, 23, 0, 0), 3600), T(2010, 7, 1));
  EXPECT_EQ(vyr_time_add(T(2000, 1, 1), -10), T(2000, 1, 1));  // saturates before 2000
  EXPECT_EQ(vyr_time_diff(T(2001, 1, 1), T(2000, 12, 31, 23, 59, 59)), 1);
  // 64 years of 23376 days give 23376 * 86400 = 2019686400 seconds, minus one for the final
  // second.
  EXPECT_EQ(vyr_time_diff(T(2063, 12, 31, 23, 59, 59), T(2000, 1, 1)), 2019686399);
  EXPECT_EQ(vyr_time_diff(T(2000, 1, 1), T(2063, 12, 31, 23, 59, 59)), -2019686399);
}

TEST(PackedDateTime, RangeCmp) {
  PackedDateTime s = T(2010, 1, 1), e = T(2010, 1, 2);
  EXPECT_EQ(vyr_time_range_cmp(s, s, e), 0);
  EXPECT_EQ(vyr_time_range_cmp(e, s, e), 0);
  EXPECT_EQ(vyr_time_range_cmp(T(2010, 1, 1, 12), s, e), 0);
  // s - 1 and e + 1 are raw neighbours of the packed values, just below and just above the range,
  // which is inclusive at both ends.
  EXPECT_EQ(vyr_time_range_cmp(s - 1, s, e), -1);
  EXPECT_EQ(vyr_time_range_cmp(e + 1, s, e), 1);
}

TEST(PackedDateTime, LocalTime) {
  struct tm tm {};
  // tm_year counts from 1900 and tm_mon from 0, so June 2014 becomes year field 14 and month 6.
  tm.tm_year = 114;  // 2014
  tm.tm_mon = 5;
  tm.tm_mday = 17;
  tm.tm_hour = 21;
  tm.tm_min = 3;
  tm.tm_sec = 4;
  PackedDateTime t = vyr_time_from_tm(&tm);
  EXPECT_EQ(vyr_time_year(t), 14u);
  EXPECT_EQ(t, T(2014, 6, 17, 21, 3, 4));

  // In a UTC zone, converting the current packed time back must land between the two clock
  // readings, with one second allowed below the first.
  ScopedTz tz("UTC0");
  time_t before = time(nullptr);
  PackedDateTime now = 0;
  EXPECT_EQ(vyr_local_time(&now), &now);
  time_t after = time(nullptr);
  int64_t back = vyr_time_to_time_t(&now);
  EXPECT_GE(back, static_cast<int64_t>(before) - 1);
  EXPECT_LE(back, static_cast<int64_t>(after));
}

TEST(PackedDateTime, ToTimeT) {
  PackedDateTime null = 0;
  // A null time converts to 0 rather than to a date in 2000.
  EXPECT_EQ(vyr_time_to_time_t(&null), 0);
  {
    // vyr_time_to_time_t reads the packed fields as local time, so in a UTC zone it must agree
    // with timegm.
    ScopedTz tz("UTC0");
    PackedDateTime t = T(2020, 2, 29, 10, 11, 12);
    EXPECT_EQ(vyr_time_to_time_t(&t), utc_seconds(2020, 2, 29, 10, 11, 12));
    PackedDateTime last = T(2063, 12, 31, 23, 59, 59);
    EXPECT_EQ(vyr_time_to_time_t(&last), utc_seconds(2063, 12, 31, 23, 59, 59));  // beyond 2038: 64-bit
  }
  {
    // CET is one hour ahead of UTC in winter and two hours ahead in summer, so local noon is 11:00
    // and 10:00 UTC.
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    PackedDateTime winter = T(2014, 1, 15, 12, 0, 0);
    PackedDateTime summer = T(2014, 7, 15, 12, 0, 0);
    EXPECT_EQ(vyr_time_to_time_t(&winter), utc_seconds(2014, 1, 15, 11, 0, 0));
    EXPECT_EQ(vyr_time_to_time_t(&summer), utc_seconds(2014, 7, 15, 10, 0, 0));
  }
}

// A recorder time counted without a zone, in a zone with summer time:
// every second of the hour the change skips in spring and of the hour it
// repeats in autumn has a count of its own, one after the count of the
// second before, and comes back as it was.
TEST(PackedDateTime, EpochHasNoZone) {
  // vyr_time_to_epoch counts as if the time were UTC, whatever the zone; 62 minutes from 01:59
  // cover the hour from 02:00 to 03:00 on both days.
  ScopedTz tz(orvane_test::kBerlinZone);
  for (const PackedDateTime from : {T(2014, 3, 30, 1, 59, 0), T(2014, 10, 26, 1, 59, 0)}) {
    const int64_t start = vyr_time_to_epoch(from);
    for (int s = 0; s < 62 * 60; ++s) {
      const PackedDateTime t = vyr_time_add(from, s);
      ASSERT_EQ(vyr_time_to_epoch(t), start + s) << s;
      ASSERT_EQ(vyr_time_from_epoch(start + s), t) << s;
    }
  }
  EXPECT_EQ(vyr_time_to_epoch(0), 0);
  EXPECT_EQ(vyr_time_from_epoch(0), 0u);
  EXPECT_EQ(vyr_time_from_epoch(utc_seconds(2000, 1, 1) - 1), 0u);  // before 2000: none
  EXPECT_EQ(vyr_time_from_epoch(utc_seconds(2000, 1, 1)), T(2000, 1, 1));
  EXPECT_EQ(vyr_time_to_epoch(T(2063, 12, 31, 23, 59, 59)), utc_seconds(2063, 12, 31, 23, 59, 59));
  // A time past 2063 clamps to the final second the fields can carry.
  EXPECT_EQ(vyr_time_from_epoch(utc_seconds(2070, 1, 1)), T(2063, 12, 31, 23, 59, 59));
}

// Every day 2000-01-01 .. 2063-12-31 against timegm.
TEST(PackedDateTime, SweepEveryDayAgainstTimegm) {
  // For each day, checks the day count, the second count, both epoch conversions, strict order
  // after the previous day, and diff and add between neighbours. It also checks that stepping back
  // one second from 2000-01-01 saturates at second 0.
  const int64_t epoch2000 = utc_seconds(2000, 1, 1);
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int checked = 0;
  PackedDateTime prev = 0;
  for (int y = 2000; y <= 2063; ++y) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    ASSERT_EQ(vyr_is_leap_year(y - 2000), leap ? 1 : 0);
    for (int m = 1; m <= 12; ++m) {
      int n = kMonthDays[m - 1] + ((m == 2 && leap) ? 1 : 0);
      for (int d = 1; d <= n; ++d) {
        // The time of day varies with the date, so hours, minutes and seconds each take many
        // values across the sweep.
        int h = (d * 7) % 24, mi = (d * 13 + m) % 60, s = (d * 31 + y) % 60;
        PackedDateTime t = T(y, m, d, h, mi, s);
        int64_t ref = utc_seconds(y, m, d, h, mi, s) - epoch2000;
        ASSERT_EQ(vyr_time_days(t), (utc_seconds(y, m, d) - epoch2000) / 86400) << y << "-" << m << "-" << d;
        ASSERT_EQ(vyr_time_seconds(t), ref) << y << "-" << m << "-" << d;
        ASSERT_EQ(vyr_time_from_seconds(static_cast<int>(ref)), t) << y << "-" << m << "-" << d;
        ASSERT_EQ(vyr_time_to_epoch(t), ref + epoch2000) << y << "-" << m << "-" << d;
        ASSERT_EQ(vyr_time_from_epoch(ref + epoch2000), t) << y << "-" << m << "-" << d;
        // prev starts at 0, the null time, which every real time compares above.
        ASSERT_EQ(vyr_time_compare(t, prev), 1);
        if (prev != 0) {
          int64_t prev_ref = static_cast<int64_t>(vyr_time_seconds(prev));
          ASSERT_EQ(vyr_time_diff(t, prev), ref - prev_ref);
          ASSERT_EQ(vyr_time_add(prev, static_cast<int>(ref - prev_ref)), t);
        }
        // Midnight minus one second is the end of the previous day.
        ASSERT_EQ(vyr_time_add(T(y, m, d), -1),
                  vyr_time_from_seconds(static_cast<int>(utc_seconds(y, m, d) - epoch2000 - 1 < 0
                                                             ? 0
                                                             : utc_seconds(y, m, d) - epoch2000 - 1)));
        prev = t;
        ++checked;
      }
    }
  }
  // 64 years hold 23376 days, one more than the last day number in the day table.
  EXPECT_EQ(checked, 23376);
}

}  // namespace

// Every date a packed field can carry (months 0-15, days 0-31) is a day of
// the calendar exactly when timegm keeps it as it is instead of rolling it
// into another day; a time of day past 23:59:59 is no moment of one.
TEST(PackedDateTime, CalendarDaysAreTheDatesTimegmKeeps) {
  // Tries all 64 * 16 * 32 = 32768 field combinations. timegm normalises out-of-range fields, so a
  // date is a calendar day exactly when its fields come back unchanged. Month 0 becomes tm_mon -1
  // and day 0 rolls back into the previous month, so neither is kept.
  int days = 0;
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned m = 0; m < 16; ++m)
      for (unsigned d = 0; d < 32; ++d) {
        struct tm tm{};
        tm.tm_year = static_cast<int>(y) + 100;
        tm.tm_mon = static_cast<int>(m) - 1;
        tm.tm_mday = static_cast<int>(d);
        tm.tm_hour = 12;
        timegm(&tm);
        const bool kept = tm.tm_year == static_cast<int>(y) + 100 && tm.tm_mon == static_cast<int>(m) - 1 &&
                          tm.tm_mday == static_cast<int>(d);
        // 23:59:59 is a valid time of day, so here a calendar moment is the same as a calendar
        // day.
        const PackedDateTime t = vyr_time_make(y, m, d, 23, 59, 59);
        ASSERT_EQ(vyr_time_is_calendar_day(t), kept) << 2000 + y << "-" << m << "-" << d;
        ASSERT_EQ(vyr_time_is_calendar_moment(t), kept) << 2000 + y << "-" << m << "-" << d;
        days += kept;
      }
  // The kept dates must number exactly the days from 2000 through 2063.
  EXPECT_EQ(days, utc_seconds(2064, 1, 1) / 86400 - utc_seconds(2000, 1, 1) / 86400);
  const PackedDateTime day = vyr_time_make(14, 5, 20, 0, 0, 0);
  // Hour 24, minute 60 or second 60 makes no moment, though the date stays a calendar day.
  EXPECT_FALSE(vyr_time_is_calendar_moment(day | vyr_time_make(0, 0, 0, 24, 0, 0)));
  EXPECT_FALSE(vyr_time_is_calendar_moment(day | vyr_time_make(0, 0, 0, 0, 60, 0)));
  EXPECT_FALSE(vyr_time_is_calendar_moment(day | vyr_time_make(0, 0, 0, 0, 0, 60)));
  EXPECT_TRUE(vyr_time_is_calendar_day(day | vyr_time_make(0, 0, 0, 24, 0, 0)));
  // With all bits set the month is 15 and the day 31, which is no date.
  EXPECT_FALSE(vyr_time_is_calendar_moment(0xFFFFFFFFu));
}
