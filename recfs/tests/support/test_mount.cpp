// recfs/tests/support/test_mount.cpp
#include "recfs/tests/support/test_mount.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/month_calendar.h"

namespace {

// Both registrations use the same prefix: the constructor installs g_ops under it and the
// destructor removes them by passing nullptr.
const char kPrefix[] = "/mnt/ide";
// The live mount. A player's background thread (the frame index) may still
// open a file while a test takes its mount down; the lock makes such a late
// open see either the mount or none, never one being destroyed.
std::mutex g_active_mutex;
// Only the constructor and destructor write it, and reads go through host_path and active_root
// under the lock. An empty string from those means "no mount", and every operation below turns
// that into failure.
const TestMount* g_active = nullptr;

// The mapped path is built while the lock is held and returned by value, so the caller's string no
// longer depends on the TestMount staying alive.
std::string host_path(const char* path) {
  std::lock_guard<std::mutex> lock(g_active_mutex);
  return g_active ? g_active->HostPath(path) : std::string();
}

std::string active_root() {
  std::lock_guard<std::mutex> lock(g_active_mutex);
  return g_active ? g_active->root() : std::string();
}

// Creates every folder above the file.
void make_parents(const std::string& file) {
  // Starts at 1 so the leading '/' does not produce an empty mkdir. mkdir errors such as an
  // existing folder are ignored, and the last component is never created. Example: "/r/a/f" runs
  // mkdir "/r" then "/r/a".
  for (size_t i = 1; (i = file.find('/', i)) != std::string::npos; ++i)
    ::mkdir(file.substr(0, i).c_str(), 0700);
}

// Searches depth-first and returns true on the first non-folder entry at any depth. Entries that
// fail stat are skipped, and an unopenable folder counts as empty.
bool folder_has_file(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool found = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    std::string p = folder + "/" + name;
    if (::stat(p.c_str(), &st) != 0) continue;
    found = S_ISDIR(st.st_mode) ? folder_has_file(p) : true;
    if (found) break;
  }
  ::closedir(d);
  return found;
}

