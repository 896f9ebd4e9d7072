// skin/login_skins.cpp -- CLoginBackBmp and CModifyBackBmp.
#include "skin/login_skins.h"

#include "skin/skin_seams.h"

namespace {

// Sections of the login and password skin files for buttons, labels and edit boxes.
constexpr const char* kButtons = "MainButtons";
constexpr const char* kTexts = "InfoText";
constexpr const char* kBoxes = "InfoBox";

// Looks up the translated text for a key.
QString Tr(const char* key) { return skin::Translate(key); }

// Every edit box is a tab stop, in the order given; password boxes never
// show what is typed.
void FinishEdits(std::initializer_list<QLineEdit*> edits, std::initializer_list<QLineEdit*> passwords) {
  // Each box is chained after the one before it, so Tab moves through the boxes in list order.
  QLineEdit* previous = nullptr;
  for (QLineEdit* e : edits) {
    e->setFocusPolicy(Qt::StrongFocus);
    if (previous != nullptr) QWidget::setTabOrder(previous, e);
    previous = e;
  }
  // This runs after LoadEdit has applied the skin's _Flag, so it overrides any echo mode the skin
  // gave.
  for (QLineEdit* e : passwords) e->setEchoMode(QLineEdit::Password);
}

}  // namespace

CLoginBackBmp::CLoginBackBmp() = default;
CLoginBackBmp::~CLoginBackBmp() = default;

void CLoginBackBmp::LoadControls() {
  const std::string path = SkinFilePath();
  LoadButton("Login", kButtons, path, &m_btnLogin, kLoginId);
  LoadButton("Cancel", kButtons, path, &m_btnCancel, kCancelId);
  LoadButton("Close", kButtons, path, &m_btnClose, kCloseId);
  LoadButton("SavePassword", kButtons, path, &m_btnSavePassword, kSavePasswordId);
  // Button texts are set after LoadButton has placed and skinned the buttons.
  m_btnLogin.setText(Tr("Login"));
  m_btnCancel.setText(Tr("Cancel"));

  LoadStatic("Title", kTexts, path, &m_lblTitle);
  LoadStatic("UserName", kTexts, path, &m_lblUserName);
  LoadStatic("Password", kTexts, path, &m_lblPassword);
  LoadStatic("SavePassword", kTexts, path, &m_lblSavePassword);
  // Label texts must come after LoadStatic, which clears each label's text.
  m_lblTitle.SetText(Tr("Login"));
  m_lblUserName.SetText(Tr("UserName"));
  m_lblPassword.SetText(Tr("Password"));
  m_lblSavePassword.SetText(Tr("EnablePassword"));

  // The edit box is "Username", the label "UserName".
  LoadEdit("Username", kBoxes, path, &m_editUserName, kUserNameId);
  // The skin's "Password" label and edit box share a name but live in different sections.
  LoadEdit("Password", kBoxes, path, &m_editPassword, kPasswordId);
  FinishEdits({&m_editUserName, &m_editPassword}, {&m_editPassword});
}

CModifyBackBmp::CModifyBackBmp() = default;
CModifyBackBmp::~CModifyBackBmp() = default;

void CModifyBackBmp::LoadControls() {
  const std::string path = SkinFilePath();
  LoadButton("OK", kButtons, path, &m_btnOk, kOkId);
  LoadButton("Cancel", kButtons, path, &m_btnCancel, kCancelId);
  LoadButton("Close", kButtons, path, &m_btnClose, kCloseId);
  // Texts are set only after the buttons exist in the dialog.
  m_btnOk.setText(Tr("OK"));
  m_btnCancel.setText(Tr("Cancel"));

  LoadStatic("Title", kTexts, path, &m_lblTitle);
  LoadStatic("OldPassword", kTexts, path, &m_lblOldPassword);
  LoadStatic("NewPassword", kTexts, path, &m_lblNewPassword);
  LoadStatic("ConfirmPassword", kTexts, path, &m_lblConfirmPassword);
  // As in the login skin, the texts follow LoadStatic, which empties them.
  m_lblTitle.SetText(Tr("ModifyPwd"));
  m_lblOldPassword.SetText(Tr("OldPassword"));
  m_lblNewPassword.SetText(Tr("NewPassword"));
  m_lblConfirmPassword.SetText(Tr("ConfirmPassword"));

  LoadEdit("OldPassword", kBoxes, path, &m_editOldPassword, kOldPasswordId);
  LoadEdit("NewPassword", kBoxes, path, &m_editNewPassword, kNewPasswordId);
  LoadEdit("ConfirmPassword", kBoxes, path, &m_editConfirmPassword, kConfirmPasswordId);
  // All three boxes are password boxes, whatever their _Flag says.
  FinishEdits({&m_editOldPassword, &m_editNewPassword, &m_editConfirmPassword},
              {&m_editOldPassword, &m_editNewPassword, &m_editConfirmPassword});
}
