// Shared by Quillet's program tests: a recorder simulator in this process
// with a settings file of the test's own, the message boxes and restarts
// caught, and a record of the calls into the network and decoding layers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sembra/tests/support/fake_sembra.h"
#include "platform/talvex/talvex.h"
#include "remote_control/app/program_settings.h"
#include "remote_control/widgets/message_box.h"
#include "tools/recorder-sim/recorder_sim.h"

// Texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quillet_test {

// Every message box the code under test shows, answered with `answer`.
struct MessageBoxes {
  QStringList titles;
  QStringList texts;
  int answer = 0;
  MessageBoxes() {
    CMessageBox::setExecHook([this](CMessageBox& box) {
      titles << box.windowTitle();
      texts << box.text();
      return answer;
    });
  }
  ~MessageBoxes() { CMessageBox::setExecHook({}); }
  void clear() {
    titles.clear();
    texts.clear();
  }
};

// Restart requests: the program file each would have started.
struct Restarts {
  QStringList programs;
  Restarts() {
    quilletSetRestartLauncher([this](const QString& program) {
      programs << program;
      return true;
    });
  }
  ~Restarts() { quilletSetRestartLauncher({}); }
};

// One ordered log of the calls into both layers that the teardown tests
// look at: "talvex_logout(7)", "sembra_stop(0)".
inline std::mutex g_callsMu;
inline std::vector<std::string> g_calls;
inline void noteCall(const std::string& call) {
  std::lock_guard<std::mutex> g(g_callsMu);
  g_calls.push_back(call);
}
inline std::vector<std::string> takeCalls() {
  std::lock_guard<std::mutex> g(g_callsMu);
  std::vector<std::string> out;
  out.swap(g_calls);
  return out;
}

// The process's own network client, with the calls the program makes on
// its own thread written to the log (the data callback's are not).
struct RecordingTalvex {
  static const TalvexFunctions& real() { return talvex_client_functions(); }
  static std::string n(int v) { return std::to_string(v); }
  static int setP2p(int k, const char* a, int p) {
    noteCall("talvex_set_p2p_server(" + n(k) + ", " + a + ", " + n(p) + ")");
    return real().set_p2p_server(k, a, p);
  }
  static bool init(TalvexDisconnectCallback cb, void* u) {
    noteCall("TVX_Init");
    return real().init(cb, u);
  }
  static int initFlag(int f) {
    noteCall("talvex_set_init_flag(" + n(f) + ")");
    return real().set_init_flag(f);
  }
  static int appInfo(const TalvexAppInfo* i) {
    noteCall("TVX_InitAppInfo");
    return real().init_app_info(i);
  }
  static int connectParams(int t, int n2) {
    noteCall("talvex_set_connect_params(" + n(t) + ", " + n(n2) + ")");
    return real().set_connect_params(t, n2);
  }
  static int login(const char* a, uint16_t p, const char* u, const char* pw, TalvexDeviceInfo* i,
                   int* e, int m) {
    noteCall("talvex_login(" + std::string(a) + ", " + n(p) + ", " + u + ", " + n(m) + ")");
    return real().login(a, p, u, pw, i, e, m);
  }
  static int lastError() { return real().get_last_error(); }
  static int loginParams(int id, int a, int b) {
    noteCall("talvex_set_login_params(" + n(a) + ", " + n(b) + ")");
    return real().set_login_params(id, a, b);
  }
  static int getConfig(int id, int c, int ch, void* b, int s, int* r, int t) {
    noteCall("talvex_get_config(" + n(c) + ", " + n(ch) + ", " + n(s) + ", " + n(t) + ")");
    return real().get_config(id, c, ch, b, s, r, t);
  }
  static int startLive(int id, const TalvexRealPlayRequest* r, int f) {
    noteCall("talvex_start_realplay(" + n(r->channel()) + ", " + n(r->streamType()) + ", " +
             n(r->mode()) + ", " + n(f) + ")");
    return real().start_realplay(id, r, f);
  }
  static int setData(int h, TalvexRealDataCallback cb, void* u) {
    noteCall("talvex_set_realdata_callback");
    return real().set_realdata_callback(h, cb, u);
  }
  static int removeData(int h, TalvexRealDataCallback cb, void* u) {
    noteCall("talvex_remove_realdata_callback");
    return real().remove_realdata_callback(h, cb, u);
  }
  static int stopLive(int h, int f) {
    noteCall("talvex_stop_realplay(" + n(f) + ")");
    return real().stop_realplay(h, f);
  }
  static int send(int id, const char* name, int cid, int ch, const char* t, int l, int to) {
    noteCall("talvex_send_command(" + std::string(name) + ", " + n(cid) + ", " + n(ch) + ", " +
             n(to) + ")");
    return real().send_command(id, name, cid, ch, t, l, to);
  }
  static int logout(int id) {
    noteCall("talvex_logout");
    return real().logout(id);
  }
  static bool cleanup() {
    noteCall("talvex_cleanup");
    return real().cleanup();
  }
  static const TalvexFunctions& table() {
    static const TalvexFunctions t = {setP2p,   init,       initFlag,   appInfo, connectParams, login,
                                      lastError, loginParams, getConfig, startLive, setData,
                                      removeData, stopLive,  send,       logout,  cleanup};
    return t;
  }
  RecordingTalvex() {
    takeCalls();
    talvex_install(&table());
  }
  ~RecordingTalvex() { talvex_install(nullptr); }
};

