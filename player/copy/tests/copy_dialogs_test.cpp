// The copy dialogs: the target folder (stored, typed, empty), the progress
// dialog's copy with its KB status, skipped files reported, cancel while the
// job runs, and the conversions after a copy with each source deleted only
// after its own conversion succeeded.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <filesystem>
#include <set>

#include "platform/profile/profile.h"
#include "platform/sembra/tests/support/fake_sembra.h"
#include "player/copy/copy_dialogs.h"
#include "player/panel/tests/panel_test_support.h"
#include "player/stream/stream_frame.h"
#include "recfs/tests/support/failing_reads.h"

namespace {

namespace fs = std::filesystem;

class CopyDialogs : public panel_test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    target_ = folder("target");
    for (int i = 0; i < 3; ++i) recs_.push_back(add_recording(i, vyr_time_make(21, 2, 2, 10, 0, 0), 8));
  }
  void TearDown() override {
    sembra_shutdown();
    ProgramFixture::TearDown();
  }
  COPY_FILE_JOB job_of(const std::vector<std::string>& paths) const {
    COPY_FILE_JOB job;
    for (const std::string& p : paths) {
      job.paths.push_back(p);
      int32_t kb = 0;
      for (const auto& r : recs_)
        if (r.path == p) kb = int32_t(r.bytes.size() / 1024);
      job.sizes.push_back(kb);
    }
    job.target = target_;
    return job;
  }
  std::vector<std::string> all() const {
    std::vector<std::string> v;
    for (const auto& r : recs_) v.push_back(r.path);
    return v;
  }
  std::string dest(size_t i) const { return copy_destination(target_, recs_[i].path, nullptr); }
  // Shows the dialog (which starts the job) and waits until it has ended.
  static void run(CDialogCpFile& d) {
    d.show();
    ASSERT_TRUE(panel_test::wait_for([&] { return !d.Running(); }));
  }

  panel_test::InfraRunning infra_;
  std::string target_;
  std::vector<panel_test::Recording> recs_;
};

TEST_F(CopyDialogs, TheTargetDialogOpensOnTheStoredFolderAndRefusesAnEmptyOne) {
  {
    CDialogSaveTo d;
    EXPECT_EQ(d.FolderEdit()->text(), QDir::currentPath());  // nothing stored yet
    EXPECT_EQ(d.FormatList()->count(), 3);
    EXPECT_EQ(d.m_nFormat, 0);
    d.FolderEdit()->setText("");
    d.OnOK();
    EXPECT_EQ(d.result(), 0) << "an empty folder ended the dialog";
    EXPECT_EQ(messages(), std::vector<std::string>{tr("EmptyFolder")});
    // A typed folder that does not exist yet is stored and created.
    const std::string typed = dir_ + "new/copies";
    d.FolderEdit()->setText(QString::fromStdString(typed));
    d.FormatList()->setCurrentIndex(2);
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.m_nFormat, 2);
    EXPECT_TRUE(fs::is_directory(typed));
    EXPECT_EQ(profile::GetProfileString("CopyTo", "CopyPath", "", 260, ConfigPath()), typed);
  }
  CDialogSaveTo again;
  EXPECT_EQ(again.FolderEdit()->text().toStdString(), dir_ + "new/copies");
  // The browser's choice shows; cancelling it keeps the folder.
  seams_->browseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(target_); };
  again.OnFilePath();
  EXPECT_EQ(again.FolderEdit()->text().toStdString(), target_);
  seams_->browseFolder = nullptr;
  again.OnFilePath();
  EXPECT_EQ(again.FolderEdit()->text().toStdString(), target_);
}

TEST_F(CopyDialogs, AStreamCopyKeepsTheFoldersAndSaysItIsDone) {
  CDialogCpFile d;
  const COPY_FILE_JOB job = job_of(all());
  d.SetJob(job, 0);
  std::set<int> values;
  QObject::connect(d.ProgressBar(), &QProgressBar::valueChanged, [&](int v) { values.insert(v); });
  run(d);
  EXPECT_EQ(messages(), std::vector<std::string>{"Copied 3 files."});
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(d.isVisible());
  const int64_t total = copy_total_kb(job);
  EXPECT_EQ(d.ProgressBar()->maximum(), total);
  EXPECT_EQ(d.StatusLabel()->text().toStdString(), copy_status_text(total, total));
  EXPECT_GE(values.size(), 2u) << "the bar did not move";
  for (size_t i = 0; i < recs_.size(); ++i) {
    EXPECT_NE(dest(i).find("/target/idea1/2021-02-02/00" + std::to_string(i + 1) + "/"), std::string::npos);
    EXPECT_EQ(orvane_test::read_text(dest(i)), std::string(recs_[i].bytes.begin(), recs_[i].bytes.end()));
  }
  EXPECT_EQ(d.LastSummary().copied, 3);
}

