// Fixtures of the players' tests: a private temporary folder with the test
// mount over it, generated recordings on recorder paths, and a recording
// fake of the decoding library that tests can wait on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sembra/tests/support/fake_sembra.h"
#include "platform/sembra/video_surface.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/players/player.h"
#include "player/players/player_shared.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/tests/support/test_mount.h"
#include "tests/support/temp_dir.h"
#include "tools/recfs-mksample/mksample.h"

namespace player_test {

using orvane_test::TempDir;

inline void use_utc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

// The picture time of a recorder time.
inline uint32_t epoch_of(PackedDateTime t) { return uint32_t(vyr_time_to_epoch(t)); }

struct Recording {
  std::string path;                              // the recorder path
  std::vector<uint8_t> bytes;                    // what the file holds
  std::vector<streamwriter::WrittenFrame> frames;
  std::vector<size_t> keys;                      // indexes into frames of the key frames
  int videoFrames = 0;
};

// The recorder path of a channel and a start time (one hour long name).
inline RecordingPath recording_name(int channel, PackedDateTime start, unsigned seconds) {
  RecordingPath p;
  p.disk = 0;
  p.partition = 1;
  p.year = 2000 + vyr_time_year(start);
  p.month = vyr_time_month(start);
  p.day = vyr_time_day(start);
  p.channel = unsigned(channel);
  p.start_hour = vyr_time_hour(start);
  p.start_minute = vyr_time_minute(start);
  p.start_second = vyr_time_second(start);
  PackedDateTime end = vyr_time_add(start, int(seconds));
  p.end_hour = vyr_time_hour(end);
  p.end_minute = vyr_time_minute(end);
  p.end_second = vyr_time_second(end);
  p.has_times = true;
  p.first_cluster = 0x1a2b;
  return p;
}

// Writes a real recording (small H.264 pictures, one key frame a second,
// A-law audio) onto the test mount.
// rateByte: the rate written into the key frames (-1: `rate`).
inline Recording make_recording(const TestMount& mount, int channel, PackedDateTime start, int seconds,
                                int rate = 25, bool audio = true, int rateByte = -1) {
  Recording r;
  streamwriter::Options o;
  o.width = 96;
  o.height = 64;
  o.frameRate = rate;
  o.rateByte = rateByte;
  o.durationSeconds = seconds;
  o.startTime = start;
  o.channel = channel;
  o.audio = audio;
  std::string err;
  EXPECT_TRUE(streamwriter::writeStream(o, &r.bytes, &err, &r.frames)) << err;
  for (size_t i = 0; i < r.frames.size(); ++i) {
    if (r.frames[i].type == streamfmt::FrameType::Key) r.keys.push_back(i);
    if (r.frames[i].type != streamfmt::FrameType::Audio) ++r.videoFrames;
  }
  r.path = mount.AddRecording(recording_name(channel, start, unsigned(seconds)),
                              std::string(r.bytes.begin(), r.bytes.end()));
  EXPECT_FALSE(r.path.empty());
  return r;
}

// The recording fake, with pushes that can be waited for, optional holds
// of the player thread in its drain poll and in its release of the port,
// and snapshot and record files that really appear (or not).
class WaitableFake : public FakeSembra {
 public:
  int input_data(int port, const uint8_t* data, int length) override {
    const int r = FakeSembra::input_data(port, data, length);
    {
      std::lock_guard<std::mutex> g(m_);
      ++offers_;
      if (r) accepted_.push_back({port, length});
    }
    cv_.notify_all();
    return r;
  }
  int buffered_bytes(int port) override {
    if (std::this_thread::get_id() != test_thread_) {
      std::unique_lock<std::mutex> lk(m_);
      ++drain_polls_;
      cv_.notify_all();
      cv_.wait(lk, [&] { return !hold_; });
    }
    return FakeSembra::buffered_bytes(port);
  }
  int release(int port) override {
    if (std::this_thread::get_id() != test_thread_) {
      std::unique_lock<std::mutex> lk(m_);
      ++releases_;
      cv_.notify_all();
      cv_.wait(lk, [&] { return !hold_release_; });
    }
    return FakeSembra::release(port);
  }
  int snapshot_bmp(int port, int fd, int format) override {
    const int r = FakeSembra::snapshot_bmp(port, fd, format);
    if (r && write_files_) touch(fd);
    return r;
  }
  int start_local_record(int port, int fd, int flag) override {
    const int r = FakeSembra::start_local_record(port, fd, flag);
    if (r && write_files_) touch(fd);
    return r;
  }

  // Player threads that poll the drain wait while held.
  void hold_drain(bool on) {
    {
      std::lock_guard<std::mutex> g(m_);
      hold_ = on;
    }
    cv_.notify_all();
  }
  // Player threads that release their port wait while held.
  void hold_release(bool on) {
    {
      std::lock_guard<std::mutex> g(m_);
      hold_release_ = on;
    }
    cv_.notify_all();
  }
  void set_write_files(bool on) { write_files_ = on; }

