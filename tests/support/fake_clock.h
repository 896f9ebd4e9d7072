// tests/support/fake_clock.h -- the runtime library's millisecond clock,
// standing still until a test moves it.
//
//   orvane_test::FakeMsClock clock(1000);   // every timer, time-out and message stamp reads 1000
//   clock.set(1500);                        // ... now 1500
//   clock.advance(40);                      // ... now 1540
//
// While the object lives, infra_get_ms_count64() and all that reads it return the
// fake time; its destructor puts the real clock back.  One at a time.
// The decoding layer's clock has its own fake (SembraFakeClock), and the
// recording file system's wall clock its settable one (vyr_clock_install).
#pragma once

#include <atomic>
#include <cstdint>

#include "infra/src/infra_time.h"

namespace orvane_test {

class FakeMsClock {
 public:
  explicit FakeMsClock(uint64_t start_ms = 1000) {
    now().store(start_ms);
    infra_set_ms_clock(&read);
  }
  ~FakeMsClock() { infra_set_ms_clock(nullptr); }
  FakeMsClock(const FakeMsClock&) = delete;
  FakeMsClock& operator=(const FakeMsClock&) = delete;

  void set(uint64_t ms) { now().store(ms); }
  void advance(uint64_t ms) { now().fetch_add(ms); }
  uint64_t ms() const { return now().load(); }

 private:
  static std::atomic<uint64_t>& now() {
    static std::atomic<uint64_t> value{1000};
    return value;
  }
  static uint64_t read() { return now().load(); }
};

}  // namespace orvane_test
