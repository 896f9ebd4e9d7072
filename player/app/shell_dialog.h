// CShellDialog: what the main dialog of Orvane does for the shell, as a base
// class the main dialog derives from (instead of QDialog):
//
// - command 32774 ("Setting" > "SelectLanguage"): OnSelectLanguage() runs the
//   language dialog and the restart question; when both end with OK it sets
//   the restart flag and closes the dialog;
// - command 32773: OnModifyPassword() runs the password change dialog;
// - the close request: when the restart flag is set, one new instance of the
//   program is started (RestartProgram) before the dialog closes.
//
// The restart flag is clear when the dialog is built (the main dialog's
// initialisation).
#pragma once

#include <QDialog>

class QCloseEvent;

enum : int {
  ID_SELECT_LANGUAGE = 32774,
  ID_MODIFY_PASSWORD = 32773,
  ID_EXIT = 2,
};

class CShellDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CShellDialog(QWidget* parent = nullptr);

  void OnSelectLanguage();
  void OnModifyPassword();
  bool RestartRequested() const { return m_bRestart; }

 protected:
  void closeEvent(QCloseEvent* event) override;

  bool m_bRestart = false;
};
