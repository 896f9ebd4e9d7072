// The playback control strip: its layout, speed sequences and captions, the
// commands the panes receive, refused steps and the seek hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "player/language/init_language.h"
#include "player/strip/replayer_view.h"
#include "skin/skin_seams.h"

namespace {

// The main window as the strip sees it: every call is written down; results
// and the selected pane's state are set by the test.
class FakeHost : public IReplayerHost {
 public:
  int GetSelectedState() override { return state; }
  bool SetFastAll(int step) override {
    calls.push_back("SetFastAll(" + std::to_string(step) + ")");
    return fastOk;
  }
  bool SetSlowAll(int step) override {
    calls.push_back("SetSlowAll(" + std::to_string(step) + ")");
    return slowOk;
  }
  bool PauseAll() override {
    calls.push_back("PauseAll");
    return pauseResult;
  }
  int ResumeAll() override { return Note("ResumeAll"); }
  int ReverseOnAll() override { return Note("ReverseOnAll"); }
  int ReverseOffAll() override { return Note("ReverseOffAll"); }
  int NextFrameAll() override { return Note("NextFrameAll"); }
  void SeekAll(float f) override { calls.push_back("SeekAll(" + std::to_string(int(f * 1000 + 0.5f)) + ")"); }
  int StopAll() override { return Note("StopAll"); }
  int PlayFile(const char* path) override {
    Note(std::string("PlayFile(") + (path ? path : "null") + ")");
    return playResult;
  }
  bool SelectedHasEnded() override { return ended; }
  int ReplayEnded() override { return Note("ReplayEnded"); }
  int GetSelectedWindow() override { return selected; }
  bool GetSelectedSpeed(PlayerSpeed* s) override {
    *s = speed;
    return speedKnown;
  }

  int Note(const std::string& c) {
    calls.push_back(c);
    return 1;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  std::vector<std::string> calls;
  int state = 1;
  bool ended = false;
  int selected = 0;
  bool fastOk = true, slowOk = true, pauseResult = true;
  int playResult = 1;
  bool speedKnown = false;
  PlayerSpeed speed;
};

using Calls = std::vector<std::string>;

class StripTest : public ::testing::Test {
 protected:
  static std::string ProgramDir() { return std::string(ORVANE_SOURCE_DIR) + "/player/"; }
  void SetUp() override {
    CInitLanguage::ReleaseInstance();
    CInitLanguage::Instance()->SetBaseDir(ProgramDir());  // no Config.ini there: English
    CInitLanguage::Instance()->Load(0);
    skin::SetTranslator(TranslateKey);
    skin::SetMessageBoxHook([this](QWidget*, const QString& text, QMessageBox::Icon) { messages.push_back(text); });
    strip = new CReplayerView(&host, nullptr, [this] { return now; });
    ASSERT_TRUE(strip->Init(ProgramDir()));
    strip->resize(700, 29);
    strip->SetIndexReady(true);
  }
  void TearDown() override {
    delete strip;
    skin::SetMessageBoxHook(nullptr);
    skin::SetTranslator(nullptr);
    CInitLanguage::ReleaseInstance();
  }

