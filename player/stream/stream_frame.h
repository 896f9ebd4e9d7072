// The recorder stream's frame header as the player reads it, and the lock
// that serialises every seek-and-read pair on recorder files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/packed_datetime.h"

// Held around each seek-and-read pair of the player threads, the index
// threads and the other readers of the recording file system, which keeps
// its state in global tables without locks of its own. Recursive, like the
// runtime library's mutexes.
extern std::recursive_mutex g_playerMutex;

// One frame header, decoded field by field from the 16 bytes at a header
// position (key frame 0xFC, other video frame 0xFD, audio frame 0xFA).
struct STREAM_FRAME_HEADER {
  uint8_t type = 0;            // the byte after the start code 00 00 01
  uint8_t frameRate = 0;       // key frames: byte 5
  PackedDateTime time = 0;     // key frames: bytes 8-11
  uint8_t audioCodec = 0;      // audio frames: byte 4 (0x0E is G.711 A-law)
  uint32_t headerSize = 0;     // 16 for key frames, 8 otherwise
  // Header + payload: key frames the unsigned 32-bit sum payload + 16, other
  // video frames the signed payload + 8 (may be negative), audio u16 + 8.
  int64_t frameLength = 0;

  bool IsKeyFrame() const { return type == 0xFC; }
  bool IsVideoFrame() const { return type == 0xFD; }
  bool IsAudioFrame() const { return type == 0xFA; }
  // Lengths outside 5..512000 mark a header as noise.
  bool LengthAcceptable() const { return frameLength >= 5 && frameLength <= 512000; }
};

// Decodes the header at p (n bytes available, 16 are enough for every type).
// False when p does not begin with 00 00 01, or the type is none of the
// three, or n is shorter than that type's header.
bool DecodeStreamFrameHeader(const uint8_t* p, size_t n, STREAM_FRAME_HEADER* out);
