// The main window against the simulator in this process: the window as
// built, the peer-to-peer address it hands on, the live picture, the
// commands the mouse makes (coalesced moves, double clicks, the wheel,
// clamped points, no screen size), refresh, the ways the window ends the
// run and the order of its teardown.
#include <sys/stat.h>

#include <QFrame>
#include <QGridLayout>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <QTextCodec>
#include <QTimerEvent>

#include "platform/sembra/sembra.h"
#include "platform/sembra/widget_surface.h"
#include "remote_control/app/quillet_window.h"
#include "remote_control/app/tests/quillet_test_support.h"
#include "remote_control/widgets/title_widget.h"

using namespace quillet_test;

namespace {

std::string command(const char* msg, const char* p1, const char* p2) {
  return std::string("{\n   \"P1\" : \"") + p1 + "\",\n   \"P2\" : \"" + p2 + "\",\n   \"msg\" : \"" +
         msg + "\"\n}\n";
}

class WindowTest : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    window = std::make_unique<CQuillet>();
  }
  void TearDown() override {
    window.reset();
    sembra_shutdown();
    SimFixture::TearDown();
  }

  // Logs in as the login dialog would and hands the result over.
  int login(int screenW = 1920, int screenH = 1080) {
    TalvexDeviceInfo info;
    int error = 0;
    const int id = talvex_login("127.0.0.1", sim->port(recorder), "admin", kPassword, &info, &error, 0);
    EXPECT_GT(id, 0) << error;
    window->setLoginResult(id, info.cameraChannels() + info.extraChannels(), screenW, screenH);
    return id;
  }
  // A live view with the video frame at 960 by 540.
  void startLive(int screenW = 1920, int screenH = 1080) {
    login(screenW, screenH);
    window->videoFrameWidget()->setFixedSize(960, 540);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_GT(window->startRealPlay(), 0);
    ASSERT_TRUE(window->isPlaying());
  }
  void mouse(Key_Map_Type key, QY_MSG_TYPE type, QPoint p, int wheel = 0) {
    window->onMouseEventSlot(key, type, wheel, p);
  }
  void tick() {
    QTimerEvent event(window->moveTimerId());
    QCoreApplication::sendEvent(window.get(), &event);
  }
  // Waits until the simulator has n commands and returns them.
  std::vector<std::string> commands(size_t n) {
    EXPECT_TRUE(sim->waitForCommands(n, 10000));
    // No more than n may have come.
    return commandTexts(*sim);
  }

  std::unique_ptr<CQuillet> window;
  MessageBoxes boxes;
  Restarts restarts;
};

