// The language change from the main dialog: restart only after both
// questions end with OK; the new instance gets no arguments and no
// descriptor but 0, 1 and 2.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/profile/profile.h"
#include "player/app/shell_dialog.h"
#include "player/language/init_language.h"
#include "player/shell/language_dlgs.h"
#include "player/shell/restart.h"
#include "player/shell/ui_seams.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ + "probe");
    SetProgramDirForTest(dir_);
    SetRestartProgramForTest(RESTART_PROBE);
    setenv("ORVANE_RESTART_PROBE_DIR", (dir_ + "probe").c_str(), 1);
    CInitLanguage::Instance()->SetBaseDir(dir_);
    CInitLanguage::Instance()->Load(0);
  }
  void TearDown() override {
    SetProgramDirForTest("");
    SetRestartProgramForTest("");
  }
  // The probe's reports (one per started process).
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ + "probe")) {
      if (e.path().extension() != ".txt") continue;
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }
  // Waits (generously) until a report is there.
  bool waitForReport() {
    QElapsedTimer t;
    t.start();
    while (reports().empty() && t.elapsed() < 30000) QThread::msleep(10);
    return !reports().empty();
  }
  // Answers the language dialog with the given entry and OK, the restart
  // question with `restart`.
  void answer(int language, bool restart) {
    seams_.runModal = [language, restart](QDialog* d) {
      if (auto* l = qobject_cast<CSelectLanguage*>(d)) {
        l->m_comboLanguage->setCurrentIndex(language);
        l->OnOK();
        return l->result();
      }
      return int(restart ? QDialog::Accepted : QDialog::Rejected);
    };
  }

  orvane_test::TempDir tmp_{"orvane-restart"};
  const std::string dir_ = tmp_.dir();
  ScopedUiSeams seams_;
};

}  // namespace

TEST_F(RestartTest, ConfirmedChangeStartsOneNewInstanceWithNothingInherited) {
  // Descriptors opened without close-on-exec, as a careless library might.
  const int leaked = open("/dev/null", O_RDONLY);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_GE(leaked, 3);

  const int before = RestartStartCount();
  CShellDialog dialog;
  dialog.show();
  answer(1, true);
  dialog.OnSelectLanguage();
  EXPECT_TRUE(dialog.RestartRequested());
  EXPECT_FALSE(dialog.isVisible());  // the close request went through
  EXPECT_EQ(RestartStartCount(), before + 1);
  EXPECT_EQ(profile::GetProfileString("themes", "Solution", "", 128, dir_ + "Config.ini"), "TradChinese");

  ASSERT_TRUE(waitForReport());
  const std::vector<std::string> got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "args 0\nfds 0 1 2\n");
  close(leaked);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(RestartTest, NoRestartWithoutBothConfirmations) {
  const int before = RestartStartCount();
  {
    CShellDialog dialog;  // closed without a change
    dialog.show();
    dialog.close();
    EXPECT_FALSE(dialog.RestartRequested());
  }
  {
    CShellDialog dialog;  // language chosen, restart declined
    dialog.show();
    answer(0, false);
    dialog.OnSelectLanguage();
    EXPECT_FALSE(dialog.RestartRequested());
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
  }
  {
    CShellDialog dialog;  // language dialog cancelled
    dialog.show();
    seams_.runModal = [](QDialog*) { return int(QDialog::Rejected); };
    dialog.OnSelectLanguage();
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
  }
  EXPECT_EQ(RestartStartCount(), before);
  EXPECT_TRUE(reports().empty());
  // The declined restart still stored the choice for the next start.
  EXPECT_EQ(profile::GetProfileString("themes", "Solution", "", 128, dir_ + "Config.ini"), "SimpChinese");
}

TEST(RestartDescriptors, MarkingSetsCloseOnExecOnEveryDescriptorAbove2) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_GE(MarkDescriptorsCloseOnExec(), 1);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(MarkDescriptorsCloseOnExec(), 0);
  close(fd);
}
