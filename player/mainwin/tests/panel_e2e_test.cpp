// End to end through the recordings panel: the real Orvane program (this
// build, with its sanitizers) on a sample recorder disk under xvfb-run,
// driven with the X server's mouse and keyboard. A day is expanded down to
// its first recording, which a double click plays in pane 0; ten seconds of
// it are cut to MP4 (the file opens in libavformat with 10 s of video); the
// channel's day is copied to the PC through the copy dialogs while the
// driver measures the progress bar in the dialog's own window: the bar is
// seen part-way at least twice and only grows, and the copies equal the
// recordings. Played again and sought to its end, the recording ends with
// its last picture and the strip says so; Stop clears that pane as it
// clears a playing one. The program ends cleanly, with no sanitizer report.
// With two recorder disks, every recording row under the first disk's
// channel is double-clicked in turn and the clock drawn into its picture is
// read in pane 0: it must lie within the times its name says. Every speed of
// the strip plays at the rate its caption says, read off that clock.
// Four channels of one day that start and end apart play in step in
// synchronised play, after a seek of all panes and after a seek while
// paused, read off the clocks in their pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "player/mainwin/tests/support/e2e_test.h"
#include "player/mainwin/tests/support/speed_rung.h"
#include "tests/support/required_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using e2e_test::quote;
using e2e_test::run;

// A sample disk in `dir` made by recfs-mksample with `args` (its start
// included); its path.
std::string sample_disk(orvane_test::TempDir& dir, const std::string& args) {
  const std::string image = dir.file("disk.img");
  EXPECT_EQ(run(quote(MKSAMPLE) + " " + args + " " + quote(image) + " >/dev/null 2>&1"), 0);
  return image;
}

// The program in a folder of its own under `dir`, and the driver run in
// `mode` on `disks` with the players' traces, writing to *out (dir/out):
// the steps it took (nothing, and no run, when the folder failed).
std::string run_mode(orvane_test::TempDir& dir, const std::string& mode, const std::string& disks, std::string* out) {
  const fs::path orvane = e2e_test::program_folder(ORVANE, dir);
  *out = dir.file("out");
  if (::testing::Test::HasFailure()) return {};  // no program to run
  fs::create_directories(*out);
  return e2e_test::run_driver(DRIVER, mode + " " + quote(orvane.string()) + " " + quote(*out), *out, disks, true).steps;
}

// Seconds of video and the number of video streams of a media file.
struct Media {
  bool opened = false;
  int video = 0;
  double seconds = 0;
};
Media probe(const std::string& path) {
  Media m;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return m;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    m.opened = true;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      const AVStream* s = ctx->streams[i];
      if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      ++m.video;
      if (s->duration > 0) m.seconds = double(s->duration) * av_q2d(s->time_base);
    }
    if (m.seconds == 0 && ctx->duration > 0) m.seconds = double(ctx->duration) / AV_TIME_BASE;
  }
  avformat_close_input(&ctx);
  return m;
}

