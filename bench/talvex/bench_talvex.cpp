// bench-talvex: the network layer against recorder-sim over loopback, for 1
// and 16 logins at once, each figure beside plain TCP over loopback moving
// the same bytes (the reference: what the socket alone costs).
//
//   live, paced      the live channel at its frame rate: frames delivered per
//                    second and login (the recording's rate when nothing lags)
//   live, unpaced    the simulator sends as fast as the client takes:
//                    frames and MB per second, against plain TCP streams of
//                    the same frames
//   command          talvex_send_command to the simulator's log, one command
//                    after another on every login: time from the call to the
//                    command logged, and from the call to its answer reaching
//                    the layer (the round trip); against plain TCP moving a
//                    message of the command frame's size and an answer of the
//                    answer frame's size, the answer taken by a reader thread
//                    of the connection as the layer's reader takes it, and
//                    ("1 thr") by the calling thread itself; --rounds times,
//                    ours and the references in turn
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/stream/frame_parser.h"
#include "bench/media/bench_util.h"
#include "platform/talvex/client.h"
#include "platform/talvex/talvex.h"
#include "tools/recorder-sim/recorder_sim.h"

namespace {

struct Options {
  bool busy = false;  // camera-like content at busyMbits instead of the test pattern
  int busyMbits = 4;
  int seconds = 5;
  int width = 1280;
  int height = 720;
  int commands = 300;
  std::vector<int> logins = {1, 16};
  int rounds = 3;             // of the commands, ours and the references in turn
  bool live = true;           // --only commands leaves the live view out
  bool withCommands = true;   // --only live leaves the commands out
};

int64_t nowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

std::string loadAverage() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) < 0) return "?";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", l[0]);
  return buf;
}

// ---- the layer

