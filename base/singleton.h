// base/singleton.h -- the one form of a process-wide object with a destroy
// call (the rule is in docs/architecture.md, "Global tables and their locks").
//
// Singleton<T>::instance() creates the object on first use, under a lock, so
// that threads asking at once all get the same one; destroy() deletes it, and
// a later instance() creates a new one.  An object nobody destroys lives to
// the end of the process: it is never destroyed at exit, so threads still
// running then may keep using it.
//
// The owner's named methods forward here, e.g.
//   CFoo* CFoo::instance() { return base::Singleton<CFoo>::instance(); }
// with `friend class base::Singleton<CFoo>;` when the constructor is private.
#pragma once

#include <mutex>

namespace base {

template <class T, class Mutex = std::mutex>
class Singleton {
 public:
  static T* instance() {
    std::lock_guard<Mutex> lock(mutex());
    if (object() == nullptr) object() = new T;
    return object();
  }

  // The object when it exists, without creating one; null otherwise.  A
  // caller that uses it must hold mutex(), or the object may go meanwhile.
  static T* existing() {
    std::lock_guard<Mutex> lock(mutex());
    return object();
  }

  // Deletes the object, if any.  The destructor runs outside the lock, so it
  // may join threads that themselves call instance(); a caller that needs
  // the object kept from others until it is gone holds a recursive mutex()
  // across this call.
  static void destroy() {
    T* old = nullptr;
    {
      std::lock_guard<Mutex> lock(mutex());
      old = object();
      object() = nullptr;
    }
    delete old;
  }

  // The lock around creation and destruction; never destroyed itself.
  static Mutex& mutex() {
    static Immortal<Mutex> m;
    return m.value;
  }

 private:
  template <class V>
  union Immortal {
    Immortal() : value() {}
    ~Immortal() {}
    V value;
  };

  static T*& object() {
    static T* p = nullptr;
    return p;
  }
};

}  // namespace base
