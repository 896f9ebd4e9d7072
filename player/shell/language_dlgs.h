// The language choice and the restart question (menu "Setting" >
// "SelectLanguage" of the main window).
//
// CSelectLanguage (template 141) lists the three languages of g_langNames in
// a box that takes no typed text, opens on the stored choice and stores the
// chosen one in "Config.ini" (themes/Solution) on OK. CRestartDlg (template
// 142) asks whether to restart now. RunLanguageChange runs both in turn.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// Control numbers of the two templates.
enum : int {
  IDD_SELECT_LANGUAGE = 141,
  IDD_RESTART = 142,
  IDC_COMBO_LANGUAGE = 1028,
  IDC_STATIC_SELECT_LANGUAGE = 1029,
  IDC_STATIC_RESTART = 1030,
};

class CSelectLanguage : public QDialog {
  Q_OBJECT
 public:
  explicit CSelectLanguage(QWidget* parent = nullptr);
  // Fills and selects the box, translates the texts. Called by the
  // constructor.
  bool OnInitDialog();
  // Stores the selected language and ends the dialog with OK; a failed write
  // is reported and the dialog stays open.
  void OnOK();

  QComboBox* m_comboLanguage = nullptr;

 private:
  QLabel* m_label = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

class CRestartDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CRestartDlg(QWidget* parent = nullptr);
  bool OnInitDialog();

 private:
  QLabel* m_label = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

// The language dialog, then, when it ended with OK, the restart question.
// True when both ended with OK: the caller restarts the program.
bool RunLanguageChange(QWidget* parent);
