// What a crowd of idle or greedy clients can take from the simulator: idle
// connections never keep a real login out, logins are capped, a connection
// that does not log in is dropped, the command log and the commands kept in memory stay
// within their bounds, names cannot forge log lines, and password guesses
// are held back.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/talvex/tests/talvex_support.h"
#include "tests/support/temp_dir.h"

using talvex_test::SimTest;

namespace {

int connectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Opens n silent connections to each port and counts those the simulator
// closes, until destroyed.
class IdleCrowd {
 public:
  IdleCrowd(std::vector<uint16_t> ports, int n) : ports_(std::move(ports)), n_(n) {
    thread_ = std::thread([this] { run(); });
  }
  ~IdleCrowd() {
    stop_ = true;
    thread_.join();
  }
  int opened() const { return opened_; }
  int closed() const { return closed_; }

 private:
  void run() {
    std::vector<int> fds;
    for (uint16_t p : ports_) {
      for (int i = 0; i < n_; ++i) {
        fds.push_back(connectTo(p));
        if (fds.back() >= 0) ++opened_;
      }
    }
    while (!stop_) {
      std::vector<pollfd> polls;
      for (int fd : fds) polls.push_back({fd, POLLIN, 0});
      ::poll(polls.data(), polls.size(), 50);
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] < 0 || polls[i].revents == 0) continue;
        ::close(fds[i]);
        fds[i] = -1;
        ++closed_;
      }
    }
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::vector<uint16_t> ports_;
  int n_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// Waits until done() holds, for two minutes at most (only a hang reaches it).
bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// How long the simulator waits for a login that comes: a login's exchange
// includes the client's key derivation, which a loaded machine may take
// seconds over; only a hang is longer.
constexpr int kLoginHandshakeMs = 60000;
// How long the client waits for each answer of a login that is to succeed.
constexpr int kClientWaitMs = 60000;

class SimLimitsTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_EQ(talvex_set_connect_params(kClientWaitMs, 1), kTalvexOk);
  }
  // The simulator again, with these limits.
  void restart(const recsim::SimLimits& limits) { restartSim(limits, true); }
};

TEST_F(SimLimitsTest, IdleConnectionsNeverKeepARealLoginOut) {
  // No connection is closed for its silence while the test runs: what
  // closes one is a newer one.
  recsim::SimLimits many;  // more places to wait than idle connections
  many.handshakeMs = 600000;
  recsim::SimLimits few;   // fewer: the idle ones are pushed out
  few.maxWaiting = 8;
  few.handshakeMs = 600000;
  for (const recsim::SimLimits& limits : {many, few}) {
    restart(limits);
    SCOPED_TRACE(limits.maxWaiting);
    IdleCrowd crowd({sim->port(recorder), sim->p2pPort()}, 100);
    ASSERT_TRUE(eventually([&] { return crowd.opened() == 200; }));
    // With few places, the crowd has filled them before the logins come.
    if (limits.maxWaiting < 100) {
      ASSERT_TRUE(eventually([&] { return crowd.closed() >= 2 * (100 - 8); }));
    }
    for (int i = 0; i < 10; ++i) {
      int error = 0;
      const int id = loginAddress("admin", "s3cret-pass", &error);
      ASSERT_GT(id, 0) << "login " << i << " with " << limits.maxWaiting << " places: " << error;
      EXPECT_EQ(talvex_logout(id), kTalvexOk);
      const int cloud = loginCloud(sim->serial(recorder), &error);
      ASSERT_GT(cloud, 0) << "cloud login " << i << ": " << error;
      EXPECT_EQ(talvex_logout(cloud), kTalvexOk);
    }
    if (limits.maxWaiting < 100) {
      // Pushed out by newer ones: all but 8 of each 100.
      EXPECT_TRUE(eventually([&] { return crowd.closed() >= 2 * (100 - 8); }));
    } else {
      // Where there is room to wait, the logins pushed none out.
      EXPECT_EQ(crowd.closed(), 0);
    }
  }
}

TEST_F(SimLimitsTest, LoggedInSessionsAreCapped) {
  recsim::SimLimits limits;
  limits.maxSessions = 2;
  limits.handshakeMs = kLoginHandshakeMs;
  restart(limits);
  const int a = loginAddress();
  const int b = loginAddress();
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  int error = 0;
  EXPECT_EQ(loginAddress("admin", "s3cret-pass", &error), 0);
  EXPECT_EQ(error, kTalvexErrRefused);
  EXPECT_EQ(talvex_logout(a), kTalvexOk);
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 120000));
  EXPECT_GT(loginAddress(), 0);
}

