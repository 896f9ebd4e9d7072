// skin/cx_skin_button.cpp -- CxSkinButton.
#include "skin/cx_skin_button.h"

#include <qdrawutil.h>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// The text font is the parent's font sized to this cell height, unless SetButtonFont gave one.
constexpr int kTextCellHeight = 14;

// The image with the mask's white pixels made transparent.
QImage MaskedImage(const QImage& image, const QImage& mask) {
  // If the mask's size differs from the image's, the mask is scaled to match, so a mask of any
  // size lines up pixel for pixel.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  QImage m = (mask.size() == image.size() ? mask : mask.scaled(image.size()))
                 .convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    const QRgb* src = reinterpret_cast<const QRgb*>(m.constScanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // Alpha is ignored in the test. Only a pure white mask pixel (RGB FFFFFF) clears the image
      // pixel to fully transparent; every other pixel keeps the image's colour.
      if ((src[x] & 0xFFFFFFu) == 0xFFFFFFu) dst[x] = 0;
    }
  }
  return out;
}

}  // namespace

CxSkinButton::CxSkinButton(QWidget* parent) : QAbstractButton(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);  // the image covers the button
  setFocusPolicy(Qt::StrongFocus);
}

CxSkinButton::~CxSkinButton() = default;

void CxSkinButton::SetSkin(const QImage* normal, const QImage* pressed, const QImage* hover,
                           const QImage* disabled, const QImage* mask, short drawMode, short border,
                           const QCursor* cursor, short focusOffset) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Copies are taken, so the caller's images are no longer needed after this call.
  m_normal = normal ? normal->copy() : QImage();
  m_pressed = pressed ? pressed->copy() : QImage();
  m_hoverImage = hover ? hover->copy() : QImage();
  // A null disabled image falls back to the normal copy, which may itself be null.
  m_disabled = disabled ? disabled->copy() : m_normal;
  // The previous mask is cleared first, so a call without a mask removes any earlier shape.
  m_mask = QImage();

  m_drawMode = skin::ClampDrawMode(drawMode);
  m_border = border;
  m_focusOffset = skin::ClampFocusOffset(focusOffset);

  if (mask != nullptr && !mask->isNull()) {
    m_mask = mask->copy();
    m_region = skin::RegionFromMask(m_mask);
    // An empty region would mean "no mask" to the window system: a button
    // whose mask is all white is simply not there.
    m_emptyMask = m_region.isEmpty();
    if (m_emptyMask) {
      clearMask();
    } else {
      setMask(m_region);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, m_emptyMask);
    // Only in the normal draw mode does the button take the mask's size; other modes keep the
    // current size.
    if (m_drawMode == skin::kDrawNormal) resize(m_mask.size());
  } else {
    m_region = QRegion();
    m_emptyMask = false;
    clearMask();
    // Undoes the mouse transparency that an earlier all-white mask may have set.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }
  if (cursor != nullptr) SetBtnCursor(cursor);
  update();
}

void CxSkinButton::SetToolTipText(const QString& text) { setToolTip(text); }

QColor CxSkinButton::SetTextColor(const QColor& color) {
  QColor old = m_textColor;
  m_textColor = color;
  update();
  return old;
}

void CxSkinButton::SetLatched(int latched) {
  m_latched = latched;
  update();
}

bool CxSkinButton::SetBtnCursor(const QCursor* cursor) {
  if (cursor == nullptr) {
    unsetCursor();
  } else {
    setCursor(*cursor);
  }
  return true;
}

void CxSkinButton::SetButtonFont(const QFont& font) {
  m_font = font;
  update();
}

int CxSkinButton::ReleaseButtonCapture() {
  if (m_captured) {
    setDown(false);
    m_captured = false;
  }
  return 0;
}

QFont CxSkinButton::TextFont() const {
  // Once SetButtonFont or the first paint has set m_font, later changes to the parent's font are
  // no longer picked up.
  if (m_font) return *m_font;
  const QWidget* p = parentWidget();
  return skin::FontWithCellHeight(p ? p->font() : font(), kTextCellHeight);
}

skin::ButtonPicture CxSkinButton::CurrentPicture() const {
  skin::ButtonPaintState s;
  s.latched = m_latched != 0;
  s.enabled = isEnabled();
  s.pressed = isDown();
  s.hover = m_hover;
  s.hasNormal = !m_normal.isNull();
  s.hasPressed = !m_pressed.isNull();
  s.hasHover = !m_hoverImage.isNull();
  s.hasDisabled = !m_disabled.isNull();
  return skin::ChooseButtonPicture(s);
}

std::optional<QPoint> CxSkinButton::TextOrigin() const {
  const QFontMetrics fm(TextFont());
  const QPoint centred =
      skin::CentredTextStart(width(), height(), fm.horizontalAdvance(text()), fm.height());
  return skin::ButtonTextOrigin(m_align, m_offset, centred);
}

