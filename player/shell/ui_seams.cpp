/*
 * Routes the shell's message boxes, folder and save-file choosers and modal dialog runs through
 * replaceable handlers, and falls back to the Qt windows when no handler is set. The handlers and
 * a program-folder override live in a singleton that is never destroyed, guarded by one mutex, and
 * are copied out under the lock before they are called. Each run made through these functions is
 * pushed on a stack for as long as it lasts. EndModalWindows sets an ending flag, closes popups
 * and modal windows, and posts its callback once the runs above the main window have popped. From
 * then on every seam returns at once without showing anything, until ResetModalEnding clears the
 * flag.
 */
#include "player/shell/ui_seams.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <mutex>
#include <vector>

#include "base/singleton.h"
#include "base/module_path.h"
#include "player/language/init_language.h"

namespace {

// The property name under which SetControlId stores a control's id and ControlId reads it back.
constexpr const char* kControlIdProperty = "controlId";

// Every field is read and written only under `mutex`; an empty handler means the Qt window is
// used.
struct Seams {
  std::mutex mutex;
  MessageHandler message;
  FolderBrowserHandler folder;
  ModalRunner modal;
  SaveFileHandler saveFile;
  std::string programDir;
};

// Used until the very end of the program: never destroyed.
Seams& seams() { return *base::Singleton<Seams>::instance(); }

// The modal runs of the seams now open, innermost last, and a termination
// request's state. The user-interface thread alone touches them.
struct ModalRuns {
  std::vector<QPointer<QWidget>> open;  // the window run (null: one the toolkit makes)
  // Set by EndModalWindows and cleared only by ResetModalEnding; while it is set, ShowMessage,
  // BrowseFolder, SaveFileName and RunModal return without showing anything.
  bool ending = false;
  std::function<void()> then;  // what runs once open.size() <= depth
  QPointer<QWidget> main;
  // One past the index of `main` in `open`, or 0 when main is not a seam run. Example: open =
  // [main, dialog] gives depth 1, so `then` waits until the dialog's run has popped.
  size_t depth = 0;
};
ModalRuns& modal_runs() {
  static ModalRuns runs;
  return runs;
}

// Runs the termination request's `then` (through the event loop) when the
// runs over the main window have all returned.
void then_when_unwound() {
  ModalRuns& m = modal_runs();
  // Returns while no ending is under way, while `then` has already been taken, or while a run
  // above `depth` is still open. Example: depth 1 with two runs open waits; after one pop it
  // fires.
  if (!m.ending || !m.then || m.open.size() > m.depth) return;
  std::function<void()> then = std::move(m.then);
  // Taking and clearing `then` before posting it means a later ModalRun destructor finds it empty
  // and cannot post it a second time.
  m.then = nullptr;
  QObject* context = m.main ? static_cast<QObject*>(m.main.data()) : qApp;
  // The callback is posted rather than called, so it runs after the caller that just returned has
  // finished its own code. With `main` as context, Qt drops the call if main is destroyed first.
  QTimer::singleShot(0, context, std::move(then));
}

// A modal run of the seams, from its start to its return.
class ModalRun {
 public:
  explicit ModalRun(QWidget* window) { modal_runs().open.emplace_back(window); }
  // This pops the innermost entry, which is this run's own only because runs nest and return in
  // reverse order.
  ~ModalRun() {
    modal_runs().open.pop_back();
    then_when_unwound();
  }
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;
};

// Returns a copy taken under the lock, so the handler is then called without holding the mutex; a
// handler that calls a setter does not lock the same std::mutex twice.
template <class T>
T current(T Seams::*member) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  return seams().*member;
}

}  // namespace

// Passing nullptr to any of these setters brings back the Qt window for that seam.
void SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().message = std::move(handler);
}

void SetFolderBrowserHandler(FolderBrowserHandler handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().folder = std::move(handler);
}

void SetModalRunner(ModalRunner handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().modal = std::move(handler);
}

void SetSaveFileHandler(SaveFileHandler handler) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().saveFile = std::move(handler);
}

QString ProgramTitle() { return TrKey("Orvane"); }

