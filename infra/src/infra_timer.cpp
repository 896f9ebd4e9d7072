// Timers and the timer manager.
#include "infra/src/infra_timer.h"

#include <cinttypes>
#include <cstdio>

#include "infra/src/infra_lock.h"
#include "infra/src/infra_time.h"

namespace {

// Takes a timer out of whatever list holds it (under g_timerMutex).
void unlistTimer(CTimerImp* timer, CTimerManager* list) {
  if (list) list->RemoveTimer(timer);
}

}  // namespace

// ---- CTimerImp ----

CTimerImp::CTimerImp(const char* name) { SetName(name); }

// The destructor holds g_timerMutex while it unlinks, so the manager thread cannot pick this timer
// as due while its list links are being cleared.
CTimerImp::~CTimerImp() {
  CGuard guard(&g_timerMutex);
  if (m_started.load()) {
    unlistTimer(this, m_list);
    m_started.store(false);
  }
  // m_slot's destructor then detaches a call that still runs.
}

void CTimerImp::SetName(const char* name) {
  CGuard guard(&g_timerMutex);
  // A null name is taken as an empty name.
  const std::string given = name ? name : "";
  // Only the exact name "NoName" is replaced: on thread 1234 the name becomes "PID:1234", while an
  // empty name stays empty.
  if (given == "NoName") {
    char text[32];
    snprintf(text, sizeof text, "PID:%d", static_cast<int>(infra_current_thread_id()));
    m_name = text;
  } else {
    m_name = given;
  }
}

// ---- CTimer ----

CTimer::CTimer(const char* name) : m_imp(new CTimerImp(name)) {}

// Deleting the implementation runs its destructor, which takes the timer out of the manager's list
// if it is still started.
CTimer::~CTimer() { delete m_imp; }

void CTimer::Start(const CDelegate& callback, uint32_t delay, uint32_t period, int parameter, uint32_t timeout) {
  CGuard guard(&g_timerMutex);
  CTimerManager* manager = CTimerManager::instance();
  CTimerImp* t = m_imp;
  t->m_callback = callback;
  // The delay counts from the manager's last snapshot, not a fresh clock read: with snapshot 5000
  // and delay 1000 the fire time is 6000, and the timer fires on the first check whose reading is
  // past 6000.
  t->m_fireTime = manager->GetSnapshot() + delay;
  t->m_period = period;
  t->m_timeout = timeout;
  t->m_parameter = parameter;
  t->m_called.store(false);
  // Re-arming an already started timer unlinks it first, so AddTimer never links the same node
  // twice.
  if (t->m_started.load()) unlistTimer(t, t->m_list);
  manager->AddTimer(t);
  t->m_started.store(true);
}

void CTimer::Stop(bool callNow) {
  CGuard guard(&g_timerMutex);
  CTimerImp* t = m_imp;
  if (!t->m_started.load()) return;
  // Only a one-shot timer runs its callback here, and it runs on the caller's thread with the
  // mutex held.
  if (callNow && t->m_period == 0) t->m_callback.Invoke(t->m_parameter);
  unlistTimer(t, t->m_list);
  t->m_started.store(false);
}

bool CTimer::IsStarted() const { return m_imp->m_started.load(); }
bool CTimer::IsCalled() const { return m_imp->m_called.load(); }

std::string CTimer::GetName() const {
  CGuard guard(&g_timerMutex);
  return m_imp->m_name;
}

void CTimer::SetName(const char* name) { m_imp->SetName(name); }

bool CTimer::IsCallbackRunning() const { return m_imp->m_slot.IsRunning(); }

bool CTimer::WaitForCallback() { return m_imp->m_slot.WaitForJob(); }

bool CTimer::StopAndWait() {
  for (;;) {
    Stop(false);
    if (!WaitForCallback()) return false;
    // A callback in flight may have called Start on its own timer; in that case the loop stops and
    // waits again.
    if (!IsStarted()) return true;  // the call did not re-arm the timer
  }
}

// ---- CTimerManager ----

CTimerManager* CTimerManager::instance() { return base::Singleton<CTimerManager>::instance(); }

// The manager's destructor joins its thread, which takes g_timerMutex: the
// template deletes it outside its own lock, and nothing here holds
// g_timerMutex.
void CTimerManager::destroyInstance() { base::Singleton<CTimerManager>::destroy(); }

CTimerManager::CTimerManager() : CThread("TimerManager", 2, 0, 0), m_snapshot(infra_get_ms_count64()) {
  printf("CTimerManager::CTimerManager()>>>>>>>>>\n");
  fflush(stdout);
}

