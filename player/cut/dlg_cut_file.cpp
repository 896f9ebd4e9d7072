/*
 * A dialog that takes a start and end time, an output format and a folder, and cuts the recording
 * it was opened for. OnOK copies the fields into a Request and runs Work on m_worker. Work checks
 * the span and folder, runs cut_by_time into the final file or a temporary H264, then converts to
 * AVI or MP4, passing widget changes back through Post. End joins the worker, restores the
 * controls and shows the result. Cancellation is shared through the atomics m_cancelRequested and
 * m_aviId, and AVI progress through m_convertPos and m_convertTotal, which a 100 ms timer turns
 * into the bar.
 */
#include "player/cut/dlg_cut_file.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/post/post_queued.h"
#include "platform/profile/profile.h"
#include "platform/sembra/sembra.h"
#include "player/convert/convert.h"
#include "player/language/init_language.h"
#include "player/shell/folder_helpers.h"
#include "player/shell/ui_seams.h"
#include "recfs/mount/mount_table.h"

namespace {

QString tx(const char* key) { return TrKey(key); }

// A successful MP4 conversion shows the cut's own success text; other results use the translated
// conversion errors.
QString convert_text(int r) {
  return r == CONVERT_OK ? tx("CutSuccess") : QString::fromStdString(convert_result_text(r));
}

// Zero-padded HH:MM:SS of a date-time, e.g. 09:05:00.
QString clock_text(PackedDateTime t) {
  return QStringLiteral("%1:%2:%3")
      .arg(vyr_time_hour(t), 2, 10, QLatin1Char('0'))
      .arg(vyr_time_minute(t), 2, 10, QLatin1Char('0'))
      .arg(vyr_time_second(t), 2, 10, QLatin1Char('0'));
}

// Where a read failure stopped the cut, and what it kept: the time of the
// last picture read (or, with none read, the kilobytes), then the part
// kept or that nothing was.
QString read_failure_text(const CutResult& r) {
  // Sizes are whole kilobytes: 1,536,000 bytes read shows as 1500.
  const QString read_kb = QString::number(r.bytes_read / 1024), total_kb = QString::number(r.length / 1024);
  QString text = r.last_read != 0 ? tx("Cut.ReadStopped").arg(clock_text(r.last_read), read_kb, total_kb)
                                  : tx("Cut.ReadStoppedAtStart").arg(read_kb, total_kb);
  text += QStringLiteral("\n");
  if (r.outcome == CutOutcome::kPartial)
    text += tx("Cut.Kept").arg(clock_text(r.first_written), clock_text(r.last_written),
                               QString::number(r.bytes_written / 1024));
  else
    text += tx("Cut.NothingKept");
  return text;
}

QLabel* label(const char* text, QWidget* parent) { return new QLabel(QString::fromUtf8(text), parent); }

}  // namespace

// Progress callback handed to the AVI conversion: it only stores the values in atomics for
// OnAviTimer to read; a null dialog or a total of 0 is ignored.
void cut_convert_progress(uint32_t position, uint32_t total, void* dialog) {
  if (dialog == nullptr || total == 0) return;
  auto* d = static_cast<CDlgCutFile*>(dialog);
  d->m_convertPos.store(position);
  d->m_convertTotal.store(total);
}

