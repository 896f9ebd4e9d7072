// Locks, semaphores and the block pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <thread>
#include <vector>

#include "infra/src/infra_lock.h"
#include "infra/tests/infra_test_util.h"

using infra_test::briefly;
using infra_test::waitUntil;

// The test enters twice from this thread and then checks that another thread stays blocked until
// both Leave calls have run, so the mutex is released only when its recursion count is back to
// zero.
TEST(InfraMutex, OwnerEntersTwiceAndMustLeaveTwice) {
  CInfraMutex mutex(true);  // initial ownership is ignored: unowned
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
  EXPECT_TRUE(mutex.Enter());
  EXPECT_TRUE(mutex.Enter());  // recursive: does not block
  EXPECT_TRUE(mutex.IsHeldByCurrentThread());

  // `got` is atomic because the other thread writes it while this thread polls it through
  // waitUntil.
  std::atomic<bool> got{false};
  std::thread other([&] {
    mutex.Enter();
    got = true;
    mutex.Leave();
  });
  // After this first Leave the count drops from two to one, so this thread still owns the mutex
  // and the other thread's Enter keeps waiting.
  EXPECT_TRUE(mutex.Leave());
  briefly();
  EXPECT_FALSE(got.load());  // still held once
  EXPECT_TRUE(mutex.Leave());
  // The second Leave releases the mutex. waitUntil polls until the other thread has got in, so the
  // check does not rest on a fixed delay.
  EXPECT_TRUE(waitUntil([&] { return got.load(); }));
  other.join();
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
}

// Leave fails in two cases: on an unowned mutex, and when called from a thread that is not the
// owner. In both cases ownership is unchanged, which the owner's final successful Leave shows.
TEST(InfraMutex, LeaveByNonOwnerFails) {
  CInfraMutex mutex;
  EXPECT_FALSE(mutex.Leave());
  mutex.Enter();
  // leftByOther starts true, so a false value can only come from the other thread's Leave. join()
  // orders that write before the read below.
  bool leftByOther = true;
  std::thread other([&] { leftByOther = mutex.Leave(); });
  other.join();
  EXPECT_FALSE(leftByOther);
  EXPECT_TRUE(mutex.Leave());
}

// CGuard enters in its constructor and leaves in its destructor. Nesting two guards on one mutex
// relies on the mutex being recursive, and the outer guard still holds it after the inner one is
// gone.
TEST(InfraMutex, GuardEntersAndLeaves) {
  CInfraMutex mutex;
  {
    CGuard guard(&mutex);
    EXPECT_TRUE(mutex.IsHeldByCurrentThread());
    {
      CGuard inner(&mutex);
      EXPECT_TRUE(mutex.IsHeldByCurrentThread());
    }
    EXPECT_TRUE(mutex.IsHeldByCurrentThread());
  }
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
}

// The guard in the loop body is destroyed at the end of each iteration, so each global lock is
// released before the next one is checked.
TEST(InfraMutex, GlobalLocksExist) {
  for (CInfraMutex* m : {&g_infraMutex, &g_timerMutex, &g_threadPoolMutex}) {
    EXPECT_FALSE(m->IsHeldByCurrentThread());  // g_timerMutex asked for ownership: ignored
    CGuard guard(m);
    EXPECT_TRUE(m->IsHeldByCurrentThread());
  }
}

// Pend(0) fails at once on an empty count and Pend(5) fails after its timeout. A waiter on
// INFRA_WAIT_FOREVER is released by one Post and consumes it, which leaves the count at zero.
TEST(InfraSemaphore, CountOneThenBlocksUntilPost) {
  CInfraSemaphore sem(1);
  EXPECT_TRUE(sem.Pend(INFRA_WAIT_FOREVER));  // at once
  EXPECT_FALSE(sem.Pend(0));                  // empty, no wait
  EXPECT_FALSE(sem.Pend(5));                  // empty, times out

  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    taken = sem.Pend(INFRA_WAIT_FOREVER);
  });
  briefly();
  EXPECT_FALSE(taken.load());
  EXPECT_TRUE(sem.Post());
  waiter.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(sem.GetCount(), 0);
}

