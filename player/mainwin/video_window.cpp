/*
 * Forwards each call of the main window's pane wrapper to the bound control. C strings are turned
 * from UTF-8 into QString on the way, and an unbound wrapper answers with a neutral value instead
 * of calling anything.
 */
#include "player/mainwin/video_window.h"

#include <QString>

// An unbound wrapper also answers false, so the caller cannot tell it apart from a control whose
// own initialisation failed.
bool CVideoWindow::Initialize() { return m_control != nullptr && m_control->Initialize(); }

long CVideoWindow::SetLanguageFile(const char* path) {
  // A null path still reaches the control, as an empty string rather than a skipped call.
  return m_control ? m_control->SetLanguageFile(QString::fromUtf8(path ? path : "")) : 0;
}

long CVideoWindow::SetOption(long option, bool value) { return m_control ? m_control->SetOption(option, value) : 0; }

VideoSurface* CVideoWindow::GetWindowHwnd(long pane) { return m_control ? m_control->GetWindowHwnd(pane) : nullptr; }

long CVideoWindow::GetSelectedWindow() { return m_control ? m_control->GetSelectedWindow() : 0; }

bool CVideoWindow::SetWindowCount(long count) { return m_control && m_control->SetWindowCount(count); }

void CVideoWindow::SetSplitStyle(long style) {
  if (m_control) m_control->SetSplitStyle(style);
}

long CVideoWindow::GetSplitStyle() { return m_control ? m_control->GetSplitStyle() : 0; }

short CVideoWindow::SetWindowLogo(long pane, const char* path) {
  return m_control ? m_control->SetWindowLogo(pane, QString::fromUtf8(path ? path : "")) : 0;
}

void CVideoWindow::SetWindowStatusText(long pane, const char* text) {
  if (m_control) m_control->SetWindowStatusText(pane, QString::fromUtf8(text ? text : ""));
}

void CVideoWindow::SetWindowFlag(long pane, long kind, short on) {
  if (m_control) m_control->SetWindowFlag(pane, kind, on);
}

void CVideoWindow::SetDrawMode(long pane, short mode) {
  if (m_control) m_control->SetDrawMode(pane, mode);
}

void CVideoWindow::ClearWindow(long pane) {
  if (m_control) m_control->ClearWindow(pane);
}

// When unbound, each non-null output is set to zero so the caller never reads an unset value; null
// pointers are left alone.
void CVideoWindow::GetViewState(short* state, short* second) {
  if (m_control) {
    m_control->GetViewState(state, second);
    return;
  }
  if (state) *state = 0;
  if (second) *second = 0;
}

void CVideoWindow::SetSingleView(bool on) {
  if (m_control) m_control->SetSingleView(on);
}

QSize CVideoWindow::GetWindowClientSize(long pane) {
  if (!m_control) return QSize();
  const QRect r = m_control->paneRect(pane);
  // A rect with zero or negative width or height gives the default, invalid QSize rather than its
  // own size. For example, a 0 x 240 rect yields QSize(), not 0 x 240.
  return r.isEmpty() ? QSize() : r.size();
}
