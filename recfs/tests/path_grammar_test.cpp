// Recording paths: parsing with bounds, building, kinds and the mount rule.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "recfs/src/adapt/recording_path.h"

namespace {

// The reference path: disk letter a with partition 0 in "idea0", channel folder 003 for channel 2,
// start and end times, type letter R, first cluster in hex and repeat number 0. Example() is the
// structure that builds exactly this string.
const char kExample[] = "/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264";

// Leaves start_minute, start_second, file_type, repeat_no and video at the struct's defaults. The
// expected string shows them as 00.00, [R], [0] and .h264, so changing those defaults changes
// every test built on Example().
RecordingPath Example() {
  RecordingPath p;
  p.disk = 0;
  p.partition = 0;
  p.year = 2014;
  p.month = 5;
  p.day = 19;
  p.channel = 2;
  p.start_hour = 10;
  p.end_hour = 10;
  p.end_minute = 29;
  p.end_second = 59;
  p.has_times = true;
  p.first_cluster = 0x1a2b;
  return p;
}

// Parses into a throwaway structure and keeps only the verdict, for tests that check acceptance
// alone.
bool Parses(const std::string& path) {
  RecordingPath p;
  return parse_recording_path(path.c_str(), &p);
}

}  // namespace

TEST(PathGrammar, ParsesEveryField) {
  RecordingPath p;
  // Folder "ideb3" gives disk 1 and partition 3. Folder 005 gives channel 4, because the folder
  // number is the channel plus one. Letter H gives type 4, and .jpg gives video false. An end time
  // of 00.10.00, earlier than the start, is accepted as it stands.
  ASSERT_TRUE(parse_recording_path(
      "/mnt/ideb3/2021-02-02/005/23.59.58-00.10.00[H][@ffffffff][255].jpg", &p));
  EXPECT_EQ(p.disk, 1u);
  EXPECT_EQ(p.partition, 3u);
  EXPECT_EQ(p.year, 2021u);
  EXPECT_EQ(p.month, 2u);
  EXPECT_EQ(p.day, 2u);
  EXPECT_EQ(p.channel, 4u);
  EXPECT_EQ(p.start_hour, 23u);
  EXPECT_EQ(p.start_minute, 59u);
  EXPECT_EQ(p.start_second, 58u);
  EXPECT_EQ(p.end_hour, 0u);
  EXPECT_EQ(p.end_minute, 10u);
  EXPECT_EQ(p.end_second, 0u);
  EXPECT_TRUE(p.has_times);
  EXPECT_EQ(p.file_type, 4u);
  EXPECT_EQ(p.first_cluster, 0xffffffffu);
  EXPECT_EQ(p.repeat_no, 255u);
  EXPECT_FALSE(p.video);
}

TEST(PathGrammar, BuildsTheExampleAndParsesItBack) {
  // Folder part plus name part make the full path, and parsing the full path back rebuilds the
  // same bytes.
  EXPECT_EQ(recording_path_build(Example()), kExample);
  EXPECT_EQ(recording_folder_build(Example()), "/mnt/idea0/2014-05-19/003/");
  EXPECT_EQ(recording_name_build(Example()), "10.00.00-10.29.59[R][@1a2b][0].h264");
  RecordingPath p;
  ASSERT_TRUE(parse_recording_path(kExample, &p));
  EXPECT_EQ(recording_path_build(p), kExample);
  EXPECT_EQ(p.channel, 2u);
  EXPECT_EQ(p.first_cluster, 0x1a2bu);
}

TEST(PathGrammar, RoundTripsEveryTypeAndBothExtensions) {
  // Covers all five type letters with both extensions. Disk 25 is the last single letter (z),
  // partition 99 has two digits and channel 31 is a two-digit folder, so the round trip is checked
  // at the widest single-letter disk.
  for (unsigned type = 0; type <= 4; ++type) {
    for (bool video : {true, false}) {
      RecordingPath in = Example();
      in.file_type = type;
      in.video = video;
      in.repeat_no = 7;
      in.disk = 25;
      in.partition = 99;
      in.channel = 31;
      RecordingPath out;
      std::string path = recording_path_build(in);
      ASSERT_TRUE(parse_recording_path(path.c_str(), &out)) << path;
      EXPECT_EQ(recording_path_build(out), path);
      EXPECT_EQ(out.file_type, type);
      EXPECT_EQ(out.video, video);
    }
  }
}

