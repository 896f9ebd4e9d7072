// Threads, the thread manager, pooled threads and CThreadLite.
//
// Hand-over between runs of one CThread object, as we chose it: every run
// is a std::thread kept in the object.  The thread body leaves the registry,
// then gives the start semaphore back as its last access to the object.
// CreateThread takes the start semaphore (so a second start waits for the
// first run's body) and joins the previous std::thread before it creates
// the next one; DestroyThread(true) joins the current std::thread.  So:
//  - DestroyThread(true) returns only after the run has finished with the
//    object (it has ended), also when the run cleared m_running itself;
//  - a wait always concerns the run that is current when it is made: a join
//    cannot be satisfied by an earlier run, and nothing is left behind;
//  - a new run registers only after the previous one has left the registry.
#include "infra/src/infra_thread.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "infra/src/infra_time.h"

uint32_t infra_current_thread_id() { return static_cast<uint32_t>(gettid()); }

namespace {

// Linux thread names hold 15 characters and the NUL.
void setOsThreadName(pthread_t handle, const std::string& name) {
  char shortName[16];
  const size_t len = name.size() < 15 ? name.size() : 15;
  name.copy(shortName, len);
  shortName[len] = '\0';
  pthread_setname_np(handle, shortName);
}

std::atomic<int> s_failCreateThread{0};

bool consumeCreateFailure() {
  int n = s_failCreateThread.load();
  while (n > 0) {
    if (s_failCreateThread.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// Guards the thread manager's singleton pointer and every registry operation
// made on the singleton by thread bodies, so that destroyInstance never frees
// the manager under another thread.  Taken after g_threadPoolMutex and before
// the manager's own lock.
using ManagerSingleton = base::Singleton<CThreadManager, std::recursive_mutex>;
std::recursive_mutex& managerInstanceMutex() { return ManagerSingleton::mutex(); }

// Wakes CThreadLite::WaitForJob callers whenever a pooled job has ended.
struct SlotWait {
  std::mutex mutex;
  std::condition_variable cond;
};
SlotWait& slotWait() { return *base::Singleton<SlotWait>::instance(); }

// Jobs handed to a pooled thread and not yet returned; guarded by
// g_threadPoolMutex, waited for through slotWait().
int s_runningJobs = 0;
// Set on a pooled thread while it runs a job.
thread_local bool t_inPooledJob = false;

void notifySlotWaiters() {
  SlotWait& w = slotWait();
  { std::lock_guard<std::mutex> lock(w.mutex); }
  w.cond.notify_all();
}

}  // namespace

// ---- CThreadImp ----

class CThreadImp {
 public:
  CThreadImp(const char* n, int prio, int queueSize, uint32_t stack)
      : priority(prio), stackSize(stack), name(n ? n : "Nonamed"),
        queue(queueSize != 0 ? new CMsgQueImp(queueSize) : nullptr) {}
  ~CThreadImp() { delete queue; }

  const int priority;
  const uint32_t stackSize;

  // The current or last run's std::thread; guarded by handleMutex.
  std::mutex handleMutex;
  std::thread handle;
  bool everStarted = false;

  // The std::thread id of the running body (none between runs).
  std::atomic<std::thread::id> bodyThread{};
  std::atomic<uint32_t> threadId{0xFFFFFFFFu};

  mutable std::mutex nameMutex;
  std::string name;

  CMsgQueImp* const queue;

  // Registry links; guarded by managerInstanceMutex() and the manager's lock.
  CThread* prev = nullptr;
  CThread* next = nullptr;
  CThreadManager* registry = nullptr;

  CInfraSemaphore startSem{1};
  std::atomic<uint32_t> expectedFinish{0};
};

// ---- CThread ----

CThread::CThread(const char* name, int priority, int msgQueSize, uint32_t stackSize)
    : m_imp(new CThreadImp(name, priority, msgQueSize, stackSize)) {}

CThread::~CThread() {
  bool started;
  {
    std::lock_guard<std::mutex> lock(m_imp->handleMutex);
    started = m_imp->everStarted;
  }
  if (started) {
    if (IsCurrentThread()) {
      // The thread body still needs the object after ThreadProc returns.
      fprintf(stderr, "Infra: CThread \"%s\" deleted from its own ThreadProc\n", GetName().c_str());
      std::abort();
    }
    DestroyThread(true);
  }
  delete m_imp;
}

void CThread::FailNextCreateThreadForTest(int count) { s_failCreateThread.store(count); }

bool CThread::IsCurrentThread() const {
  return m_imp->bodyThread.load() == std::this_thread::get_id();
}

bool CThread::CreateThread() {
  if (IsCurrentThread()) return false;  // it would wait for itself
  // At most one run per object: wait until the previous run's body has
  // finished with the object.
  m_imp->startSem.Pend(INFRA_WAIT_FOREVER);
  std::lock_guard<std::mutex> lock(m_imp->handleMutex);
  if (m_imp->handle.joinable()) m_imp->handle.join();  // it has given the semaphore back: ending
  m_running.store(true);
  if (!consumeCreateFailure()) {
    try {
      m_imp->handle = std::thread(&CThread::ThreadBody, this);
      m_imp->everStarted = true;
      return true;
    } catch (const std::system_error&) {
    }
  }
  m_running.store(false);
  m_imp->startSem.Post();
  return false;
}

void CThread::ThreadBody(CThread* thread) {
  CThreadImp* imp = thread->m_imp;
  imp->bodyThread.store(std::this_thread::get_id());
  imp->threadId.store(infra_current_thread_id());
  setOsThreadName(pthread_self(), thread->GetName());
  {
    std::lock_guard<std::recursive_mutex> lock(managerInstanceMutex());
    CThreadManager::instance()->AddThread(thread);
  }

  thread->ThreadProc();
  thread->ClearMessage();

  {
    std::lock_guard<std::recursive_mutex> lock(managerInstanceMutex());
    if (CThreadManager* manager = ManagerSingleton::existing()) manager->RemoveThread(thread);
  }
  imp->bodyThread.store(std::thread::id());
  imp->startSem.Post();  // the body's last access to the object
}

bool CThread::DestroyThread(bool wait) {
  const bool self = IsCurrentThread();
  if (m_running.exchange(false)) SendMessage(INFRA_MSG_QUIT, 0, 0, 0);
  if (wait && !self) {
    std::lock_guard<std::mutex> lock(m_imp->handleMutex);
    if (m_imp->handle.joinable()) m_imp->handle.join();
  }
  return true;
}

void CThread::StoreName(const char* name) {
  std::lock_guard<std::mutex> lock(m_imp->nameMutex);
  m_imp->name = name ? name : "Nonamed";
}

void CThread::ApplyOsName() {
  if (IsCurrentThread()) setOsThreadName(pthread_self(), GetName());
}

int CThread::SetName(const char* name) {
  const std::string newName = name ? name : "Nonamed";
  StoreName(newName.c_str());
  if (IsCurrentThread()) {
    setOsThreadName(pthread_self(), newName);
  } else {
    std::lock_guard<std::mutex> lock(m_imp->handleMutex);
    if (m_imp->handle.joinable()) setOsThreadName(m_imp->handle.native_handle(), newName);
  }
  return 0;
}

std::string CThread::GetName() const {
  std::lock_guard<std::mutex> lock(m_imp->nameMutex);
  return m_imp->name;
}

void CThread::SetTimeout(uint32_t milliseconds) {
  if (milliseconds == 0) {
    m_imp->expectedFinish.store(0);
    return;
  }
  const uint32_t finish = static_cast<uint32_t>(infra_get_ms_count64() + milliseconds);
  m_imp->expectedFinish.store(finish < milliseconds ? 0 : finish);
}

bool CThread::IsTimeout() const {
  const uint32_t finish = m_imp->expectedFinish.load();
  if (finish == 0) return false;
  return infra_get_ms_count64() > finish;
}

uint32_t CThread::GetThreadID() const { return m_imp->threadId.load(); }
int CThread::GetPriority() const { return m_imp->priority; }
uint32_t CThread::GetStackSize() const { return m_imp->stackSize; }

bool CThread::SendMessage(uint32_t message, uint32_t wParam, uint32_t lParam, uint32_t priority) {
  return m_imp->queue ? m_imp->queue->SendMessage(message, wParam, lParam, priority) : false;
}

bool CThread::RecvMessage(InfraMessage& out, bool wait) {
  return m_imp->queue ? m_imp->queue->RecvMessage(out, wait) : false;
}

void CThread::ClearMessage() {
  if (m_imp->queue) m_imp->queue->ClearMessage();
}

void CThread::QuitMessage() {
  if (m_imp->queue) m_imp->queue->QuitMessage();
}

int CThread::GetMessageCount() { return m_imp->queue ? m_imp->queue->GetMessageCount() : 0; }

// ---- CThreadManager ----

CThreadManager* CThreadManager::instance() { return ManagerSingleton::instance(); }

void CThreadManager::destroyInstance() {
  // Thread bodies reach the manager under this same lock: it stays held
  // until the manager is gone.
  std::lock_guard<std::recursive_mutex> lock(managerInstanceMutex());
  ManagerSingleton::destroy();
}

CThreadManager::CThreadManager() {
  printf("CThreadManager::CThreadManager()>>>>>>>>>\n");
  fflush(stdout);
}

CThreadManager::~CThreadManager() {
  // Threads still registered or idle are left alone; unlink them so that
  // nothing points into this manager any more.
  CGuard guard(&m_lock);
  for (CThread* t = m_head; t;) {
    CThreadImp* imp = t->m_imp;
    CThread* next = imp->next;
    imp->prev = imp->next = nullptr;
    imp->registry = nullptr;
    t = next;
  }
  m_head = nullptr;
  for (PooledThread* p = m_idleHead; p;) {
    PooledThread* next = p->m_nextIdle;
    p->m_nextIdle = nullptr;
    p = next;
  }
  m_idleHead = nullptr;
}

void CThreadManager::SetMainThreadID() { m_mainThreadId.store(infra_current_thread_id()); }
void CThreadManager::SetMainThreadID(uint32_t id) { m_mainThreadId.store(id); }
uint32_t CThreadManager::GetMainThreadID() const { return m_mainThreadId.load(); }

bool CThreadManager::AddThread(CThread* thread) {
  CGuard guard(&m_lock);
  CThreadImp* imp = thread->m_imp;
  if (imp->registry == this) return true;  // listed already
  imp->prev = nullptr;
  imp->next = m_head;
  if (m_head) m_head->m_imp->prev = thread;
  m_head = thread;
  imp->registry = this;
  return true;
}

bool CThreadManager::RemoveThread(CThread* thread) {
  CGuard guard(&m_lock);
  CThreadImp* imp = thread->m_imp;
  if (imp->registry != this) return true;  // not in this registry
  if (imp->prev) imp->prev->m_imp->next = imp->next;
  if (imp->next) imp->next->m_imp->prev = imp->prev;
  if (m_head == thread) m_head = imp->next;
  imp->prev = imp->next = nullptr;
  imp->registry = nullptr;
  return true;
}

bool CThreadManager::HasThread(CThread* thread) {
  CGuard guard(&m_lock);
  for (CThread* t = m_head; t; t = t->m_imp->next) {
    if (t == thread) return true;
  }
  return false;
}

int CThreadManager::GetThreadCount() {
  CGuard guard(&m_lock);
  int n = 0;
  for (CThread* t = m_head; t; t = t->m_imp->next) ++n;
  return n;
}

PooledThread* CThreadManager::GetPooledThread() {
  CGuard guard(&m_lock);
  if (m_idleHead) {
    PooledThread* p = m_idleHead;
    m_idleHead = p->m_nextIdle;
    p->m_nextIdle = nullptr;
    return p;
  }
  auto* p = new PooledThread;
  if (!p->CreateThread()) {
    delete p;  // never ran: nothing to stop
    return nullptr;
  }
  return p;
}

void CThreadManager::ReleasePooledThread(PooledThread* thread) {
  CGuard guard(&m_lock);
  // A pooled thread that outlived an earlier manager joins this registry.
  if (thread->m_imp->registry != this) AddThread(thread);
  thread->m_nextIdle = m_idleHead;
  m_idleHead = thread;
}

int CThreadManager::GetIdleCount() {
  CGuard guard(&m_lock);
  int n = 0;
  for (PooledThread* p = m_idleHead; p; p = p->m_nextIdle) ++n;
  return n;
}

void CThreadManager::DumpThreads(FILE* out) {
  CGuard guard(&m_lock);
  fprintf(out, "Threads:\n");
  fprintf(out, "               Name            PID  Prior State\n");
  fprintf(out, "_______________________________________________________\n");
  fprintf(out, "%24s   %8d  %3d  %s\n", "Main", static_cast<int>(m_mainThreadId.load()), 64, "Normal");
  for (CThread* t = m_head; t; t = t->m_imp->next) {
    fprintf(out, "%24s   %8d  %3d  %s\n", t->GetName().c_str(), static_cast<int>(t->GetThreadID()),
            t->GetPriority(), t->IsTimeout() ? "Timeout" : "Normal");
  }
  fflush(out);
}

void infra_dump_threads() { CThreadManager::instance()->DumpThreads(stdout); }

// ---- PooledThread ----

PooledThread::PooledThread() : CThread("Pooled", 64, 0, 0) {}

PooledThread::~PooledThread() {
  // Pooled threads are never destroyed while the program runs; this is for a
  // thread that could not be started, or a test.  Wake the body so it sees
  // the cleared flag, then join it.
  m_running.store(false);
  m_wake.Post();
  DestroyThread(true);
}

void PooledThread::ThreadProc() {
  while (m_running.load()) {
    m_wake.Pend(INFRA_WAIT_FOREVER);
    if (!m_running.load()) break;
    ApplyOsName();  // the job's name, stored by CThreadLite::Run

    CDelegate job;
    int parameter;
    {
      CGuard guard(&g_threadPoolMutex);
      job = m_job;
      parameter = m_parameter;
    }
    t_inPooledJob = true;
    job.Invoke(parameter);
    t_inPooledJob = false;

    SetName("Pooled");
    SetTimeout(0);
    {
      // Leaving the slot and joining the idle list is one step for
      // CThreadLite::Run (which holds g_threadPoolMutex): a slot that sees its
      // job ended finds this thread idle.
      CGuard guard(&g_threadPoolMutex);
      if (m_owner) {
        m_owner->m_thread = nullptr;
        m_owner = nullptr;
      }
      m_job = CDelegate();
      --s_runningJobs;
      std::lock_guard<std::recursive_mutex> lock(managerInstanceMutex());
      CThreadManager::instance()->ReleasePooledThread(this);
    }
    notifySlotWaiters();
  }
}

// ---- CThreadLite ----

CThreadLite::~CThreadLite() {
  CGuard guard(&g_threadPoolMutex);
  if (m_thread) {
    m_thread->m_owner = nullptr;
    m_thread = nullptr;
  }
}

bool CThreadLite::Run(const char* name, const CDelegate& job, int parameter, uint32_t timeoutMs) {
  CGuard guard(&g_threadPoolMutex);
  if (m_thread) return false;  // the previous job still runs: dropped
  PooledThread* thread;
  {
    std::lock_guard<std::recursive_mutex> lock(managerInstanceMutex());
    thread = CThreadManager::instance()->GetPooledThread();
  }
  if (!thread) return false;  // no thread: the slot stays free
  m_thread = thread;
  thread->StoreName(name);  // applied by the pooled thread itself
  thread->SetTimeout(timeoutMs);
  thread->m_job = job;
  thread->m_parameter = parameter;
  thread->m_owner = this;
  ++s_runningJobs;
  thread->m_wake.Post();
  return true;
}

bool CThreadLite::IsRunning() const {
  CGuard guard(&g_threadPoolMutex);
  return m_thread != nullptr;
}

bool CThreadLite::IsJobThread() const {
  CGuard guard(&g_threadPoolMutex);
  return m_thread && m_thread->IsCurrentThread();
}

bool CThreadLite::WaitForJob() {
  if (g_timerMutex.IsHeldByCurrentThread() || g_threadPoolMutex.IsHeldByCurrentThread()) return false;
  SlotWait& w = slotWait();
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    PooledThread* thread;
    {
      CGuard guard(&g_threadPoolMutex);
      thread = m_thread;
    }
    if (!thread) return true;
    // Pooled threads are never freed once they have run a job.
    if (thread->IsCurrentThread()) return false;
    w.cond.wait(lock);
  }
}

int infra_running_pooled_jobs() {
  CGuard guard(&g_threadPoolMutex);
  return s_runningJobs;
}

bool infra_wait_pooled_jobs() {
  // A job waiting for every job would wait for itself.
  if (t_inPooledJob) return false;
  if (g_timerMutex.IsHeldByCurrentThread() || g_threadPoolMutex.IsHeldByCurrentThread()) return false;
  SlotWait& w = slotWait();
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    {
      CGuard guard(&g_threadPoolMutex);
      if (s_runningJobs == 0) return true;
    }
    w.cond.wait(lock);
  }
}
