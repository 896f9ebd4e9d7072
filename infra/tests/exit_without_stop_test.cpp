// A program that leaves with the library still running (exit() without
// CInfra::stop, timers armed) stops the timer thread before its own static
// objects are destroyed, and exits cleanly: the library's locks outlive the
// thread that takes them every millisecond.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "infra/src/infra.h"

namespace {

std::atomic<int> s_ticks{0};

struct Ticker {
  int OnTick(int) {
    ++s_ticks;
    return 0;
  }
};
Ticker s_ticker;

// Built before the library starts, so destroyed after its exit handler ran.
struct ExitWatcher {
  ~ExitWatcher() {
    const bool running = CInfra::instance()->isStarted();
    const int before = s_ticks.load();
    infra_sleep(30);  // thirty periods of the ticker, had it still been armed and served
    const int after = s_ticks.load();
    std::fprintf(stderr, "%s\n", running || before != after ? "library still running at exit" : "stopped before statics");
    std::fflush(stderr);
  }
};

[[noreturn]] void start_and_exit() {
  static ExitWatcher watcher;
  CInfra::instance()->start();
  static CTimer* tick = new CTimer("Tick");  // never stopped: the exit handler must do it
  tick->Start(CDelegate::Bind(&Ticker::OnTick, &s_ticker), 0, 1);
  while (s_ticks.load() < 3) infra_sleep(1);
  std::exit(0);
}

TEST(InfraExit, ExitWithoutStopEndsTheTimerThreadBeforeStatics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_and_exit(), ::testing::ExitedWithCode(0), "stopped before statics");
}

}  // namespace
