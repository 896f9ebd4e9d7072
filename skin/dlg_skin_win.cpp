// skin/dlg_skin_win.cpp -- CDlgSkinWin.
#include "skin/dlg_skin_win.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/profile/profile.h"
#include "skin/path_helpers.h"
#include "skin/skin_seams.h"

namespace {

// Sections of the skin's ini file.
constexpr const char* kPersonality = "Personality";
constexpr const char* kColours = "Colours";
// Colour values are read as strings of at most this many characters.
constexpr size_t kColourValueSize = 256;

// Alpha is dropped so that colours compare as 24-bit RGB keys.
QRgb Rgb(const QColor& c) { return c.rgb() & 0xFFFFFFu; }

}  // namespace

// Until a skin is loaded, the title and button colours come from the application palette.
CDlgSkinWin::CDlgSkinWin() {
  const QPalette pal = QApplication::palette();
  m_titleText = m_inactiveTitleText = pal.color(QPalette::HighlightedText);
  m_buttonFace = m_buttonHilight = m_buttonFocus = pal.color(QPalette::Button);
  m_buttonText = pal.color(QPalette::ButtonText);
}

// Unhooking restores the installed window's saved flags, margins, size limits and mouse tracking.
CDlgSkinWin::~CDlgSkinWin() { HookWindow(nullptr); }

// The colours other than the bar and menu colours keep their last values.
void CDlgSkinWin::Unload() {
  for (CMyBitmap* b : {&m_top, &m_left, &m_right, &m_bottom, &m_minImage, &m_maxImage, &m_closeImage,
                       &m_restoreImage}) {
    b->DeleteObject();
  }
  m_minRect = m_maxRect = m_closeRect = m_restoreRect = QRect();
  m_barColor = m_menuColor = QColor(0xCF, 0xCF, 0xCF);
  m_loaded = false;
  // An installed window shows no stale shape or frame meanwhile.
  if (QWidget* w = HookedWindow()) {
    w->clearMask();
    w->update();
  }
}