TEST_F(WindowTest, BuiltAsTheFormSaysAndNotShown) {
  CQuillet& w = *window;
  EXPECT_EQ(w.objectName(), "MainFrame");
  EXPECT_EQ(w.parentWidget(), nullptr);
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Remote Control");
  EXPECT_EQ(w.minimumSize(), QSize(900, 600));
  EXPECT_EQ(w.size(), QSize(900, 600));  // the form's 899 by 453, grown to the minimum
  EXPECT_FALSE(w.windowIcon().pixmap(32).isNull());

  auto margins = [](QLayout* l) {
    const QMargins m = l->contentsMargins();
    return std::vector<int>{m.left(), m.top(), m.right(), m.bottom()};
  };
  QLayout* outer = w.layout();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->objectName(), "verticalLayout_2");
  EXPECT_EQ(outer->spacing(), 0);
  EXPECT_EQ(margins(outer), std::vector<int>({1, 1, 1, 1}));
  ASSERT_EQ(outer->count(), 3);

  // Top: the form's "frametop", renamed for the style sheet, holding the title bar.
  auto* top = qobject_cast<QFrame*>(outer->itemAt(0)->widget());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->objectName(), "TitleWidget");
  EXPECT_EQ(top->minimumHeight(), 45);
  EXPECT_EQ(top->maximumHeight(), 45);
  EXPECT_EQ(top->frameShape(), QFrame::StyledPanel);
  ASSERT_NE(top->layout(), nullptr);
  EXPECT_EQ(top->layout()->objectName(), "verticalLayout_3");
  EXPECT_EQ(top->layout()->spacing(), 0);
  EXPECT_EQ(margins(top->layout()), std::vector<int>({0, 0, 0, 0}));
  ASSERT_EQ(top->layout()->count(), 1);
  EXPECT_EQ(top->layout()->itemAt(0)->widget(), w.titleBar());
  EXPECT_EQ(w.titleBar()->minimumHeight(), 45);
  EXPECT_EQ(w.titleBar()->maximumHeight(), 45);

  // Middle: the black "PlayWnd" with the video frame in its grid.
  auto* play = qobject_cast<QFrame*>(outer->itemAt(1)->widget());
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->objectName(), "PlayWnd");
  EXPECT_EQ(play->styleSheet(), "background-color:rgb(0, 0, 0)");
  EXPECT_EQ(play->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(play->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(play->minimumSize(), QSize(458, 400));
  EXPECT_EQ(play->frameShape(), QFrame::StyledPanel);
  ASSERT_NE(play->layout(), nullptr);
  EXPECT_EQ(play->layout()->objectName(), "verticalLayout_4");
  EXPECT_EQ(play->layout()->spacing(), 0);
  EXPECT_EQ(margins(play->layout()), std::vector<int>({0, 0, 0, 0}));
  ASSERT_EQ(play->layout()->count(), 1);
  auto* grid = qobject_cast<QGridLayout*>(play->layout()->itemAt(0)->layout());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->objectName(), "gridLayout");
  EXPECT_EQ(grid->horizontalSpacing(), 0);
  EXPECT_EQ(grid->verticalSpacing(), 0);
  ASSERT_EQ(grid->count(), 1);
  EXPECT_EQ(grid->itemAt(0)->widget(), w.videoFrameWidget());

  // Bottom: "framebottom", at most 100 high, empty.
  auto* bottom = qobject_cast<QFrame*>(outer->itemAt(2)->widget());
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->objectName(), "framebottom");
  EXPECT_EQ(bottom->maximumHeight(), 100);
  EXPECT_EQ(bottom->frameShape(), QFrame::StyledPanel);
  ASSERT_NE(bottom->layout(), nullptr);
  EXPECT_EQ(bottom->layout()->objectName(), "verticalLayout");
  EXPECT_EQ(bottom->layout()->spacing(), 6);
  EXPECT_EQ(margins(bottom->layout()), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(bottom->layout()->count(), 0);

  // In the middle of its screen, without the screen's offset.
  const QRect screen = w.screen()->geometry();
  EXPECT_EQ(w.pos(), QPoint((screen.width() - 900) / 2, (screen.height() - 600) / 2));

  // The one-second fade-in already runs on the hidden window.
  const QList<QPropertyAnimation*> fades = w.findChildren<QPropertyAnimation*>();
  ASSERT_EQ(fades.size(), 1);
  EXPECT_EQ(fades[0]->propertyName(), "windowOpacity");
  EXPECT_EQ(fades[0]->state(), QAbstractAnimation::Running);
  EXPECT_EQ(fades[0]->duration(), 1000);
  EXPECT_EQ(fades[0]->startValue().toDouble(), 0.0);
  EXPECT_EQ(fades[0]->endValue().toDouble(), 1.0);

  // Nothing logged in, nothing playing.
  EXPECT_EQ(w.loginHandle(), -1);
  EXPECT_EQ(w.liveHandle(), -1);
  EXPECT_FALSE(w.isPlaying());
  EXPECT_EQ(w.moveTimerId(), -1);
}

