// player/strip/replayer_slider.cpp -- CReplayerSlider.
#include "player/strip/replayer_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <cstdint>
#include <cstdlib>

#include "platform/profile/profile.h"
#include "skin/mem_dc.h"
#include "skin/skin_geometry.h"
#include "skin/skin_seams.h"

namespace {

// A key equal to this value makes LoadSliderImage take the key colour from the image itself, at
// (px, py), or at (0, 0) when that point lies outside the image.
constexpr QRgb kColorFromPixel = 0xFF000000u;  // "take the key colour from the image"
// Buffer length passed to GetProfileString for each image name read from the skin file.
constexpr size_t kNameBuffer = 64;

// Loads a BMP file; with transparent set, pixels of the key colour (or of
// the colour at (px, py)) become see-through.
bool LoadSliderImage(const char* file, bool transparent, QRgb key, int px, int py, QImage* out) {
  QImage img;
  // Fails on a null name, a file that cannot be read as BMP, or an empty image; out is left
  // untouched on every failure.
  if (file == nullptr || !img.load(QString::fromLocal8Bit(file), "BMP") || img.isNull()) return false;
  // Thirty-two-bit pixels let each scan line be read as a row of QRgb below.
  img = img.convertToFormat(QImage::Format_RGB32);
  if (transparent) {
    // The key is read before the alpha conversion, so it is the opaque colour of that pixel.
    if (key == kColorFromPixel) key = img.valid(px, py) ? img.pixel(px, py) : img.pixel(0, 0);
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if ((row[x] & 0xFFFFFFu) == (key & 0xFFFFFFu)) row[x] = 0;
    }
  }
  *out = img;
  return true;
}

// The image widened to width by repeating its last two columns.
QImage Widened(const QImage& image, int width) {
  // A null image, or one already as wide as asked, comes back unchanged; the image is never
  // narrowed.
  if (image.isNull() || image.width() >= width) return image;
  QImage out(width, image.height(), image.format());
  // Whatever the blits below leave uncovered stays transparent.
  out.fill(Qt::transparent);
  QPainter p(&out);
  // Source mode copies each pixel, alpha included, instead of blending it onto the transparent
  // fill.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (const skin::Blit& b : skin::RepeatLastColumnsBlits(image.size(), out.size(), 2)) {
    p.drawImage(b.target, image, b.source);
  }
  return out;
}

}  // namespace

// Example: range 0..1000, channel 200, no margins, thumb 20: start 10, travel 180, so pos 500
// gives 180 * 500 / 1000 + 10 = 100; the 64-bit product keeps travel * pos from overflowing.
int SliderGeometry::PixelFromPos(int pos) const {
  const int start = marginStart + thumb / 2;
  const int travel = Travel();
  const int64_t range = int64_t(maximum) - minimum;
  // An empty range would divide by zero, so every position then sits at the first centre.
  if (travel <= 0 || range == 0) return start;
  return int(int64_t(travel) * (int64_t(pos) - minimum) / range) + start;
}

// Inverse of PixelFromPos, truncating toward zero and not clamped: with the example above, pixel
// 100 gives (100 - 10) * 1000 / 180 = 500, and pixel 0 gives -55.
int SliderGeometry::PosFromPixel(int pixel) const {
  const int travel = Travel();
  if (travel <= 0) return minimum;
  const int64_t range = int64_t(maximum) - minimum;
  return int(minimum + (int64_t(pixel) - marginStart - thumb / 2) * range / travel);
}

// Upper bound first, so when minimum exceeds maximum the result is the minimum.
int SliderGeometry::ClampPos(int pos) const {
  if (pos > maximum) pos = maximum;
  if (pos < minimum) pos = minimum;
  return pos;
}

// With channel 200 and thumb 20 the centre stays within 10..190; when the channel is too small the
// upper bound wins.
int SliderGeometry::ClampCentre(int pixel) const {
  if (pixel < marginStart + thumb / 2) pixel = marginStart + thumb / 2;
  if (pixel > channel - marginEnd - thumb / 2) pixel = channel - marginEnd - thumb / 2;
  return pixel;
}

// Example with thumb 20 and centre 100: a click at 105 keeps a grip of 5 so the thumb does not
// jump, a click at 150 gives 0 and the centre moves to 150.
int SliderGeometry::DragOffset(int pixel, int centre) const {
  return std::abs(pixel - centre) > thumb / 2 ? 0 : pixel - centre;
}

