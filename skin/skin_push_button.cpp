// skin/skin_push_button.cpp -- CButtonSkin and CSkinButton.
#include "skin/skin_push_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/profile/profile.h"
#include "skin/path_helpers.h"
#include "skin/skin_geometry.h"

namespace {
// Section that every key LoadSkin reads is looked up in.
constexpr const char* kButtons = "Buttons";
// Pen for the text of a disabled skinned button; an enabled one uses the palette colour captured
// in the constructor.
const QColor kDisabledText(0x64, 0x64, 0x64);
}  // namespace

bool CButtonSkin::LoadSkin(const std::string& iniPath) {
  // The image and the loaded flag are reset before anything is read, so a failed reload never
  // leaves an earlier image marked loaded.
  image.DeleteObject();
  loaded = false;
  const profile::ProfileFile ini(iniPath);
  const std::string value = ini.GetString(kButtons, "Bitmap", "", kSkinPathValueSize);
  const std::string file = skin_file_beside(iniPath, value);
  // On failure the border fields and trans keep whatever values they held before the call.
  if (file.empty() || !image.LoadImage(file, 0)) return false;
  // A missing key reads as 0; each border then goes through ClampSkinCoordinate before it is
  // stored.
  auto border = [&](const char* key) { return skin::ClampSkinCoordinate(ini.GetInt(kButtons, key, 0)); };
  topHeight = border("TopHeight");
  bottomHeight = border("BottomHeight");
  leftWidth = border("LeftWidth");
  rightWidth = border("RightWidth");
  trans = ini.GetInt(kButtons, "Trans", 0);
  // Set only after the image and every border are in place.
  loaded = true;
  return true;
}

bool CButtonSkin::DrawCell(QPainter& painter, const QRect& dest, int state) const {
  // A state with no cell gives an empty optional: nothing is drawn, yet the answer is still true.
  const std::optional<int> cell = skin::CellForDrawState(state);
  if (cell) DrawSkin(painter, dest, skin::ButtonSkinCell(image.Image().size(), *cell));
  return true;
}

bool CButtonSkin::DrawSkin(QPainter& painter, const QRect& dest, const QRect& cell) const {
  const QImage& img = image.Image();
  // Without an image nothing is drawn, and the answer is still true.
  if (img.isNull()) return true;
  for (const skin::StretchBlit& b :
       skin::NineSliceBlits(cell, dest.size(), topHeight, bottomHeight, leftWidth, rightWidth)) {
    // A border wider than its cell reaches past the image: only what lies
    // inside the image is copied.
    const QRect source = b.source.intersected(img.rect());
    if (source.isEmpty()) continue;
    // NineSliceBlits gives targets relative to the cell's destination, so each is moved to dest's
    // corner.
    QRect target = b.target.translated(dest.topLeft());
    // Only a 1:1 blit is shrunk with its clipped source, so its pixels stay in place. Example:
    // source (90,0,20,10) on a 100-wide image clips to (90,0,10,10), and target (0,0,20,10) at
    // dest (5,5) becomes (5,5,10,10). A stretched blit spreads its clipped source over the whole
    // target.
    if (source != b.source && b.source.size() == b.target.size()) {
      target = QRect(target.topLeft() + (source.topLeft() - b.source.topLeft()), source.size());
    }
    painter.drawImage(target, img, source);
  }
  return true;
}

QImage CButtonSkin::RenderState(int state, QSize size) const {
  // A zero or negative size gives a null image.
  if (size.width() <= 0 || size.height() <= 0) return QImage();
  QImage out(size, QImage::Format_RGB32);
  // Black, not the transparent magenta, so pixels that no cell covers count as part of the shape.
  out.fill(Qt::black);
  QPainter painter(&out);
  DrawCell(painter, QRect(QPoint(0, 0), size), state);
  return out;
}

CSkinButton::CSkinButton(QWidget* parent) : QPushButton(parent) {
  // Lets mouseMoveEvent arrive with no button held, which is what drives hover.
  setMouseTracking(true);
  // Palette colours are read once here; later palette changes are not followed.
  m_faceColor = palette().color(QPalette::Button);
  m_textColor = palette().color(QPalette::ButtonText);
}

CSkinButton::~CSkinButton() = default;

void CSkinButton::SetButtonSkin(CButtonSkin* skin) {
  // The skin is not owned; the shape is rebuilt at once for the new skin.
  m_skin = skin;
  SkinChanged();
}

void CSkinButton::SkinChanged() {
  UpdateShape();
  update();
}

