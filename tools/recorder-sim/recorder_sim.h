// recorder-sim: our recorder simulator, the only peer the network layer
// (platform/talvex) talks to. A Simulator runs one or more recorders, each
// listening on a loopback port of its own, and optionally the peer-to-peer
// server that maps cloud serials to them.
//
// A recorder logs users in by challenge and response (it keeps a key
// derived from each password, never the password on the wire), reports its
// channel counts, its system functions (with the remote-control byte) and
// its screen size, plays a recording in the recorder stream format on its
// live channel (numbered after the camera channels: cameraChannels +
// extraChannels), and logs every command with the process id the client
// claims, its bytes escaped so that a log line holds one command. Switches
// make it fail the way the remote control must handle: each login error
// code, an agent login, configuration failures, live view refused, a
// dropped connection, a resolution change; test hooks make it a hostile
// peer.
//
//   recsim::Simulator sim;
//   recsim::RecorderConfig rc;
//   rc.users = {{"admin", "secret"}};
//   int r = sim.addRecorder(rc, &err);
//   sim.startP2p(0, &err);
//   ... talvex_login("127.0.0.1", sim.port(r), "admin", "secret", ...)
//   sim.waitForCommands(1, 5000); sim.commands()[0].text ...
//
// Every thread of the simulator is joined by stop() (or the destructor).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recsim {

struct User {
  std::string name;
  std::string password;
};

struct RecorderConfig {
  std::string serial = "QS00000001";
  std::string model = "recorder-sim";
  std::string version = "1.0";
  std::string message = "OK";       // the recorder's word in the login record
  uint16_t port = 0;                // 0: any free port
  std::vector<User> users;          // none: "admin" with an empty password
  int cameraChannels = 4;
  int extraChannels = 0;
  int alarmInputs = 4;
  int alarmOutputs = 1;
  bool remoteControl = true;
  int screenWidth = 1920;
  int screenHeight = 1080;
  int loginError = 0;                 // answer every login with this code
  bool agent = false;                 // cloud logins come through an agent
  std::map<int, int> configErrors;    // query -> error code answered
  std::map<int, int> configDelayMs;   // query -> answered this much later
  int commandDelayMs = 0;             // every command answered this much later
  int liveError = 0;                  // refuse live view with this code
  int dropAfterMs = 0;                // end each login this long after it began
  bool dropAtLive = false;            // a live view request ends the connection
  int resolutionChangeAfterMs = 0;    // from the recorder's start
  int changedWidth = 1280;
  int changedHeight = 720;
  // The live channel's recording, in the recorder stream format; when null
  // one is made with the stream writer from the three values below.
  std::shared_ptr<const std::vector<uint8_t>> stream;
  int videoWidth = 352;
  int videoHeight = 288;
  int videoSeconds = 2;
  bool paced = true;                  // at the recording's frame rate; else as fast as taken
};

struct LoggedCommand {
  int recorder = 0;
  int session = 0;
  int64_t pid = 0;                    // the process id the client claims (not checked)
  std::string user;
  std::string name;
  int32_t id = 0;
  int32_t channel = 0;
  std::vector<uint8_t> text;          // byte for byte as received
  int64_t receivedUs = 0;             // CLOCK_MONOTONIC
  std::string time;                   // local wall-clock time, for the log
};

