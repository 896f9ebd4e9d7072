#include "base/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Counts its constructions and destructions; each test uses its own Tag so
// that the singletons of two tests never meet.
template <int Tag>
struct Counted {
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> gone{0};
  Counted() : serial(++made) {
    // Widens the window in which a second thread could also see no object.
    std::this_thread::yield();
  }
  ~Counted() { ++gone; }
  int serial;
};

TEST(Singleton, CreatedOnceThenDestroyedAndCreatedAnew) {
  using S = base::Singleton<Counted<1>>;
  ASSERT_EQ(nullptr, S::existing());
  Counted<1>::made = 0;  // a repeated round (--gtest_repeat) counts afresh
  Counted<1>::gone = 0;
  EXPECT_EQ(0, Counted<1>::made.load());

  Counted<1>* first = S::instance();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, S::instance());
  EXPECT_EQ(first, S::existing());
  EXPECT_EQ(1, Counted<1>::made.load());
  EXPECT_EQ(1, first->serial);

  S::destroy();
  EXPECT_EQ(1, Counted<1>::gone.load());
  EXPECT_EQ(nullptr, S::existing());
  S::destroy();  // nothing left: no second delete
  EXPECT_EQ(1, Counted<1>::gone.load());

  Counted<1>* second = S::instance();
  EXPECT_EQ(2, Counted<1>::made.load());
  EXPECT_EQ(2, second->serial);  // a new object, even if at the same address
  S::destroy();
  EXPECT_EQ(2, Counted<1>::gone.load());
}

TEST(Singleton, ThreadsAskingAtOnceGetOneObject) {
  using S = base::Singleton<Counted<2>>;
  ASSERT_EQ(nullptr, S::existing());
  Counted<2>::made = 0;
  Counted<2>::gone = 0;
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<Counted<2>*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        seen[size_t(i)] = S::instance();
      });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    go.store(true);
    for (auto& t : threads) t.join();

    EXPECT_EQ(round + 1, Counted<2>::made.load()) << "round " << round;
    for (Counted<2>* p : seen) EXPECT_EQ(S::existing(), p) << "round " << round;
    S::destroy();
    EXPECT_EQ(round + 1, Counted<2>::gone.load()) << "round " << round;
  }
}

// An object whose destructor asks for the singleton again (as a manager
// joining threads that call instance() would): destroy() must not hold its
// lock then, and the new object is a fresh one.
struct AsksWhileGoing {
  static inline std::atomic<int> made{0};
  AsksWhileGoing() { ++made; }
  ~AsksWhileGoing();
};
AsksWhileGoing::~AsksWhileGoing() {
  if (made.load() == 1) base::Singleton<AsksWhileGoing>::instance();
}

TEST(Singleton, DestructorMayAskForANewOne) {
  using S = base::Singleton<AsksWhileGoing>;
  ASSERT_EQ(nullptr, S::existing());
  AsksWhileGoing::made = 0;
  AsksWhileGoing* first = S::instance();
  S::destroy();
  EXPECT_EQ(2, AsksWhileGoing::made.load());
  AsksWhileGoing* second = S::existing();
  EXPECT_NE(nullptr, second);
  (void)first;
  S::destroy();
  EXPECT_EQ(nullptr, S::existing());
}

TEST(Singleton, RecursiveLockHeldAcrossDestroyKeepsOthersOut) {
  using S = base::Singleton<Counted<3>, std::recursive_mutex>;
  ASSERT_EQ(nullptr, S::existing());
  Counted<3>::made = 0;
  Counted<3>::gone = 0;
  Counted<3>* first = S::instance();
  std::atomic<bool> asked{false};
  Counted<3>* got = nullptr;
  std::thread other;
  {
    std::lock_guard<std::recursive_mutex> lock(S::mutex());
    other = std::thread([&] {
      asked.store(true);
      got = S::instance();  // waits for the lock
    });
    while (!asked.load()) std::this_thread::yield();
    S::destroy();  // the same thread takes the lock again
    EXPECT_EQ(1, Counted<3>::gone.load());
  }
  other.join();
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(2, got->serial);  // the other thread never saw the first object
  (void)first;
  S::destroy();
}

}  // namespace