TEST(PathGrammar, TypeLetters) {
  // Letters map one-to-one for types 0 to 4. A type past 4 builds as '?', and an unknown letter
  // (lower-case x here) parses as type 0, the same as R.
  EXPECT_EQ(vyr_type_letter(0), 'R');
  EXPECT_EQ(vyr_type_letter(1), 'A');
  EXPECT_EQ(vyr_type_letter(2), 'M');
  EXPECT_EQ(vyr_type_letter(3), 'C');
  EXPECT_EQ(vyr_type_letter(4), 'H');
  EXPECT_EQ(vyr_type_letter(5), '?');
  EXPECT_EQ(vyr_type_from_letter('A'), 1u);
  EXPECT_EQ(vyr_type_from_letter('H'), 4u);
  EXPECT_EQ(vyr_type_from_letter('R'), 0u);
  EXPECT_EQ(vyr_type_from_letter('x'), 0u);
}

TEST(PathGrammar, ChannelFolderZeroMeansAnyChannel) {
  RecordingPath p;
  // Folder 000 yields kRecPathAnyChannel and 001 is channel 0. Folder 257 is refused, since the
  // top channel folder is 256 for channel 255.
  ASSERT_TRUE(parse_recording_path("/mnt/idea0/2014-05-19/000/10.00.00-10.29.59[R][@0][0].h264", &p));
  EXPECT_EQ(p.channel, kRecPathAnyChannel);
  ASSERT_TRUE(parse_recording_path("/mnt/idea0/2014-05-19/001/10.00.00-10.29.59[R][@0][0].h264", &p));
  EXPECT_EQ(p.channel, 0u);
  EXPECT_FALSE(Parses("/mnt/idea0/2014-05-19/257/10.00.00-10.29.59[R][@0][0].h264"));
}

TEST(PathGrammar, MissingNameFieldsCountAsZero) {
  RecordingPath p;
  // Without bracket fields the name still parses, and type, cluster and repeat come out as 0.
  ASSERT_TRUE(parse_recording_path("/mnt/idea0/2014-05-19/003/10.00.00-10.29.59.h264", &p));
  EXPECT_TRUE(p.has_times);
  EXPECT_EQ(p.file_type, 0u);
  EXPECT_EQ(p.first_cluster, 0u);
  EXPECT_EQ(p.repeat_no, 0u);

  // A name with no times at all is accepted for its extension. has_times stays false, and the
  // start time falls back to midnight of the folder's date, with 2014 packed as year 14.
  ASSERT_TRUE(parse_recording_path("/mnt/idea0/2014-05-19/003/recording.h264", &p));
  EXPECT_FALSE(p.has_times);
  EXPECT_EQ(recording_path_start_time(p), vyr_time_make(14, 5, 19, 0, 0, 0));

  // has_times needs both a start and an end. A lone start time is still read into start_hour, but
  // the flag stays false.
  ASSERT_TRUE(parse_recording_path("/mnt/idea0/2014-05-19/003/10.00.00[A].h264", &p));
  EXPECT_FALSE(p.has_times);
  EXPECT_EQ(p.start_hour, 10u);
  EXPECT_EQ(p.file_type, 1u);

  // The trailing repeat field may be left off on its own. The cluster field before it is still
  // read as hex, so "@12" gives 0x12.
  ASSERT_TRUE(parse_recording_path("/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[M][@12].h264", &p));
  EXPECT_EQ(p.file_type, 2u);
  EXPECT_EQ(p.first_cluster, 0x12u);
  EXPECT_EQ(p.repeat_no, 0u);
}

TEST(PathGrammar, RequiresFoldersAndExtension) {
  // Each refusal lacks one piece: an extension other than .h264 or .jpg, the channel folder, the
  // disk folder, the /mnt prefix along with the disk folder, a disk folder of the ide form, any
  // text at all, or a name.
  EXPECT_FALSE(Parses("/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].avi"));
  EXPECT_FALSE(Parses("/mnt/idea0/2014-05-19/10.00.00-10.29.59[R][@1a2b][0].h264"));
  EXPECT_FALSE(Parses("/mnt/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264"));
  EXPECT_FALSE(Parses("2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264"));
  EXPECT_FALSE(Parses("/mnt/x/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264"));
  EXPECT_FALSE(Parses(""));
  EXPECT_FALSE(Parses("/mnt/idea0/2014-05-19/003/"));
}

TEST(PathGrammar, AcceptsThePartitionRelativeForm) {
  RecordingPath p;
  // Without the leading /mnt/ the path may start at the disk folder, which still supplies disk and
  // partition.
  ASSERT_TRUE(parse_recording_path("idea1/2014-05-19/003/10.00.00-10.29.59[R][@1a2b][0].h264", &p));
  EXPECT_EQ(p.partition, 1u);
}

