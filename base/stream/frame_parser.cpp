#include "base/stream/frame_parser.h"

#include <cstring>

namespace streamfmt {

FrameParser::FrameParser() { buf_.reserve(64 * 1024); }

void FrameParser::reset() {
  buf_.clear();
  pos_ = 0;
  basePos_ = 0;
  codec_ = VideoCodec::Unknown;
  stats_ = ParserStats{};
}

void FrameParser::compact() {
  if (pos_ == 0) return;
  if (pos_ >= buf_.size()) {
    basePos_ += buf_.size();
    buf_.clear();
    pos_ = 0;
    return;
  }
  // Move the held-back tail to the front only when it is cheap relative to
  // what was consumed, so that large pushes are not copied over and over.
  if (pos_ >= buf_.size() - pos_ || pos_ >= (1u << 20)) {
    basePos_ += pos_;
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(pos_));
    pos_ = 0;
  }
}

void FrameParser::push(const uint8_t* data, size_t n) {
  if (n == 0 || data == nullptr) return;
  compact();
  buf_.insert(buf_.end(), data, data + n);
  stats_.bytesPushed += n;
}

size_t FrameParser::discardPending() {
  const size_t n = buffered();
  stats_.bytesSkipped += n;
  basePos_ += buf_.size();
  buf_.clear();
  pos_ = 0;
  return n;
}

bool FrameParser::next(Frame* out) {
  for (;;) {
    const size_t avail = buf_.size() - pos_;
    if (avail < 4) return false;
    const uint8_t* p = buf_.data() + pos_;

    if (!isStartCode(p) || !isFrameType(p[3])) {
      // Noise: jump to the next possible start code. Keep the last two bytes,
      // which may begin a start code completed by the next push.
      size_t skip = 1;
      const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(p + 1, 0, avail - 1));
      while (hit != nullptr) {
        const size_t off = size_t(hit - p);
        if (off + 2 >= avail) break;  // too close to the end to judge
        if (hit[1] == 0 && hit[2] == 1) break;
        hit = static_cast<const uint8_t*>(std::memchr(hit + 1, 0, avail - off - 1));
      }
      // A zero too close to the end stops the loop with hit set, so without a
      // hit no byte from p + 1 on can begin a start code.
      skip = hit != nullptr ? size_t(hit - p) : avail;
      pos_ += skip;
      stats_.bytesSkipped += skip;
      continue;
    }

    const size_t hsize = headerSizeForType(p[3]);
    if (avail < hsize) return false;  // partial header: hold back

    FrameHeader h;
    decodeFrameHeader(p, avail, &h);
    if (!h.lengthAcceptable() || h.frameLength < int64_t(h.headerSize)) {
      ++stats_.rejectedHeaders;
      ++stats_.bytesSkipped;
      ++pos_;
      continue;
    }
    const size_t flen = size_t(h.frameLength);
    if (avail < flen) return false;  // partial frame: hold back

    out->header = h;
    out->data = p;
    out->size = flen;
    out->payload = p + h.headerSize;
    out->payloadSize = flen - h.headerSize;
    out->streamOffset = basePos_ + pos_;
    pos_ += flen;

    switch (h.type) {
      case FrameType::Key:
        ++stats_.keyFrames;
        if (codec_ == VideoCodec::Unknown) codec_ = detectVideoCodec(out->payload, out->payloadSize);
        break;
      case FrameType::Video: ++stats_.videoFrames; break;
      case FrameType::Audio: ++stats_.audioFrames; break;
    }
    return true;
  }
}

}  // namespace streamfmt
