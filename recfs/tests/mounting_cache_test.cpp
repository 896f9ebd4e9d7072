// The 128-buffer sector cache and the disk power table, over fake sector
// callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"

namespace {

// Only the first byte of each written sector is kept. A sector never written reads back as the low
// 8 bits of its number, with the rest of the buffer zeroed.
struct FakeDisk {
  std::map<uint64_t, uint8_t> contents;     // first byte of each sector
  std::vector<uint64_t> reads, writes;
  // No sector matches ~0, so by default no read fails.
  uint64_t fail_sector = ~0ull;
};
// The sector callbacks are plain function pointers with no context, so they reach the fake disk
// through this pointer.
FakeDisk* s_disk = nullptr;

uint64_t sector_of(uint32_t lo, uint32_t hi) { return (static_cast<uint64_t>(hi) << 32) | lo; }

// The count is in 512-byte sectors. A read of fail_sector is still recorded before it returns -1.
int fake_read(uint16_t, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t s = sector_of(lo, hi);
  s_disk->reads.push_back(s);
  if (s == s_disk->fail_sector) return -1;
  std::memset(buf, 0, count * 512u);
  static_cast<uint8_t*>(buf)[0] = s_disk->contents.count(s) ? s_disk->contents[s] : static_cast<uint8_t>(s);
  return 0;
}

int fake_write(uint16_t, uint16_t, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t s = sector_of(lo, hi);
  s_disk->writes.push_back(s);
  s_disk->contents[s] = static_cast<uint8_t*>(buf)[0];
  return 0;
}

class CacheTest : public ::testing::Test {
 protected:
  // The callbacks are installed before the cache is reset. TearDown clears them, the hooks and the
  // tick source, then resets the cache, so no test sees another's buffers.
  void SetUp() override {
    s_disk = &disk;
    vyr_set_sector_io(fake_read, fake_write);
    buf_cache_init();
  }
  void TearDown() override {
    vyr_set_sector_io(nullptr, nullptr);
    vyr_set_hooks(nullptr);
    vyr_set_tick_source(nullptr);
    buf_cache_init();
    s_disk = nullptr;
  }
  FakeDisk disk;
};

// When every buffer is held, both bread and buf_get return null. The single released buffer is the
// one reused, and its old sector 1007 leaves the hash.
TEST_F(CacheTest, AllBuffersHeldMeansNoBufferUntilOneIsReleased) {
  std::vector<VyrBufferHead*> held;
  for (int i = 0; i < VYR_CACHE_BUFFERS; ++i) {
    held.push_back(bread(1, 1000 + i));
    ASSERT_NE(nullptr, held.back());
  }
  EXPECT_EQ(nullptr, bread(1, 5000));
  EXPECT_EQ(nullptr, buf_get(1, 5000));
  buf_release(held[7]);
  VyrBufferHead* b = bread(1, 5000);
  ASSERT_EQ(held[7], b) << "the one released buffer is the one reused";
  EXPECT_EQ(nullptr, buf_hash_find(1, 1007));
  for (VyrBufferHead* h : held) buf_release(h);
}

// Sectors 5 and 261 share a hash chain but stay distinct, and so do disks 1 and 2. A hit reads
// nothing, leaves the ring head as it was and raises count to 1.
TEST_F(CacheTest, SharedHashChainAndHitsWithoutReadOrReorder) {
  buf_release(bread(1, 5));
  buf_release(bread(1, 261));  // same low 8 bits as 5
  buf_release(bread(2, 5));    // same sector on another disk
  ASSERT_EQ(3u, disk.reads.size());
  VyrBufferHead* a = buf_hash_find(1, 5);
  VyrBufferHead* b = buf_hash_find(1, 261);
  VyrBufferHead* c = buf_hash_find(2, 5);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a != b && a != c);
  EXPECT_EQ(5, a->data[0]);
  EXPECT_EQ(261 % 256, b->data[0]);
  VyrBufferHead* head = vyr_cache_ring_head();
  VyrBufferHead* hit = bread(1, 5);
  EXPECT_EQ(a, hit);
  EXPECT_EQ(3u, disk.reads.size()) << "a hit reads nothing";
  EXPECT_EQ(head, vyr_cache_ring_head()) << "a hit does not move the buffer";
  EXPECT_EQ(1, hit->count);
  buf_release(hit);
}

