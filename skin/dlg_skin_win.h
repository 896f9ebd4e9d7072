// skin/dlg_skin_win.h -- CDlgSkinWin: a painted, image-based frame for any
// top-level window, put on as a window hook.
//
// The skin INI file's section "Personality" names the four edge images
// ("Dlg_Top", "Dlg_Left", "Dlg_Right", "Dlg_Bottom", found beside the INI
// file), the fixed head and tail of each edge ("Dlg_TopTopHeight",
// "Dlg_TopBotHeight", ...; the middle is repeated), the title text's place
// ("TextShift", "TextShiftVert"), "UsesTran" and the title buttons: for each
// of "ButtonCount" sections "Button0", "Button1", ... an image of
// "ButtonImgCount" state pictures side by side (normal, pressed, hover),
// "Action" (0 close, 1 maximise, a second 1 restore, 2 minimise) and its
// place counted from the window's top-right corner ("XCoord", "YCoord").
// Section "Colours" gives "TitleText", "InactiveTitleText", "TransColor" and
// more as "red green blue".
//
// The window becomes frameless: its contents sit inside the edges, the frame
// answers the mouse itself (5-pixel sizing borders, a 33-pixel caption band
// that moves the window, title buttons, a system menu on the caption's right
// button), and maximise, minimise and restore are the skin's own:
// maximising fills the screen's work area.  With "UsesTran" the transparent
// colour cuts the window's shape out of the top, left and right edges.
//
//   CDlgSkinWin frame;
//   if (frame.LoadSkin(dir + "dialog.ini")) frame.InstallSkin(&dialog);
#pragma once

#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <string>

#include "skin/en_bitmap.h"
#include "skin/skin_geometry.h"
#include "skin/subclass_wnd.h"

class QMenu;
class QPainter;
class QWidget;

class CDlgSkinWin : public CSubclassWnd {
  Q_OBJECT

 public:
  // Window states of the skin.
  enum State { kNormal = 0, kMaximised = 1, kMinimised = 2 };
  // System-menu commands.
  enum SysCommandId : int {
    kScSize = 0xF000,
    kScMove = 0xF010,
    kScMinimize = 0xF020,
    kScMaximize = 0xF030,
    kScClose = 0xF060,
    kScRestore = 0xF120,
  };
  // At most this many "Button%d" sections are read.
  static constexpr int kMaxButtonSections = 64;

  CDlgSkinWin();
  ~CDlgSkinWin() override;

  // Reads the skin; true when every image loaded.  A "ButtonImgCount"
  // below 1 fails with a message (skin::ShowMessageBox).  May be called
  // again to change the skin of an installed window.
  bool LoadSkin(const std::string& iniPath);
  // Puts the loaded skin on window (taking it off any other): frameless,
  // contents inside the edges.  False for a null window, a window that is
  // not top-level, or without a skin.
  bool InstallSkin(QWidget* window);
  // Takes the hook off (null) or puts it on a window; taking it off gives
  // the window back its frame, margins, shape and minimum size.
  bool HookWindow(QWidget* window) override;

  // Carries out a system-menu command.
  void SysCommand(int id);
  void Maximise();
  void Minimise();
  // Back from maximised or minimised; nothing in the normal state.
  void Restore();

  // Observers.
  bool IsLoaded() const { return m_loaded; }
  int WindowState() const { return m_state; }
  bool IsActive() const { return m_active; }
  int HoverCode() const { return m_hoverCode; }
  int PressedCode() const { return m_pressedCode; }
  const QString& Title() const { return m_title; }
  QColor TitleTextColor() const { return m_titleText; }
  QColor InactiveTitleTextColor() const { return m_inactiveTitleText; }
  QColor TransColor() const { return m_transColor; }
  bool UsesTransparency() const { return m_usesTran != 0; }
  // Frame sizes: top height, left width, right width, bottom height.
  QMargins Extents() const;
  skin::EdgeSlices TopSlices() const { return m_topS; }
  skin::EdgeSlices LeftSlices() const { return m_leftS; }
  skin::EdgeSlices RightSlices() const { return m_rightS; }
  skin::EdgeSlices BottomSlices() const { return m_bottomS; }
  // The hit code at p in window coordinates.
  int HitTest(QPoint p) const;
  // Title-button rectangles in window coordinates (empty without a button);
  // the maximise button's is the restore button's while maximised.
  QRect CloseRect() const;
  QRect MinimiseRect() const;
  QRect MaximiseRect() const;
  QRect TitleTextRect() const;
  // The system menu (made at its first use).
  QMenu* SystemMenu();
  // Paints the frame into painter for the hooked window's size.
  void PaintFrame(QPainter& painter) const;

 protected:
  bool WindowProc(QEvent* event) override;
  void WindowDestroyed() override;

 private:
  struct Saved {
    Qt::WindowFlags flags;
    QMargins margins;
    QSize minimumSize;
    bool mouseTracking = false;
  };

  void Unload();
  // Restore when maximised, otherwise maximise; the codes are cleared.
  void ToggleMaximise();
  skin::FrameHitInput HitInput() const;
  skin::FrameEdgeInput EdgeInput() const;
  void ApplyToWindow();
  void UpdateShape();
  void RepaintFrame();
  void SetHover(int code);
  void ClearCodes();
  void RestoreWindow(QWidget* window);
  bool OnMouse(QEvent* event);
  void DrawTitleButton(QPainter& painter, const CMyBitmap& image, const QRect& rect, int code) const;
  QRect RestoreOrMaximiseStored(const CMyBitmap** image) const;

  QString m_title;
  CMyBitmap m_top, m_left, m_right, m_bottom;
  int m_lastHoverCode = 0;
  int m_hoverCode = 0;
  int m_pressedCode = 0;
  int m_pressStartCode = 0;  // where the left button went down
  skin::EdgeSlices m_topS, m_leftS, m_rightS, m_bottomS;
  CMyBitmap m_minImage, m_maxImage, m_closeImage, m_restoreImage;
  QRect m_minRect, m_maxRect, m_closeRect, m_restoreRect;  // counted from the right edge
  QRect m_restoreGeometry;
  int m_state = kNormal;
  int m_stateBeforeMinimise = kNormal;
  bool m_sizable = false;
  bool m_hasMinBox = false;
  bool m_hasMaxBox = false;
  int m_textShift = 0;
  int m_textShiftVert = 0;
  QColor m_titleText, m_inactiveTitleText, m_transColor;
  QColor m_barColor{0xCF, 0xCF, 0xCF}, m_menuColor{0xCF, 0xCF, 0xCF};
  QColor m_buttonFace, m_buttonText, m_buttonHilight, m_buttonFocus;
  int m_usesTran = 0;
  bool m_loaded = false;
  bool m_active = false;
  bool m_cursorSet = false;
  Saved m_saved;
  std::unique_ptr<QMenu> m_menu;
};
