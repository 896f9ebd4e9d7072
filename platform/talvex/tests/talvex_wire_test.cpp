// The frame format and message checks of both ends, and the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/talvex/records.h"
#include "platform/talvex/wire.h"

namespace wire = talvex::wire;

namespace {

// Encodes only a header from raw field values, so tests can build headers a frame encoder might
// refuse.
std::vector<uint8_t> header(uint8_t kind, uint32_t stream, uint32_t json, uint32_t raw) {
  wire::FrameHeader h;
  h.kind = kind;
  h.stream = stream;
  h.jsonLength = json;
  h.rawLength = raw;
  std::vector<uint8_t> out(wire::kHeaderSize);
  wire::encodeHeader(h, out.data());
  return out;
}

// According to the table, a message frame (kind 1) needs stream 0, JSON of 1 to 16384 bytes and
// raw up to 65536. A media frame (kind 2) needs a non-zero stream, no JSON and raw of 1 to 524288.
// Each limit is tested at its value and one past it.
TEST(TalvexWire, HeaderLimits) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t stream, json, raw;
    bool ok;
  };
  const Case cases[] = {
      {"message", 1, 0, 2, 0, true},
      {"message at its limits", 1, 0, 16384, 65536, true},
      {"message without JSON", 1, 0, 0, 0, false},
      {"JSON past its limit", 1, 0, 16385, 0, false},
      {"raw past its limit", 1, 0, 2, 65537, false},
      {"message with a stream", 1, 5, 2, 0, false},
      {"media", 2, 1, 0, 1, true},
      {"media at its limit", 2, 1, 0, 524288, true},
      {"media past its limit", 2, 1, 0, 524289, false},
      {"empty media", 2, 1, 0, 0, false},
      {"media without a stream", 2, 0, 0, 10, false},
      {"media with JSON", 2, 1, 2, 10, false},
      {"lengths of 4 GiB", 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
      {"unknown kind", 3, 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    const auto h = header(c.kind, c.stream, c.json, c.raw);
    wire::FrameHeader out;
    std::string why;
    EXPECT_EQ(wire::decodeHeader(h.data(), &out, &why), c.ok) << c.name << ": " << why;
  }
  // A header that is valid except for byte 0 changed, and then except for byte 2 changed, must
  // each be rejected.
  auto h = header(1, 0, 2, 0);
  h[0] = 'X';
  wire::FrameHeader out;
  std::string why;
  EXPECT_FALSE(wire::decodeHeader(h.data(), &out, &why));
  h = header(1, 0, 2, 0);
  h[2] = 2;
  EXPECT_FALSE(wire::decodeHeader(h.data(), &out, &why));
}

TEST(TalvexWire, DecoderTakesBytesInAnyPieces) {
  wire::ClientMessage m;
  m.type = wire::ClientMessageType::Command;
  m.seq = 9;
  m.name = "OPRemoteCtrl";
  m.commandId = 4000;
  m.channel = -1;
  m.text = {0, 1, 2, 0xFF, '{'};
  std::vector<uint8_t> bytes = wire::encodeClientMessage(m);
  const std::vector<uint8_t> media = wire::encodeFrame(wire::kKindMedia, 3, "", m.text.data(), 5);
  bytes.insert(bytes.end(), media.begin(), media.end());
  wire::FrameDecoder d;
  std::vector<wire::Frame> got;
  // Bytes are pushed one at a time. After each push every finished frame is drained, so a frame is
  // only returned once it is complete.
  for (uint8_t b : bytes) {
    d.push(&b, 1);
    wire::Frame f;
    while (d.next(&f) == wire::FrameDecoder::Result::Frame) got.push_back(f);
  }
  ASSERT_EQ(got.size(), 2u);
  // Nothing is left buffered after the last byte.
  EXPECT_EQ(d.buffered(), 0u);
  wire::ClientMessage back;
  std::string why;
  ASSERT_TRUE(wire::decodeClientMessage(got[0], &back, &why)) << why;
  EXPECT_EQ(back.type, wire::ClientMessageType::Command);
  EXPECT_EQ(back.seq, 9u);
  EXPECT_EQ(back.name, "OPRemoteCtrl");
  EXPECT_EQ(back.commandId, 4000);
  EXPECT_EQ(back.channel, -1);
  EXPECT_EQ(back.text, m.text);
  EXPECT_EQ(got[1].header.stream, 3u);
  // The recorder's side takes no media from a client.
  EXPECT_FALSE(wire::decodeClientMessage(got[1], &back, &why));
}

// The reader's way: received straight into the decoder, frames taken where
// they lie. Every frame comes out whole however the bytes are cut, and once
// the largest frame has been seen the buffer stays as it is.
TEST(TalvexWire, DecoderReceivesInPlaceAndKeepsItsBuffer) {
  // A fixed seed makes the sizes and cuts repeatable. Frame 60 has the maximum media size, and the
  // rest have 1 to 70000 bytes.
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> stream;
  for (int i = 0; i < 120; ++i) {
    const size_t size = i == 60 ? wire::kMaxMediaRaw : 1 + rng() % 70000;
    std::vector<uint8_t> raw(size);
    for (auto& b : raw) b = uint8_t(rng());
    const auto f = wire::encodeFrame(wire::kKindMedia, 1 + i % 3, "", raw.data(), raw.size());
    stream.insert(stream.end(), f.begin(), f.end());
    frames.push_back(std::move(raw));
  }
  wire::FrameDecoder d;
  size_t capacityAfterFirst = 0;
  // Two passes over the same stream with one decoder. Equal capacity after each shows the buffer
  // stops growing once the largest frame has passed through it.
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = 0, got = 0;
    while (at < stream.size()) {
      size_t room = 0;
      // Bytes are copied straight into the decoder's free space, then committed. Room must never
      // be zero, or this loop could not make progress.
      uint8_t* p = d.space(&room);
      ASSERT_GT(room, 0u);
      // The chunk is the smallest of the free room, the bytes left and a random cut of up to
      // 90000, so frames are split at arbitrary points.
      const size_t n = std::min({room, stream.size() - at, size_t(1 + rng() % 90000)});
      std::memcpy(p, stream.data() + at, n);
      d.commit(n);
      at += n;
      wire::FrameView v;
      // Each view is checked inside this loop, before the next write into the decoder's space.
      while (d.nextView(&v) == wire::FrameDecoder::Result::Frame) {
        ASSERT_LT(got, frames.size());
        // Streams were numbered 1 + i % 3 when encoding, so frame got must carry 1 + got % 3.
        EXPECT_EQ(v.header.stream, 1 + got % 3);
        ASSERT_EQ(v.header.rawLength, frames[got].size());
        EXPECT_EQ(std::memcmp(v.raw, frames[got].data(), frames[got].size()), 0) << got;
        ++got;
      }
    }
    EXPECT_EQ(got, frames.size());
    EXPECT_EQ(d.buffered(), 0u);
    if (pass == 0) capacityAfterFirst = d.capacity();
  }
  EXPECT_EQ(d.capacity(), capacityAfterFirst);
  EXPECT_LE(d.capacity(), 2 * (wire::kHeaderSize + wire::kMaxMediaRaw));
}

