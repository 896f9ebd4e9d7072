// Configuration queries, commands and the command log, commands that do
// not wait for their answers, live view refused, time-outs of synchronous
// requests.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/talvex/client.h"
#include "platform/talvex/tests/talvex_support.h"

using talvex_test::SimTest;

namespace {

// The outcomes of commands, as the layer tells them. The layer keeps the
// observer with each login, so it owns the record too.
struct Outcomes {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> results;

  static std::shared_ptr<Outcomes> observe() {
    auto o = std::make_shared<Outcomes>();
    talvex::ownClient().setCommandObserver([o](int, int result) {
      std::lock_guard<std::mutex> g(o->m);
      o->results.push_back(result);
      o->cv.notify_all();
    });
    return o;
  }
  std::vector<int> waitFor(size_t n) {
    std::unique_lock<std::mutex> lk(m);
    cv.wait_for(lk, std::chrono::seconds(20), [&] { return results.size() >= n; });
    return results;
  }
};

// Logins made in a test see its observer; later tests' logins see none.
class CommandTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    outcomes = Outcomes::observe();
  }
  void TearDown() override {
    talvex::ownClient().setCommandObserver(nullptr);
    SimTest::TearDown();
  }
  std::shared_ptr<Outcomes> outcomes;
};

TEST_F(SimTest, SystemFunctionsCarryTheRemoteControlByte) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexSystemFunctions f;
  int returned = 0;
  ASSERT_EQ(talvex_get_config(id, 9, -1, f.bytes, int(sizeof f.bytes), &returned, 5000), kTalvexOk);
  EXPECT_EQ(returned, 229);
  EXPECT_NE(f.bytes[212], 0);
  sim->setRemoteControl(recorder, false);
  TalvexSystemFunctions g;
  ASSERT_EQ(talvex_get_config(id, 9, -1, g.bytes, 229, &returned, 5000), kTalvexOk);
  EXPECT_EQ(g.bytes[212], 0);
  EXPECT_FALSE(g.remoteControl());
}

TEST_F(SimTest, ScreenSizeAndItsChange) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexVgaResolution v;
  int returned = 0;
  ASSERT_EQ(talvex_get_config(id, 127, -1, v.bytes, 8, &returned, 10000), kTalvexOk);
  EXPECT_EQ(returned, 8);
  EXPECT_EQ(talvex::readRecordInt(v.bytes, 0), 1080);  // height first
  EXPECT_EQ(talvex::readRecordInt(v.bytes, 4), 1920);
  sim->setResolution(recorder, 1280, 1024);
  ASSERT_EQ(talvex_get_config(id, 127, -1, v.bytes, 8, &returned, 10000), kTalvexOk);
  EXPECT_EQ(v.width(), 1280);
  EXPECT_EQ(v.height(), 1024);
}

TEST_F(SimTest, ResolutionChangeAfterATime) {
  recsim::RecorderConfig rc;
  rc.resolutionChangeAfterMs = 1;
  rc.changedWidth = 800;
  rc.changedHeight = 600;
  startSim(rc);
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexVgaResolution v;
  ASSERT_EQ(talvex_get_config(id, 127, -1, v.bytes, 8, nullptr, 10000), kTalvexOk);
  EXPECT_EQ(v.width(), 800);
  EXPECT_EQ(v.height(), 600);
}

TEST_F(SimTest, ConfigurationFailuresAndBadQueries) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  uint8_t buf[229] = {};
  int returned = 0;
  sim->setConfigError(recorder, 9, -10009);
  EXPECT_EQ(talvex_get_config(id, 9, -1, buf, 229, &returned, 5000), -10009);
  EXPECT_EQ(talvex_get_last_error(), -10009);
  sim->setConfigError(recorder, 127, -11300);
  EXPECT_EQ(talvex_get_config(id, 127, -1, buf, 8, &returned, 10000), -11300);
  sim->setConfigError(recorder, 9, 0);
  EXPECT_EQ(talvex_get_config(id, 9, -1, buf, 229, &returned, 5000), kTalvexOk);
  // A buffer too small for the record, an unknown query, an unknown login.
  EXPECT_EQ(talvex_get_config(id, 9, -1, buf, 228, &returned, 5000), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_get_config(id, 10, -1, buf, 229, &returned, 5000), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_get_config(id, 9, -1, nullptr, 229, &returned, 5000), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_get_config(id + 1000, 9, -1, buf, 229, &returned, 5000), kTalvexErrBadHandle);
  EXPECT_EQ(disconnects.count(), 0u);
}

