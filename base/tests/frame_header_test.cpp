/*
 * Checks the byte layout of the recorder's three frame headers by encoding fixed values, comparing
 * them with the expected bytes and decoding them back. It also checks the frame-length rules and
 * the start-code search that the parser builds on. Multi-byte fields are little-endian; key
 * headers take 16 bytes, video and audio headers take 8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/stream/frame_header.h"

using namespace streamfmt;

// The 16 bytes are the start code, type 0xFC, byte4, frame rate, bytes6 at 6..7, time at 8..11 and
// payload length at 12..15, so decoding from only 15 bytes must fail.
TEST(StreamFmtHeader, KeyFrameLayoutIsLittleEndianAtItsOffsets) {
  KeyFrameHeader h;
  h.byte4 = 0xAB;
  h.frameRate = 25;
  h.bytes6 = 0x1234;
  h.time = 0x89ABCDEF;
  h.payloadLength = 0x00012345;
  uint8_t b[16];
  encodeKeyFrameHeader(h, b);
  const uint8_t want[16] = {0, 0, 1, 0xFC, 0xAB, 25, 0x34, 0x12,
                            0xEF, 0xCD, 0xAB, 0x89, 0x45, 0x23, 0x01, 0x00};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], want[i]) << i;

  KeyFrameHeader d;
  ASSERT_TRUE(decodeKeyFrameHeader(b, 16, &d));
  EXPECT_EQ(d.byte4, 0xAB);
  EXPECT_EQ(d.frameRate, 25);
  EXPECT_EQ(d.bytes6, 0x1234);
  EXPECT_EQ(d.time, 0x89ABCDEFu);
  EXPECT_EQ(d.payloadLength, 0x12345u);
  EXPECT_FALSE(decodeKeyFrameHeader(b, 15, &d));
}

// The payload length sits at bytes 4..7 as a signed 32-bit value, so -3 encodes as FD FF FF FF.
// The frame length 8 + (-3) = 5 is exactly the lowest length the parser accepts.
TEST(StreamFmtHeader, VideoFrameLengthIsSigned) {
  VideoFrameHeader h;
  h.payloadLength = -3;
  uint8_t b[8];
  encodeVideoFrameHeader(h, b);
  const uint8_t want[8] = {0, 0, 1, 0xFD, 0xFD, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], want[i]) << i;
  FrameHeader f;
  ASSERT_TRUE(decodeFrameHeader(b, 8, &f));
  EXPECT_EQ(f.type, FrameType::Video);
  EXPECT_EQ(f.video.payloadLength, -3);
  EXPECT_EQ(f.frameLength, 5);
  EXPECT_TRUE(f.lengthAcceptable());  // the index builder would accept 5
}

// Byte 4 carries the codec, byte 5 is zero and a 16-bit length follows at 6..7: 320 = 0x0140 gives
// 40 01, and the frame length is 8 + 320 = 328.
TEST(StreamFmtHeader, AudioFrameLayout) {
  AudioFrameHeader h;
  h.codec = kAudioCodecAlaw;
  h.payloadLength = 320;
  uint8_t b[8];
  encodeAudioFrameHeader(h, b);
  const uint8_t want[8] = {0, 0, 1, 0xFA, 0x0E, 0, 0x40, 0x01};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], want[i]) << i;
  FrameHeader f;
  ASSERT_TRUE(decodeFrameHeader(b, 8, &f));
  EXPECT_TRUE(f.isAudio());
  EXPECT_EQ(f.audio.codec, 0x0E);
  EXPECT_EQ(f.frameLength, 328);
  EXPECT_EQ(f.headerSize, 8u);
}

TEST(StreamFmtHeader, KeyFrameLengthIsAnUnsigned32BitSum) {
  KeyFrameHeader h;
  h.payloadLength = 0xFFFFFFF8u;  // + 16 wraps to 8
  uint8_t b[16];
  encodeKeyFrameHeader(h, b);
  FrameHeader f;
  ASSERT_TRUE(decodeFrameHeader(b, 16, &f));
  EXPECT_EQ(f.frameLength, 8);
  // A payload of 512000 - 16 plus the 16-byte header gives exactly 512000, the upper limit, which
  // is still acceptable; one byte more is not.
  h.payloadLength = 512000 - 16;
  encodeKeyFrameHeader(h, b);
  ASSERT_TRUE(decodeFrameHeader(b, 16, &f));
  EXPECT_TRUE(f.lengthAcceptable());
  h.payloadLength = 512000 - 15;
  encodeKeyFrameHeader(h, b);
  ASSERT_TRUE(decodeFrameHeader(b, 16, &f));
  EXPECT_FALSE(f.lengthAcceptable());
}

// 0xFB is no frame type, 00 00 02 is no start code, and an unknown type has header size 0.
TEST(StreamFmtHeader, OtherBytesAreNoHeader) {
  uint8_t b[16] = {0, 0, 1, 0xFB};
  FrameHeader f;
  EXPECT_FALSE(decodeFrameHeader(b, 16, &f));
  b[3] = 0xFC;
  b[2] = 2;
  EXPECT_FALSE(decodeFrameHeader(b, 16, &f));
  b[2] = 1;
  EXPECT_FALSE(decodeFrameHeader(b, 8, &f));  // key header needs 16
  EXPECT_TRUE(decodeFrameHeader(b, 16, &f));
  EXPECT_EQ(headerSizeForType(0xFC), 16u);
  EXPECT_EQ(headerSizeForType(0xFD), 8u);
  EXPECT_EQ(headerSizeForType(0xFA), 8u);
  EXPECT_EQ(headerSizeForType(0x00), 0u);
}

// findStartCode returns the index of the first 00 00 01 lying wholly inside the given length, or
// that length when there is none.
TEST(StreamFmtHeader, FindStartCodeGivesTheFirstWholeOne) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t found;
  };
  const Case cases[] = {
      {{}, 0},
      {{0, 0}, 2},                          // too short for a start code
      {{0, 0, 1}, 0},
      {{7, 0, 0, 0, 1, 0xFC}, 2},           // a run of zeros before the 01
      {{0, 1, 0, 0, 2, 0, 0, 1}, 5},        // near misses first
      {{9, 9, 0, 0}, 4},                    // cut short at the end: none
      {{0, 0, 1, 0, 0, 1}, 0},
      {{1, 0, 0, 1}, 1},                    // a 01 before any start code
      {{1, 0, 1, 0, 0, 1}, 3},              // a 01 after one zero only
      {{0, 0, 0, 0, 0, 0, 0}, 7},           // zeros alone
      {{0xFF, 0xFF, 0xFF, 1, 1}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findStartCode(c.bytes.data(), c.bytes.size()), c.found) << ::testing::PrintToString(c.bytes);
  }
  const uint8_t tail[] = {5, 0, 0, 1};
  EXPECT_EQ(findStartCode(tail + 1, 3), 0u);
  EXPECT_EQ(findStartCode(tail, 3), 3u);  // the 01 lies outside the three bytes
}