// One file is said in the singular, copied or not.
TEST_F(CopyDialogs, OneFileIsSaidInTheSingular) {
  const std::string missing = "/mnt/idea1/2021-02-02/009/10.00.00-10.00.08[R][@7][0].h264";
  const struct {
    std::string path;
    std::string said;  // the message's start
  } cases[] = {
      {recs_[0].path, "Copied 1 file."},
      {missing, "Copied 0 of 1 file.\nNot copied:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    seams_->messages.clear();
    CDialogCpFile d;
    COPY_FILE_JOB job = job_of({c.path});
    d.SetJob(job, 0);
    run(d);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind(c.said, 0), 0u) << messages()[0];
  }
}

TEST_F(CopyDialogs, AReadThatFailsKeepsThePartReadAndTheSummaryNamesIt) {
  CDialogCpFile d;
  COPY_FILE_JOB job = job_of(all());
  job.paths.insert(job.paths.begin() + 1, "/mnt/idea1/2021-02-02/009/10.00.00-10.00.08[R][@7][0].h264");
  job.sizes.insert(job.sizes.begin() + 1, 10);
  d.SetJob(job, 0);
  {
    // The first recording reads through; the next one that is read fails
    // after one chunk, as on a damaged disk; the last one cannot be read at all.
    FailingReads failing(recs_[0].bytes.size() + kCopyChunk);
    run(d);
  }
  const auto& s = d.LastSummary();
  EXPECT_EQ(s.files, 4);
  EXPECT_EQ(s.copied, 2);
  ASSERT_EQ(s.skipped.size(), 2u);
  EXPECT_NE(s.skipped[0].find(tr("Copy.OpenFailed")), std::string::npos);
  EXPECT_NE(s.skipped[1].find(tr("Copy.ReadFailed")), std::string::npos);
  const std::string name1 = fs::path(recs_[1].path).filename().string();
  const std::string read1 = name1 + ": " + std::to_string(kCopyChunk / 1024) + " of " +
                            std::to_string(recs_[1].bytes.size() / 1024) + " KB read";
  EXPECT_EQ(s.partial, std::vector<std::string>{read1});
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Copied 2 of 4 files.\nKept in part (the rest could not be read):\n" + read1, 0), 0u)
      << messages()[0];
  EXPECT_NE(messages()[0].find("10.00.00-10.00.08[R][@7][0].h264"), std::string::npos);
  EXPECT_EQ(d.CopiedNames(), (std::vector<std::string>{dest(0), dest(1)}));
  EXPECT_TRUE(fs::exists(dest(0)));
  // The part read is kept, equal to the recording's first bytes.
  EXPECT_EQ(orvane_test::read_text(dest(1)), std::string(recs_[1].bytes.begin(), recs_[1].bytes.begin() + kCopyChunk));
  EXPECT_FALSE(fs::exists(dest(2)));
}

TEST_F(CopyDialogs, CancelStopsTheJobAfterItsChunkAndClosesWhenItHasReturned) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(target_);
    CDialogCpFile d;
    d.SetJob(job_of(all()), 1);
    {
      // The job waits for the recorder-file lock; cancel meanwhile.
      std::unique_lock<std::recursive_mutex> held(g_playerMutex);
      d.show();
      d.reject();
      EXPECT_TRUE(d.Running()) << "closed before the job returned";
      EXPECT_TRUE(d.isVisible());
    }
    ASSERT_TRUE(panel_test::wait_for([&] { return !d.Running(); }));
    EXPECT_TRUE(d.LastSummary().cancelled);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(d.CopiedNames().empty());
    EXPECT_FALSE(fs::exists(dest(0))) << "the file being copied stayed";
  }
  // Cancel at the first progress the dialog shows, wherever the job is then
  // (copying or converting), without the lock held.
  fs::remove_all(target_);
  CDialogCpFile d;
  d.SetJob(job_of(all()), 2);
  QObject::connect(d.ProgressBar(), &QProgressBar::valueChanged, &d, [&] { d.reject(); });
  run(d);
  EXPECT_TRUE(d.LastSummary().cancelled);
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(d.CopiedNames().empty());
  for (size_t i = 0; i < recs_.size(); ++i) {
    if (fs::exists(dest(i))) {
      EXPECT_EQ(fs::file_size(dest(i)), recs_[i].bytes.size()) << "a partial copy stayed";
    }
  }
}

