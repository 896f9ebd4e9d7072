// The pieces under a port: clocks, surfaces, the A-law decoder, the audio
// sink, the libavcodec wrapper, and the Qt widget surface.
#include <gtest/gtest.h>

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QImage>

#include <cstring>
#include <thread>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/decoder.h"
#include "platform/sembra/tests/sembra_support.h"
#include "platform/sembra/video_surface.h"
#include "platform/sembra/widget_surface.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

using namespace sembra_test;

namespace {

// A waiter like a port's worker: waits on its own mutex and condition
// variable until the clock reaches its deadline.
struct Waiter : SembraClockListener {
  // The waiter thread blocks on this mutex and condition variable.
  std::mutex m;
  std::condition_variable cv;
  // The clock calls this when it moves. The mutex is taken before notifying, so the wakeup cannot
  // fall between the waiter's deadline check and its wait.
  void clock_moved() override {
    std::lock_guard<std::mutex> g(m);
    cv.notify_all();
  }
};

// Encodes solid-colour pictures with libx264 into Annex B access units.
std::vector<std::vector<uint8_t>> encode_h264(const std::vector<QColor>& colours, int w, int h) {
  std::vector<std::vector<uint8_t>> out;
  const AVCodec* enc = avcodec_find_encoder_by_name("libx264");
  // If libx264 is not available, the result is empty, and the caller's size assertion fails.
  if (enc == nullptr) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(enc);
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  // The encoder runs at 25 pictures a second with a key frame every 10 and no B-frames, so packets
  // come out in picture order, one for each picture sent.
  ctx->time_base = AVRational{1, 25};
  ctx->gop_size = 10;
  ctx->max_b_frames = 0;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  // With zerolatency there is no lookahead delay, so each send_frame gives its packet at once and
  // drain collects it.
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  // This turns off x264's own logging.
  av_opt_set(ctx->priv_data, "x264-params", "log=-1", 0);
  if (avcodec_open2(ctx, enc, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  av_frame_get_buffer(f, 0);
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) >= 0) {
      out.emplace_back(pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  for (size_t i = 0; i < colours.size(); ++i) {
    // The frame is made writable before it is filled, since the encoder may still hold a reference
    // to its buffer.
    av_frame_make_writable(f);
    const QColor c = colours[i];
    // BT.601 limited range, as the decoder side assumes.
    const double r = c.red(), g = c.green(), b = c.blue();
    // For grey (128,128,128): y = 16 + 0.859·128 + 0.5 = 126.45, giving 126; the u and v weights
    // sum to zero, so both give int(128.5) = 128.
    const int y = int(16 + 0.257 * r + 0.504 * g + 0.098 * b + 0.5);
    const int u = int(128 - 0.148 * r - 0.291 * g + 0.439 * b + 0.5);
    const int v = int(128 + 0.439 * r - 0.368 * g - 0.071 * b + 0.5);
    for (int row = 0; row < h; ++row) std::memset(f->data[0] + row * f->linesize[0], y, size_t(w));
    // In 4:2:0 the chroma planes are half the height and half the width of the luma plane.
    for (int row = 0; row < h / 2; ++row) {
      std::memset(f->data[1] + row * f->linesize[1], u, size_t(w / 2));
      std::memset(f->data[2] + row * f->linesize[2], v, size_t(w / 2));
    }
    f->pts = int64_t(i);
    avcodec_send_frame(ctx, f);
    drain();
  }
  // Sending a null frame flushes the encoder, and the last drain picks up whatever it still held.
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&ctx);
  return out;
}

void expect_colour(const QImage& img, const QColor& want) {
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  // Only the centre pixel is checked, with up to 6 per channel allowed for the error of the YUV
  // round trip; alpha must be fully opaque.
  const QRgb px = img.pixel(img.width() / 2, img.height() / 2);
  EXPECT_EQ(qAlpha(px), 255);
  EXPECT_NEAR(qRed(px), want.red(), 6);
  EXPECT_NEAR(qGreen(px), want.green(), 6);
  EXPECT_NEAR(qBlue(px), want.blue(), 6);
}

}  // namespace

// A waiter whose deadline the clock never reaches gives up after 20 s of
// real time, so that a clock that stands still fails the test instead of
// hanging it.
TEST(SembraClock, FakeClockMovesOnlyForwardAndWakesWaitersWhenMoved) {
  // The fake clock starts at 5000 µs.
  SembraFakeClock clock(5000);
  Waiter w;
  clock.attach(&w);
  EXPECT_EQ(clock.now_us(), 5000);
  bool give_up = false;
  bool done = false;
  int64_t woke_at = 0;
  std::condition_variable done_cv;
  // The thread waits for 45000 µs; the loop checks again after every wakeup, because wait_until
  // may return before the deadline.
  std::thread t([&] {
    std::unique_lock<std::mutex> lk(w.m);
    while (clock.now_us() < 45000 && !give_up) clock.wait_until(w.cv, lk, 45000);
    woke_at = clock.now_us();
    done = !give_up;
    done_cv.notify_all();
  });
  // Two steps of 20000 µs move the clock 5000 → 25000 → 45000, exactly the waiter's deadline.
  clock.advance(20000);
  EXPECT_EQ(clock.now_us(), 25000);
  clock.advance(20000);
  {
    std::unique_lock<std::mutex> lk(w.m);
    // The main thread waits up to 20 s for done. If that runs out, it sets give_up under the same
    // mutex and wakes the waiter, so join cannot hang.
    if (!done_cv.wait_for(lk, std::chrono::seconds(20), [&] { return done; })) {
      give_up = true;
      w.cv.notify_all();
    }
  }
  t.join();
  EXPECT_TRUE(done) << "the waiter was never released: the clock did not reach its deadline";
  EXPECT_EQ(woke_at, 45000);
  clock.set(10);  // never back
  EXPECT_EQ(clock.now_us(), 45000);
  clock.set(90000);
  EXPECT_EQ(clock.now_us(), 90000);
  clock.advance(-5);  // nor by a negative step
  EXPECT_EQ(clock.now_us(), 90000);
  clock.detach(&w);
  clock.advance(1);  // a detached waiter is not touched
  EXPECT_EQ(clock.now_us(), 90001);
}

TEST(SembraClock, SteadyClockReachesADeadlineItWaitsForAndPastDeadlinesDoNotWait) {
  SembraSteadyClock clock;
  const int64_t a = clock.now_us();
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  // A deadline a second in the past returns at once; the check only confirms the clock did not go
  // back.
  clock.wait_until(cv, lk, a - 1000000);
  EXPECT_GE(clock.now_us(), a);
  // Waiting for 2 ms on: the clock gets there (a clock that stands still
  // never would; the loop gives up after 20 s of real time).
  const int64_t deadline = clock.now_us() + 2000;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (clock.now_us() < deadline && std::chrono::steady_clock::now() < give_up) {
    clock.wait_until(cv, lk, deadline);
  }
  EXPECT_GE(clock.now_us(), deadline);
}

TEST(SembraSurface, TheGateClosesWithTheSurface) {
  auto s = std::make_unique<CapturingSurface>();
  // The gate is shared and outlives the surface: present and clear return true while the surface
  // lives and false once it is gone.
  std::shared_ptr<SembraSurfaceGate> gate = s->gate();
  SembraPicture p;
  p.sequence = 7;
  EXPECT_TRUE(gate->present(p));
  EXPECT_TRUE(gate->clear());
  EXPECT_EQ(s->count(), 1u);
  EXPECT_EQ(s->clears(), 1u);
  EXPECT_EQ(s->last().sequence, 7u);
  s.reset();
  EXPECT_FALSE(gate->present(p));
  EXPECT_FALSE(gate->clear());
}

TEST(SembraAudio, AlawMatchesFfmpegOnAllValuesAndTheKnownPoints) {
  // FFmpeg's A-law decoder, fed all 256 code bytes in one packet, gives the reference samples for
  // both the bulk decode and the single-sample function.
  const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
  ASSERT_NE(dec, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(dec);
  ctx->sample_rate = 8000;
  av_channel_layout_default(&ctx->ch_layout, 1);
  ASSERT_GE(avcodec_open2(ctx, dec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  ASSERT_GE(av_new_packet(pkt, 256), 0);
  for (int i = 0; i < 256; ++i) pkt->data[i] = uint8_t(i);
  AVFrame* f = av_frame_alloc();
  ASSERT_GE(avcodec_send_packet(ctx, pkt), 0);
  ASSERT_GE(avcodec_receive_frame(ctx, f), 0);
  ASSERT_EQ(f->nb_samples, 256);
  ASSERT_EQ(f->format, AV_SAMPLE_FMT_S16);
  const int16_t* ref = reinterpret_cast<const int16_t*>(f->data[0]);
  std::vector<int16_t> ours(256);
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  sembra_alaw_decode(all.data(), all.size(), ours.data());
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ours[size_t(i)], ref[i]) << i;
    EXPECT_EQ(sembra_alaw_sample(uint8_t(i)), ref[i]) << i;
  }
  // The pairs differ only in the top bit, which flips the sign; they cover the smallest magnitude,
  // 8, and the largest, 32256.
  EXPECT_EQ(sembra_alaw_sample(0x55), -8);
  EXPECT_EQ(sembra_alaw_sample(0xD5), 8);
  EXPECT_EQ(sembra_alaw_sample(0x2A), -32256);
  EXPECT_EQ(sembra_alaw_sample(0xAA), 32256);
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

TEST(SembraAudio, TheMachinesOutputOrANullSink) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  std::unique_ptr<SembraAudioSink> sink = sembra_make_audio_sink();
  ASSERT_NE(sink, nullptr);
  // When the machine has no default output device, the factory must hand back a null sink.
  if (QAudioDeviceInfo::defaultOutputDevice().isNull()) {
    EXPECT_TRUE(sink->is_null());
  }
  const int16_t s[4] = {1, 2, 3, 4};
  sink->write(0, s, 4);  // either way it takes samples
  sink->flush();

  SembraNullAudioSink null(true);
  // The null sink counts samples for each value of its first argument, and keeps all written
  // samples in one sequence in the order they were written.
  null.write(3, s, 4);
  null.write(4, s, 2);
  EXPECT_EQ(null.samples_written(3), 4u);
  EXPECT_EQ(null.samples_written(4), 2u);
  EXPECT_EQ(null.total_written(), 6u);
  EXPECT_EQ(null.samples(), std::vector<int16_t>({1, 2, 3, 4, 1, 2}));
}

TEST(SembraDecoder, DecodesAccessUnitsToRgb32InBothThreadingModes) {
  const std::vector<QColor> colours = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200),
                                       QColor(220, 220, 40), QColor(40, 200, 200), QColor(128, 128, 128)};
  // Six pictures with a key frame every 10 means only the first unit is a key frame.
  const auto units = encode_h264(colours, 96, 64);
  ASSERT_EQ(units.size(), colours.size());
  EXPECT_EQ(streamfmt::detectVideoCodec(units[0].data(), units[0].size()), streamfmt::VideoCodec::H264);