  FakeHost host;
  uint32_t now = 100000;
  CReplayerView* strip = nullptr;
  std::vector<QString> messages;
};

TEST(StripLayoutRules, Width700AndFullScreen) {
  const StripLayout l = ComputeStripLayout(700, false);
  EXPECT_EQ(l.step, 54);
  EXPECT_EQ(l.slider, QRect(100, 8, 280, 13));  // x 100 to 380
  EXPECT_EQ(l.stop, QRect(400, 5, 22, 20));
  EXPECT_EQ(l.play.x(), 454);
  EXPECT_EQ(l.fast.x(), 508);
  EXPECT_EQ(l.pause.x(), 562);
  EXPECT_EQ(l.slower.x(), 616);
  EXPECT_EQ(l.next.x(), 670);
  EXPECT_EQ(l.front.x(), 400);
  EXPECT_EQ(l.bfast.x(), 400);

  // Full screen at 1280: a = 1035, step = (1035 - 221) / 8 + 40 = 141, x = 255.
  const StripLayout f = ComputeStripLayout(1280, true);
  EXPECT_EQ(f.step, 141);
  EXPECT_EQ(f.slider, QRect(100, 8, 185, 13));
  EXPECT_EQ(f.stop.x(), 305);
  EXPECT_EQ(f.next.x(), 305 + 5 * 141);

  // A narrow strip gives the slider no width rather than a negative one.
  EXPECT_EQ(ComputeStripLayout(100, false).slider.width(), 0);
  EXPECT_EQ(ComputeStripLayout(200, false).slider.width(), 30);
}

TEST(StripLayoutRules, TheMinimumWidthIsTheFirstWhereEveryButtonShows) {
  auto shows_all = [](int w) {
    const StripLayout l = ComputeStripLayout(w, false);
    const QRect strip(0, 0, w, 29);
    const QRect order[] = {l.stop, l.play, l.fast, l.pause, l.slower, l.next};
    for (size_t i = 0; i < std::size(order); ++i)
      if (!strip.contains(order[i]) || (i > 0 && order[i].left() <= order[i - 1].right())) return false;
    return true;
  };
  const int min = StripMinimumWidth();
  EXPECT_EQ(min, 663);
  for (int w = min; w < 2000; ++w) ASSERT_TRUE(shows_all(w)) << w;
  EXPECT_FALSE(shows_all(min - 1));
  EXPECT_FALSE(shows_all(500 - 255)) << "the window at 500 pixels showed every button";
}

TEST_F(StripTest, ChildrenSitWhereTheLayoutSaysAfterEveryResize) {
  EXPECT_TRUE(messages.empty());
  strip->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(strip));
  CReplayerBackBmp& s = strip->Skin();
  EXPECT_EQ(strip->Slider().geometry(), QRect(100, 8, 280, 13));
  EXPECT_EQ(strip->Slider().ChannelWidth(), 280);
  EXPECT_EQ(s.m_btnStop.geometry(), QRect(400, 5, 22, 20));
  EXPECT_EQ(s.m_btnNext.geometry(), QRect(670, 5, 22, 20));
  EXPECT_TRUE(s.m_btnFront.isHidden());
  EXPECT_TRUE(s.m_btnBFast.isHidden());
  EXPECT_FALSE(s.m_btnPlay.isHidden());
  EXPECT_EQ(skin::ControlId(&strip->Slider()), 2074);

  strip->SetFullScreen(true);
  strip->resize(1280, 29);
  EXPECT_EQ(s.m_btnStop.x(), 305);
  EXPECT_EQ(strip->Slider().ChannelWidth(), 185);
  strip->SetFullScreen(false);
  EXPECT_EQ(s.m_btnStop.x(), ComputeStripLayout(1280, false).stop.x());

  // Painting moves nothing.
  strip->resize(700, 29);
  const QRect before = s.m_btnPlay.geometry();
  strip->grab();
  EXPECT_EQ(s.m_btnPlay.geometry(), before);