TEST(PanelEndToEnd, PlaysCutsToMp4AndCopiesAChannelsDay) {
  ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
  orvane_test::TempDir dir("orvane-panel-e2e");
  dir.keep();  // removed below when everything passed
  const std::string image = dir.file("disk.img");
  // Nine hours of one channel at 1920x1080, every second the same group of
  // pictures under its own time: about 1 GB made in seconds. The copy of
  // the channel's day then lasts long enough for its bar to be seen moving
  // even where copying is several times faster than here.
  ASSERT_EQ(run(quote(MKSAMPLE) + " --repeat-one-second --channels 1 --hours 9 --size 1920x1080" +
                " --start '2024-05-19 10:00:00' " + quote(image) + " >/dev/null 2>&1"),
            0);
  std::istringstream manifest(orvane_test::read_text(image + ".manifest"));
  struct Recording {
    std::string path;
    long long length = 0;
    std::string sha;
  };
  std::vector<Recording> recordings;
  for (Recording r; manifest >> r.path >> r.length >> r.sha;) recordings.push_back(r);
  ASSERT_EQ(recordings.size(), 9u);
  long long total = 0;
  for (const Recording& r : recordings) {
    ASSERT_EQ(r.path.rfind("/mnt/idea0/2024-05-19/001/", 0), 0u) << r.path;
    total += r.length;
  }
  EXPECT_GT(total, 900ll << 20);
  ASSERT_EQ(recordings[0].path.rfind("/mnt/idea0/2024-05-19/001/10.00.00-", 0), 0u) << recordings[0].path;

  // The program in a folder of its own, whose Config.ini names the cut and
  // copy folders.
  const std::string cut = dir.file("cut") + "/";
  const std::string copy = dir.file("copy");
  fs::create_directories(cut);
  const fs::path orvane = e2e_test::program_folder(ORVANE, dir, [&](std::string* config) {
    *config = std::regex_replace(*config, std::regex("\nCutPath=[^\n]*"), "\nCutPath=" + cut);
    *config = std::regex_replace(*config, std::regex("\nCopyPath=[^\n]*"), "\nCopyPath=" + copy);
  });
  ASSERT_FALSE(HasFailure());

  const std::string out = dir.file("out");
  fs::create_directories(out);
  const std::string steps =
      e2e_test::run_driver(DRIVER, quote(orvane.string()) + " " + quote(out) + " " + quote(cut), out, image).steps;
  EXPECT_NE(steps.find("played"), std::string::npos) << steps;
  EXPECT_NE(steps.find("stopped and cleared"), std::string::npos) << steps;
  EXPECT_NE(steps.find("the ended pane stopped and cleared"), std::string::npos) << steps;

  // Ten seconds, 10:00:02 to 10:00:11, as MP4.
  const std::string mp4 = cut + "20240519_10.00.02_10.00.11.mp4";
  const Media m = probe(mp4);
  ASSERT_TRUE(m.opened) << mp4 << "\n" << steps;
  EXPECT_EQ(m.video, 1);
  EXPECT_NEAR(m.seconds, 10.0, 1.0);

  // The bar, measured in pixels in the dialog's window for every state
  // seen ("filled groove" a line): it only grows, and at least two states
  // lie part-way.
  std::istringstream progress(orvane_test::read_text(out + "/progress.txt"));
  std::vector<int> filled;
  int part_way = 0;
  for (int f = 0, groove = 0; progress >> f >> groove;) {
    EXPECT_GT(groove, 300) << "the bar spans the dialog";
    if (!filled.empty()) {
      EXPECT_GT(f, filled.back()) << "the bar went back";
    }
    if (f > 0 && f < groove * 95 / 100) ++part_way;
    filled.push_back(f);
  }
  EXPECT_GE(part_way, 2) << orvane_test::read_text(out + "/progress.txt") << steps;

  // The channel's day, in the recorder's folders, every file equal to its
  // recording.
  for (const Recording& r : recordings) {
    const std::string copied = copy + r.path.substr(4);
    std::error_code ec;
    EXPECT_EQ(static_cast<long long>(fs::file_size(copied, ec)), r.length) << copied << "\n" << steps;
    EXPECT_EQ(orvane_test::sha256_file(copied), r.sha) << copied;
  }

  if (!HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
  }
}

