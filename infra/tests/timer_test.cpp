// Timers, driven by a fake millisecond clock and passes of the
// timer manager made by hand (its thread is not started).  Callbacks still run
// on real pooled threads; the tests wait for them with WaitForCallback.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "infra/src/infra.h"
#include "infra/tests/infra_test_util.h"

using infra_test::briefly;
using infra_test::Event;
using infra_test::readAll;
using infra_test::waitUntil;

namespace {

class TimerTest : public ::testing::Test {
 protected:
  // The old manager is destroyed and the clock set before instance() runs, so the new manager's
  // snapshot is 1000; every fire time in these tests starts from it.
  void SetUp() override {
    CTimerManager::destroyInstance();
    clock.set(1000);
    manager = CTimerManager::instance();  // snapshot 1000, thread not started
    ASSERT_EQ(manager->GetSnapshot(), 1000u);
  }
  void TearDown() override { CTimerManager::destroyInstance(); }

  // One pass of the manager at the given clock value.
  void pass(uint64_t now) {
    // The clock must change before CheckOnce, since the manager compares fire times with the clock
    // value it reads there.
    clock.set(now);
    manager->CheckOnce();
  }

  // The dump's rows list each timer's name, fire time and state ("Idel" or "Running") in list
  // order; several tests compare this text exactly.
  std::string table() {
    FILE* f = tmpfile();
    manager->DumpTimers(f);
    std::string text = readAll(f);
    fclose(f);
    return text;
  }

  // The fake clock lives as long as the fixture, so every millisecond read in a test, including
  // the manager's, sees the value set here.
  orvane_test::FakeMsClock clock;
  CTimerManager* manager = nullptr;
};

// The callback records each call's parameter and thread under a mutex and counts calls. Flags can
// make it block on a gate, re-arm its timer with parameter + 1, or try to wait on its own timer
// from inside the call.
class Callback {
 public:
  int OnTimer(int parameter) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      parameters.push_back(parameter);
      threads.push_back(infra_current_thread_id());
    }
    // calls is incremented after the vectors are filled, so a test that waits on calls can read
    // parameters and threads.
    ++calls;
    // A gated call holds its pooled thread until the test sets the gate, standing in for a long
    // callback.
    if (gated) gate.wait();
    // Start takes the delegate, delay, period, parameter and time-out, in that order, as the
    // time-out test shows.
    if (restartWith) timer->Start(CDelegate::Bind(&Callback::OnTimer, this), restartWith, 0, parameter + 1, 0);
    // waitRefused is set only if both WaitForCallback and StopAndWait return false when called
    // from the callback's own thread.
    if (waitOnOwnThread) waitRefused = !timer->WaitForCallback() && !timer->StopAndWait();
    return 0;
  }
  uint32_t lastThread() {
    std::lock_guard<std::mutex> lock(mutex);
    return threads.empty() ? 0 : threads.back();
  }
  CDelegate delegate() { return CDelegate::Bind(&Callback::OnTimer, this); }

  std::mutex mutex;
  std::vector<int> parameters;
  std::vector<uint32_t> threads;
  std::atomic<int> calls{0};
  bool gated = false;
  Event gate;
  CTimer* timer = nullptr;
  uint32_t restartWith = 0;
  bool waitOnOwnThread = false;
  std::atomic<bool> waitRefused{false};
};

}  // namespace

// A delay of 0 gives a fire time equal to the snapshot, 1000. A pass at 1000 is not due because a
// timer fires only when its fire time is below the snapshot.
TEST_F(TimerTest, OneShotWithDelayZero) {
  CTimer timer("Once");
  Callback cb;
  EXPECT_FALSE(timer.IsStarted());
  EXPECT_FALSE(timer.IsCalled());
  timer.Start(cb.delegate(), 0, 0, 5, 0);  // fire time = snapshot 1000
  EXPECT_TRUE(timer.IsStarted());
  pass(1000);  // same clock value: nothing
  EXPECT_EQ(cb.calls.load(), 0);
  pass(1001);  // due (1000 < 1001)
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_EQ(cb.parameters[0], 5);
  EXPECT_NE(cb.lastThread(), infra_current_thread_id());  // on a pooled thread
  // After firing, a one-shot is no longer started and IsCalled reports the call; a later pass does
  // not fire it again.
  EXPECT_FALSE(timer.IsStarted());
  EXPECT_TRUE(timer.IsCalled());
  pass(5000);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
}

