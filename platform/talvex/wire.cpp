/*
 * Turns the frames laid out in wire.h into bytes and back, and the JSON messages inside them into
 * typed structs and back. Socket bytes reach FrameDecoder in one of two ways: push() copies them
 * in, or space() and commit() receive them in place. nextView() or next() then hands out each
 * whole frame once decodeHeader has checked its magic, version, kind and lengths.
 * decodeServerMessage and decodeClientMessage parse a frame's JSON with one strict reader per
 * thread and check every field through the get* helpers, each of which reports a reason through
 * the optional `why`. The encoders build JSON whose field names match what the opposite decoder
 * reads, and pass it to encodeFrame.
 */
#include "platform/talvex/wire.h"

#include "platform/talvex/auth.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace talvex::wire {

namespace {

// Reads a little-endian 32-bit value from four bytes, the form every header integer takes.
// Example: bytes 10 00 00 00 give 16.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Inverse of le32: writes v low byte first, so le32 of what putLe32 wrote returns v.
void putLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Stores the reason only when the caller asked for one and always returns false, so a check can
// end with `return fail(why, ...)`.
bool fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// ---- JSON, strictly: one object, no comments, no duplicate keys, shallow.

std::unique_ptr<Json::CharReader> strictReader() {
  // The settings admit nothing beyond plain JSON: no comments, trailing commas, single quotes,
  // duplicate keys, special floats, byte-order mark or text after the value. stackLimit 8 bounds
  // how deep values may nest.
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  b["allowComments"] = false;
  b["allowTrailingCommas"] = false;
  b["strictRoot"] = true;
  b["allowDroppedNullPlaceholders"] = false;
  b["allowNumericKeys"] = false;
  b["allowSingleQuotes"] = false;
  b["stackLimit"] = 8;
  b["failIfExtra"] = true;
  b["rejectDupKeys"] = true;
  b["allowSpecialFloats"] = false;
  b["skipBom"] = false;
  return std::unique_ptr<Json::CharReader>(b.newCharReader());
}

// strictRoot still lets an array stand at the top, so the isObject check at the end is what limits
// a message to one object.
bool parseObject(const std::string& text, Json::Value* out, std::string* why) {
  // A reader starts afresh on every parse; each thread keeps its own.
  thread_local const std::unique_ptr<Json::CharReader> reader = strictReader();
  std::string errors;
  // The reader may throw instead of returning false, for example when nesting passes stackLimit;
  // both cases end with the same reason and no exception escapes.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), out, &errors)) {
      return fail(why, "message is not JSON");
    }
  } catch (const std::exception&) {
    return fail(why, "message is not JSON");
  }
  if (!out->isObject()) return fail(why, "message is not a JSON object");
  return true;
}

// Serialises v on one line, with no indentation and UTF-8 written as is.
std::string writeObject(const Json::Value& v) {
  // Each thread keeps one writer and one stream for all its messages.
  thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(b.newStreamWriter());
  }();
  thread_local std::ostringstream out;
  // The stream is reused across calls on this thread, so its text is emptied and its state flags
  // reset first; otherwise the previous message's bytes would come before this one.
  out.str(std::string());
  out.clear();
  writer->write(v, &out);
  return out.str();
}

// Returns null when the key is absent; every caller treats that the same as a value of the wrong
// type.
const Json::Value* member(const Json::Value& o, const char* key) {
  return o.find(key, key + std::strlen(key));
}

// Accepts only a value the library reports as a 64-bit integer, then checks the closed range
// lo..hi; *out is written only on success.
bool getInt(const Json::Value& o, const char* key, int64_t lo, int64_t hi, int64_t* out,
            std::string* why) {
  const Json::Value* v = member(o, key);
  if (v == nullptr || !v->isInt64()) return fail(why, std::string("missing or bad \"") + key + "\"");
  const int64_t x = v->asInt64();
  if (x < lo || x > hi) return fail(why, std::string("\"") + key + "\" out of range");
  *out = x;
  return true;
}

