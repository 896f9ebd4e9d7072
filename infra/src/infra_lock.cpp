// Locks, semaphores and the block pool.
#include "infra/src/infra_lock.h"

#include <chrono>
#include <new>

#include "infra/src/infra_nodestroy.h"

// ---- CInfraMutex ----

CInfraMutex::CInfraMutex(bool /*initialOwner*/) {}

// The recursive mutex is locked first, and only the outermost entry (depth 0 to 1) records the
// owner. Nested entries by the same thread only raise the depth: Enter, Enter, Leave leaves depth
// 1 with the owner still set.
bool CInfraMutex::Enter() {
  m_mutex.lock();
  if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

// A thread that does not hold the mutex gets false before depth or the lock is touched, so a stray
// Leave cannot release another thread's hold.
bool CInfraMutex::Leave() {
  // Only the owner ever stores its own id, so this test is exact for the
  // calling thread.
  if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  // The owner is cleared before the unlock. Once unlocked, another thread may enter and store its
  // own id, which a later clear would wipe out.
  if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
  m_mutex.unlock();
  return true;
}

bool CInfraMutex::IsHeldByCurrentThread() const {
  return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// ---- CInfraSemaphore ----

namespace {
// The largest int32_t; Post refuses to count past it.
constexpr int32_t kSemaphoreMax = 0x7fffffff;
}

// A negative initial count is clamped to 0.
CInfraSemaphore::CInfraSemaphore(int initialCount)
    : m_count(initialCount < 0 ? 0 : initialCount) {}

// The count is raised under the lock, and one waiter is woken after the lock is released.
bool CInfraSemaphore::Post() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed || m_count >= kSemaphoreMax) return false;
    ++m_count;
  }
  m_cond.notify_one();
  return true;
}

bool CInfraSemaphore::Pend(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [this] { return m_closed || m_count > 0; };
  // The predicate also guards against spurious wake-ups. Both branches leave the lock held with
  // the predicate true.
  if (timeoutMs == INFRA_WAIT_FOREVER) {
    m_cond.wait(lock, ready);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  // Close takes precedence over counts still left: once closed, Pend fails even when the count is
  // above 0.
  if (m_closed) return false;
  --m_count;
  return true;
}

void CInfraSemaphore::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  m_cond.notify_all();
}

int CInfraSemaphore::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

// ---- CRWLock ----

struct CRWLockData {
  std::shared_mutex lock;
};

CRWLock::CRWLock() : m_data(new CRWLockData) {}
CRWLock::~CRWLock() = default;

bool CRWLock::EnterReading() {
  m_data->lock.lock_shared();
  return true;
}

bool CRWLock::LeaveReading() {
  m_data->lock.unlock_shared();
  return true;
}

bool CRWLock::EnterWriting() {
  m_data->lock.lock();
  return true;
}

bool CRWLock::LeaveWriting() {
  m_data->lock.unlock();
  return true;
}

// ---- CMemPool ----

namespace {
// On a 64-bit build, a request of 3 gives 8, 13 gives 16, and INFRA_MSG_NODE_SIZE (32) stays 32.
uint32_t poolBlockSize(uint32_t requested) {
  uint32_t size = requested < CMemPool::kMinBlockSize ? CMemPool::kMinBlockSize : requested;
  const uint32_t align = sizeof(void*);
  return (size + align - 1) / align * align;
}
}  // namespace

CMemPool::CMemPool(uint32_t blockSize) : m_blockSize(poolBlockSize(blockSize)) {}

CMemPool::~CMemPool() {
  ChunkHeader* chunk = m_chunks;
  while (chunk) {
    ChunkHeader* next = chunk->next;
    ::operator delete(chunk);
    chunk = next;
  }
}

// Runs only from Alloc, under the pool lock, when the free list is empty. The new chunk's blocks
// become the whole free list. With 1024 blocks of 32 bytes on 64-bit, it allocates 16 + 32768
// bytes.
void CMemPool::Grow() {
  const uint32_t blocks = m_blocksPerChunk.load(std::memory_order_relaxed);
  const std::size_t bytes = kHeaderSize + static_cast<std::size_t>(blocks) * m_blockSize;
  auto* chunk = static_cast<ChunkHeader*>(::operator new(bytes));  // may throw std::bad_alloc
  char* first = reinterpret_cast<char*>(chunk) + kHeaderSize;
  chunk->firstBlock = first;
  chunk->next = m_chunks;
  m_chunks = chunk;
  ++m_chunkCount;
  // Link the blocks in address order, the last one to null.
  for (uint32_t i = 0; i < blocks; ++i) {
    char* block = first + static_cast<std::size_t>(i) * m_blockSize;
    void* next = (i + 1 < blocks) ? block + m_blockSize : nullptr;
    *reinterpret_cast<void**>(block) = next;
  }
  m_free = first;
}

// If Grow throws, no pool state has changed yet, and the guard still releases the lock.
void* CMemPool::Alloc() {
  CGuard guard(&m_lock);
  if (!m_free) Grow();
  void* block = m_free;
  m_free = *static_cast<void**>(block);
  return block;
}

// The block's first pointer-sized bytes are overwritten with the free-list link.
void CMemPool::Free(void* block) {
  if (!block) return;
  CGuard guard(&m_lock);
  *static_cast<void**>(block) = m_free;
  m_free = block;
}

// The lock keeps the count steady while Grow, also under the lock, sizes a chunk.
void CMemPool::SetBlocksPerChunk(uint32_t count) {
  CGuard guard(&m_lock);
  m_blocksPerChunk.store(count == 0 ? 1 : count, std::memory_order_relaxed);
}

uint32_t CMemPool::GetBlocksPerChunk() const {
  return m_blocksPerChunk.load(std::memory_order_relaxed);
}

uint32_t CMemPool::GetChunkCount() const {
  CGuard guard(&m_lock);
  return m_chunkCount;
}

// ---- the library's global objects: built first, never destroyed ----

namespace {
// InfraNoDestroy keeps these objects alive through exit. The true passed to s_timerMutex is
// ignored, so it starts unowned like the others.
__attribute__((init_priority(INFRA_INIT_PRIORITY_LOCKS))) InfraNoDestroy<CInfraMutex> s_infraMutex(false);
__attribute__((init_priority(INFRA_INIT_PRIORITY_LOCKS))) InfraNoDestroy<CInfraMutex> s_timerMutex(true);
__attribute__((init_priority(INFRA_INIT_PRIORITY_LOCKS))) InfraNoDestroy<CInfraMutex> s_threadPoolMutex(false);
__attribute__((init_priority(INFRA_INIT_PRIORITY_POOL))) InfraNoDestroy<CMemPool> s_msgNodePool(INFRA_MSG_NODE_SIZE);
}  // namespace

// Plain references to the wrapped objects, so callers use them as ordinary globals.
CInfraMutex& g_infraMutex = s_infraMutex.value;
CInfraMutex& g_timerMutex = s_timerMutex.value;
CInfraMutex& g_threadPoolMutex = s_threadPoolMutex.value;
CMemPool& g_msgNodePool = s_msgNodePool.value;
