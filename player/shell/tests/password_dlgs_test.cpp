// The password change and login dialogs over the stored login.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/password/password.h"
#include "platform/profile/profile.h"
#include "player/shell/language_dlgs.h"
#include "player/shell/password_dlgs.h"
#include "player/shell/tests/shell_test_support.h"

namespace fs = std::filesystem;
using shell_test::ProgramDirFixture;

namespace {

// Each test works on a copy of the program's default Config.ini in its own program folder, with
// messages recorded instead of shown.
class PasswordDialogTest : public ProgramDirFixture {
 protected:
  void SetUp() override {
    ProgramDirFixture::SetUp();
    // The program's default Config.ini.
    fs::copy_file(std::string(ORVANE_SOURCE_DIR) + "/player/Config.ini", config());
  }
  std::string value(const char* key) {
    // The "<missing>" default tells an absent key apart from an empty value.
    return profile::GetProfileString("SystemLogin_Info", key, "<missing>", 8192, config());
  }
  std::string storedPlain() {
    std::string plain;
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; on failure
    // this returns an empty string.
    EXPECT_EQ(password_decrypt(value("Password"), &plain), PasswordStatus::Ok);
    return plain;
  }
  void set(const char* key, const std::string& v) {
    ASSERT_TRUE(profile::WriteProfileString("SystemLogin_Info", key, v, config()));
  }
  void storePassword(const std::string& plain) {
    std::string sealed;
    // Stores a password sealed as the program stores it, for tests that begin from an existing
    // password.
    ASSERT_TRUE(EncryptStringEX(plain, sealed, 1));
    set("Password", sealed);
  }
  QLineEdit* box(QDialog* d, int id) { return FindControlAs<QLineEdit>(d, id); }

  // Runs the change dialog with the three boxes; true when it ended with OK.
  bool change(const QString& oldPwd, const QString& newPwd, const QString& confirm) {
    CModifyPwd dialog;
    box(&dialog, IDC_EDIT_OLD_PWD)->setText(oldPwd);
    box(&dialog, IDC_EDIT_NEW_PWD)->setText(newPwd);
    box(&dialog, IDC_EDIT_CONFIRM_PWD)->setText(confirm);
    // The click runs the OK handler at once; the dialog is never executed, so result() stays
    // Rejected unless the handler accepted.
    QTest::mouseClick(FindControlAs<QPushButton>(&dialog, IDOK_BUTTON), Qt::LeftButton);
    return dialog.result() == QDialog::Accepted;
  }
  bool login(const QString& user, const QString& pwd, bool remember = false) {
    CLogin dialog;
    box(&dialog, IDC_EDIT_USER)->setText(user);
    box(&dialog, IDC_EDIT_PASSWORD)->setText(pwd);
    FindControlAs<QCheckBox>(&dialog, IDC_CHECK_REMEMBER)->setChecked(remember);
    QTest::mouseClick(FindControlAs<QPushButton>(&dialog, IDOK_BUTTON), Qt::LeftButton);
    return dialog.result() == QDialog::Accepted;
  }
  // Empty when nothing was shown; without language files installed, a message's text is its key,
  // which the tests compare against.
  QString lastMessage() { return seams_.messages.empty() ? QString() : seams_.messages.back().text; }
};

}  // namespace

TEST_F(PasswordDialogTest, ChangeFromNoPasswordThenTheNewOneIsTheOldOne) {
  // The text mixes '%' and non-ASCII letters; the checks below require it to come back byte for
  // byte as UTF-8.
  const QString first = QString::fromUtf8("100% sure, Grüße");
  // The default Config.ini holds an empty password, so an empty old password matches.
  EXPECT_TRUE(change("", first, first));
  EXPECT_EQ(value("Password").rfind(kPasswordPrefix, 0), 0u);
  EXPECT_EQ(value("Password").find("100%"), std::string::npos);
  EXPECT_EQ(storedPlain(), first.toStdString());

  // Once a password is set, the empty old password no longer matches.
  EXPECT_FALSE(change("", "second", "second"));
  EXPECT_EQ(lastMessage(), "OldPasswordError");
  // The confirmation differs only in case, so the comparison is case-sensitive.
  EXPECT_FALSE(change(first, "second", "Second"));
  EXPECT_EQ(lastMessage(), "NewPasswordNotSame");
  EXPECT_EQ(storedPlain(), first.toStdString());
  EXPECT_TRUE(change(first, "second", "second"));
  EXPECT_EQ(storedPlain(), "second");
}

TEST_F(PasswordDialogTest, TheLongestPasswordIsStoredWholeAndStillMatches) {
  // The boxes take 255 characters; a longer paste is cut by the box, and what
  // the box holds is stored whole.
  const QString letters = QString::fromUtf8("ü").repeated(300);
  CModifyPwd dialog;
  box(&dialog, IDC_EDIT_NEW_PWD)->setText(letters);
  box(&dialog, IDC_EDIT_CONFIRM_PWD)->setText(letters);
  EXPECT_EQ(box(&dialog, IDC_EDIT_NEW_PWD)->text().size(), kMaxLoginChars);
  dialog.OnOK();
  ASSERT_EQ(dialog.result(), QDialog::Accepted) << lastMessage().toStdString();
  const QString stored = letters.left(kMaxLoginChars);
  EXPECT_EQ(storedPlain(), stored.toStdString());  // 510 bytes, not cut
  // The old password must be the cut text, so what is stored matches exactly what the box held.
  EXPECT_TRUE(change(stored, "x", "x"));
  EXPECT_TRUE(login("admin", "x"));
}