// Narrows after the range check, so the bounds must lie within int32. Every call here keeps to
// that, e.g. -2147483648..2147483647 for the unrestricted fields.
bool getInt32(const Json::Value& o, const char* key, int64_t lo, int64_t hi, int32_t* out,
              std::string* why) {
  int64_t x = 0;
  if (!getInt(o, key, lo, hi, &x, why)) return false;
  *out = int32_t(x);
  return true;
}

// The upper bound is 0x7FFFFFFF, so a seq or stream id above 2^31-1 is refused even though it fits
// a uint32_t. Every caller passes lo = 1, which rejects 0.
bool getU32(const Json::Value& o, const char* key, uint32_t lo, uint32_t* out, std::string* why) {
  int64_t x = 0;
  if (!getInt(o, key, lo, 0x7FFFFFFF, &x, why)) return false;
  *out = uint32_t(x);
  return true;
}

// Length is counted in bytes of the decoded string, not characters; a string of exactly maxLength
// bytes passes.
bool getString(const Json::Value& o, const char* key, size_t maxLength, std::string* out,
               std::string* why) {
  const Json::Value* v = member(o, key);
  if (v == nullptr || !v->isString()) return fail(why, std::string("missing or bad \"") + key + "\"");
  const char* b = nullptr;
  const char* e = nullptr;
  v->getString(&b, &e);
  const size_t n = size_t(e - b);
  if (n > maxLength) return fail(why, std::string("\"") + key + "\" too long");
  if (std::memchr(b, 0, n) != nullptr) return fail(why, std::string("\"") + key + "\" holds a NUL");
  out->assign(b, n);
  return true;
}

bool getBool(const Json::Value& o, const char* key, bool* out, std::string* why) {
  const Json::Value* v = member(o, key);
  if (v == nullptr || !v->isBool()) return fail(why, std::string("missing or bad \"") + key + "\"");
  *out = v->asBool();
  return true;
}

// Decodes exactly `bytes` bytes from 2*bytes hex digits of either case. Any other length or any
// other character gives false. Example: "1F" gives 1*16 + 15 = 31.
bool hexDecode(const std::string& hex, size_t bytes, std::vector<uint8_t>* out) {
  if (hex.size() != bytes * 2) return false;
  out->assign(bytes, 0);
  for (size_t i = 0; i < bytes; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[2 * i + k];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + d;
    }
    (*out)[i] = uint8_t(v);
  }
  return true;
}

// Reading at most 2*bytes characters first splits the failures. For a 16-byte value, 33 characters
// fail as "too long", while 30 characters pass getString and then fail in hexDecode as "not hex".
bool getHex(const Json::Value& o, const char* key, size_t bytes, std::vector<uint8_t>* out,
            std::string* why) {
  std::string s;
  if (!getString(o, key, bytes * 2, &s, why)) return false;
  if (!hexDecode(s, bytes, out)) return fail(why, std::string("\"") + key + "\" is not hex");
  return true;
}

// Lowercase, two digits per byte, high nibble first; hexDecode accepts this form as well as
// uppercase.
std::string hexEncode(const std::vector<uint8_t>& v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(v.size() * 2);
  for (uint8_t b : v) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// A message frame may carry a raw part only where its type has one.
bool noRaw(const Frame& f, std::string* why) {
  // Checked for every message type that has no raw part. config-reply and command are the types
  // that skip it and keep their raw bytes.
  return f.raw.empty() ? true : fail(why, "unexpected raw part");
}

}  // namespace

using auth::kNonceBytes;
using auth::kProofBytes;
using auth::kSaltBytes;

