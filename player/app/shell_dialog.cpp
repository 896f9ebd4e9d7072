/*
 * Implements the shell commands of the main dialog: a confirmed language change sets the restart
 * flag and closes the dialog, and closeEvent then starts the new instance before closing.
 */
#include "player/app/shell_dialog.h"

#include <QCloseEvent>

#include "player/shell/language_dlgs.h"
#include "player/shell/password_dlgs.h"
#include "player/shell/restart.h"
#include "player/shell/ui_seams.h"

CShellDialog::CShellDialog(QWidget* parent) : QDialog(parent) {}

void CShellDialog::OnSelectLanguage() {
  if (!RunLanguageChange(this)) return;
  m_bRestart = true;
  close();
}

void CShellDialog::OnModifyPassword() {
  CModifyPwd dialog(this);
  RunModal(&dialog);
}

void CShellDialog::closeEvent(QCloseEvent* event) {
  if (m_bRestart) RestartProgram();  // a failed start is not reported
  QDialog::closeEvent(event);
}
