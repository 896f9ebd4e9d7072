// Real-time smoke test of the Infra library: CInfra started, the timer thread
// running on the real clock.  The bounds are generous; nothing asserts on
// elapsed time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "infra/src/infra.h"
#include "infra/tests/infra_test_util.h"

using infra_test::Event;
using infra_test::readAll;
using infra_test::waitUntil;

namespace {
// Tick counts the periodic calls. Once records its parameter and the thread it ran on, then sets
// fired so the test can wait for the one-shot timer.
struct Counter {
  int Tick(int parameter) {
    lastParameter = parameter;
    ++ticks;
    return 0;
  }
  int Once(int parameter) {
    onceParameter = parameter;
    tid = infra_current_thread_id();
    fired.set();
    return 0;
  }
  std::atomic<int> ticks{0};
  std::atomic<int> lastParameter{0};
  std::atomic<int> onceParameter{0};
  std::atomic<uint32_t> tid{0};
  Event fired;
};
}  // namespace

// The fourth argument of Start reaches the callback as its parameter: 3 for Tick and 7 for Once,
// as the checks below confirm.
TEST(RealTime, PeriodicAndOneShotTimersRunOnPooledThreads) {
  ASSERT_TRUE(CInfra::instance()->start());
  {
    Counter counter;
    CTimer periodic("Tick");
    CTimer oneShot;  // "NoName"
    periodic.Start(CDelegate::Bind(&Counter::Tick, &counter), 5, 5, 3, 0);
    oneShot.Start(CDelegate::Bind(&Counter::Once, &counter), 0, 0, 7, 0);

    ASSERT_TRUE(counter.fired.wait());
    EXPECT_EQ(counter.onceParameter.load(), 7);
    // The one-shot callback ran on a thread other than the test thread.
    EXPECT_NE(counter.tid.load(), infra_current_thread_id());
    ASSERT_TRUE(waitUntil([&] { return counter.ticks.load() >= 3; }));
    EXPECT_EQ(counter.lastParameter.load(), 3);
    EXPECT_TRUE(waitUntil([&] { return !oneShot.IsStarted() && oneShot.IsCalled(); }));
    EXPECT_TRUE(periodic.IsStarted());

    // Both dumps write to a temporary file that readAll reads back. The names are right-aligned in
    // a fixed-width column, hence the leading spaces in the searched text.
    FILE* f = tmpfile();
    CTimerManager::instance()->DumpTimers(f);
    CThreadManager::instance()->DumpThreads(f);
    const std::string text = readAll(f);
    fclose(f);
    EXPECT_NE(text.find("Timers: ( "), std::string::npos);
    EXPECT_NE(text.find("            Tick "), std::string::npos) << text;
    EXPECT_NE(text.find("            TimerManager "), std::string::npos) << text;
    EXPECT_NE(text.find("                    Main "), std::string::npos) << text;

    ASSERT_TRUE(periodic.StopAndWait());
    // ticks is read after StopAndWait returns, so any call in flight has ended and the count must
    // stay fixed through the sleep.
    const int ticks = counter.ticks.load();
    infra_sleep(30);
    EXPECT_EQ(counter.ticks.load(), ticks);  // stopped: no further call
    ASSERT_TRUE(oneShot.StopAndWait());
  }
  // Both timers are stopped, and destroyed at the end of the block, before CInfra is stopped and
  // its instance destroyed.
  ASSERT_TRUE(CInfra::instance()->stop());
  CInfra::destroyInstance();
}
