// The strip's commands reach the players: two panes play recordings from the
// test mount through the recording fake of the decoding library, and the
// strip's buttons drive them through CPlayerPanes.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <functional>

#include "player/language/init_language.h"
#include "player/players/player_manager.h"
#include "player/players/tests/player_test_support.h"
#include "player/strip/replayer_host.h"
#include "player/strip/replayer_view.h"
#include "skin/skin_seams.h"

using namespace player_test;

namespace {

const PackedDateTime kNoon = vyr_time_make(21, 2, 2, 12, 0, 0);

class StripPlayersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_utc(); }
  void SetUp() override {
    reset_shared_values();
    // The library never runs dry, so the panes keep playing to the end of the test.
    fake().set_result("sembra_buffered_bytes", 1);
    CInitLanguage::ReleaseInstance();
    CInitLanguage::Instance()->SetBaseDir(std::string(ORVANE_SOURCE_DIR) + "/player/");
    CInitLanguage::Instance()->Load(0);
    skin::SetTranslator(TranslateKey);
    skin::SetMessageBoxHook([](QWidget*, const QString&, QMessageBox::Icon) {});
    for (int i = 0; i < 2; ++i) ASSERT_EQ(players.CreatePlayer(&surface, i), 1);
    panes.SetSelectedPane([this] { return selected; });
    panes.SetSelectedRecording([this] { return relative; });
    panes.SetResetPane([this](int i) { resets.push_back(i); });
    strip = std::make_unique<CReplayerView>(&panes);
    panes.SetStrip(strip.get());
    ASSERT_TRUE(strip->Init(std::string(ORVANE_SOURCE_DIR) + "/player/"));
    strip->resize(700, 29);
  }
  void TearDown() override {
    panes.SetStrip(nullptr);
    strip.reset();
    skin::SetMessageBoxHook(nullptr);
    skin::SetTranslator(nullptr);
    CInitLanguage::ReleaseInstance();
    reset_shared_values();
  }
  WaitableFake& fake() { return lib.fake; }
  size_t Count(int port, const std::string& prefix) {
    const auto calls = fake().described_calls(port);
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

  TempDir dir;
  TestMount mount{dir.path()};
  InstalledFake lib;
  CapturingSurface surface{false};
  CPlayerManager players;
  CPlayerPanes panes{&players};
  std::unique_ptr<CReplayerView> strip;
  int selected = 0;
  std::string relative;
  std::vector<int> resets;
};