TEST_F(PasswordDialogTest, BoxesMaskTheirInputAndTheDialogsHaveNoCloseBox) {
  CModifyPwd change;
  CLogin login;
  for (QDialog* d : {static_cast<QDialog*>(&change), static_cast<QDialog*>(&login)}) {
    EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d->windowFlags() & Qt::WindowSystemMenuHint);
  }
  for (int id : {IDC_EDIT_OLD_PWD, IDC_EDIT_NEW_PWD, IDC_EDIT_CONFIRM_PWD}) {
    EXPECT_EQ(box(&change, id)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box(&change, id)->maxLength(), kMaxLoginChars);
  }
  EXPECT_EQ(box(&login, IDC_EDIT_PASSWORD)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(box(&login, IDC_EDIT_USER)->maxLength(), kMaxLoginChars);
  EXPECT_EQ(change.windowTitle(), "ModifyPwd");
  EXPECT_EQ(login.windowTitle(), "Login");
}

TEST_F(PasswordDialogTest, CancelEndsTheChangeWithoutWriting) {
  // Comparing the whole file proves that nothing at all was written, not only the Password key.
  const std::string before = shell_test::readFile(config());
  CModifyPwd dialog;
  box(&dialog, IDC_EDIT_NEW_PWD)->setText("new");
  box(&dialog, IDC_EDIT_CONFIRM_PWD)->setText("new");
  QTest::mouseClick(FindControlAs<QPushButton>(&dialog, IDCANCEL_BUTTON), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(shell_test::readFile(config()), before);
}

TEST_F(PasswordDialogTest, LoginWithTheDefaultConfigAndItsRefusals) {
  struct Case {
    const char* user;
    const char* pwd;
    const char* message;  // nullptr: the login succeeds
  } cases[] = {
      {"", "", "UserNotNull"},
      {"guest", "", "UserNotExisted"},
      {"Admin", "", "UserNotExisted"},
      {"admin", "x", "PasswdError"},
      {"admin", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + std::string("/") + c.pwd);
    // Cleared per case, so the count covers that case alone.
    seams_.messages.clear();
    EXPECT_EQ(login(c.user, c.pwd), c.message == nullptr);
    if (c.message) {
      ASSERT_EQ(seams_.messages.size(), 1u);
      EXPECT_EQ(lastMessage(), c.message);
    } else {
      EXPECT_TRUE(seams_.messages.empty());
    }
  }
  // The successful login stored what it checked.
  EXPECT_EQ(value("UserName"), "admin");
  EXPECT_EQ(value("Check"), "0");
  EXPECT_EQ(value("Password").rfind(kPasswordPrefix, 0), 0u);
  EXPECT_EQ(storedPlain(), "");
}

TEST_F(PasswordDialogTest, RememberedPasswordFillsTheBox) {
  // The printf-style markers must show in the box literally.
  storePassword("p %d %s");
  set("Check", "1");
  {
    CLogin dialog;
    EXPECT_EQ(box(&dialog, IDC_EDIT_USER)->text(), "admin");
    EXPECT_EQ(box(&dialog, IDC_EDIT_PASSWORD)->text(), "p %d %s");
    EXPECT_TRUE(FindControlAs<QCheckBox>(&dialog, IDC_CHECK_REMEMBER)->isChecked());
  }
  set("Check", "0");
  CLogin dialog;
  EXPECT_EQ(box(&dialog, IDC_EDIT_USER)->text(), "admin");
  // With Check 0 the user is filled in but the password box stays empty.
  EXPECT_EQ(box(&dialog, IDC_EDIT_PASSWORD)->text(), "");
  // Logging in with remember set writes Check=1.
  EXPECT_TRUE(login("admin", "p %d %s", true));
  EXPECT_EQ(value("Check"), "1");
}

TEST_F(PasswordDialogTest, AStoredValueThatCannotBeOpenedVerifiesNothing) {
  storePassword("secret");
  const std::string sealed = value("Password");
  std::string tampered = sealed;
  // One character near the end is replaced by 'A' or 'B', whichever differs, so the sealed value
  // no longer opens.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"tampered value", [&] { set("Password", tampered); }},
      {"value in the clear", [&] { set("Password", "secret"); }},
      {"missing key file", [&] {
         set("Password", sealed);
         fs::remove(password_key_path());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // The snapshot is taken after arranging, so only what the refusals wrote would show.
    const std::string before = shell_test::readFile(config());
    seams_.messages.clear();
    // Neither an empty nor the right password gets through.
    EXPECT_FALSE(change("", "new", "new"));
    EXPECT_FALSE(change("secret", "new", "new"));
    EXPECT_FALSE(login("admin", ""));
    EXPECT_FALSE(login("admin", "secret"));
    // Four attempts give four messages, all PasswordCannotVerify rather than OldPasswordError or
    // PasswdError.
    ASSERT_EQ(seams_.messages.size(), 4u);
    for (const auto& m : seams_.messages) EXPECT_EQ(m.text, "PasswordCannotVerify");
    EXPECT_EQ(shell_test::readFile(config()), before);
  }
  EXPECT_FALSE(fs::exists(password_key_path()));  // refusing made no key
}

TEST_F(PasswordDialogTest, WithoutCheckNoLoginCanSucceed) {
  // The stored login is only read when Check is present.
  writeConfig("[SystemLogin_Info]\nUserName=admin\nPassword=\n");
  EXPECT_FALSE(login("admin", ""));
  EXPECT_EQ(lastMessage(), "UserNotExisted");
}
