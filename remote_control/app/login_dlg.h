// CLoginDlg: logs Quillet into a recorder, by IPv4 address and port or by
// the recorder's cloud serial (through the peer-to-peer server the main
// window set). A login counts only when the recorder supports remote
// control and tells its screen size; the login handle, the live channel and
// the screen size are then the LoginResult that main hands to the main
// window. The form is filled from "Config.ini" and the login stored there
// after every successful login (the password in its protected form).
//
// Two ways to log in: the Login button or Return (a message for every
// failure), and onLoginDevice(), the silent automatic login at start.
// Input that arrives while a login runs is ignored: a second Return or
// click neither starts a second login nor ends the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_login_dlg.h"

class CTitleWidget;
class QComboBox;

struct LoginResult {
  int loginId = -1;
  int playChannel = -1;
  int vgaWidth = 0;
  int vgaHeight = 0;
};

class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLoginDlg(QWidget* parent = nullptr);
  ~CLoginDlg() override;

  // The seven command-line arguments, in their order.
  void setLoginInfo(const QString& loginType, const QString& address, const QString& serial,
                    const QString& port, const QString& user, const QString& password,
                    const QString& language);

  LoginResult loginResult() const { return {loginId, playChannel, vgaWidth, vgaHeight}; }
  // The stored password is protected but cannot be opened (another user's
  // key, a lost key file, a changed value): the user must log in again, so
  // no automatic login is tried.
  bool storedPasswordUnreadable() const { return passwordUnreadable; }
  bool loginRunning() const { return loginBusy; }

  Ui_CLoginDlg& form() { return ui; }
  CTitleWidget* titleBar() const { return titleWidget; }
  QComboBox* languageSelector() const { return languageBox; }

 public slots:
  void onCloseWindow();
  void on_btnLogin_clicked();
  bool onLoginDevice();
  void onLoginTypeChanged(int nIndex);
  void onLanguageChanged(int nIndex);
  void onCheckAutoLogin(int nState);
  QString parseErrorInfo(int nError);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The login shared by both ways; interactive: the Login button path.
  bool runLogin(bool interactive);
  void loadSettings();
  void saveSettings();
  void showMessage(const QString& text);
  void failAfterLogin();

  int loginId = -1;
  int playChannel = -1;
  int vgaWidth = 0;
  int vgaHeight = 0;
  int encrypt = 0;
  int encryptCode = 0;
  Ui_CLoginDlg ui;
  CTitleWidget* titleWidget = nullptr;
  QComboBox* languageBox = nullptr;
  bool passwordUnreadable = false;
  bool loginBusy = false;
  bool loggedIn = false;
};
