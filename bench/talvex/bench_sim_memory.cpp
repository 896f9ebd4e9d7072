// bench-sim-memory: what the recorder-sim program holds while many logged-in
// clients never read, and what it gives back once they are gone.
//
// It starts the recorder-sim program (the one beside itself, or --sim PATH)
// on a free loopback port and reads its resident memory (VmRSS) from /proc:
// before, at the peak while --sessions clients are logged in and never read
// a byte (each asks for --live live views and then sends configuration
// queries, whose answers are larger than the queries, as fast as its socket
// takes them, for --seconds), and --settle seconds after every client has
// closed. --rounds repeats the crowd against the same simulator.
//
//   build/release/bin/bench-sim-memory                 # 60 sessions, one round
//   build/release/bin/bench-sim-memory --rounds 5 --sessions 60 --seconds 10
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/talvex/auth.h"
#include "platform/talvex/net.h"
#include "platform/talvex/talvex.h"
#include "platform/talvex/tests/raw_login.h"
#include "platform/talvex/wire.h"

extern char** environ;

namespace {

namespace wire = talvex::wire;
namespace net = talvex::net;

struct Options {
  std::string sim;
  int sessions = 60;
  int rounds = 1;
  int seconds = 10;
  int live = 4;
  int settle = 5;
};

// A /proc/PID/status value in kB ("VmRSS", "VmHWM"), -1 when gone.
long statusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
  }
  return -1;
}

double mb(long kb) { return double(kb) / 1024.0; }

std::string loadAverage() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) < 0) return "?";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", l[0]);
  return buf;
}

struct Client {
  int fd = -1;
  std::vector<uint8_t> pending;  // bytes not yet taken by the socket
  size_t at = 0;
  bool closedBySim = false;
};

