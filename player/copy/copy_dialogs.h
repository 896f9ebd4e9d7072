// The two dialogs of copying to the PC:
//
// - CDialogSaveTo (template 135, "SelectTargetPath"): the target folder and
//   the format (H264, AVI, MP4). The folder is "CopyPath" of section "CopyTo"
//   in "Config.ini" (the current folder when none is stored); OK stores it
//   and creates it. OK with no folder, one too long to store or one that
//   cannot be created says why and keeps the dialog open.
// - CDialogCpFile (template 134, "CopyProcess"): runs the copy job on a
//   pooled thread (a one-shot CTimer) as soon as it is shown, with a progress
//   bar in KB and the status "%d/%d KB", then converts the copied files to
//   AVI or MP4. Each copied stream file is deleted once its own conversion
//   has succeeded. When all has ended the dialog closes and a message says
//   what became of the copy: "Copied N files." for a plain H264 copy of
//   every file, only "The conversion is done." for an AVI or MP4 copy of
//   every file, each converted; otherwise how many of how many were copied
//   and converted, naming the files kept in part, not copied or not
//   converted with the reason (SummaryText). The job hands everything it
//   shows to the dialog's thread by queued calls and never waits for the
//   dialog. Cancel stops the job after the chunk in progress (the file being
//   copied is removed, no conversion follows), or the AVI or MP4 conversion
//   in progress (the file it was writing is removed, its stream file stays),
//   and closes once the job has returned; the destructor waits for the job and any conversion it runs.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/copy/copy_job.h"

class CTimer;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

enum : int {
  IDD_SAVE_TO = 135,
  IDD_CP_FILE = 134,
  IDC_COPY_PROGRESS = 1003,
  IDC_SAVE_TO_FILE_PATH = 1004,
  IDC_SAVE_TO_FOLDER = 1005,
  IDC_COPY_STATUS = 1006,
  IDC_SAVE_TO_FORMAT = 1027,
};

class CDialogSaveTo : public QDialog {
  Q_OBJECT

 public:
  explicit CDialogSaveTo(QWidget* parent = nullptr);
  bool OnInitDialog();
  void OnFilePath();
  void OnSelchangeFormat(int index);
  void OnOK();

  QString m_strFolder;  // the chosen folder (read after OK)
  int m_nFormat = 0;    // 0 H264, 1 AVI, 2 MP4

  QLineEdit* FolderEdit() const { return m_edit; }
  QComboBox* FormatList() const { return m_list; }

 private:
  QLineEdit* m_edit = nullptr;
  QComboBox* m_list = nullptr;
  QPushButton* m_browse = nullptr;
  QPushButton* m_ok = nullptr;
};

// The AVI conversion's progress callback: stores the values in the dialog
// (user); nothing when user is null.
void copy_convert_progress(uint32_t position, uint32_t total, void* user);

class CDialogCpFile : public QDialog {
  Q_OBJECT

 public:
  explicit CDialogCpFile(QWidget* parent = nullptr);
  ~CDialogCpFile() override;

  void SetJob(const COPY_FILE_JOB& job, int format);
  // Translates the dialog, sets the bar to the job's KB and starts the job;
  // called when the dialog is first shown.
  void OnInitDialog();
  // Cancel, Escape and the window's close button.
  void reject() override;

  // The outcome, for tests and the summary.
  struct Summary {
    int files = 0;
    int copied = 0;
    std::vector<std::string> skipped;      // sources not copied, with the reason
    std::vector<std::string> partial;      // sources copied only in part: name, KB read and KB long
    int converted = 0;
    std::vector<std::string> not_converted;  // copied files not converted, with the reason
    bool cancelled = false;
  };
  bool Running() const { return m_running; }
  const Summary& LastSummary() const { return m_summary; }
  std::vector<std::string> CopiedNames() const;
  QProgressBar* ProgressBar() const { return m_progress; }
  QLabel* StatusLabel() const { return m_status; }

  // Stored by copy_convert_progress.
  std::atomic<uint32_t> m_lastPos{0};
  std::atomic<uint32_t> m_lastTotal{0};

 signals:
  // When the job has ended and the dialog is about to close.
  void jobEnded();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int CopyFiles(int parameter);  // the job, on a pooled thread
  void ConvertFiles(Summary* summary);
  void Post(std::function<void()> call);
  void PostProgress();
  void OnJobEnded(const Summary& summary);
  QString SummaryText(const Summary& summary) const;

  COPY_FILE_JOB m_job;
  int m_format = 0;
  int64_t m_totalKB = 0;
  std::atomic<int64_t> m_copiedKB{0};
  std::atomic<bool> m_progressPosted{false};
  mutable std::mutex m_namesMutex;
  std::vector<std::string> m_copiedNames;
  std::atomic<bool> m_cancelled{false};
  std::atomic<int> m_aviId{0};
  std::unique_ptr<CTimer> m_copyTimer;
  QTimer m_runningBar;  // timer 3 of the MP4 conversion
  bool m_started = false;
  bool m_running = false;
  Summary m_summary;

  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QPushButton* m_cancel = nullptr;
};

// The whole copy after the collection: the target dialog, then, after OK,
// the progress dialog (both run through the shell's modal seam).
void run_copy_dialogs(COPY_FILE_JOB job);