  // Tooltips come from the skin's keys through the translator.
  EXPECT_EQ(s.m_btnNext.toolTip(), "Next frame");
  EXPECT_EQ(s.m_btnPlay.toolTip(), "Play");
}

TEST_F(StripTest, FastSequenceAndCaptions) {
  std::vector<QString> statuses;
  for (int i = 0; i < 5; ++i) {
    strip->OnFast();
    statuses.push_back(strip->StatusText());
  }
  EXPECT_EQ(host.Take(), (Calls{"SetFastAll(1)", "SetFastAll(2)", "SetFastAll(3)", "SetFastAll(4)", "SetFastAll(0)"}));
  EXPECT_EQ(statuses, (std::vector<QString>{"Fastx2", "Fastx4", "Fastx8", "Fastx16", "Play"}));
  EXPECT_EQ(strip->Skin().m_btnFast.toolTip(), "Fast");
}

TEST_F(StripTest, SlowerSequenceAndCaptions) {
  std::vector<QString> statuses;
  for (int i = 0; i < 4; ++i) {
    strip->OnSlower();
    statuses.push_back(strip->StatusText());
  }
  EXPECT_EQ(host.Take(), (Calls{"SetSlowAll(2)", "SetSlowAll(4)", "SetSlowAll(6)", "SetSlowAll(2)"}));
  EXPECT_EQ(statuses, (std::vector<QString>{"Slow1/2", "Slow1/4", "Slow1/8", "Slow1/2"}));
  EXPECT_EQ(strip->Skin().m_btnSlower.toolTip(), "Slow1/2");

  // Fast after slow: normal speed steps up again and the slow caption goes.
  strip->OnFast();
  EXPECT_EQ(strip->SlowExponent(), 0);
  EXPECT_EQ(strip->StatusText(), "Fastx2");
  EXPECT_EQ(strip->Skin().m_btnSlower.toolTip(), "Slow");
}

TEST_F(StripTest, FastAndSlowerDoNothingWhilePausedOrSingleFrame) {
  for (int state : {2, 4}) {
    host.state = state;
    strip->OnFast();
    strip->OnSlower();
    EXPECT_TRUE(host.Take().empty());
    EXPECT_EQ(strip->FastExponent(), 0);
    EXPECT_EQ(strip->SlowExponent(), 0);
  }
}

TEST_F(StripTest, RefusedStepsKeepTheLastAcceptedExponent) {
  strip->OnFast();
  strip->OnFast();  // x4 accepted
  host.fastOk = false;
  strip->OnFast();  // 3 refused
  EXPECT_EQ(host.Take(), (Calls{"SetFastAll(1)", "SetFastAll(2)", "SetFastAll(3)"}));
  EXPECT_EQ(strip->FastExponent(), 2);
  EXPECT_EQ(strip->StatusText(), "Fastx4");
  EXPECT_EQ(strip->Skin().m_btnFast.toolTip(), "Fastx4");

  // After Stop every exponent is 0; a refused step falls back to it.
  host.fastOk = true;
  strip->OnStop();
  EXPECT_EQ(strip->StatusText(), "Stop");
  host.fastOk = false;
  strip->OnFast();
  EXPECT_EQ(strip->FastExponent(), 0);
  EXPECT_EQ(strip->StatusText(), "Play");
  EXPECT_EQ(strip->Skin().m_btnFast.toolTip(), "Fast");

  host.slowOk = false;
  host.Take();
  strip->OnSlower();
  EXPECT_EQ(host.Take(), Calls{"SetSlowAll(2)"});
  EXPECT_EQ(strip->SlowExponent(), 0);
}

TEST_F(StripTest, PlayPauseStopNextAndBackward) {
  // Play on an idle selected pane plays the panel's recording.
  host.state = 0;
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "PlayFile(null)"}));
  EXPECT_EQ(strip->StatusText(), "Play");
  // Paused: Play resumes through PauseAll; single frame: ResumeAll.
  host.state = 2;
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "PauseAll"}));
  host.state = 4;
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "ResumeAll"}));
  // With a speed set, Play goes back to normal speed.
  host.state = 1;
  strip->OnFast();
  host.Take();
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "SetFastAll(0)"}));
  EXPECT_EQ(strip->FastExponent(), 0);

  // Pause: paused shows "Pause"; resumed shows the current speed.
  strip->OnPause();
  EXPECT_EQ(strip->StatusText(), "Pause");
  strip->OnSlower();
  host.pauseResult = false;
  strip->OnPause();
  EXPECT_EQ(strip->StatusText(), "Slow1/2");

  // Next: normal speed, one frame.
  host.Take();
  strip->OnNext();
  EXPECT_EQ(host.Take(), (Calls{"SetFastAll(0)", "NextFrameAll"}));
  EXPECT_EQ(strip->StatusText(), "Next frame");
  EXPECT_EQ(strip->SlowExponent(), 0);

  // Backward: Fast does nothing, BFast steps the backward speed.
  strip->OnFront();
  EXPECT_TRUE(strip->IsBackward());
  EXPECT_EQ(strip->StatusText(), "Backward");
  EXPECT_EQ(host.Take(), Calls{"ReverseOnAll"});
  strip->OnFast();
  EXPECT_TRUE(host.Take().empty());
  strip->OnBFast();
  EXPECT_EQ(host.Take(), Calls{"SetFastAll(1)"});
  EXPECT_EQ(strip->StatusText(), "Fast backwardx2");

  // Stop: stopped, forward, normal speed.
  strip->OnStop();
  EXPECT_EQ(host.Take(), Calls{"StopAll"});
  EXPECT_FALSE(strip->IsBackward());
  EXPECT_EQ(strip->BFastExponent(), 0);
  EXPECT_EQ(strip->StatusText(), "Stop");
}

