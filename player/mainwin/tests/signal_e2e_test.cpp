// End to end: the real Orvane program (this build, with its sanitizers)
// under xvfb-run, bare and under openbox, is sent SIGTERM or SIGINT while a
// box or dialog is open over its main window: the no-disk message box
// (RECFS_DISKS naming a file that is not there) and the cut dialog of a
// recording on a sample disk. Each time the program ends by itself with the
// status "Exit" gives (0), with no sanitizer report, and its settings stay.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "player/mainwin/tests/support/e2e_test.h"
#include "tests/support/required_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using e2e_test::quote;
using e2e_test::run;

TEST(SignalEndToEnd, EndsAsExitDoesWhateverBoxOrDialogIsOpen) {
  ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
  const bool openbox = run("command -v openbox >/dev/null 2>&1") == 0;
  orvane_test::TempDir dir("orvane-signal-e2e");
  dir.keep();  // removed below when everything passed
  const std::string image = dir.file("disk.img");
  ASSERT_EQ(run(quote(MKSAMPLE) + " --channels 1 --minutes 5 --size 704x576 --start '2024-05-19 10:00:00' " +
                quote(image) + " >/dev/null 2>&1"),
            0);

  // The program in a folder of its own, so that its settings can be seen
  // to stay.
  const fs::path orvane = e2e_test::program_folder(ORVANE, dir);
  const std::string config_file = (orvane.parent_path() / "Config.ini").string();
  const std::string config = orvane_test::read_text(config_file);
  ASSERT_FALSE(config.empty());

  struct Case {
    const char* open;    // nodisk | cut
    const char* signal;  // TERM | INT
    bool openbox;
  };
  const Case cases[] = {
      {"nodisk", "TERM", false},
      {"cut", "INT", false},
      {"nodisk", "INT", true},
      {"cut", "TERM", true},
  };
  for (const Case& c : cases) {
    if (c.openbox && !openbox) continue;
    const std::string name = std::string(c.open) + "-" + c.signal + (c.openbox ? "-openbox" : "");
    SCOPED_TRACE(name);
    const std::string out = dir.file(name);
    fs::create_directories(out);
    const std::string disks = std::string(c.open) == "nodisk" ? dir.file("missing.img") : image;
    e2e_test::run_driver(DRIVER,
                         quote(orvane.string()) + " " + quote(out) + " " + c.open + " " + c.signal +
                             (c.openbox ? " --openbox" : ""),
                         out, disks);
    EXPECT_EQ(orvane_test::read_text(config_file), config);
  }

  if (!HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
  }
}

}  // namespace
