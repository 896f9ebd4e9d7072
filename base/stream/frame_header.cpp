/*
 * Encodes and decodes the three recorder frame headers field by field, little-endian, and finds
 * start codes in raw bytes. decodeFrameHeader reads the type byte, hands off to the matching typed
 * decoder, then derives the whole frame length the way the index builder does, leaving the caller
 * to judge it with lengthAcceptable. It fills a local copy, so its out, like the typed decoders'
 * out, is written only on success.
 */
#include "base/stream/frame_header.h"

#include <cstring>

namespace streamfmt {

// Compared in 64 bits, so a negative video frame length fails here instead of wrapping to a large
// unsigned value.
bool FrameHeader::lengthAcceptable() const {
  return frameLength >= int64_t(kMinFrameLength) && frameLength <= int64_t(kMaxFrameLength);
}

size_t headerSizeForType(uint8_t type) {
  switch (type) {
    case kTypeKeyFrame: return kKeyFrameHeaderSize;
    case kTypeVideoFrame: return kVideoFrameHeaderSize;
    case kTypeAudioFrame: return kAudioFrameHeaderSize;
    default: return 0;
  }
}

size_t findStartCode(const uint8_t* p, size_t n) {
  if (p == nullptr || n < kStartCodeSize) return n;
  // The 01 is looked for, and the two bytes before it checked: a byte 01 is
  // rare where a start code is looked for (runs of zeros, of 0xFF, random
  // bytes), a zero is not.
  size_t one = kStartCodeSize - 1;  // where the 01 of a start code at 0 lies
  // Starting at index 2 keeps one - 2 from underflowing; worked: 00 00 00 01 finds the 01 at 3,
  // sees zeros at 2 and 1, and returns 1.
  while (one < n) {
    const void* at = std::memchr(p + one, 1, n - one);
    if (at == nullptr) return n;
    one = size_t(static_cast<const uint8_t*>(at) - p);
    if (p[one - 1] == 0 && p[one - 2] == 0) return one - 2;
    ++one;
  }
  return n;
}

// Writes bytes 0-3, the start code and type byte shared by all three headers.
static void putStart(uint8_t* out, uint8_t type) {
  out[0] = 0; out[1] = 0; out[2] = 1; out[kTypeOffset] = type;
}

void encodeKeyFrameHeader(const KeyFrameHeader& h, uint8_t out[kKeyFrameHeaderSize]) {
  putStart(out, kTypeKeyFrame);
  out[4] = h.byte4;
  out[kKeyFrameRateOffset] = h.frameRate;
  writeLe16(out + 6, h.bytes6);
  writeLe32(out + 8, h.time);
  writeLe32(out + 12, h.payloadLength);
}

void encodeVideoFrameHeader(const VideoFrameHeader& h, uint8_t out[kVideoFrameHeaderSize]) {
  putStart(out, kTypeVideoFrame);
  writeLe32(out + 4, uint32_t(h.payloadLength));
}

void encodeAudioFrameHeader(const AudioFrameHeader& h, uint8_t out[kAudioFrameHeaderSize]) {
  putStart(out, kTypeAudioFrame);
  out[kAudioCodecOffset] = h.codec;
  out[5] = h.byte5;
  writeLe16(out + 6, h.payloadLength);
}

// Shared check of the typed decoders; p[0..3] is read only after n has been checked against the
// header size.
static bool hasHeader(const uint8_t* p, size_t n, uint8_t type, size_t size) {
  return p != nullptr && n >= size && isStartCode(p) && p[kTypeOffset] == type;
}

bool decodeKeyFrameHeader(const uint8_t* p, size_t n, KeyFrameHeader* out) {
  if (!hasHeader(p, n, kTypeKeyFrame, kKeyFrameHeaderSize)) return false;
  out->byte4 = p[4];
  out->frameRate = p[kKeyFrameRateOffset];
  out->bytes6 = readLe16(p + 6);
  out->time = readLe32(p + 8);
  out->payloadLength = readLe32(p + 12);
  return true;
}

bool decodeVideoFrameHeader(const uint8_t* p, size_t n, VideoFrameHeader* out) {
  if (!hasHeader(p, n, kTypeVideoFrame, kVideoFrameHeaderSize)) return false;
  out->payloadLength = int32_t(readLe32(p + 4));
  return true;
}

bool decodeAudioFrameHeader(const uint8_t* p, size_t n, AudioFrameHeader* out) {
  if (!hasHeader(p, n, kTypeAudioFrame, kAudioFrameHeaderSize)) return false;
  out->codec = p[kAudioCodecOffset];
  out->byte5 = p[5];
  out->payloadLength = readLe16(p + 6);
  return true;
}

bool decodeFrameHeader(const uint8_t* p, size_t n, FrameHeader* out) {
  // n < 4 is checked before the type byte is read; any other type, or an n shorter than that
  // type's header, returns false.
  if (p == nullptr || n < 4 || !isStartCode(p)) return false;
  FrameHeader h;
  switch (p[kTypeOffset]) {
    case kTypeKeyFrame:
      if (!decodeKeyFrameHeader(p, n, &h.key)) return false;
      h.type = FrameType::Key;
      // The length below wraps as the index builder's does: a payload length of 0xFFFFFFF0 plus 16
      // gives 0, which lengthAcceptable rejects.
      h.headerSize = kKeyFrameHeaderSize;
      // An unsigned 32-bit sum: a huge payload length may wrap.
      h.frameLength = int64_t(uint32_t(h.key.payloadLength + uint32_t(kKeyFrameHeaderSize)));
      break;
    case kTypeVideoFrame:
      if (!decodeVideoFrameHeader(p, n, &h.video)) return false;
      h.type = FrameType::Video;
      h.headerSize = kVideoFrameHeaderSize;
      // A payload read as -20 gives -12, kept negative in the 64-bit length.
      h.frameLength = int64_t(h.video.payloadLength) + int64_t(kVideoFrameHeaderSize);
      break;
    case kTypeAudioFrame:
      if (!decodeAudioFrameHeader(p, n, &h.audio)) return false;
      h.type = FrameType::Audio;
      h.headerSize = kAudioFrameHeaderSize;
      h.frameLength = int64_t(h.audio.payloadLength) + int64_t(kAudioFrameHeaderSize);
      break;
    default:
      return false;
  }
  *out = h;
  return true;
}

}  // namespace streamfmt
