#include "tools/recorder-sim/recorder_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>

#include "base/stream/frame_parser.h"
#include "platform/streamwriter/stream_writer.h"
#include "platform/talvex/auth.h"
#include "platform/talvex/net.h"
#include "platform/talvex/records.h"
#include "platform/talvex/talvex.h"
#include "platform/talvex/wire.h"

namespace recsim {

using talvex::net::nowMs;
namespace wire = talvex::wire;
namespace auth = talvex::auth;

namespace {

constexpr int kMaxStreamsPerSession = 4;
constexpr int64_t kFailedLoginMemoryMs = 60000;
constexpr size_t kPacedBacklog = 1u << 20;     // stop producing media past this
constexpr size_t kUnpacedBacklog = 256u << 10;
// A session's requests are not read while it holds this much to send: a
// client that does not read its answers is slowed, not followed.
constexpr size_t kInputBacklog = 1u << 20;
// Room taken from the total before a request is handled: more than any
// one answer (the largest, the login's result, is under 2 KiB).
constexpr size_t kAnswerRoom = 4096;
// Only raw bytes a test injects take a session past this; it ends.
constexpr size_t kMaxBacklog = 16u << 20;
// A drained send buffer larger than this is given back. An unpaced live
// view fills its buffer to about twice kUnpacedBacklog, which is kept: giving
// it back after every drain costs a new mapping and its page faults each time.
constexpr size_t kKeptSendCapacity = 1u << 20;
// Media takes its room in the total by this much at a time, not frame by
// frame: the total is one counter all sessions share.
constexpr size_t kMediaRoomChunk = 64u << 10;
// How recently a reservation must have failed for the total to count as
// at its bound.
constexpr int64_t kFullMemoryMs = 1000;

int64_t nowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string wallTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000);
  return buf;
}

void wakeFd(int fd) {
  const uint64_t one = 1;
  if (fd >= 0) {
    [[maybe_unused]] ssize_t w = ::write(fd, &one, sizeof one);
  }
}

void drainFd(int fd) {
  uint64_t v;
  [[maybe_unused]] ssize_t r = ::read(fd, &v, sizeof v);
}

struct UserKey {
  std::vector<uint8_t> salt;
  auth::Key key{};
};

// The client's address, for slowing its failed logins.
std::string peerAddress(const sockaddr_storage& from) {
  char text[INET6_ADDRSTRLEN] = {};
  if (from.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text, sizeof text);
  } else if (from.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

// The defaults keep to what clients expect of a recorder.
static_assert(SimLimits{}.maxLoginDelayMs <= talvex::wire::kMaxLoginHoldBackMs,
              "a failed login must be answered before the client gives up");
static_assert(SimLimits{}.idleMs >= 2 * talvex::wire::kMaxKeepAliveMs,
              "a client's keep-alives must keep its session");

int64_t failedLoginDelayMs(int earlierFailures, const SimLimits& limits) {
  if (earlierFailures <= 0) return 0;
  int64_t delay = limits.firstLoginDelayMs;
  for (int i = 1; i < earlierFailures && delay < limits.maxLoginDelayMs; ++i) delay *= 2;
  return std::min<int64_t>(delay, limits.maxLoginDelayMs);
}

namespace {

// Appends a byte as \xNN.
void appendHexEscape(std::string& out, uint8_t c) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

// A name from the wire as one log field: bytes outside printable ASCII,
// spaces and backslashes become \xNN, so no name can end a line or forge
// another field.
std::string escapeLogText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      appendHexEscape(out, c);
    }
  }
  return out;
}

std::string escapeCommandText(const uint8_t* bytes, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += char(c);
        } else {
          appendHexEscape(out, c);
        }
    }
  }
  return out;
}

namespace {

// One frame of the live recording.
struct SimFrame {
  size_t offset = 0;
  size_t size = 0;
  bool video = false;
  int64_t intervalUs = 40000;  // until the next video frame (video frames only)
};

// A live view a session is sending.
struct LiveStream {
  uint32_t id = 0;
  size_t next = 0;
  int64_t dueUs = 0;
};

// A reply held back by a configured delay, or held for a test.
struct Delayed {
  int64_t dueMs = 0;
  std::vector<uint8_t> bytes;
  bool command = false;  // a command's answer (counted when it goes)
  bool held = false;     // held until the recorder's answers are let go
};

}  // namespace

struct Simulator::Recorder {
  int index = 0;
  RecorderConfig config;  // guarded by Simulator::mu_
  int listenFd = -1;
  uint16_t port = 0;
  int64_t startMs = 0;
  std::map<std::string, UserKey> keys;
  std::shared_ptr<const std::vector<uint8_t>> stream;
  std::vector<SimFrame> frames;
  std::atomic<bool> stalled{false};
  std::atomic<bool> shortRecords{false};
  std::atomic<int> commandDelayMs{0};  // config.commandDelayMs, read without the lock
  std::atomic<bool> holdAnswers{false};
};

struct Simulator::Session {
  int id = 0;
  int recorder = -1;  // -1: the peer-to-peer server
  int fd = -1;
  std::string peer;   // the client's address
  int64_t acceptedMs = 0;
  int wakeFd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> drop{false};
  std::atomic<bool> spoke{false};  // has sent something
  std::mutex injectMu;
  std::vector<uint8_t> inject;
  // Guarded by Simulator::mu_.
  bool loggedIn = false;
  SessionInfo info;

