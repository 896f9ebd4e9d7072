#include "player/app/shell_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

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

CPlaceholderMainDlg::CPlaceholderMainDlg(QWidget* parent) : CShellDialog(parent) {
  setWindowTitle(TrKey("Orvane"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  QMenu* setting = bar->addMenu(TrKey("Setting"));
  QAction* language = setting->addAction(TrKey("SelectLanguage"));
  language->setProperty("commandId", int(ID_SELECT_LANGUAGE));
  connect(language, &QAction::triggered, this, &CShellDialog::OnSelectLanguage);
  QAction* exit = setting->addAction(TrKey("Exit"));
  exit->setProperty("commandId", int(ID_EXIT));
  connect(exit, &QAction::triggered, this, &QDialog::reject);
  layout->setMenuBar(bar);
  layout->addWidget(new QLabel(TrKey("Orvane"), this));
  resize(975, 630);
}
