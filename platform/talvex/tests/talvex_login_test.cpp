// Logins by address and by cloud serial, their error codes, the agent
// login, the login record, and what crosses the wire.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

#include "platform/talvex/net.h"
#include "platform/talvex/wire.h"
#include "platform/talvex/tests/talvex_support.h"

using talvex_test::SimTest;

namespace {

// The caller's encrypt code in the record goes to the recorder, which logs it as 77 in the
// session. The record itself keeps the value.
TEST_F(SimTest, AddressLoginFillsTheLoginRecord) {
  TalvexDeviceInfo info;
  info.setEncryptCode(77);
  int error = 1;
  const int id = loginAddress("admin", "s3cret-pass", &error, &info);
  ASSERT_GT(id, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(talvex_get_last_error(), 0);
  EXPECT_EQ(info.cameraChannels(), 4);
  EXPECT_EQ(info.extraChannels(), 0);
  // Camera plus extra channels equals the simulator's live channel number.
  EXPECT_EQ(info.cameraChannels() + info.extraChannels(), sim->liveChannel(recorder));
  EXPECT_EQ(info.message(), "OK");
  EXPECT_EQ(info.serial(), "QS00000001");
  EXPECT_EQ(info.encryptCode(), 77);  // the caller's options are left as they were
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
  const auto sessions = sim->sessions(recorder);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].user, "admin");
  EXPECT_EQ(sessions[0].mode, "address");
  EXPECT_EQ(sessions[0].pid, int64_t(getpid()));
  EXPECT_EQ(sessions[0].encryptCode, 77);
  // After logout the recorder drops the session, and the handle is freed, so a second logout
  // answers bad handle.
  EXPECT_EQ(talvex_logout(id), kTalvexOk);
  EXPECT_TRUE(sim->waitForSessions(recorder, 0, 10000));
  EXPECT_EQ(talvex_logout(id), kTalvexErrBadHandle);
  EXPECT_EQ(disconnects.count(), 0u);
}

// The empty password is checked, not skipped: any other password for the same user is refused.
TEST_F(SimTest, EmptyPasswordUserLogsIn) {
  EXPECT_GT(loginAddress("guest", ""), 0);
  EXPECT_EQ(loginAddress("guest", "x"), 0);
}

