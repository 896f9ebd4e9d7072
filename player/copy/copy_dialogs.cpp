/*
 * Two modal dialogs carry out one copy job: run_copy_dialogs first runs CDialogSaveTo for a folder
 * and a format, then hands both, with the job, to CDialogCpFile. The progress dialog's first show
 * starts CopyFiles on a CTimer thread, which copies each path and then converts the copies through
 * ConvertFiles. That worker shares only atomics (cancel flag, KB counter, conversion id, posted
 * flag) and the mutex-guarded name list with the dialog thread, and sends every widget change back
 * with Post. OnJobEnded, posted last, closes the dialog and shows the summary, so SetJob must come
 * before the dialog is shown.
 */
#include "player/copy/copy_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "infra/src/infra_delegate.h"
#include "infra/src/infra_timer.h"
#include "platform/post/post_queued.h"
#include "platform/profile/profile.h"
#include "platform/sembra/sembra.h"
#include "player/convert/convert.h"
#include "player/cut/cut_rules.h"
#include "player/language/init_language.h"
#include "player/shell/folder_helpers.h"
#include "player/shell/ui_seams.h"
#include "recfs/mount/mount_table.h"

namespace {

std::string tx(const char* key) { return CInitLanguage::Instance()->Translate(key); }

// Only the four failure outcomes get a text; any other value yields an empty string, so a skipped
// line would then end in ": ".
std::string reason(CopyOutcome outcome) {
  switch (outcome) {
    case CopyOutcome::kSourceOpenFailed:
      return tx("Copy.OpenFailed");
    case CopyOutcome::kDestinationFailed:
      return tx("Copy.CreateFailed");
    case CopyOutcome::kReadFailed:
      return tx("Copy.ReadFailed");
    case CopyOutcome::kWriteFailed:
      return tx("Copy.WriteFailed");
    default:
      return {};
  }
}

// "a/b/c.h264" gives "c.h264"; a path with no slash comes back whole, and one ending in '/' gives
// an empty name.
std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The summary lists at most this many names of each kind.
constexpr size_t kSummaryNames = 10;

// With 12 names, only the first 10 are added, each on its own line, followed by a line "...".
void append_names(QString* text, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size() && i < kSummaryNames; ++i)
    *text += QStringLiteral("\n") + QString::fromStdString(names[i]);
  if (names.size() > kSummaryNames) *text += QStringLiteral("\n...");
}

}  // namespace

// ------------------------------------------------------------ target dialog

CDialogSaveTo::CDialogSaveTo(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_SAVE_TO);
  setWindowTitle(QStringLiteral("SelectTargetPath"));
  // This is only the default passed to GetProfileString, used when no "CopyPath" is stored.
  m_strFolder = QDir::currentPath();
  m_edit = new QLineEdit(this);
  SetControlId(m_edit, IDC_SAVE_TO_FOLDER);
  m_browse = new QPushButton(QStringLiteral("FilePath"), this);
  SetControlId(m_browse, IDC_SAVE_TO_FILE_PATH);
  auto* format = new QLabel(QStringLiteral("FileFormat"), this);
  m_list = new QComboBox(this);
  SetControlId(m_list, IDC_SAVE_TO_FORMAT);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(m_ok, IDOK_BUTTON);
  m_ok->setDefault(true);

  auto* row = new QHBoxLayout;
  row->addWidget(m_edit, 1);
  row->addWidget(m_browse);
  auto* formats = new QHBoxLayout;
  formats->addWidget(format);
  formats->addWidget(m_list, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(formats);
  layout->addLayout(buttons);
  setMinimumWidth(440);

  connect(m_browse, &QPushButton::clicked, this, &CDialogSaveTo::OnFilePath);
  connect(m_ok, &QPushButton::clicked, this, &CDialogSaveTo::OnOK);
  connect(m_list, qOverload<int>(&QComboBox::currentIndexChanged), this, &CDialogSaveTo::OnSelchangeFormat);
  // The connections come first, so any index change that OnInitDialog causes also passes through
  // OnSelchangeFormat.
  OnInitDialog();
}

