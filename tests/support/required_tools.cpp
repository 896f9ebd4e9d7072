/*
 * Finds the first named tool that no PATH folder holds as an executable, and reports whether CI is
 * set.
 */
#include "tests/support/required_tools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace orvane_test {

std::string missing_tool(std::initializer_list<const char*> tools) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  for (const char* tool : tools) {
    bool found = false;
    for (size_t at = 0; at <= dirs.size() && !found;) {
      const size_t end = std::min(dirs.find(':', at), dirs.size());
      // An empty entry stands for ".": PATH "/bin:" tries "/bin", then "."; an unset PATH tries
      // only ".".
      const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
      found = ::access((dir + "/" + tool).c_str(), X_OK) == 0;
      at = end + 1;
    }
    if (!found) return tool;
  }
  return "";
}

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace orvane_test