bool CDlgSkinWin::LoadSkin(const std::string& iniPath) {
  // Whatever an earlier load left (also one that failed half way) goes, so
  // that every load starts from nothing.
  Unload();
  const profile::ProfileFile ini(iniPath);
  // The file name is resolved beside the ini file. An empty key, or an image that fails to load,
  // counts as a failure.
  auto loadImage = [&](const char* section, const std::string& key, CMyBitmap* image) {
    const std::string file = skin_file_beside(iniPath, ini.GetString(section, key, "", kSkinPathValueSize));
    return !file.empty() && image->LoadImage(file, 0);
  };

  // All four edge images are required. On failure, whatever loaded stays in memory but m_loaded
  // remains false.
  if (!loadImage(kPersonality, "Dlg_Top", &m_top) || !loadImage(kPersonality, "Dlg_Left", &m_left) ||
      !loadImage(kPersonality, "Dlg_Right", &m_right) || !loadImage(kPersonality, "Dlg_Bottom", &m_bottom)) {
    return false;
  }
  auto coordinate = [&](const char* section, const char* key) {
    return skin::ClampSkinCoordinate(ini.GetInt(section, key, 0));
  };
  auto slices = [&](int length, const char* head, const char* tail) {
    return skin::ComputeEdgeSlices(length, ini.GetInt(kPersonality, head, 0), ini.GetInt(kPersonality, tail, 0));
  };
  m_topS = slices(m_top.GetWidth(), "Dlg_TopTopHeight", "Dlg_TopBotHeight");
  m_leftS = slices(m_left.GetHeight(), "Dlg_LeftTopHeight", "Dlg_LeftBotHeight");
  m_rightS = slices(m_right.GetHeight(), "Dlg_RightTopHeight", "Dlg_RightBotHeight");
  m_bottomS = slices(m_bottom.GetWidth(), "Dlg_BottomTopHeight", "Dlg_BottomBotHeight");

  // The button count is clamped to 0..kMaxButtonSections.
  const int buttonCount = std::clamp(ini.GetInt(kPersonality, "ButtonCount", 0), 0, kMaxButtonSections);
  // Each button image holds its pictures side by side, one button-width apart, as DrawTitleButton
  // reads them.
  const int pictureCount = ini.GetInt(kPersonality, "ButtonImgCount", 3);
  if (buttonCount > 0 && pictureCount < 1) {
    skin::ShowMessageBox(HookedWindow(), skin::Translate("Skin.BadButtonImgCount"),
                         QMessageBox::Warning);
    Unload();
    return false;
  }
  for (int i = 0; i < buttonCount; ++i) {
    const std::string section = "Button" + std::to_string(i);
    CMyBitmap image;
    // One missing button image fails the whole load, and m_loaded stays false.
    if (!loadImage(section.c_str(), "ButtonImage", &image)) return false;
    const int action = ini.GetInt(section, "Action", 0);
    CMyBitmap* target = nullptr;
    QRect* rect = nullptr;
    // Action 0 is close, 2 is minimise, and 1 is maximise for the first such section and restore
    // for every later one, so the last section wins. Any other action is skipped.
    switch (action) {
      case 0: target = &m_closeImage; rect = &m_closeRect; break;
      case 2: target = &m_minImage; rect = &m_minRect; break;
      case 1:
        if (!m_maxImage.IsLoaded()) {
          target = &m_maxImage;
          rect = &m_maxRect;
        } else {
          target = &m_restoreImage;
          rect = &m_restoreRect;
        }
        break;
      default: continue;
    }
    target->DeleteObject();
    // The stored rectangle comes from the section's clamped coordinates and the size of one
    // picture out of pictureCount.
    target->AttachPicture(image.Image(), CEnBitmap::kNoBackground);
    *rect = *skin::StoredTitleButtonRect(coordinate(section.c_str(), "XCoord"), coordinate(section.c_str(), "YCoord"),
                                         target->Image().size(), pictureCount);
  }

  m_textShift = coordinate(kPersonality, "TextShift");
  m_textShiftVert = coordinate(kPersonality, "TextShiftVert");
  const QPalette pal = QApplication::palette();
  auto colour = [&](const char* key, const QColor& def) {
    return skin::ParseSkinColor(ini.GetString(kColours, key, "", kColourValueSize), def);
  };
  m_titleText = colour("TitleText", pal.color(QPalette::HighlightedText));
  m_inactiveTitleText = colour("InactiveTitleText", pal.color(QPalette::HighlightedText));
  // The transparent key is read only when UsesTran is non-zero; otherwise m_transColor keeps its
  // earlier value.
  m_usesTran = ini.GetInt(kPersonality, "UsesTran", 0);
  if (m_usesTran != 0) m_transColor = colour("TransColor", QColor(255, 0, 255));
  m_barColor = colour("BarColor", QColor(0xCF, 0xCF, 0xCF));
  m_menuColor = colour("MenuColor", QColor(0xCF, 0xCF, 0xCF));
  m_buttonFace = colour("ButtonFace", pal.color(QPalette::Button));
  m_buttonText = colour("ButtonText", pal.color(QPalette::ButtonText));
  m_buttonHilight = colour("ButtonHilight", pal.color(QPalette::Button));
  m_buttonFocus = colour("ButtonFocus", pal.color(QPalette::Button));
  m_loaded = true;
  // A window already hooked takes the new skin at once.
  if (IsHooked()) ApplyToWindow();
  return true;
}

