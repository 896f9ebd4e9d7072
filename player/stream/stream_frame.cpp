#include "player/stream/stream_frame.h"

#include "base/stream/frame_header.h"

std::recursive_mutex g_playerMutex;

bool DecodeStreamFrameHeader(const uint8_t* p, size_t n, STREAM_FRAME_HEADER* out) {
  streamfmt::FrameHeader h;
  if (!streamfmt::decodeFrameHeader(p, n, &h)) return false;
  STREAM_FRAME_HEADER s;
  s.type = p[3];
  s.headerSize = uint32_t(h.headerSize);
  s.frameLength = h.frameLength;
  if (h.isKey()) {
    s.frameRate = h.key.frameRate;
    s.time = h.key.time;
  } else if (h.isAudio()) {
    s.audioCodec = h.audio.codec;
  }
  *out = s;
  return true;
}
