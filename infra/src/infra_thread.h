// infra/src/infra_thread.h -- threads and the thread manager.
//
// CThread        base class of every long-running worker: a named std::thread
//                whose body is the virtual ThreadProc, registered with the
//                thread manager while it runs.
// CThreadManager registry of running CThreads and the pool of idle
//                PooledThreads (singleton).
// PooledThread   a worker that runs one CDelegate job at a time for a
//                CThreadLite slot; created lazily, reused last-released-first,
//                never destroyed.
// CThreadLite    a slot that runs at most one job at a time on a pooled
//                thread (every CTimer embeds one).
//
// Writing a worker thread:
//
//   class CPlayer : public CThread {
//    public:
//     CPlayer() : CThread("Player", 64, 0, 0) {}
//     // REQUIRED: stop and join in the derived destructor, before the
//     // members that ThreadProc uses die.  Call it unconditionally: it also
//     // waits for a run that cleared m_running itself and is still ending.
//     ~CPlayer() override { DestroyThread(true); }
//     void ThreadProc() override {
//       while (m_running) { ...work, waits of at most a few hundred ms... }
//       m_running = false;   // a run may end itself; the object can be
//     }                      // started again with CreateThread
//   };
//
// Start with CreateThread(); stop with DestroyThread(true), which clears
// m_running and returns after the thread has ended (joined), so the caller may
// delete the object at once.  DestroyThread(true) called from inside
// ThreadProc only clears m_running.  Never delete a CThread from its own
// ThreadProc.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/singleton.h"
#include "infra/src/infra_delegate.h"
#include "infra/src/infra_lock.h"
#include "infra/src/infra_msgque.h"

// The calling thread's id (the Linux thread id, as shown by ps and gdb).
uint32_t infra_current_thread_id();

class CThreadImp;
class CThreadManager;
class CThreadLite;

class CThread {
 public:
  // name: null gives "Nonamed" (the OS thread name is the first 15
  // characters).  priority: stored and shown in the thread table only.
  // msgQueSize: a message queue of that size when not 0.  stackSize: stored
  // only; std::thread uses the system default stack.
  CThread(const char* name, int priority, int msgQueSize, uint32_t stackSize);
  // When a thread was ever started: DestroyThread(true) (stop and join).
  // A derived class must already have done so in its own destructor.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts a new run.  A run still in progress is waited for first (the
  // previous thread body must have finished with the object).  False when the
  // system refuses the thread (m_running stays clear, a later start is
  // possible) or when called from the object's own running thread.
  bool CreateThread();
  // Clears m_running and sends message 205 to the queue.  wait (and called
  // from another thread): returns after the last started run has ended, also
  // when that run had cleared m_running itself.  On the own thread it never
  // waits.  Always true.
  bool DestroyThread(bool wait = true);
  // The work, run on the new thread.
  virtual void ThreadProc() = 0;

  bool IsThreadOver() const { return !m_running.load(); }  // m_running is clear
  // Sets the name (null gives "Nonamed") and renames a running OS thread.  0.
  int SetName(const char* name);
  std::string GetName() const;
  // Expected finish = millisecond clock + ms (low 32 bits); 0, or a sum that
  // wrapped, clears it.
  void SetTimeout(uint32_t milliseconds);
  // True when an expected finish is set and the millisecond clock is past it.
  bool IsTimeout() const;
  uint32_t GetThreadID() const;  // id recorded by the thread body; 0xFFFFFFFF before
  int GetPriority() const;
  uint32_t GetStackSize() const;
  bool IsCurrentThread() const;  // the caller is this object's running thread

  // Message queue (infra_msgque.h); without a queue: false / nothing / 0.
  bool SendMessage(uint32_t message, uint32_t wParam, uint32_t lParam, uint32_t priority);
  bool RecvMessage(InfraMessage& out, bool wait);
  void ClearMessage();
  void QuitMessage();
  int GetMessageCount();

  // Test seam: the next `count` CreateThread calls fail as if the system had
  // refused the thread.
  static void FailNextCreateThreadForTest(int count);