CTimerManager::~CTimerManager() {
  DestroyThread(true);
  // Timers still listed are no longer examined: unlink them from this list.
  CGuard guard(&g_timerMutex);
  // Clearing m_list lets a later Stop, Start or CTimerImp destructor skip this list, because
  // unlistTimer ignores a null list.
  for (CTimerImp* t = m_head; t;) {
    CTimerImp* next = t->m_next;
    t->m_prev = t->m_next = nullptr;
    t->m_list = nullptr;
    t = next;
  }
  m_head = nullptr;
}

bool CTimerManager::Start() {
  // If the thread is already running, this returns true without creating another thread.
  if (m_running.load()) return true;
  return CreateThread();
}

bool CTimerManager::Stop() {
  DestroyThread(true);
  return true;
}

void CTimerManager::AddTimer(CTimerImp* timer) {
  CGuard guard(&g_timerMutex);
  CTimerImp* before = nullptr;  // the timer after which it goes
  CTimerImp* at = m_head;
  // The strict comparison places a new timer after the others with the same fire time, so equal
  // fire times fire in the order they were added.
  while (at && at->m_fireTime < timer->m_fireTime) {
    before = at;
    at = at->m_next;
  }
  timer->m_prev = before;
  timer->m_next = at;
  if (at) at->m_prev = timer;
  if (before)
    before->m_next = timer;
  else
    m_head = timer;
  timer->m_list = this;
}

void CTimerManager::RemoveTimer(CTimerImp* timer) {
  CGuard guard(&g_timerMutex);
  // The neighbours are relinked only if this manager holds the timer; the timer's own links are
  // cleared in either case.
  if (timer->m_list == this) {
    if (timer->m_prev) timer->m_prev->m_next = timer->m_next;
    if (timer->m_next) timer->m_next->m_prev = timer->m_prev;
    if (m_head == timer) m_head = timer->m_next;
  }
  timer->m_prev = timer->m_next = nullptr;
  timer->m_list = nullptr;
}

uint64_t CTimerManager::GetSnapshot() {
  CGuard guard(&g_timerMutex);
  return m_snapshot;
}

void CTimerManager::Check() {
  while (m_running.load()) {
    infra_sleep(1);
    if (!m_running.load()) break;
    CheckOnce();
  }
}

void CTimerManager::CheckOnce() {
  CGuard guard(&g_timerMutex);
  const uint64_t old = m_snapshot;
  m_snapshot = infra_get_ms_count64();
  // An unchanged reading means nothing new can be due.
  if (m_snapshot == old) return;
  // The clock went back, for example when an injected clock was reset. Every listed timer is set
  // to its period after 0, so a one-shot gets fire time 0 and fires on the next check that reads
  // more than 0.
  if (m_snapshot < old) {
    printf("CTimerManager::Check() MSCount Overflowed, %" PRIu64 " < %" PRIu64 " .\n", m_snapshot, old);
    fflush(stdout);
    m_snapshot = 0;
    for (CTimerImp* t = m_head; t; t = t->m_next) t->m_fireTime = 0 + t->m_period;
    return;  // nothing is due at snapshot 0
  }
  while (m_head && m_head->m_fireTime < m_snapshot) Fire(m_head);
}

void CTimerManager::Fire(CTimerImp* timer) {
  RemoveTimer(timer);
  if (timer->m_period != 0) {
    // A timer due at 6000 with period 1000 is next due at 7000, even if this check read 6003.
    timer->m_fireTime += timer->m_period;  // from the previous fire time: no drift
    AddTimer(timer);
  } else {
    // The flags are set before the call is handed over, so the callback sees a stopped timer and
    // may Start it again.
    timer->m_started.store(false);
    timer->m_called.store(true);
  }
  // Dropped when the previous call still runs.
  timer->m_slot.Run(timer->m_name.c_str(), timer->m_callback, timer->m_parameter, timer->m_timeout);
}

void CTimerManager::DumpTimers(FILE* out) {
  CGuard guard(&g_timerMutex);
  fprintf(out, "Timers: ( %llu Milli-Seconds Elapsed )\n", static_cast<unsigned long long>(m_snapshot));
  fprintf(out, "_________________________________________\n");
  for (CTimerImp* t = m_head; t; t = t->m_next) {
    fprintf(out, "%16s %11llu %s\n", t->m_name.c_str(), static_cast<unsigned long long>(t->m_fireTime),
            t->m_slot.IsRunning() ? "Running" : "Idel");
  }
  fflush(out);
}

void infra_dump_timers() { CTimerManager::instance()->DumpTimers(stdout); }
