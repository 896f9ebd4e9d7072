/*
 * Pure helpers for the cut. They do time arithmetic on seconds of the day, wrapping at midnight,
 * and check that six entered fields name a span inside a recording, turning it into offsets and
 * date-times. They also build the output name and path, parse an edit's text and word a conversion
 * result. cut_span takes the recording's length from cut_recording_seconds and anchors both
 * offsets on the recording's start time.
 */
#include "player/cut/cut_rules.h"

#include <cctype>
#include <cstdio>

#include "player/convert/convert.h"
#include "player/language/init_language.h"

namespace {

constexpr int kDay = 86400;

int seconds_of_day(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// Hours must be 0..23 and minutes and seconds 0..59; a value outside these sets not_a_time rather
// than wrapping.
bool valid_time(int h, int m, int s) { return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59; }

}  // namespace

int cut_recording_seconds(const RecordingPath& r) {
  const int start = seconds_of_day(int(r.start_hour), int(r.start_minute), int(r.start_second));
  const int end = seconds_of_day(int(r.end_hour), int(r.end_minute), int(r.end_second));
  const int d = end - start;
  // An end earlier in the day than the start means the recording crosses midnight: 23:50:00 to
  // 00:10:00 gives 600 − 85800 = −85200, plus a day, 1200 seconds.
  return d < 0 ? d + kDay : d;
}

CutSpan cut_span(const RecordingPath& r, const CutTimes& t) {
  CutSpan span;
  // With no times in the recording's name every flag stays false, which callers read as a plain
  // time error.
  if (!r.has_times) return span;
  if (!valid_time(t.sh, t.sm, t.ss) || !valid_time(t.eh, t.em, t.es)) {
    span.not_a_time = true;
    return span;
  }
  const int file_start = seconds_of_day(int(r.start_hour), int(r.start_minute), int(r.start_second));
  const int duration = cut_recording_seconds(r);
  auto relative = [&](int h, int m, int s) {
    // Each entered time is placed on or after the recording's start: for a start of 23:50:00,
    // 00:05:00 gives 300 − 85800 + 86400 = 900.
    const int d = seconds_of_day(h, m, s) - file_start;
    return d < 0 ? d + kDay : d;
  };
  span.rel_start = relative(t.sh, t.sm, t.ss);
  span.rel_end = relative(t.eh, t.em, t.es);
  span.outside = span.rel_start > duration || span.rel_end > duration;
  // Offsets beyond the length set outside, but a start at or after the end only leaves ok false;
  // the date-times are filled in only for a valid span.
  if (!(span.rel_start < span.rel_end && span.rel_end <= duration)) return span;
  const PackedDateTime file_start_time = recording_path_start_time(r);
  span.start = vyr_time_add(file_start_time, span.rel_start);
  span.end = vyr_time_add(file_start_time, span.rel_end);
  span.ok = true;
  return span;
}

std::string cut_base_name(const RecordingPath& r, const CutTimes& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04u%02u%02u_%02d.%02d.%02d_%02d.%02d.%02d", r.year, r.month, r.day, t.sh, t.sm,
                t.ss, t.eh, t.em, t.es);
  return buf;
}

std::string cut_join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

const char* cut_extension(int format) {
  switch (format) {
    case kCutFormatAvi:
      return ".avi";
    case kCutFormatMp4:
      return ".mp4";
    default:
      return ".h264";
  }
}

int cut_edit_value(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  // Reading stops once the value reaches a million, so long input cannot overflow; "12ab" gives
  // 12, "ab" gives 0.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1000000; ++i)
    value = value * 10 + (text[i] - '0');
  return int(negative ? -value : value);
}

std::string convert_result_text(int r) {
  const CInitLanguage* lang = CInitLanguage::Instance();
  switch (r) {
    case CONVERT_OK:
      return {};
    case CONVERT_EMPTY_INPUT:
      return lang->Translate("Translate.NoVideoFile");
    case CONVERT_SPLIT_FAILED:
      return lang->Translate("Translate.AnalyFail");
    case CONVERT_AAC_FAILED:
      return lang->Translate("Translate.AudioNotSupport");
    default:
      return lang->Translate("Translate.TranslateFail") + ": " + std::to_string(r);
  }
}
