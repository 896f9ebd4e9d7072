// infra/src/infra_delegate.h -- delegates.
//
// CDelegate is the callback record of the Infra library: a function, an
// optional bound object and a kind, copied by value.  Timers hold one as
// their callback and pooled threads as their current job.  Every callee takes
// one int and returns an int, which no caller uses.
//
//   class CPanel {
//    public:
//     int OnHotPlugTimer(int parameter);
//   };
//   CDelegate cb = CDelegate::Bind(&CPanel::OnHotPlugTimer, this);
//   cb.Invoke(7);   // this->OnHotPlugTimer(7)
//
// A bound delegate does not keep its object alive: its owner must make sure no
// call runs after the object is gone (see CTimer::StopAndWait).
#pragma once

#include <cstring>

class CDelegate {
 public:
  enum Kind { kEmpty = 0, kMember = 1, kFunction = 2 };
  typedef int (*Function)(int);

  // An empty delegate (kind 0); invoking it does nothing and returns 0.
  CDelegate() noexcept { std::memset(m_function, 0, sizeof m_function); }

  // A plain function (kind 2); a null function gives an empty delegate.
  explicit CDelegate(Function function) noexcept : CDelegate() {
    if (!function) return;
    std::memcpy(m_function, &function, sizeof function);
    m_stub = &CallFunction;
    m_kind = kFunction;
  }

  // A member function of an object (kind 1).  A null function or object gives
  // an empty delegate.  Both argument orders are accepted.
  template <class T, class U>
  static CDelegate Bind(int (T::*function)(int), U* object) noexcept {
    return BindMember<T, int (T::*)(int)>(function, static_cast<T*>(object));
  }
  template <class T, class U>
  static CDelegate Bind(int (T::*function)(int) const, U* object) noexcept {
    return BindMember<const T, int (T::*)(int) const>(function, static_cast<const T*>(object));
  }
  template <class T, class U>
  static CDelegate Bind(U* object, int (T::*function)(int)) noexcept {
    return Bind(function, object);
  }
  template <class T, class U>
  static CDelegate Bind(U* object, int (T::*function)(int) const) noexcept {
    return Bind(function, object);
  }

  CDelegate(const CDelegate&) noexcept = default;
  CDelegate& operator=(const CDelegate& other) noexcept {
    if (this != &other) {
      std::memcpy(m_function, other.m_function, sizeof m_function);
      m_object = other.m_object;
      m_stub = other.m_stub;
      m_kind = other.m_kind;
    }
    return *this;
  }

  // Calls the callee with the parameter and returns its int; 0 for an empty
  // delegate.
  int Invoke(int parameter) const {
    if (m_kind == kEmpty || !m_stub) return 0;
    return m_stub(m_object, m_function, parameter);
  }

  int GetKind() const noexcept { return m_kind; }
  bool IsEmpty() const noexcept { return m_kind == kEmpty; }
  void* GetObject() const noexcept { return m_object; }

 private:
  typedef int (*Stub)(void* object, const unsigned char* function, int parameter);

  // A member-function pointer is two words in the Itanium C++ ABI.
  static constexpr unsigned kFunctionStorage = 2 * sizeof(void*);

  template <class T, class F>
  static CDelegate BindMember(F function, T* object) noexcept {
    static_assert(sizeof(F) <= kFunctionStorage, "member-function pointer too large for CDelegate");
    CDelegate d;
    if (!function || !object) return d;
    std::memcpy(d.m_function, &function, sizeof function);
    d.m_object = const_cast<void*>(static_cast<const void*>(object));
    d.m_stub = &CallMember<T, F>;
    d.m_kind = kMember;
    return d;
  }

  template <class T, class F>
  static int CallMember(void* object, const unsigned char* storage, int parameter) {
    F function;
    std::memcpy(&function, storage, sizeof function);
    return (static_cast<T*>(object)->*function)(parameter);
  }

  static int CallFunction(void*, const unsigned char* storage, int parameter) {
    Function function;
    std::memcpy(&function, storage, sizeof function);
    return function(parameter);
  }

  alignas(void*) unsigned char m_function[kFunctionStorage];
  void* m_object = nullptr;
  Stub m_stub = nullptr;
  int m_kind = kEmpty;
};