bool CDlgSkinWin::InstallSkin(QWidget* window) {
  if (window == nullptr || !window->isWindow() || !m_loaded) return false;
  // Hooking nullptr first always restores the current window, even when it is this same window.
  // The state saved below therefore comes from the window without the skin, not from its frameless
  // look.
  HookWindow(nullptr);
  HookWindow(window);
  const Qt::WindowFlags flags = window->windowFlags();
  m_saved.flags = flags;
  m_saved.margins = window->contentsMargins();
  m_saved.minimumSize = window->minimumSize();
  m_saved.mouseTracking = window->hasMouseTracking();
  m_hasMinBox = flags.testFlag(Qt::WindowMinimizeButtonHint);
  m_hasMaxBox = flags.testFlag(Qt::WindowMaximizeButtonHint);
  // A window is sizable when its minimum and maximum sizes differ and it lacks the fixed-size
  // hint.
  m_sizable = window->minimumSize() != window->maximumSize() && !flags.testFlag(Qt::MSWindowsFixedSizeDialogHint);
  m_state = m_stateBeforeMinimise = kNormal;
  m_active = window->isActiveWindow();
  ClearCodes();
  // The window system draws no frame or buttons of its own any more.
  const bool visible = window->isVisible();
  // Changing the window flags hides a visible window, so it is shown again.
  window->setWindowFlags(flags | Qt::FramelessWindowHint);
  if (visible) window->show();
  window->setMouseTracking(true);
  ApplyToWindow();
  return true;
}

bool CDlgSkinWin::HookWindow(QWidget* window) {
  QWidget* old = HookedWindow();
  // Switching to another window, or to none, first gives the old one back its saved state.
  if (old != nullptr && old != window) RestoreWindow(old);
  return CSubclassWnd::HookWindow(window);
}

void CDlgSkinWin::RestoreWindow(QWidget* window) {
  if (m_cursorSet) window->unsetCursor();
  m_cursorSet = false;
  window->clearMask();
  window->setContentsMargins(m_saved.margins);
  window->setMinimumSize(m_saved.minimumSize);
  window->setMouseTracking(m_saved.mouseTracking);
  // The flags are set only if they differ, because setting them hides the window.
  if (window->windowFlags() != m_saved.flags) {
    const bool visible = window->isVisible();
    window->setWindowFlags(m_saved.flags);
    if (visible) window->show();
  }
  m_menu.reset();
}

// There is no window left to restore, so only the menu and the cursor flag are reset.
void CDlgSkinWin::WindowDestroyed() {
  m_menu.reset();
  m_cursorSet = false;
}

// Each margin is the thickness of the matching edge image.
QMargins CDlgSkinWin::Extents() const {
  return QMargins(m_left.GetWidth(), m_top.GetHeight(), m_right.GetWidth(), m_bottom.GetHeight());
}

void CDlgSkinWin::ApplyToWindow() {
  QWidget* w = HookedWindow();
  if (w == nullptr || !m_loaded) return;
  w->setContentsMargins(Extents());
  if (m_sizable) {
    // For example, a top image 200 wide with left and right edges 5 wide gives a minimum width of
    // 210, unless the saved minimum is larger. The minimum height is the left edge's height plus
    // 20.
    w->setMinimumSize(std::max(m_saved.minimumSize.width(), m_top.GetWidth() + m_left.GetWidth() + m_right.GetWidth()),
                      std::max(m_saved.minimumSize.height(), m_left.GetHeight() + 20));
  }
  m_title = w->windowTitle();
  UpdateShape();
  w->update();
}

void CDlgSkinWin::UpdateShape() {
  QWidget* w = HookedWindow();
  if (w == nullptr) return;
  // There is no shape without a transparent key, or for a window of zero size.
  if (!m_loaded || m_usesTran == 0 || w->width() <= 0 || w->height() <= 0) {
    w->clearMask();
    return;
  }
  // The top, left and right edges drawn over a colour that is not the key;
  // their key-coloured pixels are outside the window, the bottom edge and
  // the inside never are.
  QImage shape(w->size(), QImage::Format_RGB32);
  // The fill is the key's bitwise complement, so the background never equals the key. For example,
  // key FF00FF gives a 00FF00 fill.
  shape.fill(QColor::fromRgb(~Rgb(m_transColor) & 0xFFFFFFu));
  {
    QPainter p(&shape);
    const skin::FrameEdgeBlits edges = skin::FrameEdges(EdgeInput(), w->size());
    for (const skin::Blit& b : edges.top) p.drawImage(b.target, m_top.Image(), b.source);
    for (const skin::Blit& b : edges.left) p.drawImage(b.target, m_left.Image(), b.source);
    for (const skin::Blit& b : edges.right) p.drawImage(b.target, m_right.Image(), b.source);
  }
  const QRegion region = skin::RegionFromMask(shape, Rgb(m_transColor));
  // An empty region would mean no mask to the window system, so the mask is cleared instead.
  if (region.isEmpty()) {
    w->clearMask();
  } else {
    w->setMask(region);
  }
}

