// The callback guarantees: one disconnect callback per lost login and none
// after logout or clean-up; no live-data callback after its removal has
// returned; clean-up joins every thread.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/talvex/tests/talvex_support.h"

using talvex_test::Disconnects;
using talvex_test::SimTest;
using talvex_test::threadsNamed;

namespace {

recsim::RecorderConfig unpaced() {
  recsim::RecorderConfig rc;
  rc.paced = false;
  return rc;
}

// Two logins share one recorder. Waiting until the simulator counts both sessions makes sure the
// drop hits two live connections, not a login still connecting.
TEST_F(SimTest, DroppedConnectionGivesOneDisconnectCallback) {
  const int a = loginAddress();
  const int b = loginAddress();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 2, 10000));
  sim->dropConnections(recorder);
  ASSERT_TRUE(disconnects.waitFor(2));
  EXPECT_EQ(disconnects.countFor(a), 1u);
  EXPECT_EQ(disconnects.countFor(b), 1u);
  {
    // The callback pushes into calls under this same mutex from another thread, so reading the
    // list needs the lock.
    std::lock_guard<std::mutex> g(disconnects.m);
    for (const auto& c : disconnects.calls) {
      EXPECT_EQ(c.address, "127.0.0.1");
      EXPECT_EQ(c.port, sim->port(recorder));
      // The user pointer given to TVX_Init in SetUp comes back unchanged in every call.
      EXPECT_EQ(c.user, &disconnects);
    }
  }
  // The lost login answers as lost until it is logged out; no second callback.
  TalvexVgaResolution v;
  // The lost id is not treated as an unknown handle. Both a config read and a command report
  // kTalvexErrDisconnected until the id is logged out.
  EXPECT_EQ(talvex_get_config(a, 127, -1, v.bytes, 8, nullptr, 1000), kTalvexErrDisconnected);
  EXPECT_EQ(talvex_send_command(a, "OPRemoteCtrl", 4000, -1, "x", 1, 1000), kTalvexErrDisconnected);
  EXPECT_EQ(talvex_logout(a), kTalvexOk);
  EXPECT_EQ(talvex_logout(b), kTalvexOk);
  // Still two callbacks: logging out a lost login fires none.
  EXPECT_EQ(disconnects.count(), 2u);
}

// dropAfterMs makes the simulator close the connection by itself 300 ms after it is made. startSim
// replaces the simulator from SetUp, and the layer stays initialised.
TEST_F(SimTest, ConnectionDroppedAfterSomeTime) {
  recsim::RecorderConfig rc;
  rc.dropAfterMs = 300;
  startSim(rc);
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  ASSERT_TRUE(disconnects.waitFor(1));
  EXPECT_EQ(disconnects.countFor(id), 1u);
}

// Logout and a dropped connection racing: a login gets at most one
// callback, and never one that starts after its logout returned.
TEST_F(SimTest, NoDisconnectCallbackAfterLogout) {
  // Kept in a static because the callback is a captureless lambda registered with a null user, so
  // it can reach state only through statics.
  struct Seen {
    std::mutex m;
    std::map<int, bool> loggedOut;
    int late = 0;
    int calls = 0;
  };
  static Seen seen;
  // The static outlives one run of the test, so its counters are reset here.
  seen.late = 0;
  seen.calls = 0;
  // The layer is re-initialised with a callback that counts, as late, any call for an id already
  // marked logged out.
  ASSERT_TRUE(talvex_cleanup());
  ASSERT_TRUE(TVX_Init(
      [](int loginId, char*, int, void*) {
        std::lock_guard<std::mutex> g(seen.m);
        ++seen.calls;
        if (seen.loggedOut[loginId]) ++seen.late;
      },
      nullptr));
  // Twelve rounds race logout against a drop on another thread. Even rounds yield first, to shift
  // which side tends to win.
  for (int round = 0; round < 12; ++round) {
    const int id = loginAddress();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
    std::thread dropper([&] { sim->dropConnections(recorder); });
    if (round % 2 == 0) std::this_thread::yield();
    EXPECT_EQ(talvex_logout(id), kTalvexOk);
    {
      std::lock_guard<std::mutex> g(seen.m);
      // The mark is set only after logout returns. A callback that reaches the lock after this
      // counts as late, so logout must not return while a callback for this id could still run its
      // body.
      seen.loggedOut[id] = true;
    }
    dropper.join();
    // Waiting for zero sessions keeps this round's connection from satisfying the next round's
    // wait for one.
    ASSERT_TRUE(sim->waitForSessions(recorder, 0, 10000));
  }
  // And a login that is only logged out never gets one.
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  EXPECT_EQ(talvex_logout(id), kTalvexOk);
  {
    std::lock_guard<std::mutex> g(seen.m);
    seen.loggedOut[id] = true;
  }
  sim->dropConnections(recorder);
  std::lock_guard<std::mutex> g(seen.m);
  EXPECT_EQ(seen.late, 0);
  // At most one callback per round over 12 rounds. The final login, logged out before its drop,
  // adds none.
  EXPECT_LE(seen.calls, 12);
}

