/*
 * Builds the texts, filters, names and paths of the recordings panel as stateless functions over
 * plain values. Node texts, recording names and channel folders are all printed through one local
 * formatter, and panel_parse_path and panel_sync_reference read the same layouts back with sscanf,
 * so a format changed on one side must change on the other. The sync functions compare recording
 * names by start time only. PanelSyncTable collects the matched full paths in a fixed array of
 * fixed-width entries.
 */
#include "player/panel/record_panel_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recfs/src/adapt/recording_path.h"

namespace {

template <class... Args>
std::string format(const char* fmt, Args... args) {
  // Output is capped by this 160-byte buffer. snprintf returns the length it would have written,
  // so a 200-character result is cut to its first 159 characters, and a negative return (an
  // encoding error) gives an empty string.
  char buf[160];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return {};
  return std::string(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

std::string panel_disk_text(int drive_number) { return format("PhysicalDrive%d", drive_number); }
std::string panel_partition_text(unsigned partition) { return format("idea%u", partition); }
std::string panel_day_text(unsigned year, unsigned month, unsigned day) {
  return format("%04u-%02u-%02u", year, month, day);
}
std::string panel_channel_text(unsigned channel_folder) { return format("%03u", channel_folder); }

PanelImages panel_images(int level) {
  switch (level) {
    case kPanelDisk:
      return {0, 0};
    case kPanelRecording:
      return {2, 2};
    case kPanelListEnd:
      return {-1, -1};
    default:
      return {4, 5};
  }
}

bool panel_accept_record(const VyrFileInfo& r, unsigned partition, unsigned channel_folder) {
  if (r.disk_no != kPanelRecorderDisk) return false;
  // A record whose end time equals or precedes its start time is rejected.
  if (r.part != partition || vyr_time_compare(r.end_time, r.start_time) <= 0) return false;
  if (r.AV == 0) return false;
  // Folders are numbered from 1 and record channels from 0, so folder 3 takes channel 2. Folder 0
  // is rejected before the subtraction so the unsigned value cannot wrap.
  if (channel_folder == 0 || r.channel != channel_folder - 1) return false;
  if (r.file_len <= 200) return false;
  const int seconds = vyr_time_diff(r.end_time, r.start_time);
  if (seconds <= 3) return false;
  // For example, 45 seconds with a file_len of 3000 is dropped, while 20 seconds with 3000 is
  // kept.
  if (seconds > 30 && r.file_len < 4000) return false;
  return true;
}

std::string panel_record_name(const VyrFileInfo& r) {
  char letter = vyr_type_letter(r.alarm);
  // An alarm value without a letter of its own is shown as 'R'.
  if (letter == '?') letter = 'R';
  // The cluster is printed in lowercase hex without leading zeros; the trailing "[0]" is fixed
  // text.
  return format("%02u.%02u.%02u-%02u.%02u.%02u[%c][@%x][0].h264", vyr_time_hour(r.start_time),
                vyr_time_minute(r.start_time), vyr_time_second(r.start_time), vyr_time_hour(r.end_time),
                vyr_time_minute(r.end_time), vyr_time_second(r.end_time), letter, r.first_cluster_no);
}

std::string panel_item_path(const std::vector<std::string>& texts) {
  std::string path;
  for (const std::string& t : texts) {
    // A slash is added only between texts, never doubled: {"a/", "b"} and {"a", "b"} both give
    // "a/b".
    if (!path.empty() && path.back() != '/') path += '/';
    path += t;
  }
  return path;
}

std::string panel_relative_path(const std::vector<std::string>& texts) {
  size_t from = texts.size();
  // Searches from the last text upward, so the deepest text containing "ide" wins. With an empty
  // vector, "i-- > 0" fails at once.
  for (size_t i = texts.size(); i-- > 0;) {
    if (texts[i].find("ide") != std::string::npos) {
      from = i;
      break;
    }
  }
  if (from == texts.size()) return {};
  std::string path = texts[from];
  for (size_t i = from + 1; i < texts.size(); ++i) path += "/" + texts[i];
  return path;
}

PanelPathFields panel_parse_path(const std::string& path) {
  PanelPathFields f;
  const size_t at = path.find("ide");
  if (at == std::string::npos) return f;
  // sscanf stops at the first mismatch and returns how many values it stored:
  // "idea0/2014-05-19/003" gives 5, and a full recording name gives 11. An input that ends before
  // the first conversion makes it return EOF, which is stored as 0.
  const int n = std::sscanf(path.c_str() + at, "idea%2u/%4u-%2u-%2u/%3u/%2u.%2u.%2u-%2u.%2u.%2u", &f.partition,
                            &f.year, &f.month, &f.day, &f.channel, &f.start_hour, &f.start_minute,
                            &f.start_second, &f.end_hour, &f.end_minute, &f.end_second);
  f.fields = n < 0 ? 0 : n;
  return f;
}

std::string panel_channel_folder(unsigned partition, unsigned year, unsigned month, unsigned day,
                                 unsigned channel_folder) {
  return format("/mnt/idea%u/%04u-%02u-%02u/%03u/", partition, year, month, day, channel_folder);
}

std::vector<PanelMenuItem> panel_menu_items(int level) {
  switch (level) {
    case kPanelPartition:
      return {{"CopyTo", ID_PANEL_COPY_TO}};
    case kPanelDay:
    case kPanelChannel:
      return {{"CopyTo", ID_PANEL_COPY_TO}, {"SyncPlay", ID_PANEL_SYNC_PLAY}};
    case kPanelRecording:
      return {{"CopyTo", ID_PANEL_COPY_TO}, {"SyncPlay", ID_PANEL_SYNC_PLAY}, {"CutTo", ID_PANEL_CUT_TO}};
    default:
      return {};
  }
}

bool panel_sync_reference(const std::string& name, PanelSyncRef* ref) {
  unsigned v[6] = {};
  // All six numbers must read, but only the start time is kept.
  if (std::sscanf(name.c_str(), "%2u.%2u.%2u-%2u.%2u.%2u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  ref->hour = v[0];
  ref->minute = v[1];
  ref->second = v[2];
  return true;
}

bool panel_sync_match(const std::string& name, const PanelSyncRef& ref) {
  PanelSyncRef own;
  if (!panel_sync_reference(name, &own)) return false;
  if (own.hour != ref.hour || own.minute != ref.minute) return false;
  // Hour and minute must be equal, so 12.00.59 and 12.01.01 do not match although they are two
  // seconds apart. Within the minute, 10 and 14 match, while 10 and 15 do not.
  return std::abs(int(own.second) - int(ref.second)) < 5;
}

bool PanelSyncTable::add(unsigned partition, unsigned year, unsigned month, unsigned day, unsigned channel_folder,
                         const std::string& name) {
  // Once 32 entries are filled, add refuses and leaves the table unchanged.
  if (count < 0 || count >= kPanelSyncEntries) return false;
  const std::string path = panel_channel_folder(partition, year, month, day, channel_folder) + name;
  // The entry is zeroed and at most 127 bytes are copied, so each entry stays NUL-terminated even
  // when the path is cut.
  const size_t n = std::min(path.size(), sizeof entries[0] - 1);
  std::memset(entries[count], 0, sizeof entries[count]);
  std::memcpy(entries[count], path.data(), n);
  ++count;
  return true;
}

void PanelSyncTable::clear() {
  std::memset(entries, 0, sizeof entries);
  count = 0;
}

std::string panel_play_path(const std::string& relative_path) {
  std::string full = "/mnt/" + relative_path;
  // With the "/mnt/" prefix counted, a relative path longer than 122 characters loses its tail.
  if (full.size() > kPanelPlayPathMax) full.resize(kPanelPlayPathMax);
  return full;
}
