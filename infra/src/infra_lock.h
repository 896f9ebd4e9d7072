// infra/src/infra_lock.h -- locks, semaphores and the block pool.
//
// The lowest layer of the Infra runtime library:
//   CInfraMutex      recursive mutex (std::recursive_mutex)
//   CInfraSemaphore  counting semaphore with a time-out
//   CGuard           scoped lock over a CInfraMutex
//   CRWLock          reader/writer lock (std::shared_mutex)
//   CMemPool         fixed-size block pool; CPoolAllocator serves the message
//                    queue's list nodes from the global g_msgNodePool
//
// Global objects: g_infraMutex, g_timerMutex, g_threadPoolMutex and
// g_msgNodePool are built before the program's ordinary static objects and
// are never destroyed (the timer thread may still take them while the
// process exits).  The library's lock order, kept everywhere:
//   g_timerMutex  ->  g_threadPoolMutex  ->  the thread manager's own locks.
// Never wait for another thread while holding one of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

// Pass to CInfraSemaphore::Pend to wait without end.
constexpr uint32_t INFRA_WAIT_FOREVER = 0xFFFFFFFFu;

// Recursive mutex: the owner may enter again and leaves once per entry.
// Released by its destructor; Close stays in the interface for its callers and
// does nothing.
class CInfraMutex {
 public:
  // The flag asks for initial ownership; it is accepted and ignored: every
  // mutex starts unowned.
  explicit CInfraMutex(bool initialOwner = false);
  ~CInfraMutex() = default;
  CInfraMutex(const CInfraMutex&) = delete;
  CInfraMutex& operator=(const CInfraMutex&) = delete;

  bool Enter();  // waits without time-out; true
  bool Leave();  // false (and nothing released) when the caller does not own it
  void Close() {}
  // True when the calling thread holds the mutex (at any depth).
  bool IsHeldByCurrentThread() const;

 private:
  std::recursive_mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // touched only by the owner
};

// Counting semaphore, maximum count 0x7fffffff.
class CInfraSemaphore {
 public:
  explicit CInfraSemaphore(int initialCount = 0);
  ~CInfraSemaphore() = default;
  CInfraSemaphore(const CInfraSemaphore&) = delete;
  CInfraSemaphore& operator=(const CInfraSemaphore&) = delete;

  bool Post();  // count + 1; false at the maximum or after Close
  // Takes one count; waits at most timeoutMs (INFRA_WAIT_FOREVER: no end).
  // False on time-out or after Close.
  bool Pend(uint32_t timeoutMs = INFRA_WAIT_FOREVER);
  // Wakes every waiter; later Post and Pend fail at once.
  void Close();
  int GetCount() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  int32_t m_count;
  bool m_closed = false;
};

// Scoped lock: enters the mutex on construction, leaves it on destruction.
class CGuard {
 public:
  explicit CGuard(CInfraMutex* mutex) : m_mutex(mutex) { m_mutex->Enter(); }
  ~CGuard() { m_mutex->Leave(); }
  CGuard(const CGuard&) = delete;
  CGuard& operator=(const CGuard&) = delete;

 private:
  CInfraMutex* m_mutex;
};

struct CRWLockData;

// Reader/writer lock over std::shared_mutex: any number of readers or one
// writer.  Each thread leaves what it entered (not recursive).
class CRWLock {
 public:
  CRWLock();
  ~CRWLock();
  CRWLock(const CRWLock&) = delete;
  CRWLock& operator=(const CRWLock&) = delete;

  bool EnterReading();
  bool LeaveReading();
  bool EnterWriting();
  bool LeaveWriting();

 private:
  std::unique_ptr<CRWLockData> m_data;
};

// Fixed-size block pool.  A chunk is one allocation of kHeaderSize +
// blocks-per-chunk x block-size bytes: a header {pointer to its first block,
// pointer to the next chunk} followed by the blocks.  A free block holds the
// pointer to the next free block, so blocks are at least one pointer wide and
// a multiple of the pointer size (pointer-aligned).  Chunks are released only
// when the pool is destroyed.  Alloc, Free and SetBlocksPerChunk are
// serialised by the pool's own lock.
class CMemPool {
 public:
  static constexpr uint32_t kHeaderSize = 2 * sizeof(void*);
  static constexpr uint32_t kMinBlockSize = sizeof(void*);
  static constexpr uint32_t kDefaultBlocksPerChunk = 1024;

  // Block size max(blockSize, kMinBlockSize) rounded up to a multiple of the
  // pointer size; 1024 blocks per chunk; no chunk yet.
  explicit CMemPool(uint32_t blockSize);
  ~CMemPool();  // frees every chunk (blocks still in use become invalid)
  CMemPool(const CMemPool&) = delete;
  CMemPool& operator=(const CMemPool&) = delete;

  void* Alloc();           // one block; throws std::bad_alloc when memory runs out
  void Free(void* block);  // the block freed last is handed out first; null ignored
  void SetBlocksPerChunk(uint32_t count);  // for chunks added from now on (0 counts as 1)
  uint32_t GetBlocksPerChunk() const;
  uint32_t GetBlockSize() const { return m_blockSize; }
  uint32_t GetChunkCount() const;  // chunks added so far

 private:
  void Grow();

  struct ChunkHeader {
    void* firstBlock;
    ChunkHeader* next;
  };
  static_assert(sizeof(ChunkHeader) == kHeaderSize, "chunk header is two pointers");

  ChunkHeader* m_chunks = nullptr;  // most recently added first
  uint32_t m_blockSize;
  std::atomic<uint32_t> m_blocksPerChunk{kDefaultBlocksPerChunk};
  void* m_free = nullptr;
  uint32_t m_chunkCount = 0;
  mutable CInfraMutex m_lock;
};

// Size of one node of a message queue's list: two list links and one 16-byte
// InfraMessage (infra_msgque.h).  g_msgNodePool hands out blocks of this size.
constexpr uint32_t INFRA_MSG_NODE_SIZE = 2 * sizeof(void*) + 4 * sizeof(uint32_t);

// The library's global objects (see the top of this file).
extern CInfraMutex& g_infraMutex;       // nothing uses it
extern CInfraMutex& g_timerMutex;       // the timer list, every timer start, stop and firing
extern CInfraMutex& g_threadPoolMutex;  // which pooled thread serves which CThreadLite slot
extern CMemPool& g_msgNodePool;         // nodes of every message queue's list

// Allocator of the message queue's list: every node is one block of
// g_msgNodePool.  The static assertion checks that the container's node (the
// type the allocator is rebound to) fits in a block.
template <class T>
class CPoolAllocator {
 public:
  using value_type = T;

  CPoolAllocator() noexcept = default;
  template <class U>
  CPoolAllocator(const CPoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    static_assert(sizeof(T) <= INFRA_MSG_NODE_SIZE, "list node larger than a g_msgNodePool block");
    static_assert(alignof(T) <= alignof(void*), "list node needs more than pointer alignment");
    if (count != 1) throw std::bad_alloc();
    return static_cast<T*>(g_msgNodePool.Alloc());
  }
  void deallocate(T* p, std::size_t) noexcept { g_msgNodePool.Free(p); }

  template <class U>
  bool operator==(const CPoolAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const CPoolAllocator<U>&) const noexcept { return false; }
};