  for (auto threading : {SembraVideoDecoder::Threading::Slice, SembraVideoDecoder::Threading::Frame}) {
    SembraVideoDecoder dec;
    ASSERT_TRUE(dec.open(streamfmt::VideoCodec::H264, threading, 4));
    std::vector<SembraDecoded> out;
    for (size_t i = 0; i < units.size(); ++i) {
      const size_t before = out.size();
      // The first unit is marked as key, and tag 100+i has to come back with its picture, which
      // checks the order.
      ASSERT_TRUE(dec.decode(units[i].data(), units[i].size(), i == 0, int64_t(100 + i), &out));
      // Without frame threads every picture comes out of its own packet.
      if (threading == SembraVideoDecoder::Threading::Slice) {
        // Frame threading may hold pictures back, so in that mode only the total after drain is
        // checked.
        EXPECT_EQ(out.size(), before + 1);
      }
    }
    dec.drain(&out);
    ASSERT_EQ(out.size(), colours.size());
    SembraRgbConverter rgb;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].tag, int64_t(100 + i));
      const QImage img = rgb.convert(out[i].frame.get());
      EXPECT_EQ(img.size(), QSize(96, 64));
      expect_colour(img, colours[i]);
    }
    // After a drain, a flush makes it take packets again.
    dec.flush();
    out.clear();
    // After the flush, a key unit alone has to give exactly one picture.
    ASSERT_TRUE(dec.decode(units[0].data(), units[0].size(), true, 1, &out));
    dec.drain(&out);
    EXPECT_EQ(out.size(), 1u);
  }
}

