// skin/skin_resource.h -- CSkinResource: the skin resources shared by the
// skinned controls of a dialog; today the push-button skin.
//
//   CSkinResource res;
//   res.ButtonSkin().LoadSkin(dir + "dialog.ini");
//   button.SetButtonSkin(&res.ButtonSkin());
#pragma once

#include "skin/skin_push_button.h"

class CSkinResource {
 public:
  CSkinResource();
  virtual ~CSkinResource();
  CSkinResource(const CSkinResource&) = delete;
  CSkinResource& operator=(const CSkinResource&) = delete;

  // Not loaded until its LoadSkin succeeds.
  CButtonSkin& ButtonSkin() { return m_buttonSkin; }
  const CButtonSkin& ButtonSkin() const { return m_buttonSkin; }

 private:
  CButtonSkin m_buttonSkin;
};