TEST_F(TimerTest, FireTimeIsStrictlyBelowTheSnapshot) {
  CTimer timer("Strict");
  Callback cb;
  timer.Start(cb.delegate(), 50, 0, 0, 0);  // fire time 1050
  pass(1050);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 0);
  pass(1051);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
}

TEST_F(TimerTest, StopWithCallRunsAPendingOneShotAtOnce) {
  CTimer oneShot("Pending");
  Callback cb;
  oneShot.Start(cb.delegate(), 100000, 0, 9, 0);
  // Stop(true) runs a pending one-shot at once on the calling thread, yet IsCalled stays false,
  // unlike a call made by the manager.
  oneShot.Stop(true);
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_EQ(cb.lastThread(), infra_current_thread_id());  // on the calling thread
  EXPECT_FALSE(oneShot.IsCalled());
  EXPECT_FALSE(oneShot.IsStarted());
  oneShot.Stop(true);  // stopped: nothing happens
  EXPECT_EQ(cb.calls.load(), 1);

  CTimer periodic("Periodic");
  periodic.Start(cb.delegate(), 100, 100, 0, 0);
  periodic.Stop(true);  // calls nothing for a periodic timer
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_FALSE(periodic.IsStarted());

  // Both timers are stopped, so a pass far past their fire times dispatches nothing.
  pass(200000);
  ASSERT_TRUE(oneShot.WaitForCallback());
  ASSERT_TRUE(periodic.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
}

TEST_F(TimerTest, StopWithCallMayStartTimersOnTheSameThread) {
  CTimer other("Other");
  Callback otherCb;
  struct Starter {
    // Starting another timer from inside a Stop(true) callback must not deadlock; other is armed
    // at 1000 + 10 = 1010, so the pass at 1011 fires it.
    int Run(int) {
      other->Start(otherCb->delegate(), 10, 0, 0, 0);  // takes g_timerMutex again
      return 0;
    }
    CTimer* other;
    Callback* otherCb;
  } starter{&other, &otherCb};
  CTimer timer("Outer");
  timer.Start(CDelegate::Bind(&Starter::Run, &starter), 500, 0, 0, 0);
  timer.Stop(true);
  EXPECT_TRUE(other.IsStarted());
  pass(1011);
  ASSERT_TRUE(other.WaitForCallback());
  EXPECT_EQ(otherCb.calls.load(), 1);
}

TEST_F(TimerTest, StopOnAStoppedTimerDoesNothing) {
  CTimer timer("Idle");
  // Stopping a timer that was never started, with or without the call, changes nothing.
  timer.Stop(false);
  timer.Stop(true);
  EXPECT_FALSE(timer.IsStarted());
  EXPECT_FALSE(timer.IsCalled());
}

TEST_F(TimerTest, RestartIsListedOnceWithTheNewValues) {
  CTimer timer("Twice");
  Callback cb;
  timer.Start(cb.delegate(), 100, 0, 1, 0);
  // A second Start replaces the first: the table shows one row at 1000 + 300 = 1300, the pass at
  // 1200 finds nothing due, and the call carries parameter 2.
  timer.Start(cb.delegate(), 300, 0, 2, 0);
  const std::string text = table();
  EXPECT_EQ(text,
            "Timers: ( 1000 Milli-Seconds Elapsed )\n"
            "_________________________________________\n"
            "           Twice        1300 Idel\n");
  pass(1200);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 0);
  pass(1301);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_EQ(cb.parameters[0], 2);
}

// Second is started after First with the same fire time, 1100, and the table lists it first, so
// among equal fire times the later start goes ahead.
TEST_F(TimerTest, EqualFireTimesStartedLastFiresFirst) {
  CTimer first("First"), second("Second"), later("Later"), earlier("Earlier");
  Callback cb;
  first.Start(cb.delegate(), 100, 0, 0, 0);
  later.Start(cb.delegate(), 200, 0, 0, 0);
  second.Start(cb.delegate(), 100, 0, 0, 0);
  earlier.Start(cb.delegate(), 50, 0, 0, 0);
  const std::string text = table();
  EXPECT_EQ(text,
            "Timers: ( 1000 Milli-Seconds Elapsed )\n"
            "_________________________________________\n"
            "         Earlier        1050 Idel\n"
            "          Second        1100 Idel\n"
            "           First        1100 Idel\n"
            "           Later        1200 Idel\n");
}