CDlgCutFile::CDlgCutFile(const CUT_FILE_INFO* info, QWidget* parent) : QDialog(parent) {
  if (info != nullptr) {
    m_info = *info;
    // The copied path is forced to end in a terminator, so later uses as a C string stay within
    // the array whatever the caller passed.
    m_info.path[sizeof m_info.path - 1] = '\0';
  }
  SetControlId(this, IDD_CUT_FILE);
  setWindowTitle(QStringLiteral("CutTo"));

  // The ids follow the order of CutTimes' fields, so m_edit[0..2] hold the start and m_edit[3..5]
  // the end.
  static const int kEditIds[6] = {IDC_CUT_START_HOUR, IDC_CUT_START_MINUTE, IDC_CUT_START_SECOND,
                                  IDC_CUT_END_HOUR,   IDC_CUT_END_MINUTE,   IDC_CUT_END_SECOND};
  for (int i = 0; i < 6; ++i) {
    m_edit[i] = new QLineEdit(this);
    m_edit[i]->setMaxLength(2);
    m_edit[i]->setFixedWidth(32);
    m_edit[i]->setAlignment(Qt::AlignCenter);
    SetControlId(m_edit[i], kEditIds[i]);
  }
  m_format = new QComboBox(this);
  SetControlId(m_format, IDC_CUT_FORMAT);
  m_folder = new QLineEdit(this);
  SetControlId(m_folder, IDC_CUT_FOLDER);
  m_browse = new QPushButton(QStringLiteral("Browse"), this);
  SetControlId(m_browse, IDC_CUT_BROWSE);
  m_progress = new QProgressBar(this);
  SetControlId(m_progress, IDC_CUT_PROGRESS);
  m_progress->setTextVisible(false);
  m_status = new QLabel(this);
  SetControlId(m_status, IDC_CUT_STATUS);
  // A status of two sentences (where the reading stopped, what was kept)
  // takes more than one line: it wraps, and the dialog grows to show it.
  m_status->setWordWrap(true);
  m_ok = new QPushButton(QStringLiteral("CutTo"), this);
  SetControlId(m_ok, IDOK_BUTTON);
  m_ok->setDefault(true);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(m_cancel, IDCANCEL_BUTTON);

  auto* grid = new QGridLayout;
  // One row: the caption, then a time's three edits separated by colons, spanning the two
  // right-hand columns.
  auto time_row = [&](int row, const char* caption, int first) {
    grid->addWidget(label(caption, this), row, 0);
    auto* box = new QHBoxLayout;
    box->addWidget(m_edit[first]);
    box->addWidget(label(":", this));
    box->addWidget(m_edit[first + 1]);
    box->addWidget(label(":", this));
    box->addWidget(m_edit[first + 2]);
    box->addStretch(1);
    grid->addLayout(box, row, 1, 1, 2);
  };
  time_row(0, "StartTime", 0);
  time_row(1, "EndTime", 3);
  grid->addWidget(label("FileFormat", this), 2, 0);
  grid->addWidget(m_format, 2, 1);
  grid->addWidget(label("SavePath", this), 3, 0);
  grid->addWidget(m_folder, 3, 1);
  grid->addWidget(m_browse, 3, 2);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(m_progress);
  layout->addWidget(m_status);
  layout->addLayout(buttons);
  setMinimumWidth(440);

  connect(m_browse, &QPushButton::clicked, this, &CDlgCutFile::OnBrowse);
  connect(m_ok, &QPushButton::clicked, this, &CDlgCutFile::OnOK);
  connect(m_cancel, &QPushButton::clicked, this, &CDlgCutFile::reject);
  // Both timers only drive the progress bar during conversion; Work starts them through Post.
  m_aviTimer.setInterval(100);
  connect(&m_aviTimer, &QTimer::timeout, this, &CDlgCutFile::OnAviTimer);
  m_mp4Timer.setInterval(100);
  connect(&m_mp4Timer, &QTimer::timeout, this, &CDlgCutFile::OnMp4Timer);
  OnInitDialog();
}

CDlgCutFile::~CDlgCutFile() {
  // Nothing the worker or a conversion started outlives the dialog.
  m_cancelRequested.store(true);
  // An AVI conversion in progress is cancelled by id so the worker's wait on it can end before the
  // join.
  if (const int id = m_aviId.load()) sembra_cancel_conversion(id);
  if (m_worker.joinable()) m_worker.join();
  m_aviTimer.stop();
  m_mp4Timer.stop();
  if (m_cursorSet) {
    QApplication::restoreOverrideCursor();
    m_cursorSet = false;
  }
}

void CDlgCutFile::OnInitDialog() {
  CInitLanguage::Instance()->TranslateDialog(this);
  // A recording counts only if its path parses, carries start and end times, is video and lies on
  // a recorder mount; otherwise m_recordingOk stays false and every cut ends in a time error.
  if (parse_recording_path(m_info.path, &m_recording) && m_recording.has_times && m_recording.video &&
      is_recorder_mount_path(m_info.path)) {
    m_recordingOk = true;
    m_recordingPath = m_info.path;
    m_duration = cut_recording_seconds(m_recording);
    m_fileStart[0] = int(m_recording.start_hour);
    m_fileStart[1] = int(m_recording.start_minute);
    m_fileStart[2] = int(m_recording.start_second);
    const unsigned values[6] = {m_recording.start_hour, m_recording.start_minute, m_recording.start_second,
                                m_recording.end_hour,   m_recording.end_minute,   m_recording.end_second};
    // The edits start out at the recording's own start and end, two digits each.
    for (int i = 0; i < 6; ++i) m_edit[i]->setText(QStringLiteral("%1").arg(values[i], 2, 10, QLatin1Char('0')));
  }
  m_format->clear();
  m_format->addItems({QStringLiteral("H264"), QStringLiteral("AVI"), QStringLiteral("MP4")});
  // The list order matches CutFormat, so the combo index doubles as the format value.
  m_format->setCurrentIndex(kCutFormatH264);
  std::string folder = profile::GetProfileString("CutTo", "CutPath", "", kFolderFieldSize, ConfigPath());
  // Without a stored folder, the current directory with a trailing slash is offered.
  if (folder.empty()) folder = QDir::currentPath().toStdString() + "/";
  m_folder->setText(QString::fromStdString(folder));
}

