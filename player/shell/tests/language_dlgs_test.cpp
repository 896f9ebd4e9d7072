// The language choice and the restart question.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/profile/profile.h"
#include "player/shell/language_dlgs.h"
#include "player/shell/tests/shell_test_support.h"

using shell_test::ProgramDirFixture;

namespace {

// Tests use the fixture's config(), writeConfig and seams_, which records shown messages and whose
// runModal decides each modal result.
class LanguageDialogTest : public ProgramDirFixture {
 protected:
  // The "<missing>" default tells an absent key apart from an empty value.
  std::string storedSolution() {
    return profile::GetProfileString("themes", "Solution", "<missing>", 256, config());
  }
};

}  // namespace

// Each case rebuilds Config.ini from scratch. Only an exact list name, in any letter case, moves
// the selection off the English entry at 2; paths, suffixes and unknown names do not.
TEST_F(LanguageDialogTest, OpensOnTheStoredLanguageOnlyForExactPlainNames) {
  struct Case {
    const char* config;  // nullptr: no Config.ini
    int position;
  } cases[] = {
      {nullptr, 2},
      {"[themes]\nSolution=TradChinese\n", 1},
      {"[themes]\nSolution=SimpChinese\n", 0},
      {"[themes]\nSolution=English\n", 2},
      {"[THEMES]\nsolution = TradChinese \n", 1},  // the file's own rules: any case, trimmed
      {"[themes]\nSolution=\n", 2},
      {"[themes]\nSolution=tradchinese\n", 1},  // the language the start-up loads for it
      {"[themes]\nSolution=ENGLISH\n", 2},
      {"[themes]\nSolution=TradChinese/\n", 2},
      {"[themes]\nSolution=/TradChinese\n", 2},
      {"[themes]\nSolution=..\n", 2},
      {"[themes]\nSolution=../TradChinese\n", 2},
      {"[themes]\nSolution=Language/TradChinese\n", 2},
      {"[themes]\nSolution=TradChinese.lang\n", 2},
      {"[themes]\nSolution=Klingon\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no Config.ini");
    // The file is removed first so one case never leaks into the next; a null config leaves no
    // file at all.
    std::filesystem::remove(config());
    if (c.config) writeConfig(c.config);
    CSelectLanguage dialog;
    QComboBox* box = FindControlAs<QComboBox>(&dialog, IDC_COMBO_LANGUAGE);
    ASSERT_EQ(box, dialog.m_comboLanguage);
    EXPECT_FALSE(box->isEditable());
    // Three entries, one per name in g_langNames, in the order SimpChinese, TradChinese, English,
    // as the cases above show.
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentIndex(), c.position);
  }
}

// No language files are installed, so TrKey returns each key unchanged and the texts show which
// key each control uses.
TEST_F(LanguageDialogTest, WithoutLanguageFilesEveryTextIsItsKey) {
  CSelectLanguage language;
  EXPECT_EQ(language.windowTitle(), "SelectLanguage");
  EXPECT_EQ(FindControlAs<QLabel>(&language, IDC_STATIC_SELECT_LANGUAGE)->text(), "SelectLanguage");
  EXPECT_EQ(FindControlAs<QPushButton>(&language, IDOK_BUTTON)->text(), "OK");
  EXPECT_EQ(FindControlAs<QPushButton>(&language, IDCANCEL_BUTTON)->text(), "Cancel");
  const QComboBox* box = language.m_comboLanguage;
  EXPECT_EQ(box->itemText(0), "Language_SC");
  EXPECT_EQ(box->itemText(1), "Language_TC");
  EXPECT_EQ(box->itemText(2), "Language_EN");

  CRestartDlg restart;
  EXPECT_EQ(restart.windowTitle(), "Tips");
  EXPECT_EQ(FindControlAs<QLabel>(&restart, IDC_STATIC_RESTART)->text(), "RestartNow?");
  EXPECT_EQ(FindControlAs<QPushButton>(&restart, IDOK_BUTTON)->text(), "OK");
  EXPECT_EQ(FindControlAs<QPushButton>(&restart, IDCANCEL_BUTTON)->text(), "Cancel");
}

