// The month calendar of the "WorkDirectory" pseudo-file.
#include <gtest/gtest.h>

#include <cstring>

#include "recfs/src/adapt/month_calendar.h"

// The 3328 bytes are 64 year rows of 13 month columns of 4-byte words: 64 * 13 * 4 = 3328. The
// encode test below finds the last word, [63][12], at byte 3324 = (63 * 13 + 12) * 4.
TEST(MonthCalendar, IsThe3328ByteRecord) {
  EXPECT_EQ(kVyrMonthCalendarBytes, 3328u);
  EXPECT_EQ(sizeof(VyrMonthCalendar), 3328u);
}

// A mark sets bit d of the word for year offset y and month m, so days 19 and 31 of month 5 of
// 2014 give (1 << 19) | (1 << 31). The time of day plays no part: 23:59:58 still marks the 19th.
TEST(MonthCalendar, MarksTheStartDay) {
  VyrMonthCalendar cal;
  vyr_calendar_clear(&cal);
  EXPECT_TRUE(vyr_calendar_mark(&cal, vyr_time_make(14, 5, 19, 23, 59, 58)));
  EXPECT_TRUE(vyr_calendar_mark(&cal, vyr_time_make(14, 5, 31, 0, 0, 0)));
  EXPECT_TRUE(vyr_calendar_mark(&cal, vyr_time_make(63, 12, 1, 0, 0, 0)));
  EXPECT_EQ(cal.days[14][5], (1u << 19) | (1u << 31));
  EXPECT_EQ(cal.days[63][12], 1u << 1);
  EXPECT_TRUE(vyr_calendar_has_day(cal, 2014, 5, 19));
  EXPECT_TRUE(vyr_calendar_has_day(cal, 2014, 5, 31));
  EXPECT_TRUE(vyr_calendar_has_day(cal, 2063, 12, 1));
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2014, 5, 20));
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2014, 6, 19));
  // Years outside 2000-2063, month 13 and day 32 answer false instead of reading beyond the table.
  EXPECT_FALSE(vyr_calendar_has_day(cal, 1999, 5, 19));
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2064, 5, 19));
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2014, 13, 19));
  EXPECT_FALSE(vyr_calendar_has_day(cal, 2014, 5, 32));
}

TEST(MonthCalendar, SkipsMonthsOutsideOneToTwelveAndDayZero) {
  VyrMonthCalendar cal;
  vyr_calendar_clear(&cal);
  // A copy of the cleared table, so the memcmp at the end proves that each refused mark wrote
  // nothing.
  VyrMonthCalendar empty = cal;
  // Months 13-15 would spill into the next year's row (and past the table
  // for the last year); month 0 is the unused column.
  for (unsigned month : {0u, 13u, 14u, 15u})
    EXPECT_FALSE(vyr_calendar_mark(&cal, vyr_time_make(63, month, 5, 0, 0, 0))) << month;
  // Day 0 is refused, so bit 0 of a month word is never set.
  EXPECT_FALSE(vyr_calendar_mark(&cal, vyr_time_make(14, 5, 0, 0, 0, 0)));
  EXPECT_FALSE(vyr_calendar_mark(&cal, 0));  // the null time has month 0
  EXPECT_EQ(std::memcmp(&cal, &empty, sizeof cal), 0);
}

// The table is written row by row, with word [y][m] at byte (y * 13 + m) * 4 and its low byte
// first. So [0][1] starts at byte 4, and [63][12] fills bytes 3324 to 3327.
TEST(MonthCalendar, EncodesLittleEndianWordsInTableOrder) {
  VyrMonthCalendar cal;
  vyr_calendar_clear(&cal);
  cal.days[0][1] = 0x04030201u;
  cal.days[63][12] = 0x80000002u;
  uint8_t bytes[kVyrMonthCalendarBytes];
  vyr_calendar_encode(cal, bytes);
  EXPECT_EQ(bytes[4], 0x01);  // word [0][1]
  EXPECT_EQ(bytes[5], 0x02);
  EXPECT_EQ(bytes[6], 0x03);
  EXPECT_EQ(bytes[7], 0x04);
  EXPECT_EQ(bytes[3324], 0x02);  // the last word, [63][12]
  EXPECT_EQ(bytes[3327], 0x80);
  // Decoding the encoded bytes rebuilds a struct that is identical byte for byte.
  VyrMonthCalendar back;
  vyr_calendar_decode(bytes, &back);
  EXPECT_EQ(std::memcmp(&cal, &back, sizeof cal), 0);
}
