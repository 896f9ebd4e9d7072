// The main window offscreen, on the recording fake of the decoding layer:
// start state, status texts, the pane menu, closing panes, sound following
// the selection, layouts and the count event, zoom rectangles, pane indexes
// outside 0..63, snapshots and local recording behind the seams, and the end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sembra/tests/support/fake_sembra.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/language/init_language.h"
#include "player/mainwin/orvane_dlg.h"
#include "player/players/player_manager.h"
#include "player/players/tests/player_test_support.h"
#include "player/shell/save_pic_to_dlg.h"
#include "player/shell/ui_seams.h"
#include "player/strip/replayer_view.h"
#include "recfs/tests/support/failing_reads.h"
#include "recfs/tests/support/test_mount.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kRecorderPath = "/mnt/idea0/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264";

struct FakeStrip : COrvaneStripLink {
  explicit FakeStrip(QWidget* parent) : w(new QWidget(parent)) {}
  QWidget* widget() override { return w; }
  void SetPlayPos(int pane, int position) override {
    calls.push_back("pos " + std::to_string(pane) + " " + std::to_string(position));
  }
  void SetFullScreen(bool on) override { calls.push_back(on ? "full on" : "full off"); }
  void ShowStopped() override { calls.push_back("stopped"); }
  bool IndexReady() const override { return ready; }
  void SetIndexReady(bool r) override { ready = r; }
  void SetStatusText(const QString& t) override { calls.push_back("status " + t.toStdString()); }
  void SetEnded(bool e) override { ended = e; }
  void Redraw() override {}
  size_t count(const std::string& what) const { return size_t(std::count(calls.begin(), calls.end(), what)); }
  QWidget* w;
  bool ready = false;
  bool ended = false;
  std::vector<std::string> calls;
};

class OrvaneDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    SetProgramDirForTest(dir_);
    streamwriter::Options o;
    o.width = 176;
    o.height = 144;
    o.durationSeconds = 2;
    pc_file_ = dir_ + "pc.h264";
    ASSERT_TRUE(streamwriter::writeStreamFile(o, pc_file_));
    previous_ = sembra_install(&fake_);
    dlg_ = std::make_unique<COrvaneDlg>(nullptr, [this](COrvaneDlg* d) {
      auto s = std::make_unique<FakeStrip>(d);
      strip_ = s.get();
      return s;
    });
    dlg_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    dlg_.reset();
    CPlayerManager::DeleteInstance();
    sembra_install(previous_);
    SetProgramDirForTest("");
  }

  CPlayerManager* players() { return CPlayerManager::Instance(); }
  Vantrel* control() { return dlg_->VideoWindow().control(); }
  void select(int pane) {
    VantrelPane* p = control()->pane(pane);
    QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, p->rect().center());
    ASSERT_EQ(dlg_->VideoWindow().GetSelectedWindow(), pane);
  }
  // Plays the PC file in a pane; the fake lets it play at once.
  void play(int pane) {
    ASSERT_EQ(players()->Open(pane, pc_file_.c_str(), false), 1);
    ASSERT_TRUE(players()->GetPlayer(pane)->WaitFor([&] { return players()->GetState(pane) == 1; }));
  }
  QString text(int pane) { return control()->pane(pane)->statusText(); }
  // Hands the pane a picture as a port would, and lets it take it.
  void show_picture(int pane) {
    SembraPicture picture;
    picture.image = QImage(16, 16, QImage::Format_RGB32);
    picture.image.fill(Qt::red);
    picture.width = picture.height = 16;
    picture.port = pane;
    control()->pane(pane)->present(picture);
    QApplication::processEvents();
    ASSERT_TRUE(control()->pane(pane)->hasPicture());
  }
  QAction* item(QMenu* menu, int id) { return menu->findChild<QAction*>(QStringLiteral("cmd%1").arg(id)); }

  orvane_test::TempDir tmp_{"orvane-mainwin"};
  const std::string dir_ = tmp_.dir();
  std::string pc_file_;
  FakeSembra fake_;
  Sembra* previous_ = nullptr;
  ScopedUiSeams seams_;
  FakeStrip* strip_ = nullptr;
  std::unique_ptr<COrvaneDlg> dlg_;
};

