// skin/subclass_wnd.h -- window hooks: CSubclassWnd and its registry
// CSubclassWndMap.
//
// A hook watches every event of one window without deriving from it.  Hooks
// are Qt event filters, so several hooks may sit on one window and the one
// installed last sees an event first.  A hook's WindowProc answers true to
// keep an event from everything after it, or returns Default() (false) to
// pass it on: to the hook installed before it, and after the last hook to
// the window itself.  When the window is destroyed every hook on it lets go
// of it; destroying a hook removes it from its window.
//
//   class Spy : public CSubclassWnd {
//     bool WindowProc(QEvent* e) override { ...; return Default(); }
//   };
//   Spy spy;
//   spy.HookWindow(dialog);    // HookWindow(nullptr) removes it
#pragma once

#include <QObject>
#include <QPointer>
#include <unordered_map>
#include <vector>

class QWidget;
class QEvent;

class CSubclassWnd : public QObject {
  Q_OBJECT

 public:
  CSubclassWnd();
  ~CSubclassWnd() override;

  // Installs this hook on window (taking it off any other window first); a
  // null window takes it off the window it is on.  Always true.
  virtual bool HookWindow(QWidget* window);
  bool IsHooked() const { return m_window != nullptr; }
  QWidget* HookedWindow() const { return m_window; }
  // The hook installed on the same window before this one, or null.
  CSubclassWnd* NextHook() const;

 protected:
  // One event of the hooked window.  True: handled, nothing after this hook
  // sees it.  The default passes it on.
  virtual bool WindowProc(QEvent* event);
  // Passes the event being handled on to the hooks installed before this
  // one and then the window: the answer WindowProc returns for that.
  bool Default() const { return false; }
  // Called when the hooked window is being destroyed, after the hook has
  // let go of it (the window must not be touched).
  virtual void WindowDestroyed() {}

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CSubclassWndMap;
  QWidget* m_window = nullptr;
};

// Which hooks sit on which window.  One per process, made on first use.
// Used only on the user-interface thread.
class CSubclassWndMap {
 public:
  static CSubclassWndMap& GetHookMap();

  // The window's first hook (the one installed last), or null.
  CSubclassWnd* Lookup(const QWidget* window) const;
  // The window's hooks, first hook first.
  std::vector<CSubclassWnd*> Chain(const QWidget* window) const;
  bool Holds(const QWidget* window) const { return m_hooks.count(window) != 0; }
  size_t WindowCount() const { return m_hooks.size(); }

  void Add(QWidget* window, CSubclassWnd* hook);
  void Remove(CSubclassWnd* hook);
  // Removes every hook of window, the first one first.
  void RemoveAll(QWidget* window);

 private:
  CSubclassWndMap() = default;
  void WindowGone(const QWidget* window);

  struct Entry {
    std::vector<CSubclassWnd*> hooks;  // in the order installed
    QMetaObject::Connection destroyed;
  };
  std::unordered_map<const QWidget*, Entry> m_hooks;
};