bool CDialogSaveTo::OnInitDialog() {
  m_nFormat = 0;
  m_list->clear();
  m_list->addItems({QStringLiteral("H264"), QStringLiteral("AVI"), QStringLiteral("MP4")});
  m_list->setCurrentIndex(0);
  m_strFolder = QString::fromStdString(profile::GetProfileString("CopyTo", "CopyPath", m_strFolder.toStdString(),
                                                                 kFolderFieldSize, ConfigPath()));
  m_edit->setText(m_strFolder);
  CInitLanguage::Instance()->TranslateDialog(this);
  return true;
}

// Index -1, as after clear() empties the list, falls back to format 0 (H264).
void CDialogSaveTo::OnSelchangeFormat(int index) { m_nFormat = index < 0 ? 0 : index; }

void CDialogSaveTo::OnFilePath() {
  const QString remembered = m_strFolder;
  // An empty result, as when browsing is cancelled, keeps the previous folder.
  const QString chosen = browse_for_folder(this);
  m_strFolder = chosen.isEmpty() ? remembered : chosen;
  m_edit->setText(m_strFolder);
}

void CDialogSaveTo::OnOK() {
  // The edited text wins over the last browsed folder.
  m_strFolder = m_edit->text().trimmed();
  if (m_strFolder.isEmpty()) {
    create_directory_tree(m_strFolder, this);  // says that the folder is empty
    return;
  }
  // The length is checked before anything is created, so a folder too long to store is never made
  // on disk.
  if (!FolderFitsField(m_strFolder)) {
    ShowMessage(this, TrKey("PathTooLong"));
    return;
  }
  if (!QFileInfo(m_strFolder).isDir() && !create_directory_tree(m_strFolder, this)) {
    ShowMessage(this, TrKey("Copy.FolderFailed"));
    return;
  }
  // A failed save is reported, but the dialog still accepts, because the folder is usable for this
  // copy.
  if (!profile::WriteProfileString("CopyTo", "CopyPath", m_strFolder.toStdString(), ConfigPath()))
    ShowMessage(this, TrKey("SaveSettingFailed"));
  accept();
}

// ------------------------------------------------------------ progress dialog

void copy_convert_progress(uint32_t position, uint32_t total, void* user) {
  if (user == nullptr) return;
  auto* d = static_cast<CDialogCpFile*>(user);
  // A zero total is ignored, so the last nonzero pair stays. The values are atomics because the
  // conversion calls this from its own thread.
  if (total != 0) {
    d->m_lastPos.store(position);
    d->m_lastTotal.store(total);
  }
}

CDialogCpFile::CDialogCpFile(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_CP_FILE);
  setWindowTitle(QStringLiteral("CopyProcess"));
  m_progress = new QProgressBar(this);
  SetControlId(m_progress, IDC_COPY_PROGRESS);
  m_progress->setTextVisible(false);
  m_status = new QLabel(QStringLiteral("Status"), this);
  SetControlId(m_status, IDC_COPY_STATUS);
  m_status->setWordWrap(true);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(m_cancel, IDCANCEL_BUTTON);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_progress);
  layout->addWidget(m_status);
  layout->addLayout(buttons);
  setMinimumWidth(400);
  connect(m_cancel, &QPushButton::clicked, this, &CDialogCpFile::reject);
  m_runningBar.setInterval(100);
  connect(&m_runningBar, &QTimer::timeout, this, [this] {
    // std::max keeps the modulo off zero. With the MP4 range of 20, the bar steps 0 to 19 and
    // wraps every 2 seconds at this 100 ms interval.
    const int top = std::max(1, m_progress->maximum());
    m_progress->setValue((m_progress->value() + 1) % top);
  });
  m_copyTimer = std::make_unique<CTimer>("NoName");
}

