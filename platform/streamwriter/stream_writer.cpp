/*
 * Encodes a test-pattern video with libavcodec and writes it into the recorder's stream format
 * through a caller's sink. StreamWriter forwards to Impl, which opens the encoder on first use.
 * For each video frame, Impl draws the pattern when the picture changed, sends it, and drains
 * every packet returned. Each packet becomes a key or other video frame, followed by that frame's
 * A-law audio slice. finish() flushes and drains the encoder once more, after which no frame is
 * taken. writeStream and writeStreamFile wrap the writer for a byte vector or a buffered file, and
 * padVideoFrames enlarges a finished stream.
 */
#include "platform/streamwriter/stream_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace streamwriter {

namespace {

std::string avErr(int e) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(e, buf, sizeof buf);
  return buf;
}

// Every error output is optional: a null pointer drops the text, and the caller still gets false.
void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

struct StreamWriter::Impl {
  Options opt;
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  bool opened = false;
  bool finished = false;
  int sent = 0;            // video frames sent to the encoder
  int written = 0;         // video frames given to the sink
  uint64_t bytes = 0;
  // drawnSecond and drawnIndex record what the frame buffer holds now, so sendOne redraws only
  // when that changes.
  int drawnSecond = -1;    // second whose picture is in frame
  int drawnIndex = -1;
  std::vector<uint8_t> alawSecond;  // one second of the tone, 8000 bytes
  std::vector<uint8_t> scratch;
  std::function<void(const WrittenFrame&)> observer;

  ~Impl() {
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }

  int total() const {
    // An explicit frame count wins; otherwise 10 s at 25 fps gives 250, and a negative duration
    // gives 0.
    return opt.frames >= 0 ? opt.frames : std::max(0, opt.durationSeconds) * opt.frameRate;
  }

  // Integer division gives the frame's second: at 25 fps frames 0..24 carry startTime and frame 25
  // carries startTime plus one second.
  PackedDateTime timeOf(int index) const { return vyr_time_add(opt.startTime, index / opt.frameRate); }