// A semaphore created at 0x7fffffff, the largest 32-bit signed int, refuses a further Post and
// keeps its count. Close wakes a blocked waiter with false, and after Close both Post and Pend
// fail.
TEST(InfraSemaphore, MaximumCountAndClose) {
  CInfraSemaphore full(0x7fffffff);
  EXPECT_FALSE(full.Post());
  EXPECT_EQ(full.GetCount(), 0x7fffffff);

  CInfraSemaphore sem(0);
  // result starts at -1 so the test can tell a Pend that never returned apart from one that
  // returned false (0).
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = sem.Pend(INFRA_WAIT_FOREVER) ? 1 : 0; });
  briefly();
  sem.Close();
  waiter.join();
  EXPECT_EQ(result.load(), 0);  // woken, no count
  EXPECT_FALSE(sem.Post());
  EXPECT_FALSE(sem.Pend(0));
}

// The order matters: A holds the lock, B joins as a second reader, the writer queues, A leaves,
// and only B's release lets the writer in. This shows the writer waits for the last reader, not
// the first.
TEST(RWLock, ReadersShareAndWriterWaitsForTheLastReader) {
  CRWLock lock;
  std::atomic<bool> readerBIn{false};
  std::atomic<bool> writerIn{false};
  infra_test::Event releaseB;

  ASSERT_TRUE(lock.EnterReading());  // reader A (this thread)
  std::thread readerB([&] {
    lock.EnterReading();  // a second reader gets in while A reads
    readerBIn = true;
    releaseB.wait();
    lock.LeaveReading();  // B releases its own hold
  });
  // Waiting until B is inside before starting the writer ensures B entered as a second reader and
  // was not held back by a waiting writer.
  ASSERT_TRUE(waitUntil([&] { return readerBIn.load(); }));

  std::thread writer([&] {
    lock.EnterWriting();
    writerIn = true;
    lock.LeaveWriting();
  });
  EXPECT_TRUE(lock.LeaveReading());  // A leaves first; B still reads
  briefly();
  // The writer is still out after A left, so one remaining reader is enough to block writing.
  EXPECT_FALSE(writerIn.load());
  releaseB.set();
  readerB.join();
  writer.join();
  EXPECT_TRUE(writerIn.load());

  // Once every holder has left, this thread can take the lock for writing again, so the reader and
  // writer state went back to free.
  EXPECT_TRUE(lock.EnterWriting());
  EXPECT_TRUE(lock.LeaveWriting());
}

// Mutual exclusion under contention: every thread passes through the
// section many times, counting the threads inside it (never more than one)
// and bumping a plain counter that only the section guards (exact at the end).
TEST(LockExclusion, OneThreadInsideTheSectionAtATime) {
  // The same section is run under four locks, each given as an enter/leave pair. A lock that fails
  // to exclude shows up as most above 1, or as a total below kThreads * kRounds = 4 * 2000 = 8000.
  CInfraMutex mutex;
  CInfraSemaphore binary(1);
  CRWLock rw;
  struct Case {
    const char* name;
    std::function<bool()> enter;
    std::function<bool()> leave;
  };
  const Case cases[] = {
      {"mutex", [&] { return mutex.Enter(); }, [&] { return mutex.Leave(); }},
      {"mutex entered twice", [&] { return mutex.Enter() && mutex.Enter(); },
       [&] { return mutex.Leave() && mutex.Leave(); }},
      {"semaphore of one", [&] { return binary.Pend(INFRA_WAIT_FOREVER); }, [&] { return binary.Post(); }},
      {"writer", [&] { return rw.EnterWriting(); }, [&] { return rw.LeaveWriting(); }},
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters are fresh for each case, so one lock's results cannot carry into the next.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> refused{0};
    long total = 0;  // guarded by the lock under test only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
          // A failed enter or leave is counted instead of ending the thread, so the thread still
          // runs all its rounds and the failure shows in refused.
          if (!c.enter()) ++refused;
          // `inside` counts the threads now in the section. The compare_exchange_weak loop raises
          // `most` to the highest count seen: on failure it reloads `seen` and tests again, and it
          // stops once `most` is already at least `now`.
          const int now = ++inside;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          // total is a plain long, not an atomic. Unguarded concurrent increments can lose
          // updates, so an exact 8000 at the end depends on the lock under test.
          ++total;
          std::this_thread::yield();  // invites another thread in, should the lock fail
          --inside;
          if (!c.leave()) ++refused;
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(total, long{kThreads} * kRounds);
    EXPECT_EQ(refused.load(), 0);
  }
  // After every case the recursive mutex is fully released and the semaphore is back at its
  // starting count of one, so every leave matched its enter.
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
  EXPECT_EQ(binary.GetCount(), 1);
}

