#include "platform/sembra/local_recorder.h"

bool SembraLocalRecorder::start(const char* path) {
  if (path == nullptr || *path == 0) return false;
  std::lock_guard<std::mutex> g(mutex_);
  close_locked();
  file_.reset(std::fopen(path, "wb"));
  return file_ != nullptr;
}

bool SembraLocalRecorder::stop() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!file_) return false;
  const bool ok = std::fflush(file_.get()) == 0;
  close_locked();
  return ok;
}

void SembraLocalRecorder::close() {
  std::lock_guard<std::mutex> g(mutex_);
  close_locked();
}

bool SembraLocalRecorder::recording() {
  std::lock_guard<std::mutex> g(mutex_);
  return file_ != nullptr;
}

void SembraLocalRecorder::record(const uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> g(mutex_);
  write_locked(data, n);
}

void SembraLocalRecorder::write_locked(const uint8_t* data, size_t n) {
  if (!file_) return;
  parser_.push(data, n);
  streamfmt::Frame f;
  while (parser_.next(&f)) {
    if (!started_ && !f.isKey()) continue;
    started_ = true;
    if (std::fwrite(f.data, 1, f.size, file_.get()) != f.size) {
      close_locked();
      return;
    }
  }
}

void SembraLocalRecorder::close_locked() {
  file_.reset();
  parser_.reset();
  started_ = false;
}