// The partition's calendar: the days whose date folder holds a file.
FILE* open_calendar(const std::string& partition_folder) {
  // Names that parse_date_folder rejects, "." and ".." among them, are skipped. A date is marked
  // only when something below its folder is a file, so empty date folders leave the calendar
  // unmarked.
  VyrMonthCalendar cal;
  vyr_calendar_clear(&cal);
  if (DIR* d = ::opendir(partition_folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      unsigned year = 0, month = 0, day = 0;
      const char* name = e->d_name;
      if (!parse_date_folder(name, name + std::strlen(name), &year, &month, &day)) continue;
      if (folder_has_file(partition_folder + "/" + name))
        vyr_calendar_mark(&cal, vyr_time_make(year - 2000, month, day, 0, 0, 0));
    }
    ::closedir(d);
  }
  uint8_t bytes[kVyrMonthCalendarBytes];
  vyr_calendar_encode(cal, bytes);
  // The encoded calendar is served as an anonymous temporary file rewound to offset 0. If the
  // write or the seek fails, the file is closed and nullptr is returned, as for a missing file.
  FILE* f = std::tmpfile();
  if (!f) return nullptr;
  if (std::fwrite(bytes, 1, sizeof bytes, f) != sizeof bytes || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Recording paths open the PC file itself. Any mode other than "rb" creates the missing folders
// first, so writes land where HostPath points. Calendar paths get a synthetic file, and every
// other kind is refused.
void* mount_fopen(const char* path, const char* mode) {
  std::string host = host_path(path);
  if (host.empty()) return nullptr;
  switch (recording_path_kind(path)) {
    case kRecPathRecording:
      if (std::strcmp(mode, "rb") != 0) make_parents(host);
      return default_fs_ops.fopen(host.c_str(), mode);
    case kRecPathCalendar: {
      unsigned disk = 0, partition = 0;
      if (!parse_calendar_path(path, &disk, &partition)) return nullptr;
      // Dropping the pseudo-file's name leaves the partition folder whose date folders are
      // scanned.
      return open_calendar(host.substr(0, host.rfind('/')));
    }
    default:
      return nullptr;
  }
}

// These stubs return fixed results regardless of their arguments.
char* mount_fgets(char*, int, void*) { return nullptr; }
int mount_fputs(const char*, void*) { return -1; }
int mount_access(const char*, int) { return 0; }
int mount_refuse(const char*) { return -1; }

// Both paths must map onto the PC, so a rename out of or into the mount fails with -1.
int mount_rename(const char* old_path, const char* new_path) {
  std::string from = host_path(old_path), to = host_path(new_path);
  if (from.empty() || to.empty()) return -1;
  return std::rename(from.c_str(), to.c_str());
}

intptr_t mount_findfirst(const char* pattern, FsFindData* entry) {
  std::string host = host_path(pattern);
  return host.empty() ? -1 : default_findfirst(host.c_str(), entry);
}

// Any path containing "/ide" reports the free space of the file system that holds the root folder.
int mount_diskfree(const char* path, uint64_t* free_avail, uint64_t* total, uint64_t* total_free) {
  std::string root = active_root();
  if (!std::strstr(path, "/ide") || root.empty()) return -1;
  return default_diskfree(root.c_str(), free_avail, total, total_free);
}

// remove, mkdir and rmdir all go to mount_refuse and so always return -1.
FileOps make_ops() {
  FileOps ops = default_fs_ops;  // the stream and search-handle operations
  ops.fopen = mount_fopen;
  ops.fgets = mount_fgets;
  ops.fputs = mount_fputs;
  ops.access = mount_access;
  ops.rename = mount_rename;
  ops.remove = mount_refuse;
  ops.findfirst = mount_findfirst;
  ops.mkdir = mount_refuse;
  ops.rmdir = mount_refuse;
  ops.diskfree = mount_diskfree;
  return ops;
}

// Has static lifetime, so the pointer handed to mount_ops stays valid for as long as any mount
// uses it.
const FileOps g_ops = make_ops();

}  // namespace

// Aborts when another mount is alive. Trailing slashes are trimmed, but a bare "/" is kept.
// g_active is set before mount_ops so an open arriving right after registration already finds the
// mount.
TestMount::TestMount(std::string root) : m_root(std::move(root)) {
  std::lock_guard<std::mutex> lock(g_active_mutex);
  if (g_active) {
    std::fprintf(stderr, "TestMount: only one test mount may be alive at a time\n");
    std::abort();
  }
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
  g_active = this;
  mount_ops(kPrefix, &g_ops);
}

// Unregisters first, then clears g_active under the lock. An open that had already got past the
// registry then sees no mount instead of a half-destroyed one.
TestMount::~TestMount() {
  mount_ops(kPrefix, nullptr);
  std::lock_guard<std::mutex> lock(g_active_mutex);
  g_active = nullptr;
}

// Strips "/mnt" and keeps the rest, which starts with "/ide...", then rejects any "." or ".."
// component. Example: "/mnt/idea0/../x" gives rest "/idea0/../x", meets "..", and returns empty;
// with root "/tmp/r", "/mnt/idea0/a" maps to "/tmp/r/idea0/a".
std::string TestMount::HostPath(const std::string& recorder_path) const {
  if (!is_recorder_mount_path(recorder_path.c_str())) return std::string();
  std::string rest = recorder_path.substr(4);  // from the "/" after "/mnt"
  // i always sits on a slash, and part is the text between it and the next slash (or the end).
  for (size_t i = 0; i < rest.size();) {
    size_t j = rest.find('/', i + 1);
    if (j == std::string::npos) j = rest.size();
    std::string part = rest.substr(i + 1, j - i - 1);
    if (part == "." || part == "..") return std::string();
    i = j;
  }
  return m_root + rest;
}

// Fails with an empty string when the path cannot be built or mapped. fclose's result is folded in
// so a failed flush also fails. Access and modification times are both set to the start converted
// by vyr_time_to_time_t, with zero nanoseconds.
std::string TestMount::AddRecording(const RecordingPath& p, const std::string& data) const {
  std::string path = recording_path_build(p);
  std::string host = HostPath(path);
  if (path.empty() || host.empty()) return std::string();
  make_parents(host);
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) return std::string();
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  PackedDateTime start = recording_path_start_time(p);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(vyr_time_to_time_t(&start));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ok = ok && ::utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
  return ok ? path : std::string();
}
