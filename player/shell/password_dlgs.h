// The password dialogs: CModifyPwd (template 138) changes the stored login
// password, CLogin (template 137) checks a user name and password against the
// stored ones (section SystemLogin_Info of "Config.ini").
//
// Passwords are kept as sized strings end to end; the boxes take at most
// 255 characters, the longest password that is stored whole. The stored
// password is only ever written sealed (platform/password). When the stored
// value cannot be opened (key file missing, value damaged) nothing can be
// verified: the change and the login are refused with a message, never
// compared with an empty text.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

enum : int {
  IDD_LOGIN = 137,
  IDD_MODIFY_PWD = 138,
  IDC_EDIT_NEW_PWD = 1007,
  IDC_EDIT_CONFIRM_PWD = 1008,
  IDC_CHECK_REMEMBER = 1009,
  IDC_EDIT_USER = 1010,
  IDC_EDIT_PASSWORD = 1011,
  IDC_EDIT_OLD_PWD = 1012,
  IDC_STATIC_USER = 1022,
  IDC_STATIC_PASSWORD = 1023,
  IDC_STATIC_OLD_PWD = 1024,
  IDC_STATIC_NEW_PWD = 1025,
  IDC_STATIC_CONFIRM_PWD = 1026,
};

// The longest password or user name the boxes take.
constexpr int kMaxLoginChars = 255;

class CModifyPwd : public QDialog {
  Q_OBJECT
 public:
  explicit CModifyPwd(QWidget* parent = nullptr);
  bool OnInitDialog();  // called by the constructor
  void OnOK();

  std::string m_strConfigPath;
  std::string m_strStoredPwd;   // decrypted; valid when m_storedReadable
  bool m_storedReadable = false;
  QString m_strOldPwd;
  QString m_strNewPwd;
  QString m_strConfirmPwd;

 private:
  QLineEdit* m_editOld = nullptr;
  QLineEdit* m_editNew = nullptr;
  QLineEdit* m_editConfirm = nullptr;
};

class CLogin : public QDialog {
  Q_OBJECT
 public:
  explicit CLogin(QWidget* parent = nullptr);
  bool OnInitDialog();  // called by the constructor
  void OnOK();

  std::string m_strConfigPath;
  QString m_strUser;
  QString m_strPassword;
  int m_nRemember = 0;
  std::string m_strStoredUser;
  std::string m_strStoredPwd;   // decrypted; valid when m_storedReadable
  bool m_storedReadable = true;

 private:
  QLineEdit* m_editUser = nullptr;
  QLineEdit* m_editPassword = nullptr;
  QCheckBox* m_checkRemember = nullptr;
};
