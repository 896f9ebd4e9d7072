// infra/src/infra_timer.h -- timers.
//
// Named one-shot and periodic timers.  One manager thread (CTimerManager,
// started by CInfra::start) keeps the started timers in a list sorted by fire
// time, checks it every millisecond and hands each due timer's callback to a
// pooled thread (CThreadLite), so callbacks never run on the manager thread
// and a slow callback delays only its own timer: while a timer's previous call
// still runs, its next calls are dropped.
//
//   class CPanel {
//     CTimer* m_hotPlug = nullptr;
//     int OnHotPlugTimer(int) { ...; return 0; }
//    public:
//     void Init() {
//       m_hotPlug = new CTimer("HotPlug");
//       m_hotPlug->Start(CDelegate::Bind(&CPanel::OnHotPlugTimer, this), 1000, 1000, 0, 0);
//     }
//     ~CPanel() {
//       // Stop, and wait for a call still running on its pooled thread,
//       // before the object it calls into dies.
//       m_hotPlug->StopAndWait();
//       delete m_hotPlug;
//     }
//   };
//
// Times are in milliseconds of infra_get_ms_count64 (infra_time.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "infra/src/infra_delegate.h"
#include "infra/src/infra_thread.h"

class CTimerManager;

class CTimerImp {
 public:
  explicit CTimerImp(const char* name);
  // Leaves the list; a call still running is detached and runs to its end.
  virtual ~CTimerImp();
  CTimerImp(const CTimerImp&) = delete;
  CTimerImp& operator=(const CTimerImp&) = delete;

 private:
  friend class CTimer;
  friend class CTimerManager;
  void SetName(const char* name);  // under g_timerMutex

  // All guarded by g_timerMutex, except the two flags.
  uint64_t m_fireTime = 0;  // due once the clock is past it
  uint32_t m_period = 0;    // 0 = one-shot
  uint32_t m_timeout = 0;   // expected finish handed to the pooled thread
  CDelegate m_callback;
  int m_parameter = 0;
  std::string m_name;
  std::atomic<bool> m_started{false};  // listed
  std::atomic<bool> m_called{false};   // a one-shot fired since its last start
  CTimerImp* m_prev = nullptr;
  CTimerImp* m_next = nullptr;
  CTimerManager* m_list = nullptr;  // the manager whose list holds it
  CThreadLite m_slot;               // the pooled thread running the current call
};

class CTimer {
 public:
  // A stopped timer.  The name "NoName" becomes "PID:<id of the calling
  // thread>"; it is also the pooled thread's name while a call runs.
  explicit CTimer(const char* name = "NoName");
  // Stops the timer; a call still running goes on (see StopAndWait).
  virtual ~CTimer();
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // Arms or re-arms the timer: first call `delay` ms from the manager's last
  // clock reading, then every `period` ms counted from the previous fire time
  // (period 0: one-shot).  Allowed from within its own callback.
  void Start(const CDelegate& callback, uint32_t delay, uint32_t period = 0, int parameter = 0,
             uint32_t timeout = 0);
  // Disarms the timer.  callNow on a pending one-shot invokes the callback at
  // once on the calling thread while g_timerMutex is held (IsCalled stays
  // false).  A call already handed to a pooled thread goes on.
  void Stop(bool callNow = false);
  bool IsStarted() const;
  bool IsCalled() const;
  std::string GetName() const;
  void SetName(const char* name);

  // True while a call of this timer runs on a pooled thread.
  bool IsCallbackRunning() const;
  // Waits until no call of this timer runs.  Refused (false at once) on the
  // callback's own thread and while the caller holds g_timerMutex (inside a
  // Stop(true) callback).  Does not stop the timer.
  bool WaitForCallback();
  // Teardown: Stop(false), then wait for a call in flight; repeated while that
  // call re-armed the timer.  Afterwards no callback runs until the next
  // Start.  False when the wait is refused (see WaitForCallback).
  bool StopAndWait();

 private:
  CTimerImp* m_imp;
};

class CTimerManager : public CThread {
 public:
  // The singleton (created on first use; its thread is not started).
  static CTimerManager* instance();
  // Stops its thread (waiting for it) and deletes it.  Timers still started
  // stay started but are no longer examined.
  static void destroyInstance();
  ~CTimerManager() override;

  bool Start();  // starts the manager thread (nothing when it runs); true when running
  bool Stop();   // DestroyThread(true); true

  void AddTimer(CTimerImp* timer);     // under g_timerMutex
  void RemoveTimer(CTimerImp* timer);  // under g_timerMutex

  // The manager thread's body: sleep 1 ms, then CheckOnce, while running.
  void Check();
  void ThreadProc() override { Check(); }
  // One pass by hand (test seam; the thread need not run): read the clock
  // into the snapshot, handle a clock that went back, fire every due timer.
  void CheckOnce();
  uint64_t GetSnapshot();

  // The timer table, under g_timerMutex.
  void DumpTimers(FILE* out = stdout);

 private:
  friend class base::Singleton<CTimerManager>;
  CTimerManager();
  void Fire(CTimerImp* timer);

  uint64_t m_snapshot;           // last clock reading; guarded by g_timerMutex
  CTimerImp* m_head = nullptr;   // ascending fire time
};

// Prints the timer table of CTimerManager::instance().
void infra_dump_timers();
