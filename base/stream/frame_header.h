// Recorder stream frame headers.
//
// A recording is one continuous byte stream of frames, each behind a header
// that starts with the start code 00 00 01 and a type byte:
//
//   video key frame   0xFC, 16-byte header: [5] rate (frames per second),
//                     [8..11] PackedDateTime of the key frame, [12..15] u32
//                     payload length. Bytes 4, 6 and 7 are not read.
//   other video frame 0xFD, 8-byte header: [4..7] payload length, read as a
//                     signed 32-bit value.
//   audio frame       0xFA, 8-byte header: [4] codec (0x0E = G.711 A-law),
//                     [5] not read, [6..7] u16 payload length.
//
// All multi-byte fields are little-endian and are encoded and decoded here
// field by field (never by laying a struct over the bytes).
//
// A frame whose whole length (header + payload, computed as the index builder
// does)
// lies outside kMinFrameLength..kMaxFrameLength is noise, not a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streamfmt {

constexpr uint8_t kTypeKeyFrame = 0xFC;
constexpr uint8_t kTypeVideoFrame = 0xFD;
constexpr uint8_t kTypeAudioFrame = 0xFA;

constexpr uint8_t kAudioCodecAlaw = 0x0E;  // G.711 A-law, 8000 samples/s, 1 byte each

// Where the fixed bytes sit in a header.
constexpr size_t kStartCodeSize = 3;        // 00 00 01
constexpr size_t kTypeOffset = 3;           // the type byte after the start code
constexpr size_t kAudioCodecOffset = 4;     // audio frames: the codec byte
constexpr size_t kKeyFrameRateOffset = 5;   // key frames: frames per second

constexpr size_t kKeyFrameHeaderSize = 16;
constexpr size_t kVideoFrameHeaderSize = 8;
constexpr size_t kAudioFrameHeaderSize = 8;
constexpr size_t kMaxHeaderSize = 16;

// Whole-frame lengths accepted by the index builder, the players and Mirelo.
constexpr uint32_t kMinFrameLength = 5;
constexpr uint32_t kMaxFrameLength = 512000;

enum class FrameType : uint8_t {
  Key = kTypeKeyFrame,
  Video = kTypeVideoFrame,
  Audio = kTypeAudioFrame,
};

// Header of a video key frame (type 0xFC).
struct KeyFrameHeader {
  uint8_t byte4 = 0;          // not read by the system
  uint8_t frameRate = 0;      // frames per second
  uint16_t bytes6 = 0;        // not read by the system
  uint32_t time = 0;          // PackedDateTime, local time
  uint32_t payloadLength = 0;
};

// Header of an other (dependent) video frame (type 0xFD).
struct VideoFrameHeader {
  int32_t payloadLength = 0;
};

// Header of an audio frame (type 0xFA).
struct AudioFrameHeader {
  uint8_t codec = kAudioCodecAlaw;
  uint8_t byte5 = 0;          // not read by the system
  uint16_t payloadLength = 0;
};

// Any of the three headers, decoded.
struct FrameHeader {
  FrameType type = FrameType::Video;
  size_t headerSize = 0;       // 16 or 8
  // Whole frame length as the index builder computes it: for key frames the
  // unsigned 32-bit sum payload + 16, for other video frames the signed
  // payload + 8 (may be negative), for audio u16 payload + 8.
  int64_t frameLength = 0;
  KeyFrameHeader key;          // valid for FrameType::Key
  VideoFrameHeader video;      // valid for FrameType::Video
  AudioFrameHeader audio;      // valid for FrameType::Audio

  bool isKey() const { return type == FrameType::Key; }
  bool isVideo() const { return type != FrameType::Audio; }
  bool isAudio() const { return type == FrameType::Audio; }
  // True when frameLength lies in kMinFrameLength..kMaxFrameLength.
  bool lengthAcceptable() const;
};

// Little-endian field helpers.
inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void writeLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void writeLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// True when p[0..2] is 00 00 01 (needs 3 bytes).
inline bool isStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Offset of the first start code 00 00 01 in p[0..n), or n when there is
// none (a start code must lie wholly inside the n bytes).
size_t findStartCode(const uint8_t* p, size_t n);

// True when the type byte is one of 0xFC, 0xFD, 0xFA.
inline bool isFrameType(uint8_t t) {
  return t == kTypeKeyFrame || t == kTypeVideoFrame || t == kTypeAudioFrame;
}

// Header size for a frame type byte; 0 for any other byte.
size_t headerSizeForType(uint8_t type);

// Encoders write exactly the header size (16 or 8 bytes) to out.
void encodeKeyFrameHeader(const KeyFrameHeader& h, uint8_t out[kKeyFrameHeaderSize]);
void encodeVideoFrameHeader(const VideoFrameHeader& h, uint8_t out[kVideoFrameHeaderSize]);
void encodeAudioFrameHeader(const AudioFrameHeader& h, uint8_t out[kAudioFrameHeaderSize]);

// Decoders check the start code, the type byte and that n covers the header;
// false otherwise (out untouched).
bool decodeKeyFrameHeader(const uint8_t* p, size_t n, KeyFrameHeader* out);
bool decodeVideoFrameHeader(const uint8_t* p, size_t n, VideoFrameHeader* out);
bool decodeAudioFrameHeader(const uint8_t* p, size_t n, AudioFrameHeader* out);

// Decodes whichever header starts at p. False when p does not start with a
// start code and a frame type, or n is shorter than that type's header. The
// length is not judged here (see FrameHeader::lengthAcceptable).
bool decodeFrameHeader(const uint8_t* p, size_t n, FrameHeader* out);

}  // namespace streamfmt
