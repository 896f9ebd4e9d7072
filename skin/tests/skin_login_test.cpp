// The login and password-change skins: every control made, numbered and
// texted from a skin file without any keys, password boxes that always echo
// as passwords, controls placed where a full skin puts them, and places
// and offsets near the ends of int.
#include <gtest/gtest.h>

#include <QDialog>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "skin/login_skins.h"
#include "skin/skin_geometry.h"
#include "skin/skin_seams.h"
#include "skin/tests/map_translator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using orvane_test::write_text;

// Each test gets its own temporary folder, a translator holding the login keys, and a list of
// message texts. The hook set in SetUp sends the loader's message boxes into `messages`, so the
// tests can count them and no box opens.
class LoginSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the text is kept; the icon is ignored because these tests only count messages and read
    // their texts.
    skin::SetMessageBoxHook([this](QWidget*, const QString& text, QMessageBox::Icon) { messages.push_back(text); });
  }
  void TearDown() override {
    // Clearing the hook stops a later test from pushing into this fixture's vector after the
    // fixture is gone.
    skin::SetMessageBoxHook(nullptr);
  }

  // Four 300 x 200 state pictures and the log picture in "Skin/"; the
  // skin's section "MainSettings" that names them.
  std::string Backgrounds() {
    // The folder must exist before the saves below, or every save fails.
    std::filesystem::create_directories(dir.dir() + "Skin");
    for (const char* name : {"up.bmp", "over.bmp", "down.bmp", "disable.bmp", "log.bmp"}) {
      QImage img(300, 200, QImage::Format_RGB32);
      img.fill(Qt::darkGray);
      // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only work in functions
      // that return void, and this one returns the section text.
      EXPECT_TRUE(img.save(QString::fromStdString(dir.dir() + "Skin/" + name), "BMP"));
    }
    // MainWindow_Size matches the 300 x 200 pictures, and a later test checks the dialog against
    // that size.
    return "[MainSettings]\nBackImage_Up=up.bmp\nBackImage_Over=over.bmp\nBackImage_Down=down.bmp\n"
           "BackImage_Disable=disable.bmp\nBackImage_Log=log.bmp\nMainWindow_Size=300, 200\n";
  }

  orvane_test::TempDir dir;
  // "Cancel", "OK" and "Password" are expected below but are not in this map, so those texts do
  // not come from it.
  skin_test::MapTranslator translator{{{"Login", "Log in"},
                                       {"UserName", "User name"},
                                       {"EnablePassword", "Remember password"},
                                       {"ModifyPwd", "Change password"},
                                       {"OldPassword", "Old password"},
                                       {"NewPassword", "New password"},
                                       {"ConfirmPassword", "Confirm password"}}};
  std::vector<QString> messages;
};

// The control with that number among parent's children, of type T.
template <typename T>
T* Control(QWidget* parent, int id) {
  // qobject_cast gives nullptr when the control found is not a T, so a control of the wrong type
  // fails the comparison just as a missing one does.
  return qobject_cast<T*>(skin::FindControl(parent, id));
}

TEST_F(LoginSkinTest, LoginControlsFromASkinWithoutKeys) {
  // The file exists but has no keys, so no image is named and the image load fails once.
  write_text(dir.dir() + "Skin/login.ini", "");
  QDialog dialog;
  CLoginBackBmp skin;
  skin.Init(&dialog, "login.ini", "Skin/", dir.dir(), true);
  // The missing images give the loader's one message; the controls come
  // all the same.
  EXPECT_EQ(messages.size(), 1u);

  // Pairs each button member with the number it must be found under and the text it must show.
  struct Button {
    CxSkinButton* button;
    int id;
    QString text;
  };
  const Button buttons[] = {{&skin.m_btnLogin, 1, "Log in"},
                            {&skin.m_btnCancel, 2, "Cancel"},
                            {&skin.m_btnClose, 7024, ""},
                            {&skin.m_btnSavePassword, 1009, ""}};
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.id);
    EXPECT_EQ(Control<CxSkinButton>(&dialog, b.id), b.button);
    EXPECT_EQ(b.button->parentWidget(), &dialog);
    EXPECT_EQ(b.button->text(), b.text);
    // Without a Position key, each button's geometry stays empty.
    EXPECT_TRUE(b.button->geometry().isEmpty());
  }
  struct Label {
    CStaticEx* label;
    QString text;
  };
  // The title shows the same key as the login button.
  const Label labels[] = {{&skin.m_lblTitle, "Log in"},
                          {&skin.m_lblUserName, "User name"},
                          {&skin.m_lblPassword, "Password"},
                          {&skin.m_lblSavePassword, "Remember password"}};
  for (const Label& l : labels) {
    EXPECT_EQ(l.label->parentWidget(), &dialog);
    // Every label carries the same number 0xFFFF, so FindControl cannot tell them apart, and they
    // are checked through their members instead.
    EXPECT_EQ(skin::ControlId(l.label), 0xFFFF);
    EXPECT_EQ(l.label->Text(), l.text);
  }
  EXPECT_EQ(Control<QLineEdit>(&dialog, 1010), &skin.m_editUserName);
  EXPECT_EQ(Control<QLineEdit>(&dialog, 1011), &skin.m_editPassword);
  EXPECT_EQ(skin.m_editUserName.echoMode(), QLineEdit::Normal);
  EXPECT_EQ(skin.m_editPassword.echoMode(), QLineEdit::Password);
  // Both boxes take keyboard focus and accept at most 16 characters.
  for (QLineEdit* e : {&skin.m_editUserName, &skin.m_editPassword}) {
    EXPECT_EQ(e->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(e->maxLength(), 16);
  }
  // Tab moves from the user name box to the password box.
  EXPECT_EQ(skin.m_editUserName.nextInFocusChain(), &skin.m_editPassword);
}