void CSkinButton::UpdateShape() {
  m_emptyShape = false;
  if (!Skinned()) {
    m_shape = QRegion();
    clearMask();
  } else {
    // The shape always follows the normal cell (state 0), rendered at the current size, whatever
    // state is shown.
    m_shape = skin::RegionFromMask(m_skin->RenderState(0, size()), CButtonSkin::kTransparent);
    // An empty mask means "no mask" to the window system: a face that is
    // all magenta leaves no button at all.
    m_emptyShape = m_shape.isEmpty();
    if (m_emptyShape) {
      clearMask();
    } else {
      setMask(m_shape);
    }
  }
  // A face that is all magenta lets mouse events through to the widget beneath; any other case
  // takes them again.
  setAttribute(Qt::WA_TransparentForMouseEvents, m_emptyShape);
}

bool CSkinButton::EnableButton(bool enable) {
  setEnabled(enable);
  repaint();
  return true;
}

bool CSkinButton::SetRoundShape() {
  // A fixed 50x50 ellipse, whatever the widget's size; the next resize or SkinChanged replaces it
  // through UpdateShape.
  m_shape = QRegion(0, 0, 50, 50, QRegion::Ellipse);
  m_emptyShape = false;
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setMask(m_shape);
  update();
  return true;
}

int CSkinButton::DrawState() const {
  return skin::PushButtonDrawState(isEnabled(), m_hover, m_pressed, hasFocus());
}

void CSkinButton::paintEvent(QPaintEvent* event) {
  if (!Skinned()) {
    QPushButton::paintEvent(event);
    return;
  }
  // A skinned button with no shape draws nothing at all.
  if (m_emptyShape) return;
  QPainter p(this);
  p.setClipRegion(m_shape);
  // The face is rendered afresh, at the current size, on every paint.
  p.drawImage(QPoint(0, 0), m_skin->RenderState(DrawState(), size()));
  // Clipping is turned off before the text is drawn, so the text is not cut to the shape.
  p.setClipping(false);
  const QWidget* parent = parentWidget();
  p.setFont(parent != nullptr ? parent->font() : font());
  p.setPen(isEnabled() ? m_textColor : kDisabledText);
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CSkinButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  UpdateShape();
}

void CSkinButton::Press() {
  // Hover is set too, so a press made with Space also ends in a click unless hover is lost before
  // release.
  m_pressed = true;
  m_hover = true;
  // Only the unskinned painting uses the down state; skinned painting goes by m_pressed.
  setDown(true);  // the usual push button's look when there is no skin
  repaint();
  // Focus moves here for Space presses as well, with the mouse as the reason.
  setFocus(Qt::MouseFocusReason);
}

void CSkinButton::Release() {
  m_pressed = false;
  setDown(false);
  // clicked is emitted only while hover still holds. Moving off the shape or leaving the widget
  // clears hover. An unskinned button has an empty shape, so any mouse move while it is held
  // clears hover and the release emits nothing.
  if (m_hover) {
    m_hover = false;
    repaint();
    // The base release handling is never called, so this emit is the button's only click.
    emit clicked(false);
  } else {
    repaint();
  }
}

void CSkinButton::mousePressEvent(QMouseEvent* event) {
  // Other buttons are ignored, so they pass on to the parent.
  if (event->button() == Qt::LeftButton) {
    Press();
    event->accept();
  } else {
    event->ignore();
  }
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Release();
    event->accept();
  } else {
    event->ignore();
  }
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
  // Hover is tested against the shape: a button without one never hovers.
  const bool over = m_shape.contains(event->pos());
  if (over && !m_hover) {
    m_hover = true;
    repaint();
  } else if (!over && m_hover) {
    m_hover = false;
    repaint();
  }
  event->accept();
}

// The press half of a double-click is swallowed and never calls Press.
void CSkinButton::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CSkinButton::leaveEvent(QEvent* event) {
  if (m_hover) {
    m_hover = false;
    update();
  }
  QPushButton::leaveEvent(event);
}

void CSkinButton::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is dropped, so holding Space presses only once.
  if (event->key() == Qt::Key_Space) {
    if (!event->isAutoRepeat()) Press();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void CSkinButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    // A Space release with no matching press, such as one that began before focus arrived, does
    // nothing.
    if (!event->isAutoRepeat() && m_pressed) Release();
    event->accept();
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

void CSkinButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // Repaints at once, so the disabled cell and text colour show without waiting.
  if (event->type() == QEvent::EnabledChange) repaint();
}

bool CSkinButton::hitButton(const QPoint& pos) const {
  // Once m_emptyShape is ruled out, an empty m_shape means the button is unskinned, so the whole
  // rectangle counts as a hit.
  if (m_emptyShape) return false;
  return m_shape.isEmpty() ? rect().contains(pos) : m_shape.contains(pos);
}
