// The function table, the free functions and the ordinal table.
#include <atomic>

#include "base/singleton.h"
#include "platform/talvex/client.h"
#include "platform/talvex/talvex.h"

namespace {

// Never destroyed: its threads are joined by talvex_cleanup, and a client
// destroyed at exit could run after callers' objects are gone.
talvex::Client& own() { return *base::Singleton<talvex::Client>::instance(); }

// Each own* function forwards to the process-wide Client, so the calls can be stored as plain
// function pointers in kOwnFunctions.
int ownSetP2pServer(int kind, const char* address, int port) {
  return own().setP2pServer(kind, address, port);
}
bool ownInit(TalvexDisconnectCallback cb, void* user) { return own().init(cb, user); }
int ownSetInitFlag(int flag) { return own().setInitFlag(flag); }
int ownInitAppInfo(const TalvexAppInfo* info) { return own().initAppInfo(info); }
int ownSetConnectParams(int timeoutMs, int tries) { return own().setConnectParams(timeoutMs, tries); }
int ownLogin(const char* address, uint16_t port, const char* user, const char* password,
             TalvexDeviceInfo* info, int* error, int mode) {
  return own().login(address, port, user, password, info, error, mode);
}
// The last error is kept per thread, not per client, so this entry reads talvex::lastError
// directly instead of going through own().
int ownGetLastError() { return talvex::lastError(); }
int ownSetLoginParams(int loginId, int keepAlive, int dead) {
  return own().setLoginParams(loginId, keepAlive, dead);
}
int ownGetConfig(int loginId, int command, int channel, void* buffer, int size, int* returned,
                 int timeoutMs) {
  return own().getConfig(loginId, command, channel, buffer, size, returned, timeoutMs);
}
int ownStartRealPlay(int loginId, const TalvexRealPlayRequest* request, int flag) {
  return own().startRealPlay(loginId, request, flag);
}
int ownSetRealDataCallback(int handle, TalvexRealDataCallback cb, void* user) {
  return own().setRealDataCallback(handle, cb, user);
}
int ownRemoveRealDataCallback(int handle, TalvexRealDataCallback cb, void* user) {
  return own().removeRealDataCallback(handle, cb, user);
}
int ownStopRealPlay(int handle, int flag) { return own().stopRealPlay(handle, flag); }
int ownSendCommand(int loginId, const char* name, int commandId, int channel, const char* text,
                   int length, int timeoutMs) {
  return own().sendCommand(loginId, name, commandId, channel, text, length, timeoutMs);
}
int ownLogout(int loginId) { return own().logout(loginId); }
bool ownCleanup() { return own().cleanup(); }

// Positional initialisation: this order must follow the member order of TalvexFunctions, from
// set_p2p_server through cleanup.
const TalvexFunctions kOwnFunctions = {
    ownSetP2pServer,  ownInit,           ownSetInitFlag,         ownInitAppInfo,
    ownSetConnectParams, ownLogin,       ownGetLastError,        ownSetLoginParams,
    ownGetConfig,     ownStartRealPlay,  ownSetRealDataCallback, ownRemoveRealDataCallback,
    ownStopRealPlay,  ownSendCommand,    ownLogout,              ownCleanup,
};

// The installed replacement table, or null while none is installed; it is read atomically on every
// call, so a table can be swapped while other threads are calling in.
std::atomic<const TalvexFunctions*> g_installed{nullptr};

}  // namespace

// Gives other code the same never-destroyed client that the built-in table uses.
talvex::Client& talvex::ownClient() { return own(); }

// Returns the built-in table whatever is installed, so a replacement table can delegate to it.
const TalvexFunctions& talvex_client_functions() { return kOwnFunctions; }

// Falls back to the built-in table while nothing is installed.
const TalvexFunctions& talvex_functions() {
  const TalvexFunctions* t = g_installed.load();
  return t != nullptr ? *t : kOwnFunctions;
}

// Swaps in a table (null restores the built-in one) and returns the previous one, so a caller can
// put it back. Only the pointer is kept, so the table must outlive its installation.
const TalvexFunctions* talvex_install(const TalvexFunctions* table) {
  return g_installed.exchange(table);
}