struct LiveCounter {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> bytes{0};
  // Only the login's reader writes a view's counts: plain stores, no
  // read-modify-write per frame.
  static int callback(int, int, unsigned char* data, int length, void* user) {
    auto* c = static_cast<LiveCounter*>(user);
    if (length >= 4 && (data[3] == 0xFC || data[3] == 0xFD)) {
      c->frames.store(c->frames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    c->bytes.store(c->bytes.load(std::memory_order_relaxed) + uint64_t(length), std::memory_order_relaxed);
    return 1;
  }
};

struct LiveResult {
  double framesPerLogin = 0;  // median over logins
  double minPerLogin = 0;
  double framesTotal = 0;
  double mbTotal = 0;
};

bool loginAll(recsim::Simulator& sim, int n, std::vector<int>* ids) {
  for (int i = 0; i < n; ++i) {
    TalvexDeviceInfo info;
    int error = 0;
    const int id = talvex_login("127.0.0.1", sim.port(0), "admin", "bench", &info, &error, 0);
    if (id <= 0) {
      std::fprintf(stderr, "bench-talvex: login failed: %d %s\n", error, info.message().c_str());
      return false;
    }
    ids->push_back(id);
  }
  return true;
}

LiveResult runLive(const std::shared_ptr<const std::vector<uint8_t>>& stream, int logins, bool paced,
                   int seconds) {
  LiveResult res;
  recsim::Simulator sim;
  recsim::RecorderConfig rc;
  rc.users = {{"admin", "bench"}};
  rc.stream = stream;
  rc.paced = paced;
  std::string err;
  if (sim.addRecorder(rc, &err) < 0) {
    std::fprintf(stderr, "bench-talvex: %s\n", err.c_str());
    return res;
  }
  TVX_Init(nullptr, nullptr);
  std::vector<int> ids;
  if (!loginAll(sim, logins, &ids)) return res;
  std::vector<std::unique_ptr<LiveCounter>> counters;
  std::vector<int> handles;
  for (int id : ids) {
    TalvexRealPlayRequest req;
    req.set(sim.liveChannel(0));
    const int h = talvex_start_realplay(id, &req, 1);
    counters.push_back(std::make_unique<LiveCounter>());
    talvex_set_realdata_callback(h, &LiveCounter::callback, counters.back().get());
    handles.push_back(h);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  std::vector<uint64_t> f0, b0;
  for (auto& c : counters) {
    f0.push_back(c->frames);
    b0.push_back(c->bytes);
  }
  const int64_t t0 = nowUs();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double dt = double(nowUs() - t0) / 1e6;
  std::vector<double> per;
  for (size_t i = 0; i < counters.size(); ++i) {
    const double f = double(counters[i]->frames - f0[i]) / dt;
    per.push_back(f);
    res.framesTotal += f;
    res.mbTotal += double(counters[i]->bytes - b0[i]) / dt / 1e6;
  }
  res.framesPerLogin = percentile(per, 0.5);
  res.minPerLogin = *std::min_element(per.begin(), per.end());
  for (size_t i = 0; i < handles.size(); ++i) {
    talvex_remove_realdata_callback(handles[i], &LiveCounter::callback, counters[i].get());
    talvex_stop_realplay(handles[i], 0);
  }
  talvex_cleanup();
  return res;
}

struct CommandResult {
  double logMedianUs = 0, logP99Us = 0, roundMedianUs = 0;
  double callMedianUs = 0;  // the calling thread's own time in the call
  double perSecond = 0;
};

// One login's commands: when each was logged by the simulator and when its
// answer reached the layer, each written by one thread into its own slot.
struct CommandTimes {
  explicit CommandTimes(int commands) : logged(size_t(commands)), answered(size_t(commands)) {}
  std::vector<std::atomic<int64_t>> logged;
  std::vector<std::atomic<int64_t>> answered;
  std::atomic<uint32_t> answers{0};
};

// The login and command numbers in a command's "P2" ("0xLLLLCCCC").
bool commandNumbers(const std::vector<uint8_t>& text, int* login, int* command) {
  static const std::string key = "\"P2\" : \"0x";
  const auto it = std::search(text.begin(), text.end(), key.begin(), key.end());
  if (it == text.end() || text.end() - it < std::ptrdiff_t(key.size() + 8)) return false;
  const std::string hex(it + std::ptrdiff_t(key.size()), it + std::ptrdiff_t(key.size() + 8));
  const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
  *login = int(v >> 16);
  *command = int(v & 0xFFFF);
  return true;
}

// The text of command k of login i: an "OPRemoteCtrl" mouse action of 72
// bytes, the numbers in its "P2".
int commandText(size_t i, int k, char* text, size_t size) {
  return std::snprintf(text, size, "{\n   \"P1\" : \"0x1\",\n   \"P2\" : \"0x%04x%04x\",\n   \"msg\" : \"0x20006\"\n}\n",
                       int(i), k);
}

// Bytes of a command and of its answer on the wire, header and all: what
// the reference moves.
struct FrameSizes {
  size_t command = 0, answer = 0;
};

// A command as the bench sends it (its text numbered i of a login's
// commands), with its sequence number, and the recorder's answer to it.
struct CommandPair {
  talvex::wire::ClientMessage command;
  talvex::wire::ServerMessage answer;
};

CommandPair commandPair(int i, int commands, uint32_t seq) {
  namespace wire = talvex::wire;
  char text[128];
  const int n = commandText(i, commands, text, sizeof text);
  CommandPair p;
  p.command.type = wire::ClientMessageType::Command;
  p.command.seq = seq;
  p.command.name = "OPRemoteCtrl";
  p.command.commandId = 4000;
  p.command.channel = -1;
  p.command.text.assign(text, text + n);
  p.answer.type = wire::ServerMessageType::CommandReply;
  p.answer.seq = seq;
  return p;
}

FrameSizes commandFrameSizes(int commands) {
  const CommandPair p = commandPair(0, commands / 2, uint32_t(commands / 2 + 1));
  FrameSizes sizes;
  sizes.command = talvex::wire::encodeClientMessage(p.command).size();
  sizes.answer = talvex::wire::encodeServerMessage(p.answer).size();
  return sizes;
}

// What the message format costs one command on one processor, in ns: the
// command's frame made, taken apart by the recorder, the answer made and
// taken apart by the reader (each the median of 5 batches).
struct WireCosts {
  double encode = 0, decode = 0, answerEncode = 0, answerDecode = 0;
};

WireCosts measureWireCosts() {
  namespace wire = talvex::wire;
  const CommandPair p = commandPair(0, 1, 12345);
  const wire::ClientMessage& m = p.command;
  const wire::ServerMessage& r = p.answer;
  const std::vector<uint8_t> cmd = wire::encodeClientMessage(m);
  const std::vector<uint8_t> ans = wire::encodeServerMessage(r);
  constexpr int kEach = 20000;
  auto time = [&](auto&& op) {
    std::vector<double> batches;
    for (int b = 0; b < 5; ++b) {
      const int64_t t0 = nowUs();
      for (int i = 0; i < kEach; ++i) op();
      batches.push_back(double(nowUs() - t0) * 1000.0 / kEach);
    }
    return percentile(batches, 0.5);
  };
  size_t sink = 0;
  auto decodeOne = [&](const std::vector<uint8_t>& bytes, auto* msg, auto decode) {
    wire::FrameDecoder d;
    d.push(bytes.data(), bytes.size());
    wire::Frame f;
    std::string why;
    if (d.next(&f) == wire::FrameDecoder::Result::Frame && decode(f, msg, &why)) ++sink;
  };
  WireCosts c;
  c.encode = time([&] { sink += wire::encodeClientMessage(m).size(); });
  c.decode = time([&] {
    wire::ClientMessage out;
    decodeOne(cmd, &out, wire::decodeClientMessage);
  });
  c.answerEncode = time([&] { sink += wire::encodeServerMessage(r).size(); });
  c.answerDecode = time([&] {
    wire::ServerMessage out;
    decodeOne(ans, &out, wire::decodeServerMessage);
  });
  if (sink == 0) std::printf("(nothing decoded)\n");
  return c;
}

CommandResult runCommands(int logins, int commands) {
  CommandResult res;
  recsim::Simulator sim;
  recsim::RecorderConfig rc;
  rc.users = {{"admin", "bench"}};
  rc.videoWidth = 64;
  rc.videoHeight = 64;
  rc.videoSeconds = 1;
  std::string err;
  if (sim.addRecorder(rc, &err) < 0) {
    std::fprintf(stderr, "bench-talvex: %s\n", err.c_str());
    return res;
  }
  std::vector<std::unique_ptr<CommandTimes>> times;
  for (int i = 0; i < logins; ++i) times.push_back(std::make_unique<CommandTimes>(commands));
  sim.setCommandObserver([&](const recsim::LoggedCommand& c) {
    int i = 0, k = 0;
    if (commandNumbers(c.text, &i, &k) && i < logins && k < commands) {
      times[size_t(i)]->logged[size_t(k)] = c.receivedUs;
    }
  });
  // Login ids, fixed before the first command: the observer only reads them.
  std::map<int, CommandTimes*> byLogin;
  talvex::ownClient().setCommandObserver([&](int loginId, int) {
    const auto it = byLogin.find(loginId);
    if (it == byLogin.end()) return;
    CommandTimes& t = *it->second;
    const uint32_t k = t.answers.load();
    if (k < t.answered.size()) t.answered[k] = nowUs();
    t.answers.fetch_add(1);
    t.answers.notify_all();
  });
  TVX_Init(nullptr, nullptr);
  std::vector<int> ids;
  if (!loginAll(sim, logins, &ids)) return res;
  for (size_t i = 0; i < ids.size(); ++i) byLogin[ids[i]] = times[i].get();
  std::vector<std::vector<int64_t>> sent(ids.size(), std::vector<int64_t>(size_t(commands), 0));
  std::vector<std::vector<int64_t>> returned(ids.size(), std::vector<int64_t>(size_t(commands), 0));
  std::vector<std::thread> threads;
  const int64_t t0 = nowUs();
  for (size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      CommandTimes& t = *times[i];
      for (int k = 0; k < commands; ++k) {
        char text[128];
        const int n = commandText(i, k, text, sizeof text);
        sent[i][size_t(k)] = nowUs();
        if (talvex_send_command(ids[i], "OPRemoteCtrl", 4000, -1, text, n, 1000) != kTalvexOk) break;
        returned[i][size_t(k)] = nowUs();
        // One command at a time, as the reference does: the next goes once
        // this one's answer is in.
        for (uint32_t got = t.answers.load(); got < uint32_t(k + 1); got = t.answers.load()) t.answers.wait(got);
      }
    });
  }
  for (auto& t : threads) t.join();
  const double dt = double(nowUs() - t0) / 1e6;
  std::vector<double> lat, round, call;
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t k = 0; k < size_t(commands); ++k) {
      const int64_t s = sent[i][k];
      if (s != 0 && returned[i][k] != 0) call.push_back(double(returned[i][k] - s));
      const int64_t l = times[i]->logged[k];
      const int64_t a = times[i]->answered[k];
      if (s != 0 && l != 0) lat.push_back(double(l - s));
      if (s != 0 && a != 0) round.push_back(double(a - s));
    }
  }
  res.logMedianUs = percentile(lat, 0.5);
  res.logP99Us = percentile(lat, 0.99);
  res.roundMedianUs = percentile(round, 0.5);
  res.callMedianUs = percentile(call, 0.5);
  res.perSecond = double(round.size()) / dt;
  talvex_cleanup();
  talvex::ownClient().setCommandObserver(nullptr);
  sim.setCommandObserver(nullptr);
  return res;
}

