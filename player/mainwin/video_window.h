// CVideoWindow: the main window's handle on the pane control (control 1000).
//
// Each member calls the one control operation of the same name. Texts are
// UTF-8. Where a pane's window would be handed out, the pane's VideoSurface
// is: the players draw into it from their own threads, for the control's
// lifetime. Bind() attaches the wrapper to the control the dialog made; an
// unbound wrapper answers 0, null or nothing.
#pragma once

#include <QSize>

#include "platform/vantrel/vantrel.h"

class VideoSurface;

class CVideoWindow {
 public:
  static constexpr int kControlId = 1000;

  CVideoWindow() = default;
  void Bind(Vantrel* control) { m_control = control; }
  Vantrel* control() const { return m_control; }

  bool Initialize();
  long SetLanguageFile(const char* path);
  long SetOption(long option, bool value);
  VideoSurface* GetWindowHwnd(long pane);
  long GetSelectedWindow();
  bool SetWindowCount(long count);
  void SetSplitStyle(long style);
  long GetSplitStyle();
  short SetWindowLogo(long pane, const char* path);
  void SetWindowStatusText(long pane, const char* text);
  void SetWindowFlag(long pane, long kind, short on);
  void SetDrawMode(long pane, short mode);
  void ClearWindow(long pane);
  void GetViewState(short* state, short* second);
  void SetSingleView(bool on);
  // The size of a pane's video area (empty for a hidden pane or an index
  // outside 0..63).
  QSize GetWindowClientSize(long pane);

 private:
  Vantrel* m_control = nullptr;
};
