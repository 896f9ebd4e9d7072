// Shared by the network layer's test suites: a simulator with one recorder,
// the layer initialised with a disconnect recorder, and login helpers.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/talvex/talvex.h"
#include "tools/recorder-sim/recorder_sim.h"

namespace talvex_test {

// Every disconnect callback, with its arguments.
struct Disconnects {
  struct Call {
    int loginId;
    std::string address;
    int port;
    void* user;
  };
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::vector<Call> calls;

  static void callback(int loginId, char* address, int port, void* user) {
    auto* self = static_cast<Disconnects*>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->calls.push_back({loginId, address != nullptr ? address : "", port, user});
    self->cv.notify_all();
  }
  size_t count() const {
    std::lock_guard<std::mutex> g(m);
    return calls.size();
  }
  size_t countFor(int loginId) const {
    std::lock_guard<std::mutex> g(m);
    size_t n = 0;
    for (const Call& c : calls) n += c.loginId == loginId ? 1 : 0;
    return n;
  }
  bool waitFor(size_t n, int timeoutMs = 20000) const {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return calls.size() >= n; });
  }
};

// Threads of this process whose name starts with the prefix.
inline int threadsNamed(const std::string& prefix) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++n;
  }
  closedir(d);
  return n;
}

// A simulator with one recorder (and the peer-to-peer server), the layer
// initialised; TearDown cleans the layer up and stops the simulator.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUILLET_ALLOW_REMOTE");
    startSim(recsim::RecorderConfig());
    ASSERT_TRUE(TVX_Init(&Disconnects::callback, &disconnects));
  }
  void TearDown() override {
    EXPECT_TRUE(talvex_cleanup());
    sim.reset();
  }

  void startSim(recsim::RecorderConfig rc) {
    sim.reset();
    sim = std::make_unique<recsim::Simulator>();
    rc.users = {{"admin", "s3cret-pass"}, {"guest", ""}};
    if (!rc.stream) rc.stream = sharedStream();
    std::string err;
    recorder = sim->addRecorder(rc, &err);
    ASSERT_GE(recorder, 0) << err;
    ASSERT_TRUE(sim->startP2p(0, &err)) << err;
  }

  // The simulator again with these limits: one recorder, the admin user
  // alone, and the peer-to-peer server when asked for.
  void restartSim(const recsim::SimLimits& limits, bool p2p) {
    sim.reset();
    sim = std::make_unique<recsim::Simulator>("127.0.0.1", limits);
    recsim::RecorderConfig rc;
    rc.users = {{"admin", "s3cret-pass"}};
    rc.stream = sharedStream();
    std::string err;
    recorder = sim->addRecorder(rc, &err);
    ASSERT_GE(recorder, 0) << err;
    if (p2p) ASSERT_TRUE(sim->startP2p(0, &err)) << err;
  }

  // A small live recording (176x144, 2 s), made once per test program.
  static std::shared_ptr<const std::vector<uint8_t>> sharedStream();

  int loginAddress(const char* user = "admin", const char* password = "s3cret-pass",
                   int* error = nullptr, TalvexDeviceInfo* info = nullptr) {
    TalvexDeviceInfo local;
    int err = 0;
    const int id = talvex_login("127.0.0.1", sim->port(recorder), user, password,
                                info != nullptr ? info : &local, error != nullptr ? error : &err,
                                kTalvexLoginByAddress);
    return id;
  }

  int loginCloud(const std::string& serial, int* error = nullptr, TalvexDeviceInfo* info = nullptr) {
    const std::string p2p = "127.0.0.1:" + std::to_string(sim->p2pPort());
    EXPECT_EQ(talvex_set_p2p_server(0, p2p.c_str(), 0), kTalvexOk);
    TalvexDeviceInfo local;
    int err = 0;
    return talvex_login(serial.c_str(), 0, "admin", "s3cret-pass", info != nullptr ? info : &local,
                        error != nullptr ? error : &err, kTalvexLoginByCloud);
  }

  Disconnects disconnects;
  std::unique_ptr<recsim::Simulator> sim;
  int recorder = -1;
};

inline std::shared_ptr<const std::vector<uint8_t>> SimTest::sharedStream() {
  static std::shared_ptr<const std::vector<uint8_t>> stream = [] {
    recsim::Simulator maker;
    recsim::RecorderConfig rc;
    rc.videoWidth = 176;
    rc.videoHeight = 144;
    rc.videoSeconds = 2;
    std::string err;
    const int r = maker.addRecorder(rc, &err);
    EXPECT_GE(r, 0) << err;
    return r >= 0 ? maker.liveStream(r) : nullptr;
  }();
  return stream;
}

}  // namespace talvex_test