skin::FrameEdgeInput CDlgSkinWin::EdgeInput() const {
  skin::FrameEdgeInput in;
  in.top = m_top.Image().size();
  in.left = m_left.Image().size();
  in.right = m_right.Image().size();
  in.bottom = m_bottom.Image().size();
  in.topS = m_topS;
  in.leftS = m_leftS;
  in.rightS = m_rightS;
  in.bottomS = m_bottomS;
  return in;
}

// The restore picture is used only while maximised and only if one was loaded; otherwise the
// maximise picture is used. The image pointer is optional.
QRect CDlgSkinWin::RestoreOrMaximiseStored(const CMyBitmap** image) const {
  if (m_state == kMaximised && m_restoreImage.IsLoaded()) {
    if (image) *image = &m_restoreImage;
    return m_restoreRect;
  }
  if (image) *image = &m_maxImage;
  return m_maxRect;
}

QRect CDlgSkinWin::CloseRect() const {
  const QWidget* w = HookedWindow();
  // The stored rectangle is placed against the window's current width. Without a hooked window the
  // result is empty, and an empty rectangle is never drawn.
  return w ? skin::TitleButtonRect(m_closeRect, w->width()) : QRect();
}

QRect CDlgSkinWin::MinimiseRect() const {
  const QWidget* w = HookedWindow();
  return w ? skin::TitleButtonRect(m_minRect, w->width()) : QRect();
}

QRect CDlgSkinWin::MaximiseRect() const {
  const QWidget* w = HookedWindow();
  return w ? skin::TitleButtonRect(RestoreOrMaximiseStored(nullptr), w->width()) : QRect();
}

QRect CDlgSkinWin::TitleTextRect() const {
  const QWidget* w = HookedWindow();
  if (w == nullptr) return QRect();
  return skin::TitleTextRect(w->width(), m_textShift, m_textShiftVert, m_top.GetWidth(), m_topS.tailStart,
                             m_top.GetHeight());
}

skin::FrameHitInput CDlgSkinWin::HitInput() const {
  skin::FrameHitInput in;
  const QWidget* w = HookedWindow();
  in.window = w ? w->size() : QSize();
  in.close = CloseRect();
  in.minimise = MinimiseRect();
  in.maximise = MaximiseRect();
  in.hasMinBox = m_hasMinBox;
  in.hasMaxBox = m_hasMaxBox;
  in.sizable = m_sizable;
  in.maximised = m_state == kMaximised;
  return in;
}

int CDlgSkinWin::HitTest(QPoint p) const { return skin::FrameHitTest(HitInput(), p); }

void CDlgSkinWin::DrawTitleButton(QPainter& painter, const CMyBitmap& image, const QRect& rect, int code) const {
  if (!image.IsLoaded() || rect.isEmpty()) return;
  // The picture index k depends on the code and on the pressed and hover codes. It selects the
  // slice starting at k times the button width.
  const int k = skin::TitleButtonPicture(code, m_pressedCode, m_hoverCode);
  const QRect source(k * rect.width(), 0, rect.width(), rect.height());
  // The key colour is treated as transparent only when the skin uses one.
  image.DrawPart(painter, rect.x(), rect.y(), source, Rgb(m_transColor), m_usesTran != 0);
}