CDialogCpFile::~CDialogCpFile() {
  // The job, and any conversion it waits for, end before the dialog goes.
  m_cancelled.store(true);
  // The flag goes first so the copy loop stops at its next check, and any running conversion is
  // cancelled. StopAndWait then blocks until CopyFiles has returned, instead of waiting out the
  // whole job.
  if (const int id = m_aviId.load()) sembra_cancel_conversion(id);
  if (m_copyTimer) m_copyTimer->StopAndWait();
  m_runningBar.stop();
}

void CDialogCpFile::SetJob(const COPY_FILE_JOB& job, int format) {
  m_job = job;
  m_cancelled.store(false);
  m_format = format;
  // The total is taken here because OnInitDialog sizes the bar from it.
  m_totalKB = copy_total_kb(job);
  std::lock_guard<std::mutex> g(m_namesMutex);
  m_copiedNames.clear();
}

void CDialogCpFile::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show starts the job; hiding and showing again does nothing.
  if (!m_started) OnInitDialog();
}

void CDialogCpFile::OnInitDialog() {
  if (m_started) return;
  m_started = true;
  CInitLanguage::Instance()->TranslateDialog(this);
  // The KB total is clamped to fit the bar's int range, so 3,000,000,000 KB becomes INT_MAX.
  m_progress->setRange(0, int(std::min<int64_t>(m_totalKB, INT_MAX)));
  m_progress->setValue(0);
  m_running = true;
  // CopyFiles runs on the timer's thread while this thread returns to the event loop.
  m_copyTimer->Start(CDelegate::Bind(&CDialogCpFile::CopyFiles, this), 0, 0, 0, 0);
}

std::vector<std::string> CDialogCpFile::CopiedNames() const {
  std::lock_guard<std::mutex> g(m_namesMutex);
  // A copy is returned under the lock, so the worker's push_back cannot race with the reader.
  return m_copiedNames;
}

void CDialogCpFile::reject() {
  // Before the job starts or after it has ended, Cancel closes at once. During the job it only
  // raises the flag, and OnJobEnded closes the dialog.
  if (!m_running) {
    QDialog::reject();
    return;
  }
  // The job stops after its chunk and the dialog closes when it has returned.
  m_cancelled.store(true);
  if (const int id = m_aviId.load()) sembra_cancel_conversion(id);
  m_cancel->setEnabled(false);
}

void CDialogCpFile::Post(std::function<void()> call) { PostQueued(this, std::move(call)); }

void CDialogCpFile::PostProgress() {
  // One update waits at a time; it shows the latest figures when it runs.
  if (m_progressPosted.exchange(true)) return;
  Post([this] {
    m_progressPosted.store(false);
    const int64_t copied = m_copiedKB.load();
    // The counter can exceed the bar's range: each chunk adds bytes/1024 rounded down, while the
    // total may be larger or clamped.
    m_progress->setValue(int(std::min<int64_t>(copied, m_progress->maximum())));
    m_status->setText(QString::fromStdString(copy_status_text(copied, m_totalKB)));
  });
}