  ~Session() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

Simulator::Simulator(std::string listenAddress, SimLimits limits)
    : listenAddress_(std::move(listenAddress)), limits_(limits) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  secret_ = auth::randomBytes(32);
}

Simulator::~Simulator() {
  stop();
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool Simulator::listenOn(uint16_t port, int* fdOut, uint16_t* bound, std::string* error) {
  std::vector<talvex::net::Endpoint> endpoints;
  switch (talvex::net::resolve(listenAddress_, port, &endpoints)) {
    case talvex::net::ResolveResult::Ok:
      break;
    case talvex::net::ResolveResult::NotFound:
      *error = "unknown listen address " + listenAddress_;
      return false;
    case talvex::net::ResolveResult::Refused:
      *error = "listen address " + listenAddress_ +
               " is not a loopback address (QUILLET_ALLOW_REMOTE=1 allows others)";
      return false;
  }
  const talvex::net::Endpoint& e = endpoints.front();
  const int fd = ::socket(e.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&e.address), e.length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    *error = "cannot listen on " + e.text + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  *bound = ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  *fdOut = fd;
  return true;
}

int Simulator::addRecorder(const RecorderConfig& config, std::string* error) {
  std::string dummy;
  if (error == nullptr) error = &dummy;
  if (stopFd_ < 0 || !auth::init()) {
    *error = "cannot start";
    return -1;
  }
  if (config.cameraChannels < 0 || config.extraChannels < 0 || config.cameraChannels > 1024 ||
      config.extraChannels > 1024) {
    *error = "channel counts must lie in 0..1024";
    return -1;
  }
  auto r = std::make_unique<Recorder>();
  r->config = config;
  r->commandDelayMs = config.commandDelayMs;
  if (r->config.users.empty()) r->config.users.push_back({"admin", ""});
  for (const User& u : r->config.users) {
    UserKey k;
    k.salt = auth::randomBytes(auth::kSaltBytes);
    if (!auth::deriveKey(u.password, k.salt, &k.key)) {
      *error = "key derivation failed";
      return -1;
    }
    r->keys[u.name] = k;
  }
  r->stream = config.stream;
  if (!r->stream) {
    streamwriter::Options o;
    o.width = config.videoWidth;
    o.height = config.videoHeight;
    o.durationSeconds = std::max(1, config.videoSeconds);
    o.channel = config.cameraChannels + config.extraChannels;
    o.movingMarker = true;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::string why;
    if (!streamwriter::writeStream(o, bytes.get(), &why)) {
      *error = "cannot make the live recording: " + why;
      return -1;
    }
    r->stream = bytes;
  }
  // The frames of the live recording and the time from each video frame to
  // the next, from the rate of the key frame before it.
  streamfmt::FrameParser parser;
  parser.push(r->stream->data(), r->stream->size());
  streamfmt::Frame f;
  int rate = 25;
  while (parser.next(&f)) {
    SimFrame sf;
    sf.offset = size_t(f.streamOffset);
    sf.size = f.size;
    sf.video = f.isVideo();
    if (f.isKey() && f.header.key.frameRate >= 1 && f.header.key.frameRate <= 120) {
      rate = f.header.key.frameRate;
    }
    sf.intervalUs = 1000000 / rate;
    r->frames.push_back(sf);
  }
  if (r->frames.empty()) {
    *error = "the live recording holds no frame";
    return -1;
  }
  if (!listenOn(config.port, &r->listenFd, &r->port, error)) return -1;
  r->startMs = nowMs();
  std::lock_guard<std::mutex> g(mu_);
  if (stopped_) {
    ::close(r->listenFd);
    *error = "stopped";
    return -1;
  }
  r->index = int(recorders_.size());
  const int fd = r->listenFd;
  const int index = r->index;
  recorders_.push_back(std::move(r));
  acceptors_.emplace_back(&Simulator::acceptLoop, this, fd, index);
  return index;
}

bool Simulator::startP2p(uint16_t port, std::string* error) {
  std::string dummy;
  if (error == nullptr) error = &dummy;
  int fd = -1;
  uint16_t bound = 0;
  if (!listenOn(port, &fd, &bound, error)) return false;
  std::lock_guard<std::mutex> g(mu_);
  if (stopped_ || p2pFd_ >= 0) {
    ::close(fd);
    *error = stopped_ ? "stopped" : "the peer-to-peer server runs already";
    return false;
  }
  p2pFd_ = fd;
  p2pPort_ = bound;
  acceptors_.emplace_back(&Simulator::acceptLoop, this, fd, -1);
  return true;
}

void Simulator::stop() {
  std::vector<std::thread> acceptors;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stopped_) return;
    stopped_ = true;
    acceptors = std::move(acceptors_);
  }
  wakeFd(stopFd_);  // never drained: every poll sees it from now on
  for (auto& t : acceptors) t.join();
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> g(mu_);
    sessions = std::move(sessions_);
  }
  for (auto& s : sessions) {
    if (s->thread.joinable()) s->thread.join();
  }
  std::lock_guard<std::mutex> g(mu_);
  for (auto& r : recorders_) {
    if (r->listenFd >= 0) ::close(r->listenFd);
    r->listenFd = -1;
  }
  if (p2pFd_ >= 0) ::close(p2pFd_);
  p2pFd_ = -1;
  cv_.notify_all();
}