void CDlgSkinWin::PaintFrame(QPainter& painter) const {
  const QWidget* w = HookedWindow();
  if (w == nullptr || !m_loaded) return;
  const int W = w->width(), H = w->height(), th = m_top.GetHeight();
  const skin::FrameEdgeBlits edges = skin::FrameEdges(EdgeInput(), w->size());
  auto draw = [&](const std::vector<skin::Blit>& blits, const CMyBitmap& image) {
    for (const skin::Blit& b : blits) painter.drawImage(b.target, image.Image(), b.source);
  };
  // Saving and restoring the painter keeps the clip, font and pen from reaching the window's own
  // painting, which follows the frame.
  painter.save();
  // Below the title band: the left, right and bottom edges.
  painter.setClipRect(QRect(0, th, W, std::max(0, H - th)));
  // The left and right edges are drawn in both bands, each time clipped to that band. This keeps
  // the bottom edge out of the title band, and max(0, …) covers a window shorter than the top
  // edge.
  draw(edges.left, m_left);
  draw(edges.right, m_right);
  draw(edges.bottom, m_bottom);
  // The title band: top, left and right edges, the buttons, the title.
  painter.setClipRect(QRect(0, 0, W, th));
  draw(edges.top, m_top);
  draw(edges.left, m_left);
  draw(edges.right, m_right);
  if (m_closeImage.IsLoaded()) DrawTitleButton(painter, m_closeImage, CloseRect(), skin::kHtClose);
  // The minimise and maximise buttons are drawn only when the window's flags had those boxes.
  if (m_hasMinBox) DrawTitleButton(painter, m_minImage, MinimiseRect(), skin::kHtMinButton);
  if (m_hasMaxBox) {
    const CMyBitmap* image = nullptr;
    RestoreOrMaximiseStored(&image);
    DrawTitleButton(painter, *image, MaximiseRect(), skin::kHtMaxButton);
  }
  // A cached title that is empty falls back to the window's current title.
  const QString title = m_title.isEmpty() ? w->windowTitle() : m_title;
  const QRect textRect = TitleTextRect();
  if (!title.isEmpty() && !textRect.isEmpty()) {
    painter.setFont(w->font());
    painter.setPen(m_active ? m_titleText : m_inactiveTitleText);
    const QFontMetrics fm(w->font());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fm.elidedText(title, Qt::ElideRight, textRect.width()));
  }
  painter.restore();
}

void CDlgSkinWin::RepaintFrame() {
  if (QWidget* w = HookedWindow()) w->update();
}

void CDlgSkinWin::SetHover(int code) {
  m_hoverCode = code;
  // The frame is repainted only when the hover code actually changes.
  if (m_hoverCode != m_lastHoverCode) {
    m_lastHoverCode = m_hoverCode;
    RepaintFrame();
  }
}

void CDlgSkinWin::ClearCodes() {
  m_hoverCode = m_pressedCode = m_lastHoverCode = m_pressStartCode = 0;
}

void CDlgSkinWin::Maximise() {
  QWidget* w = HookedWindow();
  if (w == nullptr || m_state == kMaximised) return;
  QScreen* screen = w->screen() != nullptr ? w->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Maximising just sets the geometry to the screen's available area, not the window system's
  // maximised state. The old geometry is kept for Restore. With no screen at all, nothing happens.
  m_restoreGeometry = w->geometry();
  m_state = kMaximised;
  w->setGeometry(screen->availableGeometry());
  RepaintFrame();
}

void CDlgSkinWin::Minimise() {
  QWidget* w = HookedWindow();
  if (w == nullptr || m_state == kMinimised) return;
  // Remembers the state to return to, so a maximised window comes back maximised.
  m_stateBeforeMinimise = m_state;
  m_state = kMinimised;
  w->showMinimized();
}

