// The login dialog against the simulator in this process: the checks of
// the form, every failure text, what a login stores, the silent automatic
// login, input while a login runs, and the language box.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/password/password.h"
#include "platform/profile/profile.h"
#include "platform/sembra/sembra.h"
#include "remote_control/app/login_dlg.h"
#include "remote_control/app/quillet_window.h"
#include "remote_control/app/tests/quillet_test_support.h"
#include "remote_control/widgets/ip_addr_edit.h"

using namespace quillet_test;

namespace {

struct Form {
  Form(int t = 0, QString i = "127.0.0.1", QString s = QString(), QString p = QString(),
       QString u = "admin", QString pw = "s3cret-pw")
      : type(t), ip(i), serial(s), port(p), user(u), password(pw) {}
  int type;
  QString ip;
  QString serial;
  QString port;  // null: the simulator's
  QString user;
  QString password;
};

class LoginTest : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    talvex.reset(new RecordingTalvex);
    window = std::make_unique<CQuillet>();
    makeDialog();
  }
  void TearDown() override {
    dialog.reset();
    window.reset();
    talvex.reset();
    sembra_shutdown();
    SimFixture::TearDown();
  }
  void makeDialog() {
    dialog.reset();
    dialog = std::make_unique<CLoginDlg>();
    takeCalls();
  }
  void fill(const Form& f) {
    Ui_CLoginDlg& ui = dialog->form();
    ui.comboBoxLoginType->setCurrentIndex(f.type);
    if (f.ip.isEmpty()) {
      ui.lineEditIP->setText(QString());
    } else {
      ui.lineEditIP->setText(f.ip);
    }
    ui.lineEditCloud->setText(f.serial);
    ui.lineEditPort->setText(f.port.isNull() ? QString::number(sim->port(recorder)) : f.port);
    ui.lineEditUserName->setText(f.user);
    ui.lineEditPassword->setText(f.password);
  }
  bool loginCalled() const {
    for (const std::string& c : lastCalls) {
      if (c.rfind("talvex_login(", 0) == 0) return true;
    }
    return false;
  }
  // Clicks Login; the calls made go to lastCalls.
  void clickLogin() {
    dialog->form().btnLogin->click();
    lastCalls = takeCalls();
  }
  // Every "Section/key=value" of the settings file, read afresh.
  QStringList allKeys() const {
    QFile f(quilletConfigFile());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    QString section;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n')) {
      if (line.startsWith('[')) section = line.mid(1, line.indexOf(']') - 1);
      else if (line.contains('=')) out << section + "/" + line.trimmed();
    }
    out.sort();
    return out;
  }

  std::unique_ptr<RecordingTalvex> talvex;
  std::unique_ptr<CQuillet> window;
  std::unique_ptr<CLoginDlg> dialog;
  std::vector<std::string> lastCalls;
  MessageBoxes boxes;
  Restarts restarts;
};

TEST_F(LoginTest, FormBuiltAsDesigned) {
  Ui_CLoginDlg& ui = dialog->form();
  EXPECT_EQ(dialog->objectName(), "MainFrame");
  EXPECT_EQ(dialog->windowTitle(), "CLoginDlg");
  EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dialog->size(), QSize(550, 420));
  EXPECT_EQ(dialog->minimumSize(), QSize(550, 400));
  EXPECT_EQ(dialog->maximumSize(), QSize(555, 543));
  EXPECT_EQ(ui.TitleFrame->objectName(), "TitleWidget");
  EXPECT_EQ(ui.btnLogin->objectName(), "WhiteToolButton");
  EXPECT_EQ(ui.btnLogin->size(), QSize(120, 30));
  EXPECT_EQ(ui.comboBoxLoginType->count(), 2);
  EXPECT_EQ(ui.lineEditPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(ui.lineEditCloud->isHidden());
  QComboBox* language = dialog->languageSelector();
  EXPECT_EQ(language->objectName(), "LanguageBox");
  EXPECT_EQ(language->pos(), QPoint(370, 7));
  EXPECT_EQ(language->itemData(1).toString(), "Russian");
  // Defaults of an empty settings file.
  EXPECT_EQ(ui.lineEditIP->text(), "192.168.1.10");
  EXPECT_EQ(ui.lineEditPort->text(), "34567");
  EXPECT_EQ(ui.lineEditUserName->text(), "admin");
  EXPECT_EQ(ui.lineEditPassword->text(), "");
  // The cloud type shows the serial instead of address and port.
  ui.comboBoxLoginType->setCurrentIndex(1);
  EXPECT_FALSE(ui.lineEditCloud->isHidden());
  EXPECT_TRUE(ui.lineEditIP->isHidden());
  EXPECT_TRUE(ui.lineEditPort->isHidden());
  EXPECT_EQ(dialog->size(), QSize(550, 400));
  ui.comboBoxLoginType->setCurrentIndex(0);
  EXPECT_EQ(dialog->size(), QSize(550, 450));
}