void usage() {
  std::fputs(
      "usage: bench-sim-memory [--sim PATH] [--sessions N] [--rounds N] [--seconds S]\n"
      "                        [--live N] [--settle S]\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      std::string dir(self);
      o.sim = dir.substr(0, dir.rfind('/')) + "/recorder-sim";
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--sim" && (v = next())) o.sim = v;
    else if (a == "--sessions" && (v = next())) o.sessions = std::max(1, std::atoi(v));
    else if (a == "--rounds" && (v = next())) o.rounds = std::max(1, std::atoi(v));
    else if (a == "--seconds" && (v = next())) o.seconds = std::max(1, std::atoi(v));
    else if (a == "--live" && (v = next())) o.live = std::max(0, std::atoi(v));
    else if (a == "--settle" && (v = next())) o.settle = std::max(1, std::atoi(v));
    else {
      usage();
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  if (!talvex::auth::init()) return 1;

  // The simulator, its first lines on a pipe.
  const std::string password = "bench-pass";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Its stderr (the test pattern's encoder talks there) is not wanted.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {o.sim, "--port", "0", "--p2p-port", "-1", "--user", "admin:" + password,
                                   "--video-size", "704x576", "--video-seconds", "2", "--log", "/dev/null"};
  std::vector<char*> argvSim;
  for (auto& s : args) argvSim.push_back(s.data());
  argvSim.push_back(nullptr);
  pid_t sim = 0;
  if (posix_spawn(&sim, o.sim.c_str(), &fa, nullptr, argvSim.data(), environ) != 0) {
    std::fprintf(stderr, "bench-sim-memory: cannot start %s\n", o.sim.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  FILE* simOut = fdopen(out[0], "r");
  char line[512];
  int port = 0, liveChannel = 0;
  if (std::fgets(line, sizeof line, simOut) != nullptr) {
    const char* at = std::strstr(line, "127.0.0.1:");
    const char* live = std::strstr(line, "live channel ");
    if (at != nullptr) port = std::atoi(at + 10);
    if (live != nullptr) liveChannel = std::atoi(live + 13);
  }
  if (port <= 0) {
    std::fprintf(stderr, "bench-sim-memory: the simulator did not say where it listens\n");
    kill(sim, SIGTERM);
    return 1;
  }
  // The rest of its output is not wanted, but must not block it.
  std::thread drain([simOut] {
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, simOut) > 0) {
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = statusKb(sim, "VmRSS");
  std::printf("recorder-sim %s, %d sessions that never read, %d live views each, %d s, load %s\n",
              o.sim.c_str(), o.sessions, o.live, o.seconds, loadAverage().c_str());
  std::printf("before: %.1f MB\n", mb(before));

  // One configuration query, the system functions: a few dozen bytes that
  // the recorder answers with its 229-byte record.
  wire::ClientMessage query;
  query.type = wire::ClientMessageType::Config;
  query.command = kTalvexConfigSystemFunctions;
  query.channel = -1;
  std::vector<uint8_t> queries;
  for (int i = 0; i < 1024; ++i) {
    query.seq = uint32_t(i + 1);
    const std::vector<uint8_t> q = wire::encodeClientMessage(query);
    queries.insert(queries.end(), q.begin(), q.end());
  }

  int failedLogins = 0;
  for (int round = 1; round <= o.rounds; ++round) {
    std::vector<Client> clients;
    for (int i = 0; i < o.sessions; ++i) {
      Client c;
      c.fd = talvex_test::rawLogin(uint16_t(port), "admin", password, 10000);
      if (c.fd < 0) {
        ++failedLogins;
        continue;
      }
      // A small receive buffer: the client takes (almost) nothing.
      int small = 4096;
      setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      for (int v = 0; v < o.live; ++v) {
        wire::ClientMessage start;
        start.type = wire::ClientMessageType::LiveStart;
        start.seq = uint32_t(100000 + v);
        start.channel = liveChannel;
        const std::vector<uint8_t> b = wire::encodeClientMessage(start);
        c.pending.insert(c.pending.end(), b.begin(), b.end());
      }
      clients.push_back(std::move(c));
    }
    // Send for the given time, never read; the peak is sampled meanwhile.
    long peak = statusKb(sim, "VmRSS");
    const int64_t end = net::nowMs() + int64_t(o.seconds) * 1000;
    int64_t nextSample = 0;
    while (net::nowMs() < end) {
      bool sent = false;
      for (Client& c : clients) {
        if (c.closedBySim) continue;
        if (c.at >= c.pending.size()) {
          c.pending = queries;
          c.at = 0;
        }
        const ssize_t w = ::send(c.fd, c.pending.data() + c.at, c.pending.size() - c.at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
          c.at += size_t(w);
          sent = true;
        } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          c.closedBySim = true;
        }
      }
      const int64_t now = net::nowMs();
      if (now >= nextSample) {
        peak = std::max(peak, statusKb(sim, "VmRSS"));
        nextSample = now + 50;
      }
      if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peak = std::max(peak, statusKb(sim, "VmRSS"));
    int closedBySim = 0;
    for (Client& c : clients) {
      // A peer that closed shows as readable with nothing to read.
      pollfd p{c.fd, POLLIN, 0};
      if (!c.closedBySim && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0) c.closedBySim = true;
      closedBySim += c.closedBySim ? 1 : 0;
      ::close(c.fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(o.settle));
    const long after = statusKb(sim, "VmRSS");
    std::printf("round %d: %zu logged in, peak %.1f MB, %d s after they closed %.1f MB (%d closed by the simulator)\n",
                round, clients.size(), mb(peak), o.settle, mb(after), closedBySim);
    std::fflush(stdout);
  }
  std::printf("high-water mark (VmHWM) %.1f MB%s\n", mb(statusKb(sim, "VmHWM")),
              failedLogins > 0 ? (", " + std::to_string(failedLogins) + " logins refused").c_str() : "");
  kill(sim, SIGTERM);
  int status = 0;
  waitpid(sim, &status, 0);
  drain.join();
  std::fclose(simOut);
  return failedLogins > 0 ? 1 : 0;
}
