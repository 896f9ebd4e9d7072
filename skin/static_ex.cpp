// skin/static_ex.cpp -- CStaticEx.
#include "skin/static_ex.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "skin/skin_geometry.h"
#include "skin/skin_seams.h"

namespace {
// Pixel cell height the label font is fitted to by FontWithCellHeight.
constexpr int kLabelCellHeight = 15;
}  // namespace

CStaticEx::CStaticEx(QWidget* parent) : QWidget(parent) {}
CStaticEx::~CStaticEx() = default;

void CStaticEx::SetText(const QString& text) {
  if (text != m_text) m_text = text;
}

void CStaticEx::SetTextColor(const QColor& color) {
  m_textColor = color;
  update();
}

void CStaticEx::SetBackColor(const QColor& color) {
  m_backColor = color;
  update();
}

void CStaticEx::SetOpaque(bool opaque) {
  m_opaque = opaque;
  update();
}

void CStaticEx::SetLink(const QString& url, bool isLink, bool underline, const QColor& hoverColor) {
  m_isLink = isLink;
  // Turning the link off keeps the URL, underline and hover colour. It only drops the cursor and
  // the hover, so the plain text colour comes back.
  if (isLink) {
    m_underline = underline;
    m_hoverColor = hoverColor;
    m_url = url;
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
    m_hovering = false;
  }
}

QFont CStaticEx::LabelFont() const {
  // Built once and cached in a mutable optional. Later changes to the parent's font or to the link
  // settings never reach it. Underline applies only if the label was already a link at that
  // moment.
  if (!m_font) {
    const QWidget* p = parentWidget();
    QFont f = skin::FontWithCellHeight(p ? p->font() : font(), kLabelCellHeight);
    if (m_isLink) f.setUnderline(m_underline);
    m_font = f;
  }
  return *m_font;
}

int CStaticEx::GetTextWidth(const QString& text) const {
  return QFontMetrics(LabelFont()).horizontalAdvance(text);
}

QPoint CStaticEx::TextOrigin() const {
  const QFontMetrics fm(LabelFont());
  // The origin comes from the placement, the widget's size and the text's box measured in the
  // label font.
  return skin::LabelTextOrigin(m_placement, size(), QSize(fm.horizontalAdvance(m_text), fm.height()));
}

void CStaticEx::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont font = LabelFont();
  const QFontMetrics fm(font);
  p.setFont(font);
  p.setClipRect(rect());
  const QPoint origin = TextOrigin();
  if (m_opaque) {
    // The background fills only the text's box, not the whole widget.
    p.fillRect(QRect(origin, QSize(fm.horizontalAdvance(m_text), fm.height())), m_backColor);
  }
  p.setPen(CurrentTextColor());
  // drawText takes a baseline, so the ascent is added to the top. Example: origin (4,2) with
  // ascent 11 draws at y 13.
  p.drawText(origin.x(), origin.y() + fm.ascent(), m_text);
}

void CStaticEx::enterEvent(QEvent* event) {
  // Hover is tracked only for links; plain labels never change colour.
  if (m_isLink && !m_hovering) {
    m_hovering = true;
    update();
  }
  QWidget::enterEvent(event);
}

void CStaticEx::leaveEvent(QEvent* event) {
  if (m_isLink && m_hovering) {
    m_hovering = false;
    update();
  }
  QWidget::leaveEvent(event);
}

void CStaticEx::mouseReleaseEvent(QMouseEvent* event) {
  if (m_isLink && event->button() == Qt::LeftButton) {
    // The stored URL is trimmed in place before the check. StrictMode parsing makes malformed text
    // give an invalid QUrl.
    m_url = m_url.trimmed();
    if (skin::IsOpenableLink(m_url)) skin::OpenUrl(QUrl(m_url, QUrl::StrictMode));
  }
  QWidget::mouseReleaseEvent(event);
}