struct Case {
  const char* what;
  Form form;
  std::function<void(recsim::Simulator&, int)> setUp;
  QString message;  // empty: accepted
  bool loginCalled;
};

TEST_F(LoginTest, LoginTable) {
  auto none = [](recsim::Simulator&, int) {};
  const Case cases[] = {
      {"address login", {}, none, "", true},
      {"empty address", {0, ""}, none, "Input Device Information", false},
      {"empty port", {0, "127.0.0.1", "", ""}, none, "Input Device Information", false},
      {"port above 65535", {0, "127.0.0.1", "", "65536"}, none, "Input Device Information", false},
      {"negative port", {0, "127.0.0.1", "", "-1"}, none, "Input Device Information", false},
      {"port 65535 is tried", {0, "127.0.0.2", "", "65535"}, none, "Login Fail -10006", true},
      {"empty user", {0, "127.0.0.1", "", QString(), ""}, none, "Input Device Information", false},
      {"wrong password", {0, "127.0.0.1", "", QString(), "admin", "wrong"}, none,
       "Login Fail Password Error", true},
      {"cloud serial of 10", {1, "", "QS00000001"}, none, "", true},
      {"cloud serial of 12 is tried", {1, "", "QS0000000001"}, none, "Login Fail Not Find Device", true},
      {"cloud serial of 16 is tried", {1, "", "QS00000000000001"}, none, "Login Fail Not Find Device", true},
      {"cloud serial of 20 is tried", {1, "", "QS000000000000000001"}, none,
       "Login Fail Not Find Device", true},
      {"cloud serial of 11", {1, "", "QS000000001"}, none, "Wrong serial format!", false},
      {"empty cloud serial", {1, "", ""}, none, "Wrong serial format!", false},
      {"cloud without user", {1, "", "QS00000001", QString(), ""}, none, "Input Device Information", false},
      {"no remote control", {}, [](recsim::Simulator& s, int r) { s.setRemoteControl(r, false); },
       "Device Not Support Remote Ctrl", true},
      {"agent, cloud", {1, "", "QS00000001"}, [](recsim::Simulator& s, int r) { s.setAgent(r, true); },
       "Agent login, unable to operate", true},
      {"agent, address: not asked", {}, [](recsim::Simulator& s, int r) { s.setAgent(r, true); }, "", true},
      {"system functions fail", {}, [](recsim::Simulator& s, int r) { s.setConfigError(r, 9, -21); },
       "Get System Function Fail nRet = -21", true},
      {"screen size fails", {}, [](recsim::Simulator& s, int r) { s.setConfigError(r, 127, -22); },
       "Get VGA Resolution Fail nRet = -22", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startSim(recsim::RecorderConfig());
    window.reset();
    window = std::make_unique<CQuillet>();
    makeDialog();
    c.setUp(*sim, recorder);
    boxes.clear();
    fill(c.form);
    clickLogin();
    EXPECT_EQ(loginCalled(), c.loginCalled);
    const LoginResult r = dialog->loginResult();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
      EXPECT_EQ(dialog->result(), QDialog::Accepted);
      EXPECT_GT(r.loginId, 0);
      EXPECT_EQ(r.playChannel, sim->liveChannel(recorder));
      EXPECT_EQ(r.vgaWidth, 1920);
      EXPECT_EQ(r.vgaHeight, 1080);
      EXPECT_EQ(sessions(), 1u);
    } else {
      EXPECT_EQ(boxes.texts, QStringList({c.message}));
      EXPECT_EQ(boxes.titles, QStringList({"Prompt"}));
      EXPECT_NE(dialog->result(), QDialog::Accepted);
      EXPECT_LT(r.loginId, 1);
      // Every failure after a login logged out again.
      EXPECT_TRUE(waitUntil([&] { return sessions() == 0; }));
      EXPECT_TRUE(dialog->form().btnLogin->isEnabled());
    }
  }
}

