// PostQueued: runs a call on the thread of `target` (through its event loop),
// from any thread; dropped with the target if that goes first.
//
// The event queue hands the call over under the toolkit's own lock, which the
// thread checker (ThreadSanitizer) does not see. The call is released before
// the hand-over and acquired when it runs, so that what the posting thread
// wrote before posting counts as written before the call there too.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

inline void PostQueued(QObject* target, std::function<void()> call) {
  auto box = std::make_shared<std::function<void()>>(std::move(call));
#if defined(__SANITIZE_THREAD__)
  __tsan_release(box.get());
#endif
  QMetaObject::invokeMethod(
      target,
      [box] {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(box.get());
#endif
        (*box)();
      },
      Qt::QueuedConnection);
}
