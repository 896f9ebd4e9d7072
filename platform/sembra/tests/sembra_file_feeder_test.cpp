// The file of file mode: read in blocks by whoever asks, the end told by an
// empty read, seeks taken by the next read (the last one asked for counts).
#include <gtest/gtest.h>

#include "platform/sembra/file_feeder.h"
#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

namespace {

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
  return v;
}

// Reads on until an empty read, taking a seek asked for first; the bytes
// and the sizes of the reads.
std::vector<uint8_t> read_to_end(SembraFileFeeder& f, std::vector<size_t>* sizes = nullptr) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 1000; ++i) {
    const size_t n = f.read(f.take_seek());
    if (n == 0) break;
    if (sizes != nullptr) sizes->push_back(n);
    out.insert(out.end(), f.block(), f.block() + n);
  }
  return out;
}

}  // namespace

TEST(SembraFileFeeder, ReadsTheWholeFileInBlocksAndThenNothing) {
  TempDir dir;
  const std::vector<uint8_t> content = pattern(3 * SembraFileFeeder::kBlock + 100);
  ASSERT_TRUE(write_file(dir.file("rec.h264"), content));
  SembraFileFeeder feeder;
  EXPECT_FALSE(feeder.open(dir.file("missing.h264").c_str()));
  EXPECT_FALSE(feeder.open(""));
  EXPECT_FALSE(feeder.is_open());
  EXPECT_EQ(feeder.read(std::nullopt), 0u);  // nothing open: nothing read
  ASSERT_TRUE(feeder.open(dir.file("rec.h264").c_str()));
  EXPECT_EQ(feeder.size(), int64_t(content.size()));
  std::vector<size_t> sizes;
  EXPECT_EQ(read_to_end(feeder, &sizes), content);
  EXPECT_EQ(sizes, (std::vector<size_t>{SembraFileFeeder::kBlock, SembraFileFeeder::kBlock,
                                        SembraFileFeeder::kBlock, 100}));
  EXPECT_EQ(feeder.read(std::nullopt), 0u);  // stays at the end
  feeder.close();
  EXPECT_FALSE(feeder.is_open());
  EXPECT_EQ(feeder.size(), 0);
  EXPECT_EQ(feeder.read(std::nullopt), 0u);
}

TEST(SembraFileFeeder, ASeekIsTakenByTheNextReadAndTheLastOneCounts) {
  TempDir dir;
  const std::vector<uint8_t> content = pattern(2 * SembraFileFeeder::kBlock);
  ASSERT_TRUE(write_file(dir.file("rec.h264"), content));
  SembraFileFeeder feeder;
  ASSERT_TRUE(feeder.open(dir.file("rec.h264").c_str()));
  EXPECT_FALSE(feeder.take_seek().has_value());
  ASSERT_EQ(read_to_end(feeder), content);
  // After the end, from the middle.
  feeder.seek(int64_t(content.size() / 2));
  EXPECT_EQ(read_to_end(feeder),
            std::vector<uint8_t>(content.begin() + std::ptrdiff_t(content.size() / 2), content.end()));
  // Two seeks before a read: the second counts, and is taken once.
  feeder.seek(100);
  feeder.seek(0);
  const std::optional<int64_t> seek = feeder.take_seek();
  ASSERT_TRUE(seek.has_value());
  EXPECT_EQ(*seek, 0);
  EXPECT_FALSE(feeder.take_seek().has_value());
  ASSERT_EQ(feeder.read(seek), SembraFileFeeder::kBlock);
  EXPECT_TRUE(std::equal(feeder.block(), feeder.block() + 16, content.begin()));
  // A seek that cannot be made ends the file as a read error does.
  EXPECT_EQ(feeder.read(int64_t(-5)), 0u);
  // Opening again starts at the start and forgets a seek asked for.
  feeder.seek(1000);
  ASSERT_TRUE(feeder.open(dir.file("rec.h264").c_str()));
  EXPECT_FALSE(feeder.take_seek().has_value());
  EXPECT_EQ(read_to_end(feeder), content);
}