void ShowMessage(QWidget* owner, const QString& text, const QString& caption) {
  if (ModalWindowsEnding()) return;
  const QString title = caption.isEmpty() ? ProgramTitle() : caption;
  if (MessageHandler handler = current(&Seams::message)) {
    // A run through the handler is still pushed, so an ending that starts inside it waits for it
    // like a real box.
    ModalRun run(nullptr);
    handler(owner, title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
  ModalRun run(&box);
  box.exec();
}

QString BrowseFolder(QWidget* owner, const QString& title) {
  if (ModalWindowsEnding()) return QString();
  // Pushed before the handler check, so the handler and the Qt chooser both count as a run.
  ModalRun run(nullptr);
  if (FolderBrowserHandler handler = current(&Seams::folder)) return handler(owner, title);
  return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

QString SaveFileName(QWidget* owner, const QString& title, const QString& proposed, const QString& filter,
                     const QString& defaultSuffix) {
  if (ModalWindowsEnding()) return QString();
  if (SaveFileHandler handler = current(&Seams::saveFile)) {
    ModalRun run(nullptr);
    return handler(owner, title, proposed, filter);
  }
  QFileDialog dialog(owner, title, proposed, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(proposed);
  dialog.setDefaultSuffix(defaultSuffix);
  int result = QDialog::Rejected;
  {
    // The inner scope pops the run as soon as exec returns, before the chosen files are read.
    ModalRun run(&dialog);
    result = dialog.exec();
  }
  // An empty string stands for cancel or for no file chosen.
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

int RunModal(QDialog* dialog) {
  // This covers both a window asked to open after an ending and a main window asked to end before
  // its own run, which then never starts.
  if (ModalWindowsEnding()) return QDialog::Rejected;
  ModalRun run(dialog);
  // The handler's return value becomes the dialog's result; the dialog itself is not executed.
  if (ModalRunner handler = current(&Seams::modal)) return handler(dialog);
  return dialog->exec();
}

void EndModalWindows(QWidget* main, std::function<void()> then) {
  ModalRuns& m = modal_runs();
  m.ending = true;
  // Popup menus first: each ends its own loop as it closes.
  for (int i = 0; i < 16; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) break;
    popup->close();
  }
  // Every modal window but the main one, however it was opened (one may
  // delete another as it closes).
  std::vector<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != main && w->isVisible() && w->isModal()) windows.emplace_back(w);
  // The windows are gathered as QPointers before any is closed, so one deleted by closing another
  // turns null and is skipped here.
  for (const QPointer<QWidget>& w : windows) {
    if (w == nullptr || !w->isVisible()) continue;
    // A dialog is rejected so its exec returns QDialog::Rejected; other widgets are just closed.
    if (auto* dialog = qobject_cast<QDialog*>(w.data()))
      dialog->reject();
    else
      w->close();
  }
  // The main window's own run, when the seams run it: the runs above it
  // return first.
  size_t depth = 0;
  // The last occurrence of main wins; when main is not on the stack, depth stays 0 and `then`
  // waits until every run has returned.
  for (size_t i = 0; i < m.open.size(); ++i)
    if (m.open[i] != nullptr && m.open[i] == main) depth = i + 1;
  m.then = std::move(then);
  m.main = main;
  m.depth = depth;
  // Fires at once when nothing is open above main, otherwise from the destructor of the last run
  // above it.
  then_when_unwound();
}

bool ModalWindowsEnding() { return modal_runs().ending; }

// The stack of open runs is left alone, since it belongs to runs still in progress.
void ResetModalEnding() {
  ModalRuns& m = modal_runs();
  m.ending = false;
  m.then = nullptr;
  m.main = nullptr;
  m.depth = 0;
}

QString TrKey(const std::string& key) {
  return QString::fromStdString(CInitLanguage::Instance()->Translate(key));
}

std::string ProgramDir() {
  std::string dir = current(&Seams::programDir);
  return dir.empty() ? GetModulePathInfo()->szModuleDir : dir;
}

void SetProgramDirForTest(const std::string& dir) {
  std::string value = dir;
  // A trailing slash is added so ProgramDir() + "Config.ini" forms a path, for example "/tmp/x"
  // becomes "/tmp/x/"; an empty value stays empty and brings back the module folder.
  if (!value.empty() && value.back() != '/') value += '/';
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().programDir = value;
}

std::string ConfigPath() { return ProgramDir() + "Config.ini"; }

// The object name is "ctl" followed by the id, for example id 5 gives "ctl5".
void SetControlId(QWidget* widget, int id) {
  widget->setProperty(kControlIdProperty, id);
  widget->setObjectName(QStringLiteral("ctl%1").arg(id));
}

int ControlId(const QWidget* widget) {
  const QVariant v = widget->property(kControlIdProperty);
  // -1 when no id was ever set on the widget.
  return v.isValid() ? v.toInt() : -1;
}

QWidget* FindControl(const QWidget* dialog, int id) {
  // findChildren searches all descendants; the first match is returned, and nullptr when none
  // matches.
  for (QWidget* w : dialog->findChildren<QWidget*>()) {
    if (ControlId(w) == id) return w;
  }
  return nullptr;
}

// The lambdas capture `this`, so the object must outlive every call to them, which is why the
// destructor removes them. Unless a test sets runModal, browseFolder or saveFile, dialogs are
// rejected and choosers return empty.
ScopedUiSeams::ScopedUiSeams() {
  SetMessageHandler([this](QWidget*, const QString& caption, const QString& text) {
    messages.push_back({caption, text});
  });
  SetModalRunner([this](QDialog* dialog) {
    ++modalRuns;
    return runModal ? runModal(dialog) : int(QDialog::Rejected);
  });
  SetFolderBrowserHandler([this](QWidget* owner, const QString& title) {
    return browseFolder ? browseFolder(owner, title) : QString();
  });
  SetSaveFileHandler([this](QWidget* owner, const QString& title, const QString& proposed, const QString& filter) {
    return saveFile ? saveFile(owner, title, proposed, filter) : QString();
  });
}

// Clears any ending first, so the next test starts with the seams showing windows again.
ScopedUiSeams::~ScopedUiSeams() {
  ResetModalEnding();
  SetMessageHandler(nullptr);
  SetModalRunner(nullptr);
  SetFolderBrowserHandler(nullptr);
  SetSaveFileHandler(nullptr);
}
