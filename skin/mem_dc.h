// skin/mem_dc.h -- CMemDC: paint off-screen, deliver in one piece.
//
// Stands in for a painter during one paint: everything drawn through dc()
// lands on an image of the target area (in the target's logical
// coordinates), and the finished picture is drawn onto the target when the
// object goes out of scope, so a widget repaints without flicker.  On a
// printer, drawing goes straight to the target.
//
//   void Slider::paintEvent(QPaintEvent*) {
//     QPainter paint(this);
//     CMemDC mem(&paint, &clientRect);   // starts in the background colour
//     mem.dc().drawLine(...);
//   }                                      // the picture reaches the widget here
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

class CMemDC {
 public:
  // area: the target area in the target's logical coordinates (null: the
  // target's clip area, or its whole device).  copyFirst: start from the
  // target's current pixels (where the target is an image or pixmap;
  // otherwise the background is used); else fill with the target's
  // background colour.
  explicit CMemDC(QPainter* target, const QRect* area = nullptr, bool copyFirst = false);
  ~CMemDC();
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

  // The painter to draw with.
  QPainter& dc() { return m_offScreen ? m_painter : *m_target; }
  QPainter* operator->() { return &dc(); }

  bool IsOffScreen() const { return m_offScreen; }
  const QRect& Area() const { return m_area; }
  // The off-screen picture (empty on a printer).
  const QImage& Image() const { return m_image; }

 private:
  QPainter* m_target;
  QRect m_area;        // logical
  QRect m_deviceArea;  // device pixels
  bool m_offScreen;
  QImage m_image;
  QPainter m_painter;
};