TEST_F(StripTest, SeekHoldsThePositionOfThatPaneFor2000Ms) {
  host.selected = 3;
  strip->Slider().SetPos(100);
  EXPECT_EQ(strip->OnSeek(CReplayerSlider::kControlId, 250), 1);
  EXPECT_EQ(host.Take(), Calls{"SeekAll(250)"});

  now += 1999;
  strip->SetPlayPos(3, 600);  // ignored
  EXPECT_EQ(strip->Slider().GetPos(), 100);
  strip->SetPlayPos(4, 700);  // other panes are not held
  EXPECT_EQ(strip->Slider().GetPos(), 700);
  now += 1;
  strip->SetPlayPos(3, 610);  // 2000 ms: taken, and the hold ends
  EXPECT_EQ(strip->Slider().GetPos(), 610);
  now += 1;
  strip->SetPlayPos(3, 620);
  EXPECT_EQ(strip->Slider().GetPos(), 620);

  // Each pane has its own hold; the tick count may wrap.
  now = 0xFFFFFF00u;
  host.selected = 63;
  strip->OnSeek(CReplayerSlider::kControlId, 10);
  now = 0x000006D0u;  // 2000 ms later, past the wrap
  strip->SetPlayPos(63, 20);
  EXPECT_EQ(strip->Slider().GetPos(), 20);
  strip->SetPlayPos(64, 30);  // no such pane
  strip->SetPlayPos(-1, 30);
  EXPECT_EQ(strip->Slider().GetPos(), 20);
}

// A seek that waits for an index is said in place of "Loading", and the
// thumb stays where it was released until the seek is done and 2000 ms
// after, whatever the panes report from the place before.
TEST_F(StripTest, AWaitingSeekIsSaidAndTheThumbStaysUntilItIsDone) {
  strip->SetStatusText("Play");
  strip->SetIndexReady(false);
  strip->Slider().SetPos(500);  // where the thumb was released
  strip->OnSeek(CReplayerSlider::kControlId, 500);
  strip->SetSeekWaiting(true);
  EXPECT_EQ(strip->ShownText(), "Seeking");
  now += 60000;
  strip->SetPlayPos(0, 10);
  strip->SetPlayPos(1, 20);
  EXPECT_EQ(strip->Slider().GetPos(), 500);
  strip->SetIndexReady(true);
  strip->SetSeekWaiting(false);
  EXPECT_EQ(strip->ShownText(), "Play");
  now += 1999;
  strip->SetPlayPos(0, 30);
  EXPECT_EQ(strip->Slider().GetPos(), 500);
  now += 1;
  strip->SetPlayPos(0, 510);
  EXPECT_EQ(strip->Slider().GetPos(), 510);
}

TEST_F(StripTest, SliderReleaseSeeksAllPanesThroughTheQueuedMessage) {
  strip->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(strip));
  CReplayerSlider& slider = strip->Slider();
  QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(140, 6));
  EXPECT_TRUE(host.calls.empty());  // posted: handled after the mouse event
  QApplication::processEvents();
  EXPECT_EQ(host.Take(), Calls{"SeekAll(" + std::to_string(slider.GetPos()) + ")"});
  EXPECT_EQ(slider.GetPos(), 500);
  // While the thumb is held, positions from the timer are ignored.
  QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(140, 6));
  now += 5000;
  strip->SetPlayPos(0, 900);
  EXPECT_EQ(slider.GetPos(), 500);
  QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(140, 6));
}

TEST_F(StripTest, LoadingUntilTheIndexIsReadyAndTheButtonMask) {
  strip->SetIndexReady(false);
  strip->SetStatusText("Play");
  EXPECT_EQ(strip->ShownText(), "Loading");
  strip->SetIndexReady(true);
  EXPECT_EQ(strip->ShownText(), "Play");

  strip->EnableButtons(0x05, false);  // Play and Stop
  EXPECT_FALSE(strip->Skin().m_btnPlay.isEnabled());
  EXPECT_TRUE(strip->Skin().m_btnPause.isEnabled());
  EXPECT_FALSE(strip->Skin().m_btnStop.isEnabled());
  strip->EnableButtons(0xFF, true);
  EXPECT_TRUE(strip->Skin().m_btnStop.isEnabled());
}

