// Threads, the thread manager, pooled threads and CThreadLite.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "infra/src/infra.h"
#include "infra/tests/infra_test_util.h"

using infra_test::briefly;
using infra_test::Event;
using infra_test::readAll;
using infra_test::waitUntil;

namespace {

std::string osThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Runs until stopped, or until `finishOnItsOwn` tells it to end by itself.
class Worker : public CThread {
 public:
  explicit Worker(const char* name = "Worker") : CThread(name, 64, 0, 0) {}
  ~Worker() override { DestroyThread(true); }

  void ThreadProc() override {
    ++runs;
    tid = infra_current_thread_id();
    osName = osThreadName();
    registered = CThreadManager::instance()->HasThread(this);
    started.set();
    while (m_running) {
      if (finishOnItsOwn.load()) {
        m_running = false;  // ends itself, as CPlayer does
        break;
      }
      infra_sleep(1);
    }
    // Last steps after the flag is clear: the owner must wait for them.
    infra_sleep(20);
    finishedRuns++;
  }

  std::atomic<int> runs{0};
  std::atomic<int> finishedRuns{0};
  std::atomic<bool> finishOnItsOwn{false};
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> registered{false};
  std::string osName;
  Event started;
};

}  // namespace

TEST(Thread, NamesAndDefaults) {
  Worker unnamed(nullptr);
  EXPECT_EQ(unnamed.GetName(), "Nonamed");
  EXPECT_EQ(unnamed.GetThreadID(), 0xFFFFFFFFu);
  EXPECT_TRUE(unnamed.IsThreadOver());
  EXPECT_EQ(unnamed.GetPriority(), 64);
  EXPECT_EQ(unnamed.SetName("Other"), 0);
  EXPECT_EQ(unnamed.GetName(), "Other");
  EXPECT_EQ(unnamed.SetName(nullptr), 0);
  EXPECT_EQ(unnamed.GetName(), "Nonamed");
}

TEST(Thread, DestroyOnIdleOrEndedObjectReturnsAtOnce) {
  Worker never;
  EXPECT_TRUE(never.DestroyThread(true));
  EXPECT_TRUE(never.DestroyThread(false));

  Worker ended;
  ended.finishOnItsOwn = true;
  ASSERT_TRUE(ended.CreateThread());
  ASSERT_TRUE(waitUntil([&] { return ended.finishedRuns.load() == 1; }));
  EXPECT_TRUE(ended.DestroyThread(true));
  EXPECT_TRUE(ended.IsThreadOver());
}

TEST(Thread, RunRegistersRecordsIdAndIsNamed) {
  Worker w("AVeryLongThreadNameIndeed");
  ASSERT_TRUE(w.CreateThread());
  ASSERT_TRUE(w.started.wait());
  EXPECT_FALSE(w.IsThreadOver());
  EXPECT_TRUE(w.registered.load());
  EXPECT_TRUE(CThreadManager::instance()->HasThread(&w));
  EXPECT_EQ(w.GetThreadID(), w.tid.load());
  EXPECT_EQ(w.osName, "AVeryLongThread");  // 15 characters: the Linux limit

  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  CThreadManager::instance()->DumpThreads(f);
  const std::string table = readAll(f);
  fclose(f);
  char row[128];
  snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "AVeryLongThreadNameIndeed", static_cast<int>(w.tid.load()), 64,
           "Normal");
  EXPECT_NE(table.find(row), std::string::npos) << table;

  w.DestroyThread(true);
  EXPECT_TRUE(w.IsThreadOver());
  EXPECT_EQ(w.finishedRuns.load(), 1);  // waited for the last steps
  EXPECT_FALSE(CThreadManager::instance()->HasThread(&w));
}

