/*
 * Builds and runs the frameless login dialog: the constructor assembles the form, the title bar
 * and a language box, then loadSettings fills the fields from QuilletSettings. Both ways to log
 * in, the button or Return and the silent onLoginDevice, go through runLogin. runLogin checks the
 * inputs, logs in through talvex, and then requires the system functions to report remote control
 * and the VGA resolution to be read; a failure after the login logs out again through
 * failAfterLogin. Only full success saves the settings and sets loggedIn, after which no further
 * login starts. Choosing another language stores it and restarts the program.
 */
#include "remote_control/app/login_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QListView>
#include <QScreen>

#include <algorithm>

#include "platform/talvex/talvex.h"
#include "remote_control/app/network_errors.h"
#include "remote_control/app/program_settings.h"
#include "remote_control/app/quillet_window.h"
#include "remote_control/widgets/title_widget.h"

namespace {

// Recognises, after a cloud login, a recorder that accepted the user only as an agent.
constexpr int kAgentLoginError = kTalvexErrAgentLogin;

// Overwrites the bytes of a text that held a password.
void wipe(QByteArray& bytes) {
  // The bytes are zeroed in place before clear drops them; clear alone would release the buffer
  // with the password still in it.
  std::fill(bytes.begin(), bytes.end(), '\0');
  bytes.clear();
}

// Only serials of 10, 12, 16 or 20 characters pass; an 11-character serial, or an empty one, gets
// "Wrong serial format!".
bool serialLengthAccepted(int n) { return n == 10 || n == 12 || n == 16 || n == 20; }

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent) : QDialog(parent) {
  ui.setupUi(this);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setObjectName(QStringLiteral("MainFrame"));
  setAttribute(Qt::WA_StyledBackground, true);
  ui.TitleFrame->setObjectName(QStringLiteral("TitleWidget"));
  // A value of -1 means no login yet; loginResult reports these values as they stand.
  loginId = -1;
  playChannel = -1;

  titleWidget = new CTitleWidget(this, false);
  auto* titleLayout = new QHBoxLayout(ui.TitleFrame);
  titleLayout->setContentsMargins(10, 0, 10, 0);
  titleLayout->addWidget(titleWidget);
  connect(titleWidget, &CTitleWidget::closeSignal, this, &CLoginDlg::onCloseWindow);
  connect(ui.btnCancel, &QPushButton::clicked, this, &CLoginDlg::onCloseWindow);

  ui.comboBoxLoginType->setView(new QListView(ui.comboBoxLoginType));
  ui.comboBoxLoginType->addItem(tr("IP"));
  ui.comboBoxLoginType->addItem(tr("Cloud"));
  ui.lineEditPassword->setEchoMode(QLineEdit::Password);
  ui.lineEditPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
  ui.lineEditPort->setValidator(new QIntValidator(0, 65535, ui.lineEditPort));
  // setCurrentIndex(0) on a box already at 0 emits no currentIndexChanged, so these hides alone
  // give the address layout when the stored login type is 0.
  ui.lineEditCloud->hide();
  ui.labelCloud->hide();

  // Connected before loadSettings, so a stored login type of 1 switches the visible fields.
  connect(ui.comboBoxLoginType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &CLoginDlg::onLoginTypeChanged);
  connect(ui.checkBoxAutoLogin, &QCheckBox::stateChanged, this, &CLoginDlg::onCheckAutoLogin);

  for (QPushButton* b : {ui.btnCancel, ui.btnLogin}) {
    b->setFixedSize(120, 30);
    b->setObjectName(QStringLiteral("WhiteToolButton"));
  }

  // The form's sizes place the language box (the frame is 45 high).
  layout()->activate();
  languageBox = new QComboBox(ui.TitleFrame);
  languageBox->setObjectName(QStringLiteral("LanguageBox"));
  languageBox->setView(new QListView(languageBox));
  languageBox->addItem(tr("English"), QStringLiteral("English"));
  languageBox->addItem(tr("Russian"), QStringLiteral("Russian"));
  // The third language the program has: without it the box showed English
  // while Portuguese was in use, and choosing English changed nothing.
  languageBox->addItem(tr("Portuguese"), QStringLiteral("Portugues(Br)"));
  // Wide enough for each language's name in each language; its right edge
  // stays 60 from the dialog's.
  languageBox->setFixedSize(120, 30);
  // The box is centred on the title frame: with a 45-high frame, y is 45 / 2 - 15 = 7, which
  // leaves 8 below the 30-high box.
  languageBox->move(width() - 180, ui.TitleFrame->height() / 2 - 15);
  // loadSettings selects the stored language after this connection exists; onLanguageChanged then
  // finds that name already stored and returns without a restart.
  connect(languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &CLoginDlg::onLanguageChanged);

  // This must run after languageBox exists, because loadSettings selects the stored language in
  // it.
  loadSettings();

  resize(550, 420);
  if (const QScreen* s = screen()) {
    move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
  }
}

CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::loadSettings() {
  QuilletSettings s;
  // Booleans are stored as 0 and 1, and any nonzero value reads as checked.
  ui.checkBoxSaveInfo->setChecked(s.value(QStringLiteral("RemoteCtrlSystem/SaveInfo"), 0).toInt() != 0);
  ui.checkBoxAutoLogin->setChecked(s.value(QStringLiteral("RemoteCtrlSystem/AutoLogin"), 0).toInt() != 0);
  ui.comboBoxLoginType->setCurrentIndex(s.value(QStringLiteral("RemoteCtrlSystem/LoginType"), 0).toInt());
  ui.lineEditIP->setText(s.value(QStringLiteral("RemoteCtrlDevInfo/IP"), QStringLiteral("192.168.1.10")).toString());
  ui.lineEditCloud->setText(s.value(QStringLiteral("RemoteCtrlDevInfo/Cloud")).toString());
  const QuilletStoredPassword stored =
      quilletReadStoredPassword(s.value(QStringLiteral("RemoteCtrlDevInfo/Password")).toString());
  ui.lineEditPassword->setText(stored.password);
  passwordUnreadable = stored.unreadable;
  ui.lineEditUserName->setText(s.value(QStringLiteral("RemoteCtrlDevInfo/UserName"), QStringLiteral("admin")).toString());
  ui.lineEditPort->setText(QString::number(s.value(QStringLiteral("RemoteCtrlDevInfo/Port"), 34567).toInt()));
  const QString language = s.value(QStringLiteral("RemoteCtrlTheme/Solution")).toString();
  // The stored value is matched against the item data, such as "Portugues(Br)", not the translated
  // label; an unknown or missing value selects index 0, English.
  const int shown = languageBox->findData(language);
  languageBox->setCurrentIndex(shown >= 0 ? shown : 0);
  // saveSettings never writes these; runLogin applies encryptCode only when encrypt is nonzero.
  encrypt = s.value(QStringLiteral("RemoteCtrlDevInfo/Encrypt"), 0).toInt();
  encryptCode = s.value(QStringLiteral("RemoteCtrlDevInfo/EncryptCode"), 0).toInt();
}

void CLoginDlg::saveSettings() {
  QuilletSettings s;
  const bool saveInfo = ui.checkBoxSaveInfo->isChecked();
  // The login type, SaveInfo and AutoLogin are always stored, but the device fields only when
  // SaveInfo is checked, so unchecking it leaves the fields stored earlier in place.
  s.setValue(QStringLiteral("RemoteCtrlSystem/LoginType"), ui.comboBoxLoginType->currentIndex());
  s.setValue(QStringLiteral("RemoteCtrlSystem/SaveInfo"), saveInfo ? 1 : 0);
  s.setValue(QStringLiteral("RemoteCtrlSystem/AutoLogin"), ui.checkBoxAutoLogin->isChecked() ? 1 : 0);
  if (saveInfo) {
    s.setValue(QStringLiteral("RemoteCtrlDevInfo/Port"), ui.lineEditPort->text());
    s.setValue(QStringLiteral("RemoteCtrlDevInfo/IP"), ui.lineEditIP->text());
    s.setValue(QStringLiteral("RemoteCtrlDevInfo/Cloud"), ui.lineEditCloud->text());
    s.setValue(QStringLiteral("RemoteCtrlDevInfo/UserName"), ui.lineEditUserName->text());
    s.setValue(QStringLiteral("RemoteCtrlDevInfo/Password"), quilletProtectPassword(ui.lineEditPassword->text()));
    // The stored password has just been written in protected form, so it counts as readable again.
    passwordUnreadable = false;
  }
  s.sync();
}

void CLoginDlg::setLoginInfo(const QString& loginType, const QString& address, const QString& serial,
                             const QString& port, const QString& user, const QString& password,
                             const QString& language) {
  // A login type that is not a number converts to 0 and selects the address login.
  ui.comboBoxLoginType->setCurrentIndex(loginType.toInt());
  ui.lineEditIP->setText(address);
  ui.lineEditCloud->setText(serial);
  ui.lineEditPort->setText(port);
  ui.lineEditUserName->setText(user);
  ui.lineEditPassword->setText(password);
  // The password given here replaces whatever was stored.
  passwordUnreadable = false;
  // The language is stored only when SaveInfo is checked; the language box keeps its current
  // selection.
  if (ui.checkBoxSaveInfo->isChecked()) {
    QuilletSettings s;
    s.setValue(QStringLiteral("RemoteCtrlTheme/Solution"), language);
  }
}