void Simulator::acceptLoop(int listenFd, int recorder) {
  pthread_setname_np(pthread_self(), "recsim-accept");
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, 1000);
    if (r < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    // Sessions that have ended are joined here, so a long run keeps no
    // finished threads.
    std::vector<std::shared_ptr<Session>> finished;
    {
      std::lock_guard<std::mutex> g(mu_);
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        if ((*it)->done) {
          finished.push_back(*it);
          it = sessions_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& s : finished) s->thread.join();
    if (!finished.empty()) {
      finished.clear();  // their sockets close here
      releaseFreedMemory();
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromLength,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    talvex::net::prepareSocket(fd);
    auto s = std::make_shared<Session>();
    s->fd = fd;
    s->recorder = recorder;
    s->peer = peerAddress(from);
    s->acceptedMs = nowMs();
    s->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard<std::mutex> g(mu_);
    if (stopped_ || s->wakeFd < 0) continue;  // closes fd
    // Connections that have not logged in yet are bounded: a new one takes
    // the place of the one that has waited longest, so idle connections
    // cannot keep a real client out. Logged-in sessions are counted at
    // their login.
    // One pushed out already is on its way out: it neither counts nor is
    // pushed again (which would leave one more waiting than the bound).
    std::vector<Session*> waiting;
    for (auto& other : sessions_) {
      if (other->recorder == recorder && !other->loggedIn && !other->done && !other->drop) {
        waiting.push_back(other.get());
      }
    }
    if (int(waiting.size()) >= limits_.maxWaiting) {
      // Silent connections go first, the one that has waited longest of them.
      Session* oldest = *std::min_element(waiting.begin(), waiting.end(), [](Session* a, Session* b) {
        if (a->spoke != b->spoke) return !a->spoke;
        return a->acceptedMs < b->acceptedMs || (a->acceptedMs == b->acceptedMs && a->id < b->id);
      });
      oldest->drop = true;
      ::shutdown(oldest->fd, SHUT_RDWR);  // also ends a wait on the socket alone
      wakeFd(oldest->wakeFd);
    }
    s->id = nextSession_++;
    s->thread = recorder >= 0 ? std::thread(&Simulator::sessionMain, this, s)
                              : std::thread(&Simulator::p2pSessionMain, this, s);
    sessions_.push_back(s);
  }
}

// ---- a session with a recorder

void Simulator::sessionMain(std::shared_ptr<Session> s) {
  pthread_setname_np(pthread_self(), "recsim-session");
  Recorder* rec = recorderAt(s->recorder);
  enum class State { Hello, Proof, LoggedIn, Closing } state = State::Hello;
  wire::FrameDecoder decoder;
  std::vector<uint8_t> out;
  size_t outPos = 0;
  std::vector<LiveStream> streams;
  std::deque<Delayed> delayed;
  uint32_t nextStream = 1;
  const int64_t handshakeDeadline = nowMs() + limits_.handshakeMs;
  int64_t dropAt = 0;
  std::string user, mode, serial;
  std::vector<uint8_t> serverNonce;
  std::vector<uint8_t> inbuf(65536);
  // What waits to go out (the send buffer and the held-back answers), and
  // the part of the simulator's total this session holds: never less than
  // what waits, more while room is reserved for an answer.
  size_t delayedBytes = 0;
  size_t accounted = 0;
  int64_t lastHeardMs = nowMs();  // bytes came from the client
  int64_t lastTakenMs = nowMs();  // the socket took bytes, or nothing waited
  // Requests wait in the decoder (none is read from the socket) while the
  // session or the total has no room for their answers.
  bool inputHeld = false;
  bool heldByTotal = false;

  auto backlog = [&] { return out.size() - outPos + delayedBytes; };
  // Brings the session's part of the total to what waits now.
  auto settle = [&] {
    const size_t now = backlog();
    if (now > accounted) {
      notePeakQueued(queued_ += now - accounted);
    } else {
      queued_ -= accounted - now;
    }
    accounted = now;
  };
  // Room for n more bytes within the total, or false (the session waits).
  auto reserve = [&](size_t n, bool optional = false) {
    if (!reserveQueued(n, optional)) return false;
    accounted += n;
    return true;
  };
  auto holdBack = [&](int64_t dueMs, std::vector<uint8_t> bytes, bool command) {
    delayedBytes += bytes.size();
    delayed.push_back({dueMs, std::move(bytes), command});
  };

  auto append = [&](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  auto appendMedia = [&](uint32_t stream, const SimFrame& f) {
    wire::FrameHeader h;
    h.kind = wire::kKindMedia;
    h.stream = stream;
    h.rawLength = uint32_t(f.size);
    uint8_t head[wire::kHeaderSize];
    wire::encodeHeader(h, head);
    out.insert(out.end(), head, head + wire::kHeaderSize);
    const uint8_t* p = rec->stream->data() + f.offset;
    out.insert(out.end(), p, p + f.size);
  };
  auto config = [&]() {
    std::lock_guard<std::mutex> g(mu_);
    return rec->config;
  };
  // Sends what the socket takes now; false on an error.
  auto sendOut = [&]() {
    if (outPos >= out.size()) return true;
    const ssize_t w = ::send(s->fd, out.data() + outPos, out.size() - outPos, MSG_NOSIGNAL);
    if (w > 0) {
      outPos += size_t(w);
      lastTakenMs = nowMs();
      if (outPos == out.size()) {
        out.clear();
        outPos = 0;
        if (out.capacity() > kKeptSendCapacity) out.shrink_to_fit();
      } else if (outPos > (1u << 20)) {
        out.erase(out.begin(), out.begin() + std::ptrdiff_t(outPos));
        outPos = 0;
      }
      return true;
    }
    return !(w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  };
  // Whether live data keeps the recording's pace is set when the recorder is
  // made.
  const bool paced = config().paced;
  auto countAnswer = [&]() {
    std::lock_guard<std::mutex> g(mu_);
    ++commandsAnswered_;
  };
  // Answers held for the test (holdAnswers) still waiting in `delayed`.
  size_t held = 0;
  // The answer to a query or a command: held, sent later or queued now.
  // While answers are held a later one goes behind them, so that none
  // overtakes them when they are let go.
  auto answer = [&](std::vector<uint8_t> bytes, int delayMs, bool command) {
    if (rec->holdAnswers) {
      holdBack(INT64_MAX, std::move(bytes), command);
      delayed.back().held = true;
      ++held;
    } else if (delayMs > 0 || held > 0) {
      holdBack(nowMs() + std::max(delayMs, 0), std::move(bytes), command);
    } else {
      append(bytes);
      if (command) countAnswer();
    }
  };

  // Handles one message; false ends the session at once.
  auto handle = [&](wire::ClientMessage& m) -> bool {
    switch (state) {
      case State::Hello: {
        if (m.type != wire::ClientMessageType::Hello) return false;
        user = m.user;
        mode = m.mode;
        serial = m.serial;
        {
          std::lock_guard<std::mutex> g(mu_);
          s->info.recorder = s->recorder;
          s->info.session = s->id;
          s->info.user = m.user;
          s->info.mode = m.mode;
          s->info.pid = m.pid;
          s->info.encryptCode = m.encryptCode;
        }
        wire::ServerMessage c;
        c.type = wire::ServerMessageType::Challenge;
        auto it = rec->keys.find(user);
        if (it != rec->keys.end()) {
          c.salt = it->second.salt;
        } else {
          // An unknown user gets a salt that looks like any other.
          c.salt = auth::proof(auth::Key{}, secret_, {}, user);
          c.salt.resize(auth::kSaltBytes);
        }
        serverNonce = auth::randomBytes(auth::kNonceBytes);
        c.nonce = serverNonce;
        append(wire::encodeServerMessage(c));
        state = State::Proof;
        return true;
      }
      case State::Proof: {
        if (m.type != wire::ClientMessageType::Login) return false;
        const RecorderConfig cfg = config();
        wire::ServerMessage res;
        res.type = wire::ServerMessageType::LoginResult;
        auto it = rec->keys.find(user);
        if (cfg.loginError != 0) {
          res.result = cfg.loginError;
        } else if (mode == "cloud" && serial != cfg.serial) {
          res.result = kTalvexErrNotFindDevice;
        } else if (it == rec->keys.end()) {
          res.result = kTalvexErrUserNotExist;
        } else if (!auth::proofMatches(it->second.key, serverNonce, m.clientNonce, user, m.proof)) {
          res.result = kTalvexErrPassword;
        }
        if (res.result == 0) {
          std::lock_guard<std::mutex> g(mu_);
          int loggedIn = 0;
          for (auto& other : sessions_) loggedIn += other->recorder == s->recorder && other->loggedIn ? 1 : 0;
          if (loggedIn >= limits_.maxSessions) {
            res.result = kTalvexErrRefused;
          } else {
            s->loggedIn = true;  // counted at once, so two logins cannot both take the last place
          }
        }
        if (res.result != 0) {
          // Guesses from one address are answered ever later.
          const int64_t delay =
              res.result == kTalvexErrPassword || res.result == kTalvexErrUserNotExist
                  ? holdBackFailedLogin(s->peer)
                  : 0;
          if (delay > 0) {
            holdBack(nowMs() + delay, wire::encodeServerMessage(res), false);
          } else {
            append(wire::encodeServerMessage(res));
          }
          state = State::Closing;
          return true;
        }
        succeededLogin(s->peer);
        res.agent = cfg.agent && mode == "cloud";
        res.device.serial = cfg.serial;
        res.device.model = cfg.model;
        res.device.version = cfg.version;
        res.device.message = cfg.message;
        res.device.cameraChannels = cfg.cameraChannels;
        res.device.extraChannels = cfg.extraChannels;
        res.device.alarmInputs = cfg.alarmInputs;
        res.device.alarmOutputs = cfg.alarmOutputs;
        append(wire::encodeServerMessage(res));
        state = State::LoggedIn;
        if (cfg.dropAfterMs > 0) dropAt = nowMs() + cfg.dropAfterMs;
        {
          std::lock_guard<std::mutex> g(mu_);
          s->loggedIn = true;
        }
        cv_.notify_all();
        return true;
      }
      case State::LoggedIn:
        break;
      case State::Closing:
        return true;
    }
    switch (m.type) {
      case wire::ClientMessageType::Ping: {
        wire::ServerMessage p;
        p.type = wire::ServerMessageType::Pong;
        append(wire::encodeServerMessage(p));
        return true;
      }
      case wire::ClientMessageType::Config: {
        const RecorderConfig cfg = config();
        wire::ServerMessage r;
        r.type = wire::ServerMessageType::ConfigReply;
        r.seq = m.seq;
        auto err = cfg.configErrors.find(m.command);
        if (err != cfg.configErrors.end()) {
          r.result = err->second;
        } else if (m.command == kTalvexConfigSystemFunctions) {
          TalvexSystemFunctions f;
          for (size_t i = 0; i < 32; ++i) f.bytes[i] = 1;  // the other functions a recorder has
          f.setRemoteControl(cfg.remoteControl);
          r.raw.assign(f.bytes, f.bytes + TalvexSystemFunctions::kSize);
        } else if (m.command == kTalvexConfigVgaResolution) {
          TalvexVgaResolution v;
          const bool changed = cfg.resolutionChangeAfterMs > 0 &&
                               nowMs() - rec->startMs >= cfg.resolutionChangeAfterMs;
          v.set(changed ? cfg.changedWidth : cfg.screenWidth,
                changed ? cfg.changedHeight : cfg.screenHeight);
          r.raw.assign(v.bytes, v.bytes + TalvexVgaResolution::kSize);
        } else {
          r.result = kTalvexErrRefused;
        }
        if (!r.raw.empty() && rec->shortRecords) r.raw.pop_back();
        auto delay = cfg.configDelayMs.find(m.command);
        answer(wire::encodeServerMessage(r), delay != cfg.configDelayMs.end() ? delay->second : 0, false);
        return true;
      }
      case wire::ClientMessageType::LiveStart: {
        const RecorderConfig cfg = config();
        wire::ServerMessage r;
        r.type = wire::ServerMessageType::LiveReply;
        r.seq = m.seq;
        if (cfg.dropAtLive) return false;
        if (cfg.liveError != 0) {
          r.result = cfg.liveError;
        } else if (m.channel != cfg.cameraChannels + cfg.extraChannels ||
                   streams.size() >= size_t(kMaxStreamsPerSession)) {
          r.result = kTalvexErrRefused;
        } else {
          LiveStream ls;
          ls.id = nextStream++;
          ls.dueUs = nowUs();
          streams.push_back(ls);
          r.stream = ls.id;
        }
        append(wire::encodeServerMessage(r));
        return true;
      }
      case wire::ClientMessageType::LiveStop:
        streams.erase(std::remove_if(streams.begin(), streams.end(),
                                     [&](const LiveStream& ls) { return ls.id == m.stream; }),
                      streams.end());
        return true;
      case wire::ClientMessageType::Command: {
        LoggedCommand c;
        c.recorder = s->recorder;
        c.session = s->id;
        c.user = user;
        c.name = m.name;
        c.id = m.commandId;
        c.channel = m.channel;
        c.text = std::move(m.text);
        c.receivedUs = nowUs();
        // The answer goes before the command is logged.
        wire::ServerMessage r;
        r.type = wire::ServerMessageType::CommandReply;
        r.seq = m.seq;
        r.result = m.name == "OPRemoteCtrl" ? 0 : kTalvexErrRefused;
        answer(wire::encodeServerMessage(r), rec->commandDelayMs, true);
        sendOut();  // an error shows on the next wait
        c.time = wallTime();
        {
          std::lock_guard<std::mutex> g(mu_);
          c.pid = s->info.pid;
        }
        logCommand(std::move(c));
        return true;
      }
      case wire::ClientMessageType::Logout:
        state = State::Closing;
        return true;
      default:
        return false;  // a login message again, or a lookup
    }
  };

  // Handles the requests the decoder holds while there is room for their
  // answers; false ends the session.
  auto takeInput = [&]() -> bool {
    inputHeld = false;
    heldByTotal = false;
    while (state != State::Closing) {
      if (backlog() >= kInputBacklog) {
        inputHeld = true;
        return true;
      }
      if (!reserve(kAnswerRoom)) {
        inputHeld = heldByTotal = true;
        return true;
      }
      wire::Frame frame;
      const auto res = decoder.next(&frame);
      if (res == wire::FrameDecoder::Result::NeedMore) {
        settle();
        return true;
      }
      wire::ClientMessage m;
      std::string why;
      const bool ok = res != wire::FrameDecoder::Result::Failed &&
                      wire::decodeClientMessage(frame, &m, &why) && handle(m);
      settle();
      if (!ok) return false;
    }
    return true;
  };

  for (;;) {
    if (s->drop) break;
    const int64_t now = nowMs();
    if (state != State::LoggedIn && state != State::Closing && now >= handshakeDeadline) break;
    if (dropAt != 0 && now >= dropAt) break;
    if (state == State::Closing && outPos >= out.size() && delayed.empty()) break;
    // A logged-in client that has said nothing for so long is gone.
    if (state == State::LoggedIn && now - lastHeardMs >= limits_.idleMs) break;
    {
      std::lock_guard<std::mutex> g(s->injectMu);
      if (!s->inject.empty()) {
        out.insert(out.end(), s->inject.begin(), s->inject.end());
        s->inject.clear();
      }
    }
    if (held > 0 && !rec->holdAnswers) {
      // Let go: the held answers are due now, in their order.
      for (Delayed& d : delayed) {
        if (d.held) {
          d.dueMs = now;
          d.held = false;
        }
      }
      held = 0;
    }
    while (!delayed.empty() && delayed.front().dueMs <= now) {
      append(delayed.front().bytes);
      delayedBytes -= delayed.front().bytes.size();
      if (delayed.front().command) countAnswer();
      delayed.pop_front();
    }
    settle();
    const bool stalled = rec->stalled;
    if (backlog() == 0) lastTakenMs = now;
    // While the total is at its bound, a client that takes nothing gives
    // its room to those that read.
    const int64_t lastFull = lastFullMs_;
    if (!stalled && backlog() > 0 && now - lastTakenMs >= limits_.stallMs && lastFull >= 0 &&
        now - lastFull <= kFullMemoryMs) {
      ++stalledClosed_;
      break;
    }
    // Requests held back for want of room, once there is room.
    if (!stalled && inputHeld && !takeInput()) break;
    // Media for every live view that is due, while the client keeps up and
    // the total has room.
    int64_t nextDueUs = INT64_MAX;
    bool mediaHeld = false;
    if (!stalled && state == State::LoggedIn) {
      const int64_t nowU = nowUs();
      uint64_t produced = 0;
      size_t room = 0;  // taken from the total and not yet filled
      for (LiveStream& ls : streams) {
        for (;;) {
          if (backlog() >= (paced ? kPacedBacklog : kUnpacedBacklog)) break;
          const SimFrame& f = rec->frames[ls.next];
          if (paced && f.video && ls.dueUs > nowU) break;
          const size_t need = wire::kHeaderSize + f.size;
          if (room < need) {
            const size_t more = std::max(need - room, kMediaRoomChunk);
            if (reserve(more, more > need - room)) {
              room += more;
            } else if (reserve(need - room)) {
              room = need;
            } else {
              mediaHeld = true;
              break;
            }
          }
          room -= need;
          appendMedia(ls.id, f);
          ++produced;
          if (f.video) ls.dueUs += f.intervalUs;
          ls.next = (ls.next + 1) % rec->frames.size();
        }
        if (paced) nextDueUs = std::min(nextDueUs, ls.dueUs);
      }
      // The count all sessions share is touched once a turn, not per frame.
      if (produced != 0) mediaFrames_ += produced;
      // Room taken and not filled goes back at once, not after the wait.
      if (room != 0) settle();
    }
    if (out.size() - outPos > kMaxBacklog) break;

    int64_t waitMs = 1000;
    if (state != State::LoggedIn) waitMs = std::min<int64_t>(waitMs, handshakeDeadline - now);
    if (state == State::LoggedIn) waitMs = std::min<int64_t>(waitMs, lastHeardMs + limits_.idleMs - now);
    if (dropAt != 0) waitMs = std::min<int64_t>(waitMs, dropAt - now);
    if (!delayed.empty()) waitMs = std::min<int64_t>(waitMs, delayed.front().dueMs - now);
    if (nextDueUs != INT64_MAX) {
      waitMs = std::min<int64_t>(waitMs, (nextDueUs - nowUs() + 999) / 1000);
    }
    // Room in the total comes from other sessions, which do not wake this one.
    if (heldByTotal || mediaHeld) waitMs = std::min<int64_t>(waitMs, 20);
    waitMs = std::max<int64_t>(waitMs, 0);
    short events = 0;
    // Closing with nothing to send yet: the socket is left out of the poll
    // until a held-back answer is due (a closed peer would wake it at once).
    const bool idle = state == State::Closing && outPos >= out.size();
    if (!stalled && !idle) {
      if (!inputHeld) events |= POLLIN;
      if (outPos < out.size()) events |= POLLOUT;
    }
    // A stalled session leaves its socket out of the poll altogether (a
    // closed peer would otherwise wake it at once, again and again).
    pollfd fds[3] = {{stalled || idle ? -1 : s->fd, events, 0}, {s->wakeFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int pr = ::poll(fds, 3, int(waitMs));
    if (pr < 0 && errno != EINTR) break;
    if ((fds[2].revents & POLLIN) != 0) break;
    if ((fds[1].revents & POLLIN) != 0) drainFd(s->wakeFd);
    if (stalled || idle) continue;
    if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && !sendOut()) break;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && state != State::Closing && !inputHeld) {
      const ssize_t n = ::recv(s->fd, inbuf.data(), inbuf.size(), 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        break;
      }
      s->spoke = true;
      lastHeardMs = nowMs();
      decoder.push(inbuf.data(), size_t(n));
      if (!takeInput()) break;
      // Answers go at once, not after another wait.
      if (!sendOut()) break;
    }
    settle();
  }
  // What the session held is no longer queued.
  queued_ -= accounted;
  {
    std::lock_guard<std::mutex> g(mu_);
    s->loggedIn = false;
  }
  ::shutdown(s->fd, SHUT_RDWR);
  s->done = true;
  cv_.notify_all();
}

// ---- a session with the peer-to-peer server

void Simulator::p2pSessionMain(std::shared_ptr<Session> s) {
  pthread_setname_np(pthread_self(), "recsim-p2p");
  wire::FrameDecoder decoder;
  wire::Frame frame;
  std::string why;
  const int64_t deadline = nowMs() + limits_.handshakeMs;
  // Marked as speaking once its first byte is there, so that silent
  // connections are pushed out before it.
  pollfd first{s->fd, POLLIN, 0};
  char byte;
  if (::poll(&first, 1, int(std::max<int64_t>(deadline - nowMs(), 0))) == 1 &&
      ::recv(s->fd, &byte, 1, MSG_PEEK) == 1) {
    s->spoke = true;
  }
  // readFrame polls the socket alone; the stop is seen within its deadline
  // at the latest, which the short handshake time bounds.
  if (talvex::net::readFrame(s->fd, &decoder, &frame, deadline, &why) == talvex::net::ReadResult::Frame) {
    wire::ClientMessage m;
    if (wire::decodeClientMessage(frame, &m, &why) && m.type == wire::ClientMessageType::Lookup) {
      wire::ServerMessage r;
      r.type = wire::ServerMessageType::LookupReply;
      r.result = kTalvexErrNotFindDevice;
      {
        std::lock_guard<std::mutex> g(mu_);
        for (auto& rec : recorders_) {
          if (rec->config.serial == m.serial) {
            r.result = 0;
            r.address = listenAddress_;
            r.port = rec->port;
            break;
          }
        }
      }
      const std::vector<uint8_t> bytes = wire::encodeServerMessage(r);
      talvex::net::sendAll(s->fd, bytes.data(), bytes.size(), nowMs() + 2000);
    }
  }
  ::shutdown(s->fd, SHUT_RDWR);
  s->done = true;
}

// ---- the command log

void Simulator::writeCommandLog(const LoggedCommand& c) {
  // A log that has grown past its bound starts again, saying how many
  // commands it no longer holds (only a regular file can be cut).
  if (commandLogBytes_ >= limits_.logFileBytes && ::ftruncate(::fileno(commandLog_), 0) == 0) {
    std::rewind(commandLog_);
    commandLogBytes_ = 0;
    const int n = std::fprintf(commandLog_, "recorder-sim: %zu older commands dropped from this log\n",
                               commandsLogged_);
    commandLogBytes_ += n > 0 ? size_t(n) : 0;
  }
  // One line a command: nothing the client sends can end it, start
  // another or reach a terminal as a control sequence. The process id is
  // the one the client claims.
  const size_t logged = std::min(c.text.size(), limits_.loggedTextBytes);
  const std::string omitted =
      logged < c.text.size() ? " omitted=" + std::to_string(c.text.size() - logged) : std::string();
  const std::string text = escapeCommandText(c.text.data(), logged);
  const int n = std::fprintf(commandLog_,
                             "%s %s pid=%lld(claimed) recorder=%d session=%d user=%s id=%d channel=%d "
                             "length=%zu%s text=%s\n",
                             c.time.c_str(), escapeLogText(c.name).c_str(), static_cast<long long>(c.pid),
                             c.recorder, c.session, escapeLogText(c.user).c_str(), c.id, c.channel,
                             c.text.size(), omitted.c_str(), text.c_str());
  std::fflush(commandLog_);
  commandLogBytes_ += n > 0 ? size_t(n) : 0;
  ++commandsLogged_;
}

void Simulator::logCommand(LoggedCommand c) {
  std::function<void(const LoggedCommand&)> observer;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (commandLog_ != nullptr) writeCommandLog(c);
    // Memory keeps the newest commands within the limits.
    keptBytes_ += c.text.size();
    commands_.push_back(c);
    while (!commands_.empty() &&
           (commands_.size() > limits_.keptCommands || keptBytes_ > limits_.keptBytes)) {
      keptBytes_ -= commands_.front().text.size();
      commands_.pop_front();
      ++commandsDropped_;
    }
    ++commandsTotal_;
    observer = observer_;
  }
  cv_.notify_all();
  if (observer) observer(c);
}

std::vector<LoggedCommand> Simulator::commands() const {
  std::lock_guard<std::mutex> g(mu_);
  return std::vector<LoggedCommand>(commands_.begin(), commands_.end());
}

size_t Simulator::droppedCommands() const {
  std::lock_guard<std::mutex> g(mu_);
  return commandsDropped_;
}

bool Simulator::reserveQueued(size_t n, bool optional) {
  size_t total = queued_;
  do {
    if (total + n > limits_.maxQueuedBytes) {
      if (!optional) lastFullMs_ = nowMs();
      return false;
    }
  } while (!queued_.compare_exchange_weak(total, total + n));
  notePeakQueued(total + n);
  return true;
}

void Simulator::notePeakQueued(size_t total) {
  size_t peak = peakQueued_;
  while (total > peak && !peakQueued_.compare_exchange_weak(peak, total)) {
  }
}

void Simulator::releaseFreedMemory() {
  // The allocator keeps what threads freed in its pools; the pages no
  // block uses any more go back to the system.
  ::malloc_trim(0);
}

int64_t Simulator::holdBackFailedLogin(const std::string& address) {
  std::lock_guard<std::mutex> g(mu_);
  const int64_t now = nowMs();
  for (auto it = failedLogins_.begin(); it != failedLogins_.end();) {
    it = now - it->second.lastMs > kFailedLoginMemoryMs ? failedLogins_.erase(it) : std::next(it);
  }
  FailedLogins& f = failedLogins_[address];
  f.lastMs = now;
  return failedLoginDelayMs(f.count++, limits_);
}

void Simulator::succeededLogin(const std::string& address) {
  std::lock_guard<std::mutex> g(mu_);
  failedLogins_.erase(address);
}

bool Simulator::waitForCommands(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return commandsTotal_ >= n; });
}

