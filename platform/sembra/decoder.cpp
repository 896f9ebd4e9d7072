/*
 * Wraps a libavcodec H.264/H.265 decoder and two swscale converters to QImage. The decoder is
 * opened for one codec and fed packets by decode(), each with a tag that comes back on its
 * picture; drain() empties it at the end. A decode() after drain() flushes first, so the same
 * object serves a new run. Each converter caches a swscale context that is reused while sizes and
 * formats repeat.
 */
#include "platform/sembra/decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

void SembraFrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void SembraPacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }
void SembraCodecContextFree::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void SembraSwsFree::operator()(SwsContext* s) const { sws_freeContext(s); }

// av_frame_clone makes a new frame that refers to the same picture buffers; null stays null, and a
// failed clone also gives null.
SembraFramePtr sembra_frame_ref(const AVFrame* f) {
  if (f == nullptr) return nullptr;
  return SembraFramePtr(av_frame_clone(f));
}

// close() comes first, so a failed open leaves the decoder closed rather than on its old codec.
bool SembraVideoDecoder::open(streamfmt::VideoCodec codec, Threading threading, int threads) {
  close();
  AVCodecID id = AV_CODEC_ID_NONE;
  if (codec == streamfmt::VideoCodec::H264) id = AV_CODEC_ID_H264;
  if (codec == streamfmt::VideoCodec::H265) id = AV_CODEC_ID_HEVC;
  if (id == AV_CODEC_ID_NONE) return false;
  const AVCodec* dec = avcodec_find_decoder(id);
  if (dec == nullptr) return false;
  SembraCodecContextPtr ctx(avcodec_alloc_context3(dec));
  SembraPacketPtr pkt(av_packet_alloc());
  if (ctx == nullptr || pkt == nullptr) return false;
  ctx->thread_count = threads;
  ctx->thread_type = threading == Threading::Frame ? FF_THREAD_FRAME : FF_THREAD_SLICE;
  // Damaged pictures are still shown rather than dropped (as a player does).
  ctx->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  if (avcodec_open2(ctx.get(), dec, nullptr) < 0) return false;
  ctx_ = std::move(ctx);
  pkt_ = std::move(pkt);
  codec_ = codec;
  requested_threads_ = threads;
  threading_ = threading;
  draining_ = false;
  sent_ = received_ = 0;
  return true;
}

int SembraVideoDecoder::threads() const {
  if (ctx_ == nullptr) return 0;
  return ctx_->active_thread_type == 0 ? 1 : std::max(1, ctx_->thread_count);
}

void SembraVideoDecoder::close() {
  pkt_.reset();
  ctx_.reset();
  spare_.reset();
  codec_ = streamfmt::VideoCodec::Unknown;
  draining_ = false;
  sent_ = received_ = 0;
}

// Takes every picture that is ready. The spare left by a failed attempt is reused, and a filled
// one moves to out, so a new spare is allocated only after a picture. A null out drops pictures
// but still counts them.
void SembraVideoDecoder::receive(std::vector<SembraDecoded>* out) {
  for (;;) {
    if (spare_ == nullptr) spare_.reset(av_frame_alloc());
    if (spare_ == nullptr) return;
    // Unreferenced on failure: the spare holds no picture.
    const int r = avcodec_receive_frame(ctx_.get(), spare_.get());
    if (r < 0) {
      if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) ++errors_;
      return;
    }
    ++received_;
    SembraFramePtr f = std::move(spare_);
    SembraDecoded d;
    // Packets carry the tag as pts and dts, so the tag comes back on the picture made from that
    // packet even when the decoder reorders pictures.
    d.tag = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    d.frame = std::move(f);
    if (out != nullptr) out->push_back(std::move(d));
  }
}