  bool open(std::string* error) {
    // Repeated calls after success do nothing, so every write path can call it first.
    if (opened) return true;
    // 4:2:0 chroma halves both dimensions, so odd sizes are refused: 352x288 passes, 351x288
    // fails.
    if (opt.width < 16 || opt.height < 16 || (opt.width & 1) || (opt.height & 1)) {
      setError(error, "picture size must be even and at least 16x16");
      return false;
    }
    if (opt.frameRate < 1 || opt.frameRate > 60) {
      setError(error, "frame rate must be 1..60");
      return false;
    }
    const char* name = opt.codec == Codec::H265 ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
      setError(error, std::string("encoder not available: ") + name);
      return false;
    }
    ctx = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    if (!ctx || !frame || !pkt) {
      setError(error, "out of memory");
      return false;
    }
    ctx->width = opt.width;
    ctx->height = opt.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, opt.frameRate};
    ctx->framerate = AVRational{opt.frameRate, 1};
    // A group of exactly frameRate frames with no B frames gives one key frame a second and
    // packets in display order.
    ctx->gop_size = opt.frameRate;
    ctx->keyint_min = opt.frameRate;
    ctx->max_b_frames = 0;
    ctx->thread_count = opt.threads;
    // Parameter sets in-band before every IDR (no global header).
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set_double(ctx->priv_data, "crf", opt.crf, 0);
    // Rates are at most 60, so each takes two digits and the longer H.265 string fits well within
    // 160 bytes.
    char params[160];
    if (opt.codec == Codec::H265) {
      snprintf(params, sizeof params,
               "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:repeat-headers=1:log-level=error",
               opt.frameRate, opt.frameRate);
      av_opt_set(ctx->priv_data, "x265-params", params, 0);
    } else {
      snprintf(params, sizeof params, "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:repeat-headers=1",
               opt.frameRate, opt.frameRate);
      av_opt_set(ctx->priv_data, "x264-params", params, 0);
    }
    int r = avcodec_open2(ctx, codec, nullptr);
    if (r < 0) {
      setError(error, std::string("cannot open ") + name + ": " + avErr(r));
      return false;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = opt.width;
    frame->height = opt.height;
    // The frame owns its planes; sendOne makes them writable before each redraw because the
    // encoder may still refer to them.
    r = av_frame_get_buffer(frame, 0);
    if (r < 0) {
      setError(error, "cannot allocate a picture: " + avErr(r));
      return false;
    }
    if (opt.audio) {
      alawSecond.resize(8000);
      // Channel is clamped to 0..40, so the tone runs 300..4300 Hz; channel 1 gives 400 Hz at
      // amplitude 8000.
      const double freq = 300.0 + 100.0 * std::clamp(opt.channel, 0, 40);
      for (int i = 0; i < 8000; ++i) {
        alawSecond[size_t(i)] = alawEncode(int16_t(std::lround(8000.0 * std::sin(2 * M_PI * freq * i / 8000.0))));
      }
    }
    opened = true;
    return true;
  }

  bool emit(const Sink& sink, const uint8_t* header, size_t hsize, const uint8_t* payload, size_t psize,
            streamfmt::FrameType type, int index, std::string* error) {
    // The offset is taken before writing, so the observer gets the position of the header.
    const uint64_t offset = bytes;
    // An empty payload skips the second sink call; on refusal bytes is left unchanged.
    if (!sink(header, hsize) || (psize > 0 && !sink(payload, psize))) {
      setError(error, "the sink refused the stream bytes");
      return false;
    }
    bytes += hsize + psize;
    if (observer) observer(WrittenFrame{type, offset, uint32_t(hsize + psize), index, timeOf(index)});
    return true;
  }

  bool emitAudio(const Sink& sink, int index, std::string* error) {
    if (!opt.audio) return true;
    // At 25 fps each frame gets 320 samples; at 3 fps the bounds are 0, 2666, 5333, 8000, so sizes
    // 2666, 2667, 2667 still sum to one second.
    const int64_t from = int64_t(index) * 8000 / opt.frameRate;
    const int64_t to = int64_t(index + 1) * 8000 / opt.frameRate;
    const size_t n = size_t(to - from);
    if (n == 0) return true;
    scratch.resize(n);
    // The modulo wraps into the one-second table, keeping the tone continuous across seconds.
    for (size_t i = 0; i < n; ++i) scratch[i] = alawSecond[size_t((from + int64_t(i)) % 8000)];
    streamfmt::AudioFrameHeader h;
    h.codec = streamfmt::kAudioCodecAlaw;
    h.payloadLength = uint16_t(n);
    uint8_t hb[streamfmt::kAudioFrameHeaderSize];
    streamfmt::encodeAudioFrameHeader(h, hb);
    return emit(sink, hb, sizeof hb, scratch.data(), n, streamfmt::FrameType::Audio, index, error);
  }

  bool emitPacket(const Sink& sink, std::string* error) {
    // sendOne set pts to the frame index, and without B frames packets come out in that order.
    const int index = int(pkt->pts);
    const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    const size_t n = size_t(pkt->size);
    // Every packet is checked against the key-frame header size, whichever header it gets.
    if (n + streamfmt::kKeyFrameHeaderSize > streamfmt::kMaxFrameLength) {
      setError(error, "an encoded frame is larger than the stream format allows");
      return false;
    }
    bool ok;
    if (key) {
      streamfmt::KeyFrameHeader h;
      // rateByte changes only the byte in the header, not the encoding rate.
      h.frameRate = uint8_t(opt.rateByte >= 0 ? opt.rateByte : opt.frameRate);
      h.time = timeOf(index);
      h.payloadLength = uint32_t(n);
      uint8_t hb[streamfmt::kKeyFrameHeaderSize];
      streamfmt::encodeKeyFrameHeader(h, hb);
      ok = emit(sink, hb, sizeof hb, pkt->data, n, streamfmt::FrameType::Key, index, error);
    } else {
      streamfmt::VideoFrameHeader h;
      h.payloadLength = int32_t(n);
      uint8_t hb[streamfmt::kVideoFrameHeaderSize];
      streamfmt::encodeVideoFrameHeader(h, hb);
      ok = emit(sink, hb, sizeof hb, pkt->data, n, streamfmt::FrameType::Video, index, error);
    }
    // The packet is released before the result is checked, so a failed write does not leave data
    // in pkt.
    av_packet_unref(pkt);
    if (!ok) return false;
    ++written;
    // Audio follows its video frame, so it is written only for frames the encoder has returned.
    return emitAudio(sink, index, error);
  }

  bool drain(const Sink& sink, std::string* error) {
    for (;;) {
      int r = avcodec_receive_packet(ctx, pkt);
      // EAGAIN means the encoder wants more input and EOF that the flush is complete; both end a
      // drain normally.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        setError(error, "encoding failed: " + avErr(r));
        return false;
      }
      if (!emitPacket(sink, error)) return false;
    }
  }

  bool sendOne(const Sink& sink, std::string* error) {
    const int index = sent;
    const int second = index / opt.frameRate;
    const int inSecond = index % opt.frameRate;
    // Without the marker every frame of a second looks the same: at 25 fps frames 25..49 reuse the
    // picture drawn for frame 25.
    if (second != drawnSecond || (opt.movingMarker && index != drawnIndex)) {
      int r = av_frame_make_writable(frame);
      if (r < 0) {
        setError(error, "cannot write the picture: " + avErr(r));
        return false;
      }
      drawTestPattern(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                      frame->linesize[2], opt.width, opt.height, opt.channel, timeOf(index), inSecond,
                      opt.movingMarker);
      drawnSecond = second;
      drawnIndex = index;
    }
    frame->pts = index;
    frame->pict_type = inSecond == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    int r = avcodec_send_frame(ctx, frame);
    if (r < 0) {
      setError(error, "encoding failed: " + avErr(r));
      return false;
    }
    // sent advances only after the encoder accepted the frame, so a failed send leaves the index
    // unchanged.
    ++sent;
    return drain(sink, error);
  }
};

