// The rule that marks a listed recording in the recording calendar.
#include <gtest/gtest.h>

#include <memory>

#include "recfs/mount/record_calendar.h"

namespace {

// A qualifying recording: disk 0, partition 1, channel 3, video, 10 minutes
// from 2014-05-19 10:00:00, 5000 KB.
VyrFileInfo Rec() {
  // Zero-initialised, so every field that is not set below is 0.
  VyrFileInfo r = {};
  r.channel = 3;
  // AV 1 is required: the test below refuses the same recording with AV 0.
  r.AV = 1;
  r.start_time = vyr_time_make(14, 5, 19, 10, 0, 0);
  r.end_time = vyr_time_make(14, 5, 19, 10, 10, 0);
  r.file_len = 5000;
  r.disk_no = 0;
  r.part = 1;
  return r;
}

// Each test gets its own heap-allocated calendar, which SetUp clears through record_calendar_clear
// before use.
class RecordCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cal_ = std::make_unique<RecordCalendar>();
    record_calendar_clear(cal_.get());
  }
  // The defaults, partition 1 and channel 3, match Rec(). The partition and channel are those of
  // the listed folder, given apart from the record's own fields.
  bool Add(const VyrFileInfo& r, unsigned part = 1, unsigned ch = 3) {
    return record_calendar_add(cal_.get(), part, ch, r);
  }
  std::unique_ptr<RecordCalendar> cal_;
};

}  // namespace

TEST_F(RecordCalendarTest, MarksTheStartDayOfAQualifyingRecording) {
  ASSERT_TRUE(Add(Rec()));
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, 5, 19), 1u << 3);
  // The partition gains bit 1 in partition_mask once it has any marked day.
  EXPECT_EQ(cal_->partition_mask, 1u << 1);
  VyrFileInfo other = Rec();
  other.channel = 31;
  ASSERT_TRUE(Add(other, 1, 31));
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, 5, 19), (1u << 3) | (1u << 31));
}

// A record on disk 1 is refused, and partition_mask is left untouched.
TEST_F(RecordCalendarTest, CountsOnlyTheFirstDisk) {
  VyrFileInfo r = Rec();
  r.disk_no = 1;
  EXPECT_FALSE(Add(r));
  EXPECT_EQ(cal_->partition_mask, 0u);
}

// The limits as traced here: 150 and 200 KB are refused while 5000 is accepted; a 3-second
// recording is refused and a 4-second one is accepted; zero length and picture files (AV 0) are
// refused.
TEST_F(RecordCalendarTest, SmallShortAndPictureRecordingsMarkNothing) {
  VyrFileInfo r = Rec();
  r.file_len = 150;
  EXPECT_FALSE(Add(r));
  r.file_len = 200;
  EXPECT_FALSE(Add(r));
  r = Rec();
  r.end_time = vyr_time_make(14, 5, 19, 10, 0, 3);  // 3 seconds
  EXPECT_FALSE(Add(r));
  r.end_time = vyr_time_make(14, 5, 19, 10, 0, 4);
  EXPECT_TRUE(Add(r));
  r = Rec();
  r.AV = 0;
  EXPECT_FALSE(Add(r));
  r = Rec();
  r.end_time = r.start_time;
  EXPECT_FALSE(Add(r));
}

// A call whose partition differs from Rec()'s part 1 or whose channel differs from its channel 3
// marks nothing.
TEST_F(RecordCalendarTest, OnlyTheListedPartitionAndChannel) {
  EXPECT_FALSE(Add(Rec(), 0, 3));
  EXPECT_FALSE(Add(Rec(), 1, 2));
  EXPECT_FALSE(Add(Rec(), 4, 3));
  EXPECT_FALSE(Add(Rec(), 1, 32));
}

// Only the start day is marked: the 20th, where the recording ends, stays 0.
TEST_F(RecordCalendarTest, RecordingCrossingMidnightMarksItsStartDay) {
  VyrFileInfo r = Rec();
  r.start_time = vyr_time_make(14, 5, 19, 23, 59, 58);
  r.end_time = vyr_time_make(14, 5, 20, 0, 10, 0);
  ASSERT_TRUE(Add(r));
  EXPECT_NE(record_calendar_channels(*cal_, 1, 2014, 5, 19), 0u);
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, 5, 20), 0u);
}

// This calendar has fewer years than the 2063 that the month calendar holds, so a start in 2063 is
// refused and nothing reads back for it.
TEST_F(RecordCalendarTest, DatesNoCalendarHoldsAreKeptApart) {
  VyrFileInfo r = Rec();
  r.start_time = vyr_time_make(63, 1, 1, 0, 0, 0);
  r.end_time = vyr_time_make(63, 1, 1, 1, 0, 0);
  EXPECT_FALSE(Add(r)) << "2063 lies past the table";
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2063, 1, 1), 0u);
  // A damaged month or day: marked under the date as it stands, apart from
  // the days the panel shows (no partition of the panel's gains a day).
  const struct {
    unsigned month, day;
  } off[] = {{0, 19}, {0, 0}, {13, 1}, {15, 31}, {5, 0}, {12, 0}};
  for (const auto& d : off) {
    r.start_time = vyr_time_make(14, d.month, d.day, 10, 0, 0);
    r.end_time = vyr_time_make(14, d.month, d.day, 11, 0, 0);
    EXPECT_TRUE(Add(r)) << d.month << "-" << d.day;
  }
  // Damaged dates never set partition_mask, which only a mark on a regular day does.
  EXPECT_EQ(cal_->partition_mask, 0u);
  for (const auto& d : off)
    EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, d.month, d.day), 1u << 3) << d.month << "-" << d.day;
  // Only those dates: their neighbours are empty, the calendar's days too.
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, 0, 20), 0u);
  // The neighbours of a damaged date stay empty, so each damaged date is stored on its own.
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, 13, 2), 0u);
  EXPECT_EQ(record_calendar_channels(*cal_, 1, 2014, 5, 1), 0u);
  // Damaged dates are kept per partition: partition 0 sees nothing at 13-1.
  EXPECT_EQ(record_calendar_channels(*cal_, 0, 2014, 13, 1), 0u);
  // The regular days of partition 1 stay all zero for every year, month 0-11 and day 0-30.
  for (unsigned y = 0; y < kCalendarYears; ++y)
    for (unsigned m = 0; m < 12; ++m)
      for (unsigned d = 0; d < 31; ++d) ASSERT_EQ(cal_->days[1][y][m][d], 0u);
}
