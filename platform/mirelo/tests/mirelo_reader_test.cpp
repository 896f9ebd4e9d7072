/*
 * Tests the Mirelo reader against recordings built by the stream writer. readAll feeds a stream in
 * pieces of a chosen size and drains every finished frame after each push. The tests cover frame
 * kinds, dates carried from key frames, byte-exact reassembly, independence from piece size, null
 * and empty input, corrupt streams and the buffering bound.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/mirelo/mirelo.h"
#include "base/stream/frame_header.h"
#include "platform/streamwriter/stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Record {
  uint32_t kind, videoKind, length;
  uint32_t y, mo, d, h, mi, s, stamp;
  Bytes bytes;
};

// Copies each frame's bytes at once, because pData is only valid until the next call on the same
// handle; a failed push is reported but reading continues.
std::vector<Record> readAll(MIRELO_HANDLE r, const Bytes& s, size_t piece) {
  std::vector<Record> out;
  for (size_t i = 0; i < s.size(); i += piece) {
    EXPECT_NE(Mirelo_PushBytes(r, s.data() + i, uint32_t(std::min(piece, s.size() - i))), 0);
    while (MIRELO_FRAME_INFO* f = Mirelo_NextFrame(r)) {
      out.push_back({f->nFrameKind, f->nVideoKind, f->nLength, f->nYear, f->nMonth, f->nDay, f->nHour,
                     f->nMinute, f->nSecond, f->nTimeStamp, Bytes(f->pData, f->pData + f->nLength)});
    }
  }
  return out;
}

// Builds a small 96x64 recording of the given length in memory; the FFmpeg log level is lowered so
// encoder chatter does not flood the test output.
Bytes recording(PackedDateTime start, int seconds, streamwriter::Codec codec = streamwriter::Codec::H264) {
  av_log_set_level(AV_LOG_ERROR);
  streamwriter::Options o;
  o.width = 96;
  o.height = 64;
  o.durationSeconds = seconds;
  o.startTime = start;
  o.codec = codec;
  Bytes b;
  EXPECT_TRUE(streamwriter::writeStream(o, &b));
  return b;
}

}  // namespace

TEST(Mirelo, FramesCarryKindsDatesAndStamps) {
  Bytes s = recording(vyr_time_make(21, 2, 2, 23, 59, 59), 2);
  // Two dependent frames in front of the first key frame have no time yet.
  Bytes lead;
  streamfmt::VideoFrameHeader vh;
  vh.payloadLength = 4;
  uint8_t hb[8];
  streamfmt::encodeVideoFrameHeader(vh, hb);
  // Each lead frame is an 8-byte video header followed by 4 payload bytes, with no key frame
  // before it.
  for (int i = 0; i < 2; ++i) {
    lead.insert(lead.end(), hb, hb + 8);
    lead.insert(lead.end(), {0x41, 0x9A, 0x10, 0x20});
  }
  s.insert(s.begin(), lead.begin(), lead.end());

  MIRELO_HANDLE r = Mirelo_Create(0);
  ASSERT_NE(r, nullptr);
  auto recs = readAll(r, s, 32768);
  EXPECT_EQ(Mirelo_VideoCodec(r), 264);
  // The count is the two lead frames plus 100 records from the two-second recording; the second
  // key frame then sits at index 52, fifty records after the first.
  ASSERT_EQ(recs.size(), 2u + 100u);
  EXPECT_EQ(recs[0].kind, MIRELO_FRAME_VIDEO);
  EXPECT_NE(recs[0].videoKind, MIRELO_VIDEO_KEY);
  EXPECT_EQ(recs[0].y, 0u);
  EXPECT_EQ(recs[0].stamp, 0u);
  // 12 is the 8-byte header plus the 4 payload bytes, so the length covers the header too.
  EXPECT_EQ(recs[0].length, 12u);

  const Record& k1 = recs[2];
  EXPECT_EQ(k1.kind, MIRELO_FRAME_VIDEO);
  EXPECT_EQ(k1.videoKind, MIRELO_VIDEO_KEY);
  EXPECT_EQ(k1.y, 2021u);
  EXPECT_EQ(k1.mo, 2u);
  EXPECT_EQ(k1.d, 2u);
  EXPECT_EQ(k1.h, 23u);
  EXPECT_EQ(k1.mi, 59u);
  EXPECT_EQ(k1.s, 59u);
  EXPECT_EQ(k1.bytes[3], 0xFC);
  EXPECT_EQ(k1.stamp, uint32_t(vyr_time_seconds(vyr_time_make(21, 2, 2, 23, 59, 59))));

  EXPECT_EQ(recs[3].kind, MIRELO_FRAME_AUDIO);
  EXPECT_EQ(recs[3].length, 328u);
  // An audio frame takes its seconds from the key frame before it, here 59.
  EXPECT_EQ(recs[3].s, 59u);
  EXPECT_EQ(recs[4].kind, MIRELO_FRAME_VIDEO);
  EXPECT_EQ(recs[4].videoKind, MIRELO_VIDEO_OTHER);
  EXPECT_EQ(recs[4].stamp, k1.stamp);

  const Record& k2 = recs[52];
  EXPECT_EQ(k2.videoKind, MIRELO_VIDEO_KEY);
  EXPECT_EQ(k2.d, 3u);
  EXPECT_EQ(k2.h, 0u);
  EXPECT_EQ(k2.s, 0u);
  // Starting at 23:59:59, the next key frame falls at midnight of the 3rd, and its stamp is
  // exactly one second later.
  EXPECT_EQ(k2.stamp, k1.stamp + 1);

  // The records' bytes are the stream.
  Bytes joined;
  for (auto& rec : recs) joined.insert(joined.end(), rec.bytes.begin(), rec.bytes.end());
  // Joining every record gives back the input, lead frames included, so no byte is dropped or
  // duplicated.
  EXPECT_EQ(joined, s);
  EXPECT_EQ(Mirelo_Destroy(r), 1);
}

TEST(Mirelo, PieceSizeDoesNotMatterAndH265IsTold) {
  Bytes s = recording(vyr_time_make(22, 6, 1, 8, 0, 0), 1, streamwriter::Codec::H265);
  MIRELO_HANDLE a = Mirelo_Create(0);
  MIRELO_HANDLE b = Mirelo_Create(0);
  auto whole = readAll(a, s, s.size());
  // Seven-byte pieces split almost every header and payload, yet the frames must match the
  // single-push read.
  auto small = readAll(b, s, 7);
  ASSERT_EQ(whole.size(), small.size());
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i].bytes, small[i].bytes);
  EXPECT_EQ(Mirelo_VideoCodec(a), 265);
  Mirelo_Destroy(a);
  Mirelo_Destroy(b);
}

TEST(Mirelo, NullHandlesAndEmptyPushes) {
  EXPECT_EQ(Mirelo_PushBytes(nullptr, nullptr, 0), 0);
  EXPECT_EQ(Mirelo_NextFrame(nullptr), nullptr);
  EXPECT_EQ(Mirelo_Destroy(nullptr), 0);
  EXPECT_EQ(Mirelo_VideoCodec(nullptr), 0);
  MIRELO_HANDLE r = Mirelo_Create(0);
  // Length 0 is accepted even with a null pointer; length 10 with a null pointer is refused.
  EXPECT_NE(Mirelo_PushBytes(r, nullptr, 0), 0);
  EXPECT_EQ(Mirelo_PushBytes(r, nullptr, 10), 0);
  EXPECT_EQ(Mirelo_NextFrame(r), nullptr);
  Mirelo_Destroy(r);
}

TEST(Mirelo, CorruptStreamsNeverCrash) {
  Bytes good = recording(vyr_time_make(21, 1, 1, 0, 0, 0), 2);
  std::mt19937 rng(99);

  // Random bytes, rich in start codes and frame types.
  for (int round = 0; round < 20; ++round) {
    Bytes s(100000);
    for (auto& b : s) {
      const uint32_t v = rng() % 10;
      // About 30% zeros, 10% each of 1, 0xFC, 0xFD and 0xFA, and the rest random, so header-like
      // patterns occur often.
      b = v < 3 ? 0 : v < 4 ? 1 : v < 5 ? 0xFC : v < 6 ? 0xFD : v < 7 ? 0xFA : uint8_t(rng());
    }
    MIRELO_HANDLE r = Mirelo_Create(0);
    auto recs = readAll(r, s, 1 + rng() % 40000);
    for (auto& rec : recs) {
      // Any record that does come out must keep the 5..512000 length range, whatever the noise.
      EXPECT_GE(rec.length, 5u);
      EXPECT_LE(rec.length, 512000u);
    }
    Mirelo_Destroy(r);
  }

  // Huge lengths in otherwise good headers: every one is noise, the good
  // frames around them still come out.
  {
    Bytes s = good;
    const uint8_t huge[][8] = {{0, 0, 1, 0xFD, 0xFF, 0xFF, 0xFF, 0x7F},
                               {0, 0, 1, 0xFD, 0x00, 0x00, 0x00, 0x80},
                               {0, 0, 1, 0xFD, 0xF9, 0xFF, 0x07, 0x00}};
    uint8_t key[16];
    streamfmt::KeyFrameHeader kh;
    kh.payloadLength = 0xFFFFFFFFu;
    streamfmt::encodeKeyFrameHeader(kh, key);
    Bytes junk;
    for (auto& h : huge) junk.insert(junk.end(), h, h + 8);
    junk.insert(junk.end(), key, key + 16);
    // Inserted at 5000 first so the later front insert does not shift it out of the good frames;
    // one frame may be lost to it, hence at least 99 of the 100 are expected.
    s.insert(s.begin() + 5000, junk.begin(), junk.end());  // inside a frame's payload
    s.insert(s.begin(), junk.begin(), junk.end());
    s.insert(s.end(), junk.begin(), junk.end());
    MIRELO_HANDLE r = Mirelo_Create(0);
    auto recs = readAll(r, s, 4096);
    EXPECT_GE(recs.size(), 99u);
    Mirelo_Destroy(r);
  }

  // Truncation at every kind of place: whatever was whole comes out, the rest is held.
  for (size_t cut : {size_t(1), size_t(3), size_t(10), size_t(17), good.size() / 3, good.size() - 1}) {
    Bytes s(good.begin(), good.begin() + std::ptrdiff_t(cut));
    MIRELO_HANDLE r = Mirelo_Create(0);
    auto recs = readAll(r, s, 1000);
    size_t total = 0;
    for (auto& rec : recs) total += rec.length;
    // The record lengths together can never exceed the bytes pushed, since a partial frame is held
    // back.
    EXPECT_LE(total, cut);
    Mirelo_Destroy(r);
  }

  // Random bit flips in a good stream.
  for (int round = 0; round < 20; ++round) {
    Bytes s = good;
    // Fifty single-bit flips per round; only the absence of a crash is checked.
    for (int i = 0; i < 50; ++i) s[rng() % s.size()] ^= uint8_t(1u << (rng() % 8));
    MIRELO_HANDLE r = Mirelo_Create(0);
    readAll(r, s, 1 + rng() % 65536);
    Mirelo_Destroy(r);
  }
}

TEST(Mirelo, PushesBeyondTheBoundAreRefused) {
  MIRELO_HANDLE r = Mirelo_Create(0);
  // A header that promises 500000 bytes keeps what follows held back.
  Bytes hdr = {0, 0, 1, 0xFD, 0x18, 0xA1, 0x07, 0x00};  // 499992 + 8 = 500000
  ASSERT_NE(Mirelo_PushBytes(r, hdr.data(), uint32_t(hdr.size())), 0);
  Bytes block(1 << 20, 0x33);
  int accepted = 0;
  for (int i = 0; i < 40; ++i) accepted += Mirelo_PushBytes(r, block.data(), uint32_t(block.size())) != 0;
  // The promised frame comes out; the rest is noise and is skipped while taking frames.
  int frames = 0;
  while (Mirelo_NextFrame(r)) ++frames;
  EXPECT_EQ(frames, 1);
  // Forty 1 MiB pushes exceed the 16 MiB bound, so at least one is refused.
  EXPECT_LT(accepted, 40);
  // After draining, the held bytes are gone and a 1 MiB push is accepted again.
  EXPECT_NE(Mirelo_PushBytes(r, block.data(), uint32_t(block.size())), 0);
  Mirelo_Destroy(r);
}