StreamWriter::StreamWriter(const Options& options) : impl_(std::make_unique<Impl>()) { impl_->opt = options; }

StreamWriter::~StreamWriter() = default;

bool StreamWriter::open(std::string* error) { return impl_->open(error); }

bool StreamWriter::writeFrames(int n, const Sink& sink, std::string* error) {
  if (impl_->finished) {
    setError(error, "the writer is finished");
    return false;
  }
  if (!impl_->open(error)) return false;
  for (int i = 0; i < n; ++i) {
    if (!impl_->sendOne(sink, error)) return false;
  }
  return true;
}

bool StreamWriter::writeAll(const Sink& sink, std::string* error) {
  // If the total has already been sent or exceeded, only finish() runs.
  const int remaining = impl_->total() - impl_->sent;
  if (remaining > 0 && !writeFrames(remaining, sink, error)) return false;
  return finish(sink, error);
}

bool StreamWriter::finish(const Sink& sink, std::string* error) {
  if (impl_->finished) return true;
  if (!impl_->open(error)) return false;
  // finished is set before flushing, so a second call returns true at once even after a failed
  // flush.
  impl_->finished = true;
  int r = avcodec_send_frame(impl_->ctx, nullptr);
  // EOF means the encoder is already flushing, which counts as success.
  if (r < 0 && r != AVERROR_EOF) {
    setError(error, "encoder flush failed: " + avErr(r));
    return false;
  }
  return impl_->drain(sink, error);
}

void StreamWriter::setFrameObserver(std::function<void(const WrittenFrame&)> observer) {
  impl_->observer = std::move(observer);
}

int StreamWriter::totalFrames() const { return impl_->total(); }
int StreamWriter::framesWritten() const { return impl_->written; }
uint64_t StreamWriter::bytesWritten() const { return impl_->bytes; }
PackedDateTime StreamWriter::timeOfFrame(int frameIndex) const { return impl_->timeOf(frameIndex); }
const Options& StreamWriter::options() const { return impl_->opt; }

bool writeStream(const Options& options, std::vector<uint8_t>* out, std::string* error,
                 std::vector<WrittenFrame>* frames) {
  StreamWriter w(options);
  if (frames) w.setFrameObserver([frames](const WrittenFrame& f) { frames->push_back(f); });
  return w.writeAll(
      [out](const uint8_t* d, size_t n) {
        out->insert(out->end(), d, d + n);
        return true;
      },
      error);
}