TEST_F(StripPlayersTest, ButtonsDriveEveryActivePane) {
  const Recording a = make_recording(mount, 1, kNoon, 4);
  const Recording b = make_recording(mount, 2, kNoon, 4);

  // Play on the idle selected pane opens the panel's recording there.
  ASSERT_EQ(a.path.rfind("/mnt/", 0), 0u);
  relative = a.path.substr(5);
  strip->OnPlay();
  ASSERT_TRUE(players.GetPlayer(0)->WaitFor([&] { return players.GetState(0) == 1; }));
  EXPECT_EQ(strip->StatusText(), "Play");
  selected = 1;
  EXPECT_EQ(panes.PlayFile(b.path.c_str()), 1);
  ASSERT_TRUE(players.GetPlayer(1)->WaitFor([&] { return players.GetState(1) == 1; }));
  players.GetPlayer(0)->WaitForIndex();
  players.GetPlayer(1)->WaitForIndex();

  // Fast reaches both panes.
  fake().clear_calls();
  strip->OnFast();
  EXPECT_EQ(players.GetPlayer(0)->GetSpeedState(), 4);
  EXPECT_EQ(players.GetPlayer(1)->GetSpeedState(), 4);
  EXPECT_EQ(Count(0, "sembra_fast"), 1u);
  EXPECT_EQ(Count(1, "sembra_fast"), 1u);
  EXPECT_EQ(strip->StatusText(), "Fastx2");

  // Pause pauses both.  Play brings the fast speed back to normal and plays
  // the paused panes.
  strip->OnPause();
  EXPECT_EQ(players.GetState(0), 2);
  EXPECT_EQ(players.GetState(1), 2);
  EXPECT_EQ(strip->StatusText(), "Pause");
  strip->OnPlay();
  EXPECT_EQ(players.GetPlayer(0)->GetSpeedState(), 0);
  EXPECT_EQ(players.GetPlayer(1)->GetSpeedState(), 0);
  EXPECT_EQ(players.GetState(0), 1);
  EXPECT_EQ(players.GetState(1), 1);
  EXPECT_EQ(strip->StatusText(), "Play");

  // Slower, then one frame forward.
  strip->OnSlower();
  EXPECT_EQ(players.GetPlayer(0)->GetSpeedState(), 1);
  EXPECT_EQ(players.GetPlayer(1)->GetSpeedState(), 1);
  fake().clear_calls();
  strip->OnNext();
  EXPECT_EQ(Count(0, "sembra_next_frame"), 1u);
  EXPECT_EQ(Count(1, "sembra_next_frame"), 1u);
  EXPECT_EQ(players.GetState(0), 4);

  // The slider's seek goes to every pane that is not idle.
  fake().clear_calls();
  strip->OnSeek(CReplayerSlider::kControlId, 500);
  EXPECT_TRUE(g_playerFeedGateOpen.load());
  EXPECT_EQ(g_playerLastSoughtPane.load(), 1);

  // Stop ends both panes, resets them and shows the strip stopped.
  strip->OnStop();
  EXPECT_EQ(players.GetState(0), 0);
  EXPECT_EQ(players.GetState(1), 0);
  EXPECT_EQ(resets, (std::vector<int>{0, 1}));
  EXPECT_EQ(strip->StatusText(), "Stop");

  // With nothing selected in the panel, Play on an idle pane opens nothing.
  relative.clear();
  selected = 0;
  strip->OnPlay();
  EXPECT_EQ(players.GetState(0), 0);
}

// Every way the strip's Fast and Slower reach the speed table (the cycles
// of each and each speed of one followed by the other): the status names
// the speed the pane's port was stepped to.
TEST_F(StripPlayersTest, TheSpeedCaptionIsTheSpeedThatPlays) {
  const Recording a = make_recording(mount, 1, kNoon, 4);
  ASSERT_EQ(panes.PlayFile(a.path.c_str()), 1);
  ASSERT_TRUE(players.GetPlayer(0)->WaitFor([&] { return players.GetState(0) == 1; }));
  const std::vector<std::string> sequences = {"FFFFF", "SSSS", "FS", "FFS", "FFFS", "FFFFS",
                                              "SF",    "SSF",  "SSSF", "SFF", "FFSF"};
  for (const std::string& presses : sequences) {
    SCOPED_TRACE(presses);
    strip->OnPlay();  // back to normal speed
    for (char c : presses) {
      if (c == 'F') {
        strip->OnFast();
      } else {
        strip->OnSlower();
      }
      const PlayerSpeed speed = speed_from_calls(fake().described_calls(0));
      EXPECT_EQ(players.GetSpeed(0), speed);
      EXPECT_EQ(strip->StatusText(), PlayingSpeedCaption("Fast", "Slow", "Play", speed.Power()));
    }
  }
}