// The recording fake of the decoding layer, with the teardown calls also
// written to the shared log.
class LoggingSembra : public FakeSembra {
 public:
  int stop(int port) override {
    noteCall("sembra_stop(" + std::to_string(port) + ")");
    return FakeSembra::stop(port);
  }
  int release(int port) override {
    noteCall("sembra_release(" + std::to_string(port) + ")");
    return FakeSembra::release(port);
  }
  int cleanup_port(int port) override {
    noteCall("sembra_cleanup_port(" + std::to_string(port) + ")");
    return FakeSembra::cleanup_port(port);
  }
  int open_stream(int port, const uint8_t* header, int size, int buffer) override {
    noteCall("sembra_open_stream(" + std::to_string(port) + ", " + std::to_string(size) + ", " +
             std::to_string(buffer) + ")");
    return FakeSembra::open_stream(port, header, size, buffer);
  }
};

// A simulator with one recorder (user admin, password "s3cret-pw") and its
// peer-to-peer server, a settings file of the test's own that names that
// server, and a key folder of the test's own for the stored password.
class SimFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "s3cret-pw";

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    unsetenv("QUILLET_ALLOW_REMOTE");
    setenv("XDG_CONFIG_HOME", dir.filePath("xdg").toUtf8().constData(), 1);
    quilletSetConfigFile(dir.filePath("Config.ini"));
    startSim(recsim::RecorderConfig());
  }

  void TearDown() override {
    sim.reset();
    quilletSetConfigFile(QString());
    takeCalls();
  }

  void startSim(recsim::RecorderConfig rc) {
    sim.reset();
    sim = std::make_unique<recsim::Simulator>();
    rc.users = {{"admin", kPassword}};
    rc.videoWidth = 176;
    rc.videoHeight = 144;
    rc.videoSeconds = 1;
    std::string err;
    recorder = sim->addRecorder(rc, &err);
    ASSERT_GE(recorder, 0) << err;
    ASSERT_TRUE(sim->startP2p(0, &err)) << err;
    setConfig("SeverSet/SeverIp", QStringLiteral("127.0.0.1:%1").arg(sim->p2pPort()));
  }

  // Through the program's own settings layer, which reads the file afresh
  // each time (a QSettings of the same file keeps what it read while the
  // file's size and time stay, and so misses the program's one-byte writes).
  void setConfig(const QString& key, const QVariant& value) { QuilletSettings().setValue(key, value); }
  QVariant config(const QString& key) const { return QuilletSettings().value(key); }
  bool hasConfig(const QString& key) const { return QuilletSettings().value(key).isValid(); }
  // The stored login for an address login to the simulator.
  void storeAddressLogin(bool autoLogin, const QString& password = QString()) {
    setConfig("RemoteCtrlSystem/LoginType", 0);
    setConfig("RemoteCtrlSystem/SaveInfo", 1);
    setConfig("RemoteCtrlSystem/AutoLogin", autoLogin ? 1 : 0);
    setConfig("RemoteCtrlDevInfo/IP", "127.0.0.1");
    setConfig("RemoteCtrlDevInfo/Port", sim->port(recorder));
    setConfig("RemoteCtrlDevInfo/UserName", "admin");
    setConfig("RemoteCtrlDevInfo/Password", password.isNull() ? quilletProtectPassword(kPassword) : password);
  }

  size_t sessions() const { return sim->sessions(recorder).size(); }

  // Runs the event loop until it ends; a loop that does not end within
  // limitMs gives -77 (a hang guard, not a measurement).
  static int runLoop(int limitMs = 20000) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-77); });
    guard.start(limitMs);
    return QCoreApplication::exec();
  }

  QTemporaryDir dir;
  std::unique_ptr<recsim::Simulator> sim;
  int recorder = -1;
};

// Waits, processing events, until done() holds or limitMs passed.
template <typename F>
bool waitUntil(F done, int limitMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// The commands the simulator logged, as text.
inline std::vector<std::string> commandTexts(const recsim::Simulator& sim) {
  std::vector<std::string> out;
  for (const recsim::LoggedCommand& c : sim.commands()) out.emplace_back(c.text.begin(), c.text.end());
  return out;
}

}  // namespace quillet_test
