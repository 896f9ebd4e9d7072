// CDlgCutFile: the cut dialog (template 139, title "CutTo"). Takes the span
// between the entered start and end times out of one recording and writes
// it to a folder of the PC as a recorder stream (".h264"), or converted to
// AVI (by the decoding layer) or MP4 (convert_record_file).
//
// OK starts a worker thread and disables every control but Cancel until it
// has ended; a wait cursor (an override cursor, never a pointer grab) shows
// meanwhile and is taken back on every ending. The worker hands everything
// it shows to the dialog's thread by queued calls and never waits for it.
// AVI and MP4 conversions work on a temporary copy in a temporary folder of
// the cut's own, removed afterwards. A read that fails inside the recording
// keeps the part of the span before it: it is saved (and converted) under the
// cut's name, the message says where the reading stopped and what was saved,
// and the dialog stays open. Cancel while the worker runs asks it to
// stop (a running AVI or MP4 conversion is cancelled and removes what it
// wrote) and closes the dialog once it has; the destructor does the same and joins
// the worker, so neither the worker nor a conversion callback outlives the
// dialog.
#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "player/cut/cut_rules.h"
#include "player/cut/cut_worker.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The recording handed to the cut: its full path under "/mnt" and its
// length in bytes.
struct CUT_FILE_INFO {
  char path[260];
  int32_t length;
};

enum : int {
  IDD_CUT_FILE = 139,
  IDC_CUT_BROWSE = 1004,
  IDC_CUT_END_HOUR = 1013,
  IDC_CUT_FORMAT = 1014,
  IDC_CUT_END_MINUTE = 1015,
  IDC_CUT_END_SECOND = 1016,
  IDC_CUT_START_MINUTE = 1017,
  IDC_CUT_START_SECOND = 1018,
  IDC_CUT_START_HOUR = 1019,
  IDC_CUT_FOLDER = 1020,
  IDC_CUT_PROGRESS = 1021,
  IDC_CUT_STATUS = 1031,
};

// The AVI conversion's progress callback: stores position and total in the
// dialog when it is given and the total is above 0.
void cut_convert_progress(uint32_t position, uint32_t total, void* dialog);

class CDlgCutFile : public QDialog {
  Q_OBJECT

 public:
  // How a cut ended (tests read it; the dialog shows it).
  enum class Ending {
    kNone,
    kTimeError,
    kFailed,
    kSuccess,        // ".h264" and AVI: the dialog closes with OK
    kPartial,        // a read failed inside the span: the part before it was saved; the dialog stays
    kMp4Done,        // MP4 conversion ended (whatever its result); the dialog stays
    kCancelled,
    kAviCreateFailed,
  };

  explicit CDlgCutFile(const CUT_FILE_INFO* info, QWidget* parent = nullptr);
  ~CDlgCutFile() override;

  void OnInitDialog();
  void OnBrowse();
  void OnOK();
  // Cancel, Escape and the window's close button.
  void reject() override;

  bool Busy() const { return m_running; }
  Ending LastEnding() const { return m_lastEnding; }
  // The file the last cut wrote (or would have written).
  const std::string& OutputName() const { return m_finalName; }
  int Duration() const { return m_duration; }
  const std::string& RecordingFile() const { return m_recordingPath; }

  // Stored by cut_convert_progress.
  std::atomic<uint32_t> m_convertPos{0};
  std::atomic<uint32_t> m_convertTotal{0};

 signals:
  // After every ending (tests wait on it).
  void cutEnded();

 private:
  struct Request {
    CutTimes times;
    int format = kCutFormatH264;
    std::string folder;
  };
  void Work(const Request& request);
  void Post(std::function<void()> call);
  void End(Ending ending, const QString& message, const QString& status);
  void SetBusy(bool busy);
  void OnAviTimer();
  void OnMp4Timer();
  void SetStatus(const QString& text);

  CUT_FILE_INFO m_info{};
  RecordingPath m_recording;
  bool m_recordingOk = false;
  std::string m_recordingPath;
  int m_duration = 0;
  int m_fileStart[3] = {0, 0, 0};

  QLineEdit* m_edit[6] = {};  // sh, sm, ss, eh, em, es
  QComboBox* m_format = nullptr;
  QLineEdit* m_folder = nullptr;
  QPushButton* m_browse = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_status = nullptr;
  QTimer m_aviTimer;  // timer 1
  QTimer m_mp4Timer;  // timer 3

  std::thread m_worker;
  std::atomic<bool> m_cancelRequested{false};
  std::atomic<int> m_aviId{0};
  bool m_running = false;
  bool m_closeWhenDone = false;
  bool m_cursorSet = false;
  Ending m_lastEnding = Ending::kNone;
  std::string m_finalName;
};