// What one simulator keeps at most. Connections that have not logged in
// yet wait at most handshakeMs; when maxWaiting of them wait, a new one
// takes the place of the oldest (silent ones first). Only logged-in sessions count toward
// maxSessions. The command log keeps the newest commands within both
// bounds; the log file starts again when it passes logFileBytes (when it
// is a regular file) and writes at most loggedTextBytes of each command.
// A failed login from an address is answered later each time:
// firstLoginDelayMs after the second, doubling up to maxLoginDelayMs;
// failures are forgotten a minute after the last one and at a login. The
// default stays below what a client waits for a login's answer
// (talvex::wire::kMaxLoginHoldBackMs), so a wrong password is always told
// as one; a test may set more to see a client time out.
// A logged-in session that sends nothing for idleMs (no command, no query,
// no keep-alive) is closed; the default is far above the longest interval
// of a client's keep-alives (talvex::wire::kMaxKeepAliveMs).
// The bytes waiting to go out, answers and live data, are bounded per
// session (its requests are not read while it holds 1 MiB, live data stops
// there) and over all sessions together by maxQueuedBytes: nothing is
// queued that would take the total past it; the session waits instead. While
// the total is at its bound, a session whose client has taken none of its
// bytes for stallMs is closed, giving its room to the clients that read.
struct SimLimits {
  int maxSessions = 64;
  int maxWaiting = 128;
  int handshakeMs = 5000;
  size_t keptCommands = 10000;
  size_t keptBytes = 16u << 20;
  size_t logFileBytes = 64u << 20;
  size_t loggedTextBytes = 4096;
  int firstLoginDelayMs = 250;
  int maxLoginDelayMs = 2000;
  int idleMs = 180000;
  size_t maxQueuedBytes = 64u << 20;
  int stallMs = 2000;
};

// How long a failed login is held back after this many earlier ones.
int64_t failedLoginDelayMs(int earlierFailures, const SimLimits& limits);

struct SessionInfo {
  int recorder = 0;
  int session = 0;
  std::string user;
  std::string mode;                   // "address" or "cloud"
  int64_t pid = 0;
  int32_t encryptCode = 0;
};

class Simulator {
 public:
  // Listens on this address (loopback unless QUILLET_ALLOW_REMOTE=1).
  explicit Simulator(std::string listenAddress = "127.0.0.1", SimLimits limits = SimLimits());
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Adds a recorder and starts listening; its index, or -1 with the reason.
  int addRecorder(const RecorderConfig& config, std::string* error);
  // Starts the peer-to-peer server (port 0: any free port).
  bool startP2p(uint16_t port, std::string* error);
  // Closes every connection and joins every thread.
  void stop();

  int recorderCount() const;
  uint16_t port(int recorder) const;
  uint16_t p2pPort() const;
  std::string serial(int recorder) const;
  // The live channel's number.
  int liveChannel(int recorder) const;
  // The recording the live channel plays.
  std::shared_ptr<const std::vector<uint8_t>> liveStream(int recorder) const;

  // The command log: the commands received, in order (the newest within
  // the limits). waitForCommands counts every one received;
  // droppedCommands those the log no longer keeps.
  std::vector<LoggedCommand> commands() const;
  bool waitForCommands(size_t n, int timeoutMs) const;
  size_t droppedCommands() const;
  // Also writes each command to this file as one line: the fields (name
  // and user escaped, "pid=N(claimed)"), then "text=" and the command's
  // bytes escaped (escapeCommandText).
  void setCommandLog(std::FILE* file);
  // Called on the session's thread for each command, after it is logged.
  void setCommandObserver(std::function<void(const LoggedCommand&)> observer);

  // Sessions now logged in.
  std::vector<SessionInfo> sessions(int recorder) const;
  bool waitForSessions(int recorder, size_t n, int timeoutMs) const;
  uint64_t mediaFramesSent() const;
  // Command answers sent (a delayed one counts once it has gone out).
  uint64_t commandsAnswered() const;
  // Bytes waiting to go out over all sessions, now and at most so far.
  size_t queuedBytes() const { return queued_; }
  size_t peakQueuedBytes() const { return peakQueued_; }
  // Sessions closed because their client took nothing while the total was
  // at its bound.
  uint64_t stalledSessionsClosed() const { return stalledClosed_; }

  // Changes taking effect at once, for tests.
  void setResolution(int recorder, int width, int height);
  void setLoginError(int recorder, int code);
  void setConfigError(int recorder, int query, int code);
  void setCommandDelay(int recorder, int ms);
  // While on, the answers to commands and queries are held, in their order,
  // and nothing sent after them overtakes them; turned off, those held go
  // out at once. A test sees what its client does while it has no answer
  // without racing a delay against a time-out.
  void holdAnswers(int recorder, bool on);
  void setLiveError(int recorder, int code);
  void setRemoteControl(int recorder, bool on);
  void setAgent(int recorder, bool on);
  void dropConnections(int recorder);
  // Hostile peer: raw bytes sent as they are to every logged-in session of
  // the recorder; a stall (no more reading or writing); records one byte
  // short of their size.
  void injectRaw(int recorder, const std::vector<uint8_t>& bytes);
  void setStalled(int recorder, bool on);
  void setShortRecords(int recorder, bool on);