TEST_F(LoginTest, ButtonPathSetsItsParametersAroundTheLogin) {
  fill({});
  clickLogin();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const std::vector<std::string> want = {
      "talvex_set_connect_params(2000, 2)",
      "talvex_login(127.0.0.1, " + std::to_string(sim->port(recorder)) + ", admin, 0)",
      "talvex_set_login_params(5, 10)",
      "talvex_get_config(9, -1, 229, 5000)",
      "talvex_get_config(127, -1, 8, 1000)",
  };
  EXPECT_EQ(lastCalls, want);
}

TEST_F(LoginTest, EachLoginErrorHasItsText) {
  const std::pair<int, const char*> errors[] = {
      {-10005, "Time Out"},        {-11300, "No Power"},          {-11301, "Password Error"},
      {-11308, "Password Error"},  {-11314, "Password Error"},    {-11315, "Password Error"},
      {-11318, "Password Error"},  {-11302, "User Not Exist"},    {-11303, "User Locked"},
      {-11304, "User In Blacklist"}, {-11307, "Not Find Device"}, {-11316, "User Reserved"},
      {-99, "-99"},
  };
  for (const auto& [code, text] : errors) {
    SCOPED_TRACE(code);
    EXPECT_EQ(dialog->parseErrorInfo(code), text);
  }
  // As the recorder answers them.
  for (int code : {-11315, -11303, -99}) {
    sim->setLoginError(recorder, code);
    boxes.clear();
    fill({});
    clickLogin();
    EXPECT_EQ(boxes.texts, QStringList({"Login Fail " + dialog->parseErrorInfo(code)}));
  }
}

TEST_F(LoginTest, SuccessfulLoginStoresTheFormAndTheProtectedPassword) {
  dialog->form().checkBoxSaveInfo->setChecked(true);
  fill({});
  clickLogin();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(config("RemoteCtrlSystem/LoginType").toInt(), 0);
  EXPECT_EQ(config("RemoteCtrlSystem/SaveInfo").toInt(), 1);
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 0);
  EXPECT_EQ(config("RemoteCtrlDevInfo/IP").toString(), "127.0.0.1");
  EXPECT_EQ(config("RemoteCtrlDevInfo/Port").toInt(), sim->port(recorder));
  EXPECT_EQ(config("RemoteCtrlDevInfo/UserName").toString(), "admin");
  const QString stored = config("RemoteCtrlDevInfo/Password").toString();
  EXPECT_TRUE(stored.startsWith(kPasswordPrefix)) << stored.toStdString();
  std::string plain;
  ASSERT_EQ(password_decrypt(stored.toStdString(), &plain), PasswordStatus::Ok);
  EXPECT_EQ(plain, kPassword);
  QFile file(quilletConfigFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains(kPassword));

  // The next start shows the stored login.
  makeDialog();
  EXPECT_EQ(dialog->form().lineEditPassword->text(), kPassword);
  EXPECT_FALSE(dialog->storedPasswordUnreadable());
}

TEST_F(LoginTest, WithoutSaveInformationOnlyTheThreeSystemKeysChange) {
  setConfig("RemoteCtrlDevInfo/IP", "10.1.2.3");
  const QStringList before = allKeys();
  fill({});
  dialog->form().comboBoxLoginType->setCurrentIndex(0);
  // A failed attempt changes nothing.
  dialog->form().lineEditPassword->setText("wrong");
  clickLogin();
  EXPECT_EQ(allKeys(), before);
  dialog->form().lineEditPassword->setText(kPassword);
  clickLogin();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  QStringList changed;
  for (const QString& k : allKeys()) {
    if (!before.contains(k)) changed << k;
  }
  EXPECT_EQ(changed, QStringList({"RemoteCtrlSystem/AutoLogin=0", "RemoteCtrlSystem/LoginType=0",
                                  "RemoteCtrlSystem/SaveInfo=0"}));
}

