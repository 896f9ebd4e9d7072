// The bytes of a pushed stream on their way to the decoder: what the caller
// pushed (or the file feeder read) and not parsed yet, the bytes the
// recorder-stream parser holds back, and the complete frames it found, all
// counted against one capacity.
//
// Not thread-safe: a port calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/stream/frame_parser.h"

class SembraSourceBuffer {
 public:
  // One complete frame, header included.
  struct Frame {
    streamfmt::FrameHeader header;
    std::vector<uint8_t> bytes;

    const uint8_t* payload() const { return bytes.data() + header.headerSize; }
    size_t payload_size() const { return bytes.size() - header.headerSize; }
  };

  // Pushed bytes are parsed this many at a time: the parser's own buffer
  // (64 KiB) then holds a chunk and the start of a frame without growing.
  static constexpr size_t kParseChunk = 16384;

  explicit SembraSourceBuffer(size_t capacity) : capacity_(capacity) {}

  size_t capacity() const { return capacity_; }
  // A smaller capacity also gives back the memory a larger one (or a push
  // larger than the capacity) left behind, once the bytes held fit it.
  void set_capacity(size_t capacity);

  // Whether n more bytes may be pushed now. A push larger than the whole
  // capacity is taken into an empty buffer, and so is a push while the
  // parser holds only the start of a frame: a frame longer than the
  // capacity still comes in whole.
  bool fits(size_t n) const {
    const size_t used = held();
    return waiting() == 0 || used + n <= capacity_;
  }
  void append(const uint8_t* data, size_t n);

  // Takes the next complete frame, parsing more of the pushed bytes when no
  // parsed frame is left. False when the bytes so far hold no complete frame.
  bool next(Frame* out);
  bool has_frame() const { return !frames_.empty(); }

  // At the end of a file: the bytes the parser holds back can never become
  // a frame. True when some were dropped.
  bool discard_partial();
  // Forgets every byte.
  void clear();

  // Pushed bytes not parsed yet plus parsed frames not taken yet: what
  // waits for the decoder.
  size_t waiting() const { return unparsed() + frames_bytes_; }
  // Everything held, the parser's held-back bytes included.
  size_t held() const { return waiting() + parser_.buffered(); }
  size_t unparsed() const { return bytes_.size() - head_; }
  // The memory the pushed bytes' storage takes: at most the capacity and a
  // parse chunk, or the largest push when that is more.
  size_t storage() const { return bytes_.capacity(); }

 private:
  // Parses the next chunk of pushed bytes into frames_; false when none is left.
  bool parse_chunk();

  size_t capacity_;
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;  // first byte of bytes_ not yet parsed
  streamfmt::FrameParser parser_;
  std::deque<Frame> frames_;
  size_t frames_bytes_ = 0;
};
