// The message queue.
#include "infra/src/infra_msgque.h"

#include "infra/src/infra_time.h"

// m_count tracks m_list's size under m_lock, so the limit check in SendMessage needs no list walk.
CMsgQueImp::CMsgQueImp(int sizeLimit) : m_sizeLimit(sizeLimit) {}

CMsgQueImp::~CMsgQueImp() = default;  // the list frees its nodes into the pool

bool CMsgQueImp::SendMessage(uint32_t message, uint32_t wParam, uint32_t lParam, uint32_t priority) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The check runs under the lock, so concurrent senders cannot push the count past the limit;
    // lowering the limit with SetMessageSize keeps queued messages and only refuses sends until
    // the count falls below it.
    if (m_count >= m_sizeLimit || priority >= 10 || !m_enabled) return false;
    InfraMessage msg{message, wParam, lParam, static_cast<uint32_t>(infra_get_ms_count64())};
    // Newest at the front and RecvMessage takes the back, which gives first-in first-out.
    m_list.push_front(msg);
    ++m_count;
  }
  // Notified after the lock is released, so the woken receiver does not at once block on the
  // mutex.
  m_available.notify_one();
  return true;
}

bool CMsgQueImp::RecvMessage(InfraMessage& out, bool wait) {
  std::unique_lock<std::mutex> lock(m_lock);
  // QuitMessage notifies nobody; only a send wakes a blocked receiver.
  if (wait) m_available.wait(lock, [this] { return m_count > 0; });
  // Reached on an empty queue only when wait is false.
  if (m_list.empty()) return false;
  out = m_list.back();
  m_list.pop_back();
  --m_count;
  return true;
}

void CMsgQueImp::ClearMessage() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_list.clear();
  m_count = 0;
}

void CMsgQueImp::QuitMessage() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_enabled = false;
}

void CMsgQueImp::SetMessageSize(int sizeLimit) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sizeLimit = sizeLimit;
}

int CMsgQueImp::GetMessageSize() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sizeLimit;
}

int CMsgQueImp::GetMessageCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_count;
}

CMsgQue::CMsgQue(int sizeLimit) : m_imp(new CMsgQueImp(sizeLimit)) {}

CMsgQue::~CMsgQue() { delete m_imp; }