TEST_F(SimTest, CleanupJoinsEveryThread) {
  // Starting from zero requires every earlier test's clean-up to have joined its login threads.
  const int before = threadsNamed("talvex-login");
  ASSERT_EQ(before, 0);
  std::vector<int> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(loginAddress());
    ASSERT_GT(ids.back(), 0);
  }
  TalvexRealPlayRequest req;
  req.set(sim->liveChannel(recorder));
  // A live stream with a data callback on the first login, so clean-up must also end live data,
  // not only logins.
  const int live = talvex_start_realplay(ids[0], &req, 1);
  ASSERT_GT(live, 0);
  ASSERT_EQ(talvex_set_realdata_callback(
                live, [](int, int, unsigned char*, int, void*) { return 1; }, nullptr),
            kTalvexOk);
  // One thread with this name prefix per login, so four.
  EXPECT_EQ(threadsNamed("talvex-login"), 4);
  // One login lost, one logged out, two still running.
  sim->dropConnections(recorder);
  ASSERT_TRUE(disconnects.waitFor(4));
  EXPECT_EQ(talvex_logout(ids[1]), kTalvexOk);
  EXPECT_TRUE(talvex_cleanup());
  EXPECT_EQ(threadsNamed("talvex-login"), 0);
  // After clean-up, ids are refused as not initialised rather than as bad handles.
  EXPECT_EQ(talvex_logout(ids[2]), kTalvexErrNotInitialised);
  // Clean-up fires no further disconnect callbacks beyond the four from the drop.
  EXPECT_EQ(disconnects.count(), 4u);
  // Re-initialised with the fixture's recorder, as SetUp left it, so TearDown's clean-up runs on
  // an initialised layer.
  ASSERT_TRUE(TVX_Init(&Disconnects::callback, &disconnects));
}

// A data callback's owner is deleted right after removal returns: a call
// after that would touch freed memory (AddressSanitizer) or count a late call.
struct Owner {
  // Cleared right after removal or stop returns. A callback seeing false ran too late.
  std::atomic<bool> alive{true};
  std::atomic<int> calls{0};
  static std::atomic<int> late;
  static std::atomic<int> total;
  static int callback(int, int dataType, unsigned char* data, int length, void* user) {
    auto* o = static_cast<Owner*>(user);
    if (!o->alive.load()) late.fetch_add(1);
    o->calls.fetch_add(1);
    total.fetch_add(1);
    // Wrong data type, null data or a non-positive length adds 1000. This keeps bad deliveries
    // distinguishable from late calls in the single counter.
    if (dataType != kTalvexDataStream || data == nullptr || length <= 0) late.fetch_add(1000);
    return 1;
  }
};
std::atomic<int> Owner::late{0};
std::atomic<int> Owner::total{0};

// Six threads share two logins, three per login, each doing 25 rounds of start, deliver, end and
// delete. That is 150 live streams racing removal against delivery.
TEST_F(SimTest, NoDataCallbackAfterRemovalUnderStress) {
  startSim(unpaced());
  Owner::late = 0;
  Owner::total = 0;
  std::vector<int> logins;
  for (int i = 0; i < 2; ++i) {
    logins.push_back(loginAddress());
    ASSERT_GT(logins.back(), 0);
  }
  const int channel = sim->liveChannel(recorder);
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 rng(t);
      const int login = logins[size_t(t) % logins.size()];
      for (int round = 0; round < 25; ++round) {
        TalvexRealPlayRequest req;
        req.set(channel);
        const int h = talvex_start_realplay(login, &req, 1);
        // A failed start is counted and skips the round. The test expects none.
        if (h <= 0) {
          failures.fetch_add(1);
          continue;
        }
        auto* owner = new Owner();
        talvex_set_realdata_callback(h, &Owner::callback, owner);
        // Let some data through now and then; each thread's first round
        // waits for it, so that some surely came through.
        if (round == 0) {
          // Only round 0 waits, up to 30 s, for a first delivery, so the final check that some
          // data came through cannot fail by chance.
          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (owner->calls.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }
        // A random wait of up to 199 steps of 200 µs, about 40 ms. It ends early once three calls
        // have arrived.
        for (int spin = 0; spin < int(rng() % 200) && owner->calls.load() < 3; ++spin) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Three ways to end a stream, chosen at random. In each, alive is cleared only after the
        // call that must stop delivery has returned.
        switch (rng() % 3) {
          case 0:  // remove, then stop
            if (talvex_remove_realdata_callback(h, &Owner::callback, owner) != kTalvexOk) failures++;
            owner->alive = false;
            talvex_stop_realplay(h, 0);
            break;
          case 1:  // stop alone
            if (talvex_stop_realplay(h, 0) != kTalvexOk) failures++;
            owner->alive = false;
            break;
          default:  // remove, re-add, remove again
            // The first removal's result is not checked. Only the final removal after re-adding
            // must succeed.
            talvex_remove_realdata_callback(h, &Owner::callback, owner);
            talvex_set_realdata_callback(h, &Owner::callback, owner);
            if (talvex_remove_realdata_callback(h, &Owner::callback, owner) != kTalvexOk) failures++;
            owner->alive = false;
            talvex_stop_realplay(h, 0);
            break;
        }
        // The owner is freed at once, so any later delivery reads freed memory.
        delete owner;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Owner::late.load(), 0);
  EXPECT_GT(Owner::total.load(), 0) << "no live data came through at all";
  // Heavy live traffic must not be mistaken for a lost connection.
  EXPECT_EQ(disconnects.count(), 0u);
}

// Removal with the wrong callback or user removes nothing.
TEST_F(SimTest, RemovalChecksTheCallback) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexRealPlayRequest req;
  req.set(sim->liveChannel(recorder));
  const int h = talvex_start_realplay(id, &req, 1);
  ASSERT_GT(h, 0);
  // The owner lives on the stack. That is fine only because the removal below returns before it
  // goes out of scope.
  Owner owner;
  ASSERT_EQ(talvex_set_realdata_callback(h, &Owner::callback, &owner), kTalvexOk);
  // A null user is refused as a bad argument and removes nothing, so the next removal with the
  // right user still succeeds.
  EXPECT_EQ(talvex_remove_realdata_callback(h, &Owner::callback, nullptr), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_set_realdata_callback(h, nullptr, nullptr), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_remove_realdata_callback(h, &Owner::callback, &owner), kTalvexOk);
  // An offset handle that was never issued gives kTalvexErrBadHandle.
  EXPECT_EQ(talvex_remove_realdata_callback(h + 1000, &Owner::callback, &owner), kTalvexErrBadHandle);
}