void CLoginDlg::onCloseWindow() { reject(); }

void CLoginDlg::on_btnLogin_clicked() { runLogin(true); }

bool CLoginDlg::onLoginDevice() { return runLogin(false); }

bool CLoginDlg::runLogin(bool interactive) {
  // One login at a time, and none once the dialog has its login: input
  // handled while a login waits (the events processed below, a message
  // box) must not start another.
  if (loginBusy || loggedIn) return false;
  loginBusy = true;
  // Resets loginBusy on every return path below, early failures included.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{loginBusy};

  const QString address = ui.lineEditIP->text();
  const QString serial = ui.lineEditCloud->text();
  const QString user = ui.lineEditUserName->text();
  const QString portText = ui.lineEditPort->text();
  TalvexDeviceInfo info;
  if (encrypt != 0) info.setEncryptCode(encryptCode);
  int error = 0;
  const int type = ui.comboBoxLoginType->currentIndex();

  // Messages appear only on the interactive path; the agent-login message below calls showMessage
  // directly and so appears in both ways.
  auto message = [&](const QString& text) {
    if (interactive) showMessage(text);
  };
  auto disableButton = [&] {
    ui.btnLogin->setEnabled(false);
    // Shows the disabled button; input waits until the login is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // This local copy of the password is wiped on every path once talvex_login has used it or the
  // inputs are refused.
  QByteArray password = ui.lineEditPassword->text().toLocal8Bit();

  if (type == 0) {
    bool portOk = false;
    const int port = portText.toInt(&portOk);
    // A port text such as "70000" converts cleanly but fails the range check; "abc" fails through
    // portOk.
    if (address == QLatin1String("...") || portText.isEmpty() || user.isEmpty() || !portOk ||
        port < 0 || port > 65535) {
      message(tr("Input Device Information"));
      wipe(password);
      return false;
    }
    if (interactive) {
      disableButton();
      // Each interactive login sets the connect parameters before the call; the cloud path uses
      // 8000 where the address path uses 2000.
      talvex_set_connect_params(2000, 2);
    }
    // The earlier range check makes this cast to uint16_t exact.
    loginId = talvex_login(address.toLocal8Bit().constData(), uint16_t(port),
                           user.toLocal8Bit().constData(), password.constData(), &info, &error,
                           kTalvexLoginByAddress);
    wipe(password);
    qDebug() << "IP:" << address << "Port:" << port << "UserName:" << user
             << "Error:" << QString::fromStdString(info.message());
    if (interactive) ui.btnLogin->setEnabled(true);
  } else {
    if (!serialLengthAccepted(serial.size())) {
      message(tr("Wrong serial format!"));
      wipe(password);
      return false;
    }
    if (serial.isEmpty() || user.isEmpty()) {
      message(tr("Input Device Information"));
      wipe(password);
      return false;
    }
    if (interactive) {
      talvex_set_connect_params(8000, 2);
      disableButton();
    }
    loginId = talvex_login(serial.toLocal8Bit().constData(), 0, user.toLocal8Bit().constData(),
                           password.constData(), &info, &error, kTalvexLoginByCloud);
    wipe(password);
    qDebug() << "Cloud:" << serial << "UserName:" << user
             << "Error:" << QString::fromStdString(info.message());
    if (interactive) ui.btnLogin->setEnabled(true);
    // A cloud login can return a valid handle while the last error says agent login; that counts
    // as a failure, so the login is closed again.
    if (loginId > 0 && talvex_get_last_error() == kAgentLoginError) {
      showMessage(tr("Agent login, unable to operate"));
      failAfterLogin();
      return false;
    }
  }

  // Any loginId below 1, 0 included, is a failed login; error holds the code.
  if (loginId < 1) {
    quilletReportNetworkError("Login", error);
    message(QStringLiteral("%1 %2").arg(tr("Login Fail"), parseErrorInfo(error)));
    return false;
  }
  // The interactive way sets the login parameters right after the login; the silent way sets
  // different ones only after full success.
  if (interactive) talvex_set_login_params(loginId, 5, 10);
  // The live channel number is the camera channel count plus the extra channel count.
  playChannel = info.cameraChannels() + info.extraChannels();

  TalvexSystemFunctions functions;
  int returned = 0;
  int result = talvex_get_config(loginId, kTalvexConfigSystemFunctions, -1, functions.bytes,
                                 int(TalvexSystemFunctions::kSize), &returned, 5000);
  if (result < 0) {
    quilletReportNetworkError("Get System Function", result);
    message(QStringLiteral("%1 nRet = %2").arg(tr("Get System Function Fail"), QString::number(result)));
    failAfterLogin();
    return false;
  }
  if (!functions.remoteControl()) {
    message(tr("Device Not Support Remote Ctrl"));
    failAfterLogin();
    return false;
  }
  TalvexVgaResolution resolution;
  result = talvex_get_config(loginId, kTalvexConfigVgaResolution, -1, resolution.bytes,
                             int(TalvexVgaResolution::kSize), &returned, 1000);
  if (result < 0) {
    quilletReportNetworkError("Get VGA Resolution", result);
    message(QStringLiteral("%1 nRet = %2").arg(tr("Get VGA Resolution Fail"), QString::number(result)));
    failAfterLogin();
    return false;
  }
  vgaWidth = resolution.width();
  vgaHeight = resolution.height();

  // Settings are saved only once every check has passed, so a refused login never overwrites the
  // stored form.
  saveSettings();
  if (!interactive) talvex_set_login_params(loginId, 3, 6);
  loggedIn = true;
  // Only the button path closes the dialog; the silent caller reads loginResult instead.
  if (interactive) accept();
  return true;
}

void CLoginDlg::failAfterLogin() {
  // Resets loginId so that loginResult never reports a handle that has been logged out.
  talvex_logout(loginId);
  loginId = -1;
}

void CLoginDlg::onLoginTypeChanged(int nIndex) {
  if (nIndex < 0) return;
  const bool byAddress = nIndex == 0;
  ui.labelIP->setVisible(byAddress);
  ui.lineEditIP->setVisible(byAddress);
  ui.labelPort->setVisible(byAddress);
  ui.lineEditPort->setVisible(byAddress);
  ui.labelCloud->setVisible(!byAddress);
  ui.lineEditCloud->setVisible(!byAddress);
  // The dialog is 450 high for the address form and 400 for the cloud form.
  resize(550, byAddress ? 450 : 400);
}

void CLoginDlg::onCheckAutoLogin(int nState) {
  // Checking AutoLogin also checks SaveInfo; unchecking AutoLogin leaves SaveInfo as it is.
  if (nState != 0) ui.checkBoxSaveInfo->setChecked(true);
}

void CLoginDlg::onLanguageChanged(int nIndex) {
  if (nIndex < 0) return;
  const QString name = languageBox->itemData(nIndex).toString();
  {
    QuilletSettings s;
    // Choosing the language already stored returns here, so the selection made during loadSettings
    // causes no restart.
    if (name == s.value(QStringLiteral("RemoteCtrlTheme/Solution")).toString()) return;
    s.setValue(QStringLiteral("RemoteCtrlTheme/Solution"), name);
    s.sync();
  }
  QApplication::closeAllWindows();
  done(kQuilletRestartCode);
  // main restarts only after its own event loop, which has not started.
  quilletRestart();
}

QString CLoginDlg::parseErrorInfo(int nError) {
  // Known recorder codes map to translated texts, and any other code is shown as its number.
  switch (nError) {
    case -10005:
      return tr("Time Out");
    case -11300:
      return tr("No Power");
    case -11301:
    case -11308:
    case -11314:
    case -11315:
    case -11318:
      return tr("Password Error");
    case -11302:
      return tr("User Not Exist");
    case -11303:
      return tr("User Locked");
    case -11304:
      return tr("User In Blacklist");
    case -11307:
      return tr("Not Find Device");
    case -11316:
      return tr("User Reserved");
    default:
      return QString::number(nError);
  }
}

void CLoginDlg::keyPressEvent(QKeyEvent* event) {
  // Only Return is handled here; every other key goes to QWidget::keyPressEvent rather than
  // QDialog's, so QDialog's own Escape and Enter handling does not run.
  if (event->key() == Qt::Key_Return) {
    // Like a click: nothing while the Login button is disabled.
    if (!loginBusy && ui.btnLogin->isEnabled()) on_btnLogin_clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CLoginDlg::paintEvent(QPaintEvent* event) {
  // The border is painted first, then the dialog's own painting.
  quilletPaintBorder(this);
  QDialog::paintEvent(event);
}

void CLoginDlg::showMessage(const QString& text) { quilletShowPrompt(tr("Prompt"), text, tr("OK")); }
