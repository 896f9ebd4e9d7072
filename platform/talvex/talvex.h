// Talvex: our device network layer, the client side of the remote control.
//
// It speaks a small protocol of our own (length-prefixed binary frames with
// JSON or raw media bodies, platform/talvex/wire.h) over TCP to recorder-sim,
// our recorder simulator (tools/recorder-sim). It can never drive a real
// recorder. Passwords never cross the wire: the login is a challenge and
// response over a key derived from the password. Only loopback addresses are
// reached unless the environment variable QUILLET_ALLOW_REMOTE is "1".
//
// The sixteen operations that the remote control calls are the members of a
// function table (TalvexFunctions); the free functions below call the
// installed table, which is the process's own client unless a test installs
// another (talvex_install). Each operation also has a fixed number, its
// ordinal (the table kTalvexOrdinals: number, name and the arguments the
// remote control passes).
//
// Threads: every operation may be called from any thread. Each login has one
// TCP connection and one reader thread, on which the live-data callback and
// the disconnect callback run. The guarantees the callers rely on:
// - the disconnect callback runs exactly once for each login that is lost
//   (peer closed, connection broken, peer silent for too long, or the peer
//   sent something this layer does not accept), and never for a login once
//   talvex_logout or talvex_cleanup has been called for it;
// - once talvex_remove_realdata_callback (or talvex_stop_realplay,
//   talvex_logout, talvex_cleanup) has returned, the live-data callback
//   given for that live view is not running and is not called again (called
//   from inside that callback, the removal cannot wait for the running call,
//   which is its own);
// - talvex_cleanup joins every thread of this layer; it refuses to run on a
//   thread of this layer (from inside a callback).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/talvex/records.h"

// Error codes: the result of a failed call, the error out-value of a login,
// and talvex_get_last_error(). The codes from -11300 on are the recorder's
// answers to a login; the others are this layer's own.
enum TalvexError : int {
  kTalvexOk = 0,
  kTalvexErrGeneral = -10000,
  kTalvexErrNotInitialised = -10001,   // TVX_Init not called (or cleaned up since)
  kTalvexErrBadArgument = -10002,
  kTalvexErrBadHandle = -10003,        // no such login or live view
  kTalvexErrAddressRefused = -10004,   // not a loopback address, QUILLET_ALLOW_REMOTE unset
  kTalvexErrTimeout = -10005,          // "Time Out"
  kTalvexErrConnect = -10006,          // no connection to the address
  kTalvexErrDisconnected = -10007,     // the login was lost
  kTalvexErrProtocol = -10008,         // the peer sent something we do not accept
  kTalvexErrRefused = -10009,          // the recorder refused the request
  kTalvexErrNoP2pServer = -10010,      // a cloud login without a peer-to-peer server set
  kTalvexErrBusy = -10011,             // cleanup called on a thread of this layer
  kTalvexErrNoPower = -11300,          // "No Power"
  kTalvexErrPassword = -11301,         // "Password Error" (also -11308, -11314, -11315, -11318)
  kTalvexErrUserNotExist = -11302,
  kTalvexErrUserLocked = -11303,
  kTalvexErrUserInBlacklist = -11304,
  kTalvexErrNotFindDevice = -11307,    // no recorder with that cloud serial
  kTalvexErrPassword2 = -11308,
  kTalvexErrPassword3 = -11314,
  kTalvexErrPassword4 = -11315,
  kTalvexErrUserReserved = -11316,
  kTalvexErrPassword5 = -11318,
  kTalvexErrAgentLogin = -11609,       // last error after a cloud login through an agent
};

// Login modes of talvex_login.
constexpr int kTalvexLoginByAddress = 0;
constexpr int kTalvexLoginByCloud = 2;

// Configuration queries of talvex_get_config.
constexpr int kTalvexConfigSystemFunctions = 9;   // TalvexSystemFunctions, 229 bytes
constexpr int kTalvexConfigVgaResolution = 127;   // TalvexVgaResolution, 8 bytes

// The data type the live-data callback gets: recorder stream bytes.
constexpr int kTalvexDataStream = 0;

// The peer-to-peer server's port when talvex_set_p2p_server is given 0 and
// the address names none; recorder-sim's default.
constexpr int kTalvexDefaultP2pPort = 34568;

// Longest texts taken: address or serial, user name, password, command text.
constexpr size_t kTalvexMaxAddressLength = 255;
constexpr size_t kTalvexMaxUserLength = 63;
constexpr size_t kTalvexMaxPasswordLength = 255;
constexpr int kTalvexMaxCommandLength = 65536;

// Called on a reader thread when a login is lost.
using TalvexDisconnectCallback = void (*)(int loginId, char* deviceAddress, int port, void* user);
// Called on a reader thread with each piece of live data; the result is not used.
using TalvexRealDataCallback = int (*)(int realPlayHandle, int dataType, unsigned char* data,
                                       int length, void* user);