TEST_F(LoginTest, StoredPasswordsOldClearTextAndUnreadable) {
  // An old clear-text value is shown, used, and protected at the next save.
  storeAddressLogin(false, kPassword);
  makeDialog();
  EXPECT_EQ(dialog->form().lineEditPassword->text(), kPassword);
  EXPECT_FALSE(dialog->storedPasswordUnreadable());
  clickLogin();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(config("RemoteCtrlDevInfo/Password").toString().startsWith(kPasswordPrefix));

  // A protected value that does not open: an empty field, log in again.
  setConfig("RemoteCtrlDevInfo/Password", QString(kPasswordPrefix) + "AAAAbroken");
  makeDialog();
  EXPECT_EQ(dialog->form().lineEditPassword->text(), "");
  EXPECT_TRUE(dialog->storedPasswordUnreadable());
  // Under a key that is gone (another user, a new machine) alike.
  storeAddressLogin(true);
  ASSERT_TRUE(QFile::remove(QString::fromStdString(password_key_path())));
  makeDialog();
  EXPECT_EQ(dialog->form().lineEditPassword->text(), "");
  EXPECT_TRUE(dialog->storedPasswordUnreadable());
}

TEST_F(LoginTest, AutoLoginTicksSaveInformation) {
  Ui_CLoginDlg& ui = dialog->form();
  ui.checkBoxSaveInfo->setChecked(false);
  ui.checkBoxAutoLogin->setChecked(true);
  EXPECT_TRUE(ui.checkBoxSaveInfo->isChecked());
  ui.checkBoxSaveInfo->setChecked(false);  // allowed afterwards
  ui.checkBoxAutoLogin->setChecked(false);
  EXPECT_FALSE(ui.checkBoxSaveInfo->isChecked());
  fill({});
  ui.checkBoxAutoLogin->setChecked(true);
  ui.checkBoxSaveInfo->setChecked(false);
  clickLogin();
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 1);
  EXPECT_EQ(config("RemoteCtrlSystem/SaveInfo").toInt(), 0);
  EXPECT_FALSE(hasConfig("RemoteCtrlDevInfo/IP"));
}

TEST_F(LoginTest, CommandLineFillsTheFormAndTheLanguageOnlyWhenSaving) {
  dialog->setLoginInfo("1", "10.0.0.9", "QS00000001", "4000", "guest", "pw", "Russian");
  Ui_CLoginDlg& ui = dialog->form();
  EXPECT_EQ(ui.comboBoxLoginType->currentIndex(), 1);
  EXPECT_EQ(ui.lineEditIP->text(), "10.0.0.9");
  EXPECT_EQ(ui.lineEditCloud->text(), "QS00000001");
  EXPECT_EQ(ui.lineEditPort->text(), "4000");
  EXPECT_EQ(ui.lineEditUserName->text(), "guest");
  EXPECT_EQ(ui.lineEditPassword->text(), "pw");
  EXPECT_FALSE(hasConfig("RemoteCtrlTheme/Solution"));
  EXPECT_EQ(dialog->languageSelector()->currentIndex(), 0);
  ui.checkBoxSaveInfo->setChecked(true);
  dialog->setLoginInfo("0", "10.0.0.9", "", "4000", "guest", "pw", "Portugues(Br)");
  EXPECT_EQ(config("RemoteCtrlTheme/Solution").toString(), "Portugues(Br)");
  EXPECT_EQ(dialog->languageSelector()->currentIndex(), 0);
}