TEST_F(WindowTest, PeerToPeerAddressAsTheNetworkLayerGetsIt) {
  window.reset();
  RecordingTalvex talvex;
  // Byte counts below are of UTF-8 text.
  QTextCodec* localBefore = QTextCodec::codecForLocale();
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  const std::string a62(62, 'a');
  struct Row {
    const char* what;
    QString setting;  // null: the key is missing
    std::string passed;  // empty: no call
  };
  const std::vector<Row> rows = {
      {"missing", QString(), ""},
      {"empty", QStringLiteral(""), ""},
      {"dotted address", QStringLiteral("192.0.2.7"), "192.0.2.7"},
      {"host name resolved", QStringLiteral("localhost"), "127.0.0.1"},
      {"host name that does not resolve", QStringLiteral("no-such-host.invalid"),
       "no-such-host.invalid"},
      {"long text cut at 63 bytes", QString(70, QLatin1Char('b')), std::string(63, 'b')},
      {"cut never splits a character", QString::fromStdString(a62) + QString::fromUtf8("\xc3\xa9x"),
       a62},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      QSettings s(quilletConfigFile(), QSettings::IniFormat);
      if (row.setting.isNull()) {
        s.remove(QStringLiteral("SeverSet/SeverIp"));
      } else {
        s.setValue(QStringLiteral("SeverSet/SeverIp"), row.setting);
      }
    }
    takeCalls();
    auto w = std::make_unique<CQuillet>();
    const std::vector<std::string> calls = takeCalls();
    w.reset();
    ASSERT_GE(calls.size(), 3u);
    std::vector<std::string> want;
    if (!row.passed.empty()) want.push_back("talvex_set_p2p_server(0, " + row.passed + ", 0)");
    want.insert(want.end(), {"TVX_Init", "talvex_set_init_flag(1)", "TVX_InitAppInfo"});
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + long(want.size())), want);
  }
  QTextCodec::setCodecForLocale(localBefore);
}

TEST_F(WindowTest, StreamThatDoesNotOpenLeavesTheWindowBlackWithoutRestart) {
  window.reset();
  LoggingSembra sembra;
  sembra.set_result("sembra_open_stream", 0);
  Sembra* before = sembra_install(&sembra);
  window = std::make_unique<CQuillet>();
  setConfig("RemoteCtrlSystem/AutoLogin", 1);
  login();
  window->show();
  takeCalls();
  EXPECT_EQ(window->startRealPlay(), 0);
  const std::vector<std::string> calls = takeCalls();
  EXPECT_EQ(calls, std::vector<std::string>({"sembra_open_stream(0, 1, 2048000)"}));
  EXPECT_FALSE(window->isPlaying());
  EXPECT_EQ(window->liveHandle(), -1);
  EXPECT_EQ(sembra.count("sembra_play"), 0u);
  // No message and no exit asked for: the loop ends only by the exit
  // posted after this point.
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(5); }, Qt::QueuedConnection);
  EXPECT_EQ(runLoop(), 5);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 1);
  window.reset();
  sembra_install(before);
}