void CDlgCutFile::OnBrowse() {
  const std::string stored = profile::GetProfileString("CutTo", "CutPath", "", kFolderFieldSize, ConfigPath());
  QString filter = QStringLiteral("H264 Files (*.h264)");
  QString name = QStringLiteral("Record.h264");
  QString suffix = QStringLiteral("h264");
  if (m_format->currentIndex() == kCutFormatAvi) {
    filter = QStringLiteral("AVI Files (*.avi)");
    name = QStringLiteral("Record.avi");
    suffix = QStringLiteral("avi");
  } else if (m_format->currentIndex() == kCutFormatMp4) {
    filter = QStringLiteral("MP4 Files (*.mp4)");
    name = QStringLiteral("Record.mp4");
    suffix = QStringLiteral("mp4");
  }
  // The suggested name is the stored folder followed by Record and the format's extension; only
  // the folder of the chosen name is used.
  const QString chosen = SaveFileName(this, tx("SavePath"), QString::fromStdString(stored) + name, filter, suffix);
  if (chosen.isEmpty()) return;
  const int slash = chosen.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return;
  // The folder keeps its trailing slash, as the default does.
  const QString folder = chosen.left(slash + 1);
  if (!FolderFitsField(folder)) {
    ShowMessage(this, tx("PathTooLong"));
    return;
  }
  m_folder->setText(folder);
  if (!profile::WriteProfileString("CutTo", "CutPath", folder.toStdString(), ConfigPath()))
    ShowMessage(this, tx("SaveSettingFailed"));
}

void CDlgCutFile::SetBusy(bool busy) {
  for (QLineEdit* e : m_edit) e->setEnabled(!busy);
  m_format->setEnabled(!busy);
  m_folder->setEnabled(!busy);
  m_browse->setEnabled(!busy);
  m_ok->setEnabled(!busy);
  // m_cursorSet keeps the override cursor set at most once, so each set is matched by exactly one
  // restore.
  if (busy && !m_cursorSet) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorSet = true;
  } else if (!busy && m_cursorSet) {
    QApplication::restoreOverrideCursor();
    m_cursorSet = false;
  }
}

void CDlgCutFile::OnOK() {
  // A second click while a cut runs does nothing.
  if (m_running) return;
  Request request;
  CutTimes& t = request.times;
  int* values[6] = {&t.sh, &t.sm, &t.ss, &t.eh, &t.em, &t.es};
  // The edits are read on the dialog before the worker starts; the worker only sees this copy.
  for (int i = 0; i < 6; ++i) *values[i] = cut_edit_value(m_edit[i]->text().toStdString());
  request.format = m_format->currentIndex();
  request.folder = m_folder->text().trimmed().toStdString();
  // Assigning over a joinable std::thread terminates the program, so a previous worker is joined
  // first.
  if (m_worker.joinable()) m_worker.join();
  m_running = true;
  m_closeWhenDone = false;
  m_cancelRequested.store(false);
  m_aviId.store(0);
  m_convertPos.store(0);
  m_convertTotal.store(0);
  // Per-run state is reset before the worker starts, so nothing from the previous cut carries
  // over.
  m_lastEnding = Ending::kNone;
  m_finalName.clear();
  SetBusy(true);
  m_progress->setRange(0, 1000);
  m_progress->setValue(0);
  m_worker = std::thread([this, request] { Work(request); });
}

void CDlgCutFile::reject() {
  if (!m_running) {
    QDialog::reject();
    return;
  }
  // Close once the worker has stopped.
  m_closeWhenDone = true;
  // The worker checks this flag between blocks and during MP4 conversion; an AVI conversion
  // already started is cancelled by id.
  m_cancelRequested.store(true);
  if (const int id = m_aviId.load()) sembra_cancel_conversion(id);
  // Cancel stays disabled until End enables it again, so the request is sent once.
  m_cancel->setEnabled(false);
}