TEST_F(LoginTest, SilentLoginShowsNothingAndSetsItsOwnParameters) {
  fill({0, "127.0.0.1", "", QString(), "admin", "wrong"});
  EXPECT_FALSE(dialog->onLoginDevice());
  EXPECT_TRUE(boxes.texts.isEmpty());
  fill({});
  dialog->form().checkBoxSaveInfo->setChecked(true);
  EXPECT_TRUE(dialog->onLoginDevice());
  EXPECT_TRUE(boxes.texts.isEmpty());
  EXPECT_FALSE(dialog->isVisible());
  const std::vector<std::string> calls = takeCalls();
  const std::vector<std::string> want = {
      "talvex_login(127.0.0.1, " + std::to_string(sim->port(recorder)) + ", admin, 0)",
      "talvex_login(127.0.0.1, " + std::to_string(sim->port(recorder)) + ", admin, 0)",
      "talvex_get_config(9, -1, 229, 5000)",
      "talvex_get_config(127, -1, 8, 1000)",
      "talvex_set_login_params(3, 6)",
  };
  EXPECT_EQ(calls, want);
  EXPECT_EQ(config("RemoteCtrlSystem/SaveInfo").toInt(), 1);
  // The agent's refusal is the one message of the silent path.
  makeDialog();
  sim->setAgent(recorder, true);
  fill({1, "", "QS00000001"});
  EXPECT_FALSE(dialog->onLoginDevice());
  EXPECT_EQ(boxes.texts, QStringList({"Agent login, unable to operate"}));
}

