// Clock and date-time utilities, with the recording file system's packed
// date-time that the PackedDateTime utilities forward to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "infra/src/infra_time.h"
#include "base/packed_datetime.h"
#include "infra/tests/infra_test_util.h"

namespace {

// setenv followed by tzset makes later local-time conversions in this process use the new zone;
// only TearDown puts it back to UTC.
void setTimeZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// SetUp and TearDown both restore UTC and the format settings whose output the formatter matrix's
// first row shows ("2010-06-22 16:42:15"). Each test can therefore change the zone or the format
// freely without leaking into the next test, since these are process-wide settings.
class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setTimeZone("UTC");
    infra_set_time_format(0, 0, 58);
  }
  void TearDown() override {
    setTimeZone("UTC");
    infra_set_time_format(0, 0, 58);
  }
};

// Takes a full year and passes its offset from 2000 to vyr_time_make, so P(2010, 6, 22) becomes
// vyr_time_make(10, 6, 22, 0, 0, 0); the time of day defaults to midnight.
PackedDateTime P(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
  return vyr_time_make(y - 2000, mo, d, h, mi, s);
}

}  // namespace

// ---- clock ----

TEST_F(TimeTest, MillisecondClockNeverDecreases) {
  // Each iteration reads the millisecond counter and then the microsecond counter; neither may go
  // down across 100000 reads.
  uint64_t last = infra_get_ms_count64();
  int64_t lastUs = infra_get_us_count64();
  for (int i = 0; i < 100000; ++i) {
    const uint64_t now = infra_get_ms_count64();
    ASSERT_GE(now, last);
    last = now;
    const int64_t us = infra_get_us_count64();
    ASSERT_GE(us, lastUs);
    lastUs = us;
  }
  EXPECT_GT(g_perfTicksPerUs, 0.0);
  // The microsecond reading comes after the millisecond one, so in whole milliseconds it may not
  // fall more than one below it; the check bounds the gap in that direction only.
  EXPECT_GE(lastUs / 1000, static_cast<int64_t>(last) - 1);
  infra_sleep(2);
  EXPECT_GE(infra_get_ms_count64(), last);
}

TEST_F(TimeTest, InjectedClock) {
  // A value near the top of the 64-bit range cannot be produced by the real counter, so the final
  // EXPECT_NE shows the fake is gone.
  const uint64_t fake = 0xFFFFFFFFFFFF0000ull;
  {
    orvane_test::FakeMsClock clock(fake);
    EXPECT_EQ(infra_get_ms_count64(), fake);
    // Setting 5 moves the injected clock backwards; the counter returns it unchanged, with no
    // monotonic clamp.
    clock.set(5);
    EXPECT_EQ(infra_get_ms_count64(), 5u);
    // Re-setting the fake value before the scope ends makes the check below fail if the destructor
    // left the injected value in place.
    clock.set(fake);
  }
  // The real clock again.
  EXPECT_NE(infra_get_ms_count64(), fake);
}

// ---- PackedDateTime utilities: one table for vyr_time_* and infra_time_* ----