// Two recorder disks, each with a recording of channel 1 on the same day at
// the same first cluster, disk a's from 10:00:00 and disk b's from 15:30:00:
// under the first disk node the panel lists exactly disk a's recording, and
// a double click on each recording row plays the picture whose clock lies
// within the times its name says.
TEST(PanelEndToEnd, EveryListedRecordingPlaysThePictureItsNameSays) {
  ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
  orvane_test::TempDir dir("orvane-panel-clocks");
  dir.keep();  // removed below when everything passed
  // Two disks of one channel for 20 s (listed: more than 200 KB, at most 30 s).
  std::string paths[2];
  const char* starts[2] = {"2024-05-19 10:00:00", "2024-05-19 15:30:00"};
  for (int i = 0; i < 2; ++i) {
    const std::string image = dir.file(i == 0 ? "a.img" : "b.img");
    ASSERT_EQ(run(quote(MKSAMPLE) + " --channels 1 --seconds 20 --start '" + starts[i] + "' " + quote(image) +
                  " >/dev/null 2>&1"),
              0);
    const std::string manifest = orvane_test::read_text(image + ".manifest");
    paths[i] = manifest.substr(0, manifest.find(' '));
  }
  const std::string a = paths[0];
  ASSERT_EQ(a.rfind("/mnt/idea0/2024-05-19/001/10.00.00-10.00.20[R][@", 0), 0u) << a;
  ASSERT_EQ(paths[1].rfind("/mnt/idea0/2024-05-19/001/15.30.00-15.30.20[R][@", 0), 0u) << paths[1];
  ASSERT_EQ(a.substr(a.find("[@")), paths[1].substr(paths[1].find("[@"))) << "the same first cluster";

  std::string out;
  const std::string steps = run_mode(dir, "--clocks", dir.file("a.img") + ":" + dir.file("b.img"), &out);

  // "<path>\t<clock>" for every recording row, in the panel's order.
  std::istringstream lines(orvane_test::read_text(out + "/clocks.txt"));
  std::vector<std::string> played;
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string path = line.substr(0, tab), clock = line.substr(tab + 1);
    played.push_back(path);
    unsigned ch = 0, h0 = 0, m0 = 0, s0 = 0, h1 = 0, m1 = 0, s1 = 0, shown = 0, h = 0, m = 0, s = 0;
    ASSERT_EQ(std::sscanf(path.c_str(), "/mnt/idea0/2024-05-19/%3u/%2u.%2u.%2u-%2u.%2u.%2u", &ch, &h0, &m0, &s0, &h1,
                          &m1, &s1),
              7)
        << path;
    ASSERT_EQ(std::sscanf(clock.c_str(), "CH%2u %2u:%2u:%2u", &shown, &h, &m, &s), 4) << clock;
    const unsigned at = h * 3600 + m * 60 + s;
    EXPECT_EQ(shown, ch) << path << " showed " << clock;
    EXPECT_GE(at, h0 * 3600 + m0 * 60 + s0) << path << " showed " << clock;
    EXPECT_LE(at, h1 * 3600 + m1 * 60 + s1) << path << " showed " << clock;
  }
  EXPECT_EQ(played, std::vector<std::string>{a}) << steps;

  if (!HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
  }
}