TEST_F(OrvaneDlgTest, StartState) {
  EXPECT_EQ(dlg_->PaneCount(), 4);
  EXPECT_EQ(control()->windowCount(), 4);
  EXPECT_EQ(dlg_->LayoutNumber(), 1);
  EXPECT_EQ(dlg_->SoundPane(), -1);
  EXPECT_FALSE(dlg_->IsFullScreen());
  for (int i = 0; i < 64; ++i) {
    ASSERT_NE(players()->GetPlayer(i), nullptr);
    EXPECT_EQ(players()->GetPlayer(i)->GetPort(), i);
  }
  EXPECT_EQ(dlg_->width(), 975);
  EXPECT_EQ(dlg_->height() - dlg_->MenuBar()->height(), 630);
  EXPECT_EQ(control()->geometry(), QRect(255, dlg_->MenuBar()->height(), 720, 601));
  EXPECT_TRUE(dlg_->StatusTimer().isActive());
  EXPECT_EQ(dlg_->StatusTimer().interval(), 1000);
  // The menu bar: language and exit, and About under Help.
  EXPECT_NE(dlg_->MenuBar()->findChild<QAction*>("cmd32774"), nullptr);
  EXPECT_NE(dlg_->MenuBar()->findChild<QAction*>("cmd2"), nullptr);
  EXPECT_NE(dlg_->MenuBar()->findChild<QAction*>("cmd16"), nullptr);
}

TEST_F(OrvaneDlgTest, TheSmallestWindowStillShowsEveryStripButton) {
  dlg_->resize(500, 100);
  QApplication::processEvents();
  EXPECT_EQ(dlg_->size(), dlg_->minimumSize());
  const QWidget* strip = strip_->widget();
  ASSERT_GT(strip->width(), 0);
  const StripLayout l = ComputeStripLayout(strip->width(), false);
  const QRect inside(QPoint(0, 0), strip->size());
  for (const QRect& button : {l.stop, l.play, l.fast, l.pause, l.slower, l.next})
    EXPECT_TRUE(inside.contains(button)) << button.x() << " in a strip of " << strip->width();
  EXPECT_GE(control()->height(), kMinPanesHeight);
  EXPECT_EQ(strip->geometry().bottom(), dlg_->height() - 1);
}

TEST_F(OrvaneDlgTest, StatusTextsOfIdlePausedPlayingSingleFrameAndFast) {
  play(0);
  play(1);
  play(2);
  play(3);
  ASSERT_EQ(players()->Pause(1, 1), 1);
  ASSERT_EQ(players()->NextFrame(2), 1);
  ASSERT_EQ(players()->SetFast(3, 2), 1);
  players()->Close(0);
  ASSERT_EQ(players()->GetState(0), 0);
  control()->SetWindowStatusText(10, "kept");
  dlg_->OnTimer();
  EXPECT_EQ(text(0), QString(11, ' '));
  EXPECT_EQ(text(1), "Pause" + QString(12, ' '));
  EXPECT_EQ(text(2), "SingleFrame" + QString(12, ' '));
  EXPECT_EQ(text(3), QString());  // playing fast: no text
  EXPECT_EQ(text(10), "kept");    // beyond the pane count: untouched
  // A playing pane after a paused one still shows nothing.
  ASSERT_EQ(players()->Pause(1, 1), 1);
  dlg_->OnTimer();
  EXPECT_EQ(text(3), QString());
}

TEST_F(OrvaneDlgTest, TheSelectedPanesPositionGoesToTheStrip) {
  play(0);
  play(1);
  ASSERT_EQ(players()->Pause(1, 1), 1);
  select(0);
  strip_->calls.clear();
  dlg_->OnTimer();
  EXPECT_EQ(strip_->count("pos 0 0"), 1u);
  // A paused selected pane does not move the strip.
  select(1);
  strip_->calls.clear();
  dlg_->OnTimer();
  for (const std::string& c : strip_->calls) EXPECT_NE(c.rfind("pos", 0), 0u) << c;
}

TEST_F(OrvaneDlgTest, TheStripHearsTheSpeedTheSelectedPanePlaysAt) {
  play(1);
  select(1);
  ASSERT_EQ(players()->SetFast(1, 2), 1);  // from normal speed one step: x2
  PlayerSpeed speed;
  ASSERT_TRUE(dlg_->GetSelectedSpeed(&speed));
  EXPECT_EQ(speed.level, 1);
  select(0);
  ASSERT_TRUE(dlg_->GetSelectedSpeed(&speed));
  EXPECT_EQ(speed.level, 0);
}

