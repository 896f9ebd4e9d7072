/*
 * Tests the conversion against FFmpeg itself: the A-law decoder is compared with FFmpeg's decoder,
 * the split runs on byte streams built with the streamfmt header encoders, and whole conversions
 * run on streams from streamwriter, whose outputs are then probed and decoded through libavformat.
 * Results are checked as return codes, file bytes, stream facts and whether input, output and
 * temporary folders exist afterwards. The cancel test points TMPDIR at a folder of its own while
 * it runs, so the conversion's private folders can be watched, and restores the old value at the
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "base/stream/frame_header.h"
#include "base/stream/frame_parser.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/convert/convert.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

using orvane_test::read_file;
using orvane_test::TempDir;
using orvane_test::write_file;

// 16 bytes, the size the split drops for a key frame; the rate sits where the split reads it, and
// the time plays no part in the split.
Bytes keyHeader(uint8_t rate, uint32_t payload) {
  streamfmt::KeyFrameHeader h;
  h.frameRate = rate;
  h.time = vyr_time_make(21, 2, 2, 10, 0, 0);
  h.payloadLength = payload;
  Bytes b(16);
  streamfmt::encodeKeyFrameHeader(h, b.data());
  return b;
}

// 8 bytes; codec 0x0E frames are the ones the split takes out, frames of other codecs stay in the
// video.
Bytes audioHeader(uint8_t codec, uint16_t payload) {
  streamfmt::AudioFrameHeader h;
  h.codec = codec;
  h.payloadLength = payload;
  Bytes b(8);
  streamfmt::encodeAudioFrameHeader(h, b.data());
  return b;
}

// An 8-byte video header, which the split passes on unchanged.
Bytes videoHeader(int32_t payload) {
  streamfmt::VideoFrameHeader h;
  h.payloadLength = payload;
  Bytes b(8);
  streamfmt::encodeVideoFrameHeader(h, b.data());
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A generated stream of seconds*rate pictures at 352x288, e.g. 10 s at 25 fps gives the 250
// pictures the MP4 test expects.
Bytes recording(int seconds, bool audio, int rate = 25) {
  streamwriter::Options o;
  o.width = 352;
  o.height = 288;
  o.frameRate = rate;
  o.durationSeconds = seconds;
  o.audio = audio;
  Bytes b;
  // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(streamwriter::writeStream(o, &b));
  return b;
}

struct StreamFacts {
  AVMediaType type;
  AVCodecID codec;
  int sampleRate = 0, channels = 0, width = 0, height = 0;
  double duration = 0;              // seconds, from the stream (edit list applied)
  std::vector<double> pts;          // seconds, packets in order
};

// An unopenable file gives an empty list, so the callers' size checks fail instead of indexing
// into nothing.
std::vector<StreamFacts> probe(const std::string& path) {
  std::vector<StreamFacts> out;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return out;
  EXPECT_GE(avformat_find_stream_info(ctx, nullptr), 0);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* s = ctx->streams[i];
    StreamFacts f;
    f.type = s->codecpar->codec_type;
    f.codec = s->codecpar->codec_id;
    f.sampleRate = s->codecpar->sample_rate;
    f.channels = s->codecpar->ch_layout.nb_channels;
    f.width = s->codecpar->width;
    f.height = s->codecpar->height;
    f.duration = s->duration * av_q2d(s->time_base);
    out.push_back(f);
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ctx, pkt) >= 0) {
    AVStream* s = ctx->streams[pkt->stream_index];
    // Packets are filed by stream index, which matches the vector since streams were pushed in
    // index order.
    out[size_t(pkt->stream_index)].pts.push_back(pkt->pts * av_q2d(s->time_base));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  return out;
}

// Decodes the video stream of a file; the number of pictures.
int decodedVideoFrames(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return -1;
  avformat_find_stream_info(fmt, nullptr);
  const int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[vs]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, fmt->streams[vs]->codecpar);
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int count = 0;
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == vs) {
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) ++count;
    }
    av_packet_unref(pkt);
  }
  // A null packet drains the decoder, so pictures held back for reordering are counted too.
  avcodec_send_packet(ctx, nullptr);
  while (avcodec_receive_frame(ctx, frame) == 0) ++count;
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return count;
}

// A global object, so FFmpeg's logging is silenced before any test runs.
struct Quiet {
  Quiet() { av_log_set_level(AV_LOG_QUIET); }
} quiet;

}  // namespace

// All 256 codes are compared, so every segment and both signs agree with FFmpeg's decoder.
TEST(ConvertAlaw, MatchesFFmpegsDecoderOnAll256Values) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_ALAW);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 8000;
  av_channel_layout_default(&ctx->ch_layout, 1);
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  ASSERT_EQ(av_new_packet(pkt, 256), 0);
  for (int i = 0; i < 256; ++i) pkt->data[i] = uint8_t(i);
  ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0);
  AVFrame* frame = av_frame_alloc();
  ASSERT_EQ(avcodec_receive_frame(ctx, frame), 0);
  ASSERT_EQ(frame->nb_samples, 256);
  ASSERT_EQ(frame->format, AV_SAMPLE_FMT_S16);
  const int16_t* ref = reinterpret_cast<const int16_t*>(frame->data[0]);
  uint8_t all[256];
  int16_t ours[256];
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  // Two bytes out for each A-law byte in.
  EXPECT_EQ(alaw_to_pcm16(ours, all, 256), 512);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(alaw_decode_sample(uint8_t(i)), ref[i]) << i;
    EXPECT_EQ(ours[i], ref[i]) << i;
  }
  // 0x55 and 0xD5 are the smallest magnitudes, 0x2A and 0xAA the largest.
  EXPECT_EQ(alaw_decode_sample(0x55), -8);
  EXPECT_EQ(alaw_decode_sample(0xD5), 8);
  EXPECT_EQ(alaw_decode_sample(0x2A), -32256);
  EXPECT_EQ(alaw_decode_sample(0xAA), 32256);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

TEST(ConvertSplit, VideoAndAudioFilesGetTheirBytes) {
  TempDir dir;
  // The payload contains zero bytes and a start code, yet must reach the video unchanged.
  const Bytes pay1 = {0, 0, 0, 1, 0x67, 0x11, 0x22};
  const Bytes alaw1 = {0xD5, 0x55, 0x00, 0x01, 0x02};
  const Bytes other = {0x41, 0x9A, 0x33};
  const Bytes pcmu = {0x7F, 0x7E};
  // Everything before the first key frame is dropped, its audio frame included.
  const Bytes lead = cat({{0x12, 0x34}, audioHeader(0x0E, 2), {9, 9}, videoHeader(3), other});
  const Bytes body = cat({keyHeader(25, 7), pay1, audioHeader(0x0E, 5), alaw1, videoHeader(3), other,
                          audioHeader(0x0F, 2), pcmu, keyHeader(25, 7), pay1, audioHeader(0x0E, 1), {0x80},
                          {0x00, 0x12, 0x34}});
  write_file(dir.file("in.h264"), cat({lead, body}));
  int rate = -1;
  ASSERT_EQ(H264ToG711A(dir.file("in.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), 0);
  // The rate comes from the first key header.
  EXPECT_EQ(rate, 25);
  // Bytes before the first key frame are dropped; its header is one zero byte;
  // the later key header, the 0xFD header and the other codec's audio stay.
  // The last bytes, a zero with fewer than four behind it, stay with the video.
  const Bytes wantVideo = cat({{0}, pay1, videoHeader(3), other, audioHeader(0x0F, 2), pcmu, keyHeader(25, 7), pay1,
                               {0x00, 0x12, 0x34}});
  EXPECT_EQ(read_file(dir.file("v.h264")), wantVideo);
  // Only payloads of 0x0E audio frames reach the audio file, in stream order.
  EXPECT_EQ(read_file(dir.file("a.pcm")), cat({alaw1, {0x80}}));
}

TEST(ConvertSplit, KeyHeadersAreReducedWhileTheRateIsZero) {
  TempDir dir;
  const Bytes pay = {0x65, 0x88};
  // A rate of 0 keeps the reduction going, so the second key header is reduced as well and sets
  // the rate; the third then stays whole.
  write_file(dir.file("in.h264"), cat({keyHeader(0, 2), pay, keyHeader(30, 2), pay, keyHeader(25, 2), pay}));
  int rate = -1;
  ASSERT_EQ(H264ToG711A(dir.file("in.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), 0);
  EXPECT_EQ(rate, 30);
  EXPECT_EQ(read_file(dir.file("v.h264")), cat({{0}, pay, {0}, pay, keyHeader(25, 2), pay}));
  EXPECT_TRUE(read_file(dir.file("a.pcm")).empty());
}

TEST(ConvertSplit, RandomBytesNeverCrash) {
  TempDir dir;
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    Bytes s(20000);
    for (auto& b : s) {
      const uint32_t v = rng() % 8;
      // Biased toward a few header byte values so that start codes and header bytes turn up often.
      b = v < 3 ? 0 : v < 4 ? 1 : v < 5 ? 0xFC : v < 6 ? 0xFA : v < 7 ? 0x0E : uint8_t(rng());
    }
    write_file(dir.file("r.h264"), s);
    int rate = 0;
    const int r = H264ToG711A(dir.file("r.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate);
    // A cancel code (-5) cannot occur without a cancel check.
    EXPECT_TRUE(r == 0 || r == -1 || r == -2 || r == -4) << r;
    // The split only drops or moves bytes, and each reduced key header gives one byte for sixteen,
    // so both outputs together never exceed the input.
    EXPECT_LE(fs::file_size(dir.file("v.h264")) + fs::file_size(dir.file("a.pcm")), s.size());
  }
}

TEST(ConvertSplit, AudioFaultsGiveTheirCodes) {
  TempDir dir;
  // 5000 exceeds the 4096-byte payload limit: -4.
  write_file(dir.file("long.h264"), cat({keyHeader(25, 2), {0x65, 0x88}, audioHeader(0x0E, 5000), Bytes(5000, 0x11)}));
  int rate = 0;
  EXPECT_EQ(H264ToG711A(dir.file("long.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), -4);
  // A payload shorter than its header says: -1.
  write_file(dir.file("short.h264"), cat({keyHeader(25, 2), {0x65, 0x88}, audioHeader(0x0E, 100), Bytes(50, 0x11)}));
  EXPECT_EQ(H264ToG711A(dir.file("short.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), -1);
  // Six bytes where the audio header needs eight: -2.
  write_file(dir.file("hdr.h264"), cat({keyHeader(25, 2), {0x65, 0x88}, {0, 0, 1, 0xFA, 0x0E, 0}}));
  EXPECT_EQ(H264ToG711A(dir.file("hdr.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), -2);
  // An input that cannot be opened: -1.
  EXPECT_EQ(H264ToG711A(dir.file("missing.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), -1);

  // Through the conversion: 3, and the input stays.
  EXPECT_EQ(convert_record_file(dir.file("long.h264"), ""), CONVERT_SPLIT_FAILED);
  EXPECT_TRUE(fs::exists(dir.file("long.h264")));
  EXPECT_FALSE(fs::exists(dir.file("long.mp4")));
  // An empty input is refused before any folder is made.
  EXPECT_EQ(convert_record_file("", ""), CONVERT_EMPTY_INPUT);
}

TEST(ConvertMp4, H264AndAacAt8000HzMonoWithMatchingLengths) {
  TempDir dir;
  write_file(dir.file("rec.h264"), recording(10, true));
  // Backslashes become slashes; the default output replaces ".h264" by ".mp4".
  const std::string input = dir.path() + "\\rec.h264";
  // The backslash is turned into a slash before the file is opened.
  ASSERT_EQ(convert_record_file(input, ""), CONVERT_OK);
  EXPECT_FALSE(fs::exists(dir.file("rec.h264")));  // deleted on success
  ASSERT_TRUE(fs::exists(dir.file("rec.mp4")));

  auto streams = probe(dir.file("rec.mp4"));
  ASSERT_EQ(streams.size(), 2u);
  const StreamFacts* v = nullptr;
  const StreamFacts* a = nullptr;
  // Each stream is filed as v or a by its type.
  for (auto& s : streams) (s.type == AVMEDIA_TYPE_VIDEO ? v : a) = &s;
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codec, AV_CODEC_ID_H264);
  EXPECT_EQ(v->width, 352);
  EXPECT_EQ(v->height, 288);
  EXPECT_EQ(a->codec, AV_CODEC_ID_AAC);
  EXPECT_EQ(a->sampleRate, 8000);
  EXPECT_EQ(a->channels, 1);
  ASSERT_EQ(v->pts.size(), 250u);
  std::vector<double> sorted = v->pts;
  std::sort(sorted.begin(), sorted.end());
  // Sorting makes the check independent of storage order; every gap must be 1/25 s.
  for (size_t i = 1; i < sorted.size(); ++i) ASSERT_NEAR(sorted[i] - sorted[i - 1], 0.040, 1e-6) << i;
  EXPECT_NEAR(v->duration, 10.0, 1e-6);
  // Audio may differ from video by at most one AAC frame, 1024 samples at 8000 Hz (0.128 s).
  EXPECT_NEAR(a->duration, v->duration, 1024.0 / 8000.0);
  std::printf("video %.4f s, audio %.4f s in %zu packets\n", v->duration, a->duration, a->pts.size());
  // Every picture decodes, so the reduced key headers left a stream the decoder accepts.
  EXPECT_EQ(decodedVideoFrames(dir.file("rec.mp4")), 250);
}

TEST(ConvertMp4, VideoGoesOnAfterTheAudioEnds) {
  // Audio only in the first second of four.
  const Bytes full = recording(4, true);
  streamfmt::FrameParser parser;
  parser.push(full.data(), full.size());
  Bytes cut;
  int videoFrames = 0;
  streamfmt::Frame f;
  while (parser.next(&f)) {
    if (f.isVideo()) ++videoFrames;
    // Audio after the 25th picture, the first second at 25 fps, is left out.
    if (f.isAudio() && videoFrames > 25) continue;
    cut.insert(cut.end(), f.data, f.data + f.size);
  }
  TempDir dir;
  write_file(dir.file("rec.h264"), cut);
  ASSERT_EQ(convert_record_file(dir.file("rec.h264"), dir.file("rec.mp4")), CONVERT_OK);
  auto streams = probe(dir.file("rec.mp4"));
  ASSERT_EQ(streams.size(), 2u);
  for (auto& s : streams) {
    if (s.type == AVMEDIA_TYPE_VIDEO) {
      // All 100 pictures stay after the audio has ended, since a finished input no longer holds
      // the other back.
      EXPECT_EQ(s.pts.size(), 100u);
      EXPECT_NEAR(s.duration, 4.0, 1e-6);
    } else {
      EXPECT_NEAR(s.duration, 1.0, 1024.0 / 8000.0);
    }
  }
}

TEST(ConvertMp4, WithoutAudioTheMp4HoldsVideoOnly) {
  TempDir dir;
  write_file(dir.file("rec.h264"), recording(2, false));
  ASSERT_EQ(convert_record_file(dir.file("rec.h264"), dir.file("out.mp4")), CONVERT_OK);
  auto streams = probe(dir.file("out.mp4"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, AV_CODEC_ID_H264);
  EXPECT_EQ(streams[0].pts.size(), 50u);
}

TEST(ConvertMp4, AFailedRemuxKeepsTheInputAndReportsIt) {
  TempDir dir;
  write_file(dir.file("rec.h264"), recording(1, true));
  // The missing directory makes the output open fail, and its negative FFmpeg code is passed back.
  const int r = convert_record_file(dir.file("rec.h264"), dir.file("no/such/dir/out.mp4"));
  EXPECT_NE(r, CONVERT_OK);
  EXPECT_LT(r, 0);
  EXPECT_TRUE(fs::exists(dir.file("rec.h264")));
  // An extension no container has.
  EXPECT_LT(convert_record_file(dir.file("rec.h264"), dir.file("out.nosuchcontainer")), 0);
  EXPECT_TRUE(fs::exists(dir.file("rec.h264")));
}

TEST(ConvertMp4, ConversionsRunSideBySide) {
  TempDir dir;
  const Bytes rec = recording(3, true);
  for (int i = 0; i < 4; ++i) write_file(dir.file("r" + std::to_string(i) + ".h264"), rec);
  int results[4] = {0, 0, 0, 0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each conversion has its own private folder, so the fixed and same-second temporary names
    // inside cannot collide.
    threads.emplace_back([&, i] { results[i] = convert_record_file(dir.file("r" + std::to_string(i) + ".h264"), ""); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(results[i], CONVERT_OK) << i;
    auto streams = probe(dir.file("r" + std::to_string(i) + ".mp4"));
    ASSERT_EQ(streams.size(), 2u);
  }
}

TEST(ConvertMp4, RateOutsideOneToThirtyIsPassedBackAsZero) {
  TempDir dir;
  write_file(dir.file("rec.h264"), recording(1, false));
  int rate = 0;
  ASSERT_EQ(H264ToG711A(dir.file("rec.h264"), dir.file("a.pcm"), dir.file("v.h264"), &rate), 0);
  EXPECT_EQ(rate, 25);
  // 50 is outside 1..30, so the remux ignores it and writes back 0.
  rate = 50;
  EXPECT_EQ(remux_to_container(dir.file("v.h264"), "", dir.file("o.mp4"), &rate), 1);
  EXPECT_EQ(rate, 0);
  // An empty video name is refused at once.
  EXPECT_EQ(remux_to_container("", "", dir.file("o.mp4"), &rate), -1);
}

TEST(ConvertAac, EmptyAlawGivesAnEmptyAacFileAndPartialFramesArePadded) {
  TempDir dir;
  write_file(dir.file("empty.pcm"), {});
  int priming = -1;
  EXPECT_EQ(pcm_alaw_to_aac(dir.file("empty.pcm"), dir.file("e.acc"), &priming), 1);
  EXPECT_EQ(fs::file_size(dir.file("e.acc")), 0u);
  EXPECT_EQ(priming, 0);

  // 1500 samples are one 1024-sample frame and 476 more, padded with silence.
  write_file(dir.file("tone.pcm"), Bytes(1500, 0xD5));  // 1 whole frame and a part
  EXPECT_EQ(pcm_alaw_to_aac(dir.file("tone.pcm"), dir.file("t.acc"), &priming), 1);
  // One frame of priming, 1024 samples.
  EXPECT_EQ(priming, 1024);
  auto streams = probe(dir.file("t.acc"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, AV_CODEC_ID_AAC);
  // 2 frames of samples plus the encoder's priming frame.
  EXPECT_EQ(streams[0].pts.size(), 3u);
  // A missing directory for the AAC file gives -1.
  EXPECT_EQ(pcm_alaw_to_aac(dir.file("tone.pcm"), dir.file("no/dir/t.acc"), &priming), -1);
}

// A conversion asked to stop in any of its steps stops there, before it has
// read its input through: it removes what it wrote (the output and its
// temporary folder) and keeps its input.
TEST(ConvertMp4, ACancelStopsEachStepWhereItIsAndRemovesWhatItWrote) {
  TempDir dir;
  const std::string tmp = dir.file("tmp");
  fs::create_directory(tmp);
  const char* saved = std::getenv("TMPDIR");
  const std::string savedTmp = saved ? saved : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  // A large input: the same stream ten times over, more than 2 MiB.
  const Bytes once = recording(20, true);
  Bytes input;
  for (int i = 0; i < 10; ++i) input.insert(input.end(), once.begin(), once.end());
  ASSERT_GT(input.size(), size_t(2) << 20);
  const std::string output = dir.file("rec.mp4");

  // What the conversion has written so far: its AAC file, its output.
  auto aacFile = [&]() -> std::string {
    // Looks one level into each private folder; while no AAC file exists, the split is still
    // running.
    for (const auto& d : fs::directory_iterator(tmp))
      for (const auto& f : fs::directory_iterator(d.path()))
        if (f.path().extension() == ".acc") return f.path().string();
    return {};
  };
  struct Case {
    const char* step;
    // Whether a check asked now is asked from this step.
    std::function<bool()> inStep;
    int askedInStep;  // the check says "stop" the n-th time it is asked in the step
  } cases[] = {
      // The split asks before each read of 1 MiB: after the first.
      {"split", [&] { return aacFile().empty(); }, 2},
      // The AAC step asks for every 160 bytes of A-law: after 2 s of sound.
      {"aac", [&] { return !aacFile().empty() && !fs::exists(output); }, 100},
      // The remux asks for every packet and while FFmpeg reads.
      {"remux", [&] { return fs::exists(output); }, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    write_file(dir.file("rec.h264"), input);
    int asked = 0, askedAfterStop = 0;
    bool stopped = false;
    const int r = convert_record_file(dir.file("rec.h264"), output, [&] {
      if (stopped) {
        ++askedAfterStop;
        return true;
      }
      // Only checks asked within the chosen step are counted; once stopped, every later check says
      // stop too, and how many there are shows whether the conversion stopped promptly.
      if (c.inStep() && ++asked == c.askedInStep) stopped = true;
      return stopped;
    });
    EXPECT_TRUE(stopped) << "the step never asked often enough";
    EXPECT_EQ(r, CONVERT_CANCELLED);
    // At most two more checks may follow the one that said stop.
    EXPECT_LE(askedAfterStop, 2) << "the conversion went on after it was told to stop";
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(fs::file_size(dir.file("rec.h264")), input.size()) << "the input must stay";
    // The private folder is gone whichever step was stopped.
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary folder stayed";
  }
  // A conversion told to stop before it starts writes nothing.
  EXPECT_EQ(convert_record_file(dir.file("rec.h264"), output, [] { return true; }), CONVERT_CANCELLED);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(fs::is_empty(tmp));
  if (savedTmp.empty())
    unsetenv("TMPDIR");
  else
    setenv("TMPDIR", savedTmp.c_str(), 1);
}
