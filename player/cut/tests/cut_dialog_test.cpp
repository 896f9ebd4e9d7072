// The cut dialog: every ending takes the wait cursor back and gives the
// controls back (or closes), a busy dialog starts nothing more, the three
// formats write files that play, conversions work in a temporary folder of
// their own, a failed AVI conversion is reported, and the dialog never dies
// before its worker and the conversion it waits for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "platform/profile/profile.h"
#include "platform/sembra/tests/support/fake_sembra.h"
#include "player/cut/dlg_cut_file.h"
#include "player/panel/tests/panel_test_support.h"
#include "player/stream/stream_frame.h"
#include "recfs/tests/support/failing_reads.h"

namespace {

namespace fs = std::filesystem;
using Ending = CDlgCutFile::Ending;

class CutDialog : public panel_test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // Conversions make their temporary folders here.
    tmp_folder_ = folder("tmp");
    saved_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_folder_.c_str(), 1);
    out_ = folder("cuts") + "/";
    profile::WriteProfileString("CutTo", "CutPath", out_, ConfigPath());
    start_ = vyr_time_make(21, 2, 2, 10, 0, 0);
    rec_ = add_recording(0, start_, 20);
  }
  void TearDown() override {
    if (saved_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    sembra_shutdown();
    ProgramFixture::TearDown();
  }

  CUT_FILE_INFO info(const std::string& path) const {
    CUT_FILE_INFO i{};
    std::snprintf(i.path, sizeof i.path, "%s", path.c_str());
    i.length = int32_t(rec_.bytes.size());
    return i;
  }
  static void set_times(CDlgCutFile& d, const CutTimes& t) {
    const int ids[6] = {IDC_CUT_START_HOUR, IDC_CUT_START_MINUTE, IDC_CUT_START_SECOND,
                        IDC_CUT_END_HOUR,   IDC_CUT_END_MINUTE,   IDC_CUT_END_SECOND};
    const int v[6] = {t.sh, t.sm, t.ss, t.eh, t.em, t.es};
    for (int i = 0; i < 6; ++i) FindControlAs<QLineEdit>(&d, ids[i])->setText(QString::number(v[i]));
  }
  static void set_format(CDlgCutFile& d, int format) {
    FindControlAs<QComboBox>(&d, IDC_CUT_FORMAT)->setCurrentIndex(format);
  }
  // OK, then events until the worker has ended.
  static void run(CDlgCutFile& d) {
    d.OnOK();
    ASSERT_TRUE(panel_test::wait_for([&] { return !d.Busy(); }));
  }
  static bool controls_enabled(CDlgCutFile& d) {
    for (int id : {int(IDC_CUT_START_HOUR), int(IDC_CUT_END_SECOND), int(IDC_CUT_FORMAT), int(IDC_CUT_FOLDER), int(IDC_CUT_BROWSE), 1})
      if (!FindControl(&d, id)->isEnabled()) return false;
    return true;
  }
  bool tmp_empty() const { return fs::is_empty(tmp_folder_); }
  // "The recording could not be read past hh:mm:ss (r of n KB read)."
  std::string read_stopped(PackedDateTime stop, uint64_t readable) const {
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(vyr_time_hour(stop), 2, 10, QLatin1Char('0'))
                              .arg(vyr_time_minute(stop), 2, 10, QLatin1Char('0'))
                              .arg(vyr_time_second(stop), 2, 10, QLatin1Char('0'));
    return QString::fromStdString(tr("Cut.ReadStopped"))
        .arg(clock, QString::number(readable / 1024), QString::number(rec_.bytes.size() / 1024))
        .toStdString();
  }

  std::string tmp_folder_, saved_tmpdir_, out_;
  PackedDateTime start_ = 0;
  panel_test::Recording rec_;
};

TEST_F(CutDialog, FillsItsTimesFromTheRecordingsName) {
  const CUT_FILE_INFO i = info(rec_.path);
  CDlgCutFile d(&i);
  EXPECT_EQ(d.Duration(), 20);
  EXPECT_EQ(FindControlAs<QLineEdit>(&d, IDC_CUT_START_HOUR)->text(), "10");
  EXPECT_EQ(FindControlAs<QLineEdit>(&d, IDC_CUT_START_MINUTE)->text(), "00");
  EXPECT_EQ(FindControlAs<QLineEdit>(&d, IDC_CUT_END_SECOND)->text(), "20");
  EXPECT_EQ(FindControlAs<QComboBox>(&d, IDC_CUT_FORMAT)->currentText(), "H264");
  EXPECT_EQ(FindControlAs<QLineEdit>(&d, IDC_CUT_FOLDER)->text().toStdString(), out_);
  EXPECT_EQ(d.windowTitle().toStdString(), tr("CutTo"));
}