void CDlgSkinWin::Restore() {
  QWidget* w = HookedWindow();
  if (w == nullptr) return;
  // From maximised, the saved geometry is put back. From minimised, the earlier state returns. In
  // the normal state, nothing happens.
  if (m_state == kMaximised) {
    w->setGeometry(m_restoreGeometry);
    m_state = kNormal;
    RepaintFrame();
  } else if (m_state == kMinimised) {
    m_state = m_stateBeforeMinimise;
    w->showNormal();
    RepaintFrame();
  }
}

void CDlgSkinWin::ToggleMaximise() {
  if (m_state == kMaximised) {
    Restore();
  } else {
    Maximise();
  }
  // Clears the codes so that no button shows a pressed or hover look after the geometry change.
  ClearCodes();
}

void CDlgSkinWin::SysCommand(int id) {
  QWidget* w = HookedWindow();
  if (w == nullptr) return;
  switch (id) {
    case kScMaximize: Maximise(); break;
    case kScMinimize: Minimise(); break;
    case kScRestore: Restore(); break;
    case kScClose: w->close(); break;
    case kScMove:
      // Moving and sizing are offered only in the normal state. Sizing always starts from the
      // bottom-right corner.
      if (m_state == kNormal && w->windowHandle() != nullptr) w->windowHandle()->startSystemMove();
      break;
    case kScSize:
      if (m_state == kNormal && m_sizable && w->windowHandle() != nullptr) {
        w->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      }
      break;
    default: break;
  }
  ClearCodes();
  RepaintFrame();
}

QMenu* CDlgSkinWin::SystemMenu() {
  // The menu is built once, with translated labels; the entry with a null key becomes a separator.
  // Each action's data holds its command id, which is read below.
  if (!m_menu) {
    m_menu = std::make_unique<QMenu>();
    struct Item {
      const char* key;
      int id;
    };
    const Item items[] = {{"SysMenu.Restore", kScRestore}, {"SysMenu.Move", kScMove},
                          {"SysMenu.Size", kScSize},       {"SysMenu.Minimize", kScMinimize},
                          {"SysMenu.Maximize", kScMaximize}, {nullptr, 0},
                          {"SysMenu.Close", kScClose}};
    for (const Item& item : items) {
      if (item.key == nullptr) {
        m_menu->addSeparator();
        continue;
      }
      QAction* action = m_menu->addAction(skin::Translate(item.key));
      action->setData(item.id);
      const int id = item.id;
      QObject::connect(action, &QAction::triggered, this, [this, id] { SysCommand(id); });
    }
  }
  // What each command can do in the window's present state.
  for (QAction* action : m_menu->actions()) {
    switch (action->data().toInt()) {
      case kScRestore: action->setEnabled(m_state != kNormal); break;
      case kScMove: action->setEnabled(m_state == kNormal); break;
      case kScSize: action->setEnabled(m_state == kNormal && m_sizable); break;
      case kScMinimize: action->setEnabled(m_hasMinBox && m_state != kMinimised); break;
      case kScMaximize: action->setEnabled(m_hasMaxBox && m_state != kMaximised); break;
      default: break;
    }
  }
  return m_menu.get();
}

