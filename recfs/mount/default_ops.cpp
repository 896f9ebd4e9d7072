// recfs/mount/default_ops.cpp -- the PC file operations.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "recfs/mount/file_ops.h"

namespace {

FILE* as_file(void* stream) { return static_cast<FILE*>(stream); }

// The "e" mode letter is the glibc extension that opens the descriptor with O_CLOEXEC.
void* default_fopen(const char* path, const char* mode) {
  std::string m = std::string(mode) + "e";  // close on exec
  return std::fopen(path, m.c_str());
}

int default_fclose(void* stream) { return std::fclose(as_file(stream)); }

size_t default_fread(void* buf, size_t size, size_t count, void* stream) {
  return std::fread(buf, size, count, as_file(stream));
}

size_t default_fwrite(const void* data, size_t size, size_t count, void* stream) {
  return std::fwrite(data, size, count, as_file(stream));
}

int default_fflush(void* stream) { return std::fflush(as_file(stream)); }

// Origins 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END; any other origin returns -1 without
// seeking.
int default_fseek(void* stream, int32_t offset, int origin) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -1;
  return fseeko(as_file(stream), offset, kWhence[origin]);
}

// Positions past INT32_MAX fail with EOVERFLOW, not truncated; a failed ftello's -1 passes
// straight through.
int32_t default_ftell(void* stream) {
  off_t pos = ftello(as_file(stream));
  if (pos > INT32_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<int32_t>(pos);
}

char* default_fgets(char* buf, int size, void* stream) {
  return std::fgets(buf, size, as_file(stream));
}

// Any non-negative result from fputs becomes 0 and EOF becomes -1.
int default_fputs(const char* text, void* stream) {
  return std::fputs(text, as_file(stream)) >= 0 ? 0 : -1;
}

int default_access(const char* path, int mode) { return ::access(path, mode); }
int default_rename(const char* old_path, const char* new_path) {
  return std::rename(old_path, new_path);
}
int default_remove(const char* path) { return std::remove(path); }
// The folder's final mode is 0777 less the process umask.
int default_mkdir(const char* path) { return ::mkdir(path, 0777); }
int default_rmdir(const char* path) { return ::rmdir(path); }

// A running search: the matching names of one folder, taken at findfirst.
struct DefaultSearch {
  // The names are a snapshot sorted at findfirst; files created later are not seen, and removed
  // ones are skipped by fill_next.
  std::string folder;  // with a trailing "/", or empty for the current folder
  std::vector<std::string> names;
  size_t next = 0;
};

// Live searches, owned here and found by their handle, so that a stale or
// foreign handle is refused, not followed.
std::mutex g_search_mutex;
// Keyed by the search's own address, which is also the handle the caller gets.
std::map<intptr_t, std::unique_ptr<DefaultSearch>> g_searches;

// Caller holds g_search_mutex.
DefaultSearch* live_search(intptr_t handle) {
  auto it = g_searches.find(handle);
  return it != g_searches.end() ? it->second.get() : nullptr;
}

// Fills the entry with the next name that can still be examined; false at
// the end (the entry is then unchanged).
bool fill_next(DefaultSearch* s, FsFindData* entry) {
  while (s->next < s->names.size()) {
    const std::string& name = s->names[s->next++];
    struct stat st;
    // The entry is built from the stat result. A name is read-only when it has no write bit,
    // hidden when it starts with '.', and a folder reports size 0.
    if (::stat((s->folder + name).c_str(), &st) != 0) continue;  // gone meanwhile
    bool dir = S_ISDIR(st.st_mode);
    uint32_t attrib = 0;
    if (dir) attrib |= kFsAttribDirectory;
    if ((st.st_mode & 0222) == 0) attrib |= kFsAttribReadOnly;
    if (name[0] == '.') attrib |= kFsAttribHidden;
    fs_find_data_set_name(entry, name.c_str());
    entry->attrib = attrib;
    entry->time = static_cast<int64_t>(st.st_mtime);
    entry->size = dir ? 0 : static_cast<uint64_t>(st.st_size);
    return true;
  }
  return false;
}

}  // namespace