int CDialogCpFile::CopyFiles(int) {
  Summary s;
  s.files = int(m_job.paths.size());
  for (size_t i = 0; i < m_job.paths.size(); ++i) {
    if (m_cancelled.load()) {
      s.cancelled = true;
      break;
    }
    const std::string& source = m_job.paths[i];
    const std::string destination = copy_destination(m_job.target, source, nullptr);
    CopyRead read;
    const CopyOutcome outcome = copy_one_file(
        source, destination,
        [this](uint32_t bytes) {
          // The remainder is dropped per chunk: 1500-byte chunks add 1 KB each.
          m_copiedKB.fetch_add(bytes / 1024);
          PostProgress();
        },
        &m_cancelled, &read);
    // A partial copy counts as copied and its destination is kept for conversion. The entry
    // records the KB read against the file's KB length.
    if (outcome == CopyOutcome::kOk || outcome == CopyOutcome::kPartial) {
      std::lock_guard<std::mutex> g(m_namesMutex);
      m_copiedNames.push_back(destination);
      ++s.copied;
      if (outcome == CopyOutcome::kPartial)
        s.partial.push_back(TrKey("Copy.PartialItem")
                                .arg(QString::fromStdString(base_name(source)), QString::number(read.copied / 1024),
                                     QString::number(read.length / 1024))
                                .toStdString());
    } else if (outcome == CopyOutcome::kCancelled) {
      s.cancelled = true;
      break;
    } else {
      s.skipped.push_back(base_name(source) + ": " + reason(outcome));
    }
  }
  // Conversion follows only a copy loop that was not cancelled. The re-check below catches a
  // Cancel that came during conversion or after the last file.
  if (!s.cancelled) ConvertFiles(&s);
  if (m_cancelled.load()) s.cancelled = true;
  // The summary is captured by value for the posted call, so the worker returns without waiting
  // for the dialog.
  Post([this, s] { OnJobEnded(s); });
  return 0;
}

void CDialogCpFile::ConvertFiles(Summary* s) {
  const std::vector<std::string> names = CopiedNames();
  const int n = int(names.size());
  if (m_format == 0 || n == 0) return;
  // For example "2/5 " is shown. The bar takes the count only while the MP4 animation is off, that
  // is for AVI, whose range is the file count.
  auto status = [this](int done, int total) {
    const QString text = QStringLiteral("%1/%2 ").arg(done).arg(total);
    Post([this, text, done] {
      m_status->setText(text);
      if (!m_runningBar.isActive()) m_progress->setValue(done);
    });
  };
  if (m_format == 1) {
    Post([this, n] {
      m_progress->setRange(0, n);
      m_progress->setValue(0);
    });
    for (int i = 0; i < n && !m_cancelled.load(); ++i) {
      const std::string& source = names[size_t(i)];
      const std::string avi = copy_converted_name(source, ".avi");
      // errno is reset so strerror describes this fopen. Creating the empty .avi first proves the
      // path is writable before the conversion starts.
      errno = 0;
      std::FILE* f = std::fopen(avi.c_str(), "wb");
      if (f == nullptr) {
        s->not_converted.push_back(base_name(source) + ": " + std::strerror(errno));
        continue;
      }
      std::fclose(f);
      // These are cleared so one file's conversion never shows the previous file's figures.
      m_lastPos.store(0);
      m_lastTotal.store(0);
      const int id = sembra_convert_to_avi(source.c_str(), avi.c_str(), 2, copy_convert_progress, this);
      // An id of 0 means the conversion never started, so the empty .avi is removed.
      if (id == 0) {
        ops_remove(avi.c_str());
        s->not_converted.push_back(base_name(source) + ": " + tx("ConvertFailed"));
        continue;
      }
      m_aviId.store(id);
      // The id is published before this re-check, so a Cancel that found the id still 0 is not
      // lost.
      if (m_cancelled.load()) sembra_cancel_conversion(id);
      const bool ok = sembra_wait_conversion(id);
      // The id is cleared once the wait ends, so a later Cancel does not target a finished
      // conversion.
      m_aviId.store(0);
      if (!ok) {
        ops_remove(avi.c_str());
        // A failure caused by Cancel is not reported as a conversion failure.
        if (!m_cancelled.load()) s->not_converted.push_back(base_name(source) + ": " + tx("ConvertFailed"));
        continue;
      }
      // This file's conversion is complete: its copied stream file goes.
      ops_remove(source.c_str());
      ++s->converted;
      // The count is posted only on success: if file 2 of 3 fails, "1/3 " stays until file 3
      // succeeds.
      status(i + 1, n);
    }
    return;
  }
  // MP4
  Post([this, n] {
    // MP4 gives no per-file progress, so a fixed range of 20 is animated by m_runningBar instead.
    m_status->setText(QStringLiteral("%1/%2 ").arg(0).arg(n));
    m_progress->setRange(0, 20);
    m_progress->setValue(0);
    m_runningBar.start();
  });
  for (int i = 0; i < n && !m_cancelled.load(); ++i) {
    const std::string& source = names[size_t(i)];
    // Deletes the stream file when it succeeded; Cancel stops it where it
    // is, removing what it wrote and keeping the stream file, as for AVI.
    const int r = convert_record_file(source, "", [this] { return m_cancelled.load(); });
    // A cancelled file is neither counted nor listed, and its status is not posted.
    if (r == CONVERT_CANCELLED) break;
    if (r == CONVERT_OK)
      ++s->converted;
    else
      s->not_converted.push_back(base_name(source) + ": " + convert_result_text(r));
    status(i + 1, n);
  }
  Post([this] {
    m_runningBar.stop();
    // Once the animation stops, the bar is shown full.
    m_progress->setValue(20);
  });
}