TEST_F(WindowTest, LivePictureReachesTheVideoFrame) {
  startLive();
  SembraVideoWidget* surface = window->videoFrameWidget()->surface();
  ASSERT_TRUE(waitUntil([&] { return surface->picturesReceived() > 0; }));
  const QImage picture = surface->currentImage();
  ASSERT_FALSE(picture.isNull());
  // The simulator's test pattern is not a black screen.
  int lit = 0;
  for (int y = 0; y < picture.height(); y += 8) {
    for (int x = 0; x < picture.width(); x += 8) lit += qGray(picture.pixel(x, y)) > 40 ? 1 : 0;
  }
  EXPECT_GT(lit, 10);
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST_F(WindowTest, ButtonsAndWheelGoOutAtOnceMovesWaitForTheTimer) {
  startLive();
  const auto L = KEY_MAP_LEFT;
  const auto R = KEY_MAP_RIGHT;
  // Moves before any button carry "0x1": the button state starts at 1.
  mouse(L, QY_MSG_MOUSEMOVE, {10, 10});
  mouse(L, QY_MSG_MOUSEMOVE, {20, 20});
  mouse(L, QY_MSG_MOUSEMOVE, {30, 40});
  EXPECT_TRUE(sim->commands().empty());  // nothing until the timer
  tick();
  ASSERT_EQ(commands(1).back(), command("0x20006", "0x1", "0x003c0050"));
  tick();  // nothing new
  mouse(L, QY_MSG_MOUSEMOVE, {31, 40});
  mouse(L, QY_MSG_MOUSEMOVE, {30, 40});  // back to the last sent point within the tick
  tick();
  mouse(L, QY_MSG_LBUTTONDOWN, {100, 51});
  mouse(L, QY_MSG_LBUTTONUP, {100, 51});
  mouse(L, QY_MSG_MOUSEMOVE, {101, 51});
  tick();  // after a release, moves carry "0"
  mouse(R, QY_MSG_RBUTTONDOWN, {5, 6});
  mouse(R, QY_MSG_MOUSEMOVE, {7, 6});
  tick();  // while the right button is down, "0x2"
  mouse(R, QY_MSG_RBUTTONUP, {7, 6});
  mouse(L, QY_MSG_MOUSEWHEEL, {7, 6}, 1);
  mouse(L, QY_MSG_MOUSEWHEEL, {7, 6}, -1);
  // Outside the frame: clamped to the screen.
  mouse(L, QY_MSG_LBUTTONDOWN, {-40, 9000});
  const std::vector<std::string> got = commands(10);
  const std::vector<std::string> want = {
      command("0x20006", "0x1", "0x003c0050"),
      command("0x20008", "0x1", "0x00c80066"),
      command("0x20009", "0x1", "0x00c80066"),
      command("0x20006", "0", "0x00ca0066"),
      command("0x2000b", "0x2", "0x000a000c"),
      command("0x20006", "0x2", "0x000e000c"),
      command("0x2000c", "0x2", "0x000e000c"),
      command("0x20007", "0xffff0000", "0x000e000c"),
      command("0x20007", "0x10000", "0x000e000c"),
      command("0x20008", "0x1", "0x00000437"),
  };
  EXPECT_EQ(got, want);
  for (const recsim::LoggedCommand& c : sim->commands()) {
    EXPECT_EQ(c.name, "OPRemoteCtrl");
    EXPECT_EQ(c.id, 4000);
    EXPECT_EQ(c.channel, -1);
  }
}

// The window's commands through the process's own network client, with
// what each call into the client returned.
struct SendResults {
  static std::vector<int>& results() {
    static std::vector<int> r;
    return r;
  }
  static int send(int id, const char* name, int cid, int ch, const char* t, int l, int to) {
    const int r = talvex_client_functions().send_command(id, name, cid, ch, t, l, to);
    results().push_back(r);  // the window calls from its own thread only
    return r;
  }
  SendResults() {
    results().clear();
    table = talvex_client_functions();
    table.send_command = &SendResults::send;
    talvex_install(&table);
  }
  ~SendResults() { talvex_install(nullptr); }
  TalvexFunctions table;
};

// A recorder that holds its answers holds nothing up: the interface thread
// hands each command to the connection and goes on. A call that waited for
// its answer could only come back with a time-out while the answers are
// held; every one comes back accepted, and every command reaches the
// recorder before it has answered any.
TEST_F(WindowTest, CommandsLeaveWhileTheRecorderHoldsEveryAnswer) {
  SendResults sent;
  startLive();
  const uint64_t answeredBefore = sim->commandsAnswered();
  sim->holdAnswers(recorder, true);
  const auto L = KEY_MAP_LEFT;
  for (int i = 0; i < 5; ++i) {
    mouse(L, QY_MSG_LBUTTONDOWN, {100 + i, 50});
    mouse(L, QY_MSG_LBUTTONUP, {100 + i, 50});
  }
  mouse(L, QY_MSG_MOUSEWHEEL, {7, 6}, 1);
  mouse(L, QY_MSG_MOUSEWHEEL, {7, 6}, -1);
  ASSERT_EQ(SendResults::results(), std::vector<int>(12, kTalvexOk));
  ASSERT_TRUE(sim->waitForCommands(12, 20000));
  std::vector<std::string> got = commandTexts(*sim);
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got[0], command("0x20008", "0x1", "0x00c80064"));
  EXPECT_EQ(got[9], command("0x20009", "0x1", "0x00d00064"));
  EXPECT_EQ(got[11], command("0x20007", "0x10000", "0x000e000c"));

  // The moves of a mouse that keeps moving go out on the window's own timer
  // (its events run here), one for each point, with no answer come yet.
  for (int i = 1; i <= 3; ++i) {
    mouse(L, QY_MSG_MOUSEMOVE, {10 * i, 300});
    ASSERT_TRUE(waitUntil([&] { return commandTexts(*sim).size() == 12u + size_t(i); })) << "move " << i;
  }
  got = commandTexts(*sim);
  EXPECT_EQ(got[12], command("0x20006", "0", "0x00140258"));
  EXPECT_EQ(got[14], command("0x20006", "0", "0x003c0258"));
  EXPECT_EQ(SendResults::results(), std::vector<int>(15, kTalvexOk));
  EXPECT_EQ(sim->commandsAnswered(), answeredBefore);

  // Let go, the recorder answers all of them, in their order.
  sim->holdAnswers(recorder, false);
  EXPECT_TRUE(waitUntil([&] { return sim->commandsAnswered() == answeredBefore + 15; }));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
}

