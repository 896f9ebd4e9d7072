// Where a Sembra port shows its pictures.
//
// A port hands every picture it shows, converted to RGB32, to a
// VideoSurface: a SembraVideoWidget in the programs (widget_surface.h), a
// CapturingSurface in tests. A surface that takes no pixels (wants_pixels()
// false) gets every picture all the same, with its size, time and sequence
// but a null image, and the port converts nothing for it. A port calls the surface on its own thread,
// always through the surface's gate: once the surface has closed its gate
// (at the latest in its destructor) no port calls it again, even when a port
// still holds the pointer, so that no call outlives the surface.
#pragma once

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct SembraPicture {
  QImage image;              // RGB32, the picture (or the zoomed part of it);
                             // null for a surface that takes no pixels
  int width = 0;             // the whole picture's own size
  int height = 0;
  uint32_t time = 0;         // seconds since 1970 of the picture, no zone (vyr_time_to_epoch)
  int64_t shown_at_us = 0;   // the port's clock when it was shown
  int port = -1;
  uint64_t sequence = 0;     // count of decoded pictures on the port (0-based)
  bool repeat = false;       // a redraw of a picture shown before
};

class VideoSurface;

// The one path from ports to a surface.
class SembraSurfaceGate {
 public:
  explicit SembraSurfaceGate(VideoSurface* surface) : surface_(surface) {}
  // False when the surface is gone.
  bool present(const SembraPicture& picture);
  bool clear();
  // The surface's picture_size(); empty when the surface is gone.
  QSize picture_size();
  // After close() returns, no call is in progress and none follows.
  void close();

 private:
  std::mutex mutex_;
  VideoSurface* surface_;
};

class VideoSurface {
 public:
  VideoSurface();
  virtual ~VideoSurface();
  VideoSurface(const VideoSurface&) = delete;
  VideoSurface& operator=(const VideoSurface&) = delete;

  // Shows a picture. Called on a port's thread; must return quickly and must
  // not call back into Sembra.
  virtual void present(const SembraPicture& picture) = 0;
  // The port stopped: nothing to show.
  virtual void clear() {}
  // False when the surface never looks at the pixels: the port then skips
  // the RGB32 conversion of what it shows here (a snapshot or a redraw still
  // converts the shown picture when asked). Asked once by each play().
  virtual bool wants_pixels() const { return true; }
  // The size the surface shows pictures at, when it wants the port to bring
  // them to it: the port then converts the decoded picture straight to that
  // size (one pass from YUV) instead of to RGB32 at full size that the
  // surface scales again. Empty: the picture's own size. Asked for every
  // picture on the port's thread (a zoomed picture comes whole, as cut).
  virtual QSize picture_size() const { return QSize(); }

  const std::shared_ptr<SembraSurfaceGate>& gate() const { return gate_; }

 protected:
  // Derived classes call this first in their destructor, before their own
  // members die.
  void close_gate() { gate_->close(); }

 private:
  std::shared_ptr<SembraSurfaceGate> gate_;
};

// Records every picture shown, for tests.
class CapturingSurface : public VideoSurface {
 public:
  explicit CapturingSurface(bool keep_images = true) : keep_images_(keep_images) {}
  ~CapturingSurface() override;

  void present(const SembraPicture& picture) override;
  void clear() override;
  QSize picture_size() const override;
  void set_picture_size(QSize size);

  size_t count() const;
  size_t clears() const;
  std::vector<SembraPicture> pictures() const;
  SembraPicture last() const;
  // Waits (without sleeping: on a condition variable) until at least n
  // pictures were shown, at most timeout_ms of real time. True when they were.
  bool wait_for_count(size_t n, int timeout_ms = 20000) const;
  void reset();

 private:
  bool keep_images_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<SembraPicture> pictures_;
  size_t clears_ = 0;
  QSize picture_size_;
};