QString CDialogCpFile::SummaryText(const Summary& s) const {
  QString text;
  if (!s.skipped.empty() || !s.partial.empty()) {
    // A one-file job passes only the copied count; otherwise the text takes copied and files, for
    // example 4 of 5.
    text = s.files == 1 ? TrKey("Copy.SummaryOne").arg(s.copied) : TrKey("Copy.Summary").arg(s.copied).arg(s.files);
    if (!s.partial.empty()) {
      text += QStringLiteral("\n") + TrKey("Copy.Partial");
      append_names(&text, s.partial);
    }
    if (!s.skipped.empty()) {
      text += QStringLiteral("\n") + TrKey("Copy.Skipped");
      append_names(&text, s.skipped);
    }
  } else if (m_format == 0 && s.copied > 0) {
    // The stream files are all there: say so, as the conversions do.
    text = s.copied == 1 ? TrKey("Copy.SuccessOne") : TrKey("Copy.Success").arg(s.copied);
  }
  // This is appended after a blank line. If AVI copied 3 files and converted 2, the count line and
  // the reason for the third are shown.
  if (m_format != 0 && s.copied > 0) {
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    if (s.not_converted.empty() && s.converted == s.copied) {
      text += TrKey(m_format == 1 ? "ConvertSuccess" : "Translate.TranslateSuccess");
    } else {
      text += TrKey("Copy.ConvertSummary").arg(s.converted).arg(s.copied);
      append_names(&text, s.not_converted);
    }
  }
  // The text is empty when nothing was copied and nothing was skipped or partial, so no message
  // follows.
  return text;
}

void CDialogCpFile::OnJobEnded(const Summary& summary) {
  // m_running is cleared first so any later reject closes directly.
  m_running = false;
  m_summary = summary;
  m_runningBar.stop();
  m_cancel->setEnabled(true);
  QString text;
  if (summary.cancelled) {
    std::lock_guard<std::mutex> g(m_namesMutex);
    // A cancelled job leaves no copied names and shows no summary.
    m_copiedNames.clear();
  } else {
    text = SummaryText(summary);
  }
  emit jobEnded();
  // This calls done directly, bypassing the reject override, and closes with Rejected whatever the
  // outcome.
  done(QDialog::Rejected);
  // The summary comes once the progress window has gone, over the window
  // the copy was started from.
  if (!text.isEmpty()) ShowMessage(parentWidget(), text);
}

void run_copy_dialogs(COPY_FILE_JOB job) {
  QString folder;
  int format = 0;
  {
    // The scope destroys the target dialog before the progress dialog opens; the folder and format
    // are copied out first.
    CDialogSaveTo target(nullptr);
    if (RunModal(&target) != QDialog::Accepted) return;
    folder = target.m_strFolder;
    format = target.m_nFormat;
  }
  job.target = folder.toStdString();
  CDialogCpFile progress(nullptr);
  progress.SetJob(job, format);
  // The result is ignored; leaving scope runs the destructor, which waits for the job.
  RunModal(&progress);
}
