/*
 * Implements the pane control. It creates all 64 pane widgets up front, hidden, and shows only
 * those that relayout gives a non-empty rectangle. relayout fills rects_ from the grid of count_
 * and style_, or, in single view, gives the selected pane alone the whole control; changes of
 * count, style, single view and size call it, and so does a change of selection in single view.
 * Panes report mouse input through the private pane* methods, which select the pane before
 * emitting the signal. Keys + and - step the count; F11 and Escape only flip full_screen_ and emit
 * FullScreen, leaving the resizing to the host.
 */
#include "platform/vantrel/vantrel.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The bounds check behind every pane-indexed entry point: out-of-range indices are ignored or
// answer null or an empty rectangle.
bool in_range(long pane) { return pane >= 0 && pane < kVantrelPaneCount; }

// At most max characters, never splitting a surrogate pair.
QString cut_text(const QString& text, int max) {
  if (text.size() <= max) return text;
  // A high surrogate as the last kept unit would lose its low half, so it is dropped too: with max
  // 63 and a pair at 62-63, 62 units are kept.
  int n = max;
  if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n);
}

}  // namespace

Vantrel::Vantrel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Vantrel"));
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (int i = 0; i < kVantrelPaneCount; ++i) {
    // Parented to the control, so Qt deletes them with it; hidden until relayout gives them a
    // rectangle.
    panes_[i] = new VantrelPane(this, i, this);
    panes_[i]->hide();
  }
  relayout();
}

Vantrel::~Vantrel() = default;

bool Vantrel::Initialize() {
  initialized_ = true;
  return true;
}

long Vantrel::SetLanguageFile(const QString& path) {
  language_file_ = path;
  return 1;
}

long Vantrel::SetOption(long opt, bool value) {
  // options_ has two entries, so only 0 and 1 are stored; any other index returns 0 and changes
  // nothing.
  if (opt < 0 || opt >= long(options_.size())) return 0;
  options_[size_t(opt)] = value;
  return 1;
}

bool Vantrel::option(long opt) const {
  return opt >= 0 && opt < long(options_.size()) && options_[size_t(opt)];
}

VideoSurface* Vantrel::GetWindowHwnd(long pane) const { return in_range(pane) ? panes_[size_t(pane)] : nullptr; }

VantrelPane* Vantrel::pane(long pane) const { return in_range(pane) ? panes_[size_t(pane)] : nullptr; }

bool Vantrel::SetWindowCount(long count) {
  if (count < 1 || count > kVantrelPaneCount) return false;
  count_ = int(count);
  // A selection past the new count moves to pane 0 first, so the frame is never drawn around a
  // hidden pane.
  if (selected_ >= count_) select(0);
  relayout();
  return true;
}

void Vantrel::SetSplitStyle(long style) {
  // The current style is ignored to spare a relayout; count and style combinations without a
  // shaped layout fall back to the square grid.
  if (style < 0 || style > 2 || style == style_) return;
  style_ = int(style);
  relayout();
}

short Vantrel::SetWindowLogo(long pane, const QString& path) {
  if (!in_range(pane)) return 0;
  // Logos are cached by path, so each file is read and converted once. A failed read returns 0 and
  // is not cached, so a later call tries again.
  auto it = logos_.find(path);
  if (it == logos_.end()) {
    QImage logo(path);
    if (logo.isNull()) return 0;
    it = logos_.insert(path, logo.convertToFormat(QImage::Format_RGB32));
  }
  panes_[size_t(pane)]->setLogo(*it);
  return 1;
}

void Vantrel::SetWindowStatusText(long pane, const QString& text) {
  if (!in_range(pane)) return;
  panes_[size_t(pane)]->setStatusText(cut_text(text, kStatusTextMax));
}

void Vantrel::SetWindowFlag(long pane, long kind, short on) {
  if (!in_range(pane)) return;
  panes_[size_t(pane)]->setFlag(int(kind), on != 0);
}

void Vantrel::SetDrawMode(long pane, short mode) {
  if (!in_range(pane)) return;
  panes_[size_t(pane)]->setDrawMode(mode);
}

void Vantrel::ClearWindow(long pane) {
  if (!in_range(pane)) return;
  panes_[size_t(pane)]->clearPicture();
}

void Vantrel::GetViewState(short* state, short* second) const {
  // Split view 0, single 1; in full screen split becomes 3 and single 2.
  short s = single_ ? 1 : 0;
  if (full_screen_) s = single_ ? 2 : 3;
  if (state != nullptr) *state = s;
  if (second != nullptr) *second = 0;
}