// The released buffers are reused oldest first. The dirty buffer for sector 40 is written back
// exactly once before it is reused, and the later read returns that written byte.
TEST_F(CacheTest, ReusedDirtyBufferIsWrittenBackFirst) {
  VyrBufferHead* b = bread(1, 40);
  b->data[0] = 0x5A;
  b->dirty = 1;
  buf_release(b);
  // The buffer of sector 40 is the oldest: the next 128 sectors reuse it.
  for (int i = 0; i < VYR_CACHE_BUFFERS; ++i) buf_release(bread(1, 100 + i));
  ASSERT_EQ(1u, disk.writes.size());
  EXPECT_EQ(40u, disk.writes[0]);
  VyrBufferHead* again = bread(1, 40);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(0x5A, again->data[0]) << "the write-back is what a later read returns";
  buf_release(again);
}

// A failed read returns null but leaves the buffer hashed, not up to date and unheld. The next
// bread therefore reads the disk again, for 2 reads in all.
TEST_F(CacheTest, FailedReadLeavesNoUpToDateBufferAndReadsAgain) {
  disk.fail_sector = 77;
  EXPECT_EQ(nullptr, bread(1, 77));
  VyrBufferHead* stale = buf_hash_find(1, 77);
  ASSERT_NE(nullptr, stale);
  EXPECT_EQ(0, stale->uptodate);
  EXPECT_EQ(0, stale->count);
  disk.fail_sector = ~0ull;
  VyrBufferHead* b = bread(1, 77);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(2u, disk.reads.size());
  buf_release(b);
}

// A second release prints the warning to stdout and leaves count at 0 rather than below it.
TEST_F(CacheTest, ReleasingAFreeBufferOnlyWarns) {
  VyrBufferHead* b = bread(1, 9);
  buf_release(b);
  ::testing::internal::CaptureStdout();
  buf_release(b);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("FSWarn Trying to free free buffer"));
  EXPECT_EQ(0, b->count);
}

uint32_t s_tick = 0;
uint32_t fake_tick() { return s_tick; }
std::vector<std::string> s_calls;
void on_lock(int disk) { s_calls.push_back("lock " + std::to_string(disk)); }
void on_unlock() { s_calls.push_back("unlock"); }

// Half of the 60,000 ms standby is 30,000 ms. With hooks set, the check at tick 20000 does
// nothing, while the one at 40000 unlocks, then locks disk 3. Without hooks, even 40000 does
// nothing.
TEST_F(CacheTest, IdleCheckWakesThroughTheHooksAfterHalfTheStandby) {
  vyr_set_tick_source(fake_tick);
  s_tick = 1000;
  disk_power_init();
  disk_set_standby(3, 1);  // 60,000 ms, last access 0
  EXPECT_EQ(60000u, disk_standby_interval(3));
  s_calls.clear();
  s_tick = 40000;
  disk_idle_check(3);
  EXPECT_TRUE(s_calls.empty()) << "no hooks: nothing happens";
  // The lock hook, which receives the disk number, is the second member, and the unlock hook is
  // the third.
  const VyrHooks hooks = {nullptr, on_lock, on_unlock, nullptr};
  vyr_set_hooks(&hooks);
  s_tick = 20000;
  disk_idle_check(3);
  EXPECT_TRUE(s_calls.empty()) << "not yet half the interval";
  s_tick = 40000;
  disk_idle_check(3);
  EXPECT_EQ((std::vector<std::string>{"unlock", "lock 3"}), s_calls);
  // disk_touch records the current tick as the disk's last access.
  disk_touch(3);
  EXPECT_EQ(40000u, disk_last_access(3));
}

}  // namespace