 protected:
  // Set by CreateThread, cleared by DestroyThread; ThreadProc loops while it
  // is set and may clear it itself when its work is done.
  std::atomic<bool> m_running{false};

  // Stores the name without renaming the OS thread (null gives "Nonamed").
  void StoreName(const char* name);
  // Gives the OS thread the stored name; only on the object's own thread.
  void ApplyOsName();

 private:
  friend class CThreadManager;
  static void ThreadBody(CThread* thread);

  CThreadImp* m_imp;
};

class PooledThread : public CThread {
 public:
  PooledThread();  // CThread("Pooled", 64, 0, 0)
  ~PooledThread() override;
  void ThreadProc() override;

 private:
  friend class CThreadLite;
  friend class CThreadManager;

  CDelegate m_job;                  // guarded by g_threadPoolMutex
  int m_parameter = 0;              // guarded by g_threadPoolMutex
  CInfraSemaphore m_wake{0};        // posted once per job
  PooledThread* m_nextIdle = nullptr;  // guarded by the manager's lock
  CThreadLite* m_owner = nullptr;   // guarded by g_threadPoolMutex
};

class CThreadManager {
 public:
  // The singleton, created on first use (safe from several threads at once).
  static CThreadManager* instance();
  // Deletes it; a later instance() creates a fresh, empty manager.  Running
  // threads and idle pooled threads are not stopped.
  static void destroyInstance();
  virtual ~CThreadManager();
  CThreadManager(const CThreadManager&) = delete;
  CThreadManager& operator=(const CThreadManager&) = delete;

  void SetMainThreadID();             // records the calling thread
  void SetMainThreadID(uint32_t id);
  uint32_t GetMainThreadID() const;

  bool AddThread(CThread* thread);     // links it at the front of the registry; true
  bool RemoveThread(CThread* thread);  // unlinks it; true
  bool HasThread(CThread* thread);
  int GetThreadCount();

  // An idle PooledThread, or a new started one; null when a new one cannot
  // be started.
  PooledThread* GetPooledThread();
  void ReleasePooledThread(PooledThread* thread);  // front of the idle list
  int GetIdleCount();

  // The thread table, under the manager's lock.
  void DumpThreads(FILE* out = stdout);

 private:
  friend class base::Singleton<CThreadManager, std::recursive_mutex>;
  CThreadManager();

  CThread* m_head = nullptr;            // registered last comes first
  PooledThread* m_idleHead = nullptr;   // released last comes first
  CInfraMutex m_lock;
  std::atomic<uint32_t> m_mainThreadId{0xFFFFFFFFu};
};

class CThreadLite {
 public:
  CThreadLite() = default;
  // Detaches a running job: it goes on, and its end no longer touches this
  // slot.  Use WaitForJob first when the job calls into the slot's owner.
  ~CThreadLite();
  CThreadLite(const CThreadLite&) = delete;
  CThreadLite& operator=(const CThreadLite&) = delete;

  // Runs job(parameter) on a pooled thread named `name` with the time-out.
  // False (job dropped, nothing queued) while the slot's previous job still
  // runs, or when no pooled thread can be started (the slot stays free).
  bool Run(const char* name, const CDelegate& job, int parameter, uint32_t timeoutMs);
  bool IsRunning() const;  // a pooled thread is attached
  // Waits until no job of this slot runs.  Refused (false at once) on the
  // job's own thread, or when the caller holds g_timerMutex or
  // g_threadPoolMutex (the job's end needs them).
  bool WaitForJob();
  bool IsJobThread() const;  // the caller is the pooled thread running this slot's job

 private:
  friend class PooledThread;
  PooledThread* m_thread = nullptr;  // guarded by g_threadPoolMutex
};

// Prints the thread table of CThreadManager::instance().
void infra_dump_threads();

// Waits until no pooled thread runs a job (every job that CThreadLite::Run
// or a timer started has returned).  For the program's end, after the timer
// thread has stopped: what the jobs use may then be destroyed.  Refused
// (false at once) on a pooled job's own thread or while the caller holds
// g_timerMutex or g_threadPoolMutex.
bool infra_wait_pooled_jobs();
// The number of pooled jobs running now.
int infra_running_pooled_jobs();
