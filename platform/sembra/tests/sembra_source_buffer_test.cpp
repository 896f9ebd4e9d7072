// The source buffer of a port: pushed bytes in pieces of any size come out
// as the recorder frames they hold, counted against the capacity.
#include <gtest/gtest.h>

#include "platform/sembra/source_buffer.h"
#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

namespace {

std::vector<std::vector<uint8_t>> take_all(SembraSourceBuffer& buffer) {
  std::vector<std::vector<uint8_t>> out;
  SembraSourceBuffer::Frame f;
  while (buffer.next(&f)) {
    EXPECT_EQ(f.payload_size() + f.header.headerSize, f.bytes.size());
    out.push_back(f.bytes);
  }
  return out;
}

}  // namespace

TEST(SembraSourceBuffer, FramesComeOutWholeAndInOrderWhateverThePieces) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, true);
  std::vector<std::vector<uint8_t>> want;
  for (const ParsedFrame& f : parse_all(stream)) want.push_back(f.bytes);
  ASSERT_GT(want.size(), 50u);

  for (size_t piece : {size_t(1), size_t(7), size_t(1000), size_t(70000), stream.size()}) {
    SCOPED_TRACE(piece);
    SembraSourceBuffer buffer(stream.size());
    std::vector<std::vector<uint8_t>> got;
    for (size_t off = 0; off < stream.size(); off += piece) {
      const size_t n = std::min(piece, stream.size() - off);
      ASSERT_TRUE(buffer.fits(n));
      buffer.append(stream.data() + off, n);
      // Taken as soon as they are complete, a frame at a time.
      for (auto& f : take_all(buffer)) got.push_back(std::move(f));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(buffer.held(), 0u);
    EXPECT_EQ(buffer.waiting(), 0u);
  }
}

TEST(SembraSourceBuffer, CapacityCountsEverythingHeldAndTakesAnOversizedPushWhenEmpty) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  const std::vector<ParsedFrame> frames = parse_all(stream);
  ASSERT_GE(frames.size(), 3u);
  const size_t first = frames[0].bytes.size();

  SembraSourceBuffer buffer(1000);
  EXPECT_TRUE(buffer.fits(5000));  // empty: any push is taken
  buffer.append(stream.data(), stream.size());
  EXPECT_EQ(buffer.waiting(), stream.size());
  EXPECT_EQ(buffer.held(), stream.size());
  EXPECT_FALSE(buffer.fits(1));

  SembraSourceBuffer::Frame f;
  ASSERT_TRUE(buffer.next(&f));
  EXPECT_EQ(f.bytes, frames[0].bytes);
  EXPECT_EQ(buffer.held(), stream.size() - first);

  // Half a frame is held back by the parser: held, but not waiting. The
  // rest of it is taken whatever its size; bytes not parsed yet count
  // against the capacity again.
  const size_t half = first / 2;
  SembraSourceBuffer partial(half + 100);
  partial.append(stream.data(), half);
  EXPECT_FALSE(partial.next(&f));
  EXPECT_EQ(partial.waiting(), 0u);
  EXPECT_EQ(partial.held(), half);
  EXPECT_TRUE(partial.fits(first * 4));
  partial.append(stream.data() + half, 10);
  EXPECT_TRUE(partial.fits(90));
  EXPECT_FALSE(partial.fits(91));
  partial.append(stream.data() + half + 10, first - half - 10);
  ASSERT_TRUE(partial.next(&f));
  EXPECT_EQ(f.bytes, frames[0].bytes);
}

// A frame four times the capacity, pushed in pieces of an eighth of it as a
// caller that respects fits() does (parsing whenever a piece does not fit),
// comes out whole instead of waiting for room forever.
TEST(SembraSourceBuffer, AFrameLargerThanTheCapacityComesInPieceByPiece) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  const std::vector<ParsedFrame> frames = parse_all(stream);
  const std::vector<uint8_t>& key = frames[0].bytes;
  ASSERT_GE(key.size(), 800u);
  const size_t piece = key.size() / 8;
  SembraSourceBuffer buffer(key.size() / 4);
  SembraSourceBuffer::Frame f;
  size_t off = 0;
  bool out = false;
  for (int refused = 0; off < key.size() && refused < 100;) {
    const size_t n = std::min(piece, key.size() - off);
    if (buffer.fits(n)) {
      buffer.append(key.data() + off, n);
      off += n;
    } else {
      ++refused;
      out = buffer.next(&f) || out;
    }
  }
  EXPECT_EQ(off, key.size());
  out = buffer.next(&f) || out;
  ASSERT_TRUE(out);
  EXPECT_EQ(f.bytes, key);
}

TEST(SembraSourceBuffer, NoiseIsSkippedAndACutFrameCanBeDiscardedAtTheEnd) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, true);
  const std::vector<ParsedFrame> frames = parse_all(stream);
  std::vector<uint8_t> fed = {0x12, 0x00, 0x00, 0x07, 0x99, 0x00, 0x01, 0x33};
  fed.insert(fed.end(), frames[0].bytes.begin(), frames[0].bytes.end());
  fed.insert(fed.end(), frames[1].bytes.begin(), frames[1].bytes.end() - 3);  // cut short

  SembraSourceBuffer buffer(kSembraStreamBufferSize);
  EXPECT_FALSE(buffer.discard_partial());  // nothing held
  buffer.append(fed.data(), fed.size());
  SembraSourceBuffer::Frame f;
  ASSERT_TRUE(buffer.next(&f));
  EXPECT_EQ(f.bytes, frames[0].bytes);
  EXPECT_FALSE(buffer.next(&f));
  EXPECT_EQ(buffer.held(), frames[1].bytes.size() - 3);
  EXPECT_TRUE(buffer.discard_partial());
  EXPECT_EQ(buffer.held(), 0u);
  EXPECT_FALSE(buffer.discard_partial());
}

// A caller that pushes blocks whenever they fit while the worker takes a
// frame at a time: the buffer's storage stays within the capacity and a
// parse chunk (with many ports playing, each port's share), and once the
// capacity shrinks, what a larger one left behind is given back.
TEST(SembraSourceBuffer, StorageStaysWithinTheCapacityWhileBlocksArePushedAndTaken) {
  const std::vector<uint8_t> once = make_stream(streamwriter::Codec::H264, 2, true);
  const size_t frames_once = parse_all(once).size();
  std::vector<uint8_t> stream;
  size_t want = 0;
  while (stream.size() < (6u << 20)) {
    stream.insert(stream.end(), once.begin(), once.end());
    want += frames_once;
  }
  constexpr size_t kBlock = 32768;
  SembraSourceBuffer buffer(2048000);
  size_t off = 0;
  size_t got = 0;
  size_t most = 0;
  SembraSourceBuffer::Frame f;
  for (;;) {
    // Half-way the capacity shrinks, as when many ports start playing (a
    // port sets it before each push).
    if (off >= stream.size() / 2) buffer.set_capacity(256u << 10);
    const size_t n = std::min(kBlock, stream.size() - off);
    if (n != 0 && buffer.fits(n)) {
      buffer.append(stream.data() + off, n);
      off += n;
      if (buffer.capacity() == (256u << 10)) most = std::max(most, buffer.storage());
      EXPECT_LE(buffer.storage(), buffer.capacity() + SembraSourceBuffer::kParseChunk) << "at " << off;
      continue;
    }
    if (!buffer.next(&f)) break;
    ++got;
  }
  EXPECT_EQ(off, stream.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(buffer.held(), 0u);
  EXPECT_GT(most, 0u);
}
