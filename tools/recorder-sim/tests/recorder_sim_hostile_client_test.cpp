// What a local program that is no real client can do to the simulator:
// forge lines of its command log or send control sequences to its terminal
// through a command's text, hold a logged-in session without a word, and
// log in many times and never read its answers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/talvex/tests/raw_login.h"
#include "platform/talvex/tests/talvex_support.h"
#include "platform/talvex/wire.h"
#include "tests/support/temp_dir.h"

using talvex_test::SimTest;
namespace wire = talvex::wire;

namespace {

bool eventually(const std::function<bool()>& done, int limitMs = 60000) {
  for (int waited = 0; waited < limitMs && !done(); waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class HostileClientTest : public SimTest {
 protected:
  // The simulator again, with these limits.
  void restart(const recsim::SimLimits& limits) { restartSim(limits, false); }
};

// ---- the command log

TEST(SimCommandText, EveryByteThatCouldEndALineOrReachATerminalIsEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"{\n   \"P1\" : \"0x1\"\n}\n", "{\\n   \"P1\" : \"0x1\"\\n}\\n"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b]0;title\x07\x1b[2J\x1b[31m", "\\x1b]0;title\\x07\\x1b[2J\\x1b[31m"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"\xc2\x9b" "31m \xd0\xaf", "\\xc2\\x9b31m \\xd0\\xaf"},  // a C1 control in UTF-8, a letter
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recsim::escapeCommandText(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size()), c.out)
        << c.in;
  }
}

// A command whose text holds line breaks, a made-up log line (another
// user, another process) and terminal control sequences: the log has one
// line per command, each with the real header, and no control byte.
TEST_F(SimTest, AForgedLogLineStaysInsideItsCommandsLine) {
  orvane_test::TempDir dir("recsim-hostile");
  const std::string path = dir.file("commands.log");
  std::FILE* log = std::fopen(path.c_str(), "ae");
  ASSERT_NE(log, nullptr);
  sim->setCommandLog(log);
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  const std::string forged =
      "{}\n2026-01-01 00:00:00.000 OPRemoteCtrl pid=1(claimed) recorder=0 session=1 user=root id=1 "
      "channel=0 length=2 text=hi\n\x1b]0;owned\x07\x1b[2J\r";
  const std::vector<std::string> texts = {"{\n   \"P1\" : \"0x1\"\n}\n", forged, "{}"};
  for (const std::string& t : texts) {
    ASSERT_EQ(talvex_send_command(id, "OPRemoteCtrl", 4000, -1, t.data(), int(t.size()), 5000), kTalvexOk);
  }
  ASSERT_TRUE(sim->waitForCommands(texts.size(), 20000));
  std::fclose(log);
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string logged = whole.str();

  for (const char c : logged) {
    const auto b = static_cast<unsigned char>(c);
    ASSERT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7f)) << "byte " << int(b) << " in\n" << logged;
  }
  std::vector<std::string> lines;
  std::istringstream split(logged);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), texts.size()) << logged;
  const std::string pid = " pid=" + std::to_string(getpid()) + "(claimed) ";
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The header's fields come first: the client's claimed process id, the
    // session's real user; the text comes last.
    const size_t text = lines[i].find(" text=");
    ASSERT_NE(text, std::string::npos);
    EXPECT_LT(lines[i].find(pid), text);
    EXPECT_LT(lines[i].find(" user=admin "), text);
    EXPECT_EQ(lines[i].substr(text + 6),
              recsim::escapeCommandText(reinterpret_cast<const uint8_t*>(texts[i].data()), texts[i].size()));
  }
  EXPECT_NE(lines[1].find(" text={}\\n2026-01-01 00:00:00.000 OPRemoteCtrl pid=1(claimed)"), std::string::npos);
}

// ---- sessions that say nothing