TEST(Thread, DestroyWithWaitInsideThreadProcDoesNotBlock) {
  class SelfStopper : public CThread {
   public:
    SelfStopper() : CThread("SelfStop", 64, 0, 0) {}
    ~SelfStopper() override { DestroyThread(true); }
    void ThreadProc() override {
      returned = DestroyThread(true);
      flagClear = !m_running;
      createRefused = !CreateThread();  // a run cannot wait for itself
    }
    std::atomic<bool> returned{false}, flagClear{false}, createRefused{false};
  } t;
  ASSERT_TRUE(t.CreateThread());
  ASSERT_TRUE(waitUntil([&] { return t.returned.load(); }));
  t.DestroyThread(true);
  EXPECT_TRUE(t.flagClear.load());
  EXPECT_TRUE(t.createRefused.load());
}

TEST(Thread, SecondStartBlocksUntilTheFirstRunEnds) {
  class Gated : public CThread {
   public:
    Gated() : CThread("Gated", 64, 0, 0) {}
    ~Gated() override { DestroyThread(true); }
    void ThreadProc() override {
      const int run = ++runs;
      if (run == 1) gate.wait();  // ignores the flag until the gate opens
      m_running = false;
    }
    std::atomic<int> runs{0};
    Event gate;
  } t;
  ASSERT_TRUE(t.CreateThread());
  ASSERT_TRUE(waitUntil([&] { return t.runs.load() == 1; }));

  std::atomic<bool> secondStarted{false};
  std::thread starter([&] { secondStarted = t.CreateThread(); });
  briefly();
  EXPECT_FALSE(secondStarted.load());  // blocked while run 1 is in ThreadProc
  EXPECT_EQ(t.runs.load(), 1);
  t.gate.set();
  starter.join();
  EXPECT_TRUE(secondStarted.load());
  ASSERT_TRUE(waitUntil([&] { return t.runs.load() == 2; }));
  t.DestroyThread(true);
}

TEST(Thread, RunEndedOnItsOwnThenRestartedIsWaitedForOnDestroy) {
  Worker w;
  w.finishOnItsOwn = true;
  ASSERT_TRUE(w.CreateThread());
  ASSERT_TRUE(waitUntil([&] { return w.finishedRuns.load() == 1; }));
  EXPECT_TRUE(w.IsThreadOver());

  // Second run: keeps going until stopped.
  w.finishOnItsOwn = false;
  ASSERT_TRUE(w.CreateThread());
  ASSERT_TRUE(waitUntil([&] { return w.runs.load() == 2; }));
  EXPECT_TRUE(w.DestroyThread(true));
  EXPECT_EQ(w.finishedRuns.load(), 2);  // returned only after the second run ended
}

TEST(Thread, DestroyWaitsForARunThatClearedItsFlag) {
  // The flag is already clear when DestroyThread is called, but the run is
  // still in its last steps: the call must wait for them.
  Worker w;
  w.finishOnItsOwn = true;
  ASSERT_TRUE(w.CreateThread());
  ASSERT_TRUE(waitUntil([&] { return w.runs.load() == 1 && w.IsThreadOver(); }));
  EXPECT_TRUE(w.DestroyThread(true));
  EXPECT_EQ(w.finishedRuns.load(), 1);
}

TEST(Thread, DeleteRightAfterSelfClearLoop) {
  // The run clears its flag first and then keeps writing members; deleting
  // the object as soon as the flag reads clear must wait for the run's last
  // step, which is counted outside the object.
  class Writer : public CThread {
   public:
    explicit Writer(std::atomic<int>* ended) : CThread("Writer", 64, 0, 0), buffer(256, 0), ended(ended) {}
    ~Writer() override { DestroyThread(true); }
    void ThreadProc() override {
      m_running = false;  // done: clear the flag, then keep writing members
      for (int pass = 0; pass < 20; ++pass) {
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<int>(i + pass);
      }
      name = "written";
      ++*ended;
    }
    std::vector<int> buffer;
    std::string name;
    std::atomic<int>* ended;
  };
  std::atomic<int> ended{0};
  for (int round = 0; round < 300; ++round) {
    auto* w = new Writer(&ended);
    ASSERT_TRUE(w->CreateThread());
    while (!w->IsThreadOver()) std::this_thread::yield();
    delete w;  // joins the run before the members die
    ASSERT_EQ(ended.load(), round + 1);
  }
}

