/*
 * Implements the client behind the talvex API, in which each login is a socket connection through
 * a hello, challenge and proof exchange, followed by its own reader thread. Requests take a
 * sequence number and wait on a Pending entry that the reader fills when the matching reply
 * arrives. Commands instead sit in a deadline queue that the reader expires, with results going to
 * the command observer. Writes try the non-blocking socket directly, and any backlog is flushed by
 * the reader on POLLOUT. Media frames go by stream id to a LiveView's CallbackSlot; logout,
 * cleanup or a lost connection tear down state under Client::mu_, then Login::mu.
 */
#include "platform/talvex/client.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/talvex/auth.h"
#include "platform/talvex/net.h"

namespace talvex {

namespace {

// Per thread, so each caller reads the outcome of its own last call.
thread_local int t_lastError = 0;
// The client whose reader thread this is (callbacks run on it).
thread_local const Client* t_readerOf = nullptr;

// Handles are never reused within a process.
std::atomic<int> g_nextLoginId{1};
std::atomic<int> g_nextLiveHandle{1};

constexpr int kLiveStartTimeoutMs = 5000;
constexpr int kGoodbyeTimeoutMs = 500;
// Upper bound on any caller-given time-out: ten minutes.
constexpr int kMaxTimeoutMs = 600000;
constexpr int kDefaultKeepAliveSeconds = 5;
constexpr int kDefaultDeadSeconds = 10;
// Bytes a login may hold that its socket did not take yet.
constexpr size_t kMaxUnsent = 4u << 20;
// Bound on commands sent but not yet answered; when it is reached, the oldest is made to expire at
// once.
constexpr size_t kMaxOutstandingCommands = 4096;

// A zero or negative time-out takes the fallback; others are capped, so 900000 becomes 600000.
int clampTimeout(int ms, int fallback) {
  if (ms <= 0) return fallback;
  return std::min(ms, kMaxTimeoutMs);
}

// Records a code as this thread's last error and returns it, so a failure reads as return
// fail(code).
int fail(int code) {
  t_lastError = code;
  return code;
}

// Writes what a non-blocking socket takes now of n bytes (*sent of them);
// false on an error.
bool sendSome(int fd, const uint8_t* p, size_t n, size_t* sent) {
  *sent = 0;
  // Loops because one send may take only part of the bytes.
  while (*sent < n) {
    const ssize_t w = ::send(fd, p + *sent, n - *sent, MSG_NOSIGNAL);
    if (w > 0) {
      *sent += size_t(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      // A full socket (EAGAIN) returns true with *sent short of n; a zero return or any other
      // error returns false.
      return w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

int ok() {
  t_lastError = kTalvexOk;
  return kTalvexOk;
}

}  // namespace

int lastError() { return t_lastError; }

// Copies the recorder's description into the fixed-layout record, each field at its own offset.
void fillDeviceInfo(const wire::DeviceDescription& d, TalvexDeviceInfo* info) {
  using I = TalvexDeviceInfo;
  writeRecordText(info->bytes, I::kSoftwareVersionOffset, I::kTextSize, d.version);
  writeRecordText(info->bytes, I::kModelOffset, I::kTextSize, d.model);
  writeRecordText(info->bytes, I::kSerialOffset, I::kTextSize, d.serial);
  writeRecordInt(info->bytes, I::kCameraChannelsOffset, d.cameraChannels);
  writeRecordInt(info->bytes, I::kAlarmInputsOffset, d.alarmInputs);
  writeRecordInt(info->bytes, I::kAlarmOutputsOffset, d.alarmOutputs);
  writeRecordInt(info->bytes, I::kExtraChannelsOffset, d.extraChannels);
  info->setMessage(d.message);
}

// A failed reply passes whatever its size; a successful one must carry exactly the record size the
// query asked for.
bool recordFitsQuery(const wire::ServerMessage& reply, int expectedSize) {
  return reply.result != 0 || int64_t(reply.raw.size()) == expectedSize;
}
void setLastError(int code) { t_lastError = code; }

// ---- the live-data callback of one live view

// The slot a thread is calling from (a removal from inside the callback
// cannot wait for the running call, which is its own).
thread_local const void* t_invokingSlot = nullptr;

// Holds a live view's data callback so that the reader can call it without a lock while set,
// remove and close run on other threads. target_ is swapped atomically, and running_ counts
// readers inside the slot, so remove and close can wait until no call can still be using the old
// target.
class CallbackSlot {
 public:
  void set(TalvexRealDataCallback cb, void* user) {
    std::lock_guard<std::mutex> g(m_);
    // A closed slot ignores new callbacks, so a callback set during stopRealPlay is never called.
    if (closed_) return;
    // Each pair is kept for the slot's life, so a call that read it may
    // still use it; setting the same pair again takes no more room.
    const Target* t = nullptr;
    for (const auto& k : kept_) {
      if (k->cb == cb && k->user == user) t = k.get();
    }
    if (t == nullptr) {
      kept_.push_back(std::make_unique<Target>(Target{cb, user}));
      t = kept_.back().get();
    }
    target_ = t;
  }

  // False when another callback is registered.
  bool remove(TalvexRealDataCallback cb, void* user) {
    std::unique_lock<std::mutex> lk(m_);
    const Target* t = target_;
    // Removing while no callback is set succeeds; removing a different pair is refused and keeps
    // the current one.
    if (t != nullptr && (t->cb != cb || t->user != user)) return false;
    target_ = nullptr;
    waitIdle(lk);
    return true;
  }

  void close() {
    std::unique_lock<std::mutex> lk(m_);
    closed_ = true;
    target_ = nullptr;
    waitIdle(lk);
  }

  // No lock: the reader enters the slot before its calls and leaves it
  // after a batch of them, reading the target afresh for every call; a
  // removal clears the target and then waits for the slot to be left.
  void enter() {
    running_.fetch_add(1);
    t_invokingSlot = this;
  }
  void invoke(int handle, unsigned char* data, int length) {
    const Target* t = target_.load();
    if (t != nullptr) t->cb(handle, kTalvexDataStream, data, length, t->user);
  }
  void leave() {
    t_invokingSlot = nullptr;
    // Only the last reader to leave notifies, and only while a remover waits; m_ is taken so the
    // notify cannot fall between the waiter's check and its sleep.
    if (running_.fetch_sub(1) == 1 && waiting_.load()) {
      std::lock_guard<std::mutex> g(m_);
      cv_.notify_all();
    }
  }

 private:
  struct Target {
    TalvexRealDataCallback cb;
    void* user;
  };

  void waitIdle(std::unique_lock<std::mutex>& lk) {
    // From inside this slot's own callback, running_ includes the calling thread itself, so
    // waiting would never end; it returns at once instead.
    if (t_invokingSlot == this) return;
    ++waiters_;
    waiting_ = true;
    // Waits until no reader is inside the slot.
    cv_.wait(lk, [&] { return running_.load() == 0; });
    if (--waiters_ == 0) waiting_ = false;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<const Target*> target_{nullptr};
  std::vector<std::unique_ptr<Target>> kept_;  // under m_
  bool closed_ = false;
  std::atomic<int> running_{0};
  std::atomic<bool> waiting_{false};
  int waiters_ = 0;  // under m_
};

// login is weak, so a view kept alive through liveViews_ does not keep the login and its socket
// alive.
struct Client::LiveView {
  int handle = 0;
  uint32_t stream = 0;
  std::weak_ptr<Login> login;
  CallbackSlot slot;
};

// One caller waiting in request: the reader sets reply and done, or an ending login sets ended,
// and either one wakes cv under Login::mu.
struct Client::Pending {
  wire::ServerMessageType expect = wire::ServerMessageType::Pong;
  int expectRecordSize = -1;  // config replies: the record's size
  bool done = false;
  bool ended = false;         // the login ended while waiting
  wire::ServerMessage reply;
  std::condition_variable cv;
};

struct Client::Login {
  int id = 0;
  int fd = -1;
  // An eventfd the reader polls next to the socket, so other threads can make it wake and
  // recompute its deadlines.
  int wakeFd = -1;
  char address[64] = {};  // handed to the disconnect callback
  int port = 0;
  std::thread reader;
  std::thread::id readerId;
  // Atomic because setLoginParams changes these while the reader reads them on each turn.
  std::atomic<int> keepAliveMs{kDefaultKeepAliveSeconds * 1000};
  std::atomic<int> deadMs{kDefaultDeadSeconds * 1000};
  // stopping means the caller is ending the login, and lost means the connection failed; request
  // reports them as a bad handle and as a disconnection.
  std::atomic<bool> stopping{false};
  std::atomic<bool> lost{false};
  CommandObserver observer;  // fixed at the login
  bool trace = false;
  // Guarded by Client::mu_.
  bool disconnectRunning = false;

  // The login's own requests and live views; taken after Client::mu_ when
  // both are held.
  std::mutex mu;
  uint32_t nextSeq = 1;
  std::map<uint32_t, std::shared_ptr<Pending>> pending;  // callers waiting for an answer
  struct Command {
    uint32_t seq;
    int64_t deadlineMs;
  };
  std::deque<Command> commands;  // sent, not yet answered
  // When the reader looks at the commands' time-outs next (INT64_MAX: not).
  std::atomic<int64_t> expiryAt{INT64_MAX};
  std::map<uint32_t, std::shared_ptr<LiveView>> streams;  // by the recorder's stream id
  // Bumped on each change to streams, so the reader's ViewCache knows when its cached view may be
  // stale.
  std::atomic<uint64_t> streamsChanged{0};

  // Bytes the socket has not taken yet, oldest first.
  std::mutex writeMu;
  std::vector<uint8_t> unsent;
  size_t unsentPos = 0;
  int64_t unsentDeadline = 0;  // when the oldest must be gone
  bool broken = false;         // a send failed or timed out
  // Set while unsent holds bytes; the reader reads it without writeMu to decide whether to poll
  // for POLLOUT.
  std::atomic<bool> queued{false};

  // Sequence numbers run from 1 to 0x7FFFFFFF and then wrap to 1: after 0x7FFFFFFF is taken,
  // nextSeq would be 0x80000000, so it becomes 1.
  uint32_t takeSeq() {  // under mu
    const uint32_t seq = nextSeq++;
    if (nextSeq > 0x7FFFFFFF) nextSeq = 1;
    return seq;
  }

  // Adds one to the eventfd counter so the reader's poll returns; the write's result is ignored.
  void wake() {
    const uint64_t one = 1;
    if (wakeFd >= 0) {
      [[maybe_unused]] ssize_t w = ::write(wakeFd, &one, sizeof one);
    }
  }

  // Closes both descriptors when the last shared_ptr goes away, which can be the reader, a waiting
  // caller or a view cache rather than logins_.
  ~Login() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

Client::Client() = default;

// A reader thread destroying its own client must not run cleanup, since cleanup joins the reader
// threads.
Client::~Client() {
  if (t_readerOf != this) cleanup();
}

// ---- set-up

int Client::setP2pServer(int kind, const char* address, int port) {
  // Only kind 0 is accepted, and port 0 takes the default port; t.port is set before
  // splitHostPort, which receives it by pointer and may replace it.
  if (kind != 0 || address == nullptr || port < 0 || port > 65535) return fail(kTalvexErrBadArgument);
  // strnlen reads at most one byte past the limit, so an address that is too long or unterminated
  // is caught without reading further.
  const std::string text(address, strnlen(address, kTalvexMaxAddressLength + 1));
  if (text.empty() || text.size() > kTalvexMaxAddressLength) return fail(kTalvexErrBadArgument);
  Target t;
  t.port = port != 0 ? port : kTalvexDefaultP2pPort;
  if (!net::splitHostPort(text, &t.host, &t.port)) return fail(kTalvexErrBadArgument);
  std::lock_guard<std::mutex> g(mu_);
  p2p_ = t;
  return ok();
}

bool Client::init(TalvexDisconnectCallback callback, void* user) {
  if (!auth::init()) {
    t_lastError = kTalvexErrGeneral;
    return false;
  }
  std::lock_guard<std::mutex> g(mu_);
  // init is refused while cleanup runs, so a new callback cannot be installed halfway through
  // teardown.
  if (cleaning_) {
    t_lastError = kTalvexErrBusy;
    return false;
  }
  disconnect_ = callback;
  disconnectUser_ = user;
  initialised_ = true;
  t_lastError = kTalvexOk;
  return true;
}

int Client::setInitFlag(int flag) {
  std::lock_guard<std::mutex> g(mu_);
  initFlag_ = flag;
  return ok();
}

int Client::initAppInfo(const TalvexAppInfo* info) {
  if (info == nullptr) return fail(kTalvexErrBadArgument);
  // Each credential is a text that ends inside its field.
  for (size_t off : TalvexAppInfo::kCredentialOffsets) {
    if (std::memchr(info->bytes + off, 0, TalvexAppInfo::kCredentialSize) == nullptr) {
      return fail(kTalvexErrBadArgument);
    }
  }
  // Our recorders do not ask for the application's credentials; they are
  // checked and noted, never sent.
  std::lock_guard<std::mutex> g(mu_);
  appInfoSet_ = true;
  return ok();
}

int Client::setConnectParams(int timeoutMs, int tries) {
  if (timeoutMs <= 0 || tries <= 0) return fail(kTalvexErrBadArgument);
  std::lock_guard<std::mutex> g(mu_);
  // Both values are capped: the time-out at ten minutes and the tries at 10.
  connectTimeoutMs_ = std::min(timeoutMs, kMaxTimeoutMs);
  connectTries_ = std::min(tries, 10);
  return ok();
}

// ---- login

int Client::connectAny(const std::string& host, uint16_t port, int* fd, std::string* endpointText,
                       std::string* why) {
  // Resolves the host, then tries each endpoint in order, up to connectTries_ rounds, and returns
  // the first socket that connects.
  std::vector<net::Endpoint> endpoints;
  switch (net::resolve(host, port, &endpoints)) {
    case net::ResolveResult::Ok:
      break;
    case net::ResolveResult::NotFound:
      *why = "address not found";
      return kTalvexErrConnect;
    case net::ResolveResult::Refused:
      *why = "not a loopback address (QUILLET_ALLOW_REMOTE=1 allows others)";
      return kTalvexErrAddressRefused;
  }
  int timeoutMs, tries;
  {
    std::lock_guard<std::mutex> g(mu_);
    timeoutMs = connectTimeoutMs_;
    tries = connectTries_;
  }
  // Once any attempt times out, the result is a time-out; otherwise it is a connection error.
  int code = kTalvexErrConnect;
  // Each round walks all resolved endpoints, so 2 tries over 3 endpoints make up to 6 connects.
  for (int attempt = 0; attempt < tries; ++attempt) {
    for (const net::Endpoint& e : endpoints) {
      switch (net::connectTo(e, timeoutMs, fd, why)) {
        case net::ConnectResult::Ok:
          *endpointText = e.text;
          return kTalvexOk;
        case net::ConnectResult::Timeout:
          code = kTalvexErrTimeout;
          break;
        case net::ConnectResult::Failed:
          break;
      }
    }
  }
  return code;
}

// Asks the peer-to-peer server, on a one-shot connection, for the host and port behind a serial.
// The connection is closed whatever the outcome, and a refusal passes the server's result code
// through.
int Client::lookupSerial(const std::string& serial, std::string* host, int* port, std::string* why) {
  Target p2p;
  int timeoutMs;
  {
    std::lock_guard<std::mutex> g(mu_);
    p2p = p2p_;
    timeoutMs = connectTimeoutMs_;
  }
  if (p2p.host.empty()) {
    *why = "no peer-to-peer server set";
    return kTalvexErrNoP2pServer;
  }
  int fd = -1;
  std::string endpoint;
  int code = connectAny(p2p.host, uint16_t(p2p.port), &fd, &endpoint, why);
  if (code != kTalvexOk) return code;
  wire::ClientMessage ask;
  ask.type = wire::ClientMessageType::Lookup;
  ask.serial = serial;
  const std::vector<uint8_t> bytes = wire::encodeClientMessage(ask);
  code = kTalvexOk;
  wire::FrameDecoder decoder;
  wire::Frame frame;
  wire::ServerMessage reply;
  if (!net::sendAll(fd, bytes.data(), bytes.size(), net::nowMs() + timeoutMs)) {
    *why = "peer-to-peer server: send failed";
    code = kTalvexErrConnect;
  } else {
    switch (net::readFrame(fd, &decoder, &frame, net::nowMs() + timeoutMs, why)) {
      case net::ReadResult::Frame:
        if (!wire::decodeServerMessage(frame, &reply, why)) {
          code = kTalvexErrProtocol;
        } else if (reply.type != wire::ServerMessageType::LookupReply) {
          *why = "peer-to-peer server: unexpected answer";
          code = kTalvexErrProtocol;
        } else if (reply.result != 0) {
          *why = "peer-to-peer server: serial not found";
          code = reply.result;
        } else {
          *host = reply.address;
          *port = reply.port;
        }
        break;
      case net::ReadResult::Timeout:
        code = kTalvexErrTimeout;
        break;
      case net::ReadResult::Closed:
        code = kTalvexErrConnect;
        break;
      case net::ReadResult::Failed:
        code = kTalvexErrProtocol;
        break;
    }
  }
  ::close(fd);
  return code;
}

// Runs the login exchange on a fresh connection: a hello, a challenge carrying salt and nonce, a
// proof from the derived key, and then the login result. On success the socket goes to the caller
// through fdOut; on any failure it is closed.
int Client::connectAndLogin(const std::string& host, uint16_t port, const std::string& mode,
                            const std::string& user, const std::string& password,
                            const std::string& serial, TalvexDeviceInfo* info, int* fdOut,
                            std::string* endpointText, std::string* why) {
  int fd = -1;
  int code = connectAny(host, port, &fd, endpointText, why);
  if (code != kTalvexOk) return code;
  int timeoutMs;
  {
    std::lock_guard<std::mutex> g(mu_);
    timeoutMs = connectTimeoutMs_;
  }
  auto closeWith = [&](int c) {
    ::close(fd);
    return c;
  };
  wire::FrameDecoder decoder;
  // Reads one frame and requires it to be of the given type; the decoder is shared between calls,
  // so bytes read ahead stay in it for the next call.
  auto receive = [&](wire::ServerMessageType want, wire::ServerMessage* reply) -> int {
    wire::Frame frame;
    switch (net::readFrame(fd, &decoder, &frame, net::nowMs() + timeoutMs, why)) {
      case net::ReadResult::Frame:
        break;
      case net::ReadResult::Timeout:
        return kTalvexErrTimeout;
      case net::ReadResult::Closed:
        return kTalvexErrConnect;
      case net::ReadResult::Failed:
        return kTalvexErrProtocol;
    }
    if (!wire::decodeServerMessage(frame, reply, why)) return kTalvexErrProtocol;
    if (reply->type != want) {
      *why = "unexpected answer during the login";
      return kTalvexErrProtocol;
    }
    return kTalvexOk;
  };

  wire::ClientMessage hello;
  hello.type = wire::ClientMessageType::Hello;
  hello.mode = mode;
  hello.user = user;
  hello.serial = serial;
  hello.pid = int64_t(::getpid());
  hello.encryptCode = info->encryptCode();
  std::vector<uint8_t> bytes = wire::encodeClientMessage(hello);
  if (!net::sendAll(fd, bytes.data(), bytes.size(), net::nowMs() + timeoutMs)) {
    *why = "send failed";
    return closeWith(kTalvexErrConnect);
  }
  wire::ServerMessage challenge;
  code = receive(wire::ServerMessageType::Challenge, &challenge);
  if (code != kTalvexOk) return closeWith(code);

  auth::Key key{};
  if (!auth::deriveKey(password, challenge.salt, &key)) {
    *why = "key derivation failed";
    return closeWith(kTalvexErrGeneral);
  }
  wire::ClientMessage login;
  login.type = wire::ClientMessageType::Login;
  login.clientNonce = auth::randomBytes(auth::kNonceBytes);
  login.proof = auth::proof(key, challenge.nonce, login.clientNonce, user);
  // The key is wiped as soon as the proof has been made.
  auth::wipe(key.data(), key.size());
  bytes = wire::encodeClientMessage(login);
  if (!net::sendAll(fd, bytes.data(), bytes.size(), net::nowMs() + timeoutMs)) {
    *why = "send failed";
    return closeWith(kTalvexErrConnect);
  }
  wire::ServerMessage result;
  // A recorder may hold back its answer (after failed logins): waited for
  // longer than it may hold it back, whatever the connection's time-out.
  timeoutMs = std::max(timeoutMs, wire::kLoginAnswerWaitMs);
  code = receive(wire::ServerMessageType::LoginResult, &result);
  if (code != kTalvexOk) return closeWith(code);
  if (result.result != 0) {
    *why = "refused by the recorder";
    return closeWith(result.result);
  }
  // Nothing may follow the login result before the client speaks.
  if (decoder.buffered() != 0) {
    *why = "unexpected bytes after the login";
    return closeWith(kTalvexErrProtocol);
  }
  fillDeviceInfo(result.device, info);
  *fdOut = fd;
  // An agent login still hands the socket back, and login treats kTalvexErrAgentLogin as success.
  return result.agent ? kTalvexErrAgentLogin : kTalvexOk;
}

// Returns a positive login id, or 0 on failure. Each failure writes its reason into info's message
// and sets *error (a null error pointer is allowed) and the last error.
int Client::login(const char* address, uint16_t port, const char* user, const char* password,
                  TalvexDeviceInfo* info, int* error, int mode) {
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  auto refuse = [&](int code, const char* why) {
    if (info != nullptr) info->setMessage(why);
    *error = code;
    t_lastError = code;
    return 0;
  };
  if (address == nullptr || user == nullptr || password == nullptr || info == nullptr) {
    return refuse(kTalvexErrBadArgument, "missing argument");
  }
  const size_t addressLength = strnlen(address, kTalvexMaxAddressLength + 1);
  const size_t userLength = strnlen(user, kTalvexMaxUserLength + 1);
  const size_t passwordLength = strnlen(password, kTalvexMaxPasswordLength + 1);
  if (addressLength == 0 || addressLength > kTalvexMaxAddressLength ||
      userLength > kTalvexMaxUserLength || passwordLength > kTalvexMaxPasswordLength) {
    return refuse(kTalvexErrBadArgument, "argument too long or empty");
  }
  if (mode != kTalvexLoginByAddress && mode != kTalvexLoginByCloud) {
    return refuse(kTalvexErrBadArgument, "unknown login mode");
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    // Checked here so an uninitialised client refuses before any network traffic, and again under
    // mu_ before registering, since cleanup may start in between.
    if (!initialised_ || cleaning_) return refuse(kTalvexErrNotInitialised, "not initialised");
  }
  const std::string text(address, addressLength);
  const std::string userName(user, userLength);
  // Copied so the copy can be wiped after use.
  std::string secret(password, passwordLength);

  std::string host, serial, why;
  int targetPort = port;
  int code = kTalvexOk;
  if (mode == kTalvexLoginByAddress) {
    host = text;
    if (port == 0) {
      code = kTalvexErrBadArgument;
      why = "port 0";
    }
  } else {
    serial = text;
    code = lookupSerial(serial, &host, &targetPort, &why);
  }
  int fd = -1;
  std::string endpoint;
  if (code == kTalvexOk) {
    code = connectAndLogin(host, uint16_t(targetPort), mode == kTalvexLoginByAddress ? "address" : "cloud",
                           userName, secret, serial, info, &fd, &endpoint, &why);
  }
  auth::wipe(&secret);
  const bool agent = code == kTalvexErrAgentLogin;
  if (code != kTalvexOk && !agent) {
    char text2[96];
    // The reason and the code together, such as "port 0 (N)" with N the numeric code.
    std::snprintf(text2, sizeof text2, "%s (%d)", why.c_str(), code);
    return refuse(code, text2);
  }

  auto login = std::make_shared<Login>();
  login->fd = fd;
  // A failed eventfd leaves wakeFd negative, which the check under mu_ refuses; the Login
  // destructor then closes the socket.
  login->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  login->port = targetPort;
  std::snprintf(login->address, sizeof login->address, "%s", endpoint.c_str());
  login->trace = std::getenv("TALVEX_TRACE") != nullptr;
  {
    std::lock_guard<std::mutex> g(mu_);
    login->observer = commandObserver_;
    if (!initialised_ || cleaning_ || login->wakeFd < 0) {
      return refuse(kTalvexErrNotInitialised, "not initialised");
    }
    login->id = g_nextLoginId.fetch_add(1);
    // The reader starts while mu_ is held, so if it ends at once, connectionEnded waits on mu_
    // until the login is in logins_.
    login->reader = std::thread(&Client::readerMain, this, login);
    login->readerId = login->reader.get_id();
    pthread_setname_np(login->reader.native_handle(), "talvex-login");
    logins_[login->id] = login;
  }
  *error = kTalvexOk;
  // A successful cloud login through an agent leaves its mark in the last error.
  t_lastError = agent ? kTalvexErrAgentLogin : kTalvexOk;
  return login->id;
}

int Client::setLoginParams(int loginId, int keepAliveSeconds, int deadSeconds) {
  if (keepAliveSeconds <= 0 || deadSeconds <= 0) return fail(kTalvexErrBadArgument);
  int error = kTalvexOk;
  std::shared_ptr<Login> login = findLogin(loginId, &error);
  if (!login) return fail(error);
  // Keep-alives go at least as often as a recorder expects to hear from a
  // client; a longer interval asked for is shortened to that.
  const int keep = std::min(keepAliveSeconds, wire::kMaxKeepAliveMs / 1000);
  // The answer to a keep-alive needs time to come back.
  const int dead = std::max(std::min(deadSeconds, 3600), keep + 1);
  // With keep 5, a dead time of 3 becomes max(3, 6) = 6, and 7200 becomes 3600.
  login->keepAliveMs = keep * 1000;
  login->deadMs = dead * 1000;
  // Wakes the reader so that its next wait uses the new intervals.
  login->wake();
  return ok();
}

std::shared_ptr<Client::Login> Client::findLogin(int loginId, int* error) {
  std::lock_guard<std::mutex> g(mu_);
  if (!initialised_) {
    *error = kTalvexErrNotInitialised;
    return nullptr;
  }
  auto it = logins_.find(loginId);
  if (it == logins_.end()) {
    *error = kTalvexErrBadHandle;
    return nullptr;
  }
  return it->second;
}

// ---- requests

bool Client::sendFrame(Login& login, const std::vector<uint8_t>& bytes, int timeoutMs) {
  // Runs sendFrameLocked under writeMu and wakes the reader after releasing it, when a new backlog
  // was started.
  bool wake = false;
  bool sent;
  {
    std::lock_guard<std::mutex> w(login.writeMu);
    sent = sendFrameLocked(login, bytes, timeoutMs, &wake);
  }
  if (wake) login.wake();
  return sent;
}

// Tries the socket directly only while nothing is queued, so a frame never overtakes older queued
// bytes; whatever the socket does not take is appended to unsent for the reader to flush.
bool Client::sendFrameLocked(Login& login, const std::vector<uint8_t>& bytes, int timeoutMs, bool* wake) {
  if (login.broken) return false;
  size_t off = 0;
  if (login.unsentPos == login.unsent.size()) {
    if (!sendSome(login.fd, bytes.data(), bytes.size(), &off)) login.broken = true;
    if (!login.broken && off == bytes.size()) return true;
  }
  // The backlog is capped at kMaxUnsent (4 MiB), counting this frame's remainder; going over
  // breaks the login rather than dropping part of a frame.
  if (!login.broken && login.unsent.size() - login.unsentPos + bytes.size() - off > kMaxUnsent) {
    login.broken = true;
  }
  if (login.broken) {
    // A frame cut off midway leaves the stream unusable: the login ends
    // (the reader reports it).
    ::shutdown(login.fd, SHUT_RDWR);
    return false;
  }
  // Only a new backlog sets the deadline and wakes the reader; appending keeps the existing
  // deadline, which belongs to the oldest bytes.
  if (login.unsentPos == login.unsent.size()) {
    login.unsent.clear();
    login.unsentPos = 0;
    login.unsentDeadline = net::nowMs() + timeoutMs;
    login.queued = true;
    *wake = true;
  }
  login.unsent.insert(login.unsent.end(), bytes.begin() + std::ptrdiff_t(off), bytes.end());
  return true;
}

// Called by the reader. With writable false it only checks the deadline; with true it also sends
// what the socket takes. It returns false once the login is broken, and sets *dueMs to the
// backlog's deadline, or INT64_MAX when the backlog is empty.
bool Client::flush(Login& login, int64_t now, bool writable, int64_t* dueMs, std::string* why) {
  std::lock_guard<std::mutex> w(login.writeMu);
  if (writable && !login.broken) {
    size_t sent = 0;
    if (!sendSome(login.fd, login.unsent.data() + login.unsentPos, login.unsent.size() - login.unsentPos,
                  &sent)) {
      login.broken = true;
    }
    login.unsentPos += sent;
  }
  if (login.broken) {
    *why = "send failed";
    return false;
  }
  if (login.unsentPos == login.unsent.size()) {
    login.unsent.clear();
    login.unsentPos = 0;
    login.queued = false;
    *dueMs = INT64_MAX;
    return true;
  }
  // A peer that takes nothing for so long is stalled.
  if (now >= login.unsentDeadline) {
    login.broken = true;
    *why = "the recorder takes nothing";
    return false;
  }
  *dueMs = login.unsentDeadline;
  return true;
}

// Registers a Pending under a fresh sequence number before sending, so a reply that arrives before
// sendFrame returns still finds its waiter; the entry is erased however the wait ends.
int Client::request(const std::shared_ptr<Login>& login, wire::ClientMessage m,
                    wire::ServerMessageType expect, int expectRecordSize, int timeoutMs,
                    wire::ServerMessage* reply) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto p = std::make_shared<Pending>();
  p->expect = expect;
  p->expectRecordSize = expectRecordSize;
  {
    std::lock_guard<std::mutex> g(login->mu);
    if (login->lost) return kTalvexErrDisconnected;
    if (login->stopping) return kTalvexErrBadHandle;
    m.seq = login->takeSeq();
    login->pending[m.seq] = p;
  }
  const bool sent = sendFrame(*login, wire::encodeClientMessage(m), timeoutMs);
  std::unique_lock<std::mutex> lk(login->mu);
  // A failed send skips the wait.
  if (sent) p->cv.wait_until(lk, until, [&] { return p->done || p->ended; });
  login->pending.erase(m.seq);
  if (p->done) {
    *reply = std::move(p->reply);
    return kTalvexOk;
  }
  // A login ended by its caller reports a bad handle; one lost with its connection reports a
  // disconnection.
  if (p->ended || login->lost) return login->stopping ? kTalvexErrBadHandle : kTalvexErrDisconnected;
  return sent ? kTalvexErrTimeout : kTalvexErrDisconnected;
}

int Client::getConfig(int loginId, int command, int channel, void* buffer, int size, int* returned,
                      int timeoutMs) {
  int recordSize = 0;
  // Only two configuration commands are known; each fixes the record size that the reply must have
  // and the buffer must hold.
  if (command == kTalvexConfigSystemFunctions) recordSize = int(TalvexSystemFunctions::kSize);
  else if (command == kTalvexConfigVgaResolution) recordSize = int(TalvexVgaResolution::kSize);
  else return fail(kTalvexErrBadArgument);
  if (buffer == nullptr || size < recordSize) return fail(kTalvexErrBadArgument);
  int error = kTalvexOk;
  std::shared_ptr<Login> login = findLogin(loginId, &error);
  if (!login) return fail(error);
  wire::ClientMessage m;
  m.type = wire::ClientMessageType::Config;
  m.command = command;
  m.channel = channel;
  wire::ServerMessage reply;
  const int code = request(login, m, wire::ServerMessageType::ConfigReply, recordSize,
                           clampTimeout(timeoutMs, 5000), &reply);
  if (code != kTalvexOk) return fail(code);
  if (reply.result != 0) return fail(reply.result);
  // The reader has checked the record's size against the query.
  std::memcpy(buffer, reply.raw.data(), size_t(recordSize));
  if (returned != nullptr) *returned = recordSize;
  return ok();
}

int Client::sendCommand(int loginId, const char* name, int commandId, int channel, const char* text,
                        int length, int timeoutMs) {
  if (name == nullptr || length < 0 || length > kTalvexMaxCommandLength ||
      (text == nullptr && length != 0)) {
    return fail(kTalvexErrBadArgument);
  }
  const size_t nameLength = strnlen(name, wire::kMaxNameLength + 1);
  if (nameLength == 0 || nameLength > wire::kMaxNameLength) return fail(kTalvexErrBadArgument);
  int error = kTalvexOk;
  std::shared_ptr<Login> login = findLogin(loginId, &error);
  if (!login) return fail(error);
  wire::ClientMessage m;
  m.type = wire::ClientMessageType::Command;
  m.name.assign(name, nameLength);
  m.commandId = commandId;
  m.channel = channel;
  if (length > 0) m.text.assign(text, text + length);
  // A zero or negative time-out means one second.
  const int timeout = clampTimeout(timeoutMs, 1000);
  bool wake = false;
  {
    // The connection's writer lock keeps the commands on the wire in the
    // order of their numbers. The command goes into the table before it is
    // sent, and the login's own lock is not held while the socket takes it:
    // the answer can come back before the send returns, and the reader
    // matches it without waiting for this thread.
    std::lock_guard<std::mutex> w(login->writeMu);
    {
      std::lock_guard<std::mutex> g(login->mu);
      if (login->lost) return fail(kTalvexErrDisconnected);
      if (login->stopping) return fail(kTalvexErrBadHandle);
      m.seq = login->takeSeq();
      // A recorder that reads but never answers cannot grow the table.
      if (login->commands.size() >= kMaxOutstandingCommands) {
        // A deadline of 0 and an expiryAt of 0 make the reader time out the oldest command on its
        // next turn.
        login->commands.front().deadlineMs = 0;
        login->expiryAt = 0;
        wake = true;
      }
      const int64_t deadline = net::nowMs() + timeout;
      login->commands.push_back({m.seq, deadline});
      if (deadline < login->expiryAt) {
        login->expiryAt = deadline;
        wake = true;
      }
    }
    if (!sendFrameLocked(*login, wire::encodeClientMessage(m), timeout, &wake)) {
      // Refused and never told, unless the login's end has told it already
      // (then it is the login's loss that the caller hears of, once).
      std::lock_guard<std::mutex> g(login->mu);
      auto& c = login->commands;
      const auto it = std::find_if(c.begin(), c.end(), [&](const Login::Command& x) { return x.seq == m.seq; });
      if (it != c.end()) {
        c.erase(it);
        return fail(kTalvexErrDisconnected);
      }
    }
  }
  // The reader plans its next look at the time-outs.
  if (wake) login->wake();
  return ok();
}

// ---- live view

int Client::startRealPlay(int loginId, const TalvexRealPlayRequest* req, int /*flag*/) {
  if (req == nullptr) return fail(kTalvexErrBadArgument);
  int error = kTalvexOk;
  std::shared_ptr<Login> login = findLogin(loginId, &error);
  if (!login) return fail(error);
  wire::ClientMessage m;
  m.type = wire::ClientMessageType::LiveStart;
  m.channel = req->channel();
  m.streamType = req->streamType();
  m.liveMode = req->mode();
  wire::ServerMessage reply;
  const int code = request(login, m, wire::ServerMessageType::LiveReply, -1, kLiveStartTimeoutMs,
                           &reply);
  if (code != kTalvexOk) return fail(code);
  if (reply.result != 0) return fail(reply.result);
  auto view = std::make_shared<LiveView>();
  view->stream = reply.stream;
  view->login = login;
  {
    // Client::mu_ is taken before Login::mu, the same order stopRealPlay and endLogin use.
    std::lock_guard<std::mutex> g(mu_);
    std::lock_guard<std::mutex> l(login->mu);
    if (login->lost || login->stopping) return fail(kTalvexErrDisconnected);
    if (login->streams.count(reply.stream) != 0) {
      // The recorder gave a stream id that is in use: it is not to be trusted.
      login->lost = true;
      ::shutdown(login->fd, SHUT_RDWR);
      return fail(kTalvexErrProtocol);
    }
    view->handle = g_nextLiveHandle.fetch_add(1);
    login->streams[reply.stream] = view;
    ++login->streamsChanged;
    liveViews_[view->handle] = view;
  }
  // ok only sets the last error; the handle is what is returned.
  ok();
  return view->handle;
}

int Client::setRealDataCallback(int handle, TalvexRealDataCallback callback, void* user) {
  if (callback == nullptr) return fail(kTalvexErrBadArgument);
  std::shared_ptr<LiveView> view;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = liveViews_.find(handle);
    if (it == liveViews_.end()) return fail(kTalvexErrBadHandle);
    view = it->second;
  }
  view->slot.set(callback, user);
  return ok();
}

int Client::removeRealDataCallback(int handle, TalvexRealDataCallback callback, void* user) {
  std::shared_ptr<LiveView> view;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = liveViews_.find(handle);
    if (it == liveViews_.end()) return fail(kTalvexErrBadHandle);
    view = it->second;
  }
  // Removing a pair other than the current callback is refused as a bad argument.
  return view->slot.remove(callback, user) ? ok() : fail(kTalvexErrBadArgument);
}

// Unregisters the view from both tables under the locks, then closes its slot outside them, which
// waits for any call in progress, and only then tells the recorder; a lost or stopping login is
// not told.
int Client::stopRealPlay(int handle, int /*flag*/) {
  std::shared_ptr<LiveView> view;
  std::shared_ptr<Login> login;
  bool say = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto it = liveViews_.find(handle);
    if (it == liveViews_.end()) return fail(kTalvexErrBadHandle);
    view = it->second;
    liveViews_.erase(it);
    login = view->login.lock();
    if (login) {
      std::lock_guard<std::mutex> l(login->mu);
      login->streams.erase(view->stream);
      ++login->streamsChanged;
      say = !login->lost && !login->stopping;
    }
  }
  view->slot.close();
  if (say) {
    wire::ClientMessage m;
    m.type = wire::ClientMessageType::LiveStop;
    m.stream = view->stream;
    // The goodbye uses a short time-out, and its result is ignored, since the view is already gone
    // locally.
    sendFrame(*login, wire::encodeClientMessage(m), kGoodbyeTimeoutMs);
  }
  return ok();
}

// ---- ending

void Client::endLogin(const std::shared_ptr<Login>& login, std::unique_lock<std::mutex>& lk) {
  // lk holds mu_; the login is out of logins_ already.
  {
    // Ends a login already removed from logins_, with mu_ held through lk. It refuses new work,
    // waits out a disconnect callback in progress, releases views and waiters, says goodbye, stops
    // the reader, and then joins or parks it; lk is held again on return.
    std::lock_guard<std::mutex> l(login->mu);
    // Set first, so new requests are refused and the reader leaves its loop at its next check.
    login->stopping = true;
  }
  const bool onReader = login->readerId == std::this_thread::get_id();
  // Waits until a disconnect callback running for this login returns, unless this is the login's
  // own reader, which would be waiting on itself.
  cv_.wait(lk, [&] { return !login->disconnectRunning || onReader; });
  std::vector<std::shared_ptr<LiveView>> views;
  bool say = false;
  {
    std::lock_guard<std::mutex> l(login->mu);
    for (auto& [stream, view] : login->streams) {
      views.push_back(view);
      liveViews_.erase(view->handle);
    }
    login->streams.clear();
    ++login->streamsChanged;
    for (auto& [seq, p] : login->pending) {
      p->ended = true;
      p->cv.notify_all();
    }
    // A lost connection gets no logout message.
    say = !login->lost;
  }
  // mu_ is released before closing slots, sending and joining, because the reader takes mu_ in
  // connectionEnded and the join would otherwise never return.
  lk.unlock();
  for (auto& v : views) v->slot.close();
  if (say) {
    wire::ClientMessage m;
    m.type = wire::ClientMessageType::Logout;
    sendFrame(*login, wire::encodeClientMessage(m), kGoodbyeTimeoutMs);
  }
  ::shutdown(login->fd, SHUT_RDWR);
  login->wake();
  std::thread t = std::move(login->reader);
  // A reader cannot join itself, so its thread is parked for cleanup to join.
  if (onReader) {
    lk.lock();
    parked_.push_back(std::move(t));
    return;
  }
  if (t.joinable()) t.join();
  lk.lock();
}

int Client::logout(int loginId) {
  std::unique_lock<std::mutex> lk(mu_);
  if (!initialised_) return fail(kTalvexErrNotInitialised);
  auto it = logins_.find(loginId);
  if (it == logins_.end()) return fail(kTalvexErrBadHandle);
  std::shared_ptr<Login> login = it->second;
  logins_.erase(it);
  endLogin(login, lk);
  return ok();
}

// Refused on a reader thread of this client, since it joins every reader. It ends each login in
// turn, re-reading logins_ each time because endLogin drops mu_ while joining. It then closes any
// views left, joins parked readers and resets every setting to its default.
bool Client::cleanup() {
  if (t_readerOf == this) {
    t_lastError = kTalvexErrBusy;
    return false;
  }
  std::unique_lock<std::mutex> lk(mu_);
  cleaning_ = true;
  while (!logins_.empty()) {
    std::shared_ptr<Login> login = logins_.begin()->second;
    logins_.erase(logins_.begin());
    endLogin(login, lk);
  }
  std::vector<std::shared_ptr<LiveView>> views;
  for (auto& [handle, view] : liveViews_) views.push_back(view);
  liveViews_.clear();
  std::vector<std::thread> parked = std::move(parked_);
  parked_.clear();
  lk.unlock();
  for (auto& v : views) v->slot.close();
  for (auto& t : parked) {
    if (t.joinable()) t.join();
  }
  lk.lock();
  initialised_ = false;
  cleaning_ = false;
  disconnect_ = nullptr;
  disconnectUser_ = nullptr;
  initFlag_ = 0;
  appInfoSet_ = false;
  p2p_ = Target();
  // Defaults: a 3-second connect time-out and one try.
  connectTimeoutMs_ = 3000;
  connectTries_ = 1;
  t_lastError = kTalvexOk;
  return true;
}

void Client::setCommandObserver(CommandObserver observer) {
  std::lock_guard<std::mutex> g(mu_);
  commandObserver_ = std::move(observer);
}

// Counts threads still to be joined: parked readers plus the readers of logins still open.
size_t Client::unjoinedThreads() const {
  std::lock_guard<std::mutex> g(mu_);
  size_t n = parked_.size();
  for (const auto& [id, login] : logins_) n += login->reader.joinable() ? 1 : 0;
  return n;
}

// ---- the reader thread of a login

// The live view the last media frame went to, kept while the login's views
// stay as they are: a frame needs no lock on the login.
struct Client::ViewCache {
  // UINT64_MAX never equals streamsChanged, which starts at 0, so the first media frame always
  // looks its view up.
  uint64_t version = UINT64_MAX;
  uint32_t stream = 0;
  std::shared_ptr<LiveView> view;
  bool entered = false;  // the view's slot, until the batch ends

  void leave() {
    if (entered) view->slot.leave();
    entered = false;
  }
};

void Client::tellCommand(const Login& login, int result) {
  if (login.trace && result != kTalvexOk) {
    std::fprintf(stderr, "talvex: login %d: command ended with %d\n", login.id, result);
  }
  if (login.observer) login.observer(login.id, result);
}

// Returns the stored time at once while it is still in the future. Otherwise it removes every
// command whose deadline has passed, then stores and returns the earliest deadline left (INT64_MAX
// if none). Each removed command is reported as a time-out after the lock is released.
int64_t Client::expireCommands(Login& login, int64_t now) {
  if (now < login.expiryAt) return login.expiryAt;
  int expired = 0;
  int64_t next = INT64_MAX;
  {
    std::lock_guard<std::mutex> g(login.mu);
    auto& c = login.commands;
    const auto end = std::remove_if(c.begin(), c.end(), [&](const Login::Command& x) {
      if (x.deadlineMs > now) return false;
      ++expired;
      return true;
    });
    c.erase(end, c.end());
    for (const Login::Command& x : c) next = std::min(next, x.deadlineMs);
    login.expiryAt = next;
  }
  // The observer runs with no lock held.
  for (int i = 0; i < expired; ++i) tellCommand(login, kTalvexErrTimeout);
  return next;
}

// Each turn checks for silence beyond deadMs and sends a ping once keepAliveMs has passed. It then
// takes the nearest deadline among ping, silence, command expiry and backlog, polls the socket and
// eventfd until then, flushes on POLLOUT and decodes what was read. Any failure breaks the loop,
// and connectionEnded reports why.
void Client::readerMain(std::shared_ptr<Login> login) {
  // Marks this thread so that cleanup and the destructor can tell they are running on a reader.
  t_readerOf = this;
  wire::FrameDecoder decoder;
  ViewCache cache;
  // The clock is read once a turn, after the wait; the frames of a turn
  // share the reading.
  int64_t now = net::nowMs();
  int64_t lastFrame = now;
  int64_t lastPing = now;
  // While data keeps coming the next read goes without waiting first; one
  // that finds nothing sends the reader back to its wait.
  bool readAgain = false;
  std::string why;
  for (;;) {
    if (login->stopping) break;
    const int keep = login->keepAliveMs;
    const int dead = login->deadMs;
    if (now - lastFrame >= dead) {
      why = "the recorder went silent";
      break;
    }
    if (now - lastPing >= keep) {
      lastPing = now;
      wire::ClientMessage ping;
      ping.type = wire::ClientMessageType::Ping;
      if (!sendFrame(*login, wire::encodeClientMessage(ping), keep)) {
        why = "keep-alive could not be sent";
        break;
      }
    }
    int64_t until = std::min(lastPing + keep, lastFrame + dead);
    until = std::min(until, expireCommands(*login, now));
    const bool queued = login->queued;
    if (queued) {
      int64_t due = INT64_MAX;
      if (!flush(*login, now, false, &due, &why)) break;
      until = std::min(until, due);
    }
    pollfd fds[2] = {{login->fd, short(POLLIN | (queued ? POLLOUT : 0)), 0}, {login->wakeFd, POLLIN, 0}};
    int r = 1;
    // After a read that returned data, poll is skipped and the socket is read again; if nothing is
    // there, recv gives EAGAIN and the next turn polls. The poll waits until the nearest deadline
    // plus 1 ms, clamped to 0..60000, so a deadline 250 ms away polls for 251 ms and has passed
    // when poll times out.
    if (readAgain && !queued) fds[0].revents = POLLIN;
    else r = ::poll(fds, 2, int(std::clamp<int64_t>(until - now + 1, 0, 60000)));
    readAgain = false;
    now = net::nowMs();
    if (r < 0) {
      if (errno == EINTR) continue;
      why = "poll failed";
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      uint64_t v;
      // Draining the eventfd resets its counter, so the next poll waits again.
      [[maybe_unused]] ssize_t n = ::read(login->wakeFd, &v, sizeof v);
    }
    if ((fds[0].revents & POLLOUT) != 0) {
      int64_t due = INT64_MAX;
      if (!flush(*login, now, true, &due, &why)) break;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    // Straight from the socket into the decoder: the only copy a frame gets.
    size_t room = 0;
    uint8_t* at = decoder.space(&room);
    const ssize_t n = ::recv(login->fd, at, room, 0);
    if (n == 0) {
      why = "connection closed by the recorder";
      break;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      why = std::string("connection broken: ") + std::strerror(errno);
      break;
    }
    decoder.commit(size_t(n));
    readAgain = true;
    bool end = false;
    for (;;) {
      wire::FrameView frame;
      const wire::FrameDecoder::Result res = decoder.nextView(&frame);
      if (res == wire::FrameDecoder::Result::NeedMore) break;
      if (res == wire::FrameDecoder::Result::Failed) {
        why = "bad frame from the recorder: " + decoder.error();
        end = true;
        break;
      }
      // Any complete frame counts as a sign of life.
      lastFrame = now;
      if (!handleFrame(*login, frame, cache, &why)) {
        end = true;
        break;
      }
      if (login->stopping) break;
    }
    // The slot is left after each batch, so a remover waiting on it is held back no longer than
    // one batch.
    cache.leave();
    if (end) break;
  }
  cache.leave();
  cache.view.reset();
  connectionEnded(login, why);
}

// Media frames go to the cached view's callback with no login lock taken. Other frames are decoded
// and matched by sequence number, first to a waiting request and then to an outstanding command.
// Returns false with why set when the recorder breaks the protocol.
bool Client::handleFrame(Login& login, const wire::FrameView& frame, ViewCache& cache,
                         std::string* why) {
  if (frame.header.kind == wire::kKindMedia) {
    const uint64_t version = login.streamsChanged.load();
    // The view is looked up again only when the streams table has changed or the stream id differs
    // from the last frame's.
    if (version != cache.version || frame.header.stream != cache.stream) {
      cache.leave();
      std::lock_guard<std::mutex> g(login.mu);
      auto it = login.streams.find(frame.header.stream);
      cache.view = it != login.streams.end() ? it->second : nullptr;
      cache.stream = frame.header.stream;
      // The version is read again under the lock, so it matches the table as it was looked up.
      cache.version = login.streamsChanged.load();
    }
    // Data of a live view that was stopped a moment ago is dropped (its
    // slot is closed before the view leaves the table).
    if (cache.view) {
      if (!cache.entered) cache.view->slot.enter();
      cache.entered = true;
      cache.view->slot.invoke(cache.view->handle, const_cast<uint8_t*>(frame.raw),
                              int(frame.header.rawLength));
    }
    return true;
  }
  wire::Frame f;
  f.header = frame.header;
  // Copied into an owning wire::Frame for decodeServerMessage.
  f.json.assign(reinterpret_cast<const char*>(frame.json), frame.header.jsonLength);
  f.raw.assign(frame.raw, frame.raw + frame.header.rawLength);
  wire::ServerMessage m;
  if (!wire::decodeServerMessage(f, &m, why)) return false;
  switch (m.type) {
    case wire::ServerMessageType::Pong:
      return true;
    case wire::ServerMessageType::ConfigReply:
    case wire::ServerMessageType::LiveReply:
    case wire::ServerMessageType::CommandReply: {
      std::unique_lock<std::mutex> g(login.mu);
      auto it = login.pending.find(m.seq);
      if (it == login.pending.end()) {
        auto& c = login.commands;
        auto cmd = std::find_if(c.begin(), c.end(), [&](const Login::Command& x) { return x.seq == m.seq; });
        // An answer that comes after its request gave up is dropped.
        if (cmd == c.end()) return true;
        // An outstanding command accepts only a command reply.
        if (m.type != wire::ServerMessageType::CommandReply) {
          *why = "answer of the wrong kind";
          return false;
        }
        c.erase(cmd);
        g.unlock();
        tellCommand(login, m.result);
        return true;
      }
      Pending& p = *it->second;
      // A reply of another type than the request expects, or a second reply to the same request,
      // ends the connection.
      if (p.expect != m.type || p.done) {
        *why = "answer of the wrong kind";
        return false;
      }
      if (m.type == wire::ServerMessageType::ConfigReply && !recordFitsQuery(m, p.expectRecordSize)) {
        *why = "configuration record of the wrong size";
        return false;
      }
      p.reply = std::move(m);
      p.done = true;
      p.cv.notify_all();
      return true;
    }
    default:
      *why = "unexpected message after the login";
      return false;
  }
}

// Marks the login lost and wakes its waiters, then calls the disconnect callback with no lock
// held. The callback is skipped when the caller is ending the login or the client is not
// initialised or is cleaning up. disconnectRunning brackets the call so that endLogin can wait for
// it.
void Client::connectionEnded(const std::shared_ptr<Login>& login, const std::string& why) {
  TalvexDisconnectCallback cb = nullptr;
  void* user = nullptr;
  size_t unanswered = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    {
      std::lock_guard<std::mutex> l(login->mu);
      login->lost = true;
      for (auto& [seq, p] : login->pending) {
        p->ended = true;
        p->cv.notify_all();
      }
      unanswered = login->commands.size();
      login->commands.clear();
    }
    if (!login->stopping && initialised_ && !cleaning_ && disconnect_ != nullptr) {
      cb = disconnect_;
      user = disconnectUser_;
      login->disconnectRunning = true;
    }
  }
  // Writers blocked on a dead peer give up at once.
  ::shutdown(login->fd, SHUT_RDWR);
  // Each command still outstanding is reported once, as disconnected.
  for (size_t i = 0; i < unanswered; ++i) tellCommand(*login, kTalvexErrDisconnected);
  if (cb == nullptr) return;
  if (login->trace) std::fprintf(stderr, "talvex: login %d lost: %s\n", login->id, why.c_str());
  cb(login->id, login->address, login->port, user);
  std::lock_guard<std::mutex> g(mu_);
  login->disconnectRunning = false;
  cv_.notify_all();
}

}  // namespace talvex
