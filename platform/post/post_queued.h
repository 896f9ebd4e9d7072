// Calls handed to the thread of a QObject through its event loop, from any
// thread: the one way the programs and the platform layers pass work to
// another thread's objects (a port's picture, a network callback, a worker's
// progress, a timer's finding).
//
// The event queue hands a call over under the toolkit's own lock, which the
// thread checker (ThreadSanitizer) does not see: the toolkit is built
// without it. So each call marks the hand-over itself. The call object is
// released once it stands where the event queue keeps it (the last move of
// its construction), and acquired before anything of it is read where it
// runs, or where it is dropped with its target: what the posting thread
// wrote before posting counts as written before the call, and the call's own
// construction does too. A call that is waited for releases again when it
// ends, and the waiting thread acquires that.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace post_detail {

inline void release(void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(key);
#else
  (void)key;
#endif
}

inline void acquire(void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(key);
#else
  (void)key;
#endif
}

// The call as the event queue holds it, keyed by its own address (which
// needs no read of it): every move or copy releases at the new place, the
// call and the destruction acquire there first.
class Handover {
 public:
  Handover(std::function<void()> call, void* done) : call_(std::move(call)), done_(done) {}
  Handover(Handover&& other) noexcept : call_(std::move(other.call_)), done_(other.done_) { release(this); }
  Handover(const Handover& other) : call_(other.call_), done_(other.done_) { release(this); }
  Handover& operator=(const Handover&) = delete;
  ~Handover() { acquire(this); }
  void operator()() {
    acquire(this);
    call_();
    if (done_ != nullptr) release(done_);
  }

 private:
  std::function<void()> call_;
  void* done_;
};

}  // namespace post_detail

// Runs `call` on the thread of `target`, later, from any thread; dropped
// with the target if that goes first.
inline void PostQueued(QObject* target, std::function<void()> call) {
  QMetaObject::invokeMethod(target, post_detail::Handover(std::move(call), nullptr), Qt::QueuedConnection);
}

// Runs `call` on the thread of `target` and waits until it has run. Never
// from that thread itself (it would wait for itself), and that thread must
// be running its event loop.
inline void RunQueuedBlocking(QObject* target, std::function<void()> call) {
  char done = 0;
  QMetaObject::invokeMethod(target, post_detail::Handover(std::move(call), &done),
                            Qt::BlockingQueuedConnection);
  post_detail::acquire(&done);
}