  // Waits until pred() holds (checked after each push, refusal or drain
  // poll), at most timeout_ms of real time.
  bool wait(const std::function<bool()>& pred, int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
      lk.unlock();
      const bool ok = pred();
      lk.lock();
      return ok;
    });
  }
  void poke() {
    { std::lock_guard<std::mutex> g(m_); }
    cv_.notify_all();
  }
  std::vector<int> accepted_lengths(int port) const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<int> out;
    for (auto& a : accepted_)
      if (a.first == port) out.push_back(a.second);
    return out;
  }
  int offers() const {
    std::lock_guard<std::mutex> g(m_);
    return offers_;
  }
  int drain_polls() const {
    std::lock_guard<std::mutex> g(m_);
    return drain_polls_;
  }
  // Releases of a port by a player thread (the held ones included).
  int releases() const {
    std::lock_guard<std::mutex> g(m_);
    return releases_;
  }

 private:
  // Writes through the descriptor, as the library does.
  static void touch(int fd) { (void)!::write(fd, "BM", 2); }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<int, int>> accepted_;
  int offers_ = 0;
  int drain_polls_ = 0;
  int releases_ = 0;
  bool hold_ = false;
  bool hold_release_ = false;
  bool write_files_ = true;
  std::thread::id test_thread_ = std::this_thread::get_id();
};

// Installs a fake for the life of the object.
class InstalledFake {
 public:
  InstalledFake() { previous_ = sembra_install(&fake); }
  ~InstalledFake() { sembra_install(previous_); }
  WaitableFake fake;

 private:
  Sembra* previous_ = nullptr;
};

// The speed a port plays at after these calls (described_calls of one
// port, in order), as the decoding library steps it: play is normal speed,
// each fast or slow one step of 2 from 1/64 to x32.
inline PlayerSpeed speed_from_calls(const std::vector<std::string>& calls) {
  PlayerSpeed s;
  for (const std::string& c : calls) {
    if (c.rfind("sembra_play(", 0) == 0) s.level = 0;
    if (c.rfind("sembra_fast(", 0) == 0) s.level = std::min(s.level + 1, 5);
    if (c.rfind("sembra_slow(", 0) == 0) s.level = std::max(s.level - 1, -6);
    if (c.rfind("sembra_set_high_speed(", 0) == 0) s.high = c.find(", 1)") != std::string::npos;
  }
  return s;
}

// Holds the frame-index scans of the players it is given before they read
// anything (and without the recorder-file lock), so the index is being
// built, as a large recording's is for seconds, for as long as the test
// wants; the players play meanwhile.
//
//   IndexHold hold;
//   player->SetIndexFileFactory(hold.Factory());   // before Open
//   player->Open(path, sync);                      // IsIndexBuilding() stays true
//   hold.Release();                                // the scan runs
//
// Whatever ends a held scan (the next Open, the player's destruction) waits
// until the hold is released: release it before, as the destructor does.
class IndexHold {
 public:
  IndexHold() : state_(std::make_shared<State>()) {}
  ~IndexHold() { Release(); }
  IndexHold(const IndexHold&) = delete;
  IndexHold& operator=(const IndexHold&) = delete;

  CFrameIndex::FileFactory Factory() {
    std::shared_ptr<State> state = state_;
    return [state]() -> std::unique_ptr<CFSFile> {
      std::unique_lock<std::mutex> lk(state->m);
      state->cv.wait(lk, [&] { return state->released; });
      return std::make_unique<CFSFile>();
    };
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(state_->m);
      state_->released = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

// Puts the shared values of the players back to their start.
inline void reset_shared_values() {
  g_playerFeedGateOpen.store(true);
  g_playerMasterTime.store(0);
  g_playerSeekRefTime.store(0);
  g_playerSeekRefDay.store(0);
  g_playerLastSoughtPane.store(-1);
  g_playerSyncMaster.Reset();
}

// The fixture of a suite that reads a recorder disk image made once for
// the whole suite by the sample-disk tool: one channel, one recording of
// 20 seconds of 176 x 144 pictures, in a temporary folder of its own.
class OneChannelSampleSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_utc();
    dir_ = new TempDir("one-channel-sample");
    mksample::Options o;
    o.image = image();
    o.channels = 1;
    o.seconds = 20;
    o.width = 176;
    o.height = 144;
    std::string error;
    // make_sample appends: a list left from an earlier round
    // (--gtest_repeat) is emptied first.
    recordings_.clear();
    ASSERT_TRUE(mksample::make_sample(o, &recordings_, &error)) << error;
    ASSERT_EQ(recordings_.size(), 1u);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    recordings_.clear();
  }
  static std::string image() { return dir_->path() + "/disk.img"; }

  static inline TempDir* dir_ = nullptr;
  static inline std::vector<mksample::Recording> recordings_;
};

}  // namespace player_test