// Each speed the strip's buttons give plays at the rate its caption says,
// read off the clock drawn into the picture on the display: x2, x4, x8,
// x16 (key frames only), normal speed again with Play, and after Slower
// three times, Stop and a double click on the recording once more, Slower
// plays at half speed and says "Slow1/2". Every caption the strip draws is
// the one expected; the rate measured shows the caption's speed, nearer to
// it than to the speeds beside it (a measure is taken up to five times: a
// machine busy for a moment slows one measure, a wrong speed every one).
// The rates measured are printed.
TEST(PanelEndToEnd, EverySpeedPlaysAtTheRateItsCaptionSays) {
  ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
  orvane_test::TempDir dir("orvane-panel-speeds");
  dir.keep();  // removed below when everything passed
  // Ten minutes: enough picture time for every measure, x16 included.
  const std::string image = sample_disk(dir, "--channels 1 --minutes 10 --start '2024-05-19 10:00:00'");
  ASSERT_FALSE(HasFailure());
  std::string out;
  const std::string steps = run_mode(dir, "--speeds", image, &out);

  // "<caption expected>\t<caption drawn>\t<rate>..." a step.
  struct Step {
    std::string caption;
    double rate;  // 0: not measured
  };
  const std::vector<Step> expected = {{"Play", 1},      {"Fastx2", 2},   {"Fastx4", 4},   {"Fastx8", 8},
                                      {"Fastx16", 16},  {"Play", 1},     {"Slow1/2", 0},  {"Slow1/4", 0},
                                      {"Slow1/8", 0},   {"Stop", 0},     {"Play", 0},     {"Slow1/2", 0.5}};
  std::istringstream lines(orvane_test::read_text(out + "/speeds.txt"));
  size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    ASSERT_LT(n, expected.size()) << line;
    SCOPED_TRACE(line);
    std::printf("speed step: %s\n", line.c_str());
    std::istringstream fields(line);
    std::string wanted, drawn;
    ASSERT_TRUE(std::getline(fields, wanted, '\t'));
    std::getline(fields, drawn, '\t');
    EXPECT_EQ(wanted, expected[n].caption);
    EXPECT_EQ(drawn, expected[n].caption) << "the strip said something else";
    std::vector<double> rates;
    for (double r; fields >> r;) rates.push_back(r);
    if (expected[n].rate == 0) continue;
    ASSERT_FALSE(rates.empty()) << "no clock was read";
    EXPECT_TRUE(e2e_speed::rate_shows_speed(rates.back(), expected[n].rate))
        << "the picture's clock ran at another speed";
  }
  EXPECT_EQ(n, expected.size()) << steps;

  if (!HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
  }
}

