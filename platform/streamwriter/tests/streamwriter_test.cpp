/*
 * Exercises writeStream and StreamWriter end to end. Each test writes a stream into memory and
 * walks it back with streamfmt::FrameParser to count key, video and audio frames and check their
 * header fields. Video tests also pull out the elementary stream and decode it with FFmpeg to
 * check the picture count, size and sampled luma. Further tests cover key-frame times across
 * midnight, probing the elementary stream from a temporary file, the A-law encoder against a
 * reference decoder, and incremental writes matching one whole write.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "base/stream/frame_parser.h"
#include "platform/streamwriter/stream_writer.h"

using namespace streamwriter;

namespace {

struct Parsed {
  std::vector<streamfmt::Frame> frames;  // pointers valid while `bytes` lives (parsed in one push)
  streamfmt::VideoCodec codec;
  int keys = 0, videos = 0, audios = 0;
};

// A global instance whose constructor runs before any test, lowering FFmpeg's log level to errors
// so decoder output does not flood the test log.
struct Quiet {
  Quiet() { av_log_set_level(AV_LOG_ERROR); }
} quiet;

// Decodes an elementary stream; returns the decoded pictures' (width, height) and
// the Y/U/V values at the four quadrant centres of each picture.
struct Decoded {
  // Pictures received from the decoder; width and height hold the size of the last one.
  int count = 0;
  int width = 0, height = 0;
  // One entry per picture: for each quadrant (top-left, top-right, bottom-left, bottom-right) its
  // Y, U and V samples.
  std::vector<std::array<std::array<int, 3>, 4>> centres;
};

// Splits the bytes into packets with an FFmpeg parser, sends each packet to the decoder and drains
// every ready picture through take. It then flushes the parser and the decoder so that pictures
// still held back are counted too.
Decoded decode(const std::vector<uint8_t>& es, AVCodecID id) {
  Decoded out;
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVCodecParserContext* parser = av_parser_init(id);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      ++out.count;
      out.width = frame->width;
      out.height = frame->height;
      std::array<std::array<int, 3>, 4> c;
      // Sample points sit a quarter and three quarters across, and an eighth and seven eighths
      // down; for 176x144 the top-left point is (44, 18).
      const int xs[4] = {frame->width / 4, 3 * frame->width / 4, frame->width / 4, 3 * frame->width / 4};
      const int ys[4] = {frame->height / 8, frame->height / 8, 7 * frame->height / 8, 7 * frame->height / 8};
      for (int q = 0; q < 4; ++q) {
        c[q][0] = frame->data[0][ys[q] * frame->linesize[0] + xs[q]];
        // Chroma planes are read at half the coordinates, as for 4:2:0 pictures; the point (44,
        // 18) reads chroma at (22, 9).
        c[q][1] = frame->data[1][ys[q] / 2 * frame->linesize[1] + xs[q] / 2];
        c[q][2] = frame->data[2][ys[q] / 2 * frame->linesize[2] + xs[q] / 2];
      }
      out.centres.push_back(c);
    }
  };
  const uint8_t* data = es.data();
  size_t left = es.size();
  while (left > 0) {
    // The parser consumes part of the input and may or may not emit a whole packet; the loop
    // advances by what was used until nothing is left.
    int used = av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, data, int(left), AV_NOPTS_VALUE,
                                AV_NOPTS_VALUE, 0);
    data += used;
    left -= size_t(used);
    if (pkt->size > 0) {
      avcodec_send_packet(ctx, pkt);
      take();
    }
  }
  // An empty input makes the parser emit the last packet it was still holding.
  av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (pkt->size > 0) {
    avcodec_send_packet(ctx, pkt);
    take();
  }
  // A null packet puts the decoder into draining mode, so take collects the pictures it still
  // buffers.
  avcodec_send_packet(ctx, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  return out;
}

// BT.601 limited-range luma in integer arithmetic: +128 rounds before the shift and +16 lifts
// black to 16; white (255, 255, 255) gives ((220*255+128)>>8)+16 = 235.
int expectedY(Rgb c) { return ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16; }

}  // namespace

// Two seconds at 25 frames a second give 50 pictures, one key per second (2 keys, 48 others), and
// 50 audio frames of 320 bytes. Each picture is followed by its audio frame, so written holds 100
// entries: key at 0, audio at 1, the next picture at 2, and picture 25 as the second key at index
// 50.
TEST(StreamWriter, TwoSecondsOfH264WithAudio) {
  Options o;
  o.width = 176;
  o.height = 144;
  o.durationSeconds = 2;
  o.startTime = vyr_time_make(21, 2, 2, 12, 0, 0);
  o.channel = 3;
  std::vector<uint8_t> bytes;
  std::vector<WrittenFrame> written;
  std::string err;
  ASSERT_TRUE(writeStream(o, &bytes, &err, &written)) << err;

  streamfmt::FrameParser p;
  p.push(bytes.data(), bytes.size());
  streamfmt::Frame f;
  int keys = 0, videos = 0, audios = 0, index = 0;
  std::vector<uint32_t> keyTimes;
  bool firstIsKey = false;
  while (p.next(&f)) {
    if (index++ == 0) firstIsKey = f.isKey();
    if (f.isKey()) {
      ++keys;
      keyTimes.push_back(f.header.key.time);
      EXPECT_EQ(f.header.key.frameRate, 25);
    } else if (f.isVideo()) {
      ++videos;
    } else {
      ++audios;
      EXPECT_EQ(f.header.audio.codec, 0x0E);
      EXPECT_EQ(f.payloadSize, 320u);
    }
  }
  EXPECT_TRUE(firstIsKey);
  // Everything pushed was consumed as whole frames, and no bytes were skipped as unparseable.
  EXPECT_EQ(p.buffered(), 0u);
  EXPECT_EQ(p.stats().bytesSkipped, 0u);
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(videos, 48);
  EXPECT_EQ(audios, 50);
  ASSERT_EQ(keyTimes.size(), 2u);
  EXPECT_EQ(keyTimes[0], vyr_time_make(21, 2, 2, 12, 0, 0));
  EXPECT_EQ(keyTimes[1], vyr_time_make(21, 2, 2, 12, 0, 1));
  EXPECT_EQ(p.codec(), streamfmt::VideoCodec::H264);
  ASSERT_EQ(written.size(), 100u);
  EXPECT_EQ(written[0].type, streamfmt::FrameType::Key);
  EXPECT_EQ(written[1].type, streamfmt::FrameType::Audio);
  EXPECT_EQ(written[2].type, streamfmt::FrameType::Video);
  EXPECT_EQ(written[50].type, streamfmt::FrameType::Key);
  EXPECT_EQ(written[50].frameIndex, 25);
  // The last written frame ends exactly at the end of the buffer, so the recorded offsets and
  // sizes cover the whole output.
  EXPECT_EQ(written.back().offset + written.back().size, bytes.size());

  Decoded d = decode(extractVideoElementaryStream(bytes.data(), bytes.size()), AV_CODEC_ID_H264);
  EXPECT_EQ(d.count, 50);
  EXPECT_EQ(d.width, 176);
  EXPECT_EQ(d.height, 144);
  for (auto& pic : d.centres) {
    // A tolerance of 6 allows for lossy coding of each flat quadrant colour.
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(pic[q][0], expectedY(kQuadrantColours[q]), 6) << q;
  }
}

// With a key every 25 frames, as the first test shows, 30 frames hold two keys; with audio off
// every frame must be video.
TEST(StreamWriter, H265IsToldAndDecodes) {
  Options o;
  o.width = 192;
  o.height = 128;
  o.frames = 30;  // one second and a part
  o.codec = Codec::H265;
  o.audio = false;
  std::vector<uint8_t> bytes;
  std::string err;
  ASSERT_TRUE(writeStream(o, &bytes, &err)) << err;
  streamfmt::FrameParser p;
  p.push(bytes.data(), bytes.size());
  streamfmt::Frame f;
  int keys = 0, all = 0;
  while (p.next(&f)) {
    ++all;
    keys += f.isKey();
    EXPECT_FALSE(f.isAudio());
  }
  EXPECT_EQ(all, 30);
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(p.codec(), streamfmt::VideoCodec::H265);
  Decoded d = decode(extractVideoElementaryStream(bytes.data(), bytes.size()), AV_CODEC_ID_HEVC);
  EXPECT_EQ(d.count, 30);
  EXPECT_EQ(d.width, 192);
}

// At 5 frames a second for 3 seconds there are 3 key times; starting one second before the end of
// the year, the next two fall in the new year. rateByte 0 appears as 0 in each key header's
// frameRate, and audio still totals 8000 bytes a second whatever the video rate.
TEST(StreamWriter, TimesRollOverMidnightAndRateByteCanBeSet) {
  Options o;
  o.width = 64;
  o.height = 48;
  o.frameRate = 5;
  o.durationSeconds = 3;
  o.rateByte = 0;
  o.startTime = vyr_time_make(20, 12, 31, 23, 59, 59);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writeStream(o, &bytes));
  streamfmt::FrameParser p;
  p.push(bytes.data(), bytes.size());
  streamfmt::Frame f;
  std::vector<uint32_t> times;
  int audioBytes = 0;
  while (p.next(&f)) {
    if (f.isKey()) {
      times.push_back(f.header.key.time);
      EXPECT_EQ(f.header.key.frameRate, 0);
    }
    if (f.isAudio()) audioBytes += int(f.payloadSize);
  }
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[1], vyr_time_make(21, 1, 1, 0, 0, 0));
  EXPECT_EQ(times[2], vyr_time_make(21, 1, 1, 0, 0, 1));
  EXPECT_EQ(audioBytes, 3 * 8000);
}

TEST(StreamWriter, ElementaryStreamProbesAsVideoOfTheChosenSize) {
  Options o;
  o.width = 320;
  o.height = 240;
  o.durationSeconds = 1;
  o.movingMarker = true;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writeStream(o, &bytes));
  std::vector<uint8_t> es = extractVideoElementaryStream(bytes.data(), bytes.size());
  // mkstemp replaces the XXXXXX and creates the file, so avformat can probe a real path; the file
  // is unlinked at the end.
  char path[] = "/tmp/streamwriter_probe_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, es.data(), es.size()), ssize_t(es.size()));
  close(fd);
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path, nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  ASSERT_EQ(fmt->nb_streams, 1u);
  EXPECT_EQ(fmt->streams[0]->codecpar->codec_id, AV_CODEC_ID_H264);
  EXPECT_EQ(fmt->streams[0]->codecpar->width, 320);
  EXPECT_EQ(fmt->streams[0]->codecpar->height, 240);
  avformat_close_input(&fmt);
  unlink(path);
}

TEST(StreamWriter, AlawEncodingInvertsTheG711Decoder) {
  // Reference A-law decoder: undoes the alternate-bit inversion with 0x55, splits the result into
  // a 4-bit mantissa and a 3-bit segment, rebuilds the magnitude, and treats a set top bit as
  // positive. For example, 0xD5 gives x = 0x80, m = 0 and seg = 0, so the value is +8.
  auto decodeAlaw = [](uint8_t b) {
    int x = b ^ 0x55;
    int m = x & 15, seg = (x >> 4) & 7;
    int v = seg == 0 ? m * 16 + 8 : (m * 16 + 0x108) << (seg - 1);
    return (x & 0x80) ? v : -v;
  };
  // Round trip: each of the 256 codes decodes to a value that encodes back to the same code.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(alawEncode(int16_t(decodeAlaw(uint8_t(b)))), b) << b;
  EXPECT_EQ(alawEncode(0), 0xD5);
  EXPECT_EQ(alawEncode(-1), 0x55);
  EXPECT_EQ(alawEncode(32767), 0xAA);
  EXPECT_EQ(alawEncode(-32768), 0x2A);
}

// Writing 10 frames, then 25, then the rest must reach 50 frames and produce as many bytes as one
// writeStream call; once every frame is written, a further writeFrames fails.
TEST(StreamWriter, IncrementalWritesContinueTheStream) {
  Options o;
  o.width = 64;
  o.height = 64;
  o.durationSeconds = 2;
  std::vector<uint8_t> whole, pieces;
  ASSERT_TRUE(writeStream(o, &whole));
  StreamWriter w(o);
  Sink sink = [&](const uint8_t* d, size_t n) {
    pieces.insert(pieces.end(), d, d + n);
    return true;
  };
  ASSERT_TRUE(w.writeFrames(10, sink));
  EXPECT_EQ(w.framesWritten(), 10);
  ASSERT_TRUE(w.writeFrames(25, sink));
  ASSERT_TRUE(w.writeAll(sink));
  EXPECT_EQ(w.framesWritten(), 50);
  EXPECT_EQ(pieces.size(), whole.size());
  EXPECT_FALSE(w.writeFrames(1, sink));
  // A refusing sink stops the writer with an error.
  StreamWriter w2(o);
  std::string err;
  EXPECT_FALSE(w2.writeFrames(1, [](const uint8_t*, size_t) { return false; }, &err));
  EXPECT_FALSE(err.empty());
}