TEST_F(LoginSkinTest, PasswordChangeControlsFromASkinWithoutKeys) {
  // No skin file at all.
  QDialog dialog;
  CModifyBackBmp skin;
  // modify.ini is never written here, so this is the no-file case, and it still yields exactly one
  // message.
  skin.Init(&dialog, "modify.ini", "Skin/", dir.dir(), true);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(Control<CxSkinButton>(&dialog, 1), &skin.m_btnOk);
  EXPECT_EQ(Control<CxSkinButton>(&dialog, 2), &skin.m_btnCancel);
  EXPECT_EQ(Control<CxSkinButton>(&dialog, 7025), &skin.m_btnClose);
  EXPECT_EQ(skin.m_btnOk.text(), "OK");
  EXPECT_EQ(skin.m_btnCancel.text(), "Cancel");
  EXPECT_EQ(skin.m_btnClose.text(), "");
  EXPECT_EQ(skin.m_lblTitle.Text(), "Change password");
  EXPECT_EQ(skin.m_lblOldPassword.Text(), "Old password");
  EXPECT_EQ(skin.m_lblNewPassword.Text(), "New password");
  EXPECT_EQ(skin.m_lblConfirmPassword.Text(), "Confirm password");
  for (CStaticEx* l : {&skin.m_lblTitle, &skin.m_lblOldPassword, &skin.m_lblNewPassword, &skin.m_lblConfirmPassword}) {
    EXPECT_EQ(l->parentWidget(), &dialog);
  }
  // The numbers are not in field order, yet the focus chain checked below runs old, new, confirm.
  const std::pair<QLineEdit*, int> edits[] = {
      {&skin.m_editOldPassword, 1012}, {&skin.m_editNewPassword, 1007}, {&skin.m_editConfirmPassword, 1008}};
  for (const auto& [edit, id] : edits) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Control<QLineEdit>(&dialog, id), edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
  }
  EXPECT_EQ(skin.m_editOldPassword.nextInFocusChain(), &skin.m_editNewPassword);
  EXPECT_EQ(skin.m_editNewPassword.nextInFocusChain(), &skin.m_editConfirmPassword);
}

