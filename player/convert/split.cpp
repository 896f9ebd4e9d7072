// H264ToG711A: the split of a recorder stream into video and A-law audio.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/stream/frame_header.h"
#include "player/convert/convert.h"
#include "player/convert/convert_internal.h"

namespace {

using namespace streamfmt;

// What must follow a zero byte for a header to be judged: the start code,
// the type byte and an audio frame's codec byte.
constexpr size_t kLookAhead = kAudioCodecOffset + 1;
// An A-law frame carries at most this many samples.
constexpr size_t kMaxAudioPayload = 4096;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Closes the file now: false when closing reports an error (written data
// that did not reach the file).
bool close_now(FilePtr* f) { return std::fclose(f->release()) == 0; }

// Buffered forward reader with a look-ahead window: the split looks at a
// few bytes ahead and then takes one byte or a whole frame. The cancel check
// is asked before every read of the file (at most 1 MiB each); a cancel
// ends the input there.
class Reader {
 public:
  Reader(FILE* f, const ConvertCancel& cancel) : f_(f), cancel_(cancel), buf_(1 << 20) {}

  // Makes at least `need` bytes available from the current position unless
  // the file ends first; returns how many are available.
  size_t ensure(size_t need) {
    if (end_ - pos_ >= need) return end_ - pos_;
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (buf_.size() < need) buf_.resize(need);
    while (end_ < need && !eof_) {
      if (cancel_ && cancel_()) {
        cancelled_ = eof_ = true;
        break;
      }
      size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
      if (got == 0) {
        eof_ = true;
        if (std::ferror(f_)) error_ = true;
      }
      end_ += got;
    }
    return end_ - pos_;
  }
  const uint8_t* data() const { return buf_.data() + pos_; }
  void consume(size_t n) {
    // Skipping past the end, as a seek beyond the end would, is allowed.
    if (n > end_ - pos_) {
      size_t beyond = n - (end_ - pos_);
      pos_ = end_ = 0;
      if (!eof_) {
        while (beyond > 0 && ensure(1) > 0) {
          size_t k = std::min(beyond, end_ - pos_);
          pos_ += k;
          beyond -= k;
        }
      }
      return;
    }
    pos_ += n;
  }
  bool error() const { return error_; }
  bool cancelled() const { return cancelled_; }

 private:
  FILE* f_;
  const ConvertCancel& cancel_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false, error_ = false, cancelled_ = false;
};

class Output {
 public:
  explicit Output(FILE* f) : f_(f) { buf_.reserve(1 << 20); }
  void put(const uint8_t* d, size_t n) {
    buf_.insert(buf_.end(), d, d + n);
    if (buf_.size() >= (1 << 20)) flush();
  }
  void put(uint8_t b) { put(&b, 1); }
  bool flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
    buf_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  FILE* f_;
  std::vector<uint8_t> buf_;
  bool ok_ = true;
};

}  // namespace

int H264ToG711A(const std::string& input, const std::string& audioFile, const std::string& videoFile,
                int* frameRate, const ConvertCancel& cancel) {
  int rateOut = 0;
  if (frameRate) *frameRate = 0;
  FilePtr in(std::fopen(input.c_str(), "rb"));
  // The outputs start empty, whatever files of these names held before.
  FilePtr audio(std::fopen(audioFile.c_str(), "wb"));
  FilePtr video(std::fopen(videoFile.c_str(), "wb"));
  if (!in || !audio || !video) {
    convert_detail::debugOutput("H264ToG711A: cannot open its files\n");
    return -1;
  }

  Reader r(in.get(), cancel);
  Output aout(audio.get()), vout(video.get());
  int result = 0;
  bool started = false;
  uint8_t rate = 0;
  for (;;) {
    if (r.ensure(1) < 1) break;
    const uint8_t b0 = r.data()[0];
    if (b0 != 0) {
      // A run of non-zero bytes is passed on whole.
      const size_t avail = r.ensure(1);
      const void* z = std::memchr(r.data(), 0, avail);
      const size_t run = z ? size_t(static_cast<const uint8_t*>(z) - r.data()) : avail;
      if (started) vout.put(r.data(), run);
      r.consume(run);
      continue;
    }
    if (r.ensure(kLookAhead) < kLookAhead) {
      // Too few bytes follow the zero for a header to start here: they are
      // the end of the last video frame and are kept.
      if (started) vout.put(r.data(), r.ensure(kLookAhead));
      r.consume(r.ensure(kLookAhead));
      break;
    }
    const uint8_t* p = r.data();
    if (rate == 0 && isStartCode(p) && p[kTypeOffset] == kTypeKeyFrame) {
      started = true;
      // The header becomes this one zero byte; a header cut short by the
      // end of the file still gives its rate when the rate byte is there.
      if (r.ensure(kKeyFrameHeaderSize) > kKeyFrameRateOffset) rate = r.data()[kKeyFrameRateOffset];
      r.consume(kKeyFrameHeaderSize);
      vout.put(b0);
      continue;
    }
    if (started && isStartCode(p) && p[kTypeOffset] == kTypeAudioFrame &&
        p[kAudioCodecOffset] == kAudioCodecAlaw) {
      AudioFrameHeader audioHeader;
      if (r.ensure(kAudioFrameHeaderSize) < kAudioFrameHeaderSize ||
          !decodeAudioFrameHeader(r.data(), kAudioFrameHeaderSize, &audioHeader)) {
        result = -2;
        break;
      }
      const size_t length = audioHeader.payloadLength;
      r.consume(kAudioFrameHeaderSize);
      if (length > kMaxAudioPayload) {
        result = -4;
        break;
      }
      if (r.ensure(length) < length) {
        result = -1;
        break;
      }
      aout.put(r.data(), length);
      r.consume(length);
      continue;
    }
    // Otherwise the look-ahead bytes stay in the input.
    if (started) vout.put(b0);
    r.consume(1);
  }
  if (r.error()) result = -1;
  if (!aout.flush() || !vout.flush()) result = -1;
  in.reset();
  const bool audioClosed = close_now(&audio);
  const bool videoClosed = close_now(&video);
  if ((!audioClosed || !videoClosed) && result == 0) result = -1;
  if (r.cancelled()) result = -5;  // whatever else went wrong meanwhile
  rateOut = rate;
  if (frameRate) *frameRate = rateOut;
  return result;
}