void Simulator::setCommandLog(std::FILE* file) {
  std::lock_guard<std::mutex> g(mu_);
  commandLog_ = file;
  commandLogBytes_ = 0;
  if (file != nullptr) {
    const long at = std::ftell(file);
    if (at > 0) commandLogBytes_ = size_t(at);
  }
}

void Simulator::setCommandObserver(std::function<void(const LoggedCommand&)> observer) {
  std::lock_guard<std::mutex> g(mu_);
  observer_ = std::move(observer);
}

// ---- state for tests

Simulator::Recorder* Simulator::recorderAt(int index) const {
  std::lock_guard<std::mutex> g(mu_);
  if (index < 0 || size_t(index) >= recorders_.size()) return nullptr;
  return recorders_[size_t(index)].get();
}

int Simulator::recorderCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return int(recorders_.size());
}

uint16_t Simulator::port(int recorder) const {
  Recorder* r = recorderAt(recorder);
  return r != nullptr ? r->port : 0;
}

uint16_t Simulator::p2pPort() const {
  std::lock_guard<std::mutex> g(mu_);
  return p2pPort_;
}

std::string Simulator::serial(int recorder) const {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return std::string();
  std::lock_guard<std::mutex> g(mu_);
  return r->config.serial;
}

int Simulator::liveChannel(int recorder) const {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return -1;
  std::lock_guard<std::mutex> g(mu_);
  return r->config.cameraChannels + r->config.extraChannels;
}