TEST_F(LoginTest, InputWhileALoginRunsIsIgnored) {
  fill({});
  // A second Return waits in the queue when the login processes events to
  // show its disabled button; it must not log in a second time.
  QCoreApplication::postEvent(dialog.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  QCoreApplication::postEvent(dialog.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  clickLogin();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  int logins = 0;
  for (const std::string& c : lastCalls) logins += c.rfind("talvex_login(", 0) == 0 ? 1 : 0;
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(sessions(), 1u);
  // Once the dialog has its login, Return starts none either.
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(dialog.get(), &ret);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_EQ(sessions(), 1u);

  // A failing login with a Return queued: the dialog stays open, one attempt.
  makeDialog();
  fill({0, "127.0.0.1", "", QString(), "admin", "wrong"});
  QCoreApplication::postEvent(dialog.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  boxes.clear();
  clickLogin();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(boxes.texts, QStringList({"Login Fail Password Error"}));
}

TEST_F(LoginTest, ReturnLogsInTheKeypadEnterDoesNot) {
  fill({});
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  QTest::keyClick(dialog->form().lineEditUserName, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog->form().lineEditUserName, Qt::Key_Return);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(sessions(), 1u);
}

// Tab walks the form row by row from the login type to Cancel, Shift+Tab
// walks it back; the address editor is one stop, entered at its first
// octet, and Tab or Shift+Tab leaves it from any octet. Hidden rows are
// passed over.
TEST_F(LoginTest, TabWalksTheFormInTheOrderOfItsRows) {
  Ui_CLoginDlg& ui = dialog->form();
  dialog->show();
  QApplication::setActiveWindow(dialog.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  const auto focusOn = [](QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), w);
  };
  // A widget by its form name or text (an octet of the address by its index).
  const auto nameOf = [](QWidget* w) -> std::string {
    if (w == nullptr) return "nothing";
    if (auto* octet = qobject_cast<CMyIpPartLineEdit*>(w)) return "octet " + std::to_string(octet->index());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    return w->objectName().toStdString();
  };
  // The focus is on w.
  const auto focusIsOn = [&](QWidget* w) {
    return QApplication::focusWidget() == w ? ::testing::AssertionSuccess()
                                             : ::testing::AssertionFailure() << "the focus is on "
                                                                             << nameOf(QApplication::focusWidget())
                                                                             << ", not on " << nameOf(w);
  };
  // Tab, or Shift+Tab, to whatever has the focus.
  const auto tab = [](bool back) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
  };
  struct Walk {
    int type;
    std::vector<QWidget*> order;
  };
  for (const Walk& walk :
       {Walk{0, {ui.comboBoxLoginType, ui.lineEditIP->part(0), ui.lineEditPort, ui.lineEditUserName,
                 ui.lineEditPassword, ui.checkBoxSaveInfo, ui.checkBoxAutoLogin, ui.btnLogin, ui.btnCancel}},
        Walk{1, {ui.comboBoxLoginType, ui.lineEditCloud, ui.lineEditUserName, ui.lineEditPassword,
                 ui.checkBoxSaveInfo, ui.checkBoxAutoLogin, ui.btnLogin, ui.btnCancel}}}) {
    SCOPED_TRACE(walk.type);
    ui.comboBoxLoginType->setCurrentIndex(walk.type);
    focusOn(walk.order.front());
    for (size_t i = 1; i < walk.order.size(); ++i) {
      tab(false);
      EXPECT_TRUE(focusIsOn(walk.order[i])) << "after Tab number " << i;
    }
    for (size_t i = walk.order.size() - 1; i-- > 0;) {
      tab(true);
      EXPECT_TRUE(focusIsOn(walk.order[i])) << "after Shift+Tab back to stop " << i;
    }
  }

  // From each octet of the address: Tab to the port, Shift+Tab to the login type.
  ui.comboBoxLoginType->setCurrentIndex(0);
  for (int octet = 0; octet < 4; ++octet) {
    SCOPED_TRACE(octet);
    focusOn(ui.lineEditIP->part(octet));
    tab(false);
    EXPECT_TRUE(focusIsOn(ui.lineEditPort));
    focusOn(ui.lineEditIP->part(octet));
    tab(true);
    EXPECT_TRUE(focusIsOn(ui.comboBoxLoginType));
  }
}

// A user with the keyboard alone, from the login type: Tab, the address
// typed with its dots, Tab, the port, Tab, the user, Tab, the password,
// Return logs in to what was typed.
TEST_F(LoginTest, TheKeyboardAloneFillsTheFormAndLogsIn) {
  Ui_CLoginDlg& ui = dialog->form();
  dialog->show();
  QApplication::setActiveWindow(dialog.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  ui.comboBoxLoginType->setFocus(Qt::OtherFocusReason);
  const auto type = [](const QString& text) {
    for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  };
  const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
  // The form holds what was saved (here the defaults): each field's text
  // is replaced by what is typed into it after Tab.
  tab();
  type("127.0.0.1");
  tab();
  type(QString::number(sim->port(recorder)));
  tab();
  type("admin");
  tab();
  type("s3cret-pw");
  EXPECT_EQ(ui.lineEditIP->text(), "127.0.0.1");
  EXPECT_EQ(ui.lineEditPort->text(), QString::number(sim->port(recorder)));
  EXPECT_EQ(ui.lineEditUserName->text(), "admin");
  EXPECT_EQ(ui.lineEditPassword->text(), "s3cret-pw");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dialog->result(), QDialog::Accepted) << boxes.texts.join('|').toStdString();
  EXPECT_EQ(sessions(), 1u);
}

TEST_F(LoginTest, ChangingTheLanguageStoresItAndStartsANewInstance) {
  QComboBox* language = dialog->languageSelector();
  language->setCurrentIndex(1);
  EXPECT_EQ(config("RemoteCtrlTheme/Solution").toString(), "Russian");
  EXPECT_EQ(restarts.programs, QStringList({QCoreApplication::applicationFilePath()}));
  EXPECT_EQ(dialog->result(), kQuilletRestartCode);
  // A dialog built on the stored language selects it and restarts nothing.
  makeDialog();
  EXPECT_EQ(dialog->languageSelector()->currentIndex(), 1);
  EXPECT_EQ(restarts.programs.size(), 1);
  // Nor does choosing what is stored.
  setConfig("RemoteCtrlTheme/Solution", "English");
  makeDialog();
  dialog->languageSelector()->setCurrentIndex(0);
  EXPECT_EQ(restarts.programs.size(), 1);
}

// Each language the program has is in the box, shown when it is in use,
// and each can be left for each other.
TEST_F(LoginTest, TheLanguageBoxMovesBetweenAllLanguages) {
  const QStringList names = {"English", "Russian", "Portugues(Br)"};
  ASSERT_EQ(dialog->languageSelector()->count(), names.size());
  int expectedRestarts = 0;
  for (const QString& from : names) {
    for (const QString& to : names) {
      if (from == to) continue;
      SCOPED_TRACE((from + " to " + to).toStdString());
      setConfig("RemoteCtrlTheme/Solution", from);
      makeDialog();
      QComboBox* box = dialog->languageSelector();
      EXPECT_EQ(box->currentData().toString(), from);
      box->setCurrentIndex(box->findData(to));
      EXPECT_EQ(config("RemoteCtrlTheme/Solution").toString(), to);
      EXPECT_EQ(restarts.programs.size(), ++expectedRestarts);
    }
  }
}

}  // namespace