TEST(Thread, DestroyWithoutWaitReturnsAndTheDestructorWaits) {
  // After its loop the body waits at a gate, then counts its end in a
  // variable of the test, so the count can be read after the object is gone.
  class Gated : public CThread {
   public:
    Gated(Event* gate, std::atomic<int>* ended) : CThread("GatedEnd", 64, 0, 0), gate(gate), ended(ended) {}
    ~Gated() override { DestroyThread(true); }
    void ThreadProc() override {
      while (m_running) infra_sleep(1);
      gate->wait();
      ++*ended;
    }
    Event* gate;
    std::atomic<int>* ended;
  };
  for (int round = 0; round < 20; ++round) {
    Event gate;
    std::atomic<int> ended{0};
    auto* t = new Gated(&gate, &ended);
    ASSERT_TRUE(t->CreateThread());
    EXPECT_TRUE(t->DestroyThread(false));  // returns while the body waits at the gate
    EXPECT_TRUE(t->IsThreadOver());
    EXPECT_EQ(ended.load(), 0);
    std::thread opener([&] {
      briefly();
      gate.set();
    });
    delete t;  // waits for the body, which ends only once the gate opens
    EXPECT_EQ(ended.load(), 1);
    opener.join();
  }
}

TEST(Thread, TimeoutFollowsTheClock) {
  orvane_test::FakeMsClock clock(1000);
  Worker w;
  EXPECT_FALSE(w.IsTimeout());
  w.SetTimeout(500);  // expected finish 1500
  clock.set(1500);
  EXPECT_FALSE(w.IsTimeout());
  clock.set(1501);
  EXPECT_TRUE(w.IsTimeout());
  w.SetTimeout(0);
  EXPECT_FALSE(w.IsTimeout());

  // A sum that wraps the 32-bit value clears the expected finish.
  clock.set(0xFFFFFF00u);
  w.SetTimeout(0x200);
  clock.set(0x1FFFFFFFFull);
  EXPECT_FALSE(w.IsTimeout());

  // The 64-bit clock is compared with the 32-bit expected finish.
  clock.set(0x100000000ull + 10);
  w.SetTimeout(5);  // expected finish 15 (low 32 bits)
  EXPECT_TRUE(w.IsTimeout());
}

TEST(Thread, ThreadTableShowsTimeout) {
  orvane_test::FakeMsClock clock(1000);
  Worker w("Slow");
  ASSERT_TRUE(w.CreateThread());
  ASSERT_TRUE(w.started.wait());
  w.SetTimeout(10);
  clock.set(1011);
  FILE* f = tmpfile();
  CThreadManager::instance()->DumpThreads(f);
  const std::string table = readAll(f);
  fclose(f);
  char row[128];
  snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "Slow", static_cast<int>(w.GetThreadID()), 64, "Timeout");
  EXPECT_NE(table.find(row), std::string::npos) << table;
  w.DestroyThread(true);
}

TEST(ThreadManager, TableHeaderAndMainRow) {
  CThreadManager::instance()->SetMainThreadID(4321);
  EXPECT_EQ(CThreadManager::instance()->GetMainThreadID(), 4321u);
  FILE* f = tmpfile();
  CThreadManager::instance()->DumpThreads(f);
  const std::string table = readAll(f);
  fclose(f);
  const std::string expected = std::string("Threads:\n") + "               Name            PID  Prior State\n" +
                               "_______________________________________________________\n" +
                               "                    Main       4321   64  Normal\n";
  EXPECT_EQ(table.substr(0, expected.size()), expected);
  CThreadManager::instance()->SetMainThreadID();
  EXPECT_EQ(CThreadManager::instance()->GetMainThreadID(), infra_current_thread_id());
}