std::shared_ptr<const std::vector<uint8_t>> Simulator::liveStream(int recorder) const {
  Recorder* r = recorderAt(recorder);
  return r != nullptr ? r->stream : nullptr;
}

std::vector<SessionInfo> Simulator::sessions(int recorder) const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<SessionInfo> out;
  for (const auto& s : sessions_) {
    if (s->recorder == recorder && s->loggedIn) out.push_back(s->info);
  }
  return out;
}

bool Simulator::waitForSessions(int recorder, size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    size_t k = 0;
    for (const auto& s : sessions_) k += (s->recorder == recorder && s->loggedIn) ? 1 : 0;
    return k == n;
  });
}

uint64_t Simulator::commandsAnswered() const {
  std::lock_guard<std::mutex> g(mu_);
  return commandsAnswered_;
}

void Simulator::holdAnswers(int recorder, bool on) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  r->holdAnswers = on;
  wakeSessions(recorder);
}

void Simulator::setCommandDelay(int recorder, int ms) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  r->config.commandDelayMs = std::max(ms, 0);
  r->commandDelayMs = std::max(ms, 0);
}

uint64_t Simulator::mediaFramesSent() const {
  return mediaFrames_;
}

void Simulator::wakeSessions(int recorder) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& s : sessions_) {
    if (s->recorder == recorder) wakeFd(s->wakeFd);
  }
}

