// The cut's span and names: which times give "TimeError", how a recording
// that crosses midnight is read, and the output names.
#include <gtest/gtest.h>

#include "player/cut/cut_rules.h"

namespace {

RecordingPath recording(const char* path) {
  RecordingPath r;
  EXPECT_TRUE(parse_recording_path(path, &r)) << path;
  return r;
}

const char kHalfHour[] = "/mnt/idea0/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264";
const char kMidnight[] = "/mnt/idea0/2021-01-31/001/23.40.00-00.20.00[R][@1a2b][0].h264";

PackedDateTime at(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return vyr_time_make(y - 2000, mo, d, h, mi, s);
}

TEST(CutSpan, TimesInsideTheRecordingOnlyAndStartBeforeEnd) {
  struct Case {
    CutTimes t;
    bool ok;
    bool outside;  // not ok because the span leaves the recording
    bool not_a_time = false;
  } cases[] = {
      {{10, 5, 0, 10, 10, 0}, true, false},
      {{10, 0, 0, 10, 30, 0}, true, false},    // the whole recording
      {{10, 10, 0, 10, 5, 0}, false, false},   // end before start
      {{10, 5, 0, 10, 5, 0}, false, false},    // empty span
      {{10, 30, 0, 10, 20, 0}, false, false},  // end before a start at the recording's end
      {{10, 5, 0, 10, 30, 1}, false, true},    // end after the recording
      {{10, 31, 0, 10, 40, 0}, false, true},   // wholly after
      {{9, 59, 59, 10, 5, 0}, false, true},    // start before the recording
      {{9, 0, 0, 9, 30, 0}, false, true},      // wholly before
      {{24, 0, 0, 10, 5, 0}, false, false, true},    // not a time
      {{10, 60, 0, 10, 61, 0}, false, false, true},  // not a time
      {{10, 5, -1, 10, 6, 0}, false, false, true},
      {{10, 5, 0, 10, 6, 60}, false, false, true},
  };
  const RecordingPath r = recording(kHalfHour);
  EXPECT_EQ(cut_recording_seconds(r), 1800);
  for (const Case& c : cases) {
    const CutSpan s = cut_span(r, c.t);
    EXPECT_EQ(s.not_a_time, c.not_a_time) << c.t.sh << ":" << c.t.sm << ":" << c.t.ss << " - " << c.t.es;
    EXPECT_EQ(s.outside, c.outside) << c.t.sh << ":" << c.t.sm << ":" << c.t.ss << " - " << c.t.eh << ":" << c.t.em;
    EXPECT_EQ(s.ok, c.ok) << c.t.sh << ":" << c.t.sm << ":" << c.t.ss << " - " << c.t.eh << ":" << c.t.em << ":"
                          << c.t.es;
  }
  const CutSpan s = cut_span(r, {10, 5, 0, 10, 10, 0});
  EXPECT_EQ(s.rel_start, 300);
  EXPECT_EQ(s.rel_end, 600);
  EXPECT_EQ(s.start, at(2021, 2, 2, 10, 5, 0));
  EXPECT_EQ(s.end, at(2021, 2, 2, 10, 10, 0));
}

TEST(CutSpan, ARecordingOverMidnightEndsOrLiesWhollyOnTheNextDay) {
  const RecordingPath r = recording(kMidnight);
  EXPECT_EQ(cut_recording_seconds(r), 2400);
  // Start 23:50, end 00:10: the end is on 2021-02-01.
  CutSpan s = cut_span(r, {23, 50, 0, 0, 10, 0});
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.start, at(2021, 1, 31, 23, 50, 0));
  EXPECT_EQ(s.end, at(2021, 2, 1, 0, 10, 0));
  // Wholly after midnight (start hour 0): both ends on the next day.
  s = cut_span(r, {0, 5, 0, 0, 10, 0});
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.start, at(2021, 2, 1, 0, 5, 0));
  EXPECT_EQ(s.end, at(2021, 2, 1, 0, 10, 0));
  // A span before midnight; spans that leave the recording on either side.
  EXPECT_TRUE(cut_span(r, {23, 41, 0, 23, 59, 59}).ok);
  EXPECT_FALSE(cut_span(r, {23, 30, 0, 23, 50, 0}).ok);
  EXPECT_FALSE(cut_span(r, {0, 10, 0, 0, 25, 0}).ok);
  EXPECT_FALSE(cut_span(r, {0, 10, 0, 23, 50, 0}).ok);  // end before start on the recording's clock
  EXPECT_FALSE(cut_span(r, {0, 10, 0, 23, 50, 0}).outside);
  EXPECT_TRUE(cut_span(r, {0, 10, 0, 0, 25, 0}).outside);
  // Month and year ends roll too.
  const RecordingPath y = recording("/mnt/idea0/2021-12-31/001/23.59.00-00.01.00[R][@1][0].h264");
  s = cut_span(y, {23, 59, 30, 0, 0, 30});
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.end, at(2022, 1, 1, 0, 0, 30));
}

TEST(CutSpan, NamesAreTheRecordingsDateAndTheEnteredTimes) {
  const RecordingPath r = recording(kHalfHour);
  const CutTimes t{10, 5, 0, 10, 10, 0};
  EXPECT_EQ(cut_base_name(r, t), "20210202_10.05.00_10.10.00");
  EXPECT_EQ(cut_join("/home/me/cuts/", cut_base_name(r, t) + cut_extension(kCutFormatH264)),
            "/home/me/cuts/20210202_10.05.00_10.10.00.h264");
  // A typed folder without a final "/" is joined with one.
  EXPECT_EQ(cut_join("/home/me/cuts", "x.avi"), "/home/me/cuts/x.avi");
  EXPECT_STREQ(cut_extension(kCutFormatAvi), ".avi");
  EXPECT_STREQ(cut_extension(kCutFormatMp4), ".mp4");
  // The midnight case keeps the recording's own date in the name.
  EXPECT_EQ(cut_base_name(recording(kMidnight), {23, 50, 0, 0, 10, 0}), "20210131_23.50.00_00.10.00");
}

TEST(CutSpan, EditTextsReadAsNumbers) {
  EXPECT_EQ(cut_edit_value("07"), 7);
  EXPECT_EQ(cut_edit_value(" 5"), 5);
  EXPECT_EQ(cut_edit_value("ab"), 0);
  EXPECT_EQ(cut_edit_value(""), 0);
  EXPECT_EQ(cut_edit_value("1x"), 1);
  EXPECT_EQ(cut_edit_value("-3"), -3);
}

}  // namespace