// With the language files installed and TradChinese stored, titles, entries and buttons come from
// that language, while entry 2 stays "English".
TEST_F(LanguageDialogTest, TextsComeFromTheLoadedLanguage) {
  installLanguageFiles();
  writeConfig("[themes]\nSolution=TradChinese\n");
  loadLanguage();
  CSelectLanguage language;
  EXPECT_EQ(language.windowTitle(), QString::fromUtf8("選擇語言"));
  EXPECT_EQ(language.m_comboLanguage->itemText(0), QString::fromUtf8("简体中文"));
  EXPECT_EQ(language.m_comboLanguage->itemText(2), "English");
  EXPECT_EQ(FindControlAs<QPushButton>(&language, IDOK_BUTTON)->text(), QString::fromUtf8("確定"));
  CRestartDlg restart;
  EXPECT_EQ(restart.windowTitle(), QString::fromUtf8("重新啟動"));
}

// Writing Solution must leave other sections, here SavePicTo, intact and show no message.
TEST_F(LanguageDialogTest, OkStoresTheChosenNameAndKeepsTheRestOfTheFile) {
  writeConfig("[SavePicTo]\nSavePath=/data/pics\n[themes]\nSolution=English\n");
  CSelectLanguage dialog;
  dialog.m_comboLanguage->setCurrentIndex(0);
  QTest::mouseClick(FindControlAs<QPushButton>(&dialog, IDOK_BUTTON), Qt::LeftButton);
  // A real mouse click goes through the connected OnOK.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(storedSolution(), "SimpChinese");
  EXPECT_EQ(profile::GetProfileString("SavePicTo", "SavePath", "", 260, config()), "/data/pics");
  EXPECT_TRUE(seams_.messages.empty());

  // No Config.ini at all: it is created.
  std::filesystem::remove(config());
  // OnOK called directly, without a click, works the same and creates the file.
  CSelectLanguage again;
  again.m_comboLanguage->setCurrentIndex(1);
  again.OnOK();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(storedSolution(), "TradChinese");
}

TEST_F(LanguageDialogTest, AFailedWriteIsReportedAndTheDialogStaysOpen) {
  // A folder where the file should be: no write can succeed.
  std::filesystem::create_directory(config());
  CSelectLanguage dialog;
  dialog.show();
  dialog.m_comboLanguage->setCurrentIndex(0);
  dialog.OnOK();
  // Without accept, the dialog stays visible and result keeps its initial Rejected.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_EQ(seams_.messages.size(), 1u);
  // The message carries the key itself, since no language is loaded.
  EXPECT_EQ(seams_.messages[0].text, "SaveSettingFailed");
  EXPECT_EQ(seams_.messages[0].caption, "Orvane");
}

// runModal drives each dialog: the language dialog is accepted through its real OnOK, so the
// stored value shows which choice went through.
TEST_F(LanguageDialogTest, RunLanguageChangeAsksTheRestartOnlyAfterOk) {
  writeConfig("[themes]\nSolution=English\n");
  std::vector<int> shown;
  // Language OK (first entry), restart OK.
  seams_.runModal = [&](QDialog* d) {
    // ControlId returns the number set by SetControlId, so shown lists which dialogs appeared, in
    // order.
    shown.push_back(ControlId(d));
    if (auto* language = qobject_cast<CSelectLanguage*>(d)) {
      language->m_comboLanguage->setCurrentIndex(0);
      language->OnOK();
      return language->result();
    }
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(RunLanguageChange(nullptr));
  EXPECT_EQ(shown, (std::vector<int>{IDD_SELECT_LANGUAGE, IDD_RESTART}));
  // Position 0 was stored as SimpChinese, replacing English.
  EXPECT_EQ(storedSolution(), "SimpChinese");

  // Declining the restart: no restart, and the choice is kept for the next start.
  shown.clear();
  seams_.runModal = [&](QDialog* d) {
    shown.push_back(ControlId(d));
    if (auto* language = qobject_cast<CSelectLanguage*>(d)) {
      language->m_comboLanguage->setCurrentIndex(1);
      language->OnOK();
      return language->result();
    }
    // The restart question is declined after the language was stored, and the write is not undone.
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(RunLanguageChange(nullptr));
  EXPECT_EQ(shown, (std::vector<int>{IDD_SELECT_LANGUAGE, IDD_RESTART}));
  EXPECT_EQ(storedSolution(), "TradChinese");

  // Cancelling the language dialog: no question, nothing stored.
  shown.clear();
  // Every dialog is rejected, so the list ends after the language dialog and Solution keeps
  // TradChinese from the previous run.
  seams_.runModal = [&](QDialog* d) {
    shown.push_back(ControlId(d));
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(RunLanguageChange(nullptr));
  EXPECT_EQ(shown, (std::vector<int>{IDD_SELECT_LANGUAGE}));
  EXPECT_EQ(storedSolution(), "TradChinese");
}