TEST_F(OrvaneDlgTest, PaneMenuGreysAnIdlePaneAndOffersLocalRecordOnlyForRecorderFiles) {
  select(2);
  std::unique_ptr<QMenu> idle(dlg_->BuildPaneMenu());
  EXPECT_EQ(idle->actions().at(0)->text(), "Window:3");
  for (int id : {1624, 1626, 1628, 1634}) {
    ASSERT_NE(item(idle.get(), id), nullptr) << id;
    EXPECT_FALSE(item(idle.get(), id)->isEnabled()) << id;
  }
  EXPECT_TRUE(item(idle.get(), 1625)->isEnabled());
  for (int id : {1635, 1629, 1630, 1631, 1632, 1633}) EXPECT_NE(item(idle.get(), id), nullptr) << id;

  play(2);
  std::unique_ptr<QMenu> pc(dlg_->BuildPaneMenu());
  EXPECT_EQ(item(pc.get(), 1627), nullptr);
  EXPECT_TRUE(item(pc.get(), 1624)->isEnabled());

  players()->Close(2);
  players()->Open(2, kRecorderPath, false);
  std::unique_ptr<QMenu> recorder(dlg_->BuildPaneMenu());
  EXPECT_NE(item(recorder.get(), 1627), nullptr);

  // The menu's command reaches the window.
  play(1);
  select(1);
  dlg_->SetMenuRunner([](QMenu*, QPoint) { return 1624; });
  dlg_->OnPaneRButton(1, 0, 0);
  EXPECT_EQ(players()->GetState(1), 0);
}

TEST_F(OrvaneDlgTest, ClosingTheLastActivePaneStopsTheStrip) {
  play(0);
  play(1);
  select(0);
  strip_->calls.clear();
  dlg_->OnCommand(COrvaneDlg::ID_CLOSE_WINDOW);
  EXPECT_EQ(players()->GetState(0), 0);
  EXPECT_EQ(strip_->count("stopped"), 0u);
  select(1);
  dlg_->OnCommand(COrvaneDlg::ID_CLOSE_WINDOW);
  EXPECT_EQ(strip_->count("stopped"), 1u);
  // Closing an idle pane does nothing.
  strip_->calls.clear();
  dlg_->OnCommand(COrvaneDlg::ID_CLOSE_WINDOW);
  EXPECT_TRUE(strip_->calls.empty());
}

// A pane whose recording ended is idle and still shows its last picture:
// the strip says that it ended; Stop, "Close window" and "Close all
// windows" clear it as they clear a playing pane, and a new layout shows no
// picture of it (while a playing pane keeps its own).
TEST_F(OrvaneDlgTest, PanesWhoseRecordingEndedAreClearedLikePlayingOnes) {
  orvane_test::TempDir disk{"orvane-mainwin-ended"};
  TestMount mount{disk.path()};
  const std::string path = mount.AddRecording(
      player_test::recording_name(0, vyr_time_make(21, 2, 2, 12, 0, 0), 60), std::string(50000, '\xEE'));
  ASSERT_FALSE(path.empty());
  auto end = [&](int pane) {
    ASSERT_EQ(players()->Open(pane, path.c_str(), false), 1);
    CPlayer* p = players()->GetPlayer(pane);
    ASSERT_TRUE(p->WaitFor([&] { return p->GetState() == 0 && p->IsThreadOver(); }));
    show_picture(pane);
  };
  auto shows = [&](int pane) { return control()->pane(pane)->hasPicture(); };

  // Stop on the strip.
  for (int i : {0, 1, 2}) end(i);
  select(1);
  strip_->calls.clear();
  dlg_->OnTimer();
  EXPECT_TRUE(strip_->ended);
  EXPECT_EQ(strip_->count("pos 1 1000"), 1u) << "the thumb stays at the end";
  dlg_->StopAll();
  for (int i : {0, 1, 2}) {
    EXPECT_FALSE(shows(i)) << i;
    EXPECT_EQ(players()->GetState(i), 0) << i;
  }
  strip_->calls.clear();
  dlg_->OnTimer();
  EXPECT_FALSE(strip_->ended);
  EXPECT_EQ(strip_->count("pos 1 0"), 1u) << "stopped: the thumb back at the start";

  // "Close window" on the selected pane, then "Close all windows".
  for (int i : {0, 1, 2}) end(i);
  std::unique_ptr<QMenu> ended(dlg_->BuildPaneMenu());
  EXPECT_TRUE(item(ended.get(), COrvaneDlg::ID_CLOSE_WINDOW)->isEnabled());
  EXPECT_FALSE(item(ended.get(), COrvaneDlg::ID_SNAPSHOT)->isEnabled());
  dlg_->OnCommand(COrvaneDlg::ID_CLOSE_WINDOW);
  EXPECT_FALSE(shows(1));
  EXPECT_TRUE(shows(0));
  EXPECT_TRUE(shows(2));
  std::unique_ptr<QMenu> closed(dlg_->BuildPaneMenu());
  EXPECT_FALSE(item(closed.get(), COrvaneDlg::ID_CLOSE_WINDOW)->isEnabled());
  dlg_->OnCommand(COrvaneDlg::ID_CLOSE_ALL_WINDOW);
  EXPECT_FALSE(shows(0));
  EXPECT_FALSE(shows(2));

  // A new layout.
  end(0);
  play(3);
  show_picture(3);
  dlg_->OnCommand(1631);  // nine panes
  EXPECT_FALSE(shows(0));
  EXPECT_TRUE(shows(3));
}

