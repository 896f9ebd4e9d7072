// Start-up: the seven arguments (and the password gone from the process
// list), the keys the application object swallows, the translation files,
// and the runs of the program: automatic login, a failed live view that
// restarts, a command line whose login fails, a stored password that
// cannot be opened.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include "platform/password/password.h"
#include "platform/sembra/sembra.h"
#include "remote_control/app/global_application.h"
#include "remote_control/app/login_dlg.h"
#include "remote_control/app/quillet_window.h"
#include "remote_control/app/startup.h"
#include "remote_control/app/tests/program_copy.h"
#include "remote_control/app/tests/quillet_test_support.h"

using namespace quillet_test;

namespace {

TEST(CommandLine, SevenArgumentsAreTakenAndThePasswordOverwritten) {
  char a0[] = "Quillet", a1[] = "1", a2[] = "10.0.0.9", a3[] = "QS00000001", a4[] = "34567",
       a5[] = "admin", a6[] = "pässwörd", a7[] = "Russian";
  char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
  const size_t passwordBytes = std::strlen(a6);
  const QuilletCommandLine line = quilletTakeCommandLine(8, argv);
  ASSERT_TRUE(line.given);
  EXPECT_EQ(line.loginType, "1");
  EXPECT_EQ(line.address, "10.0.0.9");
  EXPECT_EQ(line.serial, "QS00000001");
  EXPECT_EQ(line.port, "34567");
  EXPECT_EQ(line.user, "admin");
  EXPECT_EQ(line.password, QString::fromUtf8("pässwörd"));
  EXPECT_EQ(line.language, "Russian");
  for (size_t i = 0; i < passwordBytes; ++i) EXPECT_EQ(a6[i], '\0') << i;
  EXPECT_STREQ(a7, "Russian");  // nothing past it touched

  // Six or eight arguments are no command line; nothing is changed.
  for (int argc : {7, 9}) {
    char b6[] = "secret";
    char* other[] = {a0, a1, a2, a3, a4, a5, b6, a7, a7, nullptr};
    EXPECT_FALSE(quilletTakeCommandLine(argc, other).given);
    EXPECT_STREQ(b6, "secret");
  }
}

TEST(CommandLine, EscapeAndAltF4AreSwallowed) {
  EXPECT_TRUE(CGlobalApplication::swallowsKey(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_TRUE(CGlobalApplication::swallowsKey(Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier));
  EXPECT_TRUE(CGlobalApplication::swallowsKey(Qt::Key_F4, Qt::AltModifier));
  EXPECT_FALSE(CGlobalApplication::swallowsKey(Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier));
  EXPECT_FALSE(CGlobalApplication::swallowsKey(Qt::Key_F4, Qt::NoModifier));
  EXPECT_FALSE(CGlobalApplication::swallowsKey(Qt::Key_Return, Qt::NoModifier));
}

TEST(CommandLine, TranslationFiles) {
  EXPECT_EQ(quilletTranslationFile("Russian"), "/translations/NoxaControl_ru.qm");
  EXPECT_EQ(quilletTranslationFile("Portugues(Br)"), "/translations/quillet_pt.qm");
  EXPECT_EQ(quilletTranslationFile("English"), "");
  EXPECT_EQ(quilletTranslationFile("Klingon"), "");
  // Both files are where the program looks for them.
  EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/translations/NoxaControl_ru.qm"));
  EXPECT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + "/translations/quillet_pt.qm"));
}

// Runs quilletRun while a timer looks at the windows every 50 ms and acts
// once: act() returns true when it has done its part.
class RunTest : public SimFixture {
 protected:
  void TearDown() override {
    sembra_shutdown();
    qApp->setStyleSheet(QString());
    SimFixture::TearDown();
  }
  template <typename W>
  static W* visible() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* t = qobject_cast<W*>(w); t != nullptr && t->isVisible()) return t;
    }
    return nullptr;
  }
  // act may be left out: then the loop may end before the first look.
  int run(const QuilletCommandLine& line, std::function<bool()> act = {}) {
    QTimer poll;
    bool done = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!done && act) done = act();
    });
    poll.start(50);
    const int code = quilletRun(line);
    if (act) EXPECT_TRUE(done);
    return code;
  }
  MessageBoxes boxes;
  Restarts restarts;
};

