// The Qt widget surface of the programs: a plain widget that paints the
// latest picture of a Sembra port stretched over its area. The port hands
// pictures over by queued calls; only the user-interface thread touches the
// widget. Destroying the widget closes its gate first, so a port that still
// plays into it shows nothing more.
#pragma once

#include <QImage>
#include <QWidget>

#include "platform/sembra/video_surface.h"

class SembraVideoWidget : public QWidget, public VideoSurface {
 public:
  explicit SembraVideoWidget(QWidget* parent = nullptr);
  ~SembraVideoWidget() override;

  void present(const SembraPicture& picture) override;
  void clear() override;

  // The picture painted now (user-interface thread).
  QImage currentImage() const { return image_; }
  uint64_t picturesReceived() const { return received_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  uint64_t received_ = 0;
};
