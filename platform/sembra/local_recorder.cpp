#include "platform/sembra/local_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

int sembra_writable_copy(int fd) {
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  if (::ftruncate(copy, 0) != 0 || ::lseek(copy, 0, SEEK_SET) != 0) {
    ::close(copy);
    return -1;
  }
  return copy;
}

bool SembraLocalRecorder::start(int fd, size_t ahead) {
  std::lock_guard<std::mutex> g(mutex_);
  close_locked();
  const int copy = sembra_writable_copy(fd);
  if (copy < 0) return false;
  file_.reset(::fdopen(copy, "w"));
  if (!file_) {
    ::close(copy);
    return false;
  }
  // From the key frame at or before the picture shown; without one kept,
  // from the next key frame taken.
  const size_t shown = shown_locked(ahead);
  size_t from = kept_.size();
  for (size_t i = std::min(shown + 1, kept_.size()); i-- > 0;) {
    if (kept_[i].key) {
      from = i;
      break;
    }
  }
  // None at or before it (the kept frames begin later): the first one after.
  for (size_t i = shown; from == kept_.size() && i < kept_.size(); ++i)
    if (kept_[i].key) from = i;
  for (size_t i = from; i < kept_.size() && file_; ++i) write_locked(kept_[i]);
  return file_ != nullptr;
}

bool SembraLocalRecorder::stop(size_t ahead) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!file_) return false;
  bool ok = std::fflush(file_.get()) == 0;
  // What was written after the picture shown goes: the file ends with it
  // (and the sound that came with it).
  const size_t shown = shown_locked(ahead);
  for (size_t i = shown + 1; ok && i < kept_.size(); ++i) {
    if (!kept_[i].video) continue;
    if (kept_[i].offset >= 0 && kept_[i].offset < written_) ok = ::ftruncate(::fileno(file_.get()), kept_[i].offset) == 0;
    break;
  }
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

void SembraLocalRecorder::take(const uint8_t* data, size_t n, bool key, bool video) {
  if (data == nullptr || n == 0) return;
  std::lock_guard<std::mutex> g(mutex_);
  if (key && video) {
    // Kept: the group before this one (the picture shown may still be in
    // it) and this one.
    size_t drop = 0;
    for (size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].key) {
        drop = i;
        break;
      }
    }
    for (; drop > 0; --drop) {
      kept_bytes_ -= kept_.front().bytes.size();
      kept_.pop_front();
    }
  }
  Kept k;
  k.bytes.assign(data, data + n);
  k.key = key && video;
  k.video = video;
  kept_bytes_ += n;
  kept_.push_back(std::move(k));
  while (kept_bytes_ > kMaxKeptBytes && kept_.size() > 1) {
    kept_bytes_ -= kept_.front().bytes.size();
    kept_.pop_front();
  }
  if (file_) write_locked(kept_.back());
}

void SembraLocalRecorder::jump() {
  std::lock_guard<std::mutex> g(mutex_);
  kept_.clear();
  kept_bytes_ = 0;
  started_ = false;
}

size_t SembraLocalRecorder::shown_locked(size_t ahead) const {
  size_t video = 0;
  size_t last = kept_.size();
  for (size_t i = kept_.size(); i-- > 0;) {
    if (!kept_[i].video) continue;
    last = i;
    if (video++ == ahead) return i;
  }
  // Fewer video frames kept than are on their way: the oldest one kept.
  return last;
}

bool SembraLocalRecorder::write_locked(Kept& k) {
  if (!file_) return false;
  if (!started_ && !k.key) return true;
  started_ = true;
  if (std::fwrite(k.bytes.data(), 1, k.bytes.size(), file_.get()) != k.bytes.size()) {
    close_locked();
    return false;
  }
  k.offset = written_;
  written_ += int64_t(k.bytes.size());
  return true;
}

void SembraLocalRecorder::close_locked() {
  file_.reset();
  written_ = 0;
  started_ = false;
  for (Kept& k : kept_) k.offset = -1;
}