void Simulator::setResolution(int recorder, int width, int height) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  r->config.screenWidth = width;
  r->config.screenHeight = height;
  r->config.resolutionChangeAfterMs = 0;
}

void Simulator::setLoginError(int recorder, int code) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  r->config.loginError = code;
}

void Simulator::setConfigError(int recorder, int query, int code) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  if (code == 0) r->config.configErrors.erase(query);
  else r->config.configErrors[query] = code;
}

void Simulator::setLiveError(int recorder, int code) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  r->config.liveError = code;
}

void Simulator::setRemoteControl(int recorder, bool on) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  r->config.remoteControl = on;
}

void Simulator::setAgent(int recorder, bool on) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  std::lock_guard<std::mutex> g(mu_);
  r->config.agent = on;
}

void Simulator::dropConnections(int recorder) {
  {
    std::lock_guard<std::mutex> g(mu_);
    for (auto& s : sessions_) {
      if (s->recorder == recorder) s->drop = true;
    }
  }
  wakeSessions(recorder);
}

void Simulator::injectRaw(int recorder, const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> g(mu_);
    for (auto& s : sessions_) {
      if (s->recorder != recorder || !s->loggedIn) continue;
      std::lock_guard<std::mutex> gi(s->injectMu);
      s->inject.insert(s->inject.end(), bytes.begin(), bytes.end());
    }
  }
  wakeSessions(recorder);
}