TEST_F(HostileClientTest, ALoggedInSessionThatSaysNothingIsClosedOneThatSpeaksStays) {
  recsim::SimLimits limits;
  limits.idleMs = 1500;
  restart(limits);
  const int silent = loginAddress();
  const int busy = loginAddress();
  ASSERT_GT(silent, 0);
  ASSERT_GT(busy, 0);
  // Keep-alives as rare as the layer sends them (a minute): the silent
  // login sends nothing more; the busy one sends commands.
  ASSERT_EQ(talvex_set_login_params(silent, 3600, 3600), kTalvexOk);
  ASSERT_EQ(talvex_set_login_params(busy, 3600, 3600), kTalvexOk);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (disconnects.countFor(silent) == 0 && std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(talvex_send_command(busy, "OPRemoteCtrl", 4000, -1, "{}", 2, 5000), kTalvexOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(disconnects.countFor(silent), 1u);
  EXPECT_EQ(disconnects.countFor(busy), 0u);
  EXPECT_TRUE(sim->waitForSessions(recorder, 1, 20000));
  // The place is free again.
  EXPECT_GT(loginAddress(), 0);
}

// ---- sessions that never read

// A logged-in connection made by hand that asks for the live view and then
// sends configuration queries (answered with records larger than they
// are) as fast as the socket takes them, and never reads.
class Flooder {
 public:
  Flooder(uint16_t port, int liveChannel) {
    fd_ = talvex_test::rawLogin(port, "admin", "s3cret-pass", 20000);
    if (fd_ < 0) return;
    int small = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    wire::ClientMessage start;
    start.type = wire::ClientMessageType::LiveStart;
    start.seq = 100000;
    start.channel = liveChannel;
    pending_ = wire::encodeClientMessage(start);
    thread_ = std::thread([this] { run(); });
  }
  ~Flooder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool loggedIn() const { return fd_ >= 0; }
  // The simulator has closed the connection.
  bool closed() const { return closed_; }

 private:
  void run() {
    wire::ClientMessage query;
    query.type = wire::ClientMessageType::Config;
    query.command = kTalvexConfigSystemFunctions;
    query.channel = -1;
    std::vector<uint8_t> queries;
    for (uint32_t i = 1; i <= 256; ++i) {
      query.seq = i;
      const std::vector<uint8_t> q = wire::encodeClientMessage(query);
      queries.insert(queries.end(), q.begin(), q.end());
    }
    size_t at = 0;
    while (!stop_ && !closed_) {
      if (at >= pending_.size()) {
        pending_ = queries;
        at = 0;
      }
      const ssize_t w = ::send(fd_, pending_.data() + at, pending_.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        at += size_t(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closed_ = true;
        break;
      }
      // The socket takes nothing now: a closed connection shows as a hang-up.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 20);
      if ((p.revents & (POLLHUP | POLLERR)) != 0) closed_ = true;
    }
  }

  int fd_ = -1;
  std::vector<uint8_t> pending_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

// Twelve such connections ask for many times the room the simulator gives
// all its sessions together: what waits to go out stays within that bound,
// a client that reads still logs in and is answered meanwhile, and the
// connections that never read are closed.
TEST_F(HostileClientTest, SessionsThatNeverReadStayWithinTheTotalAndGiveWayToAReader) {
  recsim::SimLimits limits;
  limits.maxQueuedBytes = 4u << 20;
  limits.stallMs = 500;
  limits.idleMs = 5000;  // those that still hold their few bytes
  restart(limits);
  std::vector<std::unique_ptr<Flooder>> crowd;
  for (int i = 0; i < 12; ++i) {
    crowd.push_back(std::make_unique<Flooder>(sim->port(recorder), sim->liveChannel(recorder)));
    ASSERT_TRUE(crowd.back()->loggedIn()) << i;
  }
  // The crowd has filled the room.
  ASSERT_TRUE(eventually([&] { return sim->peakQueuedBytes() + 64 * 1024 >= limits.maxQueuedBytes; }))
      << sim->peakQueuedBytes();
  ASSERT_EQ(talvex_set_connect_params(8000, 1), kTalvexOk);
  int error = 0;
  const int reader = loginAddress("admin", "s3cret-pass", &error);
  ASSERT_GT(reader, 0) << error;
  ASSERT_EQ(talvex_set_login_params(reader, 1, 60), kTalvexOk);  // heard well within idleMs
  TalvexVgaResolution v;
  EXPECT_EQ(talvex_get_config(reader, kTalvexConfigVgaResolution, -1, v.bytes, int(TalvexVgaResolution::kSize),
                              nullptr, 20000),
            kTalvexOk);
  EXPECT_TRUE(eventually([&] {
    for (const auto& f : crowd) {
      if (!f->closed()) return false;
    }
    return true;
  }));
  EXPECT_GE(sim->stalledSessionsClosed(), 1u);
  EXPECT_LE(sim->peakQueuedBytes(), limits.maxQueuedBytes);
  EXPECT_EQ(disconnects.countFor(reader), 0u);
  crowd.clear();
  EXPECT_EQ(talvex_logout(reader), kTalvexOk);
  EXPECT_TRUE(eventually([&] { return sim->queuedBytes() == 0; }));
}

}  // namespace