// Quillet's and Orvane's settings written in turn into one file (as when
// both programs shared a folder): each write changes its own key's line
// and leaves every other byte, comments, order and Orvane's stored
// password included.
TEST_F(LoginTest, SavingTheLoginKeepsEveryOtherLineOfTheFile) {
  const QByteArray before =
      "; Orvane settings\n"
      "[themes]\nSolution=SimpChinese\n\n"
      "[SystemLogin_Info]\nUserName=admin\nCheck=1\nPassword=OVP1:q+/abc=\n"
      "[CutTo]\nCutPath=/home/me/cuts ; kept as it is\n";
  const std::string path = quilletConfigFile().toStdString();
  {
    QFile f(quilletConfigFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(before);
  }
  const auto readAll = [] {
    QFile f(quilletConfigFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  dialog->form().checkBoxSaveInfo->setChecked(true);
  fill({});
  clickLogin();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const QByteArray afterQuillet = readAll();
  // Quillet's sections were new: they come after the untouched old bytes.
  EXPECT_TRUE(afterQuillet.startsWith(before)) << afterQuillet.toStdString();
  EXPECT_EQ(profile::GetProfileString("SystemLogin_Info", "Password", "", 300, path), "OVP1:q+/abc=");
  EXPECT_EQ(config("RemoteCtrlDevInfo/IP").toString(), "127.0.0.1");

  // Orvane's write changes its one line and nothing of Quillet's.
  ASSERT_TRUE(profile::WriteProfileString("SystemLogin_Info", "Check", "0", path));
  QByteArray expected = afterQuillet;
  expected.replace("Check=1\n", "Check=0\n");
  EXPECT_EQ(readAll(), expected);
  makeDialog();
  EXPECT_EQ(dialog->form().lineEditPassword->text(), kPassword);
}

// Values a Qt INI writer stored (quoted, escaped) read back as they were
// written, and so do Quillet's own.
TEST(QuilletSettingsText, ReadsQtWrittenAndOwnValues) {
  const struct {
    const char* stored;
    const char* text;
  } cases[] = {
      {"192.168.1.10", "192.168.1.10"},
      {"OVP1:abc+/=", "OVP1:abc+/="},
      {"\"OVP1:abc==\"", "OVP1:abc=="},
      {"\"a,b;c\"", "a,b;c"},
      {"\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there"},
      {"\\x444\\x430", "\u0444\u0430"},
      {"\"", "\""},
      {"C:\\dir", "C:\\dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(quilletIniText(c.stored), QString::fromUtf8(c.text)) << c.stored;

  QTemporaryDir dir;
  const QString path = dir.filePath("Config.ini");
  for (const QString v : {QStringLiteral("OVP1:abc=="), QStringLiteral("a, b"), QStringLiteral("\u0444 \"q\"")}) {
    {
      QSettings qt(path, QSettings::IniFormat);
      qt.setValue("RemoteCtrlDevInfo/UserName", v);
    }
    EXPECT_EQ(QuilletSettings(path).value("RemoteCtrlDevInfo/UserName").toString(), v);
  }
  QuilletSettings own(path);
  own.setValue("RemoteCtrlDevInfo/UserName", "plain name");
  EXPECT_TRUE(own.sync());
  EXPECT_EQ(own.value("RemoteCtrlDevInfo/UserName").toString(), "plain name");
  EXPECT_EQ(own.value("RemoteCtrlDevInfo/Missing", 7).toInt(), 7);
  own.setValue("RemoteCtrlDevInfo/UserName", "two\nlines");  // cannot be one line: not written
  EXPECT_FALSE(own.sync());
  EXPECT_EQ(own.value("RemoteCtrlDevInfo/UserName").toString(), "plain name");
}