// Logs in by serial, and the recorder records the session's mode as "cloud".
TEST_F(SimTest, CloudLoginThroughThePeerToPeerServer) {
  TalvexDeviceInfo info;
  int error = 1;
  const int id = loginCloud("QS00000001", &error, &info);
  ASSERT_GT(id, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(talvex_get_last_error(), 0);
  EXPECT_EQ(info.serial(), "QS00000001");
  ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
  EXPECT_EQ(sim->sessions(recorder)[0].mode, "cloud");
}

// The error goes both to the out-parameter and to the last error.
TEST_F(SimTest, CloudLoginOfAnUnknownSerialIsNotFindDevice) {
  int error = 0;
  EXPECT_EQ(loginCloud("QS99999999", &error), 0);
  EXPECT_EQ(error, kTalvexErrNotFindDevice);
  EXPECT_EQ(talvex_get_last_error(), kTalvexErrNotFindDevice);
}

// The cloud flag with port 0 fails with kTalvexErrNoP2pServer, and the record's message is filled
// even so.
TEST_F(SimTest, CloudLoginWithoutPeerToPeerServer) {
  TalvexDeviceInfo info;
  int error = 0;
  EXPECT_EQ(talvex_login("QS00000001", 0, "admin", "s3cret-pass", &info, &error, kTalvexLoginByCloud), 0);
  EXPECT_EQ(error, kTalvexErrNoP2pServer);
  EXPECT_FALSE(info.message().empty());
}

// For the agent recorder the last error is marked only on the cloud login; the next address login
// sets it back to 0.
TEST_F(SimTest, AgentLoginMarksTheLastErrorOfCloudLoginsOnly) {
  sim->setAgent(recorder, true);
  int error = 1;
  const int cloud = loginCloud("QS00000001", &error);
  ASSERT_GT(cloud, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(talvex_get_last_error(), kTalvexErrAgentLogin);
  const int address = loginAddress();
  ASSERT_GT(address, 0);
  EXPECT_EQ(talvex_get_last_error(), 0);
}

TEST_F(SimTest, WrongPasswordAndUnknownUser) {
  int error = 0;
  TalvexDeviceInfo info;
  EXPECT_EQ(loginAddress("admin", "wrong", &error, &info), 0);
  EXPECT_EQ(error, kTalvexErrPassword);
  EXPECT_EQ(talvex_get_last_error(), kTalvexErrPassword);
  // The message text carries the recorder's code, as the test checks for "-11301" in it.
  EXPECT_NE(info.message().find("-11301"), std::string::npos) << info.message();
  EXPECT_EQ(loginAddress("nobody", "s3cret-pass", &error), 0);
  EXPECT_EQ(error, kTalvexErrUserNotExist);
  EXPECT_EQ(sim->sessions(recorder).size(), 0u);
}

// Every error code the recorder can answer a login with reaches the caller.
TEST_F(SimTest, EachLoginErrorCode) {
  // Each code is set in turn and must come back unchanged both as error and as last error. The
  // code is then reset to 0, and a normal login succeeds.
  for (int code : {-10005, -11300, -11301, -11302, -11303, -11304, -11307, -11308, -11314, -11315,
                   -11316, -11318, -99}) {
    sim->setLoginError(recorder, code);
    int error = 0;
    EXPECT_EQ(loginAddress("admin", "s3cret-pass", &error), 0) << code;
    EXPECT_EQ(error, code);
    EXPECT_EQ(talvex_get_last_error(), code);
  }
  sim->setLoginError(recorder, 0);
  EXPECT_GT(loginAddress(), 0);
}

// The error out-parameter is not checked after the null-record call. Further cases: flag 1, port 0
// and a 64-character user are refused, and so are P2P settings with a mode of 1 or port 99999, and
// connect parameters with 0.
TEST_F(SimTest, BadArgumentsAndNoInit) {
  TalvexDeviceInfo info;
  int error = 0;
  const uint16_t port = sim->port(recorder);
  EXPECT_EQ(talvex_login(nullptr, port, "admin", "x", &info, &error, 0), 0);
  EXPECT_EQ(error, kTalvexErrBadArgument);
  EXPECT_EQ(talvex_login("127.0.0.1", port, "admin", "x", nullptr, &error, 0), 0);
  EXPECT_EQ(talvex_login("127.0.0.1", port, "admin", "x", &info, &error, 1), 0);
  EXPECT_EQ(error, kTalvexErrBadArgument);
  EXPECT_EQ(talvex_login("127.0.0.1", 0, "admin", "x", &info, &error, 0), 0);
  EXPECT_EQ(error, kTalvexErrBadArgument);
  const std::string longUser(64, 'u');
  EXPECT_EQ(talvex_login("127.0.0.1", port, longUser.c_str(), "x", &info, &error, 0), 0);
  EXPECT_EQ(error, kTalvexErrBadArgument);
  EXPECT_EQ(talvex_set_p2p_server(1, "127.0.0.1", 0), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_set_p2p_server(0, "127.0.0.1:99999", 0), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_set_connect_params(0, 2), kTalvexErrBadArgument);
  // After cleanup a valid login answers not initialised. Init is then called again with the
  // fixture's callback, so disconnect counting goes on.
  EXPECT_TRUE(talvex_cleanup());
  EXPECT_EQ(talvex_login("127.0.0.1", port, "admin", "s3cret-pass", &info, &error, 0), 0);
  EXPECT_EQ(error, kTalvexErrNotInitialised);
  ASSERT_TRUE(TVX_Init(&talvex_test::Disconnects::callback, &disconnects));
  EXPECT_GT(loginAddress(), 0);
}

// Three 32-character credentials and a flag are accepted, and the second credential reads back
// unchanged.
TEST_F(SimTest, AppInfoRecordIsChecked) {
  TalvexAppInfo app;
  for (int i = 0; i < 3; ++i) app.setCredential(i, std::string(32, char('a' + i)));
  app.setFlag(1);
  EXPECT_EQ(TVX_InitAppInfo(&app), kTalvexOk);
  EXPECT_EQ(app.credential(1), std::string(32, 'b'));
  // Filling bytes 64 to 127 with 'x' leaves no terminator in that field, so the record is refused.
  std::fill(app.bytes + 64, app.bytes + 128, uint8_t('x'));  // a credential without its end
  EXPECT_EQ(TVX_InitAppInfo(&app), kTalvexErrBadArgument);
  EXPECT_EQ(TVX_InitAppInfo(nullptr), kTalvexErrBadArgument);
  EXPECT_EQ(talvex_set_init_flag(1), kTalvexOk);
}

// Resetting the simulator closes its listener, so the connect is refused, and the message must
// mention "connect".
TEST_F(SimTest, NothingListensThereIsAConnectError) {
  const uint16_t port = sim->port(recorder);
  sim.reset();  // the port is free again
  int error = 0;
  TalvexDeviceInfo info;
  EXPECT_EQ(talvex_login("127.0.0.1", port, "admin", "x", &info, &error, 0), 0);
  EXPECT_EQ(error, kTalvexErrConnect);
  EXPECT_NE(info.message().find("connect"), std::string::npos) << info.message();
}

// ---- only loopback, unless allowed

TEST(TalvexAddress, OnlyLoopbackUnlessAllowed) {
  struct Case {
    const char* host;
    bool loopback;
  };
  // IPv4-mapped loopback counts as loopback; mapped non-loopback does not.
  const Case cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true}, {"::1", true},
                        {"::ffff:127.0.0.1", true}, {"192.0.2.10", false}, {"10.1.2.3", false},
                        {"2001:db8::1", false}, {"::ffff:192.0.2.10", false}};
  // With the variable unset, only loopback addresses resolve; the rest are refused.
  unsetenv("QUILLET_ALLOW_REMOTE");
  for (const Case& c : cases) {
    std::vector<talvex::net::Endpoint> out;
    EXPECT_EQ(talvex::net::resolve(c.host, 1234, &out),
              c.loopback ? talvex::net::ResolveResult::Ok : talvex::net::ResolveResult::Refused)
        << c.host;
  }
  // Resolving a numeric address sends nothing anywhere.
  setenv("QUILLET_ALLOW_REMOTE", "1", 1);
  for (const Case& c : cases) {
    std::vector<talvex::net::Endpoint> out;
    EXPECT_EQ(talvex::net::resolve(c.host, 1234, &out), talvex::net::ResolveResult::Ok) << c.host;
  }
  // Any value other than exactly "1" keeps refusing.
  setenv("QUILLET_ALLOW_REMOTE", "yes", 1);  // only "1" allows
  std::vector<talvex::net::Endpoint> out;
  EXPECT_EQ(talvex::net::resolve("192.0.2.10", 1234, &out), talvex::net::ResolveResult::Refused);
  // Unset again so later tests see the loopback-only default.
  unsetenv("QUILLET_ALLOW_REMOTE");
}

