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
#include <gtest/gtest.h>
#include <stdlib.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

int run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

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
  if (run("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  if (run("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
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
  const fs::path program(ORVANE);
  const fs::path prog = dir.file("prog");
  const std::string cut = dir.file("cut") + "/";
  const std::string copy = dir.file("copy");
  fs::create_directories(prog);
  fs::create_directories(cut);
  fs::copy_file(program, prog / "Orvane");
  fs::copy(program.parent_path() / "Language", prog / "Language", fs::copy_options::recursive);
  fs::copy(program.parent_path() / "Skin", prog / "Skin", fs::copy_options::recursive);
  std::string config = orvane_test::read_text((program.parent_path() / "Config.ini").string());
  config = std::regex_replace(config, std::regex("\nCutPath=[^\n]*"), "\nCutPath=" + cut);
  config = std::regex_replace(config, std::regex("\nCopyPath=[^\n]*"), "\nCopyPath=" + copy);
  ASSERT_TRUE(orvane_test::write_text((prog / "Config.ini").string(), config));

  const std::string out = dir.file("out");
  fs::create_directories(out);
  setenv("RECFS_DISKS", image.c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  const int rc = run("xvfb-run -a -s '-screen 0 1280x800x24' " + quote(DRIVER) + " " + quote((prog / "Orvane").string()) +
                     " " + quote(out) + " " + quote(cut) + " >" + quote(out + "/driver.log") + " 2>&1");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("RECFS_DISKS");
  const std::string log = orvane_test::read_text(out + "/orvane.log");
  const std::string steps = orvane_test::read_text(out + "/steps.txt");
  EXPECT_EQ(rc, 0) << orvane_test::read_text(out + "/driver.log");
  EXPECT_EQ(orvane_test::read_text(out + "/exit.txt"), "0") << log;
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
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

}  // namespace