TEST(PathGrammar, FieldsAreBounded) {
  // Digit limits: partition two, year four, month two, channel folder three, each time part two,
  // cluster eight hex digits. An overlong field is refused outright rather than truncated, so
  // "0003" and a 20-digit partition both fail.
  const std::string folder = "/mnt/idea0/2014-05-19/003/";
  // Too many digits: refused, not cut or overflowed.
  EXPECT_FALSE(Parses("/mnt/idea100/2014-05-19/003/10.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses("/mnt/idea99999999999999999999/2014-05-19/003/a.h264"));
  EXPECT_FALSE(Parses("/mnt/idea0/20140-05-19/003/10.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses("/mnt/idea0/2014-005-19/003/10.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses("/mnt/idea0/2014-05-19/0003/10.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "100.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.59[R][@123456789][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.59[R][@1][2147483648].h264"));
  // Out of range.
  EXPECT_FALSE(Parses("/mnt/idea0/1999-05-19/003/10.00.00-10.29.59[R][@1][0].h264"));
  // Years run from 2000 to 2063, so 1999 and 2064 both fail; 2063 is the largest accepted below.
  EXPECT_FALSE(Parses("/mnt/idea0/2064-05-19/003/10.00.00-10.29.59[R][@1][0].h264"));
  // Month 16, day 32, hour 32 and minute or second 64 are the first values past what the parser
  // takes. The damaged-date and damaged-time tests below accept months 13 to 15, hours 24 to 31
  // and minutes or seconds 60 to 63.
  EXPECT_FALSE(Parses("/mnt/idea0/2014-16-19/003/10.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses("/mnt/idea0/2014-05-32/003/10.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "32.00.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.64.00-10.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.64[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-32.29.59[R][@1][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.59[R][@1][256].h264"));
  // Malformed cluster or repeat field.
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.59[R][@zz][0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.59[R][@1a2b[0].h264"));
  EXPECT_FALSE(Parses(folder + "10.00.00-10.29.59[R][@1][x].h264"));
  // The largest values that fit.
  EXPECT_TRUE(Parses("/mnt/idez99/2063-12-31/256/23.59.59-23.59.59[H][@ffffffff][255].h264"));
}

// A damaged directory item can start on any date a packed date-time holds:
// month 0 or 13-15, day 0.  Its path builds, parses back to the same date
// and start time, and its folder is a folder the listing takes.
TEST(PathGrammar, DamagedDatesRoundTrip) {
  // Each case pairs a damaged date with the folder prefix its built path must begin with. rfind
  // from position 0 can match only at the start, so a result of 0 means the path begins with that
  // folder.
  const struct {
    unsigned year, month, day;
    const char* folder;
  } cases[] = {
      {2014, 13, 5, "/mnt/idea0/2014-13-05/003/"}, {2014, 0, 19, "/mnt/idea0/2014-00-19/003/"},
      {2014, 5, 0, "/mnt/idea0/2014-05-00/003/"},  {2063, 15, 31, "/mnt/idea0/2063-15-31/003/"},
      {2000, 0, 0, "/mnt/idea0/2000-00-00/003/"},
  };
  for (const auto& c : cases) {
    RecordingPath p = Example();
    p.year = c.year;
    p.month = c.month;
    p.day = c.day;
    const std::string path = recording_path_build(p);
    EXPECT_EQ(0u, path.rfind(c.folder, 0)) << path;
    RecordingPath back;
    ASSERT_TRUE(parse_recording_path(path.c_str(), &back)) << path;
    EXPECT_EQ(c.month, back.month) << path;
    EXPECT_EQ(c.day, back.day) << path;
    // The packed start time from the built structure and from the parsed one must agree, and
    // unpacking it returns the damaged month and day unchanged.
    EXPECT_EQ(recording_path_start_time(p), recording_path_start_time(back)) << path;
    const PackedDateTime start = recording_path_start_time(back);
    EXPECT_EQ(c.month, vyr_time_month(start));
    EXPECT_EQ(c.day, vyr_time_day(start));
    RecordingPath folder;
    // The folder plus "*" is the listing pattern, so this checks that a damaged-date folder is one
    // the folder parser accepts.
    ASSERT_TRUE(parse_recording_folder((std::string(c.folder) + "*").c_str(), &folder)) << c.folder;
    EXPECT_EQ(c.month, folder.month);
  }
}

// A damaged directory item can hold any time of day a packed date-time
// holds: hours 24-31, minutes and seconds 60-63 (an end of 0xFFFFFFFF reads
// 31.63.63).  The name carries the fields as they stand and parses back to
// them.
TEST(PathGrammar, DamagedTimesOfDayRoundTrip) {
  const struct {
    unsigned sh, sm, ss, eh, em, es;
    const char* name;
  } cases[] = {
      {24, 0, 0, 0, 5, 0, "24.00.00-00.05.00[R][@1a2b][0].h264"},
      {10, 60, 0, 10, 0, 60, "10.60.00-10.00.60[R][@1a2b][0].h264"},
      {23, 59, 63, 24, 0, 0, "23.59.63-24.00.00[R][@1a2b][0].h264"},
      {16, 0, 0, 31, 63, 63, "16.00.00-31.63.63[R][@1a2b][0].h264"},
  };
  for (const auto& c : cases) {
    RecordingPath p = Example();
    p.start_hour = c.sh;
    p.start_minute = c.sm;
    p.start_second = c.ss;
    p.end_hour = c.eh;
    p.end_minute = c.em;
    p.end_second = c.es;
    // Each time part prints as its stored two digits with no carry into the next unit, so hour 24
    // stays "24" and second 63 stays "63".
    EXPECT_EQ(c.name, recording_name_build(p));
    const std::string path = recording_path_build(p);
    RecordingPath back;
    ASSERT_TRUE(parse_recording_path(path.c_str(), &back)) << path;
    EXPECT_TRUE(back.has_times) << path;
    EXPECT_EQ(std::make_tuple(c.sh, c.sm, c.ss, c.eh, c.em, c.es),
              std::make_tuple(back.start_hour, back.start_minute, back.start_second, back.end_hour, back.end_minute,
                              back.end_second))
        << path;
    EXPECT_EQ(recording_path_start_time(p), recording_path_start_time(back)) << path;
    EXPECT_EQ(path, recording_path_build(back));
  }
}

// Each builder returns an empty string rather than a clamped value when a field is beyond what it
// can print. The limits match the parser's: year 2063, month 15, day 31, hour 31, minute and
// second 63, repeat 255, channel 255.
TEST(PathGrammar, BuilderRefusesFieldsOutOfRange) {
  RecordingPath p = Example();
  p.disk = 32;  // past the disk table (disks 26-31 are "aa".."af")
  EXPECT_EQ(recording_path_build(p), "");
  p = Example();
  p.year = 2064;
  EXPECT_EQ(recording_path_build(p), "");
  p = Example();
  p.month = 16;
  EXPECT_EQ(recording_folder_build(p), "");
  p = Example();
  p.day = 32;
  EXPECT_EQ(recording_folder_build(p), "");
  p = Example();
  p.start_hour = 32;
  EXPECT_EQ(recording_name_build(p), "");
  p = Example();
  p.end_minute = 64;
  EXPECT_EQ(recording_name_build(p), "");
  p = Example();
  p.start_second = 64;
  // A bad start second also empties the full path, because the full path contains the name.
  EXPECT_EQ(recording_path_build(p), "");
  p = Example();
  p.repeat_no = 256;
  EXPECT_EQ(recording_name_build(p), "");
  p = Example();
  p.channel = 256;
  EXPECT_EQ(recording_folder_build(p), "");
}

TEST(PathGrammar, StartTimeIsPacked) {
  RecordingPath p;
  ASSERT_TRUE(parse_recording_path(kExample, &p));
  // The packed value takes the folder's date and the name's start time, with the year given as 14
  // for 2014.
  EXPECT_EQ(recording_path_start_time(p), vyr_time_make(14, 5, 19, 10, 0, 0));
}

TEST(PathGrammar, Kinds) {
  // The extension decides first: a .h264 or .jpg name is a recording, even one named
  // WorkDirectory.h264. Failing that, a WorkDirectory component, or anything under it, makes a
  // calendar path, and the rest is other.
  EXPECT_EQ(recording_path_kind(kExample), kRecPathRecording);
  EXPECT_EQ(recording_path_kind("/mnt/idea0/x.jpg"), kRecPathRecording);
  EXPECT_EQ(recording_path_kind("/mnt/idea0/WorkDirectory"), kRecPathCalendar);
  EXPECT_EQ(recording_path_kind("/mnt/idea0/WorkDirectory.h264"), kRecPathRecording);
  EXPECT_EQ(recording_path_kind("/mnt/idea0/2014-05-19/003/a.avi"), kRecPathOther);
  EXPECT_EQ(recording_path_kind("/mnt/idea0/WorkDirectory/a.avi"), kRecPathCalendar);
}

TEST(PathGrammar, OnlyIdeLetterDigitPathsBelongToTheRecorderMount) {
  // Accepted paths begin "/mnt/ide", then one lower-case letter and one or two digits, then the
  // end or a slash. An upper-case letter, a digit in the letter's place, a third digit, trailing
  // letters, another root or a missing leading slash all fail.
  EXPECT_TRUE(is_recorder_mount_path(kExample));
  EXPECT_TRUE(is_recorder_mount_path("/mnt/idea0"));
  EXPECT_TRUE(is_recorder_mount_path("/mnt/idea0/"));
  EXPECT_TRUE(is_recorder_mount_path("/mnt/idez12/WorkDirectory"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/usb/video.h264"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/ide"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/idea"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/ideA0/x"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/ide00/x"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/idea0x/x"));
  EXPECT_FALSE(is_recorder_mount_path("/mnt/idea123/x"));
  EXPECT_FALSE(is_recorder_mount_path("/mntx/idea0/x"));
  EXPECT_FALSE(is_recorder_mount_path("/media/idea0/x"));
  EXPECT_FALSE(is_recorder_mount_path("idea0/2014-05-19"));
}

TEST(PathGrammar, SearchFolder) {
  RecordingPath p;
  // A search folder ends at the channel folder's slash, with or without a trailing "*". Without
  // that slash, or without the channel folder, it is refused. Folder 032 gives channel 31.
  ASSERT_TRUE(parse_recording_folder("/mnt/idea0/2014-05-19/001/*", &p));
  EXPECT_EQ(p.disk, 0u);
  EXPECT_EQ(p.partition, 0u);
  EXPECT_EQ(p.year, 2014u);
  EXPECT_EQ(p.month, 5u);
  EXPECT_EQ(p.day, 19u);
  EXPECT_EQ(p.channel, 0u);
  ASSERT_TRUE(parse_recording_folder("/mnt/idec2/2014-05-19/032/", &p));
  EXPECT_EQ(p.disk, 2u);
  EXPECT_EQ(p.partition, 2u);
  EXPECT_EQ(p.channel, 31u);
  EXPECT_FALSE(parse_recording_folder("/mnt/idea0/2014-05-19/*", &p));
  EXPECT_FALSE(parse_recording_folder("/mnt/idea0/2014-05-19/001", &p));
}

TEST(PathGrammar, CalendarPath) {
  // Both start at 9 so the test can see that a successful parse overwrote them with 0.
  unsigned disk = 9, part = 9;
  ASSERT_TRUE(parse_calendar_path("/mnt/idea0/WorkDirectory", &disk, &part));
  EXPECT_EQ(disk, 0u);
  EXPECT_EQ(part, 0u);
  ASSERT_TRUE(parse_calendar_path("/mnt/ideb2/WorkDirectory", &disk, &part));
  EXPECT_EQ(disk, 1u);
  EXPECT_EQ(part, 2u);
  EXPECT_FALSE(parse_calendar_path("/mnt/WorkDirectory", &disk, &part));
  EXPECT_FALSE(parse_calendar_path("WorkDirectory", &disk, &part));
  EXPECT_FALSE(parse_calendar_path("/mnt/idea0/Other", &disk, &part));
  // Disk 3 prints as d and the partition digit follows it. Disk 32 yields an empty string, just as
  // the path builder refuses it.
  EXPECT_EQ(calendar_path_build(0, 0), "/mnt/idea0/WorkDirectory");
  EXPECT_EQ(calendar_path_build(3, 1), "/mnt/ided1/WorkDirectory");
  EXPECT_EQ(calendar_path_build(26, 0), "/mnt/ideaa0/WorkDirectory");
  EXPECT_EQ(calendar_path_build(32, 0), "");
}

TEST(PathGrammar, BracketField) {
  const char* b = nullptr;
  const char* e = nullptr;
  const char text[] = "10.00.00[AB]rest";
  // Returns the character after ']' and sets b and e to bound the text between the brackets. It
  // returns null when there is no '[', or when no ']' follows the '[', as in "close] [".
  const char* after = parse_bracket_field(text, &b, &e);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(std::string(b, e), "AB");
  EXPECT_STREQ(after, "rest");
  EXPECT_EQ(parse_bracket_field("no bracket", &b, &e), nullptr);
  EXPECT_EQ(parse_bracket_field("open [only", &b, &e), nullptr);
  EXPECT_EQ(parse_bracket_field("close] [", &b, &e), nullptr);
}
