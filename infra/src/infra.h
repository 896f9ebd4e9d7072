// infra/src/infra.h -- the Infra runtime library (subsystem 2): everything.
//
//   infra_lock.h      CInfraMutex, CInfraSemaphore, CGuard, CRWLock, CMemPool,
//                     CPoolAllocator, the global locks
//   infra_time.h      millisecond clock, sleep, PackedDateTime helpers,
//                     InfraDateTime, CInfraTime, formatters
//   infra_msgque.h    InfraMessage, CMsgQue
//   infra_delegate.h  CDelegate
//   infra_thread.h    CThread, CThreadManager, PooledThread,
//                     CThreadLite
//   infra_timer.h     CTimer, CTimerManager
//
// CInfra brings the library up and down: call CInfra::instance()->start()
// once at program start (it starts the timer-manager thread) and
// CInfra::instance()->stop() then CInfra::destroyInstance() at program end,
// before static destruction (for a Qt program: after the event loop returns,
// before main returns).  As a safety net, start() also registers an exit
// handler that stops the library if the program exits while it is started.
#pragma once

#include "base/singleton.h"
#include "infra/src/infra_delegate.h"
#include "infra/src/infra_lock.h"
#include "infra/src/infra_msgque.h"
#include "infra/src/infra_thread.h"
#include "infra/src/infra_time.h"
#include "infra/src/infra_timer.h"

class CInfra {
 public:
  static CInfra* instance();        // created on first use
  static void destroyInstance();    // deletes it; a later instance() creates a new one
  virtual ~CInfra();
  CInfra(const CInfra&) = delete;
  CInfra& operator=(const CInfra&) = delete;

  // Prints the banner, creates the timer manager and starts its thread,
  // records the calling thread as the main thread.  True.
  bool start();
  // Stops the timer-manager thread (waiting for it) and deletes the timer
  // and thread managers.  Idle pooled threads are not stopped.  True.
  bool stop();
  bool isStarted() const;

 private:
  friend class base::Singleton<CInfra>;
  CInfra() = default;
};