TEST_F(LoginSkinTest, PlacedByTheSkinAndPasswordsMaskedWhateverTheFlag) {
  // Writes the five pictures and returns their section, which becomes the head of the skin file.
  const std::string settings = Backgrounds();
  // Positions read as left, top, right, bottom: 110, 50, 280, 70 gives a 170 x 20 box at (110,
  // 50). "UserName" under InfoText places the label, and "Username" under InfoBox places the edit
  // box.
  write_text(dir.dir() + "Skin/login.ini",
            settings +
            "[MainButtons]\nLogin_IsVisible=1\nLogin_Position=150, 160, 210, 184\n"
            "[InfoText]\nUserName_IsVisible=1\nUserName_Position=20, 50, 100, 70\n"
            "[InfoBox]\nUsername_IsVisible=1\nUsername_Position=110, 50, 280, 70\nUsername_Flag=0\n"
            "Password_IsVisible=1\nPassword_Position=110, 80, 280, 100\n"
            // A skin that asks for a plain or a digits-only password box.
            "Password_Flag=0\n");
  QDialog dialog;
  CLoginBackBmp skin;
  skin.Init(&dialog, "login.ini", "Skin/", dir.dir(), true);
  // With all five pictures present, loading raises no message.
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dialog.size(), QSize(300, 200));
  // 210 - 150 gives a width of 60, and 184 - 160 gives a height of 24.
  EXPECT_EQ(skin.m_btnLogin.geometry(), QRect(150, 160, 60, 24));
  EXPECT_EQ(skin.m_lblUserName.geometry(), QRect(20, 50, 80, 20));
  EXPECT_EQ(skin.m_editUserName.geometry(), QRect(110, 50, 170, 20));
  EXPECT_EQ(skin.m_editPassword.geometry(), QRect(110, 80, 170, 20));
  // Password_Flag=0 still leaves the box echoing as a password.
  EXPECT_EQ(skin.m_editPassword.echoMode(), QLineEdit::Password);

  // Flag 1 adds a validator and flag 3 makes the box read-only; in both cases the echo stays
  // Password.
  write_text(dir.dir() + "Skin/modify.ini", "[InfoBox]\nOldPassword_Flag=1\nNewPassword_Flag=3\n");
  QDialog other;
  CModifyBackBmp modify;
  modify.Init(&other, "modify.ini", "Skin/", dir.dir(), true);
  EXPECT_EQ(modify.m_editOldPassword.echoMode(), QLineEdit::Password);
  EXPECT_NE(modify.m_editOldPassword.validator(), nullptr);  // digits only, as the skin says
  EXPECT_EQ(modify.m_editNewPassword.echoMode(), QLineEdit::Password);
  EXPECT_TRUE(modify.m_editNewPassword.isReadOnly());
}

// Places and text offsets near the ends of int (the sanitizer stops the
// test at any overflow while the controls are laid out and painted).
TEST_F(LoginSkinTest, ExtremeNumbersInTheSkin) {
  const std::string settings = Backgrounds();
  write_text(dir.dir() + "Skin/login.ini",
            settings +
            "[MainButtons]\nLogin_IsVisible=1\nLogin_Position=-2147483648, -2147483648, 2147483647, 2147483647\n"
            "Cancel_IsVisible=1\nCancel_Position=10, 10, 60, 30\nCancel_Align=2\nCancel_Offset=-2147483648\n"
            "Close_IsVisible=1\nClose_Position=10, 40, 60, 60\nClose_Align=4\nClose_Offset=2147483647\n"
            "[InfoText]\nUserName_IsVisible=1\nUserName_Position=2147483647, 2147483647, -2147483648, 5\n"
            "[InfoBox]\nUsername_IsVisible=1\nUsername_Position=-2147483648, 0, 2147483647, 20\n");
  QDialog dialog;
  CLoginBackBmp skin;
  skin.Init(&dialog, "login.ini", "Skin/", dir.dir(), true);
  // Giving the buttons text makes the grabs below also paint text at the extreme offsets.
  skin.m_btnCancel.setText("Cancel");
  skin.m_btnClose.setText("Close");
  // Every number is held to the coordinate limit; a rectangle turned
  // inside out is empty.
  constexpr int kLimit = skin::kSkinCoordinateLimit;
  // Each INT_MIN or INT_MAX corner is held to kLimit, so the width and height become 2 * kLimit
  // and do not overflow.
  EXPECT_EQ(skin.m_btnLogin.geometry(), QRect(-kLimit, -kLimit, 2 * kLimit, 2 * kLimit));
  // The right edge INT_MIN lies left of the left edge INT_MAX, so the rectangle is turned inside
  // out and has zero size.
  EXPECT_EQ(skin.m_lblUserName.geometry().size(), QSize(0, 0));
  EXPECT_EQ(skin.m_editUserName.geometry(), QRect(-kLimit, 0, 2 * kLimit, 20));
  // The offset is held to the limit first, so results such as 20 + kLimit stay within int. Align 2
  // moves x here, and align 4 moves y in the next check.
  EXPECT_EQ(skin::ButtonTextOrigin(2, INT_MIN, QPoint(10, 5)), QPoint(20 + kLimit, 6));
  EXPECT_EQ(skin::ButtonTextOrigin(4, INT_MAX, QPoint(10, 5)), QPoint(11, 10 - kLimit));
  // Showing the dialog and grabbing it forces layout and painting, so the sanitizer sees any
  // overflow there.
  dialog.show();
  EXPECT_FALSE(dialog.grab().isNull());
  EXPECT_FALSE(skin.m_btnCancel.grab().isNull());
  EXPECT_FALSE(skin.m_btnClose.grab().isNull());
}

}  // namespace