TEST_F(TimerTest, PeriodicTimerDoesNotDrift) {
  CTimer timer("Steady");
  Callback cb;
  // Fire time is 1000 + 1000 = 2000, so the pass at 2000 is not due and the late pass at 2003
  // fires.
  timer.Start(cb.delegate(), 1000, 1000, 0, 0);  // first due after 2000
  pass(1999);
  pass(2000);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 0);
  pass(2003);  // a late pass
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_TRUE(timer.IsStarted());
  EXPECT_FALSE(timer.IsCalled());
  pass(2999);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  // The next fire time is the previous fire time plus the period, 3000, not 2003 + 1000, so 3001
  // fires. The loop then adds seven calls, 4001 through 10001, for nine in all, and leaves the
  // fire time at 11000.
  pass(3001);  // counted from 2000, not from 2003
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 2);
  for (uint64_t t = 4001; t <= 10001; t += 1000) {
    pass(t);
    ASSERT_TRUE(timer.WaitForCallback());
  }
  EXPECT_EQ(cb.calls.load(), 9);
  EXPECT_NE(table().find("          Steady       11000 Idel\n"), std::string::npos) << table();
}

TEST_F(TimerTest, CallbackLongerThanItsPeriodDropsTheMissedCalls) {
  CTimer timer("Slow");
  Callback cb;
  cb.gated = true;
  // Trace: it fires at 2001 (next 3000), is dropped at 3001 (next 4000) and at 4001 (next 5000),
  // nothing fires at 4500, and 5001 makes the second call.
  timer.Start(cb.delegate(), 1000, 1000, 0, 0);
  pass(2001);  // call 1 starts and blocks (takes "2500 ms")
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  EXPECT_TRUE(timer.IsCallbackRunning());
  // While the call is blocked the row shows state Running with the fire time already advanced to
  // 3000.
  EXPECT_NE(table().find("            Slow        3000 Running\n"), std::string::npos) << table();
  pass(3001);  // slot busy: dropped
  pass(4001);  // dropped
  cb.gate.set();
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_TRUE(timer.IsStarted());  // stays armed
  pass(4500);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  pass(5001);  // the next multiple of the period
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 2);
}

TEST_F(TimerTest, MissedPeriodsFireWithinOnePassWhileTheFirstCallRuns) {
  CTimer timer("Behind");
  Callback cb;
  cb.gated = true;
  timer.Start(cb.delegate(), 1000, 1000, 0, 0);
  // In one pass, fire times 2000 through 5000 are all below 5500; the first dispatches, the rest
  // find the call busy and are dropped, and the fire time ends at 6000.
  pass(5500);  // due at 2000, 3000, 4000 and 5000: one call runs, the others are dropped
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  cb.gate.set();
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_NE(table().find("          Behind        6000 Idel\n"), std::string::npos) << table();
}

TEST_F(TimerTest, NoNameBecomesThePidOfTheCreatingThread) {
  uint32_t creator = 0;
  std::string name;
  // The name "NoName" is replaced by "PID:" plus the id of the thread that constructed the timer,
  // so it is built on a separate thread to show it is the creator's id.
  std::thread t([&] {
    creator = infra_current_thread_id();
    CTimer timer("NoName");
    name = timer.GetName();
  });
  t.join();
  EXPECT_EQ(name, "PID:" + std::to_string(creator));

  CTimer timer;  // the default name is "NoName"
  EXPECT_EQ(timer.GetName(), "PID:" + std::to_string(infra_current_thread_id()));
  timer.SetName("HotPlug");
  EXPECT_EQ(timer.GetName(), "HotPlug");
  // Only the exact string "NoName" triggers the replacement, whether given to the constructor or
  // to SetName.
  timer.SetName("noname");  // exact and case-sensitive
  EXPECT_EQ(timer.GetName(), "noname");
  timer.SetName("NoName");
  EXPECT_EQ(timer.GetName(), "PID:" + std::to_string(infra_current_thread_id()));
}

TEST_F(TimerTest, PooledThreadCarriesTheTimerNameAndTimeout) {
  CTimer timer("Copier");
  Callback cb;
  cb.gated = true;
  // Time-out 50 ms; the thread manager's dump lists the pooled thread under the timer's name.
  timer.Start(cb.delegate(), 0, 0, 0, 50);  // time-out 50 ms
  pass(1001);
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  // 51 ms after dispatch is past the 50 ms time-out, so the row for the still-blocked thread reads
  // "Timeout" without another pass.
  clock.set(1001 + 51);
  FILE* f = tmpfile();
  CThreadManager::instance()->DumpThreads(f);
  const std::string threads = readAll(f);
  fclose(f);
  char row[128];
  snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "Copier", static_cast<int>(cb.lastThread()), 64, "Timeout");
  EXPECT_NE(threads.find(row), std::string::npos) << threads;
  cb.gate.set();
  ASSERT_TRUE(timer.WaitForCallback());
}