// ---- the reference: plain TCP over loopback

struct Pair {
  int a = -1, b = -1;
};

Pair tcpPair() {
  Pair p;
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(l, 1);
  getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len);
  p.a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(p.a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  p.b = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(l);
  int one = 1;
  setsockopt(p.a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(p.b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return p;
}

bool sendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Streams the recording over plain TCP as fast as taken, in writes of up
// to 64 KiB (the socket alone: no frames, no callback); frames per second are
// the bytes over the recording's mean frame size.
LiveResult tcpLive(const std::vector<uint8_t>& stream, int connections, int seconds) {
  std::vector<std::pair<size_t, size_t>> frames;
  uint64_t videoFrames = 0;
  streamfmt::FrameParser parser;
  parser.push(stream.data(), stream.size());
  streamfmt::Frame f;
  while (parser.next(&f)) {
    frames.push_back({size_t(f.streamOffset), f.size});
    videoFrames += f.isVideo() ? 1 : 0;
  }
  const double videoShare = double(videoFrames) / double(frames.size());
  std::atomic<bool> stop{false};
  std::vector<std::atomic<uint64_t>> counts(static_cast<size_t>(connections));
  std::vector<std::thread> threads;
  std::vector<Pair> pairs;
  for (int i = 0; i < connections; ++i) pairs.push_back(tcpPair());
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      size_t at = 0;
      while (!stop) {
        const size_t n = std::min<size_t>(65536, stream.size() - at);
        if (!sendAll(pairs[size_t(i)].a, stream.data() + at, n)) break;
        at = (at + n) % stream.size();
      }
      ::shutdown(pairs[size_t(i)].a, SHUT_WR);
    });
    threads.emplace_back([&, i] {
      std::vector<uint8_t> buf(65536);
      for (;;) {
        const ssize_t r = ::recv(pairs[size_t(i)].b, buf.data(), buf.size(), 0);
        if (r <= 0) break;
        counts[size_t(i)].fetch_add(uint64_t(r));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<uint64_t> c0;
  for (auto& c : counts) c0.push_back(c);
  const int64_t t0 = nowUs();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double dt = double(nowUs() - t0) / 1e6;
  std::vector<uint64_t> c1;
  for (auto& c : counts) c1.push_back(c);
  stop = true;
  for (auto& t : threads) t.join();
  for (auto& p : pairs) {
    ::close(p.a);
    ::close(p.b);
  }
  LiveResult res;
  const double meanFrame = double(stream.size()) / double(frames.size());
  std::vector<double> per;
  for (size_t i = 0; i < c1.size(); ++i) {
    const double bytes = double(c1[i] - c0[i]) / dt;
    per.push_back(bytes / meanFrame * videoShare);
    res.framesTotal += per.back();
    res.mbTotal += bytes / 1e6;
  }
  res.framesPerLogin = percentile(per, 0.5);
  res.minPerLogin = *std::min_element(per.begin(), per.end());
  return res;
}

bool recvAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// The reference of a command: a message of the command frame's size, its
// arrival time taken by the receiving end, which answers at once with a
// message of the answer frame's size; the next goes once the answer is in.
// With `readerThread` the connection is used as the layer uses it: the
// caller only sends, and a reader thread of the connection takes the answer
// and tells the caller (the round trip ends when the reader has it). Without
// it the caller sends and reads the answer itself, in one thread.
CommandResult tcpCommands(int connections, int commands, size_t size, size_t answerSize, bool readerThread) {
  const size_t nc = static_cast<size_t>(connections);
  std::vector<std::vector<double>> lat(nc), round(nc), call(nc);
  std::vector<std::thread> threads;
  std::vector<Pair> pairs;
  for (int i = 0; i < connections; ++i) pairs.push_back(tcpPair());
  const int64_t t0 = nowUs();
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      const Pair& p = pairs[size_t(i)];
      std::vector<int64_t> sent(size_t(commands), 0), arrived(size_t(commands), 0), answered(size_t(commands), 0);
      std::vector<int64_t> returned(size_t(commands), 0);
      std::thread server([&] {
        std::vector<uint8_t> in(size), answer(answerSize, 'y');
        for (int k = 0; k < commands; ++k) {
          if (!recvAll(p.b, in.data(), size)) return;
          arrived[size_t(k)] = nowUs();
          if (!sendAll(p.b, answer.data(), answer.size())) return;
        }
      });
      std::atomic<uint32_t> answers{0};
      std::thread reader;
      if (readerThread) {
        reader = std::thread([&] {
          std::vector<uint8_t> in(answerSize);
          for (int k = 0; k < commands; ++k) {
            if (!recvAll(p.a, in.data(), answerSize)) break;
            answered[size_t(k)] = nowUs();
            answers.fetch_add(1);
            answers.notify_all();
          }
          answers = uint32_t(commands);  // a broken connection ends the caller too
          answers.notify_all();
        });
      }
      std::vector<uint8_t> msg(size, 'x'), in(answerSize);
      for (int k = 0; k < commands; ++k) {
        sent[size_t(k)] = nowUs();
        if (!sendAll(p.a, msg.data(), msg.size())) break;
        returned[size_t(k)] = nowUs();
        if (readerThread) {
          for (uint32_t got = answers.load(); got < uint32_t(k + 1); got = answers.load()) answers.wait(got);
        } else {
          if (!recvAll(p.a, in.data(), answerSize)) break;
          answered[size_t(k)] = nowUs();
        }
      }
      if (reader.joinable()) reader.join();
      server.join();
      for (size_t k = 0; k < size_t(commands); ++k) {
        if (sent[k] == 0) continue;
        if (arrived[k] != 0) lat[size_t(i)].push_back(double(arrived[k] - sent[k]));
        if (answered[k] != 0) round[size_t(i)].push_back(double(answered[k] - sent[k]));
        if (returned[k] != 0) call[size_t(i)].push_back(double(returned[k] - sent[k]));
      }
    });
  }
  for (auto& t : threads) t.join();
  const double dt = double(nowUs() - t0) / 1e6;
  for (auto& p : pairs) {
    ::close(p.a);
    ::close(p.b);
  }
  std::vector<double> all, rounds, calls;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  for (auto& v : round) rounds.insert(rounds.end(), v.begin(), v.end());
  for (auto& v : call) calls.insert(calls.end(), v.begin(), v.end());
  CommandResult res;
  res.callMedianUs = percentile(calls, 0.5);
  res.logMedianUs = percentile(all, 0.5);
  res.logP99Us = percentile(all, 0.99);
  res.roundMedianUs = percentile(rounds, 0.5);
  res.perSecond = double(rounds.size()) / dt;
  return res;
}