// The real strip on the display: after "Close window" on the last pane
// that showed a recording, and after "Close all windows", it shows what it
// shows after Stop at once (its text painted anew), also when the panes'
// recordings had ended and it said so. The painted texts are what the
// strip showed whenever it was painted.
TEST_F(OrvaneDlgTest, AfterClosingPanesTheStripShowsWhatStopShows) {
  dlg_.reset();
  SetProgramDirForTest(std::string(ORVANE_SOURCE_DIR) + "/player/");  // the strip's skin
  dlg_ = std::make_unique<COrvaneDlg>();
  dlg_->show();
  QApplication::processEvents();
  auto* strip = dlg_->findChild<CReplayerView*>(QStringLiteral("ReplayerView"));
  ASSERT_NE(strip, nullptr);
  struct PaintLog : QObject {
    CReplayerView* strip;
    QString last;
    explicit PaintLog(CReplayerView* s) : strip(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) last = strip->ShownText();
      return false;
    }
  } painted(strip);
  strip->installEventFilter(&painted);
  auto shown = [&] {
    QApplication::processEvents();
    return painted.last;
  };

  orvane_test::TempDir disk{"orvane-mainwin-closed"};
  TestMount mount{disk.path()};
  const std::string path = player_test::make_recording(mount, 1, vyr_time_make(21, 2, 2, 12, 0, 0), 2).path;
  auto end = [&](int pane) {
    ASSERT_EQ(players()->Open(pane, path.c_str(), false), 1);
    CPlayer* p = players()->GetPlayer(pane);
    ASSERT_TRUE(p->WaitFor([&] { return p->HasEnded() && p->IsThreadOver(); }));
  };
  auto ended_shown = [&] {
    for (int i : {0, 1}) players()->GetPlayer(i)->WaitForIndex();
    dlg_->OnTimer();  // the index and the end, as every second
    return shown() == "PlayEnded";
  };

  // Stop says "Stop".
  end(0);
  select(0);
  ASSERT_TRUE(ended_shown());
  strip->OnStop();
  EXPECT_EQ(shown(), "Stop");

  for (const int command : {COrvaneDlg::ID_CLOSE_WINDOW, COrvaneDlg::ID_CLOSE_ALL_WINDOW}) {
    SCOPED_TRACE(command);
    for (int i : {0, 1}) end(i);
    select(0);
    ASSERT_TRUE(ended_shown());
    if (command == COrvaneDlg::ID_CLOSE_WINDOW) {
      // Nothing plays any more; pane 1, selected, says that it ended.
      dlg_->OnCommand(command);
      EXPECT_EQ(shown(), "Stop");
      select(1);
      ASSERT_TRUE(ended_shown());
    }
    dlg_->OnCommand(command);
    EXPECT_EQ(shown(), "Stop");
    dlg_->OnTimer();
    EXPECT_EQ(shown(), "Stop");
  }
}

