// The one incremental parser of the recorder stream, shared by
// Sembra (platform/sembra) and Mirelo (platform/mirelo).
//
// Push bytes in pieces of any size; take complete frames out with next():
//
//   streamfmt::FrameParser parser;
//   parser.push(data, n);
//   streamfmt::Frame f;
//   while (parser.next(&f)) { use f.data / f.size / f.header ... }
//
// Rules:
// - A frame is a start code 00 00 01, a type byte 0xFC / 0xFD / 0xFA, its
//   header and its payload. Everything else is noise and is skipped.
// - A header whose whole frame length lies outside 5..512000 (or is shorter
//   than its own header) is noise: the parser moves on one byte and resyncs on
//   the next start code.
// - A partial header or a partial frame at the end of the pushed bytes is held
//   back until the rest arrives (at most one frame, 512000 bytes, is held).
// - The video codec (H.264 or H.265) is told by the first key frame whose
//   payload shows a parameter set or IDR slice; codec() reports it.
//
// A Frame points into the parser's buffer: its bytes stay valid until the next
// call of push(), next(), reset() or the parser's destruction.
//
// Not thread-safe: one owner (one port, one reader) at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/stream/codec_detect.h"
#include "base/stream/frame_header.h"

namespace streamfmt {

struct Frame {
  FrameHeader header;            // decoded header (type, rate, time, lengths)
  const uint8_t* data = nullptr; // whole frame as in the stream, header included
  size_t size = 0;               // header + payload
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  uint64_t streamOffset = 0;     // position of the header in all bytes pushed since reset

  bool isKey() const { return header.isKey(); }
  bool isVideo() const { return header.isVideo(); }
  bool isAudio() const { return header.isAudio(); }
};

struct ParserStats {
  uint64_t bytesPushed = 0;
  uint64_t bytesSkipped = 0;   // noise bytes stepped over
  uint64_t keyFrames = 0;
  uint64_t videoFrames = 0;    // other (dependent) video frames
  uint64_t audioFrames = 0;
  uint64_t rejectedHeaders = 0; // start code + type with an unacceptable length
};

class FrameParser {
 public:
  FrameParser();

  // Appends bytes. Never fails; data may be null when n is 0.
  void push(const uint8_t* data, size_t n);

  // Gives the next complete frame, or false when the bytes pushed so far hold
  // no further complete frame (the rest is held back for the next push).
  bool next(Frame* out);

  // Forgets every byte held and the codec; statistics restart.
  void reset();

  // Bytes held back (not yet returned as frames nor skipped as noise).
  size_t buffered() const { return buf_.size() - pos_; }

  VideoCodec codec() const { return codec_; }
  const ParserStats& stats() const { return stats_; }

  // Once the stream has ended, the held-back bytes are an incomplete frame or
  // noise: discard them (counted as skipped). Returns how many were dropped.
  size_t discardPending();

 private:
  void compact();

  std::vector<uint8_t> buf_;
  size_t pos_ = 0;            // first byte not yet consumed
  uint64_t basePos_ = 0;      // stream offset of buf_[0]
  VideoCodec codec_ = VideoCodec::Unknown;
  ParserStats stats_;
};

}  // namespace streamfmt