void CDlgCutFile::Post(std::function<void()> call) { PostQueued(this, std::move(call)); }

void CDlgCutFile::SetStatus(const QString& text) { m_status->setText(text); }

void CDlgCutFile::OnAviTimer() {
  const uint32_t p = m_convertPos.load();
  const uint32_t t = m_convertTotal.load();
  // No progress reported yet shows 0; p of 250 against t of 1000 shows 250; p at or past t shows
  // full.
  if (p == 0 || t == 0) {
    m_progress->setValue(0);
  } else if (p < t) {
    m_progress->setValue(int(double(p) / double(t) * 1000.0));
    SetStatus(tx("Converting"));
  } else {
    m_progress->setValue(1000);
  }
}

void CDlgCutFile::OnMp4Timer() {
  // The MP4 conversion reports no progress, so on the 0..20 range Work sets, the bar cycles
  // through 0..19 to show activity.
  const int top = m_progress->maximum() > 0 ? m_progress->maximum() : 1;
  m_progress->setValue((m_progress->value() + 1) % top);
  SetStatus(tx("Converting"));
}

void CDlgCutFile::End(Ending ending, const QString& message, const QString& status) {
  m_aviTimer.stop();
  m_mp4Timer.stop();
  // Work returns right after posting its end, so this join waits only for that return and the
  // removal of its temporary folder.
  if (m_worker.joinable()) m_worker.join();
  m_running = false;
  m_aviId.store(0);
  m_lastEnding = ending;
  m_cancel->setEnabled(true);
  SetBusy(false);
  if (!status.isEmpty()) SetStatus(status);
  // A close requested during the cut suppresses the message and closes as rejected; otherwise only
  // kSuccess accepts, and other endings leave the dialog open.
  const bool closing = m_closeWhenDone;
  if (!message.isEmpty() && !closing) ShowMessage(this, message);
  emit cutEnded();
  if (closing) {
    m_closeWhenDone = false;
    QDialog::reject();
  } else if (ending == Ending::kSuccess) {
    accept();
  }
}

