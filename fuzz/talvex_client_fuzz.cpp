// Fuzz target: what the remote control's network layer takes from a
// recorder. The bytes arrive in pieces as from a socket (the first byte sets
// the piece size), straight into the frame decoder's room; every frame goes
// through the client's message checks, a login result fills a login record,
// and a configuration answer is held against its query's record size.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/talvex/client.h"
#include "platform/talvex/records.h"
#include "platform/talvex/wire.h"

namespace {

// Aborting instead of returning turns a broken rule into a crash that the fuzzer keeps as a
// finding, and the message on stderr names the rule that failed.
void fail(const char* what) {
  std::fprintf(stderr, "talvex_client: %s\n", what);
  std::abort();
}

void check(talvex::wire::ServerMessage& m) {
  using talvex::wire::ServerMessageType;
  switch (m.type) {
    case ServerMessageType::LoginResult: {
      TalvexDeviceInfo info;
      // Every byte starts as 0xA5 so the checks below can tell what fillDeviceInfo wrote: the
      // client-options byte must still hold 0xA5 afterwards.
      std::memset(info.bytes, 0xA5, sizeof info.bytes);
      talvex::fillDeviceInfo(m.device, &info);
      // Every text ends inside its field, whatever came; the client's
      // options are left alone; the channel counts stay in range.
      for (size_t off : {TalvexDeviceInfo::kSoftwareVersionOffset, TalvexDeviceInfo::kModelOffset,
                         TalvexDeviceInfo::kSerialOffset, TalvexDeviceInfo::kMessageOffset}) {
        // memchr looks only within kTextSize bytes of each field's start, so a text with no
        // terminator inside its own field fails even if a later byte is zero.
        if (std::memchr(info.bytes + off, 0, TalvexDeviceInfo::kTextSize) == nullptr) fail("text past its field");
      }
      if (info.bytes[TalvexDeviceInfo::kClientOptionsOffset] != 0xA5) fail("client options changed");
      // Both counts are widened to int64_t before adding, so the sum cannot overflow whatever
      // their own types are.
      const int64_t channels = int64_t(info.cameraChannels()) + info.extraChannels();
      if (channels < 0 || channels > 2 * TalvexDeviceInfo::kMaxChannels) fail("channel count out of range");
      break;
    }
    case ServerMessageType::ConfigReply:
      for (int size : {int(TalvexSystemFunctions::kSize), int(TalvexVgaResolution::kSize)}) {
        // The copy below reads size bytes from raw, so a sanitizer reports a read past the end if
        // recordFitsQuery accepts a raw shorter than the record it is tested against.
        if (m.result == 0 && talvex::recordFitsQuery(m, size)) {
          uint8_t record[TalvexSystemFunctions::kSize];
          std::memcpy(record, m.raw.data(), size_t(size));
        }
      }
      break;
    case ServerMessageType::Media:
      if (m.stream == 0 || m.raw.empty() || m.raw.size() > talvex::wire::kMaxMediaRaw) fail("media out of bounds");
      break;
    case ServerMessageType::LookupReply:
      // The port is checked only on a successful reply (result 0); a failed lookup may carry any
      // port.
      if (m.result == 0 && (m.port < 1 || m.port > 65535)) fail("lookup port out of range");
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The piece size runs from 1 to 64: a first byte of 63 gives 64-byte pieces, and 6 gives 7-byte
  // pieces.
  const size_t piece = size_t(data[0] % 64) + 1;
  // As the client's reader does: bytes received into the decoder's own
  // room, frames taken where they lie.
  talvex::wire::FrameDecoder decoder;
  // Byte 0 only sets the piece size, so the stream starts at offset 1.
  for (size_t off = 1; off < size;) {
    size_t room = 0;
    uint8_t* at = decoder.space(&room);
    // The decoder must always offer room; otherwise this loop could never move on.
    if (room == 0) fail("no room to receive into");
    // Each step takes the smallest of the three. With 7-byte pieces, 3 bytes left and 100 bytes of
    // room, 3 bytes are copied.
    const size_t n = std::min({piece, size - off, room});
    std::memcpy(at, data + off, n);
    // commit tells the decoder how many of the bytes written at `at` are now valid.
    decoder.commit(n);
    off += n;
    talvex::wire::FrameView view;
    // After each piece, every frame that is now complete is taken, so a frame split over several
    // pieces is decoded once its last byte arrives.
    while (decoder.nextView(&view) == talvex::wire::FrameDecoder::Result::Frame) {
      talvex::wire::Frame frame;
      // The frame is built from the view's pointers, using the lengths given in its header.
      frame.header = view.header;
      frame.json.assign(reinterpret_cast<const char*>(view.json), view.header.jsonLength);
      frame.raw.assign(view.raw, view.raw + view.header.rawLength);
      talvex::wire::ServerMessage m;
      std::string why;
      // Messages that decodeServerMessage rejects are dropped; the rules apply only to what it
      // accepts.
      if (talvex::wire::decodeServerMessage(frame, &m, &why)) check(m);
    }
  }
  return 0;
}

std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() {
  using namespace talvex::wire;
  ServerMessage challenge;
  challenge.type = ServerMessageType::Challenge;
  challenge.salt.assign(16, 1);
  challenge.nonce.assign(32, 2);
  ServerMessage login;
  login.type = ServerMessageType::LoginResult;
  login.agent = true;
  login.device = {"QS00000001", "recorder-sim", "1.0", "OK", 4, 0, 4, 1};
  ServerMessage refused;
  refused.type = ServerMessageType::LoginResult;
  refused.result = -11301;
  ServerMessage pong;
  pong.type = ServerMessageType::Pong;
  ServerMessage functions;
  functions.type = ServerMessageType::ConfigReply;
  functions.seq = 1;
  functions.raw.assign(TalvexSystemFunctions::kSize, 1);
  ServerMessage vga;
  vga.type = ServerMessageType::ConfigReply;
  vga.seq = 2;
  vga.raw.assign(TalvexVgaResolution::kSize, 4);
  ServerMessage live;
  live.type = ServerMessageType::LiveReply;
  live.seq = 3;
  live.stream = 1;
  ServerMessage command;
  command.type = ServerMessageType::CommandReply;
  command.seq = 4;
  command.result = -10009;
  ServerMessage lookup;
  lookup.type = ServerMessageType::LookupReply;
  lookup.address = "127.0.0.1";
  lookup.port = 34567;
  ServerMessage media;
  media.type = ServerMessageType::Media;
  media.stream = 1;
  media.raw = {0, 0, 1, 0xFC, 0, 25, 0, 0, 0, 0x80, 0x61, 0x54, 4, 0, 0, 0, 0, 0, 0, 1};

  std::vector<std::vector<uint8_t>> seeds;
  // A seed is one piece-size byte followed by the encoded frames, back to back, in the same layout
  // the target reads.
  auto add = [&](uint8_t piece, std::initializer_list<const ServerMessage*> messages) {
    std::vector<uint8_t> s{piece};
    for (const ServerMessage* m : messages) {
      const std::vector<uint8_t> f = encodeServerMessage(*m);
      s.insert(s.end(), f.begin(), f.end());
    }
    seeds.push_back(std::move(s));
  };
  for (const ServerMessage* m : {&challenge, &login, &refused, &pong, &functions, &vga, &live, &command,
                                 &lookup, &media}) {
    // Each message alone, fed in 64-byte pieces.
    add(63, {m});
  }
  // With 7-byte pieces, most frames are split across several pieces; media is sent twice, back to
  // back.
  add(6, {&challenge, &login, &functions, &vga, &live, &media, &media, &pong, &command});
  return seeds;
}
