// infra/src/infra_nodestroy.h -- storage for the Infra library's global
// objects, which are built before every ordinary static object and are never
// destroyed (internal header).
//
// The timer-manager thread takes g_timerMutex every millisecond and pooled
// threads take g_threadPoolMutex; both may still run while the process's
// static destructors run.  So none of the library's globals has a destructor
// that runs at exit: the object lives in a union whose destructor does
// nothing.  Memory they own stays reachable from the global, so the leak
// checker does not count it.
#pragma once

#include <utility>

// Initialisation priority of the Infra globals (GCC/Clang init_priority):
// lower numbers are built first, and all of them before the unprioritised
// statics of the program.
#define INFRA_INIT_PRIORITY_LOCKS 200
#define INFRA_INIT_PRIORITY_CLOCK 201
#define INFRA_INIT_PRIORITY_DATES 202
#define INFRA_INIT_PRIORITY_POOL 203

template <class T>
union InfraNoDestroy {
  template <class... Args>
  explicit InfraNoDestroy(Args&&... args) : value(std::forward<Args>(args)...) {}
  ~InfraNoDestroy() {}
  InfraNoDestroy(const InfraNoDestroy&) = delete;
  InfraNoDestroy& operator=(const InfraNoDestroy&) = delete;
  T value;
};
