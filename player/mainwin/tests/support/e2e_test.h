// What the Orvane end-to-end tests share (each runs a driver under
// xvfb-run): running a shell command, quoting a path for it, and the
// program in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace e2e_test {

// The command's exit status; -1 when it did not exit.
inline int run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A path as one word of a shell command.
inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// The program `program` in the folder "prog" of `dir`, beside a copy of its
// language files and skin, with its Config.ini; `edit` may change the
// Config.ini's text. Answers the program's path there.
inline std::filesystem::path program_folder(const std::string& program, const orvane_test::TempDir& dir,
                                            const std::function<void(std::string*)>& edit = nullptr) {
  namespace fs = std::filesystem;
  const fs::path from(program);
  const fs::path prog = dir.file("prog");
  fs::create_directories(prog);
  fs::copy_file(from, prog / "Orvane");
  fs::copy(from.parent_path() / "Language", prog / "Language", fs::copy_options::recursive);
  fs::copy(from.parent_path() / "Skin", prog / "Skin", fs::copy_options::recursive);
  std::string config = orvane_test::read_text((from.parent_path() / "Config.ini").string());
  if (edit) edit(&config);
  EXPECT_TRUE(orvane_test::write_text((prog / "Config.ini").string(), config));
  return prog / "Orvane";
}

}  // namespace e2e_test
