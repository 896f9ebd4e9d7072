// libavcodec and libswscale behind a small wrapper: H.264 and H.265 Annex B
// access units in, decoded pictures out, RGB32 QImages for display (on the
// caller's thread or on converter threads of their own).
#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/streamfmt/codec_detect.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

struct SembraFrameFree {
  void operator()(AVFrame* f) const;
};
using SembraFramePtr = std::unique_ptr<AVFrame, SembraFrameFree>;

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
  ~SembraVideoDecoder();
  SembraVideoDecoder(const SembraVideoDecoder&) = delete;
  SembraVideoDecoder& operator=(const SembraVideoDecoder&) = delete;

  // threads 0: as many as libavcodec thinks fit.
  bool open(streamfmt::VideoCodec codec, Threading threading = Threading::Slice, int threads = 0);
  void close();
  bool is_open() const { return ctx_ != nullptr; }
  streamfmt::VideoCodec codec() const { return codec_; }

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

  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  streamfmt::VideoCodec codec_ = streamfmt::VideoCodec::Unknown;
  bool draining_ = false;
  uint64_t errors_ = 0;
  int64_t sent_ = 0;
  int64_t received_ = 0;
};

// One picture converted to RGB32 on one of a converter's threads. The caller
// keeps the job as long as it wants the picture; a job nobody keeps any more
// is skipped if its conversion has not begun.
class SembraRgbJob {
 public:
  // The conversion has ended; image() may be read.
  bool done() const { return done_.load(std::memory_order_acquire); }
  // The picture, or a null image when it could not be converted.
  const QImage& image() const { return image_; }

 private:
  friend class SembraRgbConverter;
  SembraFramePtr frame_;
  std::function<void()> on_done_;
  QImage image_;
  std::atomic<bool> done_{false};
};

// Converts decoded pictures to RGB32 (libswscale): on the caller's thread
// with convert(), or with start() on the converter's own threads, so that
// the caller goes on decoding meanwhile. A picture takes about as long to
// convert as to decode, so the converter has two threads, each converting
// whole pictures with its own context. Images are converted into one of the
// last few it returned that nobody else holds any more, or into new ones.
class SembraRgbConverter {
 public:
  static constexpr int kThreads = 2;

  SembraRgbConverter() = default;
  // Ends the converter's threads (after the conversions in progress).
  ~SembraRgbConverter();
  SembraRgbConverter(const SembraRgbConverter&) = delete;
  SembraRgbConverter& operator=(const SembraRgbConverter&) = delete;

  // A null image when the picture cannot be converted. Not to be called by
  // two threads at once.
  QImage convert(const AVFrame* frame);

  // Converts a new reference to frame on a converter thread; jobs are begun
  // in the order of the calls. on_done (may be empty) is called on that
  // thread once the job is done, unless nobody keeps the job any more, with
  // no lock of the converter held. Null only when the frame is null or no
  // thread can be started. Any thread may call it.
  std::shared_ptr<SembraRgbJob> start(const AVFrame* frame, std::function<void()> on_done);

 private:
  static constexpr size_t kKeptImages = kThreads + 2;

  // One libswscale context, made again when the size or format changes.
  class Scaler {
   public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    // Converts into img, which has the frame's size.
    bool convert(const AVFrame* frame, QImage* img);

   private:
    SwsContext* sws_ = nullptr;
  };

  QImage convert_with(Scaler& scaler, const AVFrame* frame);
  QImage take_image(int width, int height);  // mutex_ held
  void keep_image(const QImage& img);        // mutex_ held
  void thread_main();

  Scaler scaler_;  // convert()

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::weak_ptr<SembraRgbJob>> queue_;
  std::vector<QImage> kept_;
  bool quit_ = false;
  std::vector<std::thread> threads_;  // started by the first start()
};