// A synchronised play starts the strip as a play of one recording does:
// stopped (normal speed) when no other pane plays on, and "Play".
TEST_F(OrvaneDlgTest, ASynchronisedPlayStartsTheStripAsANewPlay) {
  char table[2][128] = {};
  std::snprintf(table[0], sizeof table[0], "%s", kRecorderPath);
  std::snprintf(table[1], sizeof table[1], "%s", kRecorderPath);
  strip_->calls.clear();
  EXPECT_EQ(dlg_->PlayFiles(table, 2), 1);
  EXPECT_EQ(strip_->calls, (std::vector<std::string>{"stopped", "status Play"}));
  // Pane 5 plays on: the strip keeps its speed.
  play(5);
  strip_->calls.clear();
  EXPECT_EQ(dlg_->PlayFiles(table, 2), 1);
  EXPECT_EQ(strip_->calls, std::vector<std::string>{"status Play"});
}

TEST_F(OrvaneDlgTest, SoundFollowsTheSelectedPane) {
  play(0);
  select(0);
  dlg_->OnCommand(COrvaneDlg::ID_AUDIO);
  EXPECT_TRUE(dlg_->SoundFlag(0));
  EXPECT_EQ(dlg_->SoundPane(), 0);
  fake_.clear_calls();
  select(1);  // sound flag off there: the previous pane goes quiet
  EXPECT_EQ(fake_.count("sembra_sound_off"), 1u);
  EXPECT_EQ(dlg_->SoundPane(), -1);
  select(0);
  EXPECT_EQ(fake_.count("sembra_sound_on"), 1u);
  EXPECT_EQ(dlg_->SoundPane(), 0);
  EXPECT_TRUE(control()->pane(0)->flag(Vantrel::kFlagSound));
  // A refused sound-off leaves the flags as they were.
  fake_.set_result("sembra_sound_off", 0);
  dlg_->OnCommand(COrvaneDlg::ID_AUDIO);
  EXPECT_TRUE(dlg_->SoundFlag(0));
  // Sound on an idle pane: nothing.
  select(2);
  fake_.clear_calls();
  dlg_->OnCommand(COrvaneDlg::ID_AUDIO);
  EXPECT_FALSE(dlg_->SoundFlag(2));
  EXPECT_EQ(fake_.count("sembra_sound_on"), 0u);
}

TEST_F(OrvaneDlgTest, LayoutsAndTheCountEventAreNotRaisedByThePaneControlsOwnChanges) {
  QSignalSpy spy(control(), &Vantrel::WindowCountChanged);
  dlg_->OnCommand(1633);
  EXPECT_EQ(dlg_->LayoutNumber(), 6);
  EXPECT_EQ(dlg_->PaneCount(), 9);
  EXPECT_EQ(control()->GetSplitStyle(), 2);
  dlg_->RoundWindowCount(17);
  EXPECT_EQ(dlg_->PaneCount(), 25);
  dlg_->OnCommand(1630);
  EXPECT_EQ(dlg_->PaneCount(), 6);
  EXPECT_EQ(control()->GetSplitStyle(), 1);
  EXPECT_EQ(spy.count(), 0);
  // The control's own change reaches the window once, and the window's
  // answer raises nothing more.
  control()->setFocus();
  QTest::keyClick(control(), Qt::Key_Plus);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(dlg_->PaneCount(), 9);
}

TEST_F(OrvaneDlgTest, DigitalZoomAndPaneIndexesOutsideTheTables) {
  play(1);
  select(1);
  dlg_->OnCommand(COrvaneDlg::ID_DIGITAL_ZOOM);
  EXPECT_TRUE(dlg_->DigitalZoomFlag(1));
  EXPECT_EQ(control()->pane(1)->drawMode(), Vantrel::kDrawRect);
  fake_.clear_calls();
  // Indexes the control never sends, and a kind that is not a rectangle.
  for (int pane : {-1, 64, 1000, -100000}) dlg_->OnZoomRect(pane, 0, 0, 10, 10, 2);
  dlg_->OnZoomRect(1, 0, 0, 10, 10, 1);
  EXPECT_EQ(fake_.count("sembra_set_display_region"), 0u);
  dlg_->ClosePane(-1);
  dlg_->ResetPane(64);
  EXPECT_FALSE(dlg_->SoundFlag(-1));

  const QSize size = dlg_->VideoWindow().GetWindowClientSize(1);
  dlg_->OnZoomRect(1, 0, 0, size.width() / 2, size.height() / 2, 2);
  ASSERT_EQ(fake_.count("sembra_set_display_region"), 1u);
  EXPECT_EQ(dlg_->ZoomRect(1).left, 0);
  EXPECT_EQ(dlg_->ZoomRect(1).right, size.width() / 2 * 8192 / size.width());
  // A refused region keeps the previous rectangle.
  const SembraRect before = dlg_->ZoomRect(1);
  fake_.set_result("sembra_set_display_region", 0);
  dlg_->OnZoomRect(1, 10, 10, 20, 20, 2);
  EXPECT_EQ(dlg_->ZoomRect(1).right, before.right);
  fake_.set_result("sembra_set_display_region", 1);
  // Off again: the whole picture, normal drawing.
  dlg_->OnCommand(COrvaneDlg::ID_DIGITAL_ZOOM);
  EXPECT_FALSE(dlg_->DigitalZoomFlag(1));
  EXPECT_EQ(control()->pane(1)->drawMode(), Vantrel::kDrawNormal);
}

