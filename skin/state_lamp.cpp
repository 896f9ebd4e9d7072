// skin/state_lamp.cpp -- CStateLamp.
#include "skin/state_lamp.h"

#include <QPainter>

#include "skin/load_bmp.h"

// Qt does not erase the background before paintEvent, so nothing at all is painted where the image
// is null.
CStateLamp::CStateLamp(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
CStateLamp::~CStateLamp() = default;

bool CStateLamp::Create(const QImage* lit, const QImage* unlit, const QRect& rect, QWidget* parent) {
  // Only the top-left part of each image, the lamp's size, is kept.
  const QRect part(0, 0, rect.width(), rect.height());
  // Cleared first, so an image that copy_bitmap_rect does not fill stays null instead of keeping
  // an earlier picture.
  m_lit = QImage();
  m_unlit = QImage();
  copy_bitmap_rect(lit, &m_lit, part);
  copy_bitmap_rect(unlit, &m_unlit, part);
  setParent(parent);
  setGeometry(rect);
  show();
  return true;
}

void CStateLamp::SetState(int state) {
  m_state = state;
  update();
}

void CStateLamp::paintEvent(QPaintEvent*) {
  const QImage& image = CurrentImage();
  if (image.isNull()) return;
  QPainter p(this);
  // Source and target are the same rectangle, so the image is drawn 1:1 with no scaling.
  p.drawImage(rect(), image, rect());
}
