// skin/subclass_wnd.cpp -- CSubclassWnd and CSubclassWndMap.
#include "skin/subclass_wnd.h"

#include <QWidget>
#include <algorithm>

CSubclassWnd::CSubclassWnd() = default;

// A hook whose window is already gone has a null m_window and skips the registry.
CSubclassWnd::~CSubclassWnd() {
  if (m_window != nullptr) CSubclassWndMap::GetHookMap().Remove(this);
}

bool CSubclassWnd::HookWindow(QWidget* window) {
  // Hooking the same window again does nothing, so the hook keeps its place in the chain. Hooking
  // null while unhooked returns here too.
  if (m_window == window) return true;
  // Taken off its old window before Add puts it on the new one.
  if (m_window != nullptr) CSubclassWndMap::GetHookMap().Remove(this);
  if (window != nullptr) CSubclassWndMap::GetHookMap().Add(window, this);
  return true;
}

CSubclassWnd* CSubclassWnd::NextHook() const {
  if (m_window == nullptr) return nullptr;
  // The chain lists the last installed hook first, so the next element is the hook installed just
  // before this one. Example: A then B installed gives [B, A]; B's next hook is A, and A's is
  // null.
  const std::vector<CSubclassWnd*> chain = CSubclassWndMap::GetHookMap().Chain(m_window);
  const auto it = std::find(chain.begin(), chain.end(), this);
  return it != chain.end() && it + 1 != chain.end() ? *(it + 1) : nullptr;
}

bool CSubclassWnd::WindowProc(QEvent*) { return Default(); }

bool CSubclassWnd::eventFilter(QObject* watched, QEvent* event) {
  // Events of any other object pass untouched; a true answer from WindowProc stops the event.
  if (m_window == nullptr || watched != m_window) return false;
  return WindowProc(event);
}

CSubclassWndMap& CSubclassWndMap::GetHookMap() {
  static CSubclassWndMap map;
  return map;
}

CSubclassWnd* CSubclassWndMap::Lookup(const QWidget* window) const {
  const auto it = m_hooks.find(window);
  // The back of the vector is the hook installed last, which sees events first.
  return it == m_hooks.end() || it->second.hooks.empty() ? nullptr : it->second.hooks.back();
}

std::vector<CSubclassWnd*> CSubclassWndMap::Chain(const QWidget* window) const {
  const auto it = m_hooks.find(window);
  if (it == m_hooks.end()) return {};
  return std::vector<CSubclassWnd*>(it->second.hooks.rbegin(), it->second.hooks.rend());
}

void CSubclassWndMap::Add(QWidget* window, CSubclassWnd* hook) {
  if (window == nullptr || hook == nullptr) return;
  // A hook already on some window is taken off it first.
  if (hook->m_window != nullptr) Remove(hook);
  Entry& entry = m_hooks[window];
  // Each window has one destroyed connection, made with its first hook and dropped with its last.
  // The captured pointer serves only as the map key.
  if (entry.hooks.empty()) {
    entry.destroyed = QObject::connect(window, &QObject::destroyed, [window] {
      CSubclassWndMap::GetHookMap().WindowGone(window);
    });
  }
  entry.hooks.push_back(hook);
  hook->m_window = window;
  // Qt asks the filter installed last first.
  window->installEventFilter(hook);
}

void CSubclassWndMap::Remove(CSubclassWnd* hook) {
  if (hook == nullptr || hook->m_window == nullptr) return;
  QWidget* window = hook->m_window;
  hook->m_window = nullptr;
  // The filter comes off first, and the map entry goes once its last hook leaves.
  window->removeEventFilter(hook);
  const auto it = m_hooks.find(window);
  if (it == m_hooks.end()) return;
  auto& hooks = it->second.hooks;
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
  if (hooks.empty()) {
    QObject::disconnect(it->second.destroyed);
    m_hooks.erase(it);
  }
}

void CSubclassWndMap::RemoveAll(QWidget* window) {
  while (CSubclassWnd* first = Lookup(window)) first->HookWindow(nullptr);
}

void CSubclassWndMap::WindowGone(const QWidget* window) {
  const auto it = m_hooks.find(window);
  if (it == m_hooks.end()) return;
  // The window is going: hooks let go without touching it.
  const std::vector<CSubclassWnd*> hooks(it->second.hooks.rbegin(), it->second.hooks.rend());
  m_hooks.erase(it);
  for (CSubclassWnd* hook : hooks) {
    hook->m_window = nullptr;
    hook->WindowDestroyed();
  }
}