void Vantrel::SetSingleView(bool on) {
  if (single_ == on) return;
  single_ = on;
  relayout();
}

QRect Vantrel::paneRect(long pane) const { return in_range(pane) ? rects_[size_t(pane)] : QRect(); }

void Vantrel::select(int pane) {
  if (!in_range(pane) || pane == selected_) return;
  const int old = selected_;
  selected_ = pane;
  // In single view the enlarged pane itself changes, so everything is laid out again. Otherwise
  // only the old and new frames are repainted, each rectangle grown by the margin the frame
  // occupies.
  if (single_) {
    relayout();
  } else {
    update(rects_[size_t(old)].adjusted(-kPaneMargin, -kPaneMargin, kPaneMargin, kPaneMargin));
    update(rects_[size_t(pane)].adjusted(-kPaneMargin, -kPaneMargin, kPaneMargin, kPaneMargin));
  }
}

void Vantrel::relayout() {
  // Cleared first, so panes beyond the count, or all but the selected one in single view, end up
  // empty and hidden.
  rects_.fill(QRect());
  if (single_) {
    rects_[size_t(selected_)] = rect().adjusted(kPaneMargin, kPaneMargin, -kPaneMargin, -kPaneMargin);
  } else {
    const std::vector<QRect> r = vantrel_pane_rects(vantrel_grid(count_, style_), size(), kPaneMargin);
    for (size_t i = 0; i < r.size() && i < rects_.size(); ++i) rects_[i] = r[i];
  }
  for (int i = 0; i < kVantrelPaneCount; ++i) {
    VantrelPane* p = panes_[size_t(i)];
    const QRect& r = rects_[size_t(i)];
    // An empty rectangle, as in a control too small for its margins, hides the pane.
    if (r.isEmpty()) {
      p->hide();
    } else {
      p->setGeometry(r);
      p->show();
    }
  }
  update();
}

void Vantrel::resizeEvent(QResizeEvent*) { relayout(); }

void Vantrel::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // WA_OpaquePaintEvent leaves the background unpainted, so the gaps between panes are filled
  // here.
  p.fillRect(event->rect(), QColor(48, 48, 48));
  const QRect sel = rects_[size_t(selected_)];
  if (!sel.isEmpty()) {
    // Drawn beneath the child panes, so only the ring of margin width around the selected pane
    // stays visible.
    const QRect frame = sel.adjusted(-kPaneMargin, -kPaneMargin, kPaneMargin, kPaneMargin);
    p.fillRect(frame, QColor(255, 170, 0));
  }
}

void Vantrel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
      // At either end of the step list the count comes back unchanged, and changeCountInside then
      // does nothing.
      changeCountInside(vantrel_next_count(count_, +1));
      return;
    case Qt::Key_Minus:
      changeCountInside(vantrel_next_count(count_, -1));
      return;
    case Qt::Key_F11:
      setFullScreenInside(!full_screen_);
      return;
    case Qt::Key_Escape:
      // Escape is consumed only while in full screen; otherwise it goes to the base class.
      if (full_screen_) {
        setFullScreenInside(false);
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void Vantrel::changeCountInside(int count) {
  // vantrel_next_count stays within 4..64, so SetWindowCount accepts it and count_ is the new
  // count when the signal is emitted.
  if (count == count_) return;
  SetWindowCount(count);
  emit WindowCountChanged(short(count_), style_);
}

void Vantrel::setFullScreenInside(bool on) {
  if (on == full_screen_) return;
  full_screen_ = on;
  emit FullScreen(on);
}

void Vantrel::panePressed(int pane, Qt::MouseButton button, QPoint at) {
  // Focus moves to the control so the + and - keys reach it after a click on a pane.
  setFocus(Qt::MouseFocusReason);
  select(pane);
  if (button == Qt::LeftButton) {
    emit Click();
  } else if (button == Qt::RightButton) {
    // at is in pane coordinates; the pane's top-left converts it, e.g. a pane at (362, 2) clicked
    // at (10, 5) gives (372, 7).
    const QPoint c = at + rects_[size_t(pane)].topLeft();
    emit RButton(pane, c.x(), c.y());
  }
}

void Vantrel::paneDoubleClicked(int pane) {
  select(pane);
  emit DblClick();
}

void Vantrel::paneRectDrawn(int pane, QPoint from, QPoint to) {
  // The corners are in pane coordinates, already clamped to the pane.
  emit ZoomRect(pane, from.x(), from.y(), to.x(), to.y(), short(kDrawRect));
}