TEST(TalvexWire, FailedDecoderStaysFailed) {
  wire::FrameDecoder d;
  // A JSON length of 100000 is past the 16384 limit, so decoding fails.
  const auto bad = header(1, 0, 100000, 0);
  d.push(bad.data(), bad.size());
  wire::Frame f;
  EXPECT_EQ(d.next(&f), wire::FrameDecoder::Result::Failed);
  const auto good = wire::encodeFrame(wire::kKindMessage, 0, "{}", nullptr, 0);
  d.push(good.data(), good.size());
  // Once failed, the decoder rejects even a valid frame and keeps no bytes.
  EXPECT_EQ(d.next(&f), wire::FrameDecoder::Result::Failed);
  EXPECT_EQ(d.buffered(), 0u);
}

// Builds a decoded message frame directly, skipping header checks, so decodeServerMessage's own
// field checks are what get tested.
wire::Frame messageFrame(const std::string& json, std::vector<uint8_t> raw = {}) {
  wire::Frame f;
  f.header.kind = wire::kKindMessage;
  f.header.jsonLength = uint32_t(json.size());
  f.header.rawLength = uint32_t(raw.size());
  f.json = json;
  f.raw = std::move(raw);
  return f;
}

TEST(TalvexWire, ServerMessagesAreCheckedFieldByField) {
  const std::string device =
      R"("device":{"serial":"S","model":"M","version":"V","message":"OK","cameraChannels":4,)"
      R"("extraChannels":0,"alarmInputs":1,"alarmOutputs":1})";
  struct Case {
    const char* name;
    std::string json;
    std::vector<uint8_t> raw;
    bool ok;
  };
  // The cases expect 32 hex characters of salt and 64 of nonce. 'a' and 'b' are hex digits, and
  // the 'z' case fails.
  const std::string salt(32, 'a'), nonce(64, 'b');
  // Accepted results are 0 or negative. Channels must be numbers from 0 to 1024, and text must
  // have no NUL and not 300 characters. Raw bytes are allowed only on a successful reply that
  // carries a record, seq must be from 1 up to 31 bits, and the JSON must be one object with no
  // duplicate keys, no trailing bytes and no deep nesting.
  const std::vector<Case> cases = {
      {"challenge", R"({"type":"challenge","salt":")" + salt + R"(","nonce":")" + nonce + "\"}", {}, true},
      {"challenge, salt not hex", R"({"type":"challenge","salt":")" + std::string(32, 'z') +
                                      R"(","nonce":")" + nonce + "\"}", {}, false},
      {"challenge, short nonce", R"({"type":"challenge","salt":")" + salt + R"(","nonce":"ab"})", {}, false},
      {"login result", R"({"type":"login-result","result":0,"agent":false,)" + device + "}", {}, true},
      {"login refused", R"({"type":"login-result","result":-11301})", {}, true},
      {"positive result", R"({"type":"login-result","result":5})", {}, false},
      {"channels past 1024", R"({"type":"login-result","result":0,"agent":false,"device":{"serial":"S",)"
                             R"("model":"M","version":"V","message":"OK","cameraChannels":1025,)"
                             R"("extraChannels":0,"alarmInputs":1,"alarmOutputs":1}})", {}, false},
      {"negative channels", R"({"type":"login-result","result":0,"agent":false,"device":{"serial":"S",)"
                            R"("model":"M","version":"V","message":"OK","cameraChannels":-1,)"
                            R"("extraChannels":0,"alarmInputs":1,"alarmOutputs":1}})", {}, false},
      {"text with a NUL", R"({"type":"login-result","result":0,"agent":false,"device":{"serial":"S\u0000x",)"
                          R"("model":"M","version":"V","message":"OK","cameraChannels":1,)"
                          R"("extraChannels":0,"alarmInputs":1,"alarmOutputs":1}})", {}, false},
      {"text too long", R"({"type":"login-result","result":0,"agent":false,"device":{"serial":")" +
                            std::string(300, 's') + R"(","model":"M","version":"V","message":"OK",)"
                            R"("cameraChannels":1,"extraChannels":0,"alarmInputs":1,"alarmOutputs":1}})", {}, false},
      {"channel count as text", R"({"type":"login-result","result":0,"agent":false,"device":{"serial":"S",)"
                                R"("model":"M","version":"V","message":"OK","cameraChannels":"4",)"
                                R"("extraChannels":0,"alarmInputs":1,"alarmOutputs":1}})", {}, false},
      {"config reply with record", R"({"type":"config-reply","seq":1,"result":0})", {1, 2, 3}, true},
      {"failed config with record", R"({"type":"config-reply","seq":1,"result":-1})", {1}, false},
      {"seq 0", R"({"type":"config-reply","seq":0,"result":0})", {}, false},
      {"seq past 31 bits", R"({"type":"command-reply","seq":4294967296,"result":0})", {}, false},
      {"live reply", R"({"type":"live-reply","seq":1,"result":0,"stream":2})", {}, true},
      {"live reply without stream", R"({"type":"live-reply","seq":1,"result":0})", {}, false},
      {"pong with raw", R"({"type":"pong"})", {1}, false},
      {"lookup", R"({"type":"lookup-reply","result":0,"address":"127.0.0.1","port":80})", {}, true},
      {"lookup port 0", R"({"type":"lookup-reply","result":0,"address":"127.0.0.1","port":0})", {}, false},
      {"duplicate key", R"({"type":"pong","type":"pong"})", {}, false},
      {"array", R"(["pong"])", {}, false},
      {"trailing bytes", R"({"type":"pong"} x)", {}, false},
      {"deep nesting", R"({"type":"pong","x":)" + std::string(50, '[') + std::string(50, ']') + "}", {}, false},
      {"type not text", R"({"type":7})", {}, false},
  };
  for (const Case& c : cases) {
    wire::Frame f = messageFrame(c.json, c.raw);
    wire::ServerMessage m;
    std::string why;
    EXPECT_EQ(wire::decodeServerMessage(f, &m, &why), c.ok) << c.name << ": " << why;
  }
}

