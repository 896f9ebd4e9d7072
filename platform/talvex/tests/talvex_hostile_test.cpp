// A hostile or broken recorder ends its login cleanly: one disconnect
// callback, the login answers as lost, nothing hangs.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/talvex/tests/talvex_support.h"
#include "platform/talvex/wire.h"

using talvex_test::SimTest;

namespace {

// Builds a 16-byte frame header by hand so a test can send field values the encoder would refuse.
// Bytes 0 to 3 hold the two magic bytes, the version and the kind. Stream, JSON length and raw
// length follow as 4-byte little-endian words at offsets 4, 8 and 12. For example, json = 16385
// (0x4001) puts 01 40 00 00 in bytes 8 to 11.
std::vector<uint8_t> header(uint8_t m0, uint8_t m1, uint8_t version, uint8_t kind, uint32_t stream,
                            uint32_t json, uint32_t raw) {
  std::vector<uint8_t> h(16);
  h[0] = m0;
  h[1] = m1;
  h[2] = version;
  h[3] = kind;
  for (int i = 0; i < 4; ++i) {
    h[4 + i] = uint8_t(stream >> (8 * i));
    h[8 + i] = uint8_t(json >> (8 * i));
    h[12 + i] = uint8_t(raw >> (8 * i));
  }
  return h;
}

// The bytes depend only on the seed, so a failing case sends the same bytes each run. Each byte
// keeps the low 8 bits of one draw.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Wraps the JSON text in a well-formed message frame with stream 0 and no raw part, so the framing
// passes and only the content is hostile.
std::vector<uint8_t> message(const std::string& json) {
  return talvex::wire::encodeFrame(talvex::wire::kKindMessage, 0, json, nullptr, 0);
}

// One hostile case: either bytes that the recorder injects into the logged-in connection, or, with
// empty bytes and stall set, a recorder that stops sending.
struct Hostile {
  const char* name;
  std::vector<uint8_t> bytes;  // injected after the login; empty: see stall
  bool stall = false;          // the recorder goes silent
};

TEST_F(SimTest, HostileRecorderEndsTheLoginCleanly) {
  const std::vector<Hostile> cases = {
      {"JSON length past the limit", header('T', 'X', 1, 1, 0, 16385, 0)},
      {"JSON length of 4 GiB", header('T', 'X', 1, 1, 0, 0xFFFFFFFFu, 0)},
      {"media length past the limit", header('T', 'X', 1, 2, 1, 0, 524289)},
      {"raw part of a message past the limit", header('T', 'X', 1, 1, 0, 2, 65537)},
      {"media frame without a stream", header('T', 'X', 1, 2, 0, 0, 10)},
      {"bad magic", header('Q', 'X', 1, 1, 0, 2, 0)},
      {"unknown version", header('T', 'X', 9, 1, 0, 2, 0)},
      {"unknown kind", header('T', 'X', 1, 7, 0, 2, 0)},
      {"random bytes", randomBytes(4096, 1)},
      {"not JSON", message("{\"type\":")},
      {"JSON nested too deep", message(std::string(200, '[') + std::string(200, ']'))},
      {"unknown message", message("{\"type\":\"surprise\"}")},
      {"a second challenge", message("{\"type\":\"challenge\",\"salt\":\"" + std::string(32, '0') +
                                     "\",\"nonce\":\"" + std::string(64, '0') + "\"}")},
      {"truncated frame, then silence", [] {
         // The header announces 100 JSON bytes but only one follows. The frame never completes,
         // and nothing more arrives to end it.
         auto h = header('T', 'X', 1, 1, 0, 100, 0);
         h.push_back('{');
         return h;
       }()},
      {"stall", {}, true},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the login, so waiting for before + 1 needs this case's own disconnect; earlier
    // cases' disconnects are already counted.
    const size_t before = disconnects.count();
    const int id = loginAddress();
    ASSERT_GT(id, 0);
    ASSERT_EQ(talvex_set_login_params(id, 1, 1), kTalvexOk);
    // Waits until the recorder holds the session, so the injected bytes or the stall reach this
    // login's connection.
    ASSERT_TRUE(sim->waitForSessions(recorder, 1, 10000));
    if (c.stall) sim->setStalled(recorder, true);
    else sim->injectRaw(recorder, c.bytes);
    ASSERT_TRUE(disconnects.waitFor(before + 1));
    EXPECT_EQ(disconnects.countFor(id), 1u);
    TalvexVgaResolution v;
    // A query on the lost login must answer disconnected at once, not wait out its 1000 ms.
    EXPECT_EQ(talvex_get_config(id, 127, -1, v.bytes, 8, nullptr, 1000), kTalvexErrDisconnected);
    EXPECT_EQ(talvex_logout(id), kTalvexOk);
    // Unstalls and drops the connection, then waits for zero sessions. Otherwise the next case's
    // wait for one session could be met by this case's leftover session.
    sim->setStalled(recorder, false);
    sim->dropConnections(recorder);
    ASSERT_TRUE(sim->waitForSessions(recorder, 0, 10000));
  }
  // After every case has ended, no login thread may remain, which shows that no case left one
  // hanging.
  EXPECT_EQ(talvex_test::threadsNamed("talvex-login"), 0);
}

TEST_F(SimTest, RecordShorterThanItsSizeEndsTheLogin) {
  const int id = loginAddress();
  ASSERT_GT(id, 0);
  sim->setShortRecords(recorder, true);
  TalvexSystemFunctions f;
  // The buffer is 229 bytes, the size the recorder returns for query 9 elsewhere, so only the
  // short record can cause the failure.
  EXPECT_EQ(talvex_get_config(id, 9, -1, f.bytes, 229, nullptr, 5000), kTalvexErrDisconnected);
  ASSERT_TRUE(disconnects.waitFor(1));
  EXPECT_EQ(disconnects.countFor(id), 1u);
}

// ---- a bad peer during the login

struct LoginCase {
  // Run by the raw peer on its accepted connection, with the connection's descriptor and a
  // descriptor that signals stop.
  const char* name;
  recsim::RawPeer::Script script;
  int expected;
};

// Encodes a challenge with saltBytes salt bytes and a 32-byte nonce. A salt of 16 is accepted by
// the client, and a salt of 8 is refused.
std::vector<uint8_t> challenge(size_t saltBytes) {
  talvex::wire::ServerMessage c;
  c.type = talvex::wire::ServerMessageType::Challenge;
  c.salt.assign(saltBytes, 1);
  c.nonce.assign(32, 2);
  return talvex::wire::encodeServerMessage(c);
}

// Each peer keeps the connection until the client has gone or the peer is
// destroyed, so that what the client reports is what the peer sent, never a
// close it saw first. A client that is to time out waits 400 ms; one that
// is to see a bad answer waits long enough that only a hang reaches it.
TEST_F(SimTest, BadPeerDuringTheLogin) {
  // Serves both as the peer's read wait and as the client's time-out for cases that are not meant
  // to time out.
  constexpr int kLong = 60000;
  // The script reads at least one byte of the client's first message before sending first. If
  // second is present, it reads again (the proof) and sends second. It then reads up to 1 MiB
  // until the client closes, so the peer never closes first.
  auto answer = [](std::vector<uint8_t> first, std::vector<uint8_t> second) {
    return [first, second](int fd, int stopFd) {
      recsim::rawRead(fd, stopFd, 1, kLong);
      recsim::rawWrite(fd, first);
      if (!second.empty()) {
        recsim::rawRead(fd, stopFd, 1, kLong);
        recsim::rawWrite(fd, second);
      }
      recsim::rawRead(fd, stopFd, 1 << 20, kLong);  // until the client closes
    };
  };
  talvex::wire::ServerMessage big;
  big.type = talvex::wire::ServerMessageType::LoginResult;
  // The encoder sends this count as given; the client must refuse it.
  big.device.cameraChannels = 5000;  // encoded as sent, refused on receipt
  const std::vector<LoginCase> cases = {
      {"closes at once", [](int, int) {}, kTalvexErrConnect},
      {"says nothing", [](int fd, int stopFd) { recsim::rawRead(fd, stopFd, 1 << 20, kLong); },
       kTalvexErrTimeout},
      {"random bytes", answer(randomBytes(300, 7), {}), kTalvexErrProtocol},
      {"oversize length", answer(header('T', 'X', 1, 1, 0, 0x7FFFFFFF, 0), {}), kTalvexErrProtocol},
      {"truncated challenge", answer([] {
         // Only the first 40 bytes of the challenge are sent. The frame stays incomplete, so the
         // client can only time out, not report a protocol error.
         const auto c = challenge(16);
         return std::vector<uint8_t>(c.begin(), c.begin() + 40);
       }(), {}), kTalvexErrTimeout},
      {"short salt", answer(challenge(8), {}), kTalvexErrProtocol},
      {"channel count out of range", answer(challenge(16), talvex::wire::encodeServerMessage(big)),
       kTalvexErrProtocol},
      {"media instead of a challenge",
       answer(talvex::wire::encodeFrame(talvex::wire::kKindMedia, 1, "", reinterpret_cast<const uint8_t*>("abc"), 3), {}),
       kTalvexErrProtocol},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A 400 ms time-out is used only where a time-out is expected. Every other case gets 60000 ms,
    // so a hang would show as a wrong error.
    ASSERT_EQ(talvex_set_connect_params(c.expected == kTalvexErrTimeout ? 400 : kLong, 1), kTalvexOk);
    recsim::RawPeer peer(c.script);
    ASSERT_NE(peer.port(), 0);
    TalvexDeviceInfo info;
    int error = 0;
    EXPECT_EQ(talvex_login("127.0.0.1", peer.port(), "admin", "pw", &info, &error, 0), 0);
    EXPECT_EQ(error, c.expected);
    // The reason ends inside its field.
    EXPECT_NE(std::find(info.bytes + 444, info.bytes + 444 + 64, 0), info.bytes + 444 + 64);
  }
  // Logins that fail never reach the disconnect callback.
  EXPECT_EQ(disconnects.count(), 0u);
}

}  // namespace
