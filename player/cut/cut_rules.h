// The cut's rules as pure functions: which span of a recording the six
// entered times name, and the names of the files a cut writes.
#pragma once

#include <string>

#include "base/packed_datetime.h"
#include "recfs/src/adapt/recording_path.h"

// Output formats of the cut and the copy (the order of their format lists).
enum CutFormat : int {
  kCutFormatH264 = 0,
  kCutFormatAvi = 1,
  kCutFormatMp4 = 2,
};

// The six entered values: start hour, minute, second, end hour, minute,
// second.
struct CutTimes {
  int sh = 0, sm = 0, ss = 0;
  int eh = 0, em = 0, es = 0;
};

// The span the times name in a recording (its name gives date, start and
// end). Times are read on the recording's clock from its start: a time of
// day before the recording's start time lies on the next day, so a span of
// a recording that crosses midnight may end, or lie wholly, after midnight.
// The span must start at or after the recording's start, end after it
// starts and end no later than the recording.
struct CutSpan {
  bool ok = false;           // false: "TimeError"
  bool outside = false;      // not ok because the start or the end lies outside the recording
  bool not_a_time = false;   // not ok because a field is no time of day (hour 24, minute 60, ...)
  int rel_start = 0;         // seconds from the recording's start
  int rel_end = 0;
  PackedDateTime start = 0;  // the span as date-times
  PackedDateTime end = 0;
};
CutSpan cut_span(const RecordingPath& recording, const CutTimes& times);

// The recording's length in seconds from its name (a recording that ends
// at an earlier time of day than it starts ends the next day).
int cut_recording_seconds(const RecordingPath& recording);

// The base name of a cut: "%04d%02d%02d_%02d.%02d.%02d_%02d.%02d.%02d" of
// the recording's date and the entered start and end times.
std::string cut_base_name(const RecordingPath& recording, const CutTimes& times);

// folder + "/" (unless it ends with one) + name.
std::string cut_join(const std::string& folder, const std::string& name);

// The extension of a format: ".h264", ".avi", ".mp4".
const char* cut_extension(int format);

// Reads an edit's text as the cut does: a text that is not a number counts
// as 0 (leading digits count, as a C library conversion reads them).
int cut_edit_value(const std::string& text);

// The text shown for a failed MP4 conversion (a result of
// convert_record_file other than 1), translated; "" for success.
std::string convert_result_text(int result);
