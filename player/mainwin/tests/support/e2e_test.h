// What the Orvane end-to-end tests share (each runs a driver under
// xvfb-run): running a shell command, quoting a path for it, the program in
// a folder of its own, and a driver's run with the checks every run makes.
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

// What a driver's run left in its output folder: the program's log and the
// driver's steps.
struct DriverRun {
  std::string log;    // OUT/orvane.log
  std::string steps;  // OUT/steps.txt
};

// Runs `driver` with `args` (words quoted as the shell needs them) under
// xvfb-run on a 1280 x 800 screen, with RECFS_DISKS set to `disks` and, with
// `player_traces`, ORVANE_PLAYER_TRACE on; what it prints goes to
// OUT/driver.log (`out`). Checks what every run must show: the driver
// passed, and the program it drove ended by itself with status 0
// (OUT/exit.txt), no sanitizer report in its log, and no GL driver mapped
// while it ran (OUT/gl-driver.txt).
inline DriverRun run_driver(const std::string& driver, const std::string& args, const std::string& out,
                            const std::string& disks, bool player_traces = false) {
  setenv("RECFS_DISKS", disks.c_str(), 1);
  if (player_traces) setenv("ORVANE_PLAYER_TRACE", "1", 1);
  unsetenv("QT_QPA_PLATFORM");
  const int rc = run("xvfb-run -a -s '-screen 0 1280x800x24' " + quote(driver) + " " + args + " >" +
                     quote(out + "/driver.log") + " 2>&1");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (player_traces) unsetenv("ORVANE_PLAYER_TRACE");
  unsetenv("RECFS_DISKS");
  DriverRun r{orvane_test::read_text(out + "/orvane.log"), orvane_test::read_text(out + "/steps.txt")};
  EXPECT_EQ(rc, 0) << r.steps << orvane_test::read_text(out + "/driver.log") << r.log;
  EXPECT_EQ(orvane_test::read_text(out + "/exit.txt"), "0") << r.log;
  EXPECT_EQ(r.log.find("Sanitizer"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("runtime error"), std::string::npos) << r.log;
  EXPECT_EQ(orvane_test::read_text(out + "/gl-driver.txt"), "none");
  return r;
}

}  // namespace e2e_test
