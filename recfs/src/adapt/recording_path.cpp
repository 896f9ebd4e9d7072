// recfs/src/adapt/recording_path.cpp -- parsing and building recording paths.
#include "recfs/src/adapt/recording_path.h"

#include <cstdio>
#include <cstring>

namespace {

const char kTypeLetters[] = "RAMCH";
const char kCalendarName[] = "WorkDirectory";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 1 to max_digits decimal digits at *p (not past end).  A further
// digit right after them fails the read, so no field is ever cut short.
bool read_dec(const char** p, const char* end, int max_digits, unsigned* value) {
  const char* s = *p;
  unsigned v = 0;
  int n = 0;
  while (s < end && is_digit(*s)) {
    if (n == max_digits) return false;
    v = v * 10 + static_cast<unsigned>(*s - '0');
    ++s;
    ++n;
  }
  if (n == 0) return false;
  *p = s;
  *value = v;
  return true;
}

// Reads 1 to 8 hexadecimal digits (a 32-bit value), bounded like read_dec.
bool read_hex32(const char** p, const char* end, uint32_t* value) {
  const char* s = *p;
  uint32_t v = 0;
  int n = 0;
  while (s < end && hex_value(*s) >= 0) {
    if (n == 8) return false;
    v = (v << 4) | static_cast<uint32_t>(hex_value(*s));
    ++s;
    ++n;
  }
  if (n == 0) return false;
  *p = s;
  *value = v;
  return true;
}

bool take(const char** p, const char* end, char c) {
  if (*p < end && **p == c) {
    ++*p;
    return true;
  }
  return false;
}

bool ends_with(const char* s, size_t len, const char* suffix) {
  size_t n = std::strlen(suffix);
  return len >= n && std::memcmp(s + len - n, suffix, n) == 0;
}

// The component that ends at `end` (exclusive): it starts after the
// previous "/" or at the start of the path.
const char* component_begin(const char* path, const char* end) {
  const char* b = end;
  while (b > path && b[-1] != '/') --b;
  return b;
}

// The end of the component before the one that starts at `begin`, or null
// when `begin` is the first component.
const char* previous_component_end(const char* path, const char* begin) {
  return begin > path ? begin - 1 : nullptr;
}

// Every time of day a packed date-time can carry: hours 0-31, minutes and
// seconds 0-63.  A damaged directory item may hold hour 24 or more, minute
// or second 60 or more (an end of 0xFFFFFFFF reads 31.63.63); the listing
// names such a recording by the fields as they stand, so the parser takes
// them back and the recording opens by its listed path.
bool valid_time_of_day(unsigned h, unsigned m, unsigned s) {
  return h <= kRecPathMaxHour && m <= kRecPathMaxMinute && s <= kRecPathMaxSecond;
}

// Every date a packed date-time can carry.  A damaged directory item may
// start in month 0 or 13-15 or on day 0; the listing names such a
// recording by its date, so the parser takes the date back and the
// recording opens by its listed path.
bool valid_date(unsigned year, unsigned month, unsigned day) {
  return year >= kRecPathMinYear && year <= kRecPathMaxYear && month <= kRecPathMaxMonth &&
         day <= kRecPathMaxDay;
}

// "hh.mm.ss" with one or two digits per field.
bool read_time_of_day(const char** p, const char* end, unsigned* h, unsigned* m, unsigned* s) {
  const char* q = *p;
  if (!read_dec(&q, end, 2, h) || !take(&q, end, '.') || !read_dec(&q, end, 2, m) ||
      !take(&q, end, '.') || !read_dec(&q, end, 2, s))
    return false;
  *p = q;
  return true;
}

// Channel folder: one to three digits, channel + 1; "000" is any channel.
bool parse_channel_folder(const char* b, const char* e, unsigned* channel) {
  unsigned v = 0;
  if (!read_dec(&b, e, 3, &v) || b != e || v > kRecPathAnyChannel + 1) return false;
  *channel = v == 0 ? kRecPathAnyChannel : v - 1;
  return true;
}

// The three folders above the last component (a name or a mask, starting at
// name_begin): channel, date and partition.  Fills those fields of *out.
bool parse_folders(const char* path, const char* name_begin, RecordingPath* out) {
  const char* e = previous_component_end(path, name_begin);
  if (!e) return false;
  const char* b = component_begin(path, e);
  if (!parse_channel_folder(b, e, &out->channel)) return false;
  e = previous_component_end(path, b);
  if (!e) return false;
  b = component_begin(path, e);
  if (!parse_date_folder(b, e, &out->year, &out->month, &out->day)) return false;
  e = previous_component_end(path, b);
  if (!e) return false;
  b = component_begin(path, e);
  return parse_partition_folder(b, e, &out->disk, &out->partition);
}

// The name "hh.mm.ss-hh.mm.ss[T][@X][R].E" in [b, e).
bool parse_name(const char* b, const char* e, RecordingPath* out) {
  size_t len = static_cast<size_t>(e - b);
  if (ends_with(b, len, ".h264")) {
    out->video = true;
  } else if (ends_with(b, len, ".jpg")) {
    out->video = false;
  } else {
    return false;
  }
  // Times are absent when the name does not begin with a digit; present
  // ones must read whole and in range.
  const char* p = b;
  if (p < e && is_digit(*p)) {
    if (!read_time_of_day(&p, e, &out->start_hour, &out->start_minute, &out->start_second) ||
        !valid_time_of_day(out->start_hour, out->start_minute, out->start_second))
      return false;
    if (take(&p, e, '-')) {
      if (!read_time_of_day(&p, e, &out->end_hour, &out->end_minute, &out->end_second) ||
          !valid_time_of_day(out->end_hour, out->end_minute, out->end_second))
        return false;
      out->has_times = true;
    }
  }
  // The type field is the first bracket pair after the times; the cluster
  // and repeat number follow it directly as "[@X][R]".
  const char* fb = nullptr;
  const char* fe = nullptr;
  const char* after = parse_bracket_field(p, &fb, &fe);  // the name ends the path
  if (!after) return true;
  out->file_type = fe > fb ? vyr_type_from_letter(*fb) : 0;
  p = after;
  if (!(take(&p, e, '[') && take(&p, e, '@'))) return true;
  if (!read_hex32(&p, e, &out->first_cluster) || !take(&p, e, ']')) return false;
  if (!take(&p, e, '[')) return true;
  if (!read_dec(&p, e, 3, &out->repeat_no) || out->repeat_no > kRecPathMaxRepeat ||
      !take(&p, e, ']'))
    return false;
  return true;
}

bool buildable(const RecordingPath& p) {
  return p.disk <= kRecPathMaxDisk && p.partition <= kRecPathMaxPartition &&
         valid_date(p.year, p.month, p.day) && p.channel <= kRecPathAnyChannel &&
         valid_time_of_day(p.start_hour, p.start_minute, p.start_second) &&
         valid_time_of_day(p.end_hour, p.end_minute, p.end_second) &&
         p.repeat_no <= kRecPathMaxRepeat;
}

}  // namespace