// A day of four channels: 1 from 10:00:00 for 5 minutes, 2 from 10:00:01 for
// 3, 3 from 10:00:02 for 4, 4 from 10:00:00 for 5. Synchronised play from
// channel 1's recording, read off the clocks drawn into the four pictures,
// one screen grab at a time: the four clocks lie within a second of each
// other while they play; after a click on the slider's middle within a
// second of each other and of the second the share asked for puts pane 0
// at; after Pause and a click at four fifths, the paused pictures show that
// place at once (a channel that has ended before it, its last second), and
// three seconds later they still do. Played on at 1/4: after a click at
// 70 % (channel 2 ends), Fast (normal speed) and a click at 40 %, every
// pane plays at normal speed and they stay within a second; Fast twice,
// Pause and Play play them at normal speed under "Play"; 1/4 given once
// every pane has ended at 1/2 reaches them all with the next seek. Played to their ends, Play with no recording
// selected plays them again, and a later start shows nothing of the place
// it left until the master reaches it; so after a seek to 0 % while
// paused.
TEST(PanelEndToEnd, SynchronisedPanesShowOneMomentWhenPlayingSoughtAndPaused) {
  ORVANE_REQUIRE_TOOLS("xvfb-run", "xdotool");
  orvane_test::TempDir dir("orvane-panel-sync");
  dir.keep();  // removed below when everything passed
  const std::string image =
      sample_disk(dir, "--channel-spans 0+300,1+180,2+240,0+300 --start '2024-05-19 10:00:00'");
  ASSERT_FALSE(HasFailure());
  std::string out;
  const std::string steps = run_mode(dir, "--sync", image, &out);

  // Each line: what, [share,] four clocks "CHnn hh:mm:ss".
  struct Reading {
    std::string what;
    int share = -1;
    std::vector<int> clocks;  // seconds of the day, pane by pane
  };
  std::vector<Reading> readings;
  std::istringstream lines(orvane_test::read_text(out + "/sync.txt"));
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    std::printf("sync reading: %s\n", line.c_str());
    std::istringstream fields(line);
    Reading r;
    std::getline(fields, r.what, '\t');
    std::vector<std::string> rest;
    for (std::string f; std::getline(fields, f, '\t');) rest.push_back(f);
    if (rest.size() == 5) {
      r.share = std::stoi(rest[0]);
      rest.erase(rest.begin());
    }
    ASSERT_EQ(rest.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      unsigned ch = 0, h = 0, m = 0, s = 0;
      ASSERT_EQ(std::sscanf(rest[i].c_str(), "CH%2u %2u:%2u:%2u", &ch, &h, &m, &s), 4) << "pane " << i;
      EXPECT_EQ(ch, i + 1) << "pane " << i;
      r.clocks.push_back(int(h * 3600 + m * 60 + s));
    }
    readings.push_back(r);
  }
  const auto find = [&](const std::string& what) {
    std::vector<Reading> found;
    for (const Reading& r : readings)
      if (r.what == what) found.push_back(r);
    return found;
  };
  // The second pane 0 shows after a seek to `share` thousandths of its five
  // minutes: its key frame (one a second) at or before that share of its
  // pictures.
  const auto sought = [](int share) { return 36000 + 300 * 25 * share / 1000 / 25; };
  const auto spread = [](const Reading& r) {
    return *std::max_element(r.clocks.begin(), r.clocks.end()) - *std::min_element(r.clocks.begin(), r.clocks.end());
  };

  const auto play = find("play");
  EXPECT_EQ(play.size(), 3u) << steps;
  for (const Reading& r : play) EXPECT_LE(spread(r), 1) << "playing";

  const auto seek = find("seek");
  ASSERT_EQ(seek.size(), 1u) << steps;
  ASSERT_GT(seek[0].share, 400) << "the click did not land near the slider's middle";
  ASSERT_LT(seek[0].share, 600) << "the click did not land near the slider's middle";
  EXPECT_LE(spread(seek[0]), 1) << "after the seek";
  EXPECT_GE(seek[0].clocks[0], sought(seek[0].share));
  EXPECT_LE(seek[0].clocks[0], sought(seek[0].share) + 1);

  const auto paused = find("paused"), paused_seek = find("paused-seek"), later = find("paused-later");
  ASSERT_EQ(paused.size(), 1u) << steps;
  ASSERT_EQ(paused_seek.size(), 1u) << steps;
  ASSERT_EQ(later.size(), 1u) << steps;
  EXPECT_LE(spread(paused[0]), 1) << "paused";
  const int at = sought(paused_seek[0].share);
  ASSERT_GT(at, 36000 + 181) << "the click at four fifths lies before channel 2's end";
  // The last second of each channel's recording: a pane whose recording
  // ended before the place sought shows that.
  const int last[4] = {36000 + 299, 36000 + 180, 36000 + 241, 36000 + 299};
  for (size_t i = 0; i < 4; ++i) {
    const int expected = std::min(at, last[i]);
    EXPECT_EQ(paused_seek[0].clocks[i], expected) << "pane " << i << " after the seek while paused";
    EXPECT_EQ(later[0].clocks[i], paused_seek[0].clocks[i]) << "pane " << i << " did not stay paused";
  }

  // Then one speed for all panes whatever ended meanwhile, Play on panes
  // paused at a speed, and later starts that show nothing of a former
  // place: each line a step (see the driver), "-" where nothing was read.
  std::map<std::string, std::vector<std::vector<std::string>>> more;
  std::istringstream more_lines(orvane_test::read_text(out + "/sync-more.txt"));
  for (std::string line; std::getline(more_lines, line);) {
    std::printf("sync step: %s\n", line.c_str());
    std::istringstream fields(line);
    std::string what;
    std::getline(fields, what, '\t');
    std::vector<std::string> rest;
    for (std::string f; std::getline(fields, f, '\t');) rest.push_back(f);
    more[what].push_back(rest);
  }
  const auto rates_show = [](const std::vector<std::string>& fields, size_t from, double speed, const char* what) {
    for (size_t i = 0; i < 4; ++i) {
      ASSERT_GT(fields.size(), from + i) << what;
      const double rate = fields[from + i] == "-" ? -1.0 : std::stod(fields[from + i]);
      EXPECT_TRUE(e2e_speed::rate_shows_speed(rate, speed)) << what << ": pane " << i << " ran at " << rate;
    }
  };
  // At 1/4, 70 % (pane 1 ends), Fast (normal speed), 40 %: every pane at
  // normal speed (pane 1 too, which had ended at 1/4), still within a
  // second of each other 6 s later.
  ASSERT_EQ(more["fast"].size(), 1u) << steps;
  const auto& fast = more["fast"][0];
  rates_show(fast, 0, 1.0, "after 1/4, 70 %, Fast, 40 %");
  ASSERT_EQ(fast.size(), 6u);
  EXPECT_LE(std::stoi(fast[4]), 1) << "the panes' clocks apart as the measure began";
  EXPECT_LE(std::stoi(fast[5]), 1) << "the panes' clocks apart 6 s later";
  // Fast, Pause, Play: every pane plays at normal speed, and the strip says so.
  ASSERT_EQ(more["pause-play"].size(), 1u) << steps;
  EXPECT_EQ(more["pause-play"][0][0], "Play");
  rates_show(more["pause-play"][0], 1, 1.0, "Play on panes paused at x4");
  // 1/4 given while every pane had ended at 1/2, then a seek: every pane
  // at 1/4, and the strip says so.
  ASSERT_EQ(more["quarter"].size(), 1u) << steps;
  rates_show(more["quarter"][0], 0, 0.25, "1/4 given to ended panes, then 30 %");
  ASSERT_EQ(more["quarter"][0].size(), 5u);
  EXPECT_EQ(more["quarter"][0][4], "Slow1/4");

  // The clock of a pane in a line of clocks, seconds of the day; -1 for none.
  const auto clock_of = [](const std::string& field) {
    unsigned ch = 0, h = 0, m = 0, s = 0;
    return std::sscanf(field.c_str(), "CH%2u %2u:%2u:%2u", &ch, &h, &m, &s) == 4 ? int(h * 3600 + m * 60 + s) : -1;
  };
  // Play on the ended panes: while the master is before a pane's start
  // (channel 2 from 10:00:01, channel 3 from 10:00:02), that pane shows no
  // picture, or already its first (a pane may draw a moment before the
  // master), never one of the place it showed before.
  const int starts[4] = {36000, 36001, 36002, 36000};
  int before_starts = 0;
  for (const auto& clocks : more["replay"]) {
    ASSERT_EQ(clocks.size(), 4u);
    const int master = clock_of(clocks[0]);
    if (master < 0) continue;
    for (size_t i = 1; i < 3; ++i) {
      if (master >= starts[i]) continue;
      ++before_starts;
      const int shown = clock_of(clocks[i]);
      if (shown >= 0) {
        EXPECT_GE(shown, starts[i]) << "pane " << i << " showed " << clocks[i] << " beside the master's " << clocks[0];
        EXPECT_LE(shown, master + 1) << "pane " << i << " showed " << clocks[i] << " beside the master's " << clocks[0];
      }
    }
  }
  EXPECT_GT(before_starts, 0) << "no grab while the master was before a later start" << steps;
  // Paused, a seek to 0 %: the master and channel 4 at 10:00:00, channels 2
  // and 3 show nothing (they showed 10:00:03 and more before).
  ASSERT_EQ(more["paused-zero"].size(), 1u) << steps;
  const auto& zero = more["paused-zero"][0];
  ASSERT_EQ(zero.size(), 4u);
  EXPECT_EQ(clock_of(zero[0]), 36000);
  EXPECT_EQ(clock_of(zero[3]), 36000);
  EXPECT_EQ(zero[1], "-") << "pane 1 shows a picture of the place it left";
  EXPECT_EQ(zero[2], "-") << "pane 2 shows a picture of the place it left";

  if (!HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir.path(), ec);
  }
}

}  // namespace