void CxSkinButton::DrawBitmapTiled(QPainter& painter, const QImage& image, const QRect& rect) {
  if (image.isNull()) return;
  for (const skin::Blit& b : skin::TileBlits(image.size(), rect)) painter.drawImage(b.target, image, b.source);
}

void CxSkinButton::DrawBitmap(QPainter& painter, const QImage& image, const QRect& rect, int mode,
                              const QImage* mask) {
  // The image is checked before the mode is looked at: no image, or one of
  // width or height 0, draws nothing in any mode.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
  if (mode == skin::kDrawTiled) {
    DrawBitmapTiled(painter, image, rect);
    return;
  }
  // The mask is applied only in the non-tiled modes; tiled drawing returns before this point.
  const QImage src = (mask != nullptr && !mask->isNull()) ? MaskedImage(image, *mask) : image;
  switch (mode) {
    case skin::kDrawNormal:
      // Normal mode draws the image unscaled from its top-left corner, cropped to the rectangle's
      // size.
      painter.drawImage(rect.topLeft(), src, QRect(0, 0, rect.width(), rect.height()));
      break;
    case skin::kDrawStretched:
      painter.drawImage(rect, src);
      break;
    default:
      // Any other mode centres the unscaled image in the rectangle.
      painter.drawImage(rect.topLeft() + skin::CentredOffset(rect.size(), src.size()), src);
      break;
  }
}

void CxSkinButton::paintEvent(QPaintEvent*) {
  // A button with an all-white mask paints nothing.
  if (m_emptyMask) return;
  QPainter p(this);
  if (!m_font) m_font = TextFont();
  p.setFont(*m_font);
  const QFontMetrics fm(*m_font);
  QRect r = rect();
  const QImage* mask = m_mask.isNull() ? nullptr : &m_mask;
  const QColor face = palette().color(QPalette::Button);

  auto paintImage = [&](const QImage& img) {
    if (img.isNull()) {
      p.fillRect(r, face);
    } else {
      // With a mask, the window colour is painted first, because the masked pixels are transparent
      // and the button is marked as painting opaquely.
      if (mask != nullptr) p.fillRect(r, palette().color(QPalette::Window));
      DrawBitmap(p, img, r, m_drawMode, mask);
    }
  };

  const skin::ButtonPicture picture = CurrentPicture();
  const QImage* image = nullptr;
  switch (picture) {
    case skin::ButtonPicture::Normal: image = &m_normal; break;
    case skin::ButtonPicture::Pressed: image = &m_pressed; break;
    case skin::ButtonPicture::Hover: image = &m_hoverImage; break;
    case skin::ButtonPicture::Disabled: image = &m_disabled; break;
    case skin::ButtonPicture::Face: break;
  }
  // For the Face picture no image is chosen, so the button fills with the palette's button colour.
  static const QImage kNone;
  paintImage(image ? *image : kNone);
  // A latched button shows its picture only, with no edge, focus frame or text.
  if (m_latched != 0) return;

  const bool enabled = isEnabled();
  if (m_border != 0) qDrawWinPanel(&p, r, palette(), enabled && isDown());
  if (enabled && hasFocus() && m_focusOffset > 0) {
    // The rectangle is inset only while a focus frame is drawn, so the text below is clipped to
    // the inset area then, and to the whole button otherwise.
    r.adjust(m_focusOffset, m_focusOffset, -m_focusOffset, -m_focusOffset);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = r;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
  const std::optional<QPoint> origin = TextOrigin();
  if (origin && !text().isEmpty()) {
    p.setClipRect(r);
    p.setPen(enabled ? m_textColor : m_disabledTextColor);
    // The origin is the top of the text, so the ascent is added to get the baseline.
    p.drawText(origin->x(), origin->y() + fm.ascent(), text());
  }
}

void CxSkinButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A left press drops the hover look so that the pressed picture can show.
    if (m_hover) {
      m_hover = false;
      update();
    }
    m_captured = true;
  }
  QAbstractButton::mousePressEvent(event);
}

void CxSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_captured = false;
  QAbstractButton::mouseReleaseEvent(event);
}

void CxSkinButton::mouseMoveEvent(QMouseEvent* event) {
  // While held, QAbstractButton keeps the button down only over it.
  if (!m_captured && !m_hover && rect().contains(event->pos())) {
    // Hover is only turned on while no left press is held, so a held button never changes to its
    // hover picture.
    m_hover = true;
    update();
  }
  QAbstractButton::mouseMoveEvent(event);
}

void CxSkinButton::leaveEvent(QEvent* event) {
  m_hover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CxSkinButton::focusOutEvent(QFocusEvent* event) {
  // Losing focus in the middle of a press releases it, so the button does not stay drawn down.
  if (m_captured) {
    m_captured = false;
    setDown(false);
  }
  QAbstractButton::focusOutEvent(event);
}

bool CxSkinButton::hitButton(const QPoint& pos) const {
  // With a mask, only the mask's region takes clicks; with an all-white mask, nothing does.
  if (m_emptyMask) return false;
  if (!m_region.isEmpty()) return m_region.contains(pos);
  return rect().contains(pos);
}