// A recording played again after Stop starts from normal speed whatever
// speed its pane had before: by a double click on it, by Play on the idle
// pane (the recording selected in the panel) and by a synchronised play
// (as the main window opens it). The next Slower plays at half speed and
// says so, the next Fast at double speed.
TEST_F(StripPlayersTest, AfterStopANewPlayStartsFromNormalSpeed) {
  const Recording a = make_recording(mount, 1, kNoon, 4);
  relative = a.path.substr(5);
  struct Way {
    const char* name;
    std::function<void()> play;
  };
  const Way ways[] = {
      {"double click", [&] { ASSERT_EQ(panes.PlayFile(a.path.c_str()), 1); }},
      {"Play", [&] { strip->OnPlay(); }},
      {"synchronised play",
       [&] {
         g_playerFeedGateOpen.store(false);
         ASSERT_EQ(players.Open(0, a.path.c_str(), true), 1);
         g_playerFeedGateOpen.store(true);
       }},
  };
  struct Case {
    std::string before;  // presses before Stop
    char after;          // the press after the new play
    int level;           // the speed it gives: 2^level
  };
  const Case cases[] = {{"SSS", 'S', -1}, {"S", 'S', -1}, {"FF", 'F', 1}, {"FFFF", 'S', -1}};
  for (const Way& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << way.name << ", " << c.before << " then Stop and " << c.after);
      ASSERT_EQ(panes.PlayFile(a.path.c_str()), 1);
      ASSERT_TRUE(players.GetPlayer(0)->WaitFor([&] { return players.GetState(0) == 1; }));
      for (char press : c.before) press == 'F' ? strip->OnFast() : strip->OnSlower();
      strip->OnStop();
      ASSERT_EQ(players.GetState(0), 0);
      way.play();
      ASSERT_TRUE(players.GetPlayer(0)->WaitFor([&] { return players.GetState(0) == 1; }));
      fake().clear_calls();
      c.after == 'F' ? strip->OnFast() : strip->OnSlower();
      EXPECT_EQ(speed_from_calls(fake().described_calls(0)), (PlayerSpeed{c.level, false}));
      EXPECT_EQ(players.GetSpeed(0), (PlayerSpeed{c.level, false}));
      EXPECT_EQ(strip->StatusText(), PlayingSpeedCaption("Fast", "Slow", "Play", c.level));
      strip->OnStop();
    }
  }
}