  struct Recorder;
  struct Session;

 private:
  bool listenOn(uint16_t port, int* fd, uint16_t* bound, std::string* error);
  void acceptLoop(int listenFd, int recorder);
  void sessionMain(std::shared_ptr<Session> s);
  void p2pSessionMain(std::shared_ptr<Session> s);
  void logCommand(LoggedCommand c);
  void wakeSessions(int recorder);
  Recorder* recorderAt(int index) const;

  std::string listenAddress_;
  int stopFd_ = -1;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Recorder>> recorders_;
  int p2pFd_ = -1;
  uint16_t p2pPort_ = 0;
  std::vector<std::thread> acceptors_;
  std::vector<std::shared_ptr<Session>> sessions_;
  int nextSession_ = 1;
  struct FailedLogins {
    int count = 0;
    int64_t lastMs = 0;
  };
  // The delay before answering a failed login from this address (and counts it).
  int64_t holdBackFailedLogin(const std::string& address);
  void succeededLogin(const std::string& address);
  void writeCommandLog(const LoggedCommand& c);
  // Adds n bytes to the total queued unless that takes it past its bound;
  // a refusal marks the total as full unless `optional` (more than the
  // caller needs was asked for).
  bool reserveQueued(size_t n, bool optional = false);
  // Raises the peak of the total to `total` when that is higher.
  void notePeakQueued(size_t total);
  // Gives back what sessions have ended with (allocator pools).
  void releaseFreedMemory();

  const SimLimits limits_;
  std::deque<LoggedCommand> commands_;
  size_t keptBytes_ = 0;
  size_t commandsTotal_ = 0;
  size_t commandsDropped_ = 0;
  std::FILE* commandLog_ = nullptr;
  size_t commandLogBytes_ = 0;
  size_t commandsLogged_ = 0;
  std::map<std::string, FailedLogins> failedLogins_;
  std::function<void(const LoggedCommand&)> observer_;
  std::vector<uint8_t> secret_;  // makes the salts of unknown users
  std::atomic<uint64_t> mediaFrames_{0};  // added to once a session's turn, without the lock
  uint64_t commandsAnswered_ = 0;
  std::atomic<size_t> queued_{0};
  std::atomic<size_t> peakQueued_{0};
  std::atomic<int64_t> lastFullMs_{-1};      // when a reservation last failed
  std::atomic<uint64_t> stalledClosed_{0};
};

// Text from the wire made safe for one field of a log line.
std::string escapeLogText(const std::string& text);
// A command's bytes made safe for the end of a log line and a terminal:
// printable ASCII and spaces as they are; a backslash, line feed, carriage
// return and tab as \\, \n, \r, \t; every other byte (other control
// bytes, escape sequences' ESC, DEL, bytes past ASCII) as \xNN.
std::string escapeCommandText(const uint8_t* bytes, size_t n);

// A peer for tests of the client against bad behaviour during the login:
// accepts connections on a loopback port and hands each to a script run on
// a thread of its own.
class RawPeer {
 public:
  // fd: the accepted connection; stopFd becomes readable when the peer
  // is being destroyed (scripts that wait poll it too).
  using Script = std::function<void(int fd, int stopFd)>;
  explicit RawPeer(Script script);
  ~RawPeer();  // closes and joins
  uint16_t port() const { return port_; }
  int connections() const;

 private:
  void acceptLoop();
  Script script_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  int connections_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> scripts_;
};

// Helpers for RawPeer scripts. rawRead takes what the client sends until at
// least n bytes came, the client closed, the stop or the time-out; rawWrite sends
// all (false when the client is gone); rawWait waits for the stop or the
// time-out.
std::vector<uint8_t> rawRead(int fd, int stopFd, size_t n, int timeoutMs);
bool rawWrite(int fd, const std::vector<uint8_t>& bytes);
void rawWait(int stopFd, int timeoutMs);

}  // namespace recsim
