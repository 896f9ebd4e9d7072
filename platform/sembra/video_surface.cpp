/*
 * Implements the gate that sits between ports and a surface, and a surface that records what it is
 * shown for tests. Each gate call holds the gate's mutex and forwards to the surface only while
 * the pointer is set. close() clears that pointer under the same mutex, so it waits out any call
 * in progress, and later calls return false or an empty size. VideoSurface builds its gate around
 * itself and closes it on destruction. CapturingSurface keeps its record under its own mutex and
 * wakes waiters on each picture and clear.
 */
#include "platform/sembra/video_surface.h"

#include <chrono>

bool SembraSurfaceGate::present(const SembraPicture& picture) {
  std::lock_guard<std::mutex> g(mutex_);
  if (surface_ == nullptr) return false;
  surface_->present(picture);
  return true;
}

bool SembraSurfaceGate::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  if (surface_ == nullptr) return false;
  surface_->clear();
  return true;
}

QSize SembraSurfaceGate::picture_size() {
  std::lock_guard<std::mutex> g(mutex_);
  return surface_ != nullptr ? surface_->picture_size() : QSize();
}

void SembraSurfaceGate::close() {
  std::lock_guard<std::mutex> g(mutex_);
  surface_ = nullptr;
}

VideoSurface::VideoSurface() : gate_(std::make_shared<SembraSurfaceGate>(this)) {}

VideoSurface::~VideoSurface() { gate_->close(); }

CapturingSurface::~CapturingSurface() { close_gate(); }

void CapturingSurface::present(const SembraPicture& picture) {
  std::lock_guard<std::mutex> g(mutex_);
  pictures_.push_back(picture);
  // Without keep_images the picture keeps its size, time and sequence but drops its pixels, so a
  // long test stores little.
  if (!keep_images_) pictures_.back().image = QImage();
  cv_.notify_all();
}

QSize CapturingSurface::picture_size() const {
  std::lock_guard<std::mutex> g(mutex_);
  return picture_size_;
}

void CapturingSurface::set_picture_size(QSize size) {
  std::lock_guard<std::mutex> g(mutex_);
  picture_size_ = size;
}

void CapturingSurface::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  ++clears_;
  cv_.notify_all();
}

size_t CapturingSurface::count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pictures_.size();
}

size_t CapturingSurface::clears() const {
  std::lock_guard<std::mutex> g(mutex_);
  return clears_;
}

std::vector<SembraPicture> CapturingSurface::pictures() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pictures_;
}

SembraPicture CapturingSurface::last() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pictures_.empty() ? SembraPicture{} : pictures_.back();
}

bool CapturingSurface::wait_for_count(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(mutex_);
  // The predicate is checked under the lock before any wait, so a count already reached returns
  // true at once.
  return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                      [&] { return pictures_.size() >= n; });
}

void CapturingSurface::reset() {
  std::lock_guard<std::mutex> g(mutex_);
  pictures_.clear();
  clears_ = 0;
}
