/*
 * Implements one pane: a widget showing the latest picture a port hands in from its own thread, or
 * a centred logo when there is none, with status text and indicator icons on top and a drag
 * rectangle in draw mode. present() scales the picture to the size resizeEvent last published in
 * target_size_. It stores it in a one-picture slot under slot_mutex_ and queues takePending
 * through PostQueued only while no take is outstanding, so a newer picture replaces an untaken one
 * and counts it as dropped. clear() travels through the same slot, while clearPicture() bumps
 * clear_epoch_ so that present calls already under way discard their picture. The scaling mode is
 * one atomic shared by all panes.
 */
#include "platform/vantrel/vantrel_pane.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include "platform/post/post_queued.h"
#include "platform/vantrel/vantrel.h"

namespace {

// Atomic because ports' threads read it in present while the user-interface thread may set it.
std::atomic<VantrelScaling> g_scaling{VantrelScaling::PresentPort};

// A picture painted later than this after it was handed in counts as late.
constexpr auto kLateAfter = std::chrono::milliseconds(40);  // one picture at 25 a second

// Width in the high 32 bits, height in the low, so one atomic carries both and a reader never
// mixes two resizes.
uint64_t pack_size(int w, int h) { return (uint64_t(uint32_t(w)) << 32) | uint32_t(h); }

}  // namespace

VantrelStatusLayout vantrel_status_layout(const QString& text, const QSize& pane, const QFont& base) {
  VantrelStatusLayout out;
  out.font = base;
  // Height / 14 clamped to 10..14 pixels: a 168-pixel pane gets 12, a 100-pixel one 10.
  out.font.setPixelSize(std::clamp(pane.height() / 14, 10, 14));
  out.area = QRect(QPoint(0, 0), pane).adjusted(4, 2, -4, -2);
  const QString shown = text.trimmed();
  // Blank text or no width leaves no lines and cut false.
  if (shown.isEmpty() || out.area.width() <= 0) return out;
  const QFontMetrics fm(out.font);
  QTextLayout layout(shown, out.font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // Where each wrapped line starts in the trimmed text, so the last line that fits can be redone
  // from there.
  std::vector<int> starts;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(out.area.width());
    starts.push_back(line.textStart());
    out.lines << shown.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // At least one line is laid out even when the area is shorter than a line.
  const int room = std::max(1, out.area.height() / std::max(1, fm.lineSpacing()));
  if (out.lines.size() > room) {
    out.cut = true;
    out.lines = out.lines.mid(0, room);
    out.lines.last() = fm.elidedText(shown.mid(starts[size_t(room - 1)]), Qt::ElideRight, out.area.width());
  } else if (fm.height() > out.area.height()) {
    // Only reachable with room forced to 1.
    out.cut = true;  // not even one line shows whole
  }
  return out;
}

void VantrelPane::setScaling(VantrelScaling scaling) { g_scaling.store(scaling); }
VantrelScaling VantrelPane::scaling() { return g_scaling.load(); }

VantrelPane::VantrelPane(Vantrel* control, int index, QWidget* parent)
    : QWidget(parent), control_(control), index_(index) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setMouseTracking(false);
  setObjectName(QStringLiteral("pane%1").arg(index));
}

VantrelPane::~VantrelPane() { close_gate(); }

QImage VantrelPane::scaleTo(const QImage& source, int width, int height, VantrelScaling how) {
  // No picture or no size yet: the source is returned unscaled.
  if (source.isNull() || width <= 0 || height <= 0) return source;
  if (source.width() == width && source.height() == height) return source;
  // A picture that came at another size (a zoomed or redrawn one, or one
  // made before a resize) is scaled here.
  if (how == VantrelScaling::PresentQt || how == VantrelScaling::PresentPort) {
    return source.scaled(width, height);
  }
  // Any other mode leaves the scaling to paintEvent.
  if (how != VantrelScaling::PresentSws) return source;
  // scaler_ is used from ports' threads and the user-interface thread, hence the lock; a null
  // result falls back to QImage::scaled.
  std::lock_guard<std::mutex> g(scaler_mutex_);
  QImage out = scaler_.scale(source, QSize(width, height));
  return out.isNull() ? source.scaled(width, height) : out;
}

QSize VantrelPane::picture_size() const {
  // An empty size in every mode but PresentPort.
  if (g_scaling.load() != VantrelScaling::PresentPort) return QSize();
  const uint64_t size = target_size_.load();
  return QSize(int(size >> 32), int(size & 0xFFFFFFFFu));
}

