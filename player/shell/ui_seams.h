// What the program's dialogs ask of the desktop, behind seams that tests
// replace so that nothing ever blocks on a modal window:
//
// - ShowMessage: a message box with an OK button owned by a window; the
//   caption is the program's title unless one is given.
// - BrowseFolder: the folder browser; empty when the user cancels.
// - SaveFileName: the save-as file dialog (asks before replacing a file);
//   empty when the user cancels.
// - RunModal: runs a dialog modally and returns its result
//   (QDialog::Accepted or QDialog::Rejected).
//
// Tests install handlers with the Set... functions (a null handler brings the
// real one back) and usually keep a ScopedUiSeams for the duration:
//
//   ScopedUiSeams seams;                       // records messages, never blocks
//   seams.runModal = [](QDialog* d) { ...; return QDialog::Accepted; };
//   ...; EXPECT_EQ(seams.messages.size(), 1u);
//
// Controls keep their numbers: SetControlId gives a widget its dialog control
// number (property "controlId", object name "ctl<number>"); FindControl finds
// it again below a dialog.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QDialog;

using MessageHandler = std::function<void(QWidget* owner, const QString& caption, const QString& text)>;
using FolderBrowserHandler = std::function<QString(QWidget* owner, const QString& title)>;
using ModalRunner = std::function<int(QDialog* dialog)>;
using SaveFileHandler = std::function<QString(QWidget* owner, const QString& title, const QString& proposed,
                                              const QString& filter)>;

void SetMessageHandler(MessageHandler handler);
void SetFolderBrowserHandler(FolderBrowserHandler handler);
void SetModalRunner(ModalRunner handler);
void SetSaveFileHandler(SaveFileHandler handler);

// A message box; an empty caption gives the program's title.
void ShowMessage(QWidget* owner, const QString& text, const QString& caption = QString());
QString BrowseFolder(QWidget* owner, const QString& title);
// proposed: the path offered; filter: "Label (*.ext)"; defaultSuffix is
// added to a typed name without one.
QString SaveFileName(QWidget* owner, const QString& title, const QString& proposed, const QString& filter,
                     const QString& defaultSuffix);
int RunModal(QDialog* dialog);

// A termination request (SIGTERM, SIGINT) while windows are open over the
// main window `main`: every popup menu and every modal window but `main` is
// closed (a dialog through its own reject, so a running cut or copy stops
// first and then closes), and from now on ShowMessage, BrowseFolder,
// SaveFileName and RunModal show nothing and answer as cancelled. `then`
// (the main window's own ending) runs on `main`'s thread once every modal
// run of these seams that was open over `main` has returned, so nothing
// that waits for such a run finds the main window gone; at once (through
// the event loop) when none is open.
void EndModalWindows(QWidget* main, std::function<void()> then);
// Whether EndModalWindows was called (and not undone by ResetModalEnding).
bool ModalWindowsEnding();
// For tests: forgets the termination request (ScopedUiSeams does it too).
void ResetModalEnding();

// The program's title on message boxes.
QString ProgramTitle();

// The text a translation key shows in the current language (UTF-8 file
// texts become Qt strings).
QString TrKey(const std::string& key);

// The folder of "Config.ini" and the program's other files: the program
// directory, ending with "/". Tests point it at a folder of their own.
std::string ProgramDir();
void SetProgramDirForTest(const std::string& dir);  // "" restores the real one
// ProgramDir() + "Config.ini".
std::string ConfigPath();

// Dialog control numbers. The OK and Cancel buttons are 1 and 2 everywhere.
enum : int {
  IDOK_BUTTON = 1,
  IDCANCEL_BUTTON = 2,
};
void SetControlId(QWidget* widget, int id);
int ControlId(const QWidget* widget);  // -1 when it has none
QWidget* FindControl(const QWidget* dialog, int id);
template <class T>
T* FindControlAs(const QWidget* dialog, int id) {
  return qobject_cast<T*>(FindControl(dialog, id));
}

// For tests: records every message and answers modal runs and folder
// browsers from the members below while it lives.
struct ScopedUiSeams {
  struct Message {
    QString caption;
    QString text;
  };
  std::vector<Message> messages;
  // Default: a modal run returns Rejected without showing anything.
  ModalRunner runModal;
  // Default: the browser is cancelled.
  FolderBrowserHandler browseFolder;
  // Default: the save-as dialog is cancelled.
  SaveFileHandler saveFile;
  int modalRuns = 0;

  ScopedUiSeams();
  ~ScopedUiSeams();
  ScopedUiSeams(const ScopedUiSeams&) = delete;
  ScopedUiSeams& operator=(const ScopedUiSeams&) = delete;
};