// A query answered later than its time-out fails with "Time Out"; the
// login stays usable and the late answer is dropped.
TEST_F(SimTest, QueriesKeepTheirTimeOut) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexVgaResolution v;
  int returned = -1;
  sim->holdAnswers(recorder, true);
  EXPECT_EQ(talvex_get_config(id, 127, -1, v.bytes, 8, &returned, 200), kTalvexErrTimeout);
  EXPECT_EQ(returned, -1);
  sim->holdAnswers(recorder, false);  // the late answer comes first
  TalvexSystemFunctions f;
  EXPECT_EQ(talvex_get_config(id, 9, -1, f.bytes, 229, &returned, 5000), kTalvexOk);
  EXPECT_EQ(talvex_get_config(id, 127, -1, v.bytes, 8, &returned, 5000), kTalvexOk);
  EXPECT_EQ(v.width(), 1920);
  EXPECT_EQ(disconnects.count(), 0u);
}

TEST_F(CommandTest, CommandIsLoggedByteForByteWithTheProcessId) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  const std::string json = "{\n   \"P1\" : \"0x1\",\n   \"P2\" : \"0x00c80066\",\n   \"msg\" : \"0x20007\"\n}\n";
  ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, json.c_str(), int(json.size()), 1000), kTalvexOk);
  // Any bytes at all, NUL and bytes that are no UTF-8 included.
  std::vector<char> raw;
  for (int i = 0; i < 256; ++i) raw.push_back(char(i));
  ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, raw.data(), int(raw.size()), 1000), kTalvexOk);
  ASSERT_TRUE(sim->waitForCommands(2, 10000));
  const auto log = sim->commands();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(std::string(log[0].text.begin(), log[0].text.end()), json);
  EXPECT_EQ(log[0].name, "OPRemoteCtrl");
  EXPECT_EQ(log[0].id, 4000);
  EXPECT_EQ(log[0].channel, -1);
  EXPECT_EQ(log[0].pid, int64_t(getpid()));
  EXPECT_EQ(log[0].user, "admin");
  EXPECT_EQ(std::vector<char>(log[1].text.begin(), log[1].text.end()), raw);
  // A command the recorder does not know is logged and refused; the refusal
  // comes after the call has returned.
  EXPECT_EQ(talvex_send_command(id, "OPReboot", 1, -1, "x", 1, 1000), kTalvexOk);
  EXPECT_EQ(outcomes->waitFor(3), (std::vector<int>{kTalvexOk, kTalvexOk, kTalvexErrRefused}));
  EXPECT_EQ(talvex_send_command(id, "", 1, -1, "x", 1, 1000), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_send_command(id, "OPRemoteCtrl", 1, -1, nullptr, 3, 1000), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_send_command(id, "OPRemoteCtrl", 1, -1, "x", kTalvexMaxCommandLength + 1, 1000),
            kTalvexErrBadArgument);
}

TEST_F(CommandTest, CommandsGoWithoutWaitingForTheirAnswers) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
  // A recorder that holds its answers: every call returns at once, and each
  // command's own time-out ends its wait for the answer.
  sim->holdAnswers(recorder, true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, "x", 1, 300), kTalvexOk);
  }
  EXPECT_EQ(outcomes->waitFor(3), std::vector<int>(3, kTalvexErrTimeout));
  // The late answers are dropped and the login goes on; the next answer
  // comes in its turn after them.
  ASSERT_TRUE(sim->waitForCommands(3, 20000));
  sim->holdAnswers(recorder, false);
  EXPECT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, "y", 1, 10000), kTalvexOk);
  EXPECT_EQ(outcomes->waitFor(4), (std::vector<int>{kTalvexErrTimeout, kTalvexErrTimeout, kTalvexErrTimeout, kTalvexOk}));
  EXPECT_TRUE(sim->waitForCommands(4, 10000));
  EXPECT_EQ(disconnects.count(), 0u);
}

TEST_F(CommandTest, ConnectionThatTakesNothingEndsTheLogin) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
  sim->setStalled(recorder, true);
  // Large commands fill the socket; what it does not take waits in the
  // layer until the time-out or its bound ends the login.
  const std::string big(kTalvexMaxCommandLength, 'z');
  size_t accepted = 0;
  while (accepted < 2000 && disconnects.count() == 0 &&
         talvex_send_command(id, "OPRemoteCtrl", 4000, -1, big.data(), int(big.size()), 300) == kTalvexOk) {
    ++accepted;
  }
  ASSERT_TRUE(disconnects.waitFor(1));
  EXPECT_EQ(disconnects.countFor(id), 1u);
  EXPECT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, "x", 1, 300), kTalvexErrDisconnected);
  // Every command accepted has its outcome: none is left waiting.
  const auto told = outcomes->waitFor(accepted);
  EXPECT_EQ(told.size(), accepted);
  for (int r : told) EXPECT_TRUE(r == kTalvexErrTimeout || r == kTalvexErrDisconnected) << r;
  sim->setStalled(recorder, false);
}