TEST_F(OrvaneDlgTest, SnapshotAndLocalRecordGoThroughTheFolderDialog) {
  play(0);
  select(0);
  // Cancelled folder dialog: nothing.
  dlg_->OnCommand(COrvaneDlg::ID_SNAPSHOT);
  EXPECT_EQ(fake_.count("sembra_snapshot_bmp"), 0u);
  seams_.runModal = [this](QDialog* d) {
    if (auto* s = dynamic_cast<CSavePicTo*>(d)) s->m_strPath = QString::fromStdString(dir_ + "shots");
    return int(QDialog::Accepted);
  };
  // A folder that takes the file, and a library that refuses the snapshot.
  std::filesystem::create_directories(dir_ + "shots");
  fake_.set_result("sembra_snapshot_bmp", 0);
  dlg_->OnCommand(COrvaneDlg::ID_SNAPSHOT);
  EXPECT_EQ(fake_.count("sembra_snapshot_bmp"), 1u);
  ASSERT_EQ(seams_.messages.size(), 1u);
  EXPECT_EQ(seams_.messages[0].text, "SnapshotFail");
  EXPECT_EQ(seams_.messages[0].caption, "Prompt");
  // A PC file cannot be recorded locally: the flag stays off.
  dlg_->OnCommand(COrvaneDlg::ID_LOCAL_RECORD);
  EXPECT_FALSE(dlg_->LocalRecordFlag(0));
}

TEST_F(OrvaneDlgTest, ALocalRecordingThatCannotStartAndARecordingCutShortAreSaid) {
  orvane_test::TempDir disk{"orvane-mainwin-disk"};
  TestMount mount{disk.path()};
  const std::string path = mount.AddRecording(
      player_test::recording_name(0, vyr_time_make(21, 2, 2, 12, 0, 0), 60), std::string(100000, '\xEE'));
  ASSERT_FALSE(path.empty());
  // The layer takes nothing: the recording keeps playing.
  fake_.refuse_inputs(1 << 30);
  ASSERT_EQ(players()->Open(0, path.c_str(), false), 1);
  ASSERT_TRUE(players()->GetPlayer(0)->WaitFor([&] { return players()->GetState(0) == 1; }));
  select(0);
  seams_.runModal = [this](QDialog* d) {
    if (auto* s = dynamic_cast<CSavePicTo*>(d)) s->m_strPath = QString::fromStdString(dir_ + "records");
    return int(QDialog::Accepted);
  };
  fake_.set_result("sembra_start_local_record", 0);  // the folder cannot be written
  dlg_->OnCommand(COrvaneDlg::ID_LOCAL_RECORD);
  EXPECT_FALSE(dlg_->LocalRecordFlag(0));
  ASSERT_EQ(seams_.messages.size(), 1u);
  EXPECT_EQ(seams_.messages[0].text, "LocalRecordFail");
  EXPECT_EQ(seams_.messages[0].caption, "Prompt");
  players()->Close(0);

  // A recording that cannot be read to its end says so in its pane once it
  // has stopped, until the pane plays again.
  ASSERT_EQ(players()->Open(0, path.c_str(), false), 1);
  CPlayer* p = players()->GetPlayer(0);
  ASSERT_TRUE(p->WaitFor([&] { return p->GetState() == 1; }));
  std::filesystem::resize_file(mount.HostPath(path), 40000);
  fake_.refuse_inputs(0);
  ASSERT_TRUE(p->WaitFor([&] { return p->GetState() == 0 && p->IsThreadOver(); }));
  dlg_->OnTimer();
  EXPECT_EQ(text(0), "RecordingEndedEarly");
  EXPECT_EQ(seams_.messages.size(), 1u) << "a box stopped the other panes";
  play(0);
  dlg_->OnTimer();
  EXPECT_NE(text(0), "RecordingEndedEarly");
}

