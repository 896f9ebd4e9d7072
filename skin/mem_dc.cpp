// skin/mem_dc.cpp -- CMemDC.
#include "skin/mem_dc.h"

#include <QPaintDevice>
#include <QPixmap>

// Drawing goes off-screen unless there is no target, the target has no device, or the device is a
// printer.
CMemDC::CMemDC(QPainter* target, const QRect* area, bool copyFirst)
    : m_target(target),
      m_offScreen(target != nullptr && target->device() != nullptr &&
                  target->device()->devType() != QInternal::Printer) {
  if (target == nullptr || target->device() == nullptr) return;
  QPaintDevice* device = target->device();
  // The area is the one given, else the clip's bounding box, else the whole device mapped back to
  // logical coordinates through the inverted transform.
  if (area != nullptr) {
    m_area = *area;
  } else if (target->hasClipping()) {
    m_area = target->clipBoundingRect().toAlignedRect();
  } else {
    m_area = target->transform().inverted().mapRect(QRect(0, 0, device->width(), device->height()));
  }
  if (!m_offScreen) return;

  m_deviceArea = target->transform().mapRect(m_area);
  // The image covers the area in device pixels and is never smaller than 1x1.
  m_image = QImage(m_deviceArea.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  bool copied = false;
  if (copyFirst) {
    // Existing pixels can only be read back from image and pixmap devices; any other device, such
    // as a widget, starts from the background colour.
    if (device->devType() == QInternal::Image) {
      const QImage* source = static_cast<const QImage*>(device);
      QPainter(&m_image).drawImage(QPoint(0, 0), *source, m_deviceArea);
      copied = true;
    } else if (device->devType() == QInternal::Pixmap) {
      const QPixmap* source = static_cast<const QPixmap*>(device);
      QPainter(&m_image).drawPixmap(QPoint(0, 0), *source, m_deviceArea);
      copied = true;
    }
  }
  if (!copied) m_image.fill(target->background().color());

  // The off-screen painter copies the target's font and background settings, so text and fills
  // match what drawing on the target would give.
  m_painter.begin(&m_image);
  m_painter.setFont(target->font());
  m_painter.setBackground(target->background());
  m_painter.setBackgroundMode(target->backgroundMode());
  // Drawing at the target's logical coordinates lands on the image.
  m_painter.setTransform(target->transform() *
                         QTransform::fromTranslate(-m_deviceArea.left(), -m_deviceArea.top()));
}

CMemDC::~CMemDC() {
  if (!m_offScreen) return;
  m_painter.end();
  m_target->save();
  // The transform and clipping are dropped so the image lands on its device-pixel area exactly;
  // save and restore give the caller its painter state back.
  m_target->resetTransform();
  m_target->setClipping(false);
  m_target->drawImage(m_deviceArea.topLeft(), m_image, QRect(QPoint(0, 0), m_deviceArea.size()));
  m_target->restore();
}