TEST_F(CutDialog, EveryEndingTakesTheCursorBackAndGivesTheControlsBack) {
  // A recording whose name promises more than its stream holds.
  RecordingPath longer = player_test::recording_name(1, start_, 60);
  const std::string promised = mount_->AddRecording(longer, std::string(rec_.bytes.begin(), rec_.bytes.end()));
  // Reads that fail after three blocks, before the span begins: nothing is
  // saved, and the message says where the reading stopped.
  const uint64_t readable = 3 * kCutReadBlock;
  const PackedDateTime stop = panel_test::last_time_read(rec_, readable);
  ASSERT_LT(vyr_time_second(stop), 17u);
  const int after = int(vyr_time_second(stop)) + 1;
  const std::string unreadable = read_stopped(stop, readable) + "\n" + tr("Cut.NothingKept");
  struct Case {
    const char* what;
    std::string path;
    CutTimes times;
    std::string folder;
    uint64_t fail_after;  // reads fail after this many bytes (0: never)
    Ending ending;
    std::string message;
  } cases[] = {
      {"time error", rec_.path, {10, 0, 9, 10, 0, 3}, out_, 0, Ending::kTimeError, tr("TimeError")},
      // A span past the recording's end names the recording's own start and end.
      {"end past the recording", rec_.path, {10, 0, 1, 10, 0, 30}, out_, 0, Ending::kTimeError,
       "The span lies outside the recording, which runs from 10:00:00 to 10:00:20."},
      {"start before the recording", rec_.path, {9, 59, 50, 10, 0, 3}, out_, 0, Ending::kTimeError,
       "The span lies outside the recording, which runs from 10:00:00 to 10:00:20."},
      // A field that is no time of day asks for times of day.
      {"minute 60", rec_.path, {10, 0, 1, 10, 60, 3}, out_, 0, Ending::kTimeError,
       "Enter the start and the end as times of day, from 00:00:00 to 23:59:59."},
      {"empty folder", rec_.path, {10, 0, 1, 10, 0, 3}, "", 0, Ending::kFailed, tr("CutFailed")},
      {"read failure", rec_.path, {10, 0, after, 10, 0, 19}, out_, readable, Ending::kFailed, unreadable},
      {"no frame", promised, {10, 0, 30, 10, 0, 40}, out_, 0, Ending::kFailed, tr("CutFailed")},
      {"missing recording", "/mnt/idea1/2021-02-02/009/10.00.00-10.00.20[R][@1][0].h264", {10, 0, 1, 10, 0, 3},
       out_, 0, Ending::kFailed, tr("CutFailed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seams_->messages.clear();
    const CUT_FILE_INFO i = info(c.path);
    CDlgCutFile d(&i);
    set_times(d, c.times);
    FindControlAs<QLineEdit>(&d, IDC_CUT_FOLDER)->setText(QString::fromStdString(c.folder));
    {
      std::unique_ptr<FailingReads> failing;
      if (c.fail_after) failing = std::make_unique<FailingReads>(c.fail_after);
      run(d);
    }
    EXPECT_EQ(d.LastEnding(), c.ending);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(controls_enabled(d));
    EXPECT_TRUE(fs::is_empty(out_)) << "a failed cut left a file";
    EXPECT_TRUE(tmp_empty());
  }
}

TEST_F(CutDialog, TheStreamFormatWritesTheSpanAndClosesWithOk) {
  const CUT_FILE_INFO i = info(rec_.path);
  CDlgCutFile d(&i);
  // A typed folder without a final "/", whose parents do not exist yet.
  const std::string typed = out_ + "2021/feb";
  FindControlAs<QLineEdit>(&d, IDC_CUT_FOLDER)->setText(QString::fromStdString(typed));
  set_times(d, {10, 0, 2, 10, 0, 6});
  run(d);
  EXPECT_EQ(d.LastEnding(), Ending::kSuccess);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(messages(), std::vector<std::string>{tr("CutSuccess")});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const std::string file = typed + "/20210202_10.00.02_10.00.06.h264";
  EXPECT_EQ(d.OutputName(), file);
  EXPECT_EQ(orvane_test::read_text(file),
            panel_test::frames_between(rec_, vyr_time_add(start_, 2), vyr_time_add(start_, 6)));
}

// A cut across an unreadable part saves the part before it in each format,
// says where the reading stopped and what was saved, and stays open.
TEST_F(CutDialog, ACutAcrossAnUnreadablePartSavesThePartBeforeItAndSaysWhy) {
  const uint64_t readable = 3 * kCutReadBlock;
  const PackedDateTime from = vyr_time_add(start_, 1), stop = panel_test::last_time_read(rec_, readable);
  ASSERT_GT(vyr_time_diff(stop, from), 1);
  ASSERT_LT(vyr_time_diff(stop, start_), 15);
  const std::string kept = panel_test::frames_between(rec_, from, vyr_time_add(start_, 15), readable);
  const std::string said = read_stopped(stop, readable) + "\n" +
                           QString::fromStdString(tr("Cut.Kept"))
                               .arg(QStringLiteral("10:00:01"),
                                    QStringLiteral("10:00:%1").arg(vyr_time_second(stop), 2, 10, QLatin1Char('0')),
                                    QString::number(kept.size() / 1024))
                               .toStdString();
  for (int format : {int(kCutFormatH264), int(kCutFormatMp4), int(kCutFormatAvi)}) {
    SCOPED_TRACE(format);
    seams_->messages.clear();
    const CUT_FILE_INFO i = info(rec_.path);
    CDlgCutFile d(&i);
    set_format(d, format);
    set_times(d, {10, 0, 1, 10, 0, 15});
    {
      FailingReads failing(readable);
      run(d);
    }
    const std::string file = out_ + "20210202_10.00.01_10.00.15" + cut_extension(format);
    EXPECT_EQ(d.OutputName(), file);
    if (format == kCutFormatMp4) {
      EXPECT_EQ(d.LastEnding(), Ending::kMp4Done);
      EXPECT_EQ(messages(), std::vector<std::string>{said + "\n" + tr("CutSuccess")});
    } else {
      EXPECT_EQ(d.LastEnding(), Ending::kPartial);
      EXPECT_EQ(messages(), std::vector<std::string>{said});
    }
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(controls_enabled(d));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (format == kCutFormatH264) {
      EXPECT_EQ(orvane_test::read_text(file), kept);
    } else {
      // The part saved plays for as long as it lasts.
      const panel_test::MediaInfo m = panel_test::media_info(file);
      ASSERT_TRUE(m.opened) << file;
      EXPECT_EQ(m.video_streams, 1);
      EXPECT_NEAR(m.seconds, double(vyr_time_diff(stop, from) + 1), 1.0);
    }
    EXPECT_TRUE(tmp_empty());
    fs::remove(file);
  }
}

TEST_F(CutDialog, Mp4AndAviPlayWithTheLengthOfTheSpan) {
  for (int format : {int(kCutFormatMp4), int(kCutFormatAvi)}) {
    SCOPED_TRACE(format);
    seams_->messages.clear();
    const CUT_FILE_INFO i = info(rec_.path);
    CDlgCutFile d(&i);
    set_format(d, format);
    set_times(d, {10, 0, 3, 10, 0, 12});
    run(d);
    const std::string file = out_ + "20210202_10.00.03_10.00.12" + cut_extension(format);
    EXPECT_EQ(messages(), std::vector<std::string>{tr("CutSuccess")});
    EXPECT_EQ(d.LastEnding(), format == kCutFormatMp4 ? Ending::kMp4Done : Ending::kSuccess);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const panel_test::MediaInfo m = panel_test::media_info(file);
    ASSERT_TRUE(m.opened) << file;
    EXPECT_EQ(m.video_streams, 1);
    EXPECT_EQ(m.audio_streams, 1);
    // Seconds 3 to 12 inclusive: ten seconds of pictures.
    EXPECT_NEAR(m.seconds, 10.0, 1.0);
    EXPECT_EQ(m.video_packets, 10 * 25);
    // The temporary copy went with its folder; nothing in the program folder.
    EXPECT_TRUE(tmp_empty());
    EXPECT_FALSE(fs::exists(dir_ + "Orvane.h264"));
    fs::remove(file);
  }
}

TEST_F(CutDialog, WhileBusyASecondOkStartsNothingAndCancelClosesWhenTheWorkerStops) {
  const CUT_FILE_INFO i = info(rec_.path);
  CDlgCutFile d(&i);
  set_times(d, {10, 0, 1, 10, 0, 15});
  {
    // The worker waits for the recorder-file lock.
    std::unique_lock<std::recursive_mutex> held(g_playerMutex);
    d.OnOK();
    EXPECT_TRUE(d.Busy());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(FindControl(&d, 1)->isEnabled());
    EXPECT_FALSE(FindControl(&d, IDC_CUT_START_HOUR)->isEnabled());
    EXPECT_FALSE(FindControl(&d, IDC_CUT_BROWSE)->isEnabled());
    d.OnOK();  // ignored
    d.reject();
    EXPECT_TRUE(d.Busy()) << "the dialog closes only once the worker has stopped";
  }
  ASSERT_TRUE(panel_test::wait_for([&] { return !d.Busy(); }));
  EXPECT_EQ(d.LastEnding(), Ending::kCancelled);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(fs::is_empty(out_));
}

// A conversion that runs until it is cancelled, reporting progress.
class HangingAvi : public FakeSembra {
 public:
  bool wait_conversion(int id) override {
    FakeSembra::wait_conversion(id);
    fire_progress(id, 0, 100);
    fire_progress(id, 40, 100);
    std::unique_lock<std::mutex> lk(m_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(lk, [&] { return cancelled_; });
    return false;
  }
  void cancel_conversion(int id) override {
    FakeSembra::cancel_conversion(id);
    std::lock_guard<std::mutex> g(m_);
    cancelled_ = true;
    cv_.notify_all();
  }
  bool waiting() {
    std::lock_guard<std::mutex> g(m_);
    return waiting_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool cancelled_ = false;
};

TEST_F(CutDialog, TheDialogDiesOnlyAfterItsWorkerAndTheAviConversion) {
  HangingAvi fake;
  Sembra* before = sembra_install(&fake);
  {
    const CUT_FILE_INFO i = info(rec_.path);
    auto d = std::make_unique<CDlgCutFile>(&i);
    set_format(*d, kCutFormatAvi);
    set_times(*d, {10, 0, 1, 10, 0, 5});
    d->OnOK();
    ASSERT_TRUE(panel_test::wait_for([&] { return fake.waiting(); }));
    // Progress reached the dialog while it waited.
    EXPECT_EQ(d->m_convertPos.load(), 40u);
    d.reset();  // cancels the conversion and joins the worker
  }
  EXPECT_EQ(fake.count("sembra_cancel_conversion"), 1u);
  // The callback is gone with the conversion: firing it reaches nothing.
  EXPECT_FALSE(fake.fire_progress(1, 100, 100));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_TRUE(tmp_empty());
  sembra_install(before);
}

// A termination request while a cut runs in the dialog over the main
// window: the cut stops (its conversion cancelled, nothing of it left), the
// dialog closes, the code that opened it goes on, and only then does the
// main window end.
TEST_F(CutDialog, ATerminationRequestStopsTheCutThenEndsTheMainWindow) {
  HangingAvi fake;
  Sembra* before = sembra_install(&fake);
  seams_->runModal = [](QDialog* d) { return d->exec(); };
  QDialog main;
  std::vector<std::string> order;
  Ending ending = Ending::kNone;
  QTimer::singleShot(0, &main, [&] {
    const CUT_FILE_INFO i = info(rec_.path);
    CDlgCutFile d(&i, &main);
    set_format(d, kCutFormatAvi);
    set_times(d, {10, 0, 1, 10, 0, 5});
    QTimer::singleShot(0, &d, [&] {
      d.OnOK();
      ASSERT_TRUE(panel_test::wait_for([&] { return fake.waiting(); }));
      EndModalWindows(&main, [&] {
        order.push_back("main ends");
        main.reject();
      });
    });
    RunModal(&d);
    ending = d.LastEnding();
    order.push_back("cut dialog returned");
  });
  EXPECT_EQ(RunModal(&main), int(QDialog::Rejected));
  EXPECT_EQ(order, (std::vector<std::string>{"cut dialog returned", "main ends"}));
  EXPECT_EQ(ending, Ending::kCancelled);
  EXPECT_EQ(fake.count("sembra_cancel_conversion"), 1u);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_TRUE(tmp_empty());
  sembra_install(before);
}

// Cancel, or a termination request, while a cut's MP4 conversion runs stops
// the conversion where it is: it never writes its output, and nothing of the
// cut is left. The recording is large (its stream forty times over under one
// name), so that the conversion is asked to stop long before it could end.
TEST_F(CutDialog, CancelAndATerminationRequestStopAnMp4ConversionBeforeItWritesItsOutput) {
  std::string big;
  for (int i = 0; i < 40; ++i) big.append(rec_.bytes.begin(), rec_.bytes.end());
  const std::string path = mount_->AddRecording(player_test::recording_name(3, start_, 20), big);
  ASSERT_FALSE(path.empty());
  auto converting = [&] {
    for (const auto& e : fs::directory_iterator(tmp_folder_))
      if (e.path().filename().string().rfind("orvane-convert-", 0) == 0) return true;
    return false;
  };
  seams_->runModal = [](QDialog* d) { return d->exec(); };
  for (const bool terminate : {false, true}) {
    SCOPED_TRACE(terminate ? "termination request" : "Cancel");
    ResetModalEnding();
    // Anything written to the target folder, even if removed again.
    QFileSystemWatcher watcher({QString::fromStdString(out_)});
    bool written = false;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { written = true; });
    QDialog main;
    Ending ending = Ending::kNone;
    QTimer::singleShot(0, &main, [&] {
      CUT_FILE_INFO i{};
      std::snprintf(i.path, sizeof i.path, "%s", path.c_str());
      i.length = int32_t(big.size());
      CDlgCutFile d(&i, &main);
      set_format(d, kCutFormatMp4);
      set_times(d, {10, 0, 0, 10, 0, 20});
      QTimer::singleShot(0, &d, [&] {
        d.OnOK();
        // The cut before the conversion queues a repaint of the progress for
        // each second it passes; the stop comes as soon as the conversion
        // starts, not after them (it then stops in its A-law or AAC step).
        ASSERT_TRUE(panel_test::act_when(converting, [&] {
          if (terminate)
            EndModalWindows(&main, [&] { main.reject(); });
          else
            d.reject();
        }));
      });
      RunModal(&d);
      ending = d.LastEnding();
      if (!terminate) main.reject();
    });
    EXPECT_EQ(RunModal(&main), int(QDialog::Rejected));
    EXPECT_EQ(ending, Ending::kCancelled);
    QCoreApplication::processEvents();
    EXPECT_FALSE(written) << "the conversion wrote its output after it was cancelled";
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_TRUE(tmp_empty());
  }
}

TEST_F(CutDialog, AnAviConversionThatFailsAfterItStartedIsReported) {
  FakeSembra fake;
  fake.set_result("sembra_wait_conversion", 0);
  Sembra* before = sembra_install(&fake);
  const CUT_FILE_INFO i = info(rec_.path);
  CDlgCutFile d(&i);
  set_format(d, kCutFormatAvi);
  set_times(d, {10, 0, 1, 10, 0, 5});
  run(d);
  EXPECT_EQ(d.LastEnding(), Ending::kFailed);
  EXPECT_EQ(messages(), std::vector<std::string>{tr("CutFailed")});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(fs::is_empty(out_)) << "the empty AVI file stayed";
  EXPECT_TRUE(tmp_empty());
  EXPECT_EQ(d.result(), 0);  // still open
  sembra_install(before);
}

TEST_F(CutDialog, BrowseProposesTheStoredFolderAndKeepsTheChosenFolder) {
  const CUT_FILE_INFO i = info(rec_.path);
  CDlgCutFile d(&i);
  set_format(d, kCutFormatAvi);
  QString proposed, filter;
  seams_->saveFile = [&](QWidget*, const QString&, const QString& p, const QString& f) {
    proposed = p;
    filter = f;
    return QString::fromStdString(dir_ + "elsewhere/clip.avi");
  };
  d.OnBrowse();
  EXPECT_EQ(proposed.toStdString(), out_ + "Record.avi");
  EXPECT_TRUE(filter.contains("*.avi"));
  EXPECT_EQ(FindControlAs<QLineEdit>(&d, IDC_CUT_FOLDER)->text().toStdString(), dir_ + "elsewhere/");
  EXPECT_EQ(profile::GetProfileString("CutTo", "CutPath", "", 260, ConfigPath()), dir_ + "elsewhere/");
  // Cancelling the browser changes nothing.
  seams_->saveFile = nullptr;
  d.OnBrowse();
  EXPECT_EQ(FindControlAs<QLineEdit>(&d, IDC_CUT_FOLDER)->text().toStdString(), dir_ + "elsewhere/");
}

}  // namespace