TEST_F(CopyDialogs, Mp4AndAviConvertEveryCopyAndDeleteItsStreamFile) {
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    seams_->messages.clear();
    fs::remove_all(target_);
    CDialogCpFile d;
    d.SetJob(job_of(all()), format);
    run(d);
    EXPECT_EQ(messages(), std::vector<std::string>{tr(format == 1 ? "ConvertSuccess" : "Translate.TranslateSuccess")});
    EXPECT_EQ(d.LastSummary().converted, 3);
    for (size_t i = 0; i < recs_.size(); ++i) {
      EXPECT_FALSE(fs::exists(dest(i))) << "the stream file stayed";
      const auto m = panel_test::media_info(copy_converted_name(dest(i), format == 1 ? ".avi" : ".mp4"));
      EXPECT_TRUE(m.opened);
      EXPECT_NEAR(m.seconds, 8.0, 1.0);
    }
  }
}

// Cancel while a copied file is converted to MP4 stops its conversion where
// it is: the MP4 it was writing goes, the copied stream file stays, as for
// AVI. The recording is large (a stream forty times over under one name), so
// that the conversion is asked to stop long before it could end.
TEST_F(CopyDialogs, CancelStopsAnMp4ConversionAndRemovesTheFileItWasWriting) {
  const std::string tmp = folder("tmp");
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmp = saved ? saved : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  std::string big;
  for (int i = 0; i < 40; ++i) big.append(recs_[0].bytes.begin(), recs_[0].bytes.end());
  const std::string path =
      mount_->AddRecording(player_test::recording_name(5, vyr_time_make(21, 2, 2, 10, 0, 0), 8), big);
  ASSERT_FALSE(path.empty());
  COPY_FILE_JOB job;
  job.paths = {path};
  job.sizes = {int32_t(big.size() / 1024)};
  job.target = target_;
  const std::string copied = copy_destination(target_, path, nullptr);
  CDialogCpFile d;
  d.SetJob(job, 2);
  d.show();
  // Cancel as soon as the conversion starts, before the copy's queued
  // progress updates are worked through.
  ASSERT_TRUE(panel_test::act_when(
      [&] {
        for (const auto& e : fs::directory_iterator(tmp))
          if (e.path().filename().string().rfind("orvane-convert-", 0) == 0) return true;
        return false;
      },
      [&] { d.reject(); }));
  ASSERT_TRUE(panel_test::wait_for([&] { return !d.Running(); }));
  if (saved_tmp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", saved_tmp.c_str(), 1);
  EXPECT_TRUE(d.LastSummary().cancelled);
  EXPECT_EQ(d.LastSummary().converted, 0);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(fs::exists(copy_converted_name(copied, ".mp4"))) << "the conversion ran to its end";
  ASSERT_TRUE(fs::exists(copied)) << "the copied stream file went";
  EXPECT_EQ(fs::file_size(copied), big.size());
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Conversions that start but fail for one file.
class OneAviFails : public FakeSembra {
 public:
  int fail_id = 2;
  bool wait_conversion(int id) override {
    FakeSembra::wait_conversion(id);
    return id != fail_id;
  }
};

TEST_F(CopyDialogs, AFailedConversionIsReportedAndKeepsItsStreamFile) {
  OneAviFails fake;
  Sembra* before = sembra_install(&fake);
  CDialogCpFile d;
  d.SetJob(job_of(all()), 1);
  run(d);
  sembra_install(before);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Converted 2 of 3 copied files.", 0), 0u) << messages()[0];
  EXPECT_NE(messages()[0].find(fs::path(dest(1)).filename().string()), std::string::npos);
  // Each source went only after its own conversion succeeded.
  EXPECT_FALSE(fs::exists(dest(0)));
  EXPECT_TRUE(fs::exists(dest(1)));
  EXPECT_FALSE(fs::exists(dest(2)));
  EXPECT_FALSE(fs::exists(copy_converted_name(dest(1), ".avi")));
  EXPECT_EQ(fake.count("sembra_convert_to_avi"), 3u);
}

}  // namespace