TEST_F(TimeTest, InfraAndRecorderPackedUtilitiesAgree) {
  // days and seconds count from 2000-01-01 00:00:00; a seconds value of -1 skips the exact check
  // and only compares the two implementations.
  struct DaysRow {
    PackedDateTime t;
    int days;
    int seconds;
  };
  // Worked row: 2004-03-01 is 366 (leap 2000) + 3 × 365 = 1461 days to 2004-01-01, plus 31 + 29 =
  // 1521. The out-of-range rows expect the same day count as the clamped date.
  const DaysRow days[] = {
      {P(2000, 1, 1), 0, 0},
      {0, 0, 0},  // the null time counts as 2000-01-01 00:00:00
      {P(2000, 1, 2, 1, 1, 1), 1, 86400 + 3661},
      {P(2000, 3, 1), 60, 60 * 86400},
      {P(2001, 1, 1), 366, 366 * 86400},
      {P(2004, 3, 1), 1521, 1521 * 86400},
      {P(2004, 2, 29, 23, 59, 59), 1520, 1520 * 86400 + 86399},
      {vyr_time_make(10, 0, 5, 0, 0, 0), vyr_time_days(P(2010, 1, 5)), -1},   // month 0 as 1
      {vyr_time_make(10, 13, 5, 0, 0, 0), vyr_time_days(P(2010, 12, 5)), -1}, // month 13 as 12
      {vyr_time_make(10, 4, 0, 0, 0, 0), vyr_time_days(P(2010, 4, 1)), -1},   // day 0 as 1
  };
  for (const DaysRow& r : days) {
    // SCOPED_TRACE prints the packed value of the failing row.
    SCOPED_TRACE(r.t);
    EXPECT_EQ(infra_time_days(r.t), r.days);
    EXPECT_EQ(infra_time_days(r.t), vyr_time_days(r.t));
    if (r.seconds >= 0) {
      EXPECT_EQ(infra_time_seconds(r.t), r.seconds);
    }
    EXPECT_EQ(infra_time_seconds(r.t), vyr_time_seconds(r.t));
  }

  // The inverse direction: seconds since 2000-01-01 back to a packed value.
  struct FromRow {
    int seconds;
    PackedDateTime expected;
  };
  // 365 days lands on 2000-12-31 because 2000 has 366 days; 1520 days is 1461 + 31 + 28, i.e.
  // 2004-02-29. The last row round-trips 2063-12-31 23:59:59, a year offset of 63.
  const FromRow from[] = {
      {0, P(2000, 1, 1)},
      {365 * 86400, P(2000, 12, 31)},
      {366 * 86400, P(2001, 1, 1)},
      {1520 * 86400, P(2004, 2, 29)},
      {1520 * 86400 + 3600 * 5 + 60 * 6 + 7, P(2004, 2, 29, 5, 6, 7)},
      {vyr_time_seconds(P(2063, 12, 31, 23, 59, 59)), P(2063, 12, 31, 23, 59, 59)},
  };
  for (const FromRow& r : from) {
    SCOPED_TRACE(r.seconds);
    EXPECT_EQ(infra_time_from_seconds(r.seconds), r.expected);
    EXPECT_EQ(infra_time_from_seconds(r.seconds), vyr_time_from_seconds(r.seconds));
  }

  // compare is the sign of a against b; diff is a minus b in seconds.
  struct PairRow {
    PackedDateTime a, b;
    int compare;
    int diff;
  };
  // The null time 0 takes part as 2000-01-01 00:00:00, so comparing it with 2010 gives -1 and a
  // diff of minus that date's seconds count. The last row spans 2000-02-29, giving 2 × 86400.
  const PairRow pairs[] = {
      {P(2010, 6, 22, 16, 42, 15), P(2010, 6, 22, 16, 42, 15), 0, 0},
      {0, P(2010, 1, 1), -1, -vyr_time_seconds(P(2010, 1, 1))},
      {P(2010, 1, 1), 0, 1, vyr_time_seconds(P(2010, 1, 1))},
      {P(2001, 1, 1), P(2000, 12, 31, 23, 59, 59), 1, 1},
      {P(2000, 3, 1), P(2000, 2, 28), 1, 2 * 86400},
  };
  for (const PairRow& r : pairs) {
    EXPECT_EQ(infra_time_compare(r.a, r.b), r.compare);
    EXPECT_EQ(infra_time_compare(r.a, r.b), vyr_time_compare(r.a, r.b));
    EXPECT_EQ(infra_time_diff(r.a, r.b), r.diff);
    EXPECT_EQ(infra_time_diff(r.a, r.b), vyr_time_diff(r.a, r.b));
  }

  struct AddRow {
    PackedDateTime t;
    int seconds;
    PackedDateTime expected;
  };
  // Adding an hour to 23:00 on Feb 28 lands on Feb 29 in leap 2000 but on Mar 1 in 2001; the first
  // row shows a negative amount crossing a year backwards.
  const AddRow adds[] = {
      {P(2001, 1, 1), -1, P(2000, 12, 31, 23, 59, 59)},
      {0, 0, P(2000, 1, 1)},  // not the null time
      {P(2000, 2, 28, 23, 0, 0), 3600, P(2000, 2, 29)},
      {P(2001, 2, 28, 23, 0, 0), 3600, P(2001, 3, 1)},
      {P(2010, 12, 31, 23, 59, 59), 1, P(2011, 1, 1)},
  };
  for (const AddRow& r : adds) {
    EXPECT_EQ(infra_time_add(r.t, r.seconds), r.expected);
    EXPECT_EQ(infra_time_add(r.t, r.seconds), vyr_time_add(r.t, r.seconds));
  }

  // in_range gives -1 before the start, 0 inside with both ends included, and 1 after the end.
  const PackedDateTime s = P(2010, 1, 1), e = P(2010, 1, 31);
  EXPECT_EQ(infra_time_in_range(P(2009, 12, 31), s, e), -1);
  EXPECT_EQ(infra_time_in_range(s, s, e), 0);
  EXPECT_EQ(infra_time_in_range(e, s, e), 0);
  EXPECT_EQ(infra_time_in_range(P(2010, 2, 1), s, e), 1);
  EXPECT_EQ(infra_time_in_range(P(2010, 2, 1), s, e), vyr_time_range_cmp(P(2010, 2, 1), s, e));

  // Only the raw value 0 is null; P(2000, 1, 1) is a non-zero encoding even though days and
  // seconds treat it the same as 0.
  EXPECT_EQ(infra_time_is_null(0), 1);
  EXPECT_EQ(infra_time_is_null(P(2000, 1, 1)), 0);
  // 77 is any non-zero value; clear must zero it and return the same pointer.
  PackedDateTime cleared = 77;
  EXPECT_EQ(infra_time_clear(&cleared), &cleared);
  EXPECT_EQ(cleared, 0u);

  // The Gregorian rule is applied to the number as given: 0 and 2000 divide by 400 (leap), 100 and
  // 1900 are centuries (not leap), and 4 and 2024 are leap.
  const int leapYears[][2] = {{0, 1}, {1, 0}, {4, 1}, {63, 0}, {100, 0}, {2000, 1}, {1900, 0}, {2024, 1}, {2023, 0}};
  for (const auto& r : leapYears) {
    EXPECT_EQ(infra_is_leap_year(r[0]), r[1]) << r[0];
    EXPECT_EQ(infra_is_leap_year(r[0]), vyr_is_leap_year(r[0]));
  }
}

