#include "base/module_path.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

void SplitModulePath(const std::string& fullPath, MODULE_PATH_INFO* info) {
  info->szModulePath = fullPath;
  info->szDrive.clear();
  const size_t slash = fullPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
  info->szDir = dir;
  // A dot that starts the name (".hidden") is not an extension.
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || dot == 0) {
    info->szFileName = file;
    info->szExt.clear();
  } else {
    info->szFileName = file.substr(0, dot);
    info->szExt = file.substr(dot);
  }
  std::string programDir = info->szDrive + info->szDir;
  if (programDir.empty()) programDir = "./";
  if (programDir.back() != '/') programDir += '/';
  info->szModuleDir = programDir;
}

MODULE_PATH_INFO* GetModulePathInfo() {
  // Constructed, filled and registered for destruction on the first call;
  // thread-safe by the language's rule for function-local statics.
  static MODULE_PATH_INFO info = [] {
    MODULE_PATH_INFO i;
    std::vector<char> buf(PATH_MAX + 1, 0);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    SplitModulePath(n > 0 ? std::string(buf.data(), size_t(n)) : std::string(), &i);
    return i;
  }();
  return &info;
}
