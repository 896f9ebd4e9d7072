// Started by the restart tests in place of the program: writes what it was
// given (argument count, open descriptors as seen in /proc/self/fd) to
// $ORVANE_RESTART_PROBE_DIR/<pid>.txt.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** /*argv*/) {
  const char* dirName = std::getenv("ORVANE_RESTART_PROBE_DIR");
  if (dirName == nullptr) return 2;
  std::vector<long> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::string text = "args " + std::to_string(argc - 1) + "\nfds";
  for (long fd : fds) text += " " + std::to_string(fd);
  text += "\n";
  const std::string path = std::string(dirName) + "/" + std::to_string(getpid());
  // Written under a temporary name and renamed, so a reader sees it whole.
  const std::string tmp = path + ".part";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return 4;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  std::rename(tmp.c_str(), (path + ".txt").c_str());
  return 0;
}