TEST_F(SimLimitsTest, SilentConnectionsAreDropped) {
  recsim::SimLimits limits;
  limits.handshakeMs = 300;
  restart(limits);
  // A connection that says nothing is closed by the simulator.
  for (uint16_t port : {sim->port(recorder), sim->p2pPort()}) {
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "port " << port;
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
}

TEST_F(SimLimitsTest, CommandsKeptAndLoggedStayWithinBounds) {
  orvane_test::TempDir dir("recsim-limits");
  const std::string path = dir.file("commands.log");
  std::FILE* log = std::fopen(path.c_str(), "ae");
  ASSERT_NE(log, nullptr);
  recsim::SimLimits limits;
  limits.keptBytes = 1u << 20;
  limits.logFileBytes = 1u << 20;
  limits.loggedTextBytes = 100;
  limits.handshakeMs = kLoginHandshakeMs;
  restart(limits);
  sim->setCommandLog(log);
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  constexpr int kCommands = 300;
  std::string text(size_t(kTalvexMaxCommandLength), 'x');
  // Sent eight at a time, each batch taken by the recorder before the next:
  // a connection holding more than 4 MiB unsent ends the login, and a
  // recorder thread held off the processor for a moment must not do that.
  constexpr int kBatch = 8;
  for (int i = 0; i < kCommands; ++i) {
    const std::string number = std::to_string(i) + ":";
    text.replace(0, number.size(), number);
    ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, text.data(), int(text.size()), kClientWaitMs), kTalvexOk);
    if ((i + 1) % kBatch == 0) ASSERT_TRUE(sim->waitForCommands(size_t(i + 1), 120000));
  }
  const std::string forged = "OPRemote\nforged pid=1 user=x";
  // The call returns once the connection has the command; the recorder's
  // refusal of the unknown name comes later and is not what this checks.
  EXPECT_EQ(talvex_send_command(id, forged.c_str(), 4000, -1, "t", 1, kClientWaitMs), kTalvexOk);
  ASSERT_TRUE(sim->waitForCommands(kCommands + 1, 120000));

  const auto kept = sim->commands();
  size_t bytes = 0;
  for (const auto& c : kept) bytes += c.text.size();
  EXPECT_LE(bytes, limits.keptBytes);
  EXPECT_GE(kept.size(), 10u);
  EXPECT_EQ(kept.size() + sim->droppedCommands(), size_t(kCommands + 1));
  EXPECT_EQ(kept.back().name, forged);
  const auto& last = kept[kept.size() - 2].text;
  EXPECT_EQ(std::string(last.begin(), last.begin() + 4), std::to_string(kCommands - 1) + ":");

  // Each command's header line and at most 100 bytes of its text: 300
  // commands fit in the file's 1 MiB.
  std::fclose(log);
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string logged = whole.str();
  EXPECT_LE(logged.size(), limits.logFileBytes);
  EXPECT_NE(logged.find(" length=65536 omitted=65436 text=299:xxx"), std::string::npos);
  EXPECT_NE(logged.find(" OPRemote\\x0aforged\\x20pid=1\\x20user=x pid="), std::string::npos);
  EXPECT_EQ(logged.find("\nforged"), std::string::npos);
}

TEST_F(SimLimitsTest, TheCommandLogFileStartsAgainWithACount) {
  orvane_test::TempDir dir("recsim-limits");
  const std::string path = dir.file("commands.log");
  std::FILE* log = std::fopen(path.c_str(), "ae");
  ASSERT_NE(log, nullptr);
  recsim::SimLimits limits;
  limits.logFileBytes = 20000;
  limits.handshakeMs = kLoginHandshakeMs;
  restart(limits);
  sim->setCommandLog(log);
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  const std::string text(3000, 'y');
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, text.data(), int(text.size()), kClientWaitMs), kTalvexOk);
  }
  ASSERT_TRUE(sim->waitForCommands(20, 120000));
  std::fclose(log);
  std::ifstream in(path, std::ios::binary);
  std::string first;
  std::getline(in, first);
  // 3 KiB commands, a 20000-byte file: it started again after the 7th and the 14th.
  EXPECT_EQ(first, "recorder-sim: 14 older commands dropped from this log");
  EXPECT_EQ(sim->commands().size(), 20u);  // memory keeps what fits its own bounds
}

TEST(SimLogText, WireTextIsEscapedIntoOneField) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"OPRemoteCtrl", "OPRemoteCtrl"},
      {"a b", "a\\x20b"},
      {"line\nnext\r", "line\\x0anext\\x0d"},
      {"back\\slash", "back\\x5cslash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\xd0\xaf", "\\xd0\\xaf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(recsim::escapeLogText(c.in), c.out) << c.in;
}

TEST(SimLoginDelay, FailedLoginsAreHeldBackLongerEachTime) {
  recsim::SimLimits limits;
  limits.firstLoginDelayMs = 250;
  limits.maxLoginDelayMs = 2000;
  const int64_t expected[] = {0, 250, 500, 1000, 2000, 2000, 2000};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(recsim::failedLoginDelayMs(i, limits), expected[i]) << i;
  EXPECT_EQ(recsim::failedLoginDelayMs(1000, limits), 2000);
}

TEST_F(SimLimitsTest, AGuessAfterAFailedLoginWaitsButALoginDoesNot) {
  recsim::SimLimits limits;
  limits.firstLoginDelayMs = 600000;  // far longer than the client waits below
  limits.maxLoginDelayMs = 600000;
  limits.handshakeMs = kLoginHandshakeMs;
  restart(limits);
  int error = 0;
  EXPECT_EQ(loginAddress("admin", "wrong", &error), 0);
  EXPECT_EQ(error, kTalvexErrPassword);
  // The client waits 2 s for this one; the answer is held back for minutes.
  ASSERT_EQ(talvex_set_connect_params(2000, 1), kTalvexOk);
  EXPECT_EQ(loginAddress("admin", "wrong-again", &error), 0);
  EXPECT_EQ(error, kTalvexErrTimeout);
  ASSERT_EQ(talvex_set_connect_params(kClientWaitMs, 1), kTalvexOk);
  const int id = loginAddress("admin", "s3cret-pass", &error);
  EXPECT_GT(id, 0) << error;
  // A login clears the address's failures.
  EXPECT_EQ(loginAddress("admin", "wrong", &error), 0);
  EXPECT_EQ(error, kTalvexErrPassword);
}

}  // namespace