// While the selected pane's recording has ended the strip says so, whatever
// a button set meanwhile; the stopped strip no longer does.
TEST_F(StripTest, TheEndOfTheRecordingIsSaidUntilStopped) {
  strip->SetStatusText("Play");
  strip->SetEnded(true);
  EXPECT_EQ(strip->ShownText(), "Ended");
  strip->OnPause();  // nothing to pause
  EXPECT_EQ(strip->ShownText(), "Ended");
  strip->SetIndexReady(false);
  EXPECT_EQ(strip->ShownText(), "Loading");
  strip->SetIndexReady(true);
  strip->SetEnded(false);
  EXPECT_EQ(strip->ShownText(), "Pause");
  strip->SetEnded(true);
  strip->OnStop();
  EXPECT_FALSE(strip->IsEnded());
  EXPECT_EQ(strip->ShownText(), "Stop");
}

TEST(StripCaptions, FastAndSlow) {
  EXPECT_EQ(FastCaption("Fast", 0), "Fast");
  EXPECT_EQ(FastCaption("Fast", 4), "Fastx16");
  EXPECT_EQ(SlowCaption("Slow", 6), "Slow1/8");
  EXPECT_EQ(SlowCaption("Slow", 2), "Slow1/2");
  const std::vector<std::pair<int, QString>> levels = {
      {-6, "Slow1/64"}, {-2, "Slow1/4"}, {-1, "Slow1/2"}, {0, "Play"}, {1, "Fastx2"}, {2, "Fastx4"}, {5, "Fastx32"}};
  for (const auto& [level, caption] : levels) EXPECT_EQ(PlayingSpeedCaption("Fast", "Slow", "Play", level), caption);
}

TEST_F(StripTest, WhenTheHostTellsTheSpeedTheStatusNamesItNotTheStep) {
  host.speedKnown = true;
  host.speed = PlayerSpeed{2, false};  // x4 plays
  strip->OnFast();
  EXPECT_EQ(strip->StatusText(), "Fastx4");
  host.speed = PlayerSpeed{-2, false};  // one Slower from x4 plays 1/4
  strip->OnSlower();
  EXPECT_EQ(strip->StatusText(), "Slow1/4");
  host.speed = PlayerSpeed{0, true};  // key frames only: sixteen times as fast
  for (int i = 0; i < 4; ++i) strip->OnFast();
  EXPECT_EQ(strip->StatusText(), "Fastx16");
  host.speed = PlayerSpeed{1, true};
  strip->OnPause();
  host.pauseResult = false;
  strip->OnPause();
  EXPECT_EQ(strip->StatusText(), "Fastx32");
}

// Play on a selected pane whose recording ended plays as on an idle pane,
// also with a speed set: the panel's recording, else the recordings that
// ended again. The stopped strip keeps no step accepted before it.
TEST_F(StripTest, PlayOnAnEndedPaneAndTheStoppedStrip) {
  host.state = 1;
  strip->OnFast();
  host.state = 0;
  host.ended = true;
  host.Take();
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "SetFastAll(0)", "PlayFile(null)"}));
  host.playResult = 0;
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "PlayFile(null)", "ReplayEnded"}));
  EXPECT_EQ(strip->StatusText(), "Play");
  // An idle pane that did not end: with a speed set Play only goes back to
  // normal speed, without one it plays the panel's recording.
  host.ended = false;
  host.state = 1;
  strip->OnFast();
  host.state = 0;
  host.Take();
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "SetFastAll(0)"}));
  strip->OnPlay();
  EXPECT_EQ(host.Take(), (Calls{"ReverseOffAll", "PlayFile(null)"}));

  // A step accepted before the strip was shown stopped is not restored
  // when the next step is refused.
  host.state = 1;
  strip->OnFast();
  strip->ShowStopped();
  host.fastOk = false;
  strip->OnFast();
  EXPECT_EQ(strip->FastExponent(), 0);
}

}  // namespace
