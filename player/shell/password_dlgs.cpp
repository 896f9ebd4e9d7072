/*
 * Builds the password-change and login dialogs in code and checks typed text against the password
 * stored sealed in SystemLogin_Info. Each OnInitDialog is called last by its constructor. It reads
 * the config path and opens the stored password through openStored, keeping the plain text and a
 * readable flag; CLogin does this only when a Check value exists. OnOK compares against that copy
 * and, on success, writes back through storePassword, which seals before writing. Every failed
 * check shows a translated message and returns without accept, so the dialog stays open for
 * another try.
 */
#include "player/shell/password_dlgs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "platform/password/password.h"
#include "platform/profile/profile.h"
#include "player/language/init_language.h"
#include "player/shell/language_dlgs.h"
#include "player/shell/ui_seams.h"

namespace {

constexpr const char* kSection = "SystemLogin_Info";
// Large enough for a sealed 255-character password of four-byte letters.
constexpr size_t kStoredValueSize = 8192;

// A masked box capped at kMaxLoginChars, the longest password that is stored whole.
QLineEdit* passwordBox(QWidget* parent, int id) {
  auto* box = new QLineEdit(parent);
  box->setEchoMode(QLineEdit::Password);
  box->setMaxLength(kMaxLoginChars);
  SetControlId(box, id);
  return box;
}

QLabel* label(QWidget* parent, int id, const char* key) {
  auto* l = new QLabel(QString::fromUtf8(key), parent);
  SetControlId(l, id);
  return l;
}

// Only Cancel is wired here; each dialog connects OK, found by IDOK_BUTTON, to its own OnOK after
// this row is added.
QHBoxLayout* okCancel(QDialog* dialog, const char* okKey) {
  auto* ok = new QPushButton(QString::fromUtf8(okKey), dialog);
  SetControlId(ok, IDOK_BUTTON);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  SetControlId(cancel, IDCANCEL_BUTTON);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// A caption and no close box (no system menu).
void captionWithoutCloseBox(QDialog* dialog) {
  // With CustomizeWindowHint and only the title hint, the frame keeps its caption but shows no
  // close button.
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

// Opens the stored password; false (with one log line, no secret) when it
// cannot be verified.
bool openStored(const std::string& stored, std::string* plain) {
  const PasswordStatus status = password_decrypt(stored, plain);
  if (status == PasswordStatus::Ok) return true;
  std::fprintf(stderr, "Orvane: stored login password: %s\n", password_status_text(status));
  return false;
}

// Seals and writes the password; a message and false on failure.
bool storePassword(QWidget* owner, const std::string& configPath, const QString& password) {
  std::string sealed;
  const PasswordStatus status = password_encrypt(password.toStdString(), &sealed);
  // Sealing happens before any write, so a failed seal leaves the stored value unchanged.
  if (status != PasswordStatus::Ok) {
    std::fprintf(stderr, "Orvane: storing the login password: %s\n", password_status_text(status));
    ShowMessage(owner, TrKey("PasswordSaveFailed"));
    return false;
  }
  if (!profile::WriteProfileString(kSection, "Password", sealed, configPath)) {
    ShowMessage(owner, TrKey("SaveSettingFailed"));
    return false;
  }
  return true;
}

}  // namespace

// ---- CModifyPwd ----

CModifyPwd::CModifyPwd(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_MODIFY_PWD);
  m_editOld = passwordBox(this, IDC_EDIT_OLD_PWD);
  m_editNew = passwordBox(this, IDC_EDIT_NEW_PWD);
  m_editConfirm = passwordBox(this, IDC_EDIT_CONFIRM_PWD);
  auto* grid = new QGridLayout;
  grid->addWidget(label(this, IDC_STATIC_OLD_PWD, "OldPassword"), 0, 0);
  grid->addWidget(m_editOld, 0, 1);
  grid->addWidget(label(this, IDC_STATIC_NEW_PWD, "NewPassword"), 1, 0);
  grid->addWidget(m_editNew, 1, 1);
  grid->addWidget(label(this, IDC_STATIC_CONFIRM_PWD, "ConfirmPassword"), 2, 0);
  grid->addWidget(m_editConfirm, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(okCancel(this, "OK"));
  connect(FindControlAs<QPushButton>(this, IDOK_BUTTON), &QPushButton::clicked, this, &CModifyPwd::OnOK);
  OnInitDialog();
}

bool CModifyPwd::OnInitDialog() {
  CInitLanguage::Instance()->TranslateDialog(this);
  m_strConfigPath = ConfigPath();
  captionWithoutCloseBox(this);
  setWindowTitle(TrKey("ModifyPwd"));
  const std::string stored = profile::GetProfileString(kSection, "Password", "", kStoredValueSize, m_strConfigPath);
  // A false flag makes every OnOK refuse, since nothing can be verified.
  m_storedReadable = openStored(stored, &m_strStoredPwd);
  return true;
}

void CModifyPwd::OnOK() {
  m_strOldPwd = m_editOld->text();
  m_strNewPwd = m_editNew->text();
  m_strConfirmPwd = m_editConfirm->text();
  if (!m_storedReadable) {
    ShowMessage(this, TrKey("PasswordCannotVerify"));
    return;
  }
  // The comparison is of UTF-8 bytes, with the typed text converted by toStdString.
  if (m_strOldPwd.toStdString() != m_strStoredPwd) {
    ShowMessage(this, TrKey("OldPasswordError"));
    return;
  }
  // New and confirm are compared as QStrings; two empty boxes pass this check.
  if (m_strNewPwd != m_strConfirmPwd) {
    ShowMessage(this, TrKey("NewPasswordNotSame"));
    return;
  }
  // On a failed store, the message comes from storePassword and the dialog stays open.
  if (!storePassword(this, m_strConfigPath, m_strNewPwd)) return;
  accept();
}

// ---- CLogin ----

CLogin::CLogin(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD_LOGIN);
  m_editUser = new QLineEdit(this);
  m_editUser->setMaxLength(kMaxLoginChars);
  SetControlId(m_editUser, IDC_EDIT_USER);
  m_editPassword = passwordBox(this, IDC_EDIT_PASSWORD);
  m_checkRemember = new QCheckBox(QStringLiteral("EnablePassword"), this);
  SetControlId(m_checkRemember, IDC_CHECK_REMEMBER);
  auto* grid = new QGridLayout;
  grid->addWidget(label(this, IDC_STATIC_USER, "Username"), 0, 0);
  grid->addWidget(m_editUser, 0, 1);
  grid->addWidget(label(this, IDC_STATIC_PASSWORD, "Password"), 1, 0);
  grid->addWidget(m_editPassword, 1, 1);
  grid->addWidget(m_checkRemember, 2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(okCancel(this, "Login"));
  connect(FindControlAs<QPushButton>(this, IDOK_BUTTON), &QPushButton::clicked, this, &CLogin::OnOK);
  OnInitDialog();
}

bool CLogin::OnInitDialog() {
  CInitLanguage::Instance()->TranslateDialog(this);
  m_strConfigPath = ConfigPath();
  captionWithoutCloseBox(this);
  setWindowTitle(TrKey("Login"));
  // With no Check value, nothing stored is read and the boxes open empty and unchecked. Because
  // m_strStoredUser then stays empty, OnOK refuses any non-empty name as unknown before a password
  // is compared.
  const std::string check = profile::GetProfileString(kSection, "Check", "", 255, m_strConfigPath);
  if (!check.empty()) {
    // atoi gives 0 for non-numeric text, so such a flag counts as not remembered.
    m_nRemember = std::atoi(check.c_str());
    const std::string stored = profile::GetProfileString(kSection, "Password", "", kStoredValueSize, m_strConfigPath);
    m_storedReadable = openStored(stored, &m_strStoredPwd);
    // The password box is prefilled only when remembering is on and the stored value opened.
    if (m_nRemember != 0 && m_storedReadable) m_strPassword = QString::fromStdString(m_strStoredPwd);
    m_strStoredUser = profile::GetProfileString(kSection, "UserName", "", kStoredValueSize, m_strConfigPath);
    m_strUser = QString::fromStdString(m_strStoredUser);
  }
  m_editUser->setText(m_strUser);
  m_editPassword->setText(m_strPassword);
  m_checkRemember->setChecked(m_nRemember != 0);
  return true;
}

void CLogin::OnOK() {
  m_strUser = m_editUser->text();
  m_strPassword = m_editPassword->text();
  m_nRemember = m_checkRemember->isChecked() ? 1 : 0;
  // The checks run in the order user, readability, password, so a wrong name is reported before
  // anything about the password.
  if (m_strUser.isEmpty()) {
    ShowMessage(this, TrKey("UserNotNull"));
    return;
  }
  if (m_strUser.toStdString() != m_strStoredUser) {
    ShowMessage(this, TrKey("UserNotExisted"));
    return;
  }
  if (!m_storedReadable) {
    ShowMessage(this, TrKey("PasswordCannotVerify"));
    return;
  }
  if (m_strPassword.toStdString() != m_strStoredPwd) {
    ShowMessage(this, TrKey("PasswdError"));
    return;
  }
  // Sixteen bytes hold any int in decimal, with its sign and terminator.
  char flag[16];
  std::snprintf(flag, sizeof flag, "%d", m_nRemember);
  // The Check flag and user name are written before the password, so a failed seal after them
  // leaves the new flag and name stored with the old password.
  if (!profile::WriteProfileString(kSection, "Check", flag, m_strConfigPath) ||
      !profile::WriteProfileString(kSection, "UserName", m_strUser.toStdString(), m_strConfigPath)) {
    ShowMessage(this, TrKey("SaveSettingFailed"));
    return;
  }
  // The password just found equal to the stored one is sealed and written again.
  if (!storePassword(this, m_strConfigPath, m_strPassword)) return;
  accept();
}