TEST_F(TimeTest, PackAndUnpack) {
  // Fields are year, month, day, weekday, hour, minute, second, reserved; the weekday 2 given here
  // is not kept by the packed form.
  const InfraDateTime in{2010, 6, 22, 2, 16, 42, 15, 0};
  PackedDateTime packed = 0;
  EXPECT_EQ(infra_pack_time(&packed, &in), &packed);
  EXPECT_EQ(packed, P(2010, 6, 22, 16, 42, 15));

  InfraDateTime out;
  // Filling with 0x7F makes every field check below fail unless unpack writes that field.
  std::memset(&out, 0x7F, sizeof out);
  EXPECT_EQ(infra_unpack_time(&out, &packed), &out);
  EXPECT_EQ(out.year, 2010);
  EXPECT_EQ(out.month, 6);
  EXPECT_EQ(out.day, 22);
  // The packed value holds no weekday, so unpack sets it and reserved to 0.
  EXPECT_EQ(out.weekday, 0);
  EXPECT_EQ(out.hour, 16);
  EXPECT_EQ(out.minute, 42);
  EXPECT_EQ(out.second, 15);
  EXPECT_EQ(out.reserved, 0);

  // Fields are masked to their widths.
  const InfraDateTime wide{2010, 0x1F, 0x3F, 0, 0x3F, 0x7F, 0x7F, 0};
  infra_pack_time(&packed, &wide);
  // The expected value shows the widths: month 4 bits (0x1F to 0x0F), day and hour 5 bits, and
  // minute and second 6 bits.
  EXPECT_EQ(packed, vyr_time_make(10, 0x0F, 0x1F, 0x1F, 0x3F, 0x3F));

  // b is exactly one second before a, so compare, diff and add by one second all cross a year
  // boundary.
  const InfraDateTime a{2001, 1, 1, 0, 0, 0, 0, 0};
  const InfraDateTime b{2000, 12, 31, 0, 23, 59, 59, 0};
  EXPECT_EQ(infra_compare_date_time(&a, &b), 1);
  EXPECT_EQ(infra_compare_date_time(&b, &a), -1);
  EXPECT_EQ(infra_compare_date_time(&a, &a), 0);
  EXPECT_EQ(infra_date_time_diff(&a, &b), 1);
  InfraDateTime sum;
  EXPECT_EQ(infra_date_time_add(&b, &sum, 1), &sum);
  EXPECT_EQ(sum.year, 2001);
  EXPECT_EQ(sum.month, 1);
  EXPECT_EQ(sum.day, 1);
  EXPECT_EQ(sum.hour, 0);
}