void CDlgCutFile::Work(const Request& request) {
  auto end = [this](Ending ending, QString message, QString status = QString()) {
    Post([this, ending, message, status] { End(ending, message, status); });
  };
  auto cancelled = [this] { return m_cancelRequested.load(); };
  // Without a usable recording, a default CutSpan has ok, outside and not_a_time all false, and so
  // ends with the plain TimeError.
  const CutSpan span = m_recordingOk ? cut_span(m_recording, request.times) : CutSpan{};
  if (!span.ok) {
    // A span that leaves the recording names the recording's own start and
    // end, a field that is no time of day asks for one; a start not before
    // the end says so.
    if (span.not_a_time) return end(Ending::kTimeError, tx("Cut.NotATimeOfDay"));
    if (!span.outside) return end(Ending::kTimeError, tx("TimeError"));
    const PackedDateTime first = recording_path_start_time(m_recording);
    // The message gives the recording's start and its start plus its length, e.g. 23:50:00 and
    // 00:10:00.
    return end(Ending::kTimeError,
               tx("Cut.OutsideRecording").arg(clock_text(first), clock_text(vyr_time_add(first, m_duration))));
  }
  if (request.folder.empty() || !FolderFitsField(QString::fromStdString(request.folder)))
    return end(Ending::kFailed, tx("CutFailed"));
  // A missing folder is created with its parents; if that fails, the cut is not attempted.
  if (!QFileInfo(QString::fromStdString(request.folder)).exists() &&
      !create_directory_tree(QString::fromStdString(request.folder), nullptr))
    return end(Ending::kFailed, tx("CutFailed"));

  const std::string base = cut_join(request.folder, cut_base_name(m_recording, request.times));
  const std::string final_name = base + cut_extension(request.format);
  // m_finalName is set through Post, like the other dialog state Work changes.
  Post([this, final_name] { m_finalName = final_name; });

  // The temporary copy that AVI and MP4 are converted from, in a folder of
  // the cut's own, removed with it.
  const ScopedTempFolder temp("orvane-cut-");
  CutJob job;
  job.recording = m_recordingPath;
  job.start = span.start;
  job.end = span.end;
  if (request.format == kCutFormatH264) {
    job.output = final_name;
  } else {
    // AVI and MP4 need the temporary folder; without one the cut fails before reading.
    if (temp.path().empty()) return end(Ending::kFailed, tx("CutFailed"));
    job.output = temp.path() + "/Orvane.h264";
  }
  const CutResult cut = cut_by_time(
      job,
      [this](int position, const std::string& status) {
        const QString text = QString::fromStdString(status);
        Post([this, position, text] {
          m_progress->setValue(position);
          SetStatus(text);
        });
      },
      &m_cancelRequested);
  // A cancelled cut has already removed its output; no message is shown.
  if (cut.outcome == CutOutcome::kCancelled) return end(Ending::kCancelled, QString());
  if (cut.outcome == CutOutcome::kReadFailed) {
    const QString text = read_failure_text(cut);
    return end(Ending::kFailed, text, text);
  }
  // A part kept before an unreadable one is saved (and converted) as a
  // whole cut would be, and the message says so.
  const bool partial = cut.outcome == CutOutcome::kPartial;
  const QString partial_text = partial ? read_failure_text(cut) : QString();
  // Any other outcome than kOk or kPartial, such as kEmpty or kWriteFailed, gets the generic
  // failure text.
  if (cut.outcome != CutOutcome::kOk && !partial) return end(Ending::kFailed, tx("CutFailed"), tx("CutFailed"));

  switch (request.format) {
    case kCutFormatAvi: {
      // errno is cleared so the error shown is the one fopen set; creating the empty file first
      // checks that the target can be written before the conversion starts.
      errno = 0;
      std::FILE* f = std::fopen(final_name.c_str(), "wb");
      if (f == nullptr) {
        const int err = errno;
        return end(Ending::kAviCreateFailed, QString::fromLocal8Bit(std::strerror(err)));
      }
      std::fclose(f);
      Post([this] {
        m_progress->setValue(0);
        m_aviTimer.start();
      });
      // The conversion reads the temporary H264 and reports to cut_convert_progress with this
      // dialog; an id of 0 means it did not start.
      const int id = sembra_convert_to_avi(job.output.c_str(), final_name.c_str(), 2, cut_convert_progress, this);
      if (id == 0) {
        ops_remove(final_name.c_str());
        return end(Ending::kFailed, tx("CutFailed"), tx("CutFailed"));
      }
      m_aviId.store(id);
      // A cancel that arrived before the id was stored could not reach the conversion through
      // reject, so it is passed on here.
      if (cancelled()) sembra_cancel_conversion(id);
      const bool ok = sembra_wait_conversion(id);
      m_aviId.store(0);
      if (!ok) {
        ops_remove(final_name.c_str());
        // A failed wait after a cancel counts as cancelled, not as a failure.
        if (cancelled()) return end(Ending::kCancelled, QString());
        return end(Ending::kFailed, tx("CutFailed"), tx("CutFailed"));
      }
      Post([this] { m_progress->setValue(1000); });
      if (partial) return end(Ending::kPartial, partial_text, partial_text);
      return end(Ending::kSuccess, tx("CutSuccess"), tx("CutSuccess"));
    }
    case kCutFormatMp4: {
      Post([this] {
        m_progress->setRange(0, 20);
        m_progress->setValue(0);
        m_mp4Timer.start();
      });
      // Cancel stops the conversion where it is; it removes what it wrote.
      const int r = convert_record_file(job.output, final_name, cancelled);
      // A partial cut puts the read-failure text before the conversion result.
      const QString text = partial ? partial_text + QStringLiteral("\n") + convert_text(r) : convert_text(r);
      Post([this] {
        m_mp4Timer.stop();
        m_progress->setValue(20);
      });
      if (r == CONVERT_CANCELLED || cancelled()) {
        if (r == CONVERT_OK) ops_remove(final_name.c_str());  // cancelled just after it ended
        return end(Ending::kCancelled, QString());
      }
      // Every MP4 conversion that is not cancelled, successful or not, ends as kMp4Done with the
      // conversion's text, so End does not accept and the dialog stays open.
      return end(Ending::kMp4Done, text, text);
    }
    default:
      Post([this] { m_progress->setValue(1000); });
      // H264 was written straight to the final name, so nothing remains to convert.
      if (partial) return end(Ending::kPartial, partial_text, partial_text);
      return end(Ending::kSuccess, tx("CutSuccess"), tx("CutSuccess"));
  }
}