TEST_F(WindowTest, DoubleClickThroughTheFrameSendsFourCommandsAtThePoint) {
  startLive();
  QWidget* frame = window->videoFrameWidget();
  const QPoint inFrame(100, 51);
  const QPoint at = frame->mapTo(window.get(), inFrame);
  // The pointer comes from outside the frame: a pointer that an earlier
  // window of this process left at that very point would not move.
  QTest::mouseMove(window->windowHandle(), QPoint(1, 1));
  QTest::mouseMove(window->windowHandle(), at);
  tick();  // the move first, so that the clicks stand alone
  ASSERT_EQ(commands(1).size(), 1u);
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  const std::vector<std::string> got = commands(5);
  const std::vector<std::string> want = {
      command("0x20006", "0x1", "0x00c80066"),
      command("0x20008", "0x1", "0x00c80066"),
      command("0x20009", "0x1", "0x00c80066"),
      command("0x2000a", "0x1", "0x00c80066"),
      command("0x20009", "0x1", "0x00c80066"),
  };
  EXPECT_EQ(got, want);
  tick();  // the last sent move is unchanged: nothing more
  EXPECT_EQ(commandTexts(*sim).size(), 5u);
}

TEST_F(WindowTest, WithoutAScreenSizeNothingIsSentButButtonsAreTracked) {
  startLive(0, 1080);
  mouse(KEY_MAP_LEFT, QY_MSG_LBUTTONDOWN, {10, 10});
  mouse(KEY_MAP_RIGHT, QY_MSG_RBUTTONDOWN, {10, 10});
  mouse(KEY_MAP_LEFT, QY_MSG_MOUSEMOVE, {11, 10});
  mouse(KEY_MAP_LEFT, QY_MSG_MOUSEWHEEL, {11, 10}, 1);
  tick();
  // A refresh brings the size; the button state kept meanwhile shows.
  window->onRefreshResolution();
  EXPECT_EQ(window->screenWidth(), 1920);
  EXPECT_EQ(window->screenHeight(), 1080);
  mouse(KEY_MAP_RIGHT, QY_MSG_MOUSEMOVE, {12, 10});
  tick();
  const std::vector<std::string> got = commands(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], command("0x20006", "0x2", "0x00180014"));
}

TEST_F(WindowTest, RefreshReadsTheNewSizeOrKeepsTheOldOneWithAMessage) {
  startLive();
  sim->setResolution(recorder, 1280, 720);
  window->onRefreshResolution();
  EXPECT_EQ(window->screenWidth(), 1280);
  EXPECT_EQ(window->screenHeight(), 720);
  sim->setConfigError(recorder, kTalvexConfigVgaResolution, -77);
  window->onRefreshResolution();
  EXPECT_EQ(window->screenWidth(), 1280);
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0], "Refresh resolution Fail nRet = -77");
  EXPECT_EQ(boxes.titles[0], "Prompt");
}

TEST_F(WindowTest, DisconnectOfAnotherLoginIsIgnoredOfTheCurrentOneRestarts) {
  startLive();
  setConfig("RemoteCtrlSystem/AutoLogin", 1);
  // A notice for a handle that is not the window's.
  CQuillet::disconnectCallback(window->loginHandle() + 100, nullptr, 0, window.get());
  CQuillet::disconnectCallback(window->loginHandle(), nullptr, 0, nullptr);  // no window: ignored
  QCoreApplication::processEvents();
  EXPECT_TRUE(boxes.texts.isEmpty());
  EXPECT_TRUE(window->isPlaying());
  // The connection drops: the layer's own notice, handed to this thread.
  sim->dropConnections(recorder);
  EXPECT_EQ(runLoop(), kQuilletRestartCode);
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0], "Device Disconnect");
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 0);
}