TEST_F(TimeTest, HourAndMonthHelpers) {
  // 0 maps to 12, 13 to 1, and 24, outside 0..23, passes through unchanged.
  const int to12[][2] = {{0, 12}, {1, 1}, {11, 11}, {12, 12}, {13, 1}, {23, 11}, {24, 24}};
  for (const auto& r : to12) EXPECT_EQ(infra_hour_to_12(r[0]), r[1]) << r[0];
  // 12 without PM is midnight, hour 0; 12 with PM stays 12.
  EXPECT_EQ(infra_hour_to_24(12, false), 0);
  EXPECT_EQ(infra_hour_to_24(12, true), 12);
  EXPECT_EQ(infra_hour_to_24(1, true), 13);
  EXPECT_EQ(infra_hour_to_24(1, false), 1);
  EXPECT_EQ(infra_is_pm(11), 0);
  EXPECT_EQ(infra_is_pm(12), 1);
  EXPECT_EQ(infra_is_pm(23), 1);

  // Months outside 1..12 (0 and 13) give 30; February follows the same leap rule as
  // infra_is_leap_year.
  const int dim[][3] = {{2000, 2, 29}, {1900, 2, 28}, {2023, 2, 28}, {2024, 2, 29}, {2023, 13, 30},
                        {2023, 1, 31}, {2023, 4, 30},  {2023, 7, 31}, {2023, 8, 31},  {2023, 12, 31},
                        {2023, 11, 30}, {2023, 0, 30}};
  for (const auto& r : dim) EXPECT_EQ(infra_days_in_month(r[0], r[1]), r[2]) << r[0] << "-" << r[1];
}

// ---- formatters ----