TEST(ThreadManager, RegistryOrderAndFreshInstance) {
  CThreadManager::destroyInstance();
  CThreadManager* m = CThreadManager::instance();
  EXPECT_EQ(m->GetThreadCount(), 0);
  EXPECT_EQ(m->GetIdleCount(), 0);

  Worker a("A"), b("B"), c("C");
  m->AddThread(&a);
  m->AddThread(&b);
  m->AddThread(&c);
  EXPECT_EQ(m->GetThreadCount(), 3);
  FILE* f = tmpfile();
  m->DumpThreads(f);
  std::string table = readAll(f);
  fclose(f);
  EXPECT_LT(table.find(" C "), table.find(" B "));  // registered last comes first
  EXPECT_LT(table.find(" B "), table.find(" A "));
  m->RemoveThread(&b);  // middle
  EXPECT_FALSE(m->HasThread(&b));
  m->RemoveThread(&c);  // head
  EXPECT_TRUE(m->HasThread(&a));
  EXPECT_EQ(m->GetThreadCount(), 1);
  m->RemoveThread(&c);  // not listed: nothing happens
  EXPECT_EQ(m->GetThreadCount(), 1);

  // A thread left in a destroyed manager does not disturb the fresh one.
  CThreadManager::destroyInstance();
  CThreadManager* fresh = CThreadManager::instance();
  EXPECT_EQ(fresh->GetThreadCount(), 0);
  fresh->RemoveThread(&a);
  EXPECT_EQ(fresh->GetThreadCount(), 0);
  fresh->AddThread(&b);
  EXPECT_EQ(fresh->GetThreadCount(), 1);
  fresh->RemoveThread(&b);
}

TEST(ThreadManager, ConcurrentFirstUseCreatesOneManager) {
  for (int round = 0; round < 20; ++round) {
    CThreadManager::destroyInstance();
    std::atomic<CThreadManager*> seen[4];
    std::vector<std::thread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = CThreadManager::instance(); });
    for (auto& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), seen[0].load());
  }
}

// ---- CThreadLite and pooled threads ----

namespace {
struct Job {
  int Run(int parameter) {
    tid = infra_current_thread_id();
    osName = osThreadName();
    lastParameter = parameter;
    ++calls;
    if (gated) gate.wait();
    if (slot) waitRefused = !slot->WaitForJob() && slot->IsJobThread();
    return 0;
  }
  std::atomic<uint32_t> tid{0};
  std::atomic<int> calls{0};
  std::atomic<int> lastParameter{0};
  std::atomic<bool> waitRefused{false};
  std::string osName;
  bool gated = false;
  Event gate;
  CThreadLite* slot = nullptr;
};
}  // namespace

TEST(ThreadLite, BusySlotRefusesAndFreeSlotReusesItsThread) {
  CThreadManager::destroyInstance();
  CThreadLite slot;
  Job job;
  job.gated = true;
  ASSERT_TRUE(slot.Run("JobOne", CDelegate::Bind(&Job::Run, &job), 11, 0));
  EXPECT_TRUE(slot.IsRunning());
  ASSERT_TRUE(waitUntil([&] { return job.calls.load() == 1; }));

  Job other;
  EXPECT_FALSE(slot.Run("JobTwo", CDelegate::Bind(&Job::Run, &other), 22, 0));  // dropped
  job.gate.set();
  ASSERT_TRUE(slot.WaitForJob());
  EXPECT_FALSE(slot.IsRunning());
  EXPECT_EQ(other.calls.load(), 0);  // the dropped job never runs
  EXPECT_EQ(job.lastParameter.load(), 11);
  EXPECT_EQ(CThreadManager::instance()->GetIdleCount(), 1);

  Job third;
  ASSERT_TRUE(slot.Run("JobThree", CDelegate::Bind(&Job::Run, &third), 33, 0));
  ASSERT_TRUE(slot.WaitForJob());
  EXPECT_EQ(third.calls.load(), 1);
  EXPECT_EQ(third.lastParameter.load(), 33);
  EXPECT_EQ(third.tid.load(), job.tid.load());  // the same pooled thread
  EXPECT_EQ(third.osName, "JobThree");          // named after the job while it runs
  EXPECT_EQ(CThreadManager::instance()->GetIdleCount(), 1);
}