// Callbacks may end what called them: logout from the disconnect callback,
// removal and stop from the data callback; clean-up there is refused.
struct Reentrant {
  int handle = 0;
  std::atomic<int> removed{0};
  std::atomic<int> afterRemoval{0};
  std::atomic<int> cleanupRefused{0};
};

TEST_F(SimTest, CallbacksMayEndWhatCalledThem) {
  // Static because the data callback is a captureless lambda with a null user.
  static Reentrant r;
  r.removed = 0;
  r.afterRemoval = 0;
  r.cleanupRefused = 0;
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexRealPlayRequest req;
  req.set(sim->liveChannel(recorder));
  r.handle = talvex_start_realplay(id, &req, 1);
  ASSERT_GT(r.handle, 0);
  auto cb = [](int h, int, unsigned char*, int, void*) -> int {
    if (r.removed.load() != 0) {
      r.afterRemoval.fetch_add(1);
      return 1;
    }
    // Clean-up from inside a data callback is expected to be refused with kTalvexErrBusy. After
    // removed is set the callback returns early, so exactly one refusal is expected.
    if (!talvex_cleanup() && talvex_get_last_error() == kTalvexErrBusy) r.cleanupRefused++;
    // Stopping the stream from its own callback must succeed rather than wait on itself.
    EXPECT_EQ(talvex_stop_realplay(h, 0), kTalvexOk);
    // Set after the stop returns. Any later call is counted in afterRemoval and checked at the
    // end.
    r.removed = 1;
    return 1;
  };
  ASSERT_EQ(talvex_set_realdata_callback(r.handle, cb, nullptr), kTalvexOk);
  // 6000 waits of 5 ms give at least 30 s.
  for (int i = 0; i < 6000 && r.removed.load() == 0; ++i) {  // 30 s at least
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(r.removed.load(), 1);
  EXPECT_EQ(r.cleanupRefused.load(), 1);

  // Logout from inside the disconnect callback.
  static std::atomic<int> logoutResult{1};
  static std::atomic<int> calls{0};
  // The value 1 marks "callback not yet run". The wait below ends once the callback stores its
  // logout result.
  logoutResult = 1;
  calls = 0;
  ASSERT_TRUE(talvex_cleanup());
  ASSERT_TRUE(TVX_Init(
      [](int loginId, char*, int, void*) {
        calls++;
        // Logout of the very login being reported, from inside its own disconnect callback.
        logoutResult = talvex_logout(loginId);
      },
      nullptr));
  const int second = loginAddress();
  ASSERT_GT(second, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
  sim->dropConnections(recorder);
  for (int i = 0; i < 6000 && logoutResult.load() == 1; ++i) {  // 30 s at least
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(logoutResult.load(), kTalvexOk);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(talvex_cleanup());
  // Clean-up still joins every login thread after a logout made from a callback.
  EXPECT_EQ(threadsNamed("talvex-login"), 0);
  EXPECT_EQ(r.afterRemoval.load(), 0);
  ASSERT_TRUE(TVX_Init(&Disconnects::callback, &disconnects));
}

}  // namespace