void usage() {
  std::printf(
      "usage: bench-talvex [--seconds N] [--size WxH] [--busy [--mbits N]] [--commands N] [--logins 1,16]\n"
      "                    [--rounds N] [--only live|commands]\n"
      "Live view and command latency of the network layer against recorder-sim over\n"
      "loopback, beside plain TCP over loopback moving the same bytes.\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--seconds" && v != nullptr) {
      o.seconds = std::max(1, std::atoi(v));
      ++i;
    } else if (a == "--size" && v != nullptr && std::sscanf(v, "%dx%d", &o.width, &o.height) == 2) {
      ++i;
    } else if (a == "--busy") {
      o.busy = true;
    } else if (a == "--mbits" && v != nullptr) {
      o.busyMbits = std::max(1, std::atoi(v));
      ++i;
    } else if (a == "--commands" && v != nullptr) {
      o.commands = std::max(10, std::atoi(v));
      ++i;
    } else if (a == "--rounds" && v != nullptr) {
      o.rounds = std::max(1, std::min(20, std::atoi(v)));
      ++i;
    } else if (a == "--only" && v != nullptr && (std::strcmp(v, "live") == 0 || std::strcmp(v, "commands") == 0)) {
      o.live = std::strcmp(v, "live") == 0;
      o.withCommands = !o.live;
      ++i;
    } else if (a == "--logins" && v != nullptr) {
      o.logins.clear();
      for (const char* p = v; *p != 0;) {
        o.logins.push_back(std::max(1, std::min(64, std::atoi(p))));
        const char* c = std::strchr(p, ',');
        if (c == nullptr) break;
        p = c + 1;
      }
      ++i;
    } else {
      usage();
      return a == "--help" ? 0 : 2;
    }
  }

  std::printf("making the live recording (%dx%d, 4 s, H.264, %s)...\n", o.width, o.height,
              o.busy ? "camera-like" : "test pattern");
  std::fflush(stdout);
  std::shared_ptr<const std::vector<uint8_t>> stream;
  if (o.busy) {
    bench::Options bo;
    bo.seconds = 4;
    bo.width = o.width;
    bo.height = o.height;
    bo.busy = true;
    bo.busy_mbits = o.busyMbits;
    bench::WorkDir work("");
    int frames = 0;
    std::string err;
    if (!work.ok() || !bench::write_busy_recording(bo, work.file("busy.h264"), &frames, &err)) {
      std::fprintf(stderr, "bench-talvex: %s\n", err.c_str());
      return 1;
    }
    std::ifstream in(work.file("busy.h264"), std::ios::binary);
    stream = std::make_shared<const std::vector<uint8_t>>((std::istreambuf_iterator<char>(in)),
                                                          std::istreambuf_iterator<char>());
  } else {
    recsim::Simulator maker;
    recsim::RecorderConfig rc;
    rc.videoWidth = o.width;
    rc.videoHeight = o.height;
    rc.videoSeconds = 4;
    std::string err;
    const int r = maker.addRecorder(rc, &err);
    if (r < 0) {
      std::fprintf(stderr, "bench-talvex: %s\n", err.c_str());
      return 1;
    }
    stream = maker.liveStream(r);
  }
  size_t frameCount = 0;
  {
    streamfmt::FrameParser parser;
    parser.push(stream->data(), stream->size());
    streamfmt::Frame f;
    while (parser.next(&f)) frameCount += f.isVideo() ? 1 : 0;
  }
  std::printf("recording: %.1f KB a second, %zu video frames, %.1f KB a video frame on average; load average %s\n",
              double(stream->size()) / 4 / 1000, frameCount,
              frameCount > 0 ? double(stream->size()) / double(frameCount) / 1000 : 0.0, loadAverage().c_str());

  if (o.live) {
    std::printf("\n%-8s %-16s %14s %14s %12s %12s %10s\n", "logins", "live view", "fps/login med",
                "fps/login min", "fps total", "MB/s total", "load");
  }
  for (int n : o.live ? o.logins : std::vector<int>()) {
    const LiveResult paced = runLive(stream, n, true, o.seconds);
    std::printf("%-8d %-16s %14.1f %14.1f %12.1f %12.2f %10s\n", n, "ours, paced", paced.framesPerLogin,
                paced.minPerLogin, paced.framesTotal, paced.mbTotal, loadAverage().c_str());
    const LiveResult fast = runLive(stream, n, false, o.seconds);
    std::printf("%-8d %-16s %14.0f %14.0f %12.0f %12.1f %10s\n", n, "ours, unpaced", fast.framesPerLogin,
                fast.minPerLogin, fast.framesTotal, fast.mbTotal, loadAverage().c_str());
    const LiveResult tcp = tcpLive(*stream, n, o.seconds);
    std::printf("%-8d %-16s %14.0f %14.0f %12.0f %12.1f %10s\n", n, "plain TCP", tcp.framesPerLogin,
                tcp.minPerLogin, tcp.framesTotal, tcp.mbTotal, loadAverage().c_str());
    std::printf("%-8s %-16s %14.2f\n", "", "ratio unpaced", tcp.framesTotal > 0 ? fast.framesTotal / tcp.framesTotal : 0);
  }

  const FrameSizes sizes = commandFrameSizes(o.commands);
  if (o.withCommands) {
    std::printf("\ncommand: %zu bytes on the wire, its answer %zu; plain TCP moves the same, its answer\n"
                "taken by a reader thread of the connection as the layer's is (\"1 thr\": by the caller)\n",
                sizes.command, sizes.answer);
    const WireCosts w = measureWireCosts();
    std::printf("message format on one processor: command made %.1f us, taken apart %.1f us; answer made %.1f us,\n"
                "taken apart %.1f us\n",
                w.encode / 1000, w.decode / 1000, w.answerEncode / 1000, w.answerDecode / 1000);
    std::printf("\n%-8s %-16s %10s %16s %16s %16s %12s %10s\n", "logins", "command", "call (us)", "to log med (us)",
                "to log p99 (us)", "round trip (us)", "commands/s", "load");
  }
  for (int n : o.withCommands ? o.logins : std::vector<int>()) {
    for (int round = 0; round < o.rounds; ++round) {
      const CommandResult ours = runCommands(n, o.commands);
      std::printf("%-8d %-16s %10.0f %16.0f %16.0f %16.0f %12.0f %10s\n", n, "ours", ours.callMedianUs,
                  ours.logMedianUs, ours.logP99Us, ours.roundMedianUs, ours.perSecond, loadAverage().c_str());
      const CommandResult tcp = tcpCommands(n, o.commands, sizes.command, sizes.answer, true);
      std::printf("%-8d %-16s %10.0f %16.0f %16.0f %16.0f %12.0f %10s\n", n, "plain TCP", tcp.callMedianUs,
                  tcp.logMedianUs, tcp.logP99Us, tcp.roundMedianUs, tcp.perSecond, loadAverage().c_str());
      const CommandResult one = tcpCommands(n, o.commands, sizes.command, sizes.answer, false);
      std::printf("%-8d %-16s %10.0f %16.0f %16.0f %16.0f %12.0f %10s\n", n, "plain TCP, 1 thr", one.callMedianUs,
                  one.logMedianUs, one.logP99Us, one.roundMedianUs, one.perSecond, loadAverage().c_str());
      if (tcp.roundMedianUs > 0 && one.roundMedianUs > 0) {
        std::printf("%-8s %-16s %10s %16s %16s %16.1f  (%.1f of the one-thread reference)\n", "", "ratio", "", "", "",
                    ours.roundMedianUs / tcp.roundMedianUs, ours.roundMedianUs / one.roundMedianUs);
      }
    }
  }
  return 0;
}