TEST_F(TimeTest, FormatterMatrix) {
  // order, hourMode and separator go to infra_set_time_format; flags and the fields select what
  // infra_format_date_time writes.
  struct Row {
    int order, hourMode, separator;
    int Y, M, D, h, mi, s;
    uint32_t flags;
    const char* expected;
  };
  // From the rows: 0x01 gives a two-digit year, 0x02 drops the last three characters of the time
  // (before any AM/PM), 0x04 removes all separators, 0x08 gives the date only and 0x10 the time
  // only, which beats 0x08. Separator 0 gives '.', 2 gives '/', and others '-'. Order 1 is
  // month-day-year and 2 is day-month-year; any other order leaves date output empty.
  const Row rows[] = {
      // initial settings
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x00, "2010-06-22 16:42:15"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x01, "10-06-22 16:42:15"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x04, "20100622164215"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x08, "2010-06-22"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x10, "16:42:15"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x02, "2010-06-22 16:42"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x05, "10-06-22 16:42:15"},  // 0x01 first
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x0C, "20100622164215"},     // 0x04 before 0x08
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x19, "16:42:15"},           // 0x10 wins
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x0A, "2010-06"},            // date only, last three cut
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x12, "16:42"},
      {0, 0, 58, 2010, 6, 22, 16, 42, 15, 0x06, "20100622164"},
      {0, 0, 1, 2010, 6, 22, 16, 42, 15, 0x08, "2010-06-22"},  // any other selector: "-"
      {0, 0, 0, 2010, 6, 22, 16, 42, 15, 0x00, "2010.06.22 16:42:15"},
      {0, 0, 2, 2010, 6, 22, 16, 42, 15, 0x01, "10/06/22 16:42:15"},
      // 12-hour clock
      {0, 1, 58, 2010, 6, 22, 16, 42, 15, 0x00, "2010-06-22 04:42:15PM"},
      {0, 1, 58, 2010, 6, 22, 16, 42, 15, 0x02, "2010-06-22 04:42PM"},
      {0, 1, 58, 2010, 6, 22, 16, 42, 15, 0x08, "2010-06-22"},
      {0, 1, 58, 2010, 6, 22, 16, 42, 15, 0x04, "20100622044215PM"},
      {0, 1, 58, 2010, 6, 22, 0, 0, 0, 0x10, "12:00:00AM"},
      {0, 1, 58, 2010, 6, 22, 12, 0, 0, 0x10, "12:00:00PM"},
      {0, 1, 58, 2010, 6, 22, 11, 59, 59, 0x10, "11:59:59AM"},
      {0, 1, 58, 2010, 6, 22, 0, 5, 0, 0x00, "2010-06-22 12:05:00AM"},
      {0, 1, 58, 2010, 6, 22, 12, 30, 0, 0x00, "2010-06-22 12:30:00PM"},
      {0, 7, 58, 2010, 6, 22, 16, 42, 15, 0x10, "16:42:15"},  // any other mode: 24-hour
      // month-day-year
      {1, 0, 2, 2010, 6, 22, 16, 42, 15, 0x08, "06/22/2010"},
      {1, 0, 2, 2010, 6, 22, 16, 42, 15, 0x00, "06/22/2010 16:42:15"},
      {1, 0, 2, 2010, 6, 22, 16, 42, 15, 0x01, "06/22/10 16:42:15"},
      {1, 0, 2, 2010, 6, 22, 16, 42, 15, 0x04, "06222010164215"},
      {1, 1, 2, 2010, 6, 22, 16, 42, 15, 0x00, "06/22/2010 04:42:15PM"},
      // day-month-year
      {2, 0, 0, 2010, 6, 22, 16, 42, 15, 0x08, "22.06.2010"},
      {2, 0, 0, 2010, 6, 22, 16, 42, 15, 0x00, "22.06.2010 16:42:15"},
      {2, 0, 0, 2010, 6, 22, 16, 42, 15, 0x01, "22.06.10 16:42:15"},
      {2, 0, 0, 2010, 6, 22, 16, 42, 15, 0x04, "22062010164215"},
      {2, 0, 0, 2010, 6, 22, 16, 42, 15, 0x10, "16:42:15"},
      // any other date order: empty
      {3, 0, 58, 2010, 6, 22, 16, 42, 15, 0x00, ""},
      {-1, 0, 58, 2010, 6, 22, 16, 42, 15, 0x08, ""},
      {3, 0, 58, 2010, 6, 22, 16, 42, 15, 0x10, "16:42:15"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "order " << r.order << " mode " << r.hourMode << " sep "
                                      << r.separator << " flags 0x" << std::hex << r.flags);
    infra_set_time_format(r.order, r.hourMode, r.separator);
    EXPECT_EQ(infra_get_date_order(), r.order);
    EXPECT_EQ(infra_get_hour_mode(), r.hourMode);
    EXPECT_EQ(infra_get_date_separator(), r.separator);

    const InfraDateTime fields{r.Y, r.M, r.D, 0, r.h, r.mi, r.s, 0};
    // Eight spare bytes pre-filled with '#' make EXPECT_STREQ fail if the terminator is missing or
    // written too far.
    char text[INFRA_FORMAT_BUFFER_SIZE + 8];
    std::memset(text, '#', sizeof text);
    infra_format_date_time(&fields, text, r.flags);
    EXPECT_STREQ(text, r.expected);

    // The same row must come out identically through the packed form and through
    // CInfraTime::Format, so all three paths share one formatting rule.
    PackedDateTime packed;
    infra_pack_time(&packed, &fields);
    std::memset(text, '#', sizeof text);
    infra_format_packed_time(&packed, text, r.flags);
    EXPECT_STREQ(text, r.expected);

    const CInfraTime t(r.Y, r.M, r.D, r.h, r.mi, r.s);
    EXPECT_EQ(t.Format(r.flags), r.expected);
  }
}

