// The client behind the function table: logins, their connections and
// reader threads, requests with time-outs, live views and their callbacks.
// The process has one (talvex_client_functions); tests may make more.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/talvex/talvex.h"
#include "platform/talvex/wire.h"

namespace talvex {

// The calling thread's last error.
int lastError();
void setLastError(int code);

// The login record from the recorder's description of itself: texts cut to
// their fields (always NUL-terminated), counts at their offsets. The
// caller's client options (offsets 704..831) stay as they are.
void fillDeviceInfo(const wire::DeviceDescription& d, TalvexDeviceInfo* info);
// A configuration answer's record has exactly the size of its query's record.
bool recordFitsQuery(const wire::ServerMessage& reply, int expectedSize);

class Client {
 public:
  Client();
  ~Client();  // cleanup()
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int setP2pServer(int kind, const char* address, int port);
  bool init(TalvexDisconnectCallback callback, void* user);
  int setInitFlag(int flag);
  int initAppInfo(const TalvexAppInfo* info);
  int setConnectParams(int timeoutMs, int tries);
  int login(const char* address, uint16_t port, const char* user, const char* password,
            TalvexDeviceInfo* info, int* error, int mode);
  int setLoginParams(int loginId, int keepAliveSeconds, int deadSeconds);
  int getConfig(int loginId, int command, int channel, void* buffer, int size, int* returned,
                int timeoutMs);
  int startRealPlay(int loginId, const TalvexRealPlayRequest* request, int flag);
  int setRealDataCallback(int handle, TalvexRealDataCallback callback, void* user);
  int removeRealDataCallback(int handle, TalvexRealDataCallback callback, void* user);
  int stopRealPlay(int handle, int flag);
  int sendCommand(int loginId, const char* name, int commandId, int channel, const char* text,
                  int length, int timeoutMs);
  int logout(int loginId);
  bool cleanup();

  // For tests: reader threads started and not yet joined.
  size_t unjoinedThreads() const;

  // A command returns once its connection has it; its outcome comes later,
  // on the login's reader thread: the recorder's answer, kTalvexErrTimeout
  // when none came within the command's time-out, or kTalvexErrDisconnected
  // when the login ended first. Logins made after the call are told.
  using CommandObserver = std::function<void(int loginId, int result)>;
  void setCommandObserver(CommandObserver observer);

  struct Login;
  struct LiveView;
  struct Pending;

 private:
  struct Target {
    std::string host;
    int port = 0;
  };

  int connectAndLogin(const std::string& host, uint16_t port, const std::string& mode,
                      const std::string& user, const std::string& password,
                      const std::string& serial, TalvexDeviceInfo* info, int* fd,
                      std::string* endpointText, std::string* why);
  int lookupSerial(const std::string& serial, std::string* host, int* port, std::string* why);
  int connectAny(const std::string& host, uint16_t port, int* fd, std::string* endpointText,
                 std::string* why);

  std::shared_ptr<Login> findLogin(int loginId, int* error);
  int request(const std::shared_ptr<Login>& login, wire::ClientMessage m,
              wire::ServerMessageType expect, int expectRecordSize, int timeoutMs,
              wire::ServerMessage* reply);
  // Hands a frame to the login's connection: written at once when nothing
  // waits before it, else queued for the reader to write. False when the
  // login cannot send any more (it ends; the reader reports it).
  bool sendFrame(Login& login, const std::vector<uint8_t>& bytes, int timeoutMs);
  // The same with the login's writer lock held; *wake when the reader is to
  // look at the queue.
  bool sendFrameLocked(Login& login, const std::vector<uint8_t>& bytes, int timeoutMs, bool* wake);
  // On the reader: writes what waits. False when the login cannot send.
  bool flush(Login& login, int64_t now, bool writable, int64_t* dueMs, std::string* why);
  // On the reader: commands past their time-out are told as timed out.
  int64_t expireCommands(Login& login, int64_t now);
  void tellCommand(const Login& login, int result);
  // Ends a login taken out of the tables: waits for its disconnect callback,
  // closes its live views, says goodbye, joins (or parks) its thread.
  void endLogin(const std::shared_ptr<Login>& login, std::unique_lock<std::mutex>& lk);

  struct ViewCache;
  void readerMain(std::shared_ptr<Login> login);
  // False when the frame ends the login (protocol error).
  bool handleFrame(Login& login, const wire::FrameView& frame, ViewCache& cache, std::string* why);
  void connectionEnded(const std::shared_ptr<Login>& login, const std::string& why);

  mutable std::mutex mu_;
  std::condition_variable cv_;  // disconnect callbacks ending
  bool initialised_ = false;
  bool cleaning_ = false;
  TalvexDisconnectCallback disconnect_ = nullptr;
  void* disconnectUser_ = nullptr;
  int initFlag_ = 0;
  bool appInfoSet_ = false;
  Target p2p_;
  int connectTimeoutMs_ = 3000;
  int connectTries_ = 1;
  std::map<int, std::shared_ptr<Login>> logins_;
  std::map<int, std::shared_ptr<LiveView>> liveViews_;
  std::vector<std::thread> parked_;  // readers that ended their own login
  CommandObserver commandObserver_;
};

// The process's own client (the one behind talvex_client_functions).
Client& ownClient();

}  // namespace talvex
