// A recording with camera-like content for the decoding benchmark.
//
// The stream writer's test pattern is flat colour: its dependent frames are
// nearly all skipped blocks, so decoding it costs little beyond the per-
// picture work. This recording is a fine random texture panning two pixels
// right and one down per picture with a little noise of its own in every
// picture, encoded like the writer does (libx264 / libx265 through
// libavcodec, ultrafast, zero latency, one key frame a second with its
// parameter sets) but at a set bit rate, and written in the recorder's frame
// format with one A-law audio frame after each video frame.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "bench/media/bench_util.h"
#include "base/stream/frame_header.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace bench {
namespace {

struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  ~Encoder() {
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

class Writer {
 public:
  Writer(const Options& o, std::ofstream& out) : o_(o), out_(out) {
    // One video frame's share of a second of a 400 Hz tone.
    const int n = 8000 / o.rate;
    for (int i = 0; i < n; ++i) {
      const int v = int(8000 * ((i * 400 / 100) % 80 < 40 ? 1 : -1));
      alaw_.push_back(streamwriter::alawEncode(int16_t(v)));
    }
  }

  bool packet(const AVPacket* p) {
    const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    const int index = frames_;
    if (size_t(p->size) + streamfmt::kKeyFrameHeaderSize > streamfmt::kMaxFrameLength) return false;
    if (key) {
      streamfmt::KeyFrameHeader h;
      h.frameRate = uint8_t(o_.rate);
      h.time = vyr_time_add(vyr_time_make(21, 2, 2, 12, 0, 0), unsigned(index / o_.rate));
      h.payloadLength = uint32_t(p->size);
      uint8_t hb[streamfmt::kKeyFrameHeaderSize];
      streamfmt::encodeKeyFrameHeader(h, hb);
      out_.write(reinterpret_cast<const char*>(hb), sizeof hb);
    } else {
      streamfmt::VideoFrameHeader h;
      h.payloadLength = int32_t(p->size);
      uint8_t hb[streamfmt::kVideoFrameHeaderSize];
      streamfmt::encodeVideoFrameHeader(h, hb);
      out_.write(reinterpret_cast<const char*>(hb), sizeof hb);
    }
    out_.write(reinterpret_cast<const char*>(p->data), p->size);
    streamfmt::AudioFrameHeader a;
    a.payloadLength = uint16_t(alaw_.size());
    uint8_t ab[streamfmt::kAudioFrameHeaderSize];
    streamfmt::encodeAudioFrameHeader(a, ab);
    out_.write(reinterpret_cast<const char*>(ab), sizeof ab);
    out_.write(reinterpret_cast<const char*>(alaw_.data()), std::streamsize(alaw_.size()));
    ++frames_;
    return bool(out_);
  }

  int frames() const { return frames_; }

 private:
  const Options& o_;
  std::ofstream& out_;
  std::vector<uint8_t> alaw_;
  int frames_ = 0;
};

bool drain(Encoder& e, Writer& w, std::string* error) {
  for (;;) {
    const int r = avcodec_receive_packet(e.ctx, e.pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      *error = "encoding failed";
      return false;
    }
    const bool ok = w.packet(e.pkt);
    av_packet_unref(e.pkt);
    if (!ok) {
      *error = "writing the recording failed (or a frame too large for the format)";
      return false;
    }
  }
}

}  // namespace

bool write_busy_recording(const Options& o, const std::string& path, int* video_frames, std::string* error) {
  const bool h265 = o.codec == streamwriter::Codec::H265;
  const AVCodec* codec = avcodec_find_encoder_by_name(h265 ? "libx265" : "libx264");
  if (codec == nullptr) {
    *error = "encoder not available";
    return false;
  }
  Encoder e;
  e.ctx = avcodec_alloc_context3(codec);
  e.frame = av_frame_alloc();
  e.pkt = av_packet_alloc();
  if (e.ctx == nullptr || e.frame == nullptr || e.pkt == nullptr) {
    *error = "out of memory";
    return false;
  }
  e.ctx->width = o.width;
  e.ctx->height = o.height;
  e.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  e.ctx->time_base = AVRational{1, o.rate};
  e.ctx->framerate = AVRational{o.rate, 1};
  e.ctx->gop_size = o.rate;
  e.ctx->max_b_frames = 0;
  e.ctx->bit_rate = int64_t(o.busy_mbits) * 1000000;
  // A recorder's rate control: no picture may outgrow the frame format.
  e.ctx->rc_max_rate = e.ctx->bit_rate * 2;
  e.ctx->rc_buffer_size = int(e.ctx->bit_rate / 2);
  e.ctx->thread_count = 0;
  av_opt_set(e.ctx->priv_data, "preset", "ultrafast", 0);
  av_opt_set(e.ctx->priv_data, "tune", "zerolatency", 0);
  char params[96];
  std::snprintf(params, sizeof params, "keyint=%d:min-keyint=%d:scenecut=0%s", o.rate, o.rate,
                h265 ? ":log-level=error" : "");
  av_opt_set(e.ctx->priv_data, h265 ? "x265-params" : "x264-params", params, 0);
  if (avcodec_open2(e.ctx, codec, nullptr) < 0) {
    *error = "cannot open the encoder";
    return false;
  }
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = o.width;
  e.frame->height = o.height;
  if (av_frame_get_buffer(e.frame, 0) < 0) {
    *error = "out of memory";
    return false;
  }

  // The texture: twice the picture, random grey levels in small blobs.
  const int tw = o.width * 2;
  const int th = o.height * 2;
  std::vector<uint8_t> texture(size_t(tw) * size_t(th));
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (int y = 0; y < th; y += 2) {
    for (int x = 0; x < tw; x += 2) {
      const uint8_t v = uint8_t(40 + next() * 3 / 4);
      texture[size_t(y) * tw + x] = v;
      texture[size_t(y) * tw + x + 1] = uint8_t(v + 8);
      texture[size_t(y + 1) * tw + x] = uint8_t(v + 4);
      texture[size_t(y + 1) * tw + x + 1] = uint8_t(v + 12);
    }
  }

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot create " + path;
    return false;
  }
  Writer w(o, out);
  const int total = o.seconds * o.rate;
  for (int i = 0; i < total; ++i) {
    if (av_frame_make_writable(e.frame) < 0) {
      *error = "out of memory";
      return false;
    }
    const int dx = (i * 2) % o.width;
    const int dy = i % o.height;
    for (int y = 0; y < o.height; ++y) {
      const uint8_t* src = &texture[size_t(y + dy) * tw + dx];
      uint8_t* dst = e.frame->data[0] + size_t(y) * e.frame->linesize[0];
      for (int x = 0; x < o.width; ++x) dst[x] = uint8_t(src[x] + (next() & 3));
    }
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < o.height / 2; ++y) {
        uint8_t* dst = e.frame->data[p] + size_t(y) * e.frame->linesize[p];
        for (int x = 0; x < o.width / 2; ++x) dst[x] = uint8_t(p == 1 ? 96 + (x + i) / 16 % 64 : 160 - y / 8 % 64);
      }
    }
    e.frame->pts = i;
    if (avcodec_send_frame(e.ctx, e.frame) < 0) {
      *error = "encoding failed";
      return false;
    }
    if (!drain(e, w, error)) return false;
  }
  if (avcodec_send_frame(e.ctx, nullptr) < 0 || !drain(e, w, error)) return false;
  out.close();
  if (!out) {
    *error = "writing " + path + " failed";
    return false;
  }
  *video_frames = w.frames();
  return true;
}

}  // namespace bench
