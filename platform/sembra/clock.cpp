#include "platform/sembra/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>

int64_t SembraSteadyClock::now_us() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SembraSteadyClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                                   int64_t deadline_us) {
  const int64_t left = deadline_us - now_us();
  if (left <= 0) return;
  // steady_clock is CLOCK_MONOTONIC on Linux; a relative wait avoids mixing epochs.
  cv.wait_for(lk, std::chrono::microseconds(left));
}

SembraFakeClock::~SembraFakeClock() = default;

void SembraFakeClock::wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                                 int64_t deadline_us) {
  if (now_.load() >= deadline_us) return;
  // advance() stores the new time before it locks the waiter's mutex to wake
  // it, and the waiter holds that mutex from its check until cv.wait()
  // releases it, so no move of the clock goes unnoticed.
  cv.wait(lk);
}

void SembraFakeClock::attach(SembraClockListener* l) {
  std::lock_guard<std::mutex> g(mutex_);
  listeners_.push_back(l);
}

void SembraFakeClock::detach(SembraClockListener* l) {
  std::lock_guard<std::mutex> g(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void SembraFakeClock::advance(int64_t us) {
  if (us > 0) now_.fetch_add(us);
  wake_all();
}

void SembraFakeClock::set(int64_t us) {
  int64_t cur = now_.load();
  while (us > cur && !now_.compare_exchange_weak(cur, us)) {
  }
  wake_all();
}

void SembraFakeClock::wake_all() {
  std::lock_guard<std::mutex> g(mutex_);
  for (SembraClockListener* l : listeners_) l->clock_moved();
}
