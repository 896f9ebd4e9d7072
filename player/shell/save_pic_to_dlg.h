// The snapshot folder dialog (template 143), run before a snapshot or a
// local recording of a pane. It opens on the last folder (SavePicTo/SavePath
// of "Config.ini"), lets the user browse for another, and on OK stores the
// folder and creates it with its missing parents. OK with no folder, or with
// one too long to store whole, shows why and leaves the dialog open.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

enum : int {
  IDD_SAVE_PIC_TO = 143,
  IDC_BUTTON_FILE_PATH = 1004,
  IDC_EDIT_FILE_PATH = 1005,
};

class CSavePicTo : public QDialog {
  Q_OBJECT
 public:
  explicit CSavePicTo(QWidget* parent = nullptr);
  // Loads and shows the stored folder, translates the dialog. Called by the
  // constructor.
  bool OnInitDialog();
  // Button 1004: the folder browser; cancelling keeps the folder.
  void OnFilePath();
  // Button 1: stores and creates the folder, ends with OK.
  void OnOK();

  // The chosen folder; read it after the dialog ended with OK.
  QString m_strPath;
  // Shows the folder; typed text is not taken over (it is read-only).
  QLineEdit* m_editPath = nullptr;

 private:
  QPushButton* m_browse = nullptr;
  QPushButton* m_ok = nullptr;
};