TEST_F(TimerTest, ClockGoingBackResetsFireTimes) {
  CTimer periodic("Periodic"), oneShot("OneShot");
  Callback cb;
  periodic.Start(cb.delegate(), 500, 500, 0, 0);  // 1500
  oneShot.Start(cb.delegate(), 3000, 0, 0, 0);    // 4000
  pass(1200);

  testing::internal::CaptureStdout();
  // A clock value below the snapshot prints the message and resets the snapshot to 0; each fire
  // time becomes 0 plus its period, so the one-shot gets 0 and the periodic 500, without
  // re-sorting.
  pass(100);  // the clock went back
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "CTimerManager::Check() MSCount Overflowed, 100 < 1200 .\n");
  EXPECT_EQ(manager->GetSnapshot(), 0u);
  ASSERT_TRUE(periodic.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 0);  // nothing fires in that pass
  // Fire times are 0 + period, and the list order is unchanged.
  EXPECT_EQ(table(),
            "Timers: ( 0 Milli-Seconds Elapsed )\n"
            "_________________________________________\n"
            "        Periodic         500 Idel\n"
            "         OneShot           0 Idel\n");

  // The pass stops at the head of the list, which is not due, so the one-shot at 0 behind it waits
  // even though it is below 101.
  pass(101);  // the head (500) is not due, so the one-shot behind it waits
  ASSERT_TRUE(periodic.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 0);
  pass(501);  // both now
  ASSERT_TRUE(periodic.WaitForCallback());
  ASSERT_TRUE(oneShot.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 2);
  EXPECT_TRUE(oneShot.IsCalled());
  EXPECT_NE(table().find("        Periodic        1000 Idel\n"), std::string::npos);
}

// Restarting from inside the callback re-arms the timer from the snapshot of the dispatching pass,
// 1001 + 10 = 1011, with parameter 2.
TEST_F(TimerTest, CallbackMayRestartItsOwnTimer) {
  CTimer timer("Again");
  Callback cb;
  cb.timer = &timer;
  cb.restartWith = 10;
  timer.Start(cb.delegate(), 0, 0, 1, 0);
  pass(1001);
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_TRUE(timer.IsStarted());  // re-armed from its own callback: fire time 1011
  EXPECT_FALSE(timer.IsCalled());
  cb.restartWith = 0;
  pass(1012);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 2);
  EXPECT_EQ(cb.parameters[1], 2);
  EXPECT_FALSE(timer.IsStarted());
}

TEST_F(TimerTest, WaitIsRefusedOnTheCallbacksOwnThread) {
  CTimer timer("SelfWait");
  Callback cb;
  cb.timer = &timer;
  cb.waitOnOwnThread = true;
  timer.Start(cb.delegate(), 0, 0, 0, 0);
  pass(1001);
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_TRUE(cb.waitRefused.load());

  // And while holding g_timerMutex, as inside a Stop(true) callback.
  CGuard guard(&g_timerMutex);
  // While the caller holds g_timerMutex, WaitForCallback returns false instead of waiting.
  EXPECT_FALSE(timer.WaitForCallback());
}

TEST_F(TimerTest, StopAndWaitWaitsForTheCallInFlight) {
  CTimer timer("Teardown");
  Callback cb;
  cb.gated = true;
  timer.Start(cb.delegate(), 10, 10, 0, 0);
  pass(1011);
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));

  std::atomic<bool> stopped{false};
  // StopAndWait first unarms the timer, then blocks until the running call returns, and returns
  // true once it does.
  std::thread owner([&] { stopped = timer.StopAndWait(); });
  // The owner thread stops the timer at once, then waits for the callback.
  EXPECT_TRUE(waitUntil([&] { return !timer.IsStarted(); }));
  // A short pause shows the owner thread is really blocked, not merely slow to start.
  briefly();
  EXPECT_FALSE(stopped.load());  // the callback is still running
  // With the timer stopped, even a pass far past its fire time dispatches nothing.
  pass(2000);  // stopped: nothing more is dispatched
  cb.gate.set();
  owner.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(timer.IsCallbackRunning());
  EXPECT_EQ(cb.calls.load(), 1);
}