// Two writer threads and three reader threads each pass 2000 times. A writer counts a violation if
// another writer or any reader is inside; a reader counts one if any writer is inside.
TEST(LockExclusion, WriterExcludesReadersAndOtherWriters) {
  CRWLock rw;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};
  std::atomic<int> readPasses{0};
  long written = 0;  // guarded by the writer side only
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        rw.EnterWriting();
        // writers is incremented after entering, so a second writer inside at the same moment
        // would make it 2 and count a violation.
        if (++writers != 1 || readers.load() != 0) ++violations;
        ++written;
        std::this_thread::yield();
        --writers;
        rw.LeaveWriting();
      }
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        rw.EnterReading();
        ++readers;
        if (writers.load() != 0) ++violations;
        ++readPasses;
        std::this_thread::yield();
        --readers;
        rw.LeaveReading();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(violations.load(), 0);
  // written is only incremented on the writer side, so an exact 2 * 2000 = 4000 shows the writers
  // never overlapped.
  EXPECT_EQ(written, 2L * kRounds);
  EXPECT_EQ(readPasses.load(), 3 * kRounds);
}

// Requested sizes are rounded up to a multiple of the pointer size, with the pointer size as the
// minimum. With 8-byte pointers, 25 becomes 32 and 100 becomes (100 + 7) / 8 * 8 = 104.
TEST(MemPool, BlockSizesFollowThePointerSize) {
  EXPECT_EQ(CMemPool::kMinBlockSize, sizeof(void*));
  EXPECT_EQ(CMemPool::kHeaderSize, 2 * sizeof(void*));
  struct Row {
    uint32_t requested;
    uint32_t expected;
  };
  const uint32_t p = sizeof(void*);
  const Row rows[] = {
      {0, p}, {1, p}, {2, p}, {3, p}, {4, p}, {p, p}, {p + 1, 2 * p}, {24, 24}, {25, 24 + p}, {100, (100 + p - 1) / p * p},
  };
  for (const Row& r : rows) {
    // Each row builds its own pool and reads only its block size; no block is allocated.
    CMemPool pool(r.requested);
    EXPECT_EQ(pool.GetBlockSize(), r.expected) << "requested " << r.requested;
    EXPECT_EQ(pool.GetBlockSize() % alignof(void*), 0u);
  }
}

// Chunks are added lazily. The count is zero before the first Alloc and rises only when every
// block of the existing chunk is taken, which is 1024 blocks of 24 bytes by default.
TEST(MemPool, FirstAllocAddsOneChunkAnd1025thAddsASecond) {
  CMemPool pool(24);
  EXPECT_EQ(pool.GetBlocksPerChunk(), 1024u);
  EXPECT_EQ(pool.GetChunkCount(), 0u);

  std::vector<char*> blocks;
  for (int i = 0; i < 1024; ++i) {
    blocks.push_back(static_cast<char*>(pool.Alloc()));
    // Checking inside the loop shows that none of the first 1024 Alloc calls adds a second chunk.
    EXPECT_EQ(pool.GetChunkCount(), 1u);
  }
  // One chunk: the blocks follow each other in address order, just past the
  // header, and are pointer-aligned.
  for (int i = 1; i < 1024; ++i) ASSERT_EQ(blocks[i], blocks[i - 1] + 24);
  // Only the first block's alignment is checked. The rest follow at 24-byte steps, and 24 is a
  // multiple of the pointer size.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[0]) % alignof(void*), 0u);

  char* extra = static_cast<char*>(pool.Alloc());  // the 1025th
  EXPECT_EQ(pool.GetChunkCount(), 2u);
  // The 1025th block lies outside the address range of the first chunk, so it came from the newly
  // added chunk.
  EXPECT_TRUE(extra < blocks.front() || extra > blocks.back());

  // Every block is usable over its whole size.
  for (char* b : blocks) std::fill(b, b + 24, 0x5A);
  std::fill(extra, extra + 24, 0x5A);
}