TEST_F(WindowTest, LogoutRestartsCloseEndsWithoutRestart) {
  startLive();
  setConfig("RemoteCtrlSystem/AutoLogin", 1);
  // Close, answered No: nothing.
  boxes.answer = 1;
  window->titleBar()->btnCloseClicked();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  // Close, answered Yes: fades out, closes, the loop ends with 0.
  boxes.answer = 0;
  window->titleBar()->btnCloseClicked();
  EXPECT_EQ(runLoop(), 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 1);
  EXPECT_EQ(boxes.texts, QStringList({"Do you want to close?", "Do you want to close?"}));

  // Logout, answered Yes: AutoLogin 0 and the restart code.
  window->show();
  window->titleBar()->btnExitClicked();
  EXPECT_EQ(runLoop(), kQuilletRestartCode);
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 0);
}

// The window manager's close (its button, Alt+F4) asks as the close button does.
TEST_F(WindowTest, WindowManagerCloseAsksFirst) {
  startLive();
  boxes.answer = 1;  // No: the window stays
  EXPECT_FALSE(window->close());
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isPlaying());
  boxes.answer = 0;  // Yes: fades out and ends the loop with 0
  EXPECT_FALSE(window->close());
  EXPECT_EQ(runLoop(), 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(boxes.texts, QStringList({"Do you want to close?", "Do you want to close?"}));
}

TEST_F(WindowTest, FailedLiveViewShowsItsErrorAndRestartsOnceTheLoopRuns) {
  sim->setLiveError(recorder, -11200);
  login();
  window->show();
  const int handle = window->startRealPlay();
  EXPECT_LE(handle, 0);
  EXPECT_FALSE(window->isPlaying());
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0], "Start RealPlay Fail nRet = -11200");
  // The restart was asked for before the loop ran; it ends the loop as
  // soon as it starts.
  EXPECT_EQ(runLoop(), kQuilletRestartCode);
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 0);
}

TEST_F(WindowTest, TeardownRemovesTheDataFirstThenStopsLogsOutAndCleansUp) {
  window.reset();
  RecordingTalvex talvex;
  LoggingSembra sembra;
  Sembra* before = sembra_install(&sembra);
  window = std::make_unique<CQuillet>();
  const int id = login();
  window->show();
  ASSERT_GT(window->startRealPlay(), 0);
  window.reset();
  sembra_install(before);
  std::vector<std::string> calls = takeCalls();
  const std::vector<std::string> want = {
      "talvex_set_p2p_server(0, 127.0.0.1:" + std::to_string(sim->p2pPort()) + ", 0)",
      "TVX_Init",
      "talvex_set_init_flag(1)",
      "TVX_InitAppInfo",
      "talvex_login(127.0.0.1, " + std::to_string(sim->port(recorder)) + ", admin, 0)",
      "sembra_open_stream(0, 1, 2048000)",
      "talvex_start_realplay(" + std::to_string(sim->liveChannel(recorder)) + ", 0, 0, 1)",
      "talvex_set_realdata_callback",
      "talvex_remove_realdata_callback",
      "talvex_stop_realplay(0)",
      "sembra_stop(0)",
      "sembra_release(0)",
      "sembra_cleanup_port(0)",
      "talvex_logout",
      "talvex_cleanup",
  };
  EXPECT_EQ(calls, want);
  EXPECT_GT(id, 0);
  // The window played into its frame's surface.
  EXPECT_EQ(sembra.count("sembra_play"), 1u);
  EXPECT_TRUE(waitUntil([&] { return sessions() == 0; }));
}

TEST_F(WindowTest, ApplicationCredentialsComeFromTheFileBesideTheProgram) {
  const QString path = quilletAppInfoFile();
  ASSERT_TRUE(QFile::exists(path));  // written by the window's start
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const QuilletAppCredentials defaults = quilletDefaultAppCredentials();
  for (const std::string& v : defaults.values) {
    EXPECT_EQ(v.size(), 32u);
    EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_EQ(quilletLoadAppCredentials(path).values, defaults.values);
  // An installation's own values replace the defaults, key by key.
  {
    QSettings s(path, QSettings::IniFormat);
    s.setValue("AppInfo/Credential2", "00112233445566778899aabbccddeeff");
  }
  const QuilletAppCredentials own = quilletLoadAppCredentials(path);
  EXPECT_EQ(own.values[0], defaults.values[0]);
  EXPECT_EQ(own.values[1], "00112233445566778899aabbccddeeff");
}

}  // namespace
