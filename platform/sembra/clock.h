// The clock that paces a Sembra port, replaceable in tests.
//
// A port's thread waits for a picture's time with wait_until(), holding its
// own mutex and condition variable. The steady clock waits in real time; the
// fake clock stands still until a test moves it with advance() or set(), and
// then wakes every waiter attached to it, so that tests never sleep and never
// depend on elapsed time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// Something that waits on a clock: woken when a fake clock moves.
class SembraClockListener {
 public:
  virtual ~SembraClockListener() = default;
  // Called by a fake clock after its time changed. Must lock the mutex that
  // the waiter holds around its check of the time, then notify.
  virtual void clock_moved() = 0;
};

class SembraClock {
 public:
  virtual ~SembraClock() = default;
  // Microseconds on a monotonic scale.
  virtual int64_t now_us() const = 0;
  // With lk held: returns when now_us() >= deadline_us, when cv is notified,
  // or spuriously; callers re-check their state in a loop.
  virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                          int64_t deadline_us) = 0;
  // Waiters attach once (not while holding their own mutex) and detach
  // before they die.
  virtual void attach(SembraClockListener*) {}
  virtual void detach(SembraClockListener*) {}
};

// CLOCK_MONOTONIC.
class SembraSteadyClock : public SembraClock {
 public:
  int64_t now_us() const override;
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                  int64_t deadline_us) override;
};

// Time moves only when told to.
class SembraFakeClock : public SembraClock {
 public:
  explicit SembraFakeClock(int64_t start_us = 1000000) : now_(start_us) {}
  ~SembraFakeClock() override;

  int64_t now_us() const override { return now_.load(); }
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                  int64_t deadline_us) override;
  void attach(SembraClockListener* l) override;
  void detach(SembraClockListener* l) override;

  // Moves the time on (never back) and wakes every attached waiter.
  void advance(int64_t us);
  void set(int64_t us);

 private:
  void wake_all();

  std::atomic<int64_t> now_;
  std::mutex mutex_;  // guards listeners_; held while they are woken
  std::vector<SembraClockListener*> listeners_;
};
