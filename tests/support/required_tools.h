// tests/support/required_tools.h -- the command-line tools an end-to-end
// test needs (xvfb-run, xdotool).
//
//   TEST(PanelEndToEnd, ...) {
//     ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
//     ...
//
// When one of them is not on PATH the test skips, naming it, except under
// CI (the variable CI set and not empty), where it fails: a skipped test
// counts as passed, and CI would check nothing.
// The macro is for GoogleTest tests (FAIL, GTEST_SKIP).
#pragma once

#include <initializer_list>
#include <string>

namespace orvane_test {

// The first of tools that is not an executable file on PATH, or "".
std::string missing_tool(std::initializer_list<const char*> tools);
// CI is set and not empty.
bool under_ci();

}  // namespace orvane_test

#define ORVANE_REQUIRE_TOOLS(...)                                                                   \
  do {                                                                                              \
    const std::string orvane_missing_tool_ = ::orvane_test::missing_tool({__VA_ARGS__});            \
    if (!orvane_missing_tool_.empty()) {                                                            \
      if (::orvane_test::under_ci()) {                                                              \
        FAIL() << orvane_missing_tool_ << " is missing (scripts/install-deps.sh installs it); "     \
               << "under CI an end-to-end test does not skip";                                      \
      }                                                                                             \
      GTEST_SKIP() << orvane_missing_tool_ << " is not installed";                                 \
    }                                                                                               \
  } while (0)