void VantrelPane::present(const SembraPicture& picture) {
  // A port's thread: scale here, so the user-interface thread only blits.
  // A picture whose call began before the pane was cleared is not shown.
  const uint64_t epoch = clear_epoch_.load();
  // Read once; a resize during scaling leaves a picture of the old size, which takePending scales
  // again.
  const uint64_t size = target_size_.load();
  const VantrelScaling how = g_scaling.load();
  QImage scaled = scaleTo(picture.image, int(size >> 32), int(size & 0xFFFFFFFFu), how);
  bool post = false;
  {
    std::lock_guard<std::mutex> g(slot_mutex_);
    if (epoch != clear_epoch_.load()) return;
    // Replacing an untaken picture counts one drop; replacing a pending clear does not.
    if (slot_full_ && !slot_clear_) dropped_.fetch_add(1);
    slot_full_ = true;
    slot_clear_ = false;
    slot_source_ = picture.image;
    slot_scaled_ = std::move(scaled);
    slot_at_ = Clock::now();
    received_.fetch_add(1);
    // Only the first picture since the last take queues a call; later ones just replace the slot,
    // so each pane has at most one take waiting.
    if (!post_pending_) post = post_pending_ = true;
  }
  if (post) PostQueued(this, [this]() { takePending(); });
}

void VantrelPane::clear() {
  bool post = false;
  {
    std::lock_guard<std::mutex> g(slot_mutex_);
    // A clear takes the slot like a picture; a present after it replaces it.
    slot_full_ = true;
    slot_clear_ = true;
    slot_source_ = QImage();
    slot_scaled_ = QImage();
    if (!post_pending_) post = post_pending_ = true;
  }
  if (post) PostQueued(this, [this]() { takePending(); });
}

void VantrelPane::takePending() {
  bool cleared = false;
  QImage source;
  QImage scaled;
  Clock::time_point at;
  {
    std::lock_guard<std::mutex> g(slot_mutex_);
    // Reset first, so the next present queues a new take.
    post_pending_ = false;
    // clearPicture may have emptied the slot after the call was queued.
    if (!slot_full_) return;
    slot_full_ = false;
    cleared = slot_clear_;
    source = std::move(slot_source_);
    scaled = std::move(slot_scaled_);
    slot_source_ = QImage();
    slot_scaled_ = QImage();
    at = slot_at_;
  }
  if (cleared) {
    clearPicture();
    return;
  }
  // The picture being replaced was never painted.
  if (unpainted_) dropped_.fetch_add(1);
  source_ = std::move(source);
  shown_ = std::move(scaled);
  // Resized since the port scaled it: bring it to the size now.
  const VantrelScaling how = g_scaling.load();
  // Brings a picture scaled before a resize to the current size.
  if ((how == VantrelScaling::PresentSws || how == VantrelScaling::PresentQt || how == VantrelScaling::PresentPort) &&
      shown_.size() != size())
    shown_ = scaleTo(source_, width(), height(), how);
  // Marks the picture as awaiting its first paint for the painted and late counters.
  unpainted_ = !source_.isNull();
  shown_at_ = at;
  update();
}

void VantrelPane::clearPicture() {
  {
    // What a port handed in before the clear, waiting in the slot or still
    // on its way in, is dropped with the picture shown.
    std::lock_guard<std::mutex> g(slot_mutex_);
    // Bumped under the lock, so a present that checks after this sees the mismatch.
    clear_epoch_.fetch_add(1);
    slot_full_ = false;
    slot_clear_ = false;
    slot_source_ = QImage();
    slot_scaled_ = QImage();
  }
  const bool had = !shown_.isNull();
  source_ = QImage();
  shown_ = QImage();
  unpainted_ = false;
  // Without a picture the logo is already showing, so no repaint is needed.
  if (had) update();
}

bool VantrelPane::setStatusText(const QString& text) {
  if (text == status_) return false;
  status_ = text;
  layOutStatus();
  update();
  return true;
}

void VantrelPane::layOutStatus() {
  status_layout_ = vantrel_status_layout(status_, size(), font());
  // The whole text goes to the tooltip only when the pane cuts it.
  const QString tip = status_layout_.cut ? status_.trimmed() : QString();
  if (toolTip() != tip) setToolTip(tip);
}

void VantrelPane::setLogo(const QImage& logo) {
  // The same image, by cache key and nullness, changes nothing.
  if (logo.cacheKey() == logo_.cacheKey() && logo.isNull() == logo_.isNull()) return;
  logo_ = logo;
  logo_scaled_ = QImage();
  // The logo is painted only while no picture is shown.
  if (shown_.isNull()) update();
}

void VantrelPane::setFlag(int kind, bool on) {
  // Only kFlagSound and kFlagZoom are known; other kinds are ignored.
  bool* f = kind == Vantrel::kFlagSound ? &sound_flag_ : kind == Vantrel::kFlagZoom ? &zoom_flag_ : nullptr;
  if (f == nullptr || *f == on) return;
  *f = on;
  update();
}

bool VantrelPane::flag(int kind) const {
  if (kind == Vantrel::kFlagSound) return sound_flag_;
  if (kind == Vantrel::kFlagZoom) return zoom_flag_;
  return false;
}

void VantrelPane::setDrawMode(int mode) {
  draw_mode_ = mode;
  // Changing mode abandons a drag without raising ZoomRect.
  if (dragging_) {
    dragging_ = false;
    update();
  }
  setCursor(mode == Vantrel::kDrawRect ? Qt::CrossCursor : Qt::ArrowCursor);
}

VantrelPaneCounters VantrelPane::counters() const {
  VantrelPaneCounters c;
  c.received = received_.load();
  c.dropped = dropped_.load();
  c.painted = painted_;
  c.late = late_;
  return c;
}