TEST(SembraDecoder, GarbageIsCountedNotFatal) {
  SembraVideoDecoder dec;
  // An unknown codec does not open, and decode on a closed decoder fails.
  EXPECT_FALSE(dec.open(streamfmt::VideoCodec::Unknown));
  std::vector<SembraDecoded> out;
  EXPECT_FALSE(dec.decode(nullptr, 0, false, 0, &out));  // not open
  ASSERT_TRUE(dec.open(streamfmt::VideoCodec::H265));
  // The input opens with an Annex B start code and continues with a fixed pseudo-random tail.
  // Every decode call must still return true.
  std::vector<uint8_t> junk = {0, 0, 1, 0x40, 0x01};
  for (int i = 0; i < 2000; ++i) junk.push_back(uint8_t(i * 31 + 7));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(dec.decode(junk.data(), junk.size(), true, i, &out));
  dec.drain(&out);
  SembraRgbConverter rgb;
  // The result is ignored: the conversion only must not crash on whatever came out.
  for (const auto& d : out) rgb.convert(d.frame.get());  // whatever came out converts or is null
  EXPECT_TRUE(rgb.convert(nullptr).isNull());
}

TEST(SembraWidget, PicturesArriveOnTheUiThreadAndTheWidgetMayDieWhilePlayedInto) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false, false, 352, 288);
  Rig rig;
  auto widget = std::make_unique<SembraVideoWidget>();
  // The widget is smaller than the 352×288 picture, so painting has to scale it down.
  widget->resize(176, 144);
  open_stream(*rig.lib, 0, widget.get());
  rig.push_all(0, stream);
  ASSERT_TRUE(rig.port(0).wait_until_idle());
  ASSERT_GE(rig.port(0).pictures_shown(), 1u);
  // The port only posted the picture; the UI thread takes it.
  EXPECT_EQ(widget->picturesReceived(), 0u);
  // Processing events delivers the posted picture on the UI thread.
  QCoreApplication::processEvents();
  ASSERT_EQ(widget->picturesReceived(), 1u);
  EXPECT_EQ(widget->currentImage().size(), QSize(352, 288));
  // Painted stretched over the widget.
  const QImage shot = widget->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(176, 144));
  // (44,36) is the middle of the top-left quadrant of the 176×144 widget: 176/4 and 144/4. Up to
  // 16 per channel is allowed for coding and scaling.
  const QColor tl = shot.pixelColor(44, 36);
  EXPECT_NEAR(tl.red(), streamwriter::kQuadrantColours[0].r, 16);
  EXPECT_NEAR(tl.green(), streamwriter::kQuadrantColours[0].g, 16);
  EXPECT_NEAR(tl.blue(), streamwriter::kQuadrantColours[0].b, 16);

  // Gone while the port still plays into it: the port goes on, unharmed.
  widget.reset();
  const uint64_t shown = rig.port(0).pictures_shown();
  // The idle count is noted first, so wait_idle waits for the next idle after the clock step.
  const uint64_t e = rig.port(0).idle_count();
  // 40000 µs is one picture at 25 a second, enough for the port to show exactly one more.
  rig.clock->advance(40000);
  ASSERT_TRUE(rig.port(0).wait_idle(e));
  EXPECT_EQ(rig.port(0).pictures_shown(), shown + 1);
  // The event loop runs once more after the widget is gone, and the test has to get through it.
  QCoreApplication::processEvents();
}
