// Fixtures of the panel, cut and copy tests: a program directory of their
// own with the language files and the UI seams that record messages, a test
// mount over a private folder with generated recordings, the runtime
// library running (timers, pooled threads), the frames of a span of a
// recording, and what libavformat sees in a media file.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "infra/src/infra.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "player/language/init_language.h"
#include "player/panel/record_search_dlg.h"
#include "player/players/tests/player_test_support.h"
#include "player/shell/ui_seams.h"
#include "recfs/tests/support/test_mount.h"

namespace panel_test {

using player_test::Recording;

// The main window's side of the panel: plays nothing, and keeps the path of
// each recording it was asked to play, the paths of the last synchronised
// play and how many of those were asked for.
class RecordingHost : public IRecordPanelHost {
 public:
  int PlayFile(const char* path) override {
    played.push_back(path);
    return 1;
  }
  void RoundWindowCount(int) override {}
  int PlayFiles(const char (*sync)[128], int count) override {
    ++sync_plays;
    synced.clear();
    for (int i = 0; i < count; ++i) synced.push_back(sync[i]);
    return 1;
  }
  std::vector<int> PausePlayingPanes() override { return {}; }
  void ResumePanes(const std::vector<int>&) override {}
  std::vector<std::string> played;
  std::vector<std::string> synced;
  int sync_plays = 0;
};

// The runtime library runs while it lives.
struct InfraRunning {
  InfraRunning() { CInfra::instance()->start(); }
  ~InfraRunning() {
    CInfra::instance()->stop();
    CInfra::destroyInstance();
  }
};

// Makes `dir` (ending in "/") the program directory, with the language
// files, and loads the first language (English).
inline void use_program_dir(const std::string& dir) {
  SetProgramDirForTest(dir);
  std::filesystem::create_directories(dir + "Language");
  for (const char* name : {"English.lang", "SimpChinese.lang", "TradChinese.lang"})
    std::filesystem::copy_file(std::string(ORVANE_SOURCE_DIR) + "/player/Language/" + name, dir + "Language/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  CInitLanguage::ReleaseInstance();
  CInitLanguage::Instance()->SetBaseDir(dir);
  CInitLanguage::Instance()->Load(0);
}

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    player_test::use_utc();
    dir_ = tmp_.path() + "/";
    use_program_dir(dir_);
    std::filesystem::create_directories(dir_ + "mnt");
    mount_ = std::make_unique<TestMount>(dir_ + "mnt");
    seams_ = std::make_unique<ScopedUiSeams>();
  }
  void TearDown() override {
    seams_.reset();
    mount_.reset();
    SetProgramDirForTest("");
    CInitLanguage::ReleaseInstance();
    player_test::reset_shared_values();
  }

  // A folder below the test's own.
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(dir_ + name);
    return dir_ + name;
  }
  // A recording of 96 x 64 pictures, 25 a second, with sound, on the mount
  // (partition 1, first cluster 0x1a2b; channel 0-based).
  Recording add_recording(int channel, PackedDateTime start, int seconds) {
    return player_test::make_recording(*mount_, channel, start, seconds);
  }
  // The messages shown so far, as UTF-8.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : seams_->messages) out.push_back(m.text.toStdString());
    return out;
  }
  static std::string tr(const char* key) { return CInitLanguage::Instance()->Translate(key); }

  player_test::TempDir tmp_;
  std::string dir_;
  std::unique_ptr<TestMount> mount_;
  std::unique_ptr<ScopedUiSeams> seams_;
};

// The stream bytes of the frames whose time lies in [start, end], of those
// that lie wholly in the first `readable` bytes.
inline std::string frames_between(const Recording& r, PackedDateTime start, PackedDateTime end,
                                  uint64_t readable = UINT64_MAX) {
  std::string out;
  for (const auto& f : r.frames) {
    if (vyr_time_compare(f.time, start) < 0 || vyr_time_compare(f.time, end) > 0) continue;
    if (f.offset + f.size > readable) break;
    out.append(reinterpret_cast<const char*>(r.bytes.data() + f.offset), f.size);
  }
  return out;
}

// The time of the last frame that lies wholly in the first `readable` bytes
// (0: none does).
inline PackedDateTime last_time_read(const Recording& r, uint64_t readable) {
  PackedDateTime t = 0;
  for (const auto& f : r.frames) {
    if (f.offset + f.size > readable) break;
    t = f.time;
  }
  return t;
}

// What libavformat finds in a media file.
struct MediaInfo {
  bool opened = false;
  double seconds = -1;     // the container's duration
  int video_streams = 0;
  int audio_streams = 0;
  int64_t video_packets = 0;
};
inline MediaInfo media_info(const std::string& path) {
  MediaInfo info;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return info;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    info.opened = true;
    if (ctx->duration != AV_NOPTS_VALUE) info.seconds = double(ctx->duration) / AV_TIME_BASE;
    int video = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++info.video_streams;
        if (video < 0) video = int(i);
      }
      if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++info.audio_streams;
    }
    AVPacket* pkt = av_packet_alloc();
    while (pkt != nullptr && av_read_frame(ctx, pkt) >= 0) {
      if (pkt->stream_index == video) ++info.video_packets;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&ctx);
  return info;
}

// Processes events until the condition holds (at most ms of real time).
inline bool wait_for(const std::function<bool()>& condition, int ms = 60000) {
  return QTest::qWaitFor(condition, ms);
}

// Runs action once on this (the GUI) thread as soon as the condition holds,
// and processes events until it has run (at most ms of real time). The
// condition is asked before every event the application delivers, not only
// between batches as wait_for asks it: a worker that has queued hundreds of
// progress updates (each a repaint) gets no further before the action than
// the event being delivered, where wait_for would first work through them
// all while the worker goes on.
inline bool act_when(const std::function<bool()>& condition, const std::function<void()>& action,
                     int ms = 60000) {
  class Watch : public QObject {
   public:
    Watch(const std::function<bool()>& condition, const std::function<void()>& action)
        : condition_(condition), action_(action) {}
    bool fire() {
      if (!done_ && condition_()) {
        done_ = true;  // first: the action may deliver events itself
        action_();
      }
      return done_;
    }
    bool eventFilter(QObject*, QEvent*) override {
      fire();
      return false;
    }

   private:
    const std::function<bool()>& condition_;
    const std::function<void()>& action_;
    bool done_ = false;
  } watch(condition, action);
  QCoreApplication::instance()->installEventFilter(&watch);
  const bool done = QTest::qWaitFor([&] { return watch.fire(); }, ms);
  QCoreApplication::instance()->removeEventFilter(&watch);
  return done;
}

}  // namespace panel_test