// A login result is encoded, run through a frame decoder and decoded back. The non-ASCII message
// must come back byte for byte.
TEST(TalvexWire, MessagesSurviveTheirEncoding) {
  wire::ServerMessage r;
  r.type = wire::ServerMessageType::LoginResult;
  r.agent = true;
  r.device.serial = "QS1";
  r.device.cameraChannels = 16;
  r.device.extraChannels = 2;
  r.device.message = "ÄÖ ok";
  auto bytes = wire::encodeServerMessage(r);
  wire::FrameDecoder d;
  d.push(bytes.data(), bytes.size());
  wire::Frame f;
  ASSERT_EQ(d.next(&f), wire::FrameDecoder::Result::Frame);
  wire::ServerMessage back;
  std::string why;
  ASSERT_TRUE(wire::decodeServerMessage(f, &back, &why)) << why;
  EXPECT_TRUE(back.agent);
  EXPECT_EQ(back.device.serial, "QS1");
  EXPECT_EQ(back.device.cameraChannels, 16);
  EXPECT_EQ(back.device.extraChannels, 2);
  EXPECT_EQ(back.device.message, "ÄÖ ok");
}

TEST(TalvexRecords, FieldsAtTheirOffsets) {
  TalvexDeviceInfo info;
  talvex::writeRecordInt(info.bytes, 288, 8);
  talvex::writeRecordInt(info.bytes, 324, 2);
  info.setEncryptCode(-5);
  // The two writes must land in the two channel fields: 8 + 2 gives 10.
  EXPECT_EQ(info.cameraChannels() + info.extraChannels(), 10);
  // -5 as a 32-bit little-endian integer is FB FF FF FF, so the field's first byte (828) is 0xFB
  // and its last (831) is 0xFF.
  EXPECT_EQ(info.bytes[828], 0xFB);
  EXPECT_EQ(info.bytes[831], 0xFF);
  // A text longer than its field ends inside it, at a whole character.
  info.setMessage(std::string(62, 'x') + "é!");
  EXPECT_EQ(info.bytes[444 + 63], 0);
  EXPECT_EQ(info.message(), std::string(62, 'x'));
  info.setMessage("short");
  EXPECT_EQ(info.message(), "short");
  EXPECT_EQ(info.bytes[444 + 5], 0);
  // Shorter text clears the remainder of the field, so bytes left from the longer text are gone.
  EXPECT_EQ(info.bytes[444 + 62], 0);  // the rest of the field is cleared

  TalvexSystemFunctions f;
  f.setRemoteControl(true);
  EXPECT_EQ(f.bytes[212], 1);
  TalvexVgaResolution v;
  v.set(1920, 1080);
  // set(1920, 1080) stores its second argument first: 1080 at offset 0 and 1920 at offset 4.
  EXPECT_EQ(talvex::readRecordInt(v.bytes, 0), 1080);
  EXPECT_EQ(talvex::readRecordInt(v.bytes, 4), 1920);
  TalvexRealPlayRequest r;
  r.set(4, 0, 0);
  EXPECT_EQ(r.bytes[0], 4);
  EXPECT_EQ(sizeof r.bytes, 24u);
  TalvexAppInfo a;
  a.setCredential(2, std::string(40, 'f'));
  a.setFlag(1);
  EXPECT_EQ(a.credential(2), std::string(40, 'f'));
  // setFlag(1) writes 1 at byte 192, past the credential fields.
  EXPECT_EQ(a.bytes[192], 1);
  EXPECT_EQ(sizeof a.bytes, 196u);
  // The record sizes are fixed: 24, 196, 832 and 229 bytes.
  EXPECT_EQ(sizeof info.bytes, 832u);
  EXPECT_EQ(sizeof f.bytes, 229u);
}

}  // namespace
