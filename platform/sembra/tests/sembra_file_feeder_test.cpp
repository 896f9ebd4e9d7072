// The file feeder: a file handed over in blocks on a thread of its own, the
// end told once per position, seeks that start a new epoch.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/sembra/file_feeder.h"
#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

namespace {

// Keeps what it is fed; while `hold` is set it makes the feeder wait.
struct Collector : SembraFeedTarget {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> blocks;
  std::vector<uint64_t> ends;
  bool hold = false;
  bool quit = false;

  bool feed(const uint8_t* data, size_t n, uint64_t epoch) override {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return !hold || quit; });
    if (quit) return false;
    blocks.emplace_back(epoch, std::vector<uint8_t>(data, data + n));
    cv.notify_all();
    return true;
  }
  void feed_ended(uint64_t epoch) override {
    std::lock_guard<std::mutex> g(m);
    ends.push_back(epoch);
    cv.notify_all();
  }
  bool wait_ends(size_t n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return ends.size() >= n; });
  }
  std::vector<uint8_t> bytes_of(uint64_t epoch) {
    std::lock_guard<std::mutex> g(m);
    std::vector<uint8_t> out;
    for (const auto& b : blocks) {
      if (b.first == epoch) out.insert(out.end(), b.second.begin(), b.second.end());
    }
    return out;
  }
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 251);
  return v;
}

}  // namespace

TEST(SembraFileFeeder, HandsOverTheWholeFileInBlocksAndTellsItsEndOnce) {
  TempDir dir;
  const std::vector<uint8_t> content = pattern(3 * SembraFileFeeder::kBlock + 100);
  ASSERT_TRUE(write_file(dir.file("rec.h264"), content));
  SembraFileFeeder feeder;
  EXPECT_FALSE(feeder.open(dir.file("missing.h264").c_str()));
  EXPECT_FALSE(feeder.open(""));
  ASSERT_TRUE(feeder.open(dir.file("rec.h264").c_str()));
  EXPECT_EQ(feeder.size(), int64_t(content.size()));
  Collector c;
  feeder.start(&c, 5, 7);
  ASSERT_TRUE(c.wait_ends(1));
  EXPECT_EQ(c.bytes_of(7), content);
  {
    std::lock_guard<std::mutex> g(c.m);
    ASSERT_EQ(c.blocks.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c.blocks[i].second.size(), SembraFileFeeder::kBlock);
    EXPECT_EQ(c.ends, std::vector<uint64_t>{7});
  }
  EXPECT_FALSE(feeder.on_thread());
  feeder.stop();
  EXPECT_FALSE(feeder.is_open());
  std::lock_guard<std::mutex> g(c.m);
  EXPECT_EQ(c.ends.size(), 1u);  // told once, however long it waited
}

TEST(SembraFileFeeder, ASeekGoesOnFromTheOffsetInANewEpoch) {
  TempDir dir;
  const std::vector<uint8_t> content = pattern(2 * SembraFileFeeder::kBlock);
  ASSERT_TRUE(write_file(dir.file("rec.h264"), content));
  SembraFileFeeder feeder;
  ASSERT_TRUE(feeder.open(dir.file("rec.h264").c_str()));
  Collector c;
  feeder.start(&c, 0, 1);
  ASSERT_TRUE(c.wait_ends(1));
  // After the end, from the middle; then once more while it waits in feed().
  feeder.seek(int64_t(content.size() / 2), 2);
  ASSERT_TRUE(c.wait_ends(2));
  EXPECT_EQ(c.bytes_of(2), std::vector<uint8_t>(content.begin() + std::ptrdiff_t(content.size() / 2), content.end()));
  {
    std::lock_guard<std::mutex> g(c.m);
    c.hold = true;
  }
  feeder.seek(100, 3);
  feeder.seek(0, 4);  // the last seek counts
  {
    std::lock_guard<std::mutex> g(c.m);
    c.hold = false;
    c.cv.notify_all();
  }
  ASSERT_TRUE(c.wait_ends(3));
  EXPECT_EQ(c.bytes_of(4), content);
  std::lock_guard<std::mutex> g(c.m);
  EXPECT_EQ(c.ends.back(), 4u);
}

TEST(SembraFileFeeder, StopsWhileTheTargetRefuses) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("rec.h264"), pattern(5 * SembraFileFeeder::kBlock)));
  SembraFileFeeder feeder;
  ASSERT_TRUE(feeder.open(dir.file("rec.h264").c_str()));
  Collector c;
  c.hold = true;
  feeder.start(&c, 0, 0);
  {
    // The target ends its wait and refuses, as the port does on release.
    std::lock_guard<std::mutex> g(c.m);
    c.quit = true;
    c.cv.notify_all();
  }
  feeder.stop();
  EXPECT_FALSE(feeder.is_open());
  std::lock_guard<std::mutex> g(c.m);
  EXPECT_TRUE(c.blocks.empty());
}
