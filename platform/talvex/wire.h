// The wire protocol between the network layer and recorder-sim.
//
// A connection carries frames. Every frame is a 16-byte header and a body:
//
//   offset size
//   0      2    magic 'T' 'X'
//   2      1    version (1)
//   3      1    kind: 1 message, 2 media
//   4      4    u32 stream: the live view a media frame belongs to (0 for messages)
//   8      4    u32 length of the JSON part
//   12     4    u32 length of the raw part
//
// then the JSON part (a message: one JSON object with a "type") and the raw
// part (a message's record or command text, or a media frame's recorder
// stream bytes). All integers are little-endian.
//
// Lengths are judged from the header before anything is sized by them: a
// message has 1..kMaxJsonLength bytes of JSON and at most kMaxMessageRaw raw
// bytes; a media frame has no JSON, a stream id other than 0 and
// 1..kMaxMediaRaw raw bytes. Anything else ends the connection.
//
// Messages, client to recorder:
//   hello        {mode "address"|"cloud", user, serial, pid, encryptCode}
//   login        {clientNonce, proof}                (hex)
//   ping         {}
//   config       {seq, command, channel}
//   live-start   {seq, channel, streamType, mode}
//   live-stop    {stream}
//   command      {seq, name, id, channel}  raw: the command text
//   logout       {}
// client to the peer-to-peer server:
//   lookup       {serial}
// recorder to client:
//   challenge    {salt, nonce}                      (hex)
//   login-result {result, agent, device {...}}
//   pong         {}
//   config-reply {seq, result}                      raw: the record
//   live-reply   {seq, result, stream}
//   command-reply {seq, result}
// peer-to-peer server to client:
//   lookup-reply {result, address, port}
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talvex::wire {

constexpr size_t kHeaderSize = 16;
constexpr uint8_t kMagic0 = 'T';
constexpr uint8_t kMagic1 = 'X';
constexpr uint8_t kVersion = 1;
constexpr uint8_t kKindMessage = 1;
constexpr uint8_t kKindMedia = 2;

constexpr uint32_t kMaxJsonLength = 16384;
constexpr uint32_t kMaxMessageRaw = 65536;
// One recorder stream frame (at most 512000 bytes) fits in a media frame.
constexpr uint32_t kMaxMediaRaw = 524288;

struct FrameHeader {
  uint8_t kind = 0;
  uint32_t stream = 0;
  uint32_t jsonLength = 0;
  uint32_t rawLength = 0;
};

// Checks magic, version, kind and the lengths. False with the reason.
bool decodeHeader(const uint8_t* p, FrameHeader* out, std::string* why);
void encodeHeader(const FrameHeader& h, uint8_t out[kHeaderSize]);

// A whole frame: header, JSON text and raw bytes.
std::vector<uint8_t> encodeFrame(uint8_t kind, uint32_t stream, const std::string& json,
                                 const uint8_t* raw, size_t rawLength);

struct Frame {
  FrameHeader header;
  std::string json;
  std::vector<uint8_t> raw;
};

// A whole frame where the decoder holds it: valid until the decoder is
// given more bytes.
struct FrameView {
  FrameHeader header;
  const uint8_t* json = nullptr;  // header.jsonLength bytes
  const uint8_t* raw = nullptr;   // header.rawLength bytes
};

// Takes bytes in pieces of any size and gives whole frames. A header that
// fails its checks puts the decoder in a failed state for good: the
// connection is not to be trusted any more.
//
// A reader that wants no copy beyond the socket's own asks for space(),
// receives into it, commit()s what came and takes the frames as views. The
// buffer grows to the largest frame seen and is then reused; the bytes of a
// frame that would not fit behind the ones before it are moved to the front.
class FrameDecoder {
 public:
  enum class Result { Frame, NeedMore, Failed };

  void push(const uint8_t* data, size_t n);
  Result next(Frame* out);

  // Where the next bytes go (*room > 0 of them); invalidates earlier views.
  uint8_t* space(size_t* room);
  void commit(size_t n);
  Result nextView(FrameView* out);

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  // Bytes held that do not yet make a frame.
  size_t buffered() const { return end_ - pos_; }
  // Bytes the buffer can hold.
  size_t capacity() const { return cap_; }

 private:
  // Moves the held bytes to the front and makes the buffer hold at least
  // `need` bytes from there.
  void makeRoom(size_t need);
  // Bytes the frame at pos_ needs in all (a header's worth while its header
  // has not come), or 0 after a failed header.
  size_t wanted();

  std::unique_ptr<uint8_t[]> buf_;
  size_t cap_ = 0;
  size_t pos_ = 0;  // first byte not yet given as a frame
  size_t end_ = 0;  // one past the last byte received
  bool failed_ = false;
  std::string error_;
};

// ---- messages

// Receive side of each end: the message a frame carries, checked field by
// field (types, ranges, lengths) before anything uses it.
struct DeviceDescription {
  std::string serial, model, version, message;
  int32_t cameraChannels = 0;
  int32_t extraChannels = 0;
  int32_t alarmInputs = 0;
  int32_t alarmOutputs = 0;
};

enum class ServerMessageType {
  Challenge, LoginResult, Pong, ConfigReply, LiveReply, CommandReply, LookupReply, Media
};

struct ServerMessage {
  ServerMessageType type = ServerMessageType::Pong;
  uint32_t seq = 0;
  int32_t result = 0;
  // challenge
  std::vector<uint8_t> salt, nonce;
  // login-result
  bool agent = false;
  DeviceDescription device;
  // config-reply (record), media (stream bytes)
  std::vector<uint8_t> raw;
  // live-reply, media
  uint32_t stream = 0;
  // lookup-reply
  std::string address;
  int32_t port = 0;
};

enum class ClientMessageType { Hello, Login, Ping, Config, LiveStart, LiveStop, Command, Logout, Lookup };

struct ClientMessage {
  ClientMessageType type = ClientMessageType::Ping;
  uint32_t seq = 0;
  // hello
  std::string mode, user, serial;
  int64_t pid = 0;
  int32_t encryptCode = 0;
  // login
  std::vector<uint8_t> clientNonce, proof;
  // config, live-start, command
  int32_t command = 0;
  int32_t channel = 0;
  int32_t streamType = 0;
  int32_t liveMode = 0;
  // live-stop
  uint32_t stream = 0;
  // command
  std::string name;
  int32_t commandId = 0;
  std::vector<uint8_t> text;
};

// Longest texts in messages.
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxTextField = 256;

// Timing both ends keep to. A recorder may hold back its answer to a login
// (it answers failed logins from one address later each time), never longer
// than kMaxLoginHoldBackMs; a client waits for that answer at least
// kLoginAnswerWaitMs, the longest hold-back and a margin for a loaded
// machine, so that a wrong password is never taken for a time-out.
constexpr int kMaxLoginHoldBackMs = 2000;
constexpr int kLoginAnswerWaitMs = 3 * kMaxLoginHoldBackMs;
static_assert(kLoginAnswerWaitMs >= kMaxLoginHoldBackMs + 2000);
// A logged-in client sends something (a command, a query or a keep-alive)
// at least this often; a recorder may close a session silent for longer.
constexpr int kMaxKeepAliveMs = 60000;

// The raw part is moved out of the frame into the message.
bool decodeServerMessage(Frame& f, ServerMessage* out, std::string* why);
bool decodeClientMessage(Frame& f, ClientMessage* out, std::string* why);

// Encoders of both sides (each gives a whole frame).
std::vector<uint8_t> encodeClientMessage(const ClientMessage& m);
std::vector<uint8_t> encodeServerMessage(const ServerMessage& m);

}  // namespace talvex::wire
