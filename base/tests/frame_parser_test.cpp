/*
 * Builds recorder streams from encoded headers and filler payloads, feeds them to FrameParser
 * whole or in pieces, and checks the frames, offsets, statistics, held-back bytes, noise skipping,
 * length limits, reset and codec detection. drain copies each frame's bytes at once, because a
 * Frame points into the parser's buffer only until the next call. parseInPieces pushes slices of a
 * fixed size and drains after each one, so results from different slicings can be compared.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/stream/frame_parser.h"

using namespace streamfmt;

namespace {

using Bytes = std::vector<uint8_t>;

// Payload bytes without any 00 00 01 inside.
Bytes filler(size_t n, uint8_t seed) {
  Bytes b(n);
  // Bytes run from 0x10 to 0xD7 (0x10 plus 0..199) and are never 0x00 or 0x01, so no start code
  // can appear inside a payload.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x10 + ((seed + i) % 200));
  return b;
}

void appendKey(Bytes* s, uint8_t rate, uint32_t time, const Bytes& payload) {
  KeyFrameHeader h;
  h.frameRate = rate;
  h.time = time;
  h.payloadLength = uint32_t(payload.size());
  uint8_t hb[16];
  encodeKeyFrameHeader(h, hb);
  s->insert(s->end(), hb, hb + 16);
  s->insert(s->end(), payload.begin(), payload.end());
}

void appendVideo(Bytes* s, const Bytes& payload) {
  VideoFrameHeader h;
  h.payloadLength = int32_t(payload.size());
  uint8_t hb[8];
  encodeVideoFrameHeader(h, hb);
  s->insert(s->end(), hb, hb + 8);
  s->insert(s->end(), payload.begin(), payload.end());
}

void appendAudio(Bytes* s, const Bytes& payload) {
  AudioFrameHeader h;
  // The audio header's length field is 16 bits wide, so the size is cast to fit it.
  h.payloadLength = uint16_t(payload.size());
  uint8_t hb[8];
  encodeAudioFrameHeader(h, hb);
  s->insert(s->end(), hb, hb + 8);
  s->insert(s->end(), payload.begin(), payload.end());
}

struct Seen {
  FrameType type;
  size_t size;
  uint64_t offset;
  uint32_t time;
  Bytes bytes;
};

std::vector<Seen> drain(FrameParser* p) {
  std::vector<Seen> out;
  Frame f;
  while (p->next(&f)) {
    out.push_back({f.header.type, f.size, f.streamOffset, f.header.key.time, Bytes(f.data, f.data + f.size)});
  }
  return out;
}

std::vector<Seen> parseInPieces(const Bytes& s, size_t piece) {
  FrameParser p;
  std::vector<Seen> all;
  for (size_t i = 0; i < s.size(); i += piece) {
    // The last slice takes whatever remains when the piece size does not divide the stream evenly.
    p.push(s.data() + i, std::min(piece, s.size() - i));
    auto got = drain(&p);
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

// Seven frames of 1016, 328, 308, 13, 328, 2016 and 85 bytes, 4094 in all, with no noise between
// them.
Bytes sampleStream() {
  Bytes s;
  appendKey(&s, 25, 0x12345678, filler(1000, 1));
  appendAudio(&s, filler(320, 2));
  appendVideo(&s, filler(300, 3));
  appendVideo(&s, filler(5, 4));
  appendAudio(&s, filler(320, 5));
  appendKey(&s, 25, 0x12345679, filler(2000, 6));
  appendVideo(&s, filler(77, 7));
  return s;
}

}  // namespace

TEST(StreamFmtParser, WholeStreamGivesEveryFrameInOrder) {
  Bytes s = sampleStream();
  FrameParser p;
  p.push(s.data(), s.size());
  auto got = drain(&p);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].type, FrameType::Key);
  EXPECT_EQ(got[0].size, 1016u);
  EXPECT_EQ(got[0].offset, 0u);
  EXPECT_EQ(got[0].time, 0x12345678u);
  EXPECT_EQ(got[1].type, FrameType::Audio);
  // The audio frame starts right after the 16 + 1000 bytes of the first key frame.
  EXPECT_EQ(got[1].offset, 1016u);
  EXPECT_EQ(got[2].type, FrameType::Video);
  EXPECT_EQ(got[3].size, 13u);
  EXPECT_EQ(got[5].type, FrameType::Key);
  EXPECT_EQ(got[5].time, 0x12345679u);
  EXPECT_EQ(got[6].size, 85u);
  EXPECT_EQ(p.buffered(), 0u);
  EXPECT_EQ(p.stats().keyFrames, 2u);
  // videoFrames counts only the dependent frames of 300, 5 and 77 payload bytes; the two key
  // frames are counted apart.
  EXPECT_EQ(p.stats().videoFrames, 3u);
  EXPECT_EQ(p.stats().audioFrames, 2u);
  EXPECT_EQ(p.stats().bytesSkipped, 0u);
  // Frame bytes are the stream's bytes.
  size_t off = 0;
  // With no noise, the frames tile the stream back to back, so a running offset finds each frame's
  // bytes.
  for (auto& f : got) {
    ASSERT_EQ(Bytes(s.begin() + std::ptrdiff_t(off), s.begin() + std::ptrdiff_t(off + f.size)), f.bytes);
    off += f.size;
  }
}

TEST(StreamFmtParser, AnyPieceSizeGivesTheSameFrames) {
  Bytes s = sampleStream();
  auto whole = parseInPieces(s, s.size());
  // Slices of 1 to 17 bytes cut through the 16-byte key header and the 8-byte headers at every
  // point; 4096 exceeds the 4094-byte stream, so that case is a single push.
  for (size_t piece : {1u, 2u, 3u, 7u, 16u, 17u, 1000u, 4096u}) {
    auto got = parseInPieces(s, piece);
    ASSERT_EQ(got.size(), whole.size()) << piece;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].bytes, whole[i].bytes) << piece << " " << i;
      EXPECT_EQ(got[i].offset, whole[i].offset) << piece << " " << i;
    }
  }
}

TEST(StreamFmtParser, PartialFrameIsHeldBack) {
  Bytes s;
  appendKey(&s, 25, 1, filler(100, 1));
  FrameParser p;
  // Ten bytes are fewer than the 16-byte key header, so nothing can be decoded yet.
  p.push(s.data(), 10);  // partial header
  Frame f;
  EXPECT_FALSE(p.next(&f));
  EXPECT_EQ(p.buffered(), 10u);
  // Now 60 bytes hold the header and 44 of the 100 payload bytes.
  p.push(s.data() + 10, 50);  // header whole, payload partial
  EXPECT_FALSE(p.next(&f));
  EXPECT_EQ(p.buffered(), 60u);
  p.push(s.data() + 60, s.size() - 60);
  ASSERT_TRUE(p.next(&f));
  EXPECT_EQ(f.size, 116u);
  EXPECT_EQ(f.payloadSize, 100u);
  EXPECT_FALSE(p.next(&f));
  EXPECT_EQ(p.discardPending(), 0u);
}

TEST(StreamFmtParser, NoiseIsSkippedAndTheParserResyncs) {
  // Twelve noise bytes: a near miss 00 00 02, a start code followed by 0x33, which is no frame
  // type, and zeros ending in 0xFF.
  Bytes s = {0x11, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x33, 0x00, 0x00, 0x00, 0xFF};
  const size_t noise = s.size();
  appendVideo(&s, filler(40, 9));
  // Two stray bytes sit between the 48-byte video frame and the audio frame, so the audio frame
  // starts at 12 + 48 + 2 = 62.
  s.push_back(0x00);
  s.push_back(0x01);
  appendAudio(&s, filler(16, 3));
  for (size_t piece : {1u, 3u, 100u}) {
    auto got = parseInPieces(s, piece);
    ASSERT_EQ(got.size(), 2u) << piece;
    EXPECT_EQ(got[0].type, FrameType::Video);
    EXPECT_EQ(got[0].offset, noise);
    EXPECT_EQ(got[1].type, FrameType::Audio);
    EXPECT_EQ(got[1].offset, noise + 48 + 2);
  }
  FrameParser p;
  p.push(s.data(), s.size());
  drain(&p);
  // The 12 leading bytes and the 2 stray ones, 14 in all, are counted as skipped.
  EXPECT_EQ(p.stats().bytesSkipped, noise + 2);
}

TEST(StreamFmtParser, LengthsOutsideTheRangeAreNoise) {
  Bytes s;
  // A key header claiming 600000 bytes, then a good frame right behind it.
  KeyFrameHeader big;
  big.frameRate = 25;
  big.payloadLength = 600000;
  uint8_t hb[16];
  encodeKeyFrameHeader(big, hb);
  s.insert(s.end(), hb, hb + 16);
  // A video header with a negative length.
  VideoFrameHeader neg;
  // The frame length 8 + (-100) = -92 is below the lower limit of 5.
  neg.payloadLength = -100;
  uint8_t vb[8];
  encodeVideoFrameHeader(neg, vb);
  s.insert(s.end(), vb, vb + 8);
  // A key header whose sum wraps to 8: shorter than its own header.
  big.payloadLength = 0xFFFFFFF8u;
  encodeKeyFrameHeader(big, hb);
  s.insert(s.end(), hb, hb + 16);
  // Each rejected header moves the parser on, so all 16 + 8 + 16 = 40 bytes before this offset end
  // up skipped.
  const size_t goodAt = s.size();
  appendKey(&s, 25, 7, filler(64, 4));
  FrameParser p;
  p.push(s.data(), s.size());
  auto got = drain(&p);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].offset, goodAt);
  EXPECT_EQ(got[0].time, 7u);
  EXPECT_EQ(p.stats().rejectedHeaders, 3u);
  EXPECT_EQ(p.stats().bytesSkipped, goodAt);
}

TEST(StreamFmtParser, LongestAcceptedFrameIsHeldAndGiven) {
  Bytes s;
  // 8 + 511992 = 512000 bytes, exactly the upper limit; in 32768-byte slices it is held back
  // across pushes until the sixteenth completes it.
  appendVideo(&s, filler(512000 - 8, 1));
  appendVideo(&s, filler(4, 1));
  auto got = parseInPieces(s, 32768);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size, 512000u);
  EXPECT_EQ(got[1].offset, 512000u);
}

TEST(StreamFmtParser, TruncatedStreamLeavesPendingBytes) {
  Bytes s = sampleStream();
  // Cutting 10 bytes leaves 75 bytes of the last 85-byte frame, which stay held back until
  // discardPending drops them.
  s.erase(s.end() - 10, s.end());
  FrameParser p;
  p.push(s.data(), s.size());
  auto got = drain(&p);
  EXPECT_EQ(got.size(), 6u);
  EXPECT_EQ(p.buffered(), 85u - 10u);
  EXPECT_EQ(p.discardPending(), 75u);
  EXPECT_EQ(p.buffered(), 0u);
}

TEST(StreamFmtParser, RandomBytesNeverCrashAndOffsetsStayInside) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    Bytes s(20000 + rng() % 20000);
    for (auto& b : s) {
      // Many zeros and start codes to provoke headers.
      const uint32_t r = rng() % 16;
      // About 6 in 16 bytes are zero, 2 in 16 are 0x01 and 4 in 16 are frame type bytes; the rest
      // are random.
      b = r < 6 ? 0 : r < 8 ? 1 : r < 10 ? 0xFC : r < 11 ? 0xFD : r < 12 ? 0xFA : uint8_t(rng());
    }
    FrameParser p;
    size_t i = 0;
    uint64_t lastEnd = 0;
    while (i < s.size()) {
      size_t n = std::min<size_t>(1 + rng() % 5000, s.size() - i);
      p.push(s.data() + i, n);
      i += n;
      Frame f;
      while (p.next(&f)) {
        // Frames must come in stream order without overlap, lie within the bytes pushed, and match
        // the source bytes at their offset.
        ASSERT_GE(f.streamOffset, lastEnd);
        ASSERT_LE(f.streamOffset + f.size, s.size());
        ASSERT_GE(f.size, f.header.headerSize);
        ASSERT_TRUE(std::equal(f.data, f.data + f.size, s.begin() + std::ptrdiff_t(f.streamOffset)));
        lastEnd = f.streamOffset + f.size;
      }
    }
    EXPECT_EQ(p.stats().bytesPushed, s.size());
    p.discardPending();
  }
}

TEST(StreamFmtParser, ResetForgetsEverything) {
  Bytes s = sampleStream();
  FrameParser p;
  // 500 bytes stop inside the 1016-byte first key frame; without the reset, these held bytes would
  // come before the stream pushed next.
  p.push(s.data(), 500);
  p.reset();
  EXPECT_EQ(p.buffered(), 0u);
  p.push(s.data(), s.size());
  EXPECT_EQ(drain(&p).size(), 7u);
}

TEST(StreamFmtParser, CodecIsToldByTheFirstKeyFrame) {
  // H.264: SPS 67, PPS 68, IDR 65.
  Bytes h264 = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80,
                0, 0, 1, 0x65, 0x88, 0x84};
  // H.265: VPS 40 01, SPS 42 01, PPS 44 01, IDR_W_RADL 26 01.
  Bytes h265 = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0x01, 0x01,
                0, 0, 0, 1, 0x44, 0x01, 0xC1, 0, 0, 1, 0x26, 0x01, 0xAF};
  EXPECT_EQ(detectVideoCodec(h264.data(), h264.size()), VideoCodec::H264);
  EXPECT_EQ(detectVideoCodec(h265.data(), h265.size()), VideoCodec::H265);
  Bytes junk = filler(100, 0);
  EXPECT_EQ(detectVideoCodec(junk.data(), junk.size()), VideoCodec::Unknown);

  for (auto [payload, want] : {std::pair{h264, VideoCodec::H264}, std::pair{h265, VideoCodec::H265}}) {
    Bytes s;
    // A dependent video frame comes first and must leave the codec Unknown; only the key frame
    // after it decides the codec.
    appendVideo(&s, filler(10, 0));
    appendKey(&s, 25, 1, payload);
    FrameParser p;
    p.push(s.data(), s.size());
    Frame f;
    ASSERT_TRUE(p.next(&f));
    EXPECT_EQ(p.codec(), VideoCodec::Unknown);
    ASSERT_TRUE(p.next(&f));
    EXPECT_EQ(p.codec(), want);
  }
  EXPECT_STREQ(videoCodecName(VideoCodec::H265), "H.265");
}
