// skin/login_skins.h -- the skins of a login dialog (CLoginBackBmp) and of a
// password-change dialog (CModifyBackBmp).
//
// Both are CLoadBmp skins: the owner calls Init with its dialog, and the
// controls are made from the skin file's sections "MainButtons" (buttons),
// "InfoText" (labels) and "InfoBox" (edit boxes) at the places the skin
// gives, with translated texts and the control numbers of the program's
// login and password-change dialogs.  A control whose keys are missing is
// still made (with an empty rectangle).  Password boxes always echo as
// passwords, whatever the skin's "<Name>_Flag" says.
//
// The skin must go before the dialog (its controls are members of the skin
// and children of the dialog): keep it as a member of the dialog.
//
//   CLoginBackBmp skin;
//   skin.Init(this, "login.ini", "Skin/", programDir, true);
//   connect(&skin.m_btnLogin, &QAbstractButton::clicked, this, &QDialog::accept);
#pragma once

#include <QLineEdit>

#include "skin/cx_skin_button.h"
#include "skin/load_bmp.h"
#include "skin/static_ex.h"

class CLoginBackBmp : public CLoadBmp {
 public:
  enum : int {
    kLoginId = 1,  // the dialog's OK
    kCancelId = 2,
    kCloseId = 7024,
    kSavePasswordId = 1009,
    kUserNameId = 1010,
    kPasswordId = 1011,
  };

  CLoginBackBmp();
  ~CLoginBackBmp() override;

  void LoadControls() override;

  CxSkinButton m_btnLogin;
  CxSkinButton m_btnCancel;
  CxSkinButton m_btnClose;
  CxSkinButton m_btnSavePassword;
  CStaticEx m_lblUserName;
  CStaticEx m_lblPassword;
  CStaticEx m_lblTitle;
  CStaticEx m_lblSavePassword;
  QLineEdit m_editUserName;
  QLineEdit m_editPassword;
};

class CModifyBackBmp : public CLoadBmp {
 public:
  enum : int {
    kOkId = 1,
    kCancelId = 2,
    kCloseId = 7025,
    kOldPasswordId = 1012,
    kNewPasswordId = 1007,
    kConfirmPasswordId = 1008,
  };

  CModifyBackBmp();
  ~CModifyBackBmp() override;

  void LoadControls() override;

  CxSkinButton m_btnOk;
  CxSkinButton m_btnCancel;
  CxSkinButton m_btnClose;
  CStaticEx m_lblOldPassword;
  CStaticEx m_lblNewPassword;
  CStaticEx m_lblConfirmPassword;
  CStaticEx m_lblTitle;
  QLineEdit m_editOldPassword;
  QLineEdit m_editNewPassword;
  QLineEdit m_editConfirmPassword;
};
