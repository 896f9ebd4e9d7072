// A whole run of the application object, offscreen: start-up, a main dialog
// with players playing and timers firing (their jobs translate and take the
// recorder-file lock), the dialog closing, and the explicit shutdown while
// those timers are still armed. Under the sanitizers any use of what the
// shutdown destroyed too early is a report and fails the run.
#include <stdlib.h>

#include <QTimer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "infra/src/infra.h"
#include "platform/sembra/video_surface.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/app/orvane_app.h"
#include "player/app/shell_dialog.h"
#include "player/language/init_language.h"
#include "player/players/player_manager.h"
#include "player/shell/ui_seams.h"
#include "player/stream/stream_frame.h"
#include "skin/skin_seams.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the jobs the program runs on Infra timers: the disk poll
// (every tick) and a long job such as a copy that translates as it goes.
struct Jobs {
  std::atomic<int> ticks{0};
  std::atomic<int> longStarted{0};
  std::atomic<int> longEnded{0};
  std::atomic<int> translatedLength{0};

  int OnTick(int) {
    const std::string text = CInitLanguage::Instance()->Translate("Play");
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    translatedLength = int(text.size());
    ++ticks;
    return 0;
  }
  int OnLongJob(int) {
    ++longStarted;
    // Like a copy job: the language object is taken once and used throughout.
    const CInitLanguage* language = CInitLanguage::Instance();
    for (int i = 0; i < 100; ++i) {
      if (language->Translate("CopyProcess") != "Copy progress") ++wrongTexts;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ++longEnded;
    return 0;
  }
  std::atomic<int> wrongTexts{0};
};

// The main dialog of the run: four panes, pane 0 playing a PC file, and a
// Qt timer (like the status timer) that closes the dialog once everything
// has been seen running.
class TestMainDlg : public CShellDialog {
 public:
  TestMainDlg(const std::string& file, Jobs* jobs) : jobs_(jobs) {
    for (int i = 0; i < 4; ++i) {
      surfaces_[i] = std::make_unique<CapturingSurface>(false);
      CPlayerManager::Instance()->CreatePlayer(surfaces_[i].get(), i);
    }
    opened_ = CPlayerManager::Instance()->Open(0, file.c_str(), false) != 0;
    status_.setInterval(5);
    connect(&status_, &QTimer::timeout, this, [this] {
      if (surfaces_[0]->count() >= 2 && jobs_->ticks >= 20 && jobs_->longStarted >= 1) close();
    });
    status_.start();
  }
  ~TestMainDlg() override {
    status_.stop();
    // Like the main dialog: the players go before the surfaces.
    CPlayerManager::DeleteInstance();
  }
  bool opened_ = false;

 private:
  Jobs* jobs_;
  QTimer status_;
  std::unique_ptr<CapturingSurface> surfaces_[4];
};

}  // namespace

TEST(OrvaneAppLifecycle, StartAndCleanExitWithEveryTimerRunning) {
  orvane_test::TempDir tmp("orvane-app");
  const std::string dir = tmp.dir();
  fs::create_directories(dir + "Language");
  for (const char* name : {"English.lang", "SimpChinese.lang", "TradChinese.lang"}) {
    fs::copy_file(std::string(ORVANE_SOURCE_DIR) + "/player/Language/" + name, dir + "Language/" + name);
  }
  fs::copy_file(std::string(ORVANE_SOURCE_DIR) + "/player/Config.ini", dir + "Config.ini");
  SetProgramDirForTest(dir);

  streamwriter::Options options;
  options.width = 176;
  options.height = 144;
  options.durationSeconds = 20;
  options.channel = 1;
  const std::string file = dir + "ch01.h264";
  ASSERT_TRUE(streamwriter::writeStreamFile(options, file));

  Jobs jobs;
  // Owned by the test, armed past the end of the dialog: the shutdown has to
  // deal with them still running.
  auto tick = std::make_unique<CTimer>("HotPlug");
  auto longJob = std::make_unique<CTimer>("CopyJob");
  bool opened = false;
  QString skinText;
  {
    COrvaneApp app;
    app.SetMainDialogFactory([&]() -> std::unique_ptr<QDialog> {
      skinText = skin::Translate("CopyProcess");  // the skin toolkit speaks the program's language
      tick->Start(CDelegate::Bind(&Jobs::OnTick, &jobs), 0, 1);
      longJob->Start(CDelegate::Bind(&Jobs::OnLongJob, &jobs), 0, 1);
      auto dialog = std::make_unique<TestMainDlg>(file, &jobs);
      opened = dialog->opened_;
      return dialog;
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.MainDialogResult(), QDialog::Rejected);  // closed
    EXPECT_TRUE(CInfra::instance()->isStarted());
    app.Shutdown();
    EXPECT_FALSE(CInfra::instance()->isStarted());
    EXPECT_EQ(skin::Translate("CopyProcess"), "CopyProcess");  // and lets go of it at the end
    CInfra::destroyInstance();
    // Every job that had started ran to its end before the language went.
    EXPECT_EQ(infra_running_pooled_jobs(), 0);
    EXPECT_EQ(jobs.longStarted.load(), jobs.longEnded.load());
    app.Shutdown();  // a second call does nothing
  }
  EXPECT_TRUE(opened);
  EXPECT_EQ(skinText, "Copy progress");
  EXPECT_GE(jobs.ticks.load(), 20);
  EXPECT_GT(jobs.translatedLength.load(), 0);
  EXPECT_EQ(jobs.wrongTexts.load(), 0);  // the language stayed loaded for every job
  tick.reset();
  longJob.reset();
  SetProgramDirForTest("");
  std::error_code ec;
  fs::remove_all(dir, ec);
}
