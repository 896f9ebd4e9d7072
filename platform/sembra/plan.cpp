/*
 * Turns the number of playing ports into each port's share of decoder threads, source bytes and
 * waiting pictures. The static choose_* functions hold the arithmetic; an instance keeps the
 * playing and processor counts in atomics and the fixed threading kind under mutex_.
 */
#include "platform/sembra/plan.h"

#include <algorithm>
#include <thread>

void SembraPlan::set_processors(int processors) {
  // hardware_concurrency may report 0, so the machine's count is raised to at least 1.
  processors_.store(processors > 0 ? processors : std::max(1, int(std::thread::hardware_concurrency())));
}

int SembraPlan::choose_threads(int playing, int processors) {
  if (playing <= 1) return 0;
  // For example, 3 ports on 8 processors get 8/3 = 2 threads each, and 16 ports on 8 processors
  // get 0, raised to 1.
  return std::max(1, std::max(1, processors) / playing);
}

size_t SembraPlan::choose_buffer(int playing, size_t asked, size_t bytes_per_second) {
  const size_t share = kFileModeBudget / size_t(std::max(1, playing));
  const size_t bytes = std::min(asked, std::max(share, kMinFileModeBuffer));
  if (share >= asked) return bytes;
  // Until a second of the stream was taken its rate is not known: the
  // least, rather than filling the floor with many seconds of a slow one.
  return std::min(bytes, std::max(kRateSeconds * bytes_per_second, kMinRateBuffer));
}

int SembraPlan::choose_pictures(int playing, int asked) {
  const int share = kPictureBudget / std::max(1, playing);
  return std::min(asked, std::max(share, kMinPictures));
}

void SembraPlan::port_started() { playing_.fetch_add(1); }

void SembraPlan::port_stopped() { playing_.fetch_sub(1); }

int SembraPlan::threads(bool file, bool* frame_threads) const {
  std::lock_guard<std::mutex> g(mutex_);
  switch (kind_) {
    case Kind::Frame: *frame_threads = true; return fixed_count_;
    case Kind::Slice: *frame_threads = false; return fixed_count_;
    case Kind::Planned: break;
  }
  *frame_threads = file;
  return choose_threads(playing_.load(), processors_.load());
}

void SembraPlan::fix(Kind kind, int count) {
  std::lock_guard<std::mutex> g(mutex_);
  kind_ = kind;
  fixed_count_ = std::max(0, count);
}