// Play on a pane whose recording has ended plays as on an idle pane: the
// recording selected in the panel; with none selected (a synchronised play
// starts from a day), every recording that ended plays again from its start
// at normal speed, also when a speed was set when they ended.
TEST_F(StripPlayersTest, PlayOnPanesWhoseRecordingsEndedPlaysThemAgain) {
  fake().set_result("sembra_buffered_bytes", 0);  // played out as soon as fed
  const Recording a = make_recording(mount, 1, kNoon, 2);
  const Recording b = make_recording(mount, 2, kNoon, 2);
  auto ended = [&](int pane) {
    CPlayer* p = players.GetPlayer(pane);
    return p->WaitFor([&] { return p->HasEnded() && p->IsThreadOver(); });
  };
  auto fed = [&](int pane, size_t bytes) {
    return fake().wait([&] { return fake().pushed(pane).size() >= bytes; });
  };
  struct Case {
    const char* name;
    bool sync;
    bool selected;  // the recording selected in the panel
    bool fast;      // a speed set when the recordings ended
  };
  const Case cases[] = {
      {"one pane, its recording selected", false, true, false},
      {"synchronised, nothing selected", true, false, false},
      {"synchronised, nothing selected, at Fastx4", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relative = c.selected ? a.path.substr(5) : std::string();
    g_playerFeedGateOpen.store(false);
    ASSERT_EQ(players.Open(0, a.path.c_str(), c.sync), 1);
    if (c.sync) ASSERT_EQ(players.Open(1, b.path.c_str(), true), 1);
    if (c.fast) {
      ASSERT_TRUE(players.GetPlayer(0)->WaitFor([&] { return players.GetState(0) == 1; }));
      strip->OnFast();
      strip->OnFast();
      ASSERT_EQ(strip->StatusText(), "Fastx4");
    }
    g_playerFeedGateOpen.store(true);
    const int panes_played = c.sync ? 2 : 1;
    std::vector<size_t> before;
    for (int i = 0; i < panes_played; ++i) {
      ASSERT_TRUE(ended(i)) << i;
      before.push_back(fake().pushed(i).size());
    }
    strip->OnPlay();
    EXPECT_EQ(strip->StatusText(), "Play");
    EXPECT_EQ(strip->FastExponent(), 0);
    // Each recording is fed once more from its start.
    for (int i = 0; i < panes_played; ++i) {
      const Recording& r = i == 0 ? a : b;
      ASSERT_TRUE(fed(i, before[size_t(i)] + r.bytes.size())) << "pane " << i << " did not play again";
      ASSERT_TRUE(ended(i)) << i;
      const auto pushed = fake().pushed(i);
      EXPECT_EQ(std::vector<uint8_t>(pushed.begin() + long(before[size_t(i)]), pushed.end()), r.bytes) << i;
      EXPECT_EQ(players.GetSpeed(i), PlayerSpeed{}) << i;
    }
    strip->OnStop();
  }
}

// The strip's text is the state of the panes after every press: Pause after
// Next frame pauses the panes (it no longer leaves them stepping under
// "Play"), the next Pause plays them again, and Play after either plays.
TEST_F(StripPlayersTest, PauseAfterNextFramePausesAndTheStripSaysWhatThePanesDo) {
  const Recording a = make_recording(mount, 1, kNoon, 4);
  const Recording b = make_recording(mount, 2, kNoon, 4);
  ASSERT_EQ(panes.PlayFile(a.path.c_str()), 1);
  selected = 1;
  ASSERT_EQ(panes.PlayFile(b.path.c_str()), 1);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(players.GetPlayer(i)->WaitFor([&] { return players.GetState(i) == CPlayer::kPlaying; }));
  struct Step {
    char press;  // P Play, A Pause, N Next frame, F Fast, S Stop
    int state;   // of both panes after it
    const char* text;
  };
  const Step steps[] = {
      {'N', CPlayer::kSingleFrame, "Next frame"}, {'A', CPlayer::kPaused, "Pause"},
      {'A', CPlayer::kPlaying, "Play"},           {'N', CPlayer::kSingleFrame, "Next frame"},
      {'N', CPlayer::kSingleFrame, "Next frame"}, {'A', CPlayer::kPaused, "Pause"},
      {'N', CPlayer::kSingleFrame, "Next frame"}, {'P', CPlayer::kPlaying, "Play"},
      {'A', CPlayer::kPaused, "Pause"},           {'P', CPlayer::kPlaying, "Play"},
      // Play on panes paused at a speed plays them at normal speed; Play
      // again changes nothing.
      {'F', CPlayer::kPlaying, "Fastx2"},         {'A', CPlayer::kPaused, "Pause"},
      {'P', CPlayer::kPlaying, "Play"},           {'P', CPlayer::kPlaying, "Play"},
      // Play with no recording selected in the panel starts nothing.
      {'S', CPlayer::kIdle, "Stop"},              {'P', CPlayer::kIdle, "Stop"},
  };
  std::string pressed;
  for (const Step& s : steps) {
    pressed += s.press;
    SCOPED_TRACE(pressed);
    switch (s.press) {
      case 'P': strip->OnPlay(); break;
      case 'A': strip->OnPause(); break;
      case 'F': strip->OnFast(); break;
      case 'S': strip->OnStop(); break;
      default: strip->OnNext(); break;
    }
    EXPECT_EQ(players.GetState(0), s.state);
    EXPECT_EQ(players.GetState(1), s.state);
    EXPECT_EQ(strip->StatusText().toStdString(), s.text);
  }
  // The ports themselves were paused four times and let go twice by a
  // pause (and once by playing at normal speed).
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Count(i, "sembra_pause(" + std::to_string(i) + ", 1)"), 4u) << i;
    EXPECT_EQ(Count(i, "sembra_pause(" + std::to_string(i) + ", 0)"), 2u) << i;
  }
}

TEST_F(StripPlayersTest, StepsRefusedByAPaneKeepTheLastAcceptedSpeed) {
  const Recording a = make_recording(mount, 1, kNoon, 4);
  ASSERT_EQ(panes.PlayFile(a.path.c_str()), 1);
  ASSERT_TRUE(players.GetPlayer(0)->WaitFor([&] { return players.GetState(0) == 1; }));
  strip->OnFast();
  ASSERT_EQ(strip->FastExponent(), 1);
  fake().set_result("sembra_fast", 0);
  strip->OnFast();
  EXPECT_EQ(strip->FastExponent(), 1);
  EXPECT_EQ(strip->StatusText(), "Fastx2");
  fake().set_result("sembra_fast", 1);
  // Only panes that play, are paused or step frames are asked.
  EXPECT_TRUE(panes.IsActive(0));
  EXPECT_FALSE(panes.IsActive(1));
}

}  // namespace
