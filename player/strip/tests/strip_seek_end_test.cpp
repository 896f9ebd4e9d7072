// Seeks of all panes through CPlayerPanes, as the slider's release makes
// them, against the real decoding library on a fake clock: the picture after
// a seek to 0, 50, 97, 99 and 100 % is the one of that place (at the end the
// last second, down to the recording's last picture), the pane then ends,
// and a later seek plays it again; the same for panes in synchronised play.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "player/players/player_manager.h"
#include "player/players/tests/player_test_support.h"
#include "player/strip/replayer_host.h"

using namespace player_test;

namespace {

const PackedDateTime kNoon = vyr_time_make(21, 2, 2, 12, 0, 0);
constexpr int kSeconds = 10;  // a key frame a second, 25 pictures each
constexpr int kRate = 25;

class SeekEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_utc(); }
  void SetUp() override {
    reset_shared_values();
    clock = std::make_shared<SembraFakeClock>();
    lib = std::make_unique<SembraLibrary>(clock, std::make_shared<SembraNullAudioSink>());
    previous = sembra_install(lib.get());
    players = std::make_unique<CPlayerManager>();
    panes = std::make_unique<CPlayerPanes>(players.get());
  }
  void TearDown() override {
    panes.reset();
    players.reset();  // every player ends before the library goes
    sembra_install(previous);
    lib.reset();
    reset_shared_values();
  }

  // Opens one recording per pane, synchronised or not, as the main window
  // does (the feed gate closed meanwhile), and waits for each first picture
  // and each index.
  void open(const std::vector<Recording>& recordings, bool sync) {
    while (surfaces.size() < recordings.size()) {
      surfaces.push_back(std::make_unique<CapturingSurface>(false));
      ASSERT_EQ(players->CreatePlayer(surfaces.back().get(), int(surfaces.size() - 1)), 1);
    }
    std::vector<size_t> before;
    g_playerFeedGateOpen.store(false);
    for (size_t i = 0; i < recordings.size(); ++i) {
      before.push_back(surfaces[i]->count());
      ASSERT_EQ(players->Open(int(i), recordings[i].path.c_str(), sync), 1);
    }
    g_playerFeedGateOpen.store(true);
    for (size_t i = 0; i < recordings.size(); ++i) {
      ASSERT_TRUE(surfaces[i]->wait_for_count(before[i] + 1)) << "pane " << i;
      players->GetPlayer(int(i))->WaitForIndex();
      ASSERT_TRUE(players->IsIndexReady(int(i)));
      settle(int(i));
    }
  }

  // Seeks every pane to the fraction; each then shows the pictures from the
  // key frame of second `key` on, one interval apart, down to the last
  // picture of the recording, and ends there, idle, with that picture shown.
  void seek_and_play_out(float fraction, int key) {
    SCOPED_TRACE(testing::Message() << "seek to " << fraction);
    const size_t n = surfaces.size();
    std::vector<size_t> before(n);
    for (size_t i = 0; i < n; ++i) before[i] = surfaces[i]->count();
    panes->SeekAll(fraction);
    const size_t expected = size_t(kSeconds - key) * kRate;
    for (size_t shown = 1; shown <= expected; ++shown) {
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(surfaces[i]->wait_for_count(before[i] + shown))
            << "pane " << i << ": picture " << shown << " of " << expected << " never came";
        settle(int(i));
      }
      clock->advance(1000000 / kRate);
    }
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "pane " << i);
      CPlayer* p = players->GetPlayer(int(i));
      ASSERT_TRUE(p->WaitFor([&] { return p->GetState() == CPlayer::kIdle && p->IsThreadOver(); }));
      EXPECT_TRUE(p->HasEnded());
      const auto pictures = surfaces[i]->pictures();
      ASSERT_EQ(pictures.size(), before[i] + expected);
      EXPECT_EQ(pictures[before[i]].time, epoch_of(vyr_time_add(kNoon, key)));
      EXPECT_EQ(pictures.back().time, epoch_of(vyr_time_add(kNoon, kSeconds - 1)));
      for (size_t k = before[i] + 1; k < pictures.size(); ++k)
        EXPECT_EQ(pictures[k].sequence, pictures[k - 1].sequence + 1) << k;
    }
  }

  // Waits until the port has shown what it had to show (a port released at
  // the end has nothing left to show).
  void settle(int port) {
    SembraPort* p = lib->port(port);
    EXPECT_TRUE(p->wait_until_idle_or_closed());
  }

  TempDir dir;
  TestMount mount{dir.path()};
  std::shared_ptr<SembraFakeClock> clock;
  std::unique_ptr<SembraLibrary> lib;
  Sembra* previous = nullptr;
  std::unique_ptr<CPlayerManager> players;
  std::unique_ptr<CPlayerPanes> panes;
  std::vector<std::unique_ptr<CapturingSurface>> surfaces;
};

struct SeekCase {
  float fraction;
  int key;  // the second whose key frame the seek finds
};
// 250 frames: 0 %, 50 % (frame 125), 97 % (242), 99 % (247), 100 % (the end).
const SeekCase kCases[] = {{0.0f, 0}, {0.5f, 5}, {0.97f, 9}, {0.99f, 9}, {1.0f, 9}};

TEST_F(SeekEndTest, OnePaneShowsThePlaceSoughtUpToItsLastPictureAndPlaysOnAfterTheEnd) {
  const Recording r = make_recording(mount, 1, kNoon, kSeconds, kRate, false);
  for (const SeekCase& c : kCases) {
    open({r}, false);
    seek_and_play_out(c.fraction, c.key);
  }
  // Ended at the end: the next seek plays it again from there.
  seek_and_play_out(0.5f, 5);
}

TEST_F(SeekEndTest, SynchronisedPanesShowThePlaceSoughtUpToTheirLastPictures) {
  std::vector<Recording> recordings;
  for (int channel = 1; channel <= 16; ++channel)
    recordings.push_back(make_recording(mount, channel, kNoon, kSeconds, kRate, false));
  open(recordings, true);
  // 99 % while they play, then the others once they have ended.
  for (const SeekCase& c : {kCases[3], kCases[4], kCases[2], kCases[1], kCases[0]})
    seek_and_play_out(c.fraction, c.key);
}

}  // namespace