bool writeStreamFile(const Options& options, const std::string& path, std::string* error,
                     std::vector<WrittenFrame>* frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    setError(error, "cannot create " + path);
    return false;
  }
  std::vector<uint8_t> buffer;
  buffer.reserve(1 << 20);
  auto flush = [&]() {
    // An empty buffer counts as success; the buffer is emptied whether or not fwrite wrote it all.
    bool ok = buffer.empty() || std::fwrite(buffer.data(), 1, buffer.size(), f) == buffer.size();
    buffer.clear();
    return ok;
  };
  StreamWriter w(options);
  if (frames) w.setFrameObserver([frames](const WrittenFrame& fr) { frames->push_back(fr); });
  bool ok = w.writeAll(
      [&](const uint8_t* d, size_t n) {
        buffer.insert(buffer.end(), d, d + n);
        // Bytes gather up to 1 MiB before going to the file; a failed fwrite stops the writer
        // through the sink's false.
        return buffer.size() < (1u << 20) || flush();
      },
      error);
  // The last partial buffer is still written and the file closed after a failure.
  if (!flush()) ok = false;
  if (std::fclose(f) != 0) ok = false;
  // An error text from the writer is kept; only a failure without text gets the file message.
  if (!ok && error && error->empty()) *error = "cannot write " + path;
  return ok;
}

bool padVideoFrames(std::vector<uint8_t>* bytes, size_t from, uint64_t target, Codec codec) {
  using namespace streamfmt;
  if (from > bytes->size()) return false;
  struct Piece {
    size_t offset;
    size_t length;
    FrameHeader header;
    uint32_t add = 0;
  };
  std::vector<Piece> frames;
  size_t videoFrames = 0;
  // First pass: split bytes[from..] into frames, rejecting the whole input before any change if a
  // header fails to decode or runs past the end.
  for (size_t at = from; at < bytes->size();) {
    FrameHeader h;
    if (!decodeFrameHeader(bytes->data() + at, bytes->size() - at, &h) || !h.lengthAcceptable() ||
        uint64_t(h.frameLength) > bytes->size() - at)
      return false;
    frames.push_back({at, size_t(h.frameLength), h});
    if (h.isVideo()) ++videoFrames;
    at += size_t(h.frameLength);
  }
  const uint64_t have = bytes->size() - from;
  if (have >= target || videoFrames == 0) return true;
  // 00 00 00 01, the NAL header (type 12 in H.264, 38 in H.265), 0xFF
  // bytes, the stop bit 0x80.
  const std::vector<uint8_t> head = codec == Codec::H264 ? std::vector<uint8_t>{0, 0, 0, 1, 0x0C}
                                                          : std::vector<uint8_t>{0, 0, 0, 1, 0x4C, 0x01};
  // The smallest filler has no 0xFF bytes: 6 bytes for H.264, 7 for H.265.
  const uint64_t smallest = head.size() + 1;
  const uint64_t extra = target - have;
  // As many video frames as take a filler of at least the smallest size.
  const uint64_t padded = std::min<uint64_t>(videoFrames, extra / smallest);
  if (padded == 0) return true;
  uint64_t k = 0;
  for (Piece& f : frames) {
    if (!f.header.isVideo() || k >= padded) continue;
    f.add = uint32_t(extra / padded + (k < extra % padded ? 1 : 0));
    ++k;
    // Checked before building, so an oversized frame leaves bytes untouched.
    if (f.length + f.add > kMaxFrameLength) return false;
  }
  std::vector<uint8_t> out(bytes->begin(), bytes->begin() + long(from));
  out.reserve(size_t(target) + from);
  for (const Piece& f : frames) {
    const size_t start = out.size();
    out.insert(out.end(), bytes->begin() + long(f.offset), bytes->begin() + long(f.offset + f.length));
    if (f.add == 0) continue;
    out.insert(out.end(), head.begin(), head.end());
    // add minus smallest 0xFF bytes, plus head and stop byte, make the filler exactly add bytes.
    out.insert(out.end(), f.add - smallest, 0xFF);
    out.push_back(0x80);
    // The copied header is re-encoded in place with the payload length raised by add, so a reader
    // skips the whole longer frame.
    if (f.header.isKey()) {
      KeyFrameHeader h = f.header.key;
      h.payloadLength += f.add;
      encodeKeyFrameHeader(h, out.data() + start);
    } else {
      VideoFrameHeader h = f.header.video;
      h.payloadLength += int32_t(f.add);
      encodeVideoFrameHeader(h, out.data() + start);
    }
  }
  // The caller's bytes change only once the whole output is built.
  bytes->swap(out);
  return true;
}

}  // namespace streamwriter
