// The program's thread and signal hooks for the crash handler. Linked into
// the program itself (never into a library), these definitions come before
// the C library's in the dynamic symbol lookup, so they see every thread that
// the program, Qt or the standard library starts and every change of a signal
// handler:
//
// - pthread_create: the new thread first gets an alternate signal stack
//   (crash_thread_prepare), then runs its own start routine.
// - sigaction and signal: once block_filter_changes() is on, a change of a
//   crash signal that the crash handler owns does nothing and reports no
//   previous handler; queries and other signals go through unchanged.
//
// Each hook calls the next definition in lookup order (a sanitizer runtime's
// interceptor in a sanitizer build, the C library's otherwise).
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <new>

#include "platform/crash/crash.h"

namespace {

struct StartRecord {
  void* (*routine)(void*);
  void* arg;
};

void* start_with_alt_stack(void* p) {
  StartRecord record = *static_cast<StartRecord*>(p);
  delete static_cast<StartRecord*>(p);
  crash_thread_prepare();
  return record.routine(record.arg);
}

using PthreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using SigactionFn = int (*)(int, const struct sigaction*, struct sigaction*);
using SignalFn = sighandler_t (*)(int, sighandler_t);

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

struct Announce {
  Announce() { crash_hooks_linked(); }
} g_announce;

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                              void* arg) {
  static const PthreadCreateFn next = next_definition<PthreadCreateFn>("pthread_create");
  StartRecord* record = new (std::nothrow) StartRecord{routine, arg};
  if (record == nullptr) return next(thread, attr, routine, arg);
  const int rc = next(thread, attr, start_with_alt_stack, record);
  if (rc != 0) delete record;
  return rc;
}

extern "C" int sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
  static const SigactionFn next = next_definition<SigactionFn>("sigaction");
  if (action != nullptr && crash_signal_is_blocked(sig)) {
    if (old != nullptr) {
      std::memset(old, 0, sizeof *old);
      old->sa_handler = SIG_DFL;
    }
    return 0;
  }
  return next(sig, action, old);
}

extern "C" sighandler_t signal(int sig, sighandler_t handler) {
  static const SignalFn next = next_definition<SignalFn>("signal");
  if (crash_signal_is_blocked(sig)) return SIG_DFL;
  return next(sig, handler);
}