TEST_F(TimeTest, FormatterNullPointersAndBounds) {
  char text[INFRA_FORMAT_BUFFER_SIZE + 8];
  std::strcpy(text, "untouched");
  // A null field pointer leaves the text buffer unchanged.
  infra_format_date_time(nullptr, text, 0);
  EXPECT_STREQ(text, "untouched");
  infra_format_packed_time(nullptr, text, 0);
  EXPECT_STREQ(text, "untouched");
  const InfraDateTime fields{2010, 6, 22, 0, 16, 42, 15, 0};
  infra_format_date_time(&fields, nullptr, 0);  // nothing happens
  const PackedDateTime packed = P(2010, 6, 22);
  infra_format_packed_time(&packed, nullptr, 0);

  // Out-of-range fields never write past INFRA_FORMAT_BUFFER_SIZE bytes.
  infra_set_time_format(1, 1, 58);
  // Extreme values in 12-hour, month-day-year mode are chosen to overflow any unchecked field
  // width.
  const InfraDateTime wild{-2000000000, -2000000000, 2000000000, 0, 2000000000, -7, 2000000000, 0};
  std::memset(text, '#', sizeof text);
  infra_format_date_time(&wild, text, 0);
  EXPECT_LT(std::strlen(text), static_cast<size_t>(INFRA_FORMAT_BUFFER_SIZE));
  // The bytes past INFRA_FORMAT_BUFFER_SIZE keep their '#' fill, so nothing was written beyond it.
  for (size_t i = INFRA_FORMAT_BUFFER_SIZE; i < sizeof text; ++i) EXPECT_EQ(text[i], '#');
}

// ---- CInfraTime ----

TEST_F(TimeTest, DateBoundsAndDefault) {
  // weekday counts 0 as Sunday, as tm_wday does in the LocalTime test, so 6 is Saturday.
  EXPECT_EQ(g_minTime.year, 2000);
  EXPECT_EQ(g_minTime.month, 1);
  EXPECT_EQ(g_minTime.day, 1);
  EXPECT_EQ(g_minTime.weekday, 6);  // a Saturday
  EXPECT_EQ(g_minTime.hour, 0);
  EXPECT_EQ(g_maxTime.year, 2032);
  EXPECT_EQ(g_maxTime.month, 1);
  EXPECT_EQ(g_maxTime.day, 1);
  EXPECT_EQ(g_maxTime.weekday, 4);  // a Thursday

  // A default-constructed time is g_minTime's date.
  const CInfraTime t;
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.weekday, 6);
}

TEST_F(TimeTest, NormalisationCarriesOverflowingFields) {
  // Month 13 of 2009 carries into January 2010, and weekday is recomputed for the new date.
  const CInfraTime t(2009, 13, 1, 0, 0, 0);
  EXPECT_EQ(t.year, 2010);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.weekday, 5);  // 2010-01-01 was a Friday

  // Second 61 at 23:59 carries through minute, hour and day; 2010 is not leap, so Feb 28 rolls to
  // Mar 1 at 00:00:01.
  const CInfraTime u(2010, 2, 28, 23, 59, 61);
  EXPECT_EQ(u.month, 3);
  EXPECT_EQ(u.day, 1);
  EXPECT_EQ(u.hour, 0);
  EXPECT_EQ(u.minute, 0);
  EXPECT_EQ(u.second, 1);
}

