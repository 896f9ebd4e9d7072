// Fuzz target: what recorder-sim takes from a client. The bytes arrive in
// pieces as from a socket (the first byte sets the piece size); every frame
// goes through the frame decoder and the recorder's message checks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/talvex/wire.h"

namespace {

// Aborting makes a broken rule a crash that the fuzzer keeps, with the rule named on stderr.
void fail(const char* what) {
  std::fprintf(stderr, "talvex_sim: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the piece size, from 1 to 64; for example, 5 gives 6-byte pieces.
  const size_t piece = size_t(data[0] % 64) + 1;
  talvex::wire::FrameDecoder decoder;
  // Each push takes the next piece; the last piece is shorter when fewer bytes remain.
  for (size_t off = 1; off < size; off += piece) {
    decoder.push(data + off, std::min(piece, size - off));
    talvex::wire::Frame frame;
    // Every frame completed by this piece is drained before the next push.
    while (decoder.next(&frame) == talvex::wire::FrameDecoder::Result::Frame) {
      talvex::wire::ClientMessage m;
      std::string why;
      // A message that decodeClientMessage rejects is skipped, so the checks below apply only to
      // what it accepted.
      if (!talvex::wire::decodeClientMessage(frame, &m, &why)) continue;
      // What the recorder goes on to use stays within its bounds.
      if (m.user.size() > talvex::wire::kMaxNameLength || m.name.size() > talvex::wire::kMaxNameLength ||
          m.serial.size() > talvex::wire::kMaxNameLength || m.text.size() > talvex::wire::kMaxMessageRaw) {
        fail("text past its bound");
      }
      // A login the decoder accepts must carry a nonce and a proof of exactly 32 bytes each.
      if (m.type == talvex::wire::ClientMessageType::Login &&
          (m.clientNonce.size() != 32 || m.proof.size() != 32)) {
        fail("login fields of the wrong size");
      }
      // Hello is accepted only with one of the two modes, "address" or "cloud".
      if (m.type == talvex::wire::ClientMessageType::Hello && m.mode != "address" && m.mode != "cloud") {
        fail("unknown login mode taken");
      }
    }
  }
  return 0;
}

// Each seed is one piece-size byte followed by encoded client frames.
std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() {
  using namespace talvex::wire;
  ClientMessage hello;
  hello.type = ClientMessageType::Hello;
  hello.mode = "cloud";
  hello.user = "admin";
  hello.serial = "QS00000001";
  hello.pid = 1234;
  hello.encryptCode = 7;
  ClientMessage login;
  login.type = ClientMessageType::Login;
  login.clientNonce.assign(32, 1);
  login.proof.assign(32, 2);
  ClientMessage ping;
  ping.type = ClientMessageType::Ping;
  ClientMessage config;
  config.type = ClientMessageType::Config;
  config.seq = 1;
  config.command = 9;
  config.channel = -1;
  ClientMessage live;
  live.type = ClientMessageType::LiveStart;
  live.seq = 2;
  live.channel = 4;
  ClientMessage stop;
  stop.type = ClientMessageType::LiveStop;
  stop.stream = 1;
  ClientMessage command;
  command.type = ClientMessageType::Command;
  command.seq = 3;
  command.name = "OPRemoteCtrl";
  command.commandId = 4000;
  command.channel = -1;
  const std::string text = "{\n   \"P1\" : \"0x1\",\n   \"P2\" : \"0x00c80066\",\n   \"msg\" : \"0x20007\"\n}\n";
  command.text.assign(text.begin(), text.end());
  ClientMessage logout;
  logout.type = ClientMessageType::Logout;
  ClientMessage lookup;
  lookup.type = ClientMessageType::Lookup;
  lookup.serial = "QS00000001";

  std::vector<std::vector<uint8_t>> seeds;
  auto add = [&](uint8_t piece, std::initializer_list<const ClientMessage*> messages) {
    std::vector<uint8_t> s{piece};
    for (const ClientMessage* m : messages) {
      const std::vector<uint8_t> f = encodeClientMessage(*m);
      s.insert(s.end(), f.begin(), f.end());
    }
    seeds.push_back(std::move(s));
  };
  for (const ClientMessage* m : {&hello, &login, &ping, &config, &live, &stop, &command, &logout, &lookup}) {
    // Each message alone, in 64-byte pieces.
    add(63, {m});
  }
  // With 6-byte pieces, every frame is pushed across several calls, and the messages arrive in the
  // order a session would send them.
  add(5, {&hello, &login, &config, &live, &command, &ping, &stop, &logout});
  return seeds;
}