namespace {
struct WaitingJob {
  int Run(int) {
    started.set();
    gate.wait();
    waitedFromJob = infra_wait_pooled_jobs();  // refused on a job's own thread
    finished = true;
    return 0;
  }
  Event started;
  Event gate;
  std::atomic<bool> finished{false};
  std::atomic<bool> waitedFromJob{true};
};
}  // namespace

TEST(ThreadLite, WaitForPooledJobsReturnsAfterEveryRunningJob) {
  CThreadManager::destroyInstance();
  EXPECT_TRUE(infra_wait_pooled_jobs());  // nothing runs
  CThreadLite slotA, slotB;
  WaitingJob a, b;
  ASSERT_TRUE(slotA.Run("JobA", CDelegate::Bind(&WaitingJob::Run, &a), 0, 0));
  ASSERT_TRUE(slotB.Run("JobB", CDelegate::Bind(&WaitingJob::Run, &b), 0, 0));
  a.started.wait();
  b.started.wait();
  EXPECT_EQ(infra_running_pooled_jobs(), 2);
  std::thread opener([&] {
    a.gate.set();
    b.gate.set();
  });
  EXPECT_TRUE(infra_wait_pooled_jobs());
  EXPECT_TRUE(a.finished.load());
  EXPECT_TRUE(b.finished.load());
  EXPECT_FALSE(a.waitedFromJob.load());
  EXPECT_EQ(infra_running_pooled_jobs(), 0);
  opener.join();
}

TEST(ThreadLite, PoolGrowsOnlyForJobsRunningAtTheSameTime) {
  CThreadManager::destroyInstance();
  CThreadLite slots[3];
  Job jobs[3];
  for (int i = 0; i < 3; ++i) {
    jobs[i].gated = true;
    ASSERT_TRUE(slots[i].Run("Parallel", CDelegate::Bind(&Job::Run, &jobs[i]), i, 0));
  }
  ASSERT_TRUE(waitUntil([&] { return jobs[0].calls + jobs[1].calls + jobs[2].calls == 3; }));
  EXPECT_NE(jobs[0].tid.load(), jobs[1].tid.load());
  EXPECT_NE(jobs[1].tid.load(), jobs[2].tid.load());
  for (auto& j : jobs) j.gate.set();
  for (auto& s : slots) ASSERT_TRUE(s.WaitForJob());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs[i].calls.load(), 1) << "job " << i;  // each job ran exactly once, with its own parameter
    EXPECT_EQ(jobs[i].lastParameter.load(), i);
  }
  EXPECT_EQ(CThreadManager::instance()->GetIdleCount(), 3);

  // Pooled threads stay registered, idle, named "Pooled".
  FILE* f = tmpfile();
  CThreadManager::instance()->DumpThreads(f);
  const std::string table = readAll(f);
  fclose(f);
  char row[128];
  snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "Pooled", static_cast<int>(jobs[0].tid.load()), 64, "Normal");
  EXPECT_NE(table.find(row), std::string::npos) << table;

  // Sequential jobs keep using idle threads: no growth.
  for (int round = 0; round < 20; ++round) {
    Job j;
    ASSERT_TRUE(slots[0].Run("Seq", CDelegate::Bind(&Job::Run, &j), round, 0));
    ASSERT_TRUE(slots[0].WaitForJob());
    EXPECT_EQ(j.calls.load(), 1);
  }
  EXPECT_EQ(CThreadManager::instance()->GetIdleCount(), 3);
}