// Callers on several threads, and the connection lost among their commands:
// each command a call accepted is told of exactly once, none that a call
// refused is told, and each caller's commands reach the recorder in the
// order of its calls.
TEST_F(CommandTest, CommandsFromManyThreadsAreToldOnceEachAcrossALoss) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
  constexpr int kThreads = 4;
  std::atomic<size_t> accepted{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    // Each caller goes on until the loss refuses its command.
    callers.emplace_back([&, t] {
      for (int k = 0; k < 1000000; ++k) {
        const std::string text = std::to_string(t) + ":" + std::to_string(k);
        const int r = talvex_send_command(id, "OPRemoteCtrl", 4000, -1, text.data(), int(text.size()), 5000);
        if (r != kTalvexOk) {
          EXPECT_EQ(r, kTalvexErrDisconnected);
          return;
        }
        ++accepted;
      }
    });
  }
  ASSERT_TRUE(sim->waitForCommands(400, 10000));
  sim->dropConnections(recorder);
  for (auto& c : callers) c.join();
  ASSERT_TRUE(disconnects.waitFor(1));
  // Once the login is ended its reader has told everything it will tell.
  EXPECT_EQ(talvex_logout(id), kTalvexOk);
  const std::vector<int> told = outcomes->waitFor(accepted);
  EXPECT_EQ(told.size(), accepted.load());
  // (Time-outs too: the bound on unanswered commands ends the oldest.)
  for (int r : told) EXPECT_TRUE(r == kTalvexOk || r == kTalvexErrDisconnected || r == kTalvexErrTimeout) << r;
  std::vector<int> last(kThreads, -1);
  for (const auto& c : sim->commands()) {
    const std::string text(c.text.begin(), c.text.end());
    const size_t colon = text.find(':');
    ASSERT_NE(colon, std::string::npos);
    const int t = std::stoi(text.substr(0, colon));
    const int k = std::stoi(text.substr(colon + 1));
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_GT(k, last[size_t(t)]) << text;
    last[size_t(t)] = k;
  }
}

TEST_F(SimTest, CommandLogFileHoldsTheHeaderAndTheBytesOnOneLine) {
  char path[] = "/tmp/talvex-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w");
  sim->setCommandLog(f);
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  const std::string text = "{\n   \"msg\" : \"0x20006\"\n}\n";
  ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, text.c_str(), int(text.size()), 1000), kTalvexOk);
  ASSERT_TRUE(sim->waitForCommands(1, 10000));
  sim->setCommandLog(nullptr);
  std::fclose(f);
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path);
  const size_t eol = all.find('\n');
  ASSERT_NE(eol, std::string::npos);
  EXPECT_EQ(eol + 1, all.size()) << all;
  const std::string line = all.substr(0, eol);
  EXPECT_NE(line.find("OPRemoteCtrl pid=" + std::to_string(getpid()) + "(claimed) "), std::string::npos) << line;
  EXPECT_NE(line.find("length=" + std::to_string(text.size()) + " text={\\n   \"msg\" : \"0x20006\"\\n}\\n"),
            std::string::npos)
      << line;
}

TEST_F(SimTest, LiveViewRefused) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexRealPlayRequest req;
  req.set(sim->liveChannel(recorder) + 1);  // not the live channel
  EXPECT_EQ(talvex_start_realplay(id, &req, 1), kTalvexErrRefused);
  EXPECT_EQ(talvex_get_last_error(), kTalvexErrRefused);
  sim->setLiveError(recorder, -11300);
  req.set(sim->liveChannel(recorder));
  EXPECT_EQ(talvex_start_realplay(id, &req, 1), -11300);
  EXPECT_EQ(talvex_get_last_error(), -11300);
  sim->setLiveError(recorder, 0);
  const int handle = talvex_start_realplay(id, &req, 1);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(talvex_stop_realplay(handle, 0), kTalvexOk);
  EXPECT_EQ(talvex_stop_realplay(handle, 0), kTalvexErrBadHandle);
  EXPECT_EQ(talvex_start_realplay(id, nullptr, 1), kTalvexErrBadArgument);
}

// The ordinal table names the sixteen operations.
TEST(TalvexTable, SixteenOperations) {
  EXPECT_EQ(kTalvexOrdinalCount, 16);
  EXPECT_STREQ(talvex_ordinal_name(57), "talvex_login");
  EXPECT_STREQ(talvex_ordinal_name(52), "TVX_Init");
  EXPECT_STREQ(talvex_ordinal_name(6), "talvex_cleanup");
  EXPECT_EQ(talvex_ordinal_name(7), nullptr);
  // A test can swap the table and restore the client.
  TalvexFunctions fake = talvex_client_functions();
  fake.get_last_error = [] { return 4242; };
  EXPECT_EQ(talvex_install(&fake), nullptr);
  EXPECT_EQ(talvex_get_last_error(), 4242);
  EXPECT_EQ(talvex_install(nullptr), &fake);
  EXPECT_NE(talvex_get_last_error(), 4242);
}

}  // namespace