// The zone is one hour east with summer time from late March to late October; a July noon comes
// back as 13:00, and a January noon is unchanged.
TEST_F(TimeTest, NormalisationTakesFieldsAsStandardTime) {
  setTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");  // a POSIX rule: needs no time-zone database
  const CInfraTime summer(2010, 7, 1, 12, 0, 0);
  EXPECT_EQ(summer.hour, 13);  // daylight-saving time is in effect on that date
  const CInfraTime winter(2010, 1, 1, 12, 0, 0);
  EXPECT_EQ(winter.hour, 12);
}

TEST_F(TimeTest, ArithmeticAndComparison) {
  // Arithmetic is in seconds: adding 3600 moves 16:42:15 to 17:42:15, and subtracting two times
  // gives a signed difference.
  const CInfraTime a(2010, 6, 22, 16, 42, 15);
  const CInfraTime b = a + 3600;
  EXPECT_EQ(b.hour, 17);
  EXPECT_EQ(b - a, 3600);
  EXPECT_EQ(a - b, -3600);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a <= b);
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE(a != b);
  EXPECT_FALSE(a == b);
  const CInfraTime c = b - 3600;
  EXPECT_TRUE(a == c);
  EXPECT_EQ(c.minute, 42);

  CInfraTime d(2010, 12, 31, 23, 59, 59);
  // One second past 2010-12-31 23:59:59 rolls the year; 2011-01-01 is weekday 6.
  d += 1;
  EXPECT_EQ(d.year, 2011);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.weekday, 6);
  d -= 86400;
  EXPECT_EQ(d.year, 2010);
  EXPECT_EQ(d.day, 31);

  CInfraTime e;
  // Assignment copies the date and time but must leave reserved at 123.
  e.reserved = 123;
  e = a;
  EXPECT_EQ(e.year, 2010);
  EXPECT_EQ(e.hour, 16);
  EXPECT_EQ(e.weekday, 2);  // a Tuesday
  EXPECT_EQ(e.reserved, 123);
  EXPECT_EQ(e.GetTime(), a.GetTime());
}

TEST_F(TimeTest, LocalTime) {
  // Bracketing the call with time() before and after lets the year and weekday checks pass if
  // midnight falls between the two reads.
  const time_t before = time(nullptr);
  InfraDateTime now;
  ASSERT_TRUE(infra_get_local_time(&now));
  const time_t after = time(nullptr);
  tm b{}, a{};
  localtime_r(&before, &b);
  localtime_r(&after, &a);
  EXPECT_TRUE(now.weekday == b.tm_wday || now.weekday == a.tm_wday);  // day of the week, 0-6
  EXPECT_TRUE(now.year == b.tm_year + 1900 || now.year == a.tm_year + 1900);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_EQ(now.reserved, 0);

  // -1 for a null pointer, 1 on success.
  EXPECT_EQ(infra_get_local_packed_time(nullptr), -1);
  PackedDateTime packed = 0;
  EXPECT_EQ(infra_get_local_packed_time(&packed), 1);
  // The packed year holds the year minus 2000, modulo 64.
  EXPECT_TRUE(static_cast<int>(vyr_time_year(packed)) == (b.tm_year + 1900 - 2000) % 64 ||
              static_cast<int>(vyr_time_year(packed)) == (a.tm_year + 1900 - 2000) % 64);

  const CInfraTime t = CInfraTime::Now();
  // The test only bounds reserved to 0..999.
  EXPECT_GE(t.reserved, 0);
  EXPECT_LT(t.reserved, 1000);
  EXPECT_TRUE(t.year == b.tm_year + 1900 || t.year == a.tm_year + 1900);
}