char vyr_type_letter(unsigned file_type) {
  return file_type < sizeof(kTypeLetters) - 1 ? kTypeLetters[file_type] : '?';
}

unsigned vyr_type_from_letter(char letter) {
  switch (letter) {
    case 'A': return 1;
    case 'M': return 2;
    case 'C': return 3;
    case 'H': return 4;
    default: return 0;
  }
}

PackedDateTime recording_path_start_time(const RecordingPath& p) {
  return vyr_time_make(p.year - kRecPathMinYear, p.month, p.day, p.start_hour, p.start_minute,
                       p.start_second);
}

RecordingPathKind recording_path_kind(const char* path) {
  size_t len = std::strlen(path);
  if (ends_with(path, len, ".h264") || ends_with(path, len, ".jpg")) return kRecPathRecording;
  if (std::strstr(path, kCalendarName)) return kRecPathCalendar;
  return kRecPathOther;
}

bool parse_partition_folder(const char* begin, const char* end, unsigned* disk,
                            unsigned* partition) {
  const char* p = begin;
  if (end - p < 5 || std::memcmp(p, "ide", 3) != 0) return false;
  p += 3;
  auto lower = [end](const char* c) { return c < end && *c >= 'a' && *c <= 'z'; };
  if (!lower(p)) return false;
  unsigned d = static_cast<unsigned>(*p - 'a');
  ++p;
  if (lower(p)) {  // a second letter: disks from the 27th on
    d = (d + 1) * 26 + static_cast<unsigned>(*p - 'a');
    ++p;
    if (d > kRecPathMaxDisk) return false;
  }
  unsigned part = 0;
  if (!read_dec(&p, end, 2, &part) || p != end) return false;
  *disk = d;
  *partition = part;
  return true;
}

bool parse_date_folder(const char* begin, const char* end, unsigned* year, unsigned* month,
                       unsigned* day) {
  const char* p = begin;
  if (!read_dec(&p, end, 4, year) || !take(&p, end, '-') || !read_dec(&p, end, 2, month) ||
      !take(&p, end, '-') || !read_dec(&p, end, 2, day) || p != end)
    return false;
  return valid_date(*year, *month, *day);
}