TEST_F(RunTest, SavedAutomaticLoginGoesLiveWithoutTheDialogAndLogoutRestarts) {
  storeAddressLogin(true);
  bool dialogSeen = false;
  const int code = run({}, [&] {
    dialogSeen = dialogSeen || visible<CLoginDlg>() != nullptr;
    CQuillet* w = visible<CQuillet>();
    if (w == nullptr || !w->isPlaying()) return false;
    w->onExit();  // as the title bar's Logout does
    return true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(restarts.programs, QStringList({QCoreApplication::applicationFilePath()}));
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 0);
  EXPECT_TRUE(waitUntil([&] { return sessions() == 0; }));  // logged out at the end
}

TEST_F(RunTest, FailedLiveViewBeforeTheLoopStillRestarts) {
  storeAddressLogin(true);
  sim->setLiveError(recorder, -11200);
  // The restart is asked for before the loop runs, which then ends at once.
  const int code = run({});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxes.texts, QStringList({"Start RealPlay Fail nRet = -11200"}));
  EXPECT_EQ(restarts.programs.size(), 1);
  EXPECT_EQ(config("RemoteCtrlSystem/AutoLogin").toInt(), 0);
}

TEST_F(RunTest, CommandLineWhoseLoginFailsLeavesTheDialogFilledFromIt) {
  QuilletCommandLine line;
  line.given = true;
  line.loginType = "0";
  line.address = "127.0.0.1";
  line.port = QString::number(sim->port(recorder));
  line.user = "admin";
  line.password = "wrong";
  line.language = "English";
  const int code = run(line, [&] {
    CLoginDlg* d = visible<CLoginDlg>();
    if (d == nullptr) return false;
    EXPECT_EQ(d->form().lineEditPassword->text(), "wrong");
    EXPECT_EQ(d->form().lineEditPort->text(), line.port);
    d->form().btnCancel->click();
    return true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(boxes.texts.isEmpty());  // the automatic attempt is silent
  EXPECT_TRUE(restarts.programs.isEmpty());
}

TEST_F(RunTest, UnreadableStoredPasswordAsksForTheLogin) {
  storeAddressLogin(true, QString(kPasswordPrefix) + "AAAAbroken");
  const int code = run({}, [&] {
    CLoginDlg* d = visible<CLoginDlg>();
    if (d == nullptr) return false;
    EXPECT_EQ(sessions(), 0u);
    EXPECT_EQ(d->form().lineEditPassword->text(), "");
    d->form().btnCancel->click();
    return true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(restarts.programs.isEmpty());
}

// The real program with the seven arguments: once it is logged in, the
// process list no longer shows the password.
TEST_F(RunTest, PasswordGoneFromTheProcessListOfTheRealProgram) {
  ProgramCopy copy;
  ASSERT_TRUE(copy.ok());
  const std::string log = copy.folder().toStdString() + "/output.log";
  const std::string port = std::to_string(sim->port(recorder));
  const pid_t pid = spawnProgram(copy.program().toStdString(),
                                 {"0", "127.0.0.1", "", port, "admin", kPassword, "English"},
                                 {{"QT_QPA_PLATFORM", "offscreen"},
                                  {"XDG_CONFIG_HOME", dir.filePath("xdg").toStdString()}},
                                 log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 60000)) << readFile(log);
  const std::string cmdline = processCommandLine(pid);
  kill(pid, SIGTERM);
  waitChild(pid, 10000);
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos);
  const std::string before = copy.program().toStdString() + '\0' + "0" + '\0' + "127.0.0.1" + '\0' +
                             '\0' + port + '\0' + "admin" + '\0';
  EXPECT_EQ(cmdline.rfind(before, 0), 0u);
  EXPECT_NE(cmdline.find(std::string(1, '\0') + "English"), std::string::npos);
  EXPECT_EQ(readFile(log).find(kPassword), std::string::npos);
}

// The real program asked to end (SIGTERM, as `kill` or the end of the
// desktop session asks) while it shows the live view: it ends as its own
// close ends it, logged out, with status 0; `make run-remote` passes that
// status on, so only a crash or an abort fails it.
TEST_F(RunTest, TerminationRequestEndsTheRealProgramLoggedOutWithStatusZero) {
  ProgramCopy copy;
  ASSERT_TRUE(copy.ok());
  const std::string log = copy.folder().toStdString() + "/output.log";
  const pid_t pid = spawnProgram(copy.program().toStdString(),
                                 {"0", "127.0.0.1", "", std::to_string(sim->port(recorder)), "admin",
                                  kPassword, "English"},
                                 {{"QT_QPA_PLATFORM", "offscreen"},
                                  {"XDG_CONFIG_HOME", dir.filePath("xdg").toStdString()}},
                                 log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 60000)) << readFile(log);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitChild(pid, 60000), 0) << readFile(log);
  EXPECT_TRUE(waitUntil([&] { return sessions() == 0; }));  // logged out
}

}  // namespace