CReplayerSlider::CReplayerSlider(QWidget* parent) : QWidget(parent) {
  // Click focus only; the slider has no key handling.
  setFocusPolicy(Qt::ClickFocus);
  // Every paint covers the whole widget, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CReplayerSlider::~CReplayerSlider() = default;

bool CReplayerSlider::Create(const QRect& rect, QWidget* parent, int id) {
  m_id = id;
  setParent(parent);
  skin::SetControlId(this, id);
  setGeometry(rect);
  // m_client is in the widget's own coordinates, starting at (0, 0).
  m_client = QRect(QPoint(0, 0), rect.size());
  show();
  return true;
}

void CReplayerSlider::SetRange(int minimum, int maximum, bool redraw) {
  // Only the second call repaints, so the range change draws once.
  SetRangeMin(minimum, false);
  SetRangeMax(maximum, redraw);
}

void CReplayerSlider::SetRangeMin(int minimum, bool redraw) {
  m_min = minimum;
  if (redraw) update();
}

void CReplayerSlider::SetRangeMax(int maximum, bool redraw) {
  m_max = maximum;
  if (redraw) update();
}

void CReplayerSlider::GetRange(int* minimum, int* maximum) const {
  if (minimum) *minimum = m_min;
  if (maximum) *maximum = m_max;
}

void CReplayerSlider::SetPos(int pos) {
  // The position is clamped to the range as it is now; changing the range later does not clamp it
  // again.
  m_pos = Geometry().ClampPos(pos);
  update();
}

int CReplayerSlider::SetPageSize(int size) {
  const int old = m_page;
  m_page = size;
  return old;
}

void CReplayerSlider::SetMargin(int left, int top, int right, int bottom) {
  m_marginLeft = left;
  m_marginTop = top;
  m_marginRight = right;
  m_marginBottom = bottom;
}

// Ending the drag here also means the release that follows emits no seekRequested, because
// mouseReleaseEvent ignores a disabled slider.
void CReplayerSlider::Enable(bool enable) {
  m_enabled = enable;
  if (!enable && m_dragging) {
    m_dragging = false;
    if (mouseGrabber() == this) releaseMouse();
  }
  update();
}

// Built from the current fields on each call; a vertical slider uses heights and the top and
// bottom margins.
SliderGeometry CReplayerSlider::Geometry() const {
  SliderGeometry g;
  g.minimum = m_min;
  g.maximum = m_max;
  if (m_vertical) {
    g.channel = m_channelHeight;
    g.thumb = m_thumbHeight;
    g.marginStart = m_marginTop;
    g.marginEnd = m_marginBottom;
  } else {
    g.channel = m_channelWidth;
    g.thumb = m_thumbWidth;
    g.marginStart = m_marginLeft;
    g.marginEnd = m_marginRight;
  }
  return g;
}

void CReplayerSlider::LoadSkin(const std::string& folder, const std::string& name) {
  const std::string file = folder + name;
  auto image = [&](const char* key) {
    // The value is read from the profile file folder + name and always prefixed with folder + "/",
    // so an absent key gives a path that fails to load, never the empty name that unloads.
    return folder + "/" + profile::GetProfileString("MainSettings", key, "", kNameBuffer, file);
  };
  const std::string track = image("Slider_Slider_Up"), activeTrack = image("Slider_Slider_Over");
  const std::string thumb = image("Slider_Thumb_Up"), activeThumb = image("Slider_Thumb_Over");
  // Transparency is off, so the key colour and pixel arguments are not used.
  SetBitmapChannel(track.c_str(), activeTrack.c_str(), false, kColorFromPixel, 0, 0);
  SetBitmapThumb(thumb.c_str(), activeThumb.c_str(), false, kColorFromPixel, 0, 0);
}

bool CReplayerSlider::SetBitmapChannel(const char* file, const char* activeFile, bool transparent,
                                       QRgb transparentColor, int pixelX, int pixelY) {
  // Everything is cleared first, so a failed load leaves no track at all rather than the previous
  // one.
  m_track = QImage();
  m_activeTrack = QImage();
  m_trackLoaded = false;
  m_hasActiveTrack = false;
  if (file == nullptr || *file == '\0') return true;
  if (!LoadSliderImage(file, transparent, transparentColor, pixelX, pixelY, &m_track)) return false;
  if (activeFile != nullptr && *activeFile != '\0') {
    if (!LoadSliderImage(activeFile, transparent, transparentColor, pixelX, pixelY, &m_activeTrack)) {
      // A failing "over" image drops the main image too, and the track stays unloaded.
      m_track = QImage();
      return false;
    }
    m_hasActiveTrack = true;
  }
  m_channelWidth = m_track.width();
  m_channelHeight = m_track.height();
  // The widget takes the image's size; a later SetChannelWidth and setGeometry from the strip can
  // change it again.
  resize(m_track.size());
  m_client = rect();
  m_trackTransparent = transparent;
  m_trackLoaded = true;
  update();
  return true;
}

bool CReplayerSlider::SetBitmapThumb(const char* file, const char* activeFile, bool transparent,
                                     QRgb transparentColor, int pixelX, int pixelY) {
  m_thumb = QImage();
  m_activeThumb = QImage();
  m_thumbLoaded = false;
  m_hasActiveThumb = false;
  if (file == nullptr || *file == '\0') return true;
  if (!LoadSliderImage(file, transparent, transparentColor, pixelX, pixelY, &m_thumb)) return false;
  if (activeFile != nullptr && *activeFile != '\0') {
    if (!LoadSliderImage(activeFile, transparent, transparentColor, pixelX, pixelY, &m_activeThumb)) {
      m_thumb = QImage();
      return false;
    }
    m_hasActiveThumb = true;
  }
  m_thumbWidth = m_thumb.width();
  m_thumbHeight = m_thumb.height();
  // With no track, the channel takes the widget's present size.
  if (!m_trackLoaded) {
    m_client = rect();
    m_channelWidth = m_client.width();
    m_channelHeight = m_client.height();
  }
  m_thumbTransparent = transparent;
  m_thumbLoaded = true;
  update();
  return true;
}

void CReplayerSlider::SetChannelWidth(const QRect& rect) {
  // Negative widths become 0; the channel height is left as it was.
  m_channelWidth = std::max(0, rect.width());
  m_client.setWidth(m_channelWidth);
}

void CReplayerSlider::SetDrawFocusRect(bool draw, bool redraw) {
  m_drawFocusRect = draw;
  if (redraw) update();
}

void CReplayerSlider::OnDestroy() {
  m_thumb = m_activeThumb = m_track = m_activeTrack = QImage();
}

void CReplayerSlider::Draw(QPainter& p) const {
  const QRect client = rect();
  if (m_trackLoaded) {
    if (m_vertical) {
      p.drawImage(QPoint(0, 0), m_track);
      if (m_hasActiveTrack && m_enabled) {
        // The active track covers from the top down to the thumb's centre.
        const int px = PixelFromPos(m_pos);
        p.drawImage(QPoint(0, 0), m_activeTrack, QRect(0, 0, m_activeTrack.width(), px));
      }
    } else {
      // The track fills the channel, widened by its last two columns; the
      // part left of the thumb's centre shows the active track.
      const int width = std::max(client.width(), m_channelWidth);
      p.drawImage(QPoint(0, 0), Widened(m_track, width));
      if (m_hasActiveTrack && m_enabled) {
        const int px = PixelFromPos(m_pos);
        // max keeps the source width from going negative.
        p.drawImage(QPoint(0, 0), Widened(m_activeTrack, width), QRect(0, 0, std::max(0, px), m_channelHeight));
      }
    }
  }
  if (m_thumbLoaded && m_enabled) {
    // The "over" thumb shows only while dragging; a disabled slider draws no thumb.
    const QImage& thumb = (m_hasActiveThumb && m_dragging) ? m_activeThumb : m_thumb;
    const int centre = PixelFromPos(m_pos);
    // Across the axis the thumb is placed at the left (or top) margin.
    const QPoint at = m_vertical ? QPoint(m_marginLeft, centre - m_thumbHeight / 2)
                                 : QPoint(centre - m_thumbWidth / 2, m_marginTop);
    p.drawImage(at, thumb);
  }
}

QImage CReplayerSlider::Render() const {
  // At least 1 by 1, so a widget with no size still gives a valid image, filled with the window
  // colour before drawing.
  QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  QPainter p(&image);
  Draw(p);
  return image;
}

void CReplayerSlider::paintEvent(QPaintEvent*) {
  QPainter paint(this);
  paint.setBackground(palette().window());
  const QRect area = rect();
  CMemDC mem(&paint, &area, m_trackTransparent || !m_trackLoaded);
  Draw(mem.dc());
  // The strip turns this off in Init, so there the frame never shows.
  if (m_drawFocusRect && m_hasFocus && m_enabled) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = area;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &mem.dc(), this);
  }
}