void Simulator::setStalled(int recorder, bool on) {
  Recorder* r = recorderAt(recorder);
  if (r == nullptr) return;
  r->stalled = on;
  wakeSessions(recorder);
}

void Simulator::setShortRecords(int recorder, bool on) {
  Recorder* r = recorderAt(recorder);
  if (r != nullptr) r->shortRecords = on;
}

// ---- RawPeer

RawPeer::RawPeer(Script script) : script_(std::move(script)) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    return;
  }
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread(&RawPeer::acceptLoop, this);
}

RawPeer::~RawPeer() {
  wakeFd(stopFd_);
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : scripts_) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

int RawPeer::connections() const {
  std::lock_guard<std::mutex> g(mu_);
  return connections_;
}

void RawPeer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> g(mu_);
    ++connections_;
    scripts_.emplace_back([this, fd] {
      script_(fd, stopFd_);
      ::close(fd);
    });
  }
}

std::vector<uint8_t> rawRead(int fd, int stopFd, size_t n, int timeoutMs) {
  std::vector<uint8_t> got;
  const int64_t deadline = nowMs() + timeoutMs;
  while (got.size() < n) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) break;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 2, int(left)) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) break;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    uint8_t buf[4096];
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

bool rawWrite(int fd, const std::vector<uint8_t>& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return false;
    }
    off += size_t(w);
  }
  return true;
}

void rawWait(int stopFd, int timeoutMs) {
  pollfd p{stopFd, POLLIN, 0};
  ::poll(&p, 1, timeoutMs);
}

}  // namespace recsim
