#include "platform/sembra/source_buffer.h"

#include <algorithm>

void SembraSourceBuffer::set_capacity(size_t capacity) {
  capacity_ = capacity;
  // The vector grows to at most the capacity and a parse chunk (append());
  // memory beyond twice that, left by a larger capacity, is given back.
  if (bytes_.capacity() > 2 * (capacity + kParseChunk) && unparsed() <= capacity) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
    bytes_.shrink_to_fit();
  }
}

void SembraSourceBuffer::append(const uint8_t* data, size_t n) {
  if (n == 0) return;
  // The parsed front goes once it is half the vector or a whole capacity,
  // so that moving the rest down costs a constant per byte, and always
  // before the vector would grow: growing copies all of it, parsed or not.
  const bool grows = bytes_.size() + n > bytes_.capacity();
  if (head_ > 0 && (grows || head_ >= bytes_.size() / 2 || head_ >= capacity_)) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head_));
    head_ = 0;
  }
  const size_t needed = bytes_.size() + n;
  if (needed > bytes_.capacity()) {
    // Doubling, but not past what the capacity lets wait (and a parse
    // chunk): with many ports playing, a vector that doubled past it kept
    // two or three times the bytes each port may hold.
    const size_t bound = std::max(needed, capacity_ + kParseChunk);
    bytes_.reserve(std::min(std::max(needed, 2 * bytes_.capacity()), bound));
  }
  bytes_.insert(bytes_.end(), data, data + n);
}

bool SembraSourceBuffer::parse_chunk() {
  const size_t avail = unparsed();
  if (avail == 0) return false;
  const size_t take = std::min(avail, kParseChunk);
  parser_.push(bytes_.data() + head_, take);
  head_ += take;
  if (head_ == bytes_.size()) {
    bytes_.clear();
    head_ = 0;
  }
  streamfmt::Frame f;
  while (parser_.next(&f)) {
    Frame frame;
    frame.header = f.header;
    frame.bytes.assign(f.data, f.data + f.size);
    frames_bytes_ += f.size;
    frames_.push_back(std::move(frame));
  }
  return true;
}

bool SembraSourceBuffer::next(Frame* out) {
  while (frames_.empty()) {
    if (!parse_chunk()) return false;
  }
  *out = std::move(frames_.front());
  frames_.pop_front();
  frames_bytes_ -= out->bytes.size();
  return true;
}

bool SembraSourceBuffer::discard_partial() {
  if (!frames_.empty() || unparsed() != 0 || parser_.buffered() == 0) return false;
  parser_.discardPending();
  return true;
}

void SembraSourceBuffer::clear() {
  bytes_.clear();
  head_ = 0;
  parser_.reset();
  frames_.clear();
  frames_bytes_ = 0;
}
