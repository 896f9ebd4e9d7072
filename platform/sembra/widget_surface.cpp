#include "platform/sembra/widget_surface.h"

#include <QPainter>

#include "platform/post/post_queued.h"

SembraVideoWidget::SembraVideoWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

SembraVideoWidget::~SembraVideoWidget() { close_gate(); }

void SembraVideoWidget::present(const SembraPicture& picture) {
  // A port's thread: hand the (implicitly shared) image over to the
  // widget's thread. Events posted to a widget die with it.
  QImage image = picture.image;
  PostQueued(this, [this, image]() {
    image_ = image;
    ++received_;
    update();
  });
}

void SembraVideoWidget::clear() {
  PostQueued(this, [this]() {
    image_ = QImage();
    update();
  });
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
