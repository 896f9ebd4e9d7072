// libavcodec and libswscale behind a small wrapper: H.264 and H.265 Annex B
// access units in, decoded pictures out, RGB32 QImages for display.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/stream/codec_detect.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

// The library handles, each freed by its own deleter.
struct SembraFrameFree {
  void operator()(AVFrame* f) const;
};
using SembraFramePtr = std::unique_ptr<AVFrame, SembraFrameFree>;
struct SembraPacketFree {
  void operator()(AVPacket* p) const;
};
using SembraPacketPtr = std::unique_ptr<AVPacket, SembraPacketFree>;
struct SembraCodecContextFree {
  void operator()(AVCodecContext* c) const;
};
using SembraCodecContextPtr = std::unique_ptr<AVCodecContext, SembraCodecContextFree>;
struct SembraSwsFree {
  void operator()(SwsContext* s) const;
};
using SembraSwsPtr = std::unique_ptr<SwsContext, SembraSwsFree>;

// A new reference to the same picture.
SembraFramePtr sembra_frame_ref(const AVFrame* f);

// One decoded picture and the tag that its packet carried.
struct SembraDecoded {
  SembraFramePtr frame;
  int64_t tag = 0;
};

class SembraVideoDecoder {
 public:
  enum class Threading {
    Slice,  // no delay: every picture comes out of the packet that made it (streams)
    Frame,  // frame threads: faster, pictures come out a few packets late (files)
  };

  SembraVideoDecoder() = default;
  SembraVideoDecoder(const SembraVideoDecoder&) = delete;
  SembraVideoDecoder& operator=(const SembraVideoDecoder&) = delete;

  // threads 0: as many as libavcodec thinks fit; 1: no threads of its own.
  bool open(streamfmt::VideoCodec codec, Threading threading = Threading::Slice, int threads = 0);
  void close();
  bool is_open() const { return ctx_ != nullptr; }
  streamfmt::VideoCodec codec() const { return codec_; }
  // What open() was asked for, and the threads libavcodec decodes with
  // (1 when it uses none of its own; 0 when closed).
  int requested_threads() const { return requested_threads_; }
  Threading threading() const { return threading_; }
  int threads() const;

  // Decodes one access unit; the pictures that come out are appended to out
  // with the tags of the packets that made them. Decoding errors drop the
  // packet and are counted; false only when the decoder is not open.
  bool decode(const uint8_t* data, size_t n, bool key, int64_t tag, std::vector<SembraDecoded>* out);
  // Takes the pictures the decoder still holds (end of stream). The decoder
  // then needs flush() before it takes packets again.
  void drain(std::vector<SembraDecoded>* out);
  // Forgets every reference and held picture.
  void flush();

  uint64_t errors() const { return errors_; }
  // Pictures held inside the decoder: packets sent minus pictures received.
  int64_t held() const { return sent_ - received_; }

 private:
  void receive(std::vector<SembraDecoded>* out);

  SembraCodecContextPtr ctx_;
  SembraPacketPtr pkt_;
  // The frame the next picture is received into: a call that finds no
  // picture (most of them with frame threads) keeps it for the next.
  SembraFramePtr spare_;
  streamfmt::VideoCodec codec_ = streamfmt::VideoCodec::Unknown;
  int requested_threads_ = 0;
  Threading threading_ = Threading::Slice;
  bool draining_ = false;
  uint64_t errors_ = 0;
  int64_t sent_ = 0;
  int64_t received_ = 0;
};

// Converts decoded pictures to RGB32 (libswscale), reusing its context.
class SembraRgbConverter {
 public:
  SembraRgbConverter() = default;
  SembraRgbConverter(const SembraRgbConverter&) = delete;
  SembraRgbConverter& operator=(const SembraRgbConverter&) = delete;

  // A null image when the picture cannot be converted. size: the size to
  // scale to in the same pass (empty: the picture's own).
  QImage convert(const AVFrame* frame, QSize size = QSize());

 private:
  SembraSwsPtr sws_;
};

// Scales RGB32 pictures to another size (libswscale, fast bilinear),
// reusing its context: for a surface that brings a picture made at one
// size to its own. Not thread-safe; one per caller.
class SembraImageScaler {
 public:
  SembraImageScaler() = default;
  SembraImageScaler(const SembraImageScaler&) = delete;
  SembraImageScaler& operator=(const SembraImageScaler&) = delete;

  // The picture at size, as RGB32; a null image when it cannot be scaled.
  QImage scale(const QImage& source, QSize size);

 private:
  SembraSwsPtr sws_;
};
