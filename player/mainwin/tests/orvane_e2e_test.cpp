// End to end: the real Orvane program (this build, with its sanitizers) on
// a sample recorder disk under xvfb-run. The recording double-clicked in the
// recordings panel goes through the players into pane 0; two screenshots a second apart differ in
// pane 0 and nowhere in the other panes or the panel; the program ends
// cleanly when asked, with no sanitizer report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "player/mainwin/tests/support/e2e_test.h"
#include "tests/support/required_tools.h"
#include "tests/support/temp_dir.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using e2e_test::quote;
using e2e_test::run;

// Pixels that differ by more than a little between the two shots inside a
// rectangle.
int changed(const QImage& a, const QImage& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 24) ++n;
    }
  return n;
}

TEST(OrvaneEndToEnd, PlaysARecordingInPaneZeroAndEndsCleanly) {
  ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
  orvane_test::TempDir tmp("orvane-e2e");
  const std::string dir = tmp.path();
  const std::string image = dir + "/disk.img";
  ASSERT_EQ(run(quote(MKSAMPLE) + " --channels 1 --minutes 5 --size 704x576 --start '2024-05-19 10:00:00' " +
                quote(image) + " >/dev/null 2>&1"),
            0);
  // Five minutes at 704 x 576: over the 4000 KB below which the panel does
  // not list a recording longer than 30 seconds.
  std::string manifest = read_file(image + ".manifest");
  ASSERT_FALSE(manifest.empty());
  const std::string recording = manifest.substr(0, manifest.find(' '));
  ASSERT_EQ(recording.rfind("/mnt/idea", 0), 0u) << recording;

  e2e_test::run_driver(DRIVER, quote(ORVANE) + " " + quote(dir), dir, image);

  const QImage a(QString::fromStdString(dir + "/first.png"));
  const QImage b(QString::fromStdString(dir + "/second.png"));
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  ASSERT_EQ(a.size(), b.size());
  // The driver put the window at (0, 0): the panel is 255 wide, four panes of about
  // 360 x 300 share the 720 x 601 below the menu bar.
  // The clock drawn into the recording moves.
  EXPECT_GT(changed(a, b, 262, 60, 610, 290), 50) << "pane 0 did not move";
  EXPECT_EQ(changed(a, b, 0, 40, 250, 600), 0) << "the panel changed";
  EXPECT_EQ(changed(a, b, 622, 60, 970, 290), 0) << "pane 1 changed";
  EXPECT_EQ(changed(a, b, 262, 350, 610, 590), 0) << "pane 2 changed";
  EXPECT_EQ(changed(a, b, 622, 350, 970, 590), 0) << "pane 3 changed";

  if (HasFailure()) tmp.keep();  // the screenshots and logs stay to be looked at
}

}  // namespace