// The refusal comes with no connection attempt. Its message names the variable that would allow
// the address.
TEST_F(SimTest, RemoteAddressRefusedBeforeAnyConnection) {
  int error = 0;
  TalvexDeviceInfo info;
  EXPECT_EQ(talvex_login("192.0.2.10", 34567, "admin", "x", &info, &error, 0), 0);
  EXPECT_EQ(error, kTalvexErrAddressRefused);
  EXPECT_NE(info.message().find("QUILLET_ALLOW_REMOTE"), std::string::npos) << info.message();
  // The simulator will not listen elsewhere either.
  recsim::Simulator remote("192.0.2.10");
  std::string err;
  EXPECT_LT(remote.addRecorder(recsim::RecorderConfig(), &err), 0);
  EXPECT_NE(err.find("loopback"), std::string::npos) << err;
}

// The port variable starts at 7. Texts without a port must leave it at 7, as the expected values
// show. Both bracketed and bare IPv6 are accepted. Ports 0 and 65536, an empty port, an empty
// host, an unclosed bracket and trailing non-digits are refused.
TEST(TalvexAddress, HostAndPortTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {{"127.0.0.1", true, "127.0.0.1", 7},   {"127.0.0.1:80", true, "127.0.0.1", 80},
                        {"[::1]:90", true, "::1", 90},          {"::1", true, "::1", 7},
                        {"localhost:65535", true, "localhost", 65535},
                        {"h:0", false, "", 0},                  {"h:65536", false, "", 0},
                        {"h:", false, "", 0},                   {":80", false, "", 0},
                        {"[::1", false, "", 0},                 {"h:8x", false, "", 0}};
  for (const Case& c : cases) {
    std::string host;
    int port = 7;
    EXPECT_EQ(talvex::net::splitHostPort(c.text, &host, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

// A peer-to-peer server that sends the client elsewhere is not followed.
TEST_F(SimTest, PeerToPeerAnswerWithRemoteAddressIsRefused) {
  // Reads the client's lookup, answers with a non-loopback address, then waits for stop. The
  // client must refuse that address as it would a typed one.
  recsim::RawPeer p2p([](int fd, int stopFd) {
    recsim::rawRead(fd, stopFd, 1, 5000);
    talvex::wire::ServerMessage r;
    r.type = talvex::wire::ServerMessageType::LookupReply;
    r.address = "192.0.2.10";
    r.port = 34567;
    recsim::rawWrite(fd, talvex::wire::encodeServerMessage(r));
    recsim::rawWait(stopFd, 5000);
  });
  ASSERT_NE(p2p.port(), 0);
  const std::string where = "127.0.0.1:" + std::to_string(p2p.port());
  ASSERT_EQ(talvex_set_p2p_server(0, where.c_str(), 0), kTalvexOk);
  TalvexDeviceInfo info;
  int error = 0;
  EXPECT_EQ(talvex_login("QS00000001", 0, "admin", "x", &info, &error, kTalvexLoginByCloud), 0);
  EXPECT_EQ(error, kTalvexErrAddressRefused);
}

// ---- what crosses the wire

TEST_F(SimTest, PasswordNeverCrossesTheWire) {
  // The peer's script writes seen on its own thread, so reads and writes go under m.
  std::vector<uint8_t> seen;
  std::mutex m;
  const std::string password = "Very-Secret-Password-123";
  recsim::RawPeer peer([&](int fd, int stopFd) {
    // Play the recorder's part: a challenge, then read the proof (the
    // client's key derivation comes first: it may take its time).
    std::vector<uint8_t> got = recsim::rawRead(fd, stopFd, 1, 60000);
    talvex::wire::ServerMessage c;
    c.type = talvex::wire::ServerMessageType::Challenge;
    c.salt.assign(16, 7);
    c.nonce.assign(32, 9);
    recsim::rawWrite(fd, talvex::wire::encodeServerMessage(c));
    // The second read collects the proof. The script then returns without answering, which ends
    // the connection.
    std::vector<uint8_t> more = recsim::rawRead(fd, stopFd, 1, 60000);
    got.insert(got.end(), more.begin(), more.end());
    std::lock_guard<std::mutex> g(m);
    seen = got;
  });
  TalvexDeviceInfo info;
  int error = 0;
  ASSERT_EQ(talvex_set_connect_params(60000, 1), kTalvexOk);
  // The peer hangs up instead of answering the proof.
  EXPECT_EQ(talvex_login("127.0.0.1", peer.port(), "admin", password.c_str(), &info, &error, 0), 0);
  // The peer closes instead of answering the proof, so the login ends with a connect error after
  // the proof was sent.
  EXPECT_EQ(error, kTalvexErrConnect);
  std::lock_guard<std::mutex> g(m);
  const std::string wire(seen.begin(), seen.end());
  // The proof and the user name are on the wire; neither the password nor its first word is.
  EXPECT_NE(wire.find("\"login\""), std::string::npos) << "the proof was sent";
  EXPECT_NE(wire.find("admin"), std::string::npos);
  EXPECT_EQ(wire.find(password), std::string::npos);
  EXPECT_EQ(wire.find("Very-Secret"), std::string::npos);
}

// The login dialog's connection parameters (2000 ms, two attempts) against
// a recorder with its default limits, which answers each failed login from
// one address later than the one before, up to its longest hold-back: each
// of twelve wrong passwords in a row is told as a wrong password, none as a
// time-out.
TEST_F(SimTest, TwelveWrongPasswordsInARowAreEachAPasswordError) {
  // A precondition: the hold-back for failure index 11 (the twelfth in a row) already equals the
  // longest hold-back, so the loop reaches it.
  ASSERT_EQ(recsim::failedLoginDelayMs(11, recsim::SimLimits()), talvex::wire::kMaxLoginHoldBackMs);
  // Two attempts of 2000 ms each, as the login dialog uses; no login in the loop may be reported
  // as a time-out.
  ASSERT_EQ(talvex_set_connect_params(2000, 2), kTalvexOk);
  std::vector<int> errors;
  for (int i = 0; i < 12; ++i) {
    int error = 0;
    EXPECT_EQ(loginAddress("admin", "wrong", &error), 0);
    errors.push_back(error);
  }
  EXPECT_EQ(errors, std::vector<int>(12, kTalvexErrPassword));
}

}  // namespace
