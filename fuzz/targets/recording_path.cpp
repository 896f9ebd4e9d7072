// Fuzz target: the recording path grammar of the "/mnt" mount.
//
// The input is taken as a path (cut at its first NUL).  Every parser of the
// grammar reads it; whatever one accepts must be in range, and a recording
// path that parses builds back into a path that parses to the same fields.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "recfs/src/adapt/recording_path.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "recording_path: %s: \"%s\"\n", what, path.c_str());
  std::abort();
}

bool same(const RecordingPath& a, const RecordingPath& b) {
  return a.disk == b.disk && a.partition == b.partition && a.year == b.year && a.month == b.month &&
         a.day == b.day && a.channel == b.channel && a.start_hour == b.start_hour &&
         a.start_minute == b.start_minute && a.start_second == b.start_second && a.end_hour == b.end_hour &&
         a.end_minute == b.end_minute && a.end_second == b.end_second && a.file_type == b.file_type &&
         a.first_cluster == b.first_cluster && a.repeat_no == b.repeat_no && a.video == b.video;
}

bool in_range(const RecordingPath& p) {
  return p.partition <= kRecPathMaxPartition && p.year >= kRecPathMinYear && p.year <= kRecPathMaxYear &&
         p.month <= kRecPathMaxMonth && p.day <= kRecPathMaxDay && p.channel <= kRecPathAnyChannel &&
         p.start_hour <= kRecPathMaxHour && p.start_minute <= kRecPathMaxMinute &&
         p.start_second <= kRecPathMaxSecond && p.end_hour <= kRecPathMaxHour && p.end_minute <= kRecPathMaxMinute &&
         p.end_second <= kRecPathMaxSecond && p.file_type <= 4 && p.repeat_no <= kRecPathMaxRepeat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const char* s = path.c_str();

  (void)is_recorder_mount_path(s);
  (void)recording_path_kind(s);
  unsigned disk = 0, part = 0;
  (void)parse_calendar_path(s, &disk, &part);
  const char* fb = nullptr;
  const char* fe = nullptr;
  if (const char* after = parse_bracket_field(s, &fb, &fe)) {
    if (!(fb > s && fe >= fb && after == fe + 1 && after <= s + path.size())) fail("bracket field out of the text", path);
  }

  RecordingPath folder;
  if (parse_recording_folder(s, &folder) && !in_range(folder)) fail("folder out of range", path);

  RecordingPath p;
  if (!parse_recording_path(s, &p)) return 0;
  if (!in_range(p)) fail("path out of range", path);
  if (!p.has_times) return 0;  // a name without times cannot be built back
  const std::string built = recording_path_build(p);
  if (built.empty()) return 0;  // a field the builders do not write (a disk past the names)
  if (!is_recorder_mount_path(built.c_str())) fail("built path not a recorder path", built);
  RecordingPath again;
  if (!parse_recording_path(built.c_str(), &again) || !same(p, again)) fail("round trip differs", built);
  return 0;
}

std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() {
  const char* paths[] = {
      "/mnt/idea0/2014-05-19/003/10.00.00-10.10.00[R][@4e2][0].h264",
      "/mnt/ideb1/2021-02-02/001/23.59.58-00.10.00[A][@ffffffff][255].jpg",
      "/mnt/idea0/WorkDirectory",
      "/mnt/idea0/2014-05-19/001/*",
      "idea3/2063-12-31/000/00.00.00-00.00.01[H][@0][7].h264",
      "/mnt/idez12/2000-01-01/032/1.2.3-4.5.6[C].h264",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* p : paths) out.emplace_back(p, p + std::strlen(p));
  return out;
}