// Returns false only when no codec is open; bad input or a refused packet still returns true and
// only raises errors_.
bool SembraVideoDecoder::decode(const uint8_t* data, size_t n, bool key, int64_t tag,
                                std::vector<SembraDecoded>* out) {
  if (ctx_ == nullptr) return false;
  if (draining_) flush();
  // Empty input is ignored; the upper bound keeps int(n) plus the padding that av_new_packet adds
  // within INT32_MAX.
  if (n == 0 || n > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return true;
  if (av_new_packet(pkt_.get(), int(n)) < 0) {
    ++errors_;
    return true;
  }
  std::memcpy(pkt_->data, data, n);
  pkt_->pts = tag;
  pkt_->dts = tag;
  if (key) pkt_->flags |= AV_PKT_FLAG_KEY;
  int r = avcodec_send_packet(ctx_.get(), pkt_.get());
  if (r == AVERROR(EAGAIN)) {
    // The decoder wants its pictures taken first (frame threads).
    receive(out);
    r = avcodec_send_packet(ctx_.get(), pkt_.get());
  }
  av_packet_unref(pkt_.get());
  if (r < 0) {
    ++errors_;
  } else {
    ++sent_;
  }
  receive(out);
  return true;
}

// The null packet puts the decoder into drain mode, and receive takes the remaining pictures; a
// second drain before the next decode does nothing.
void SembraVideoDecoder::drain(std::vector<SembraDecoded>* out) {
  if (ctx_ == nullptr || draining_) return;
  draining_ = true;
  if (avcodec_send_packet(ctx_.get(), nullptr) >= 0) receive(out);
  sent_ = received_;
}

void SembraVideoDecoder::flush() {
  if (ctx_ == nullptr) return;
  avcodec_flush_buffers(ctx_.get());
  draining_ = false;
  sent_ = received_ = 0;
}

// An empty size means the frame's own size. For example, 1920x1080 brought to 480x270 uses the
// fast filter, while the native size keeps plain bilinear; more than 16384 on a side gives a null
// image.
QImage SembraRgbConverter::convert(const AVFrame* f, QSize size) {
  if (f == nullptr || f->width <= 0 || f->height <= 0 || f->width > 16384 || f->height > 16384) {
    return QImage();
  }
  if (size.isEmpty() || size.width() > 16384 || size.height() > 16384) size = QSize(f->width, f->height);
  const int w = size.width();
  const int h = size.height();
  // A decoder may hand out a deprecated full-range (J) format; swscale
  // converts it all the same. A picture brought to another size (a pane's)
  // is scaled with the fast filter: the pane shows it once, 25 times a second.
  // The cached context is freed by the call when it does not fit, and the
  // new one is returned (or null).
  const bool scaled = w != f->width || h != f->height;
  sws_.reset(sws_getCachedContext(sws_.release(), f->width, f->height, AVPixelFormat(f->format), w, h,
                                  AV_PIX_FMT_RGB32, scaled ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr,
                                  nullptr, nullptr));
  if (sws_ == nullptr) return QImage();
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull()) return QImage();
  uint8_t* dst[4] = {img.bits(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {int(img.bytesPerLine()), 0, 0, 0};
  const int rows = sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, dst, dst_stride);
  if (rows <= 0) return QImage();
  return img;
}

// RGB32 and ARGB32 images are used as they are, and others are converted first. Both formats have
// the byte order of BGRA on little-endian machines, so one swscale pass changes only the size.
QImage SembraImageScaler::scale(const QImage& source, QSize size) {
  if (source.isNull() || size.isEmpty() || size.width() > 16384 || size.height() > 16384) return QImage();
  const QImage in = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                        ? source
                        : source.convertToFormat(QImage::Format_RGB32);
  QImage out(size, QImage::Format_RGB32);
  if (in.isNull() || out.isNull()) return QImage();
  sws_.reset(sws_getCachedContext(sws_.release(), in.width(), in.height(), AV_PIX_FMT_BGRA, size.width(),
                                  size.height(), AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
  if (sws_ == nullptr) return QImage();
  const uint8_t* src[4] = {in.constBits(), nullptr, nullptr, nullptr};
  const int src_stride[4] = {int(in.bytesPerLine()), 0, 0, 0};
  uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
  const int dst_stride[4] = {int(out.bytesPerLine()), 0, 0, 0};
  if (sws_scale(sws_.get(), src, src_stride, 0, in.height(), dst, dst_stride) <= 0) return QImage();
  return out;
}