intptr_t default_findfirst(const char* pattern, FsFindData* entry) {
  std::string p(pattern);
  size_t slash = p.rfind('/');
  auto s = std::make_unique<DefaultSearch>();
  std::string mask;
  if (slash == std::string::npos) {
    mask = p;
  } else {
    s->folder = p.substr(0, slash + 1);
    mask = p.substr(slash + 1);
  }
  {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(s->folder.empty() ? "." : s->folder.c_str()), ::closedir);
    // An unopenable folder, or no name that can still be examined, returns -1 and frees the
    // search; nothing is registered.
    if (!dir) return -1;
    while (struct dirent* d = ::readdir(dir.get())) {
      std::string name(d->d_name);
      if (name == "." || name == "..") continue;
      // fnmatch flags are 0, so wildcards also match names that begin with '.'.
      if (::fnmatch(mask.c_str(), name.c_str(), 0) == 0) s->names.push_back(std::move(name));
    }
  }
  std::sort(s->names.begin(), s->names.end());
  if (!fill_next(s.get(), entry)) return -1;
  // The search is registered only after its first entry is filled; the address stays unique while
  // the search lives.
  const intptr_t handle = reinterpret_cast<intptr_t>(s.get());
  std::lock_guard<std::mutex> lock(g_search_mutex);
  g_searches.emplace(handle, std::move(s));
  return handle;
}

// The lookup happens under the lock, but fill_next runs outside it. Both an unknown handle and the
// end of the names give -1.
int default_findnext(intptr_t handle, FsFindData* entry) {
  DefaultSearch* s;
  {
    std::lock_guard<std::mutex> lock(g_search_mutex);
    s = live_search(handle);
  }
  // A search belongs to one thread at a time; only the registry is shared.
  return s && fill_next(s, entry) ? 0 : -1;
}

int default_findclose(intptr_t handle) {
  // Declared before the lock guard, so it is destroyed after the guard releases the mutex.
  std::unique_ptr<DefaultSearch> gone;  // freed after the lock is let go
  std::lock_guard<std::mutex> lock(g_search_mutex);
  auto it = g_searches.find(handle);
  if (it == g_searches.end()) return -1;
  gone = std::move(it->second);
  g_searches.erase(it);
  return 0;
}

// Always returns 0. A path that cannot be queried walks up to the nearest folder that can, for
// example "/mnt/x/y" to "/mnt/x" to "/mnt". If none can be queried, all three outputs stay 0.
int default_diskfree(const char* path, uint64_t* free_avail, uint64_t* total,
                     uint64_t* total_free) {
  *free_avail = *total = *total_free = 0;
  std::string p(path);
  for (;;) {
    struct statvfs vfs;
    if (::statvfs(p.empty() ? "." : p.c_str(), &vfs) == 0) {
      *free_avail = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      *total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      *total_free = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
      break;
    }
    // Try the parent folder: "a/b/c" -> "a/b", "/a" -> "/", "a" -> "".
    while (!p.empty() && p.back() == '/' && p.size() > 1) p.pop_back();
    size_t slash = p.rfind('/');
    // The search stops after "" or "/" has itself failed.
    if (p.empty() || p == "/") break;
    p = slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
  }
  return 0;
}

// The initializers are positional, so their order must match the field order of FileOps.
const FileOps default_fs_ops = {
    default_fopen,     default_fclose,  default_fread,    default_fwrite,   default_fflush,
    default_fseek,     default_ftell,   default_fgets,    default_fputs,    default_access,
    default_rename,    default_remove,  default_findfirst, default_findnext, default_findclose,
    default_mkdir,     default_rmdir,   default_diskfree,
};