// Alloc hands out the most recently freed block first. After Free(b) then Free(a), the next two
// allocations return a and then b.
TEST(MemPool, FreedBlockComesBackFirst) {
  CMemPool pool(16);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  pool.Free(a);
  EXPECT_EQ(pool.Alloc(), a);
  pool.Free(b);
  pool.Free(a);
  EXPECT_EQ(pool.Alloc(), a);  // freed last, handed out first
  EXPECT_EQ(pool.Alloc(), b);
  pool.Free(nullptr);  // ignored
}

// The chunk size is read only when a chunk is created, so a change affects later chunks only. The
// first 1024 allocations fill chunk one, the next 16 fill chunk two, and the 1041st allocation
// creates chunk three.
TEST(MemPool, SetBlocksPerChunkAppliesToLaterChunks) {
  CMemPool pool(8);
  pool.Alloc();  // chunk 1 with 1024 blocks
  pool.SetBlocksPerChunk(16);
  EXPECT_EQ(pool.GetBlocksPerChunk(), 16u);
  for (int i = 1; i < 1024; ++i) pool.Alloc();
  EXPECT_EQ(pool.GetChunkCount(), 1u);  // the first chunk keeps its 1024
  for (int i = 0; i < 16; ++i) pool.Alloc();
  EXPECT_EQ(pool.GetChunkCount(), 2u);  // 16 blocks in the second chunk
  pool.Alloc();
  EXPECT_EQ(pool.GetChunkCount(), 3u);
  pool.SetBlocksPerChunk(0);  // taken as 1
  EXPECT_EQ(pool.GetBlocksPerChunk(), 1u);
}

// Four threads each fill their blocks with their own index and free them in batches of 51. A byte
// holding another thread's value would mean two threads held the same block at once.
TEST(MemPool, ConcurrentAllocAndFree) {
  CMemPool pool(32);
  std::vector<std::thread> threads;
  std::atomic<int> errors{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<unsigned char*> mine;
      for (int round = 0; round < 2000; ++round) {
        auto* b = static_cast<unsigned char*>(pool.Alloc());
        std::fill(b, b + 32, static_cast<unsigned char>(t));
        mine.push_back(b);
        // Blocks are checked before they are freed, because after Free the pool may give them to
        // another thread, which overwrites them.
        if (mine.size() > 50) {
          for (unsigned char* m : mine) {
            for (int i = 0; i < 32; ++i) {
              if (m[i] != t) ++errors;
            }
            pool.Free(m);
          }
          mine.clear();
        }
      }
      // 2000 rounds make 39 full batches of 51 and leave 11 blocks, which are returned here
      // without a check.
      for (unsigned char* m : mine) pool.Free(m);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.load(), 0);
}

// INFRA_MSG_NODE_SIZE is two pointers plus the 16 bytes of Msg. The global pool's block size must
// match it, because CPoolAllocator takes the list's nodes from g_msgNodePool.
TEST(PoolAllocator, MessageNodesComeFromTheGlobalPool) {
  EXPECT_EQ(INFRA_MSG_NODE_SIZE, 2 * sizeof(void*) + 16);
  EXPECT_EQ(g_msgNodePool.GetBlockSize(), INFRA_MSG_NODE_SIZE);

  struct Msg {
    uint32_t a, b, c, d;
  };
  std::list<Msg, CPoolAllocator<Msg>> list;
  for (uint32_t i = 0; i < 3000; ++i) list.push_back(Msg{i, i + 1, i + 2, i + 3});
  // GE rather than EQ, because g_msgNodePool is process-wide and may already hold chunks from
  // earlier use.
  EXPECT_GE(g_msgNodePool.GetChunkCount(), 3u);  // 3000 nodes need three chunks of 1024
  uint32_t i = 0;
  for (const Msg& m : list) {
    ASSERT_EQ(m.a, i);
    ASSERT_EQ(m.d, i + 3);
    ++i;
  }
  // clear() returns the nodes to the pool before the allocator is tested on its own.
  list.clear();

  CPoolAllocator<Msg> alloc;
  // A request for two objects at once throws std::bad_alloc, so this allocator serves only
  // single-object allocations such as list nodes.
  EXPECT_THROW(alloc.allocate(2), std::bad_alloc);
}
