#include "platform/sembra/widget_surface.h"

#include <QMetaObject>
#include <QPainter>

SembraVideoWidget::SembraVideoWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

SembraVideoWidget::~SembraVideoWidget() { close_gate(); }

void SembraVideoWidget::present(const SembraPicture& picture) {
  // A port's thread: hand the (implicitly shared) image over to the
  // widget's thread. Events posted to a widget die with it.
  QImage image = picture.image;
  QMetaObject::invokeMethod(
      this,
      [this, image]() {
        image_ = image;
        ++received_;
        update();
      },
      Qt::QueuedConnection);
}

void SembraVideoWidget::clear() {
  QMetaObject::invokeMethod(
      this,
      [this]() {
        image_ = QImage();
        update();
      },
      Qt::QueuedConnection);
}

void SembraVideoWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (image_.isNull()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(rect(), image_);
}