// A recording that cannot be read at all (its clusters lie past the end of a
// cut image) ends with its pane's message and the strip's "Ended": the strip
// says "Loading" only while an index is being built, and the scan of this
// one is over.
TEST_F(OrvaneDlgTest, ARecordingThatCannotBeReadAtAllEndsWithThePanesMessageNotLoading) {
  orvane_test::TempDir disk{"orvane-mainwin-disk"};
  TestMount mount{disk.path()};
  streamwriter::Options o;
  o.durationSeconds = 3;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(streamwriter::writeStream(o, &bytes));
  const std::string path = mount.AddRecording(player_test::recording_name(0, vyr_time_make(21, 2, 2, 12, 0, 0), 3),
                                              std::string(bytes.begin(), bytes.end()));
  ASSERT_FALSE(path.empty());
  select(0);
  FailingReads failing(0);
  ASSERT_EQ(players()->Open(0, path.c_str(), false), 1);
  CPlayer* p = players()->GetPlayer(0);
  ASSERT_TRUE(p->WaitFor([&] { return p->HasEnded() && p->IsThreadOver(); }));
  p->WaitForIndex();
  dlg_->OnTimer();
  EXPECT_EQ(text(0), "RecordingEndedEarly");
  EXPECT_TRUE(strip_->ended);
  EXPECT_TRUE(strip_->ready) << "the strip says \"Loading\" over a pane that has ended";
  // Nothing open at all: nothing loads either.
  players()->Close(0);
  dlg_->OnTimer();
  EXPECT_TRUE(strip_->ready);
  EXPECT_FALSE(strip_->ended);
}

TEST_F(OrvaneDlgTest, TheEndStopsTheTimerAndEveryPaneFirst) {
  play(0);
  play(3);
  select(3);
  dlg_->OnCommand(COrvaneDlg::ID_AUDIO);
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  EXPECT_EQ(dlg_->result(), int(QDialog::Rejected));
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_FALSE(dlg_->StatusTimer().isActive());
  EXPECT_FALSE(dlg_->SoundFlag(3));
  // The players were closed and deleted: a new manager is empty.
  EXPECT_EQ(players()->GetPlayer(0), nullptr);
  // A late timer pass after the end touches nothing.
  dlg_->OnTimer();
}

TEST_F(OrvaneDlgTest, EnterEndsTheWindowToo) {
  QTest::keyClick(dlg_.get(), Qt::Key_Return);
  EXPECT_EQ(dlg_->result(), int(QDialog::Accepted));
  EXPECT_FALSE(dlg_->StatusTimer().isActive());
}

}  // namespace

TEST_F(OrvaneDlgTest, TitleAndMenusComeFromTheLanguageFileThePanesAreGiven) {
  std::filesystem::create_directories(dir_ + "Language");
  {
    std::ofstream lang(dir_ + "Language/SimpChinese.lang", std::ios::binary);
    lang << "[Info]\nLanguageID=101\n[String]\nOrvane=ORVANE-SC\nHelp=HELP-SC\nSetting=SETTING-SC\n";
    std::ofstream config(dir_ + "Config.ini", std::ios::binary);
    config << "[themes]\nSolution=SimpChinese\n";
  }
  CInitLanguage* lang = CInitLanguage::Instance();
  lang->SetBaseDir(dir_);
  lang->Load(0);
  auto dlg = std::make_unique<COrvaneDlg>(nullptr, [](COrvaneDlg* d) { return std::make_unique<FakeStrip>(d); });
  EXPECT_EQ(dlg->windowTitle(), "ORVANE-SC");
  QStringList menus;
  for (QAction* a : dlg->MenuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"SETTING-SC", "HELP-SC"}));
  EXPECT_EQ(dlg->VideoWindow().control()->languageFile(), QString::fromStdString(dir_ + "Language/SimpChinese.lang"));
  dlg.reset();
  CInitLanguage::ReleaseInstance();
}
