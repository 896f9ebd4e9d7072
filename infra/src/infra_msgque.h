// infra/src/infra_msgque.h -- the message queue.
//
// A bounded first-in first-out queue of 16-byte messages; a receiver can
// block until a message arrives.  Built on a mutex and a condition variable,
// so clearing the queue never blocks against a waiting receiver.  CThread owns
// one when it is constructed with a non-zero queue size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "infra/src/infra_lock.h"

// Message 205 asks a thread with a queue to quit (sent by CThread::DestroyThread).
constexpr uint32_t INFRA_MSG_QUIT = 205;

struct InfraMessage {
  uint32_t message;  // message code
  uint32_t wParam;
  uint32_t lParam;
  uint32_t time;     // low 32 bits of the millisecond clock when sent
};
static_assert(sizeof(InfraMessage) == 16, "InfraMessage is a 16-byte record");
static_assert(INFRA_MSG_NODE_SIZE == 2 * sizeof(void*) + sizeof(InfraMessage), "g_msgNodePool block size");

class CMsgQueImp {
 public:
  explicit CMsgQueImp(int sizeLimit);
  virtual ~CMsgQueImp();
  CMsgQueImp(const CMsgQueImp&) = delete;
  CMsgQueImp& operator=(const CMsgQueImp&) = delete;

  // Refused (false) when the queue holds sizeLimit messages or more, when the
  // priority is 10 or more, or after QuitMessage.  The priority has no other
  // effect.
  bool SendMessage(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0, uint32_t priority = 0);
  // Takes the oldest message.  wait: block until one is there; otherwise
  // false at once on an empty queue.
  bool RecvMessage(InfraMessage& out, bool wait = true);
  void ClearMessage();  // drops every queued message
  void QuitMessage();   // refuses all later sends; queued messages stay receivable
  void SetMessageSize(int sizeLimit);
  int GetMessageSize() const;
  int GetMessageCount() const;

 private:
  std::list<InfraMessage, CPoolAllocator<InfraMessage>> m_list;  // newest at the front
  bool m_enabled = true;
  mutable std::mutex m_lock;
  std::condition_variable m_available;
  int m_count = 0;
  int m_sizeLimit;
};

class CMsgQue {
 public:
  explicit CMsgQue(int sizeLimit);
  virtual ~CMsgQue();
  CMsgQue(const CMsgQue&) = delete;
  CMsgQue& operator=(const CMsgQue&) = delete;

  bool SendMessage(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0, uint32_t priority = 0) {
    return m_imp->SendMessage(message, wParam, lParam, priority);
  }
  bool RecvMessage(InfraMessage& out, bool wait = true) { return m_imp->RecvMessage(out, wait); }
  void ClearMessage() { m_imp->ClearMessage(); }
  void QuitMessage() { m_imp->QuitMessage(); }
  void SetMessageSize(int sizeLimit) { m_imp->SetMessageSize(sizeLimit); }
  int GetMessageSize() const { return m_imp->GetMessageSize(); }
  int GetMessageCount() const { return m_imp->GetMessageCount(); }

 private:
  CMsgQueImp* m_imp;
};