bool CDlgSkinWin::OnMouse(QEvent* event) {
  QWidget* w = HookedWindow();
  auto* me = static_cast<QMouseEvent*>(event);
  // The same hit code decides the cursor, the hover look and the press handling.
  const int code = HitTest(me->pos());
  // A maximised window can be neither moved nor sized from its frame.
  const bool moveOrSize = (skin::IsBorderHit(code) || code == skin::kHtCaption) && m_state != kMaximised;

  // The cursor shows where the window can be sized.
  if (event->type() == QEvent::MouseMove) {
    if (moveOrSize && skin::IsBorderHit(code)) {
      w->setCursor(skin::CursorForHit(code));
      m_cursorSet = true;
    } else if (m_cursorSet) {
      w->unsetCursor();
      m_cursorSet = false;
    }
  }

  switch (event->type()) {
    case QEvent::MouseMove:
      // Moves over the client area go on to the window, and any frame hover is cleared.
      if (code == skin::kHtClient) {
        SetHover(0);
        return Default();
      }
      // Any move over the frame drops the pressed look.
      m_pressedCode = 0;
      SetHover(code);
      return true;
    case QEvent::MouseButtonPress:
      if (me->button() == Qt::LeftButton) {
        // The code at the press is kept, and the release compares against it.
        m_pressStartCode = code;
        if (code == skin::kHtClient) return Default();
        m_pressedCode = m_hoverCode = m_lastHoverCode = code;
        RepaintFrame();
        // Caption and border presses hand the move or resize to the window system.
        if (moveOrSize && w->windowHandle() != nullptr) {
          if (code == skin::kHtCaption) {
            w->windowHandle()->startSystemMove();
          } else {
            w->windowHandle()->startSystemResize(skin::EdgesForHit(code));
          }
        }
        return true;
      }
      if (me->button() == Qt::RightButton && code != skin::kHtClient) {
        // A right press on the caption opens the system menu at the cursor. Right presses on other
        // frame parts are swallowed.
        if (code == skin::kHtCaption) SystemMenu()->popup(me->globalPos());
        return true;
      }
      return code == skin::kHtClient ? Default() : true;
    case QEvent::MouseButtonRelease: {
      if (me->button() != Qt::LeftButton) return code == skin::kHtClient ? Default() : true;
      const int started = m_pressStartCode;
      m_pressStartCode = 0;
      // A release with no frame press behind it goes to the window only if it lands on the client
      // area.
      if (started == skin::kHtClient || started == 0) return code == skin::kHtClient ? Default() : true;
      m_pressedCode = 0;
      // A title button acts when the button goes up where it went down.
      if (code == started) {
        // For example, a press on close released over the caption does nothing but repaint.
        if (code == skin::kHtClose) {
          w->close();
          return true;
        }
        if (code == skin::kHtMinButton) {
          Minimise();
          ClearCodes();
        } else if (code == skin::kHtMaxButton) {
          ToggleMaximise();
        }
      }
      RepaintFrame();
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (code == skin::kHtClient) return Default();
      // A left double click on the caption toggles maximise only for sizable windows.
      if (me->button() == Qt::LeftButton && code == skin::kHtCaption && m_sizable) {
        ToggleMaximise();
        RepaintFrame();
      }
      return true;
    default:
      return Default();
  }
}

bool CDlgSkinWin::WindowProc(QEvent* event) {
  QWidget* w = HookedWindow();
  // Without a window or a loaded skin, every event passes straight through.
  if (w == nullptr || !m_loaded) return Default();
  switch (event->type()) {
    case QEvent::Resize:
      // A new size needs a new shape, because the edges stretch or tile with the size.
      UpdateShape();
      w->update();
      return Default();
    case QEvent::ActivationChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      m_active = w->isActiveWindow();
      RepaintFrame();
      return Default();
    case QEvent::WindowTitleChange:
      m_title = w->windowTitle();
      RepaintFrame();
      return Default();
    case QEvent::WindowStateChange:
      // Back from minimised through the window system (a task bar).
      if (m_state == kMinimised && !w->isMinimized()) {
        // The window system has brought the window back, so the state from before minimising
        // returns.
        m_state = m_stateBeforeMinimise;
        RepaintFrame();
      }
      return Default();
    case QEvent::Paint: {
      QPainter painter(w);
      PaintFrame(painter);
      return Default();  // the window paints its contents after the frame
    }
    case QEvent::Leave:
      SetHover(0);
      if (m_cursorSet) {
        w->unsetCursor();
        m_cursorSet = false;
      }
      return Default();
    // A context menu event over any frame part is swallowed.
    case QEvent::ContextMenu:
      // The caption's right button opens the system menu instead.
      return HitTest(static_cast<QContextMenuEvent*>(event)->pos()) != skin::kHtClient ? true : Default();
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return OnMouse(event);
    default:
      return Default();
  }
}
