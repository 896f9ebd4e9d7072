// Helpers shared by the Infra tests (the fake millisecond clock is
// orvane_test::FakeMsClock in tests/support/fake_clock.h): a one-shot
// event and a wait-until with a generous limit (no test asserts on elapsed
// time; the limits only keep a broken build from hanging).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "infra/src/infra_time.h"
#include "tests/support/fake_clock.h"

namespace infra_test {

// Generous limit for anything that must happen "soon".
constexpr auto kLongWait = std::chrono::seconds(20);

class Event {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_set = true;
    }
    m_cond.notify_all();
  }
  bool isSet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
  }
  // True when set within the generous limit.
  bool wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, kLongWait, [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_set = false;
};

// Polls until pred holds or the generous limit passes.
inline bool waitUntil(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + kLongWait;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Short pause used only to give a wrongly-implemented blocking call the
// chance to return early; never part of a timing assertion.
inline void briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Reads everything written to a FILE* (tmpfile) as a string.
inline std::string readAll(FILE* f) {
  fflush(f);
  rewind(f);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

}  // namespace infra_test
