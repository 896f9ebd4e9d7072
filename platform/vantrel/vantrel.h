// Vantrel: the pane control of the disk player's main window.
//
// Holds 64 panes (VantrelPane, each a VideoSurface that a player draws into),
// created once and kept for the control's lifetime. Shows `count` of them in
// a grid (vantrel_layout.h), one of them enlarged in single view. The
// selected pane is always 0..63. Events go out as signals; the selection is
// updated before Click, DblClick and RButton are raised. WindowCountChanged
// is raised only when the control changes the count itself (keys + and -),
// never for SetWindowCount, so a host that answers the event with
// SetWindowCount does not raise it again. F11 toggles full screen (and
// Escape leaves it), raised as FullScreen.
//
// The member names follow the automation interface the disk player drives
// through CVideoWindow; user-interface thread only.
#pragma once

#include <QImage>
#include <QMap>
#include <QString>
#include <QWidget>

#include <array>

#include "platform/vantrel/vantrel_layout.h"
#include "platform/vantrel/vantrel_pane.h"

class Vantrel : public QWidget {
  Q_OBJECT

 public:
  // Indicator kinds of SetWindowFlag and draw modes of SetDrawMode.
  static constexpr int kFlagSound = 1;
  static constexpr int kFlagZoom = 5;
  static constexpr int kDrawNormal = 0;
  static constexpr int kDrawRect = 2;
  static constexpr int kStatusTextMax = 63;  // characters
  static constexpr int kPaneMargin = 2;      // pixels between a pane and its cell

  explicit Vantrel(QWidget* parent = nullptr);
  ~Vantrel() override;

  bool Initialize();
  long SetLanguageFile(const QString& path);
  QString languageFile() const { return language_file_; }
  // Options 0 and 1 are kept (the program sets both off); others answer 0.
  long SetOption(long option, bool value);
  bool option(long option) const;

  // The pane's surface, null outside 0..63.
  VideoSurface* GetWindowHwnd(long pane) const;
  VantrelPane* pane(long pane) const;
  long GetSelectedWindow() const { return selected_; }
  // Counts outside 1..64 are refused (false). Never raises WindowCountChanged.
  bool SetWindowCount(long count);
  long windowCount() const { return count_; }
  // 0, 1 or 2: the arrangement of 6 and 9 panes.
  void SetSplitStyle(long style);
  long GetSplitStyle() const { return style_; }
  // Idle picture of a pane; 1 when the file was read as an image.
  short SetWindowLogo(long pane, const QString& path);
  // Cut to 63 characters.
  void SetWindowStatusText(long pane, const QString& text);
  void SetWindowFlag(long pane, long kind, short on);
  void SetDrawMode(long pane, short mode);
  void ClearWindow(long pane);
  // state: 0 split view, 1 one pane enlarged; 3 and 2 the same in full
  // screen. second: 0.
  void GetViewState(short* state, short* second) const;
  void SetSingleView(bool on);
  bool singleView() const { return single_; }
  bool fullScreen() const { return full_screen_; }

  // The pane rectangles of the current view, in control coordinates (empty
  // for hidden panes).
  QRect paneRect(long pane) const;

 signals:
  void Click();
  void DblClick();
  void RButton(int pane, int x, int y);
  void WindowCountChanged(short count, int style);
  void ZoomRect(int pane, int x1, int y1, int x2, int y2, short kind);
  void FullScreen(bool on);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class VantrelPane;
  // From the panes: the selection first, then the event.
  void panePressed(int pane, Qt::MouseButton button, QPoint at);
  void paneDoubleClicked(int pane);
  void paneRectDrawn(int pane, QPoint from, QPoint to);

  void select(int pane);
  void relayout();
  void changeCountInside(int count);
  void setFullScreenInside(bool on);

  std::array<VantrelPane*, kVantrelPaneCount> panes_{};
  std::array<QRect, kVantrelPaneCount> rects_{};
  QMap<QString, QImage> logos_;
  QString language_file_;
  std::array<bool, 2> options_{};
  int selected_ = 0;
  int count_ = 4;
  int style_ = 0;
  bool single_ = false;
  bool full_screen_ = false;
  bool initialized_ = false;
};