TEST_F(TimerTest, StopAndWaitCatchesACallbackThatReArms) {
  CTimer timer("ReArm");
  Callback cb;
  cb.gated = true;
  cb.timer = &timer;
  cb.restartWith = 5;
  // The callback re-arms the timer (delay 5) only after StopAndWait has begun; the timer must
  // still end up stopped and no second call must be made.
  timer.Start(cb.delegate(), 0, 0, 0, 0);
  pass(1001);
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  std::atomic<bool> stopped{false};
  std::thread owner([&] { stopped = timer.StopAndWait(); });
  briefly();
  cb.gate.set();  // the callback re-arms the timer as it ends
  owner.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(timer.IsStarted());
  pass(5000);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
}

TEST_F(TimerTest, DestroyingATimerWhoseCallbackRunsReturnsAtOnce) {
  Callback cb;
  cb.gated = true;
  // cb is declared before the timer, so it outlives the deletion while its gated call still runs
  // on the pooled thread.
  auto* timer = new CTimer("Doomed");
  timer->Start(cb.delegate(), 0, 0, 0, 0);
  pass(1001);
  ASSERT_TRUE(waitUntil([&] { return cb.calls.load() == 1; }));
  // The destructor removes the timer from the list, so the dump still prints its header but no
  // "Doomed" row.
  delete timer;  // does not wait: the callback is still blocked
  EXPECT_NE(table().find("Elapsed"), std::string::npos);
  EXPECT_EQ(table().find("Doomed"), std::string::npos);
  const int idle = CThreadManager::instance()->GetIdleCount();
  cb.gate.set();  // the callback runs to its end on its pooled thread
  // After the gate opens, the call finishes and its pooled thread returns to the idle pool,
  // raising the idle count by one.
  EXPECT_TRUE(waitUntil([&] { return CThreadManager::instance()->GetIdleCount() == idle + 1; }));
}

TEST_F(TimerTest, TimersOutliveTheirManager) {
  CTimer timer("Survivor");
  Callback cb;
  timer.Start(cb.delegate(), 100, 100, 0, 0);
  // The started timer is no longer examined by any manager; the fresh instance lists nothing until
  // the timer is stopped and started again, which adds it to the new list at 1010.
  CTimerManager::destroyInstance();  // still started, no longer examined
  EXPECT_TRUE(timer.IsStarted());
  manager = CTimerManager::instance();  // fresh, empty
  EXPECT_EQ(table().find("Survivor"), std::string::npos);
  timer.Stop(false);
  EXPECT_FALSE(timer.IsStarted());
  timer.Start(cb.delegate(), 10, 0, 0, 0);
  EXPECT_NE(table().find("Survivor"), std::string::npos);
  pass(1011);
  ASSERT_TRUE(timer.WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 1);
}

TEST_F(TimerTest, ManyTimersStayInFireTimeOrder) {
  std::vector<std::unique_ptr<CTimer>> timers;
  Callback cb;
  // Delays include a duplicate (10) and 0; each timer's parameter is its delay.
  const uint32_t delays[] = {70, 10, 50, 10, 90, 30, 20, 80, 60, 40, 0, 100};
  for (uint32_t d : delays) {
    timers.emplace_back(new CTimer(("T" + std::to_string(d)).c_str()));
    timers.back()->Start(cb.delegate(), d, 0, static_cast<int>(d), 0);
  }
  const std::string text = table();
  uint64_t last = 0;
  size_t pos = text.find("____\n");
  int rows = 0;
  // Rows begin after the underline; substr(17, 11) takes the right-aligned fire-time column, and
  // stoull skips its leading spaces.
  for (size_t line = text.find('\n', pos) + 1; line < text.size(); line = text.find('\n', line) + 1) {
    const std::string row = text.substr(line, text.find('\n', line) - line);
    const uint64_t fire = std::stoull(row.substr(17, 11));
    EXPECT_GE(fire, last) << text;
    last = fire;
    ++rows;
  }
  EXPECT_EQ(rows, 12);
  // The largest fire time is 1100, below 1200, so one pass dispatches all twelve.
  pass(1200);
  for (auto& t : timers) ASSERT_TRUE(t->WaitForCallback());
  EXPECT_EQ(cb.calls.load(), 12);
}
