/*
 * Starts a detached copy of the running program, or of a path set by tests, after marking
 * inherited descriptors close-on-exec. The override string is read and written under one mutex. An
 * atomic counter records each attempt, including one with no program path.
 */
#include "player/shell/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/module_path.h"

namespace {
std::mutex s_mutex;
std::string s_programOverride;
std::atomic<int> s_starts{0};
}  // namespace

int MarkDescriptorsCloseOnExec() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  const int own = dirfd(dir);
  int changed = 0;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips entries that are not whole numbers (".", ".."), the standard streams, and the
    // descriptor the directory listing itself uses.
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = fcntl(int(fd), F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    if (fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) == 0) ++changed;
  }
  closedir(dir);
  return changed;
}

bool RestartProgram() {
  std::string program;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    program = s_programOverride;
  }
  if (program.empty()) program = GetModulePathInfo()->szModulePath;
  // The count is taken before the empty check, so tests see failed tries too.
  s_starts.fetch_add(1);
  if (program.empty()) return false;
  // Whatever a library opened without close-on-exec stays with this process.
  const int marked = MarkDescriptorsCloseOnExec();
  if (marked > 0) std::fprintf(stderr, "Orvane: restart: %d descriptors were not close-on-exec\n", marked);
  return QProcess::startDetached(QString::fromStdString(program), QStringList());
}

void SetRestartProgramForTest(const std::string& path) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_programOverride = path;
}

int RestartStartCount() { return s_starts.load(); }