TEST(ThreadLite, PooledThreadThatFailsToStartLeavesTheSlotFree) {
  CThreadManager::destroyInstance();  // no idle thread: the next Run must create one
  CThreadLite slot;
  Job job;
  CThread::FailNextCreateThreadForTest(1);
  EXPECT_FALSE(slot.Run("Fails", CDelegate::Bind(&Job::Run, &job), 1, 0));
  EXPECT_FALSE(slot.IsRunning());
  EXPECT_EQ(CThreadManager::instance()->GetIdleCount(), 0);

  EXPECT_TRUE(slot.Run("Works", CDelegate::Bind(&Job::Run, &job), 2, 0));
  ASSERT_TRUE(slot.WaitForJob());
  EXPECT_EQ(job.calls.load(), 1);
  EXPECT_EQ(job.lastParameter.load(), 2);
}

TEST(ThreadLite, WaitIsRefusedOnTheJobsOwnThread) {
  CThreadLite slot;
  Job job;
  job.slot = &slot;
  ASSERT_TRUE(slot.Run("SelfWait", CDelegate::Bind(&Job::Run, &job), 0, 0));
  ASSERT_TRUE(slot.WaitForJob());
  EXPECT_TRUE(job.waitRefused.load());

  // Refused while holding a lock that the job's end needs.
  CGuard guard(&g_threadPoolMutex);
  EXPECT_FALSE(slot.WaitForJob());
}

TEST(ThreadLite, DestroyedSlotDetachesARunningJob) {
  Job job;
  job.gated = true;
  {
    CThreadLite slot;
    ASSERT_TRUE(slot.Run("Detached", CDelegate::Bind(&Job::Run, &job), 0, 0));
    ASSERT_TRUE(waitUntil([&] { return job.calls.load() == 1; }));
  }  // the job goes on; its end no longer touches the slot
  const int idleBefore = CThreadManager::instance()->GetIdleCount();
  job.gate.set();
  EXPECT_TRUE(waitUntil([&] { return CThreadManager::instance()->GetIdleCount() == idleBefore + 1; }));
}

TEST(ThreadLite, TimeoutIsHandedToThePooledThread) {
  orvane_test::FakeMsClock clock(1000);
  CThreadManager::destroyInstance();
  CThreadLite slot;
  Job job;
  job.gated = true;
  ASSERT_TRUE(slot.Run("Slowpoke", CDelegate::Bind(&Job::Run, &job), 0, 100));
  ASSERT_TRUE(waitUntil([&] { return job.calls.load() == 1; }));
  clock.set(1101);
  FILE* f = tmpfile();
  CThreadManager::instance()->DumpThreads(f);
  const std::string table = readAll(f);
  fclose(f);
  char row[128];
  snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "Slowpoke", static_cast<int>(job.tid.load()), 64, "Timeout");
  EXPECT_NE(table.find(row), std::string::npos) << table;
  job.gate.set();
  ASSERT_TRUE(slot.WaitForJob());
}

TEST(Infra, StartStopAndFreshManagers) {
  CInfra* infra = CInfra::instance();
  EXPECT_EQ(CInfra::instance(), infra);
  ASSERT_TRUE(infra->start());
  EXPECT_TRUE(infra->isStarted());
  EXPECT_EQ(CThreadManager::instance()->GetMainThreadID(), infra_current_thread_id());
  EXPECT_TRUE(waitUntil([] { return CThreadManager::instance()->HasThread(CTimerManager::instance()); }));
  EXPECT_EQ(CTimerManager::instance()->GetName(), "TimerManager");
  EXPECT_EQ(CTimerManager::instance()->GetPriority(), 2);
  ASSERT_TRUE(infra->stop());
  EXPECT_FALSE(infra->isStarted());
  EXPECT_EQ(CThreadManager::instance()->GetThreadCount(), 0);  // a fresh, empty manager
  CInfra::destroyInstance();

  // Start and stop again.
  ASSERT_TRUE(CInfra::instance()->start());
  ASSERT_TRUE(CInfra::instance()->stop());
  CInfra::destroyInstance();
}