// p must point at kHeaderSize readable bytes. A message needs stream 0, 1..kMaxJsonLength bytes of
// JSON and at most kMaxMessageRaw raw bytes. A media frame needs a non-zero stream, no JSON and
// 1..kMaxMediaRaw raw bytes. *out is written only when every check passes.
bool decodeHeader(const uint8_t* p, FrameHeader* out, std::string* why) {
  if (p[0] != kMagic0 || p[1] != kMagic1) return fail(why, "bad frame magic");
  if (p[2] != kVersion) return fail(why, "unknown protocol version");
  FrameHeader h;
  h.kind = p[3];
  h.stream = le32(p + 4);
  h.jsonLength = le32(p + 8);
  h.rawLength = le32(p + 12);
  if (h.kind == kKindMessage) {
    if (h.stream != 0) return fail(why, "message with a stream id");
    if (h.jsonLength == 0 || h.jsonLength > kMaxJsonLength) return fail(why, "bad message length");
    if (h.rawLength > kMaxMessageRaw) return fail(why, "raw part of a message too long");
  } else if (h.kind == kKindMedia) {
    if (h.stream == 0) return fail(why, "media frame without a stream id");
    if (h.jsonLength != 0) return fail(why, "media frame with a JSON part");
    if (h.rawLength == 0 || h.rawLength > kMaxMediaRaw) return fail(why, "bad media frame length");
  } else {
    return fail(why, "unknown frame kind");
  }
  *out = h;
  return true;
}

// Writes the same layout decodeHeader reads; kind and lengths go out as given, with no limit
// checked here.
void encodeHeader(const FrameHeader& h, uint8_t out[kHeaderSize]) {
  out[0] = kMagic0;
  out[1] = kMagic1;
  out[2] = kVersion;
  out[3] = h.kind;
  putLe32(out + 4, h.stream);
  putLe32(out + 8, h.jsonLength);
  putLe32(out + 12, h.rawLength);
}

// Lengths are narrowed to 32 bits for the header, and the receiving decoder enforces the per-kind
// limits. raw is read only when rawLength is non-zero.
std::vector<uint8_t> encodeFrame(uint8_t kind, uint32_t stream, const std::string& json,
                                 const uint8_t* raw, size_t rawLength) {
  FrameHeader h;
  h.kind = kind;
  h.stream = stream;
  h.jsonLength = uint32_t(json.size());
  h.rawLength = uint32_t(rawLength);
  // One allocation holds the whole frame: header, then JSON, then raw, at the offsets nextView
  // hands out.
  std::vector<uint8_t> out(kHeaderSize + json.size() + rawLength);
  encodeHeader(h, out.data());
  if (!json.empty()) std::memcpy(out.data() + kHeaderSize, json.data(), json.size());
  if (rawLength != 0) std::memcpy(out.data() + kHeaderSize + json.size(), raw, rawLength);
  return out;
}

namespace {

// Reads of the socket get at least this much room where they can.
constexpr size_t kMinRead = 262144;

}  // namespace