std::string recording_disk_name(unsigned disk) {
  if (disk > kRecPathMaxDisk) return std::string();
  if (disk < 26) return std::string(1, static_cast<char>('a' + disk));
  return {static_cast<char>('a' + disk / 26 - 1), static_cast<char>('a' + disk % 26)};
}

bool is_recorder_mount_path(const char* path) {
  static const char kPrefix[] = "/mnt/";
  if (std::strncmp(path, kPrefix, sizeof(kPrefix) - 1) != 0) return false;
  const char* b = path + sizeof(kPrefix) - 1;
  const char* e = std::strchr(b, '/');
  if (!e) e = b + std::strlen(b);
  unsigned disk = 0, partition = 0;
  return parse_partition_folder(b, e, &disk, &partition);
}

bool parse_recording_path(const char* path, RecordingPath* out) {
  *out = RecordingPath();
  const char* e = path + std::strlen(path);
  const char* b = component_begin(path, e);
  return parse_name(b, e, out) && parse_folders(path, b, out);
}

bool parse_recording_folder(const char* pattern, RecordingPath* out) {
  *out = RecordingPath();
  const char* e = pattern + std::strlen(pattern);
  return parse_folders(pattern, component_begin(pattern, e), out);
}

bool parse_calendar_path(const char* path, unsigned* disk, unsigned* partition) {
  if (!std::strstr(path, kCalendarName)) return false;
  const char* e = previous_component_end(path, component_begin(path, path + std::strlen(path)));
  if (!e) return false;
  return parse_partition_folder(component_begin(path, e), e, disk, partition);
}

const char* parse_bracket_field(const char* text, const char** field_begin,
                                const char** field_end) {
  const char* open = std::strchr(text, '[');
  if (!open) return nullptr;
  const char* close = std::strchr(open + 1, ']');
  if (!close) return nullptr;
  *field_begin = open + 1;
  *field_end = close;
  return close + 1;
}

std::string recording_name_build(const RecordingPath& p) {
  if (!buildable(p)) return std::string();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%02u-%02u.%02u.%02u[%c][@%x][%u].%s", p.start_hour,
                p.start_minute, p.start_second, p.end_hour, p.end_minute, p.end_second,
                vyr_type_letter(p.file_type), static_cast<unsigned>(p.first_cluster), p.repeat_no,
                p.video ? "h264" : "jpg");
  return buf;
}

std::string recording_folder_build(const RecordingPath& p) {
  if (!buildable(p)) return std::string();
  char buf[64];
  std::snprintf(buf, sizeof buf, "/mnt/ide%s%u/%04u-%02u-%02u/%03u/",
                recording_disk_name(p.disk).c_str(), p.partition, p.year, p.month, p.day,
                p.channel + 1);
  return buf;
}

std::string recording_path_build(const RecordingPath& p) {
  if (!buildable(p)) return std::string();
  return recording_folder_build(p) + recording_name_build(p);
}

std::string calendar_path_build(unsigned disk, unsigned partition) {
  if (disk > kRecPathMaxDisk || partition > kRecPathMaxPartition) return std::string();
  char buf[48];
  std::snprintf(buf, sizeof buf, "/mnt/ide%s%u/%s", recording_disk_name(disk).c_str(), partition,
                kCalendarName);
  return buf;
}

bool recording_path_names(const RecordingPath& p, RecordingPathMatch how, unsigned channel, PackedDateTime start,
                          PackedDateTime end, unsigned repeat_no) {
  if (p.channel != kRecPathAnyChannel && p.channel != channel) return false;
  if (p.start_hour != vyr_time_hour(start) || p.start_minute != vyr_time_minute(start) ||
      p.start_second != vyr_time_second(start))
    return false;
  if (p.has_times && (p.end_hour != vyr_time_hour(end) || p.end_minute != vyr_time_minute(end) ||
                      p.end_second != vyr_time_second(end)))
    return false;
  if (p.repeat_no != 0 && p.repeat_no != repeat_no) return false;
  // Dates compare as packed year, month and day, the order of the disk.
  const PackedDateTime named = recording_path_start_time(p);
  const uint32_t day = vyr_time_date(named), first = vyr_time_date(start), last = vyr_time_date(end);
  // The start date as it stands: the folder the listing writes.
  if (day == first) return true;
  if (how == kRecPathByTime) return false;
  // A later day of the calendar up to the end date, when start and end are
  // both moments of the calendar in their order.  A damaged start or end (a
  // month 13, an end of 0xFFFFFFFF, an end before the start) bounds no span
  // of days, and a folder that is no calendar day (June 0th, February 30th)
  // lies in none.
  return vyr_time_is_calendar_moment(start) && vyr_time_is_calendar_moment(end) && start <= end &&
         first < day && day <= last && vyr_time_is_calendar_day(named);
}