void VantrelPane::resetCounters() {
  received_ = 0;
  dropped_ = 0;
  painted_ = 0;
  late_ = 0;
}

void VantrelPane::resizeEvent(QResizeEvent*) {
  // Published for present on the ports' threads.
  target_size_.store(pack_size(width(), height()));
  const VantrelScaling how = g_scaling.load();
  // Until the port's next picture comes at the new size, the last one is
  // scaled here.
  if (!source_.isNull() && (how == VantrelScaling::PresentSws || how == VantrelScaling::PresentQt ||
                            how == VantrelScaling::PresentPort))
    shown_ = scaleTo(source_, width(), height(), how);
  // The logo is scaled again lazily at the next paint.
  logo_scaled_ = QImage();
  layOutStatus();
}

void VantrelPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!shown_.isNull()) {
    // A picture of the pane's size is blitted; any other size is stretched, smoothly only in
    // PaintSmooth.
    if (shown_.size() == size()) {
      p.drawImage(0, 0, shown_);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform, g_scaling.load() == VantrelScaling::PaintSmooth);
      p.drawImage(rect(), shown_);
    }
    // Only the first paint of each picture counts, and as late if over 40 ms after it was handed
    // in.
    if (unpainted_) {
      unpainted_ = false;
      ++painted_;
      if (Clock::now() - shown_at_ > kLateAfter) ++late_;
    }
  } else {
    p.fillRect(rect(), Qt::black);
    if (!logo_.isNull()) {
      if (logo_scaled_.isNull()) logo_scaled_ = logo_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      p.drawImage((width() - logo_scaled_.width()) / 2, (height() - logo_scaled_.height()) / 2, logo_scaled_);
    }
  }
  drawOverlay(p);
}

void VantrelPane::drawOverlay(QPainter& p) {
  if (!status_layout_.lines.isEmpty()) {
    const VantrelStatusLayout& l = status_layout_;
    p.setFont(l.font);
    // Each line sits one line spacing below the last, in yellow over a black shadow offset by one
    // pixel.
    const int step = QFontMetrics(l.font).lineSpacing();
    p.save();
    // Grown by one pixel right and down so the shadow's last column and row are not clipped.
    p.setClipRect(l.area.adjusted(0, 0, 1, 1));
    for (int i = 0; i < l.lines.size(); ++i) {
      const QRect line(l.area.left(), l.area.top() + i * step, l.area.width(), step);
      p.setPen(Qt::black);
      p.drawText(line.translated(1, 1), Qt::AlignLeft | Qt::AlignTop, l.lines[i]);
      p.setPen(QColor(255, 255, 0));
      p.drawText(line, Qt::AlignLeft | Qt::AlignTop, l.lines[i]);
    }
    p.restore();
  }
  // Icons are height / 12 clamped to 8..16 pixels, 4 pixels in from the top-right; each shown icon
  // shifts the next one left by its size plus 4.
  const int s = std::clamp(height() / 12, 8, 16);
  int x = width() - s - 4;
  const int y = 4;
  p.setRenderHint(QPainter::Antialiasing, true);
  if (sound_flag_) {
    // A loudspeaker.
    QPainterPath speaker;
    speaker.moveTo(x, y + s * 0.35);
    speaker.lineTo(x + s * 0.3, y + s * 0.35);
    speaker.lineTo(x + s * 0.7, y);
    speaker.lineTo(x + s * 0.7, y + s);
    speaker.lineTo(x + s * 0.3, y + s * 0.65);
    speaker.lineTo(x, y + s * 0.65);
    speaker.closeSubpath();
    p.fillPath(speaker, QColor(0, 220, 0));
    x -= s + 4;
  }
  if (zoom_flag_) {
    // A magnifier.
    p.setPen(QPen(QColor(0, 200, 255), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(x, y, s * 0.7, s * 0.7));
    p.drawLine(QPointF(x + s * 0.6, y + s * 0.6), QPointF(x + s, y + s));
  }
  if (dragging_) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(drag_from_, drag_to_).normalized());
  }
}

void VantrelPane::mousePressEvent(QMouseEvent* event) {
  // The control is told first, so selection and Click or RButton come before a drag starts.
  control_->panePressed(index_, event->button(), event->pos());
  if (event->button() == Qt::LeftButton && draw_mode_ == Vantrel::kDrawRect) {
    dragging_ = true;
    drag_from_ = drag_to_ = event->pos();
    update();
  }
}

void VantrelPane::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint at = event->pos();
  // Clamped so the rectangle never leaves the pane.
  drag_to_ = QPoint(std::clamp(at.x(), 0, width() - 1), std::clamp(at.y(), 0, height() - 1));
  update();
}

void VantrelPane::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button leaves the drag running.
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  const QPoint at = event->pos();
  drag_to_ = QPoint(std::clamp(at.x(), 0, width() - 1), std::clamp(at.y(), 0, height() - 1));
  update();
  control_->paneRectDrawn(index_, drag_from_, drag_to_);
}

void VantrelPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) control_->paneDoubleClicked(index_);
}