// Compaction comes first, so only the held bytes are copied when the buffer grows. Example: an
// empty decoder asked for 16 bytes gets max(0*2, 262144) = 262144. A 262144-byte buffer asked for
// 600000 doubles to 524288 and then to 1048576.
void FrameDecoder::makeRoom(size_t need) {
  if (pos_ > 0) {
    if (end_ > pos_) std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (need <= cap_) return;
  size_t cap = std::max<size_t>(cap_ * 2, kMinRead);
  while (cap < need) cap *= 2;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
  if (end_ > 0) std::memcpy(grown.get(), buf_.get(), end_);
  buf_ = std::move(grown);
  cap_ = cap;
}

// Expects pos_ at a frame start. It returns 16 while the header is incomplete and the whole frame
// size once the header is in. It returns 0 for a header that fails, and space() then treats that
// as one more byte wanted.
size_t FrameDecoder::wanted() {
  if (end_ - pos_ < kHeaderSize) return kHeaderSize;
  FrameHeader h;
  if (!decodeHeader(buf_.get() + pos_, &h, nullptr)) return 0;
  return kHeaderSize + size_t(h.jsonLength) + size_t(h.rawLength);
}

// Example: with cap 262144, pos_ 200000 and 10 held header bytes, wanted() is 16 and 200016 fits,
// so nothing moves and room is 262144 - 200010 = 62134. When end_ already equals cap_, held + 1
// forces a move or growth, so room is never 0.
uint8_t* FrameDecoder::space(size_t* room) {
  // An emptied buffer starts again at the front, giving the next frame the whole capacity.
  if (pos_ == end_) pos_ = end_ = 0;
  // Held bytes move only when the frame they begin would not fit behind
  // them, or when nothing more fits at all.
  const size_t held = end_ - pos_;
  const size_t frame = std::max(wanted(), held + 1);
  // Asking for at least kMinRead keeps socket reads large even when the pending frame is small.
  if (pos_ + frame > cap_) makeRoom(std::max(frame, kMinRead));
  *room = cap_ - end_;
  return buf_.get() + end_;
}

// Clamped to the room space() offered, so end_ never passes cap_.
void FrameDecoder::commit(size_t n) { end_ += std::min(n, cap_ - end_); }

// The copying path: bytes are appended after the held ones, with compaction or growth first when
// they do not fit behind end_. Once the decoder has failed, nothing more is taken.
void FrameDecoder::push(const uint8_t* data, size_t n) {
  if (failed_ || n == 0) return;
  if (pos_ == end_) pos_ = end_ = 0;
  if (cap_ - end_ < n) makeRoom(end_ - pos_ + n);
  std::memcpy(buf_.get() + end_, data, n);
  end_ += n;
}

// Each call yields at most one frame and moves pos_ past it. The view points into buf_, so it
// holds only until push() or space() may move or replace those bytes.
FrameDecoder::Result FrameDecoder::nextView(FrameView* out) {
  if (failed_) return Result::Failed;
  const size_t avail = end_ - pos_;
  if (avail < kHeaderSize) return Result::NeedMore;
  FrameHeader h;
  if (!decodeHeader(buf_.get() + pos_, &h, &error_)) {
    // A bad header ends the decoder for good. Held bytes are dropped, failed_ makes every later
    // nextView and next return Failed, and error_ keeps the reason for error().
    failed_ = true;
    pos_ = end_ = 0;
    return Result::Failed;
  }
  // Both lengths are bounded by decodeHeader, so the sum cannot wrap.
  const size_t whole = kHeaderSize + size_t(h.jsonLength) + size_t(h.rawLength);
  if (avail < whole) return Result::NeedMore;
  const uint8_t* p = buf_.get() + pos_ + kHeaderSize;
  out->header = h;
  out->json = p;
  out->raw = p + h.jsonLength;
  pos_ += whole;
  return Result::Frame;
}

// Same as nextView, but the JSON and raw parts are copied into *out, so the frame outlives later
// pushes.
FrameDecoder::Result FrameDecoder::next(Frame* out) {
  FrameView v;
  const Result r = nextView(&v);
  if (r != Result::Frame) return r;
  out->header = v.header;
  out->json.assign(reinterpret_cast<const char*>(v.json), v.header.jsonLength);
  out->raw.assign(v.raw, v.raw + v.header.rawLength);
  return r;
}

// ---- receive side of the client

namespace {

// Every field is required: texts are at most kMaxTextField bytes and each count is 0..1024. &&
// stops at the first failure, so `why` names that field.
bool decodeDevice(const Json::Value& o, DeviceDescription* d, std::string* why) {
  const int64_t maxCh = 1024;
  return getString(o, "serial", kMaxTextField, &d->serial, why) &&
         getString(o, "model", kMaxTextField, &d->model, why) &&
         getString(o, "version", kMaxTextField, &d->version, why) &&
         getString(o, "message", kMaxTextField, &d->message, why) &&
         getInt32(o, "cameraChannels", 0, maxCh, &d->cameraChannels, why) &&
         getInt32(o, "extraChannels", 0, maxCh, &d->extraChannels, why) &&
         getInt32(o, "alarmInputs", 0, maxCh, &d->alarmInputs, why) &&
         getInt32(o, "alarmOutputs", 0, maxCh, &d->alarmOutputs, why);
}

// Results are 0 or a negative error code.
bool getResult(const Json::Value& o, int32_t* out, std::string* why) {
  return getInt32(o, "result", -0x7FFFFFFF, 0, out, why);
}

}  // namespace

// *m is reset first so no field from an earlier message survives. A media frame takes only its
// stream id and its raw bytes, moved out of f; its JSON is not looked at. A message is dispatched
// on "type", and each branch checks the fields of that type. login-result, live-reply and
// lookup-reply return true right after a non-zero result, since failures carry no further fields.
bool decodeServerMessage(Frame& f, ServerMessage* m, std::string* why) {
  *m = ServerMessage();
  if (f.header.kind == kKindMedia) {
    m->type = ServerMessageType::Media;
    m->stream = f.header.stream;
    m->raw = std::move(f.raw);
    return true;
  }
  Json::Value o;
  if (!parseObject(f.json, &o, why)) return false;
  std::string type;
  if (!getString(o, "type", kMaxNameLength, &type, why)) return false;
  if (type == "challenge") {
    m->type = ServerMessageType::Challenge;
    return noRaw(f, why) && getHex(o, "salt", kSaltBytes, &m->salt, why) &&
           getHex(o, "nonce", kNonceBytes, &m->nonce, why);
  }
  if (type == "login-result") {
    m->type = ServerMessageType::LoginResult;
    if (!noRaw(f, why) || !getResult(o, &m->result, why)) return false;
    if (m->result != 0) return true;
    // The device object and the agent flag are read only on success, which matches
    // encodeServerMessage writing them only when result is 0.
    const Json::Value* d = member(o, "device");
    if (d == nullptr || !d->isObject()) return fail(why, "login result without a device");
    return getBool(o, "agent", &m->agent, why) && decodeDevice(*d, &m->device, why);
  }
  if (type == "pong") {
    m->type = ServerMessageType::Pong;
    return noRaw(f, why);
  }
  if (type == "config-reply") {
    m->type = ServerMessageType::ConfigReply;
    if (!getU32(o, "seq", 1, &m->seq, why) || !getResult(o, &m->result, why)) return false;
    // A config-reply may carry its record as the raw part, but only with result 0.
    if (m->result != 0 && !f.raw.empty()) return fail(why, "failed query with a record");
    m->raw = std::move(f.raw);
    return true;
  }
  if (type == "live-reply") {
    m->type = ServerMessageType::LiveReply;
    if (!noRaw(f, why) || !getU32(o, "seq", 1, &m->seq, why) || !getResult(o, &m->result, why)) {
      return false;
    }
    if (m->result != 0) return true;
    return getU32(o, "stream", 1, &m->stream, why);
  }
  if (type == "command-reply") {
    m->type = ServerMessageType::CommandReply;
    return noRaw(f, why) && getU32(o, "seq", 1, &m->seq, why) && getResult(o, &m->result, why);
  }
  if (type == "lookup-reply") {
    m->type = ServerMessageType::LookupReply;
    if (!noRaw(f, why) || !getResult(o, &m->result, why)) return false;
    if (m->result != 0) return true;
    return getString(o, "address", kMaxNameLength, &m->address, why) &&
           getInt32(o, "port", 1, 65535, &m->port, why);
  }
  return fail(why, "unknown message type");
}

// ---- receive side of the recorder

bool decodeClientMessage(Frame& f, ClientMessage* m, std::string* why) {
  *m = ClientMessage();
  // The recorder accepts only message frames from a client.
  if (f.header.kind != kKindMessage) return fail(why, "media frame from a client");
  Json::Value o;
  if (!parseObject(f.json, &o, why)) return false;
  std::string type;
  if (!getString(o, "type", kMaxNameLength, &type, why)) return false;
  if (type == "hello") {
    m->type = ClientMessageType::Hello;
    if (!noRaw(f, why) || !getString(o, "mode", kMaxNameLength, &m->mode, why)) return false;
    // mode must be one of exactly two strings; anything else fails before the other fields are
    // read.
    if (m->mode != "address" && m->mode != "cloud") return fail(why, "unknown login mode");
    return getString(o, "user", kMaxNameLength, &m->user, why) &&
           getString(o, "serial", kMaxNameLength, &m->serial, why) &&
           getInt(o, "pid", 0, 0x7FFFFFFF, &m->pid, why) &&
           getInt32(o, "encryptCode", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->encryptCode, why);
  }
  if (type == "login") {
    m->type = ClientMessageType::Login;
    return noRaw(f, why) && getHex(o, "clientNonce", kNonceBytes, &m->clientNonce, why) &&
           getHex(o, "proof", kProofBytes, &m->proof, why);
  }
  if (type == "ping") {
    m->type = ClientMessageType::Ping;
    return noRaw(f, why);
  }
  if (type == "config") {
    m->type = ClientMessageType::Config;
    return noRaw(f, why) && getU32(o, "seq", 1, &m->seq, why) &&
           getInt32(o, "command", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->command, why) &&
           getInt32(o, "channel", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->channel, why);
  }
  if (type == "live-start") {
    m->type = ClientMessageType::LiveStart;
    return noRaw(f, why) && getU32(o, "seq", 1, &m->seq, why) &&
           getInt32(o, "channel", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->channel, why) &&
           getInt32(o, "streamType", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->streamType, why) &&
           getInt32(o, "mode", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->liveMode, why);
  }
  if (type == "live-stop") {
    m->type = ClientMessageType::LiveStop;
    return noRaw(f, why) && getU32(o, "stream", 1, &m->stream, why);
  }
  if (type == "command") {
    m->type = ClientMessageType::Command;
    // command is the one client message whose raw part is kept: it becomes the command text and
    // may be empty.
    if (!getU32(o, "seq", 1, &m->seq, why) || !getString(o, "name", kMaxNameLength, &m->name, why) ||
        !getInt32(o, "id", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->commandId, why) ||
        !getInt32(o, "channel", -0x7FFFFFFF - 1LL, 0x7FFFFFFF, &m->channel, why)) {
      return false;
    }
    m->text = std::move(f.raw);
    return true;
  }
  if (type == "logout") {
    m->type = ClientMessageType::Logout;
    return noRaw(f, why);
  }
  if (type == "lookup") {
    m->type = ClientMessageType::Lookup;
    return noRaw(f, why) && getString(o, "serial", kMaxNameLength, &m->serial, why);
  }
  return fail(why, "unknown message type");
}

// ---- encoders

std::vector<uint8_t> encodeClientMessage(const ClientMessage& m) {
  // Fields are set by key, and the writer emits an object's members in key order, so the order on
  // the wire does not follow the order of these assignments.
  Json::Value o(Json::objectValue);
  const uint8_t* raw = nullptr;
  size_t rawLength = 0;
  switch (m.type) {
    case ClientMessageType::Hello:
      o["type"] = "hello";
      o["mode"] = m.mode;
      o["user"] = m.user;
      o["serial"] = m.serial;
      // pid is int64 in the struct; Json::Int64 keeps it a 64-bit integer value, which the decoder
      // reads back with getInt.
      o["pid"] = Json::Int64(m.pid);
      o["encryptCode"] = m.encryptCode;
      break;
    case ClientMessageType::Login:
      o["type"] = "login";
      o["clientNonce"] = hexEncode(m.clientNonce);
      o["proof"] = hexEncode(m.proof);
      break;
    case ClientMessageType::Ping:
      o["type"] = "ping";
      break;
    case ClientMessageType::Config:
      o["type"] = "config";
      o["seq"] = m.seq;
      o["command"] = m.command;
      o["channel"] = m.channel;
      break;
    case ClientMessageType::LiveStart:
      o["type"] = "live-start";
      o["seq"] = m.seq;
      o["channel"] = m.channel;
      o["streamType"] = m.streamType;
      o["mode"] = m.liveMode;
      break;
    case ClientMessageType::LiveStop:
      o["type"] = "live-stop";
      o["stream"] = m.stream;
      break;
    case ClientMessageType::Command: {
      // The message sent most often is written without building a value;
      // the name is quoted and escaped as the writer would.
      const std::string json = "{\"channel\":" + std::to_string(m.channel) + ",\"id\":" +
                               std::to_string(m.commandId) + ",\"name\":" +
                               Json::valueToQuotedString(m.name.c_str()) + ",\"seq\":" +
                               std::to_string(m.seq) + ",\"type\":\"command\"}";
      // Returns here with the command text as the raw part; the shared return at the end sends
      // none.
      return encodeFrame(kKindMessage, 0, json, m.text.data(), m.text.size());
    }
    case ClientMessageType::Logout:
      o["type"] = "logout";
      break;
    case ClientMessageType::Lookup:
      o["type"] = "lookup";
      o["serial"] = m.serial;
      break;
  }
  return encodeFrame(kKindMessage, 0, writeObject(o), raw, rawLength);
}

std::vector<uint8_t> encodeServerMessage(const ServerMessage& m) {
  // A media frame has no JSON; its stream id goes in the header, where decodeHeader requires it to
  // be non-zero.
  if (m.type == ServerMessageType::Media) {
    return encodeFrame(kKindMedia, m.stream, std::string(), m.raw.data(), m.raw.size());
  }
  Json::Value o(Json::objectValue);
  const uint8_t* raw = nullptr;
  size_t rawLength = 0;
  switch (m.type) {
    case ServerMessageType::Challenge:
      o["type"] = "challenge";
      o["salt"] = hexEncode(m.salt);
      o["nonce"] = hexEncode(m.nonce);
      break;
    case ServerMessageType::LoginResult:
      o["type"] = "login-result";
      o["result"] = m.result;
      if (m.result == 0) {
        o["agent"] = m.agent;
        Json::Value d(Json::objectValue);
        d["serial"] = m.device.serial;
        d["model"] = m.device.model;
        d["version"] = m.device.version;
        d["message"] = m.device.message;
        d["cameraChannels"] = m.device.cameraChannels;
        d["extraChannels"] = m.device.extraChannels;
        d["alarmInputs"] = m.device.alarmInputs;
        d["alarmOutputs"] = m.device.alarmOutputs;
        o["device"] = d;
      }
      break;
    case ServerMessageType::Pong:
      o["type"] = "pong";
      break;
    case ServerMessageType::ConfigReply:
      o["type"] = "config-reply";
      o["seq"] = m.seq;
      o["result"] = m.result;
      // config-reply is the one server message whose raw part is sent: the record.
      raw = m.raw.data();
      rawLength = m.raw.size();
      break;
    case ServerMessageType::LiveReply:
      o["type"] = "live-reply";
      o["seq"] = m.seq;
      o["result"] = m.result;
      if (m.result == 0) o["stream"] = m.stream;
      break;
    case ServerMessageType::CommandReply:
      // Built as text like the client's command, with keys in alphabetical order. result and seq
      // are integers, so nothing needs escaping.
      return encodeFrame(kKindMessage, 0,
                         "{\"result\":" + std::to_string(m.result) + ",\"seq\":" + std::to_string(m.seq) +
                             ",\"type\":\"command-reply\"}",
                         nullptr, 0);
    case ServerMessageType::LookupReply:
      o["type"] = "lookup-reply";
      o["result"] = m.result;
      if (m.result == 0) {
        o["address"] = m.address;
        o["port"] = m.port;
      }
      break;
    case ServerMessageType::Media:
      break;
  }
  return encodeFrame(kKindMessage, 0, writeObject(o), raw, rawLength);
}

}  // namespace talvex::wire