void CReplayerSlider::DragTo(int pixel) {
  if (!m_dragging || !m_enabled) return;
  const SliderGeometry g = Geometry();
  // The centre follows the pointer minus the grip taken at the press, kept within the channel.
  const int centre = g.ClampCentre(pixel - m_dragOffset);
  // A move that leaves the centre on the pixel it already has sets nothing and emits nothing.
  if (centre != g.PixelFromPos(m_pos)) {
    SetPos(g.PosFromPixel(centre));
    emit positionMoved(m_id, m_pos);
  }
}

void CReplayerSlider::mousePressEvent(QMouseEvent* event) {
  if (!m_enabled || event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  m_dragging = true;
  const int at = Along(event->pos());
  // The grip is measured before DragTo, so pressing on the thumb keeps it under the pointer while
  // pressing elsewhere centres it there.
  m_dragOffset = Geometry().DragOffset(at, PixelFromPos(m_pos));
  DragTo(at);
  update();
}

// DragTo ignores moves when no drag is under way.
void CReplayerSlider::mouseMoveEvent(QMouseEvent* event) { DragTo(Along(event->pos())); }

void CReplayerSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_enabled || event->button() != Qt::LeftButton) return;
  // Dragging ends before the repaint so the normal thumb is drawn, and the seek carries the last
  // position set, even when the thumb never moved.
  m_dragging = false;
  update();
  emit seekRequested(m_id, m_pos);
}

void CReplayerSlider::focusInEvent(QFocusEvent* event) {
  // Read by paintEvent for the focus frame.
  m_hasFocus = true;
  update();
  QWidget::focusInEvent(event);
}

void CReplayerSlider::focusOutEvent(QFocusEvent* event) {
  m_hasFocus = false;
  update();
  QWidget::focusOutEvent(event);
}