// Maps each ordinal to an exported name, with a text note of its arguments; entries are in
// ascending ordinal order.
const TalvexOrdinal kTalvexOrdinals[] = {
    {6, "talvex_cleanup", "none"},
    {19, "talvex_remove_realdata_callback", "handle, callback, user"},
    {21, "talvex_set_init_flag", "1"},
    {31, "talvex_get_config", "login, 9 or 127, -1, record, its size, returned size, 5000 or 1000"},
    {41, "talvex_get_last_error", "none"},
    {52, "TVX_Init", "disconnect callback, user"},
    {57, "talvex_login", "address or serial, port or 0, user, password, device info, error, 0 or 2"},
    {62, "talvex_logout", "login"},
    {76, "talvex_start_realplay", "login, request {channel, 0, 0}, 1"},
    {89, "talvex_set_connect_params", "2000 or 8000, 2"},
    {92, "talvex_send_command", "login, \"OPRemoteCtrl\", 4000, -1, text, length, 1000"},
    {96, "talvex_set_login_params", "login, 5, 10 or 3, 6"},
    {99, "talvex_set_realdata_callback", "handle, callback, user"},
    {127, "talvex_stop_realplay", "handle, 0"},
    {137, "talvex_set_p2p_server", "0, address, 0"},
    {141, "TVX_InitAppInfo", "application information"},
};
// The count is derived from the array, so it follows entries added or removed.
const int kTalvexOrdinalCount = int(sizeof kTalvexOrdinals / sizeof kTalvexOrdinals[0]);

// Linear search; an ordinal not in the table gives null.
const char* talvex_ordinal_name(int ordinal) {
  for (const TalvexOrdinal& o : kTalvexOrdinals) {
    if (o.ordinal == ordinal) return o.name;
  }
  return nullptr;
}

// Every exported entry point goes through talvex_functions, so an installed table sees each call
// made through the public API.
int talvex_set_p2p_server(int kind, const char* address, int port) {
  return talvex_functions().set_p2p_server(kind, address, port);
}
bool TVX_Init(TalvexDisconnectCallback callback, void* user) {
  return talvex_functions().init(callback, user);
}
int talvex_set_init_flag(int flag) { return talvex_functions().set_init_flag(flag); }
int TVX_InitAppInfo(const TalvexAppInfo* info) { return talvex_functions().init_app_info(info); }
int talvex_set_connect_params(int timeoutMs, int tries) {
  return talvex_functions().set_connect_params(timeoutMs, tries);
}
int talvex_login(const char* address, uint16_t port, const char* user, const char* password,
                 TalvexDeviceInfo* info, int* error, int mode) {
  return talvex_functions().login(address, port, user, password, info, error, mode);
}
int talvex_get_last_error() { return talvex_functions().get_last_error(); }
int talvex_set_login_params(int loginId, int keepAliveSeconds, int deadSeconds) {
  return talvex_functions().set_login_params(loginId, keepAliveSeconds, deadSeconds);
}
int talvex_get_config(int loginId, int command, int channel, void* buffer, int size, int* returned,
                      int timeoutMs) {
  return talvex_functions().get_config(loginId, command, channel, buffer, size, returned, timeoutMs);
}
int talvex_start_realplay(int loginId, const TalvexRealPlayRequest* request, int flag) {
  return talvex_functions().start_realplay(loginId, request, flag);
}
int talvex_set_realdata_callback(int handle, TalvexRealDataCallback callback, void* user) {
  return talvex_functions().set_realdata_callback(handle, callback, user);
}
int talvex_remove_realdata_callback(int handle, TalvexRealDataCallback callback, void* user) {
  return talvex_functions().remove_realdata_callback(handle, callback, user);
}
int talvex_stop_realplay(int handle, int flag) { return talvex_functions().stop_realplay(handle, flag); }
int talvex_send_command(int loginId, const char* name, int commandId, int channel, const char* text,
                        int length, int timeoutMs) {
  return talvex_functions().send_command(loginId, name, commandId, channel, text, length, timeoutMs);
}
int talvex_logout(int loginId) { return talvex_functions().logout(loginId); }
bool talvex_cleanup() { return talvex_functions().cleanup(); }