// The sixteen operations (each one's ordinal at the end of its comment).
struct TalvexFunctions {
  // (0, address text or "address:port", port or 0): where cloud logins look up their serial. 137
  int (*set_p2p_server)(int kind, const char* address, int port);
  // Starts the layer; the callback reports lost logins from then on.     52
  bool (*init)(TalvexDisconnectCallback callback, void* user);
  int (*set_init_flag)(int flag);                                          // 21
  // Checks and keeps the application information (196-byte record).     141
  int (*init_app_info)(const TalvexAppInfo* info);
  // Time-out of one connection attempt in ms, and the number of attempts;
  // the recorder's answer to the login itself is awaited at least 6 s (it
  // may be held back after failed logins, wire::kLoginAnswerWaitMs).     89
  int (*set_connect_params)(int timeoutMs, int tries);
  // A login handle > 0, or 0 with *error set (and the reason at offset
  // 444 of info). mode 0: address and port; mode 2: cloud serial.          57
  int (*login)(const char* address, uint16_t port, const char* user, const char* password,
               TalvexDeviceInfo* info, int* error, int mode);
  // The calling thread's last error (-11609 after an agent's cloud login). 41
  int (*get_last_error)();
  // Keep-alive interval (at most 60 s: a longer one is shortened) and
  // silence after which the login counts as lost, both in seconds.         96
  int (*set_login_params)(int loginId, int keepAliveSeconds, int deadSeconds);
  // >= 0 and the record filled, or an error < 0. size must hold the record. 31
  int (*get_config)(int loginId, int command, int channel, void* buffer, int size,
                    int* returned, int timeoutMs);
  // A live-view handle > 0, or an error <= 0 (talvex_get_last_error).      76
  int (*start_realplay)(int loginId, const TalvexRealPlayRequest* request, int flag);
  int (*set_realdata_callback)(int handle, TalvexRealDataCallback callback, void* user);  // 99
  int (*remove_realdata_callback)(int handle, TalvexRealDataCallback callback, void* user); // 19
  int (*stop_realplay)(int handle, int flag);                              // 127
  // Sends a named command with its text (length bytes, no terminator needed).
  // Returns once the login's connection has it; the recorder's answer is
  // awaited for at most timeoutMs on the login's own thread. A connection
  // that cannot take it within timeoutMs ends the login.                  92
  int (*send_command)(int loginId, const char* name, int commandId, int channel,
                      const char* text, int length, int timeoutMs);
  int (*logout)(int loginId);                                              // 62
  // Ends every login (without disconnect callbacks) and joins every thread. 6
  bool (*cleanup)();
};

// The table the free functions call; the process's own client unless a
// test installed another.
const TalvexFunctions& talvex_functions();
// The process's own client.
const TalvexFunctions& talvex_client_functions();
// Installs another table (a fake); null restores the process's own client.
// Returns the one installed before. Not for use while other threads call.
const TalvexFunctions* talvex_install(const TalvexFunctions* table);

// One operation's number (its ordinal) and its name.
struct TalvexOrdinal {
  int ordinal;
  const char* name;
  const char* arguments;  // as the remote control passes them
};
extern const TalvexOrdinal kTalvexOrdinals[];
extern const int kTalvexOrdinalCount;
// The name for an ordinal, or null for one the remote control never calls.
const char* talvex_ordinal_name(int ordinal);

// The free functions, one per member of TalvexFunctions.
int talvex_set_p2p_server(int kind, const char* address, int port);
bool TVX_Init(TalvexDisconnectCallback callback, void* user);
int talvex_set_init_flag(int flag);
int TVX_InitAppInfo(const TalvexAppInfo* info);
int talvex_set_connect_params(int timeoutMs, int tries);
int talvex_login(const char* address, uint16_t port, const char* user, const char* password,
                 TalvexDeviceInfo* info, int* error, int mode);
int talvex_get_last_error();
int talvex_set_login_params(int loginId, int keepAliveSeconds, int deadSeconds);
int talvex_get_config(int loginId, int command, int channel, void* buffer, int size,
                      int* returned, int timeoutMs);
int talvex_start_realplay(int loginId, const TalvexRealPlayRequest* request, int flag);
int talvex_set_realdata_callback(int handle, TalvexRealDataCallback callback, void* user);
int talvex_remove_realdata_callback(int handle, TalvexRealDataCallback callback, void* user);
int talvex_stop_realplay(int handle, int flag);
int talvex_send_command(int loginId, const char* name, int commandId, int channel,
                        const char* text, int length, int timeoutMs);
int talvex_logout(int loginId);
bool talvex_cleanup();
