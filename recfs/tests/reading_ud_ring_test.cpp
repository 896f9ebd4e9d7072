// The user-data ring on a built image: card matching with wildcards, ordered
// groups of a recording's items, the wrap from the last index to 1, a full
// ring, the head tidy after a lap, and indices from a damaged descriptor.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "recfs/src/part/mount_fs.h"
#include "recfs/src/ud/ud_ring.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

using Record = std::array<uint8_t, VYR_UD_RECORD_SIZE>;

// Digit k of the text is the low half of byte k / 2 for even k, else the high half.
Record card(const std::string& digits, uint8_t kind) {
  Record r{};
  for (size_t k = 0; k < digits.size() && k < 20; ++k) {
    const char ch = digits[k];
    const uint8_t v = static_cast<uint8_t>(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
    r[k / 2] |= (k & 1) ? static_cast<uint8_t>(v << 4) : v;
  }
  r[10] = kind;
  return r;
}

TEST(UdCardMatch, WildcardsAndKinds) {
  struct Case {
    const char* filter;
    uint8_t filter_kind;
    const char* item;
    uint8_t item_kind;
    int want;
  } cases[] = {
      {"12345678901234567890", 3, "12345678901234567890", 3, 0},
      {"12345678901234567890", 3, "12345678901234567891", 3, 1},     // last digit differs
      {"1234567890123456789f", 3, "12345678901234567891", 3, 0},     // filter digit F: any
      {"12345678901234567891", 3, "1234567890123456789f", 3, 0},     // item digit F: any
      {"f2345678901234567890", 3, "92345678901234567890", 3, 0},     // first digit (low half of byte 0)
      {"02345678901234567890", 3, "92345678901234567890", 3, 1},
      {"ffffffffffffffffffff", 3, "00000000000000000000", 3, 0},
      {"12345678901234567890", 3, "12345678901234567890", 4, 1},     // kinds differ
      {"12345678901234567890", 0xFF, "12345678901234567890", 4, 0},  // filter kind 0xFF: any
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.item);
    EXPECT_EQ(c.want, card_no_match(card(c.filter, c.filter_kind).data(), card(c.item, c.item_kind).data()));
  }
}

constexpr uint64_t kArea = 2'000'000;
constexpr uint32_t kCapacity = 2'621'440;
const char kA[] = "11112222333344445555";
const char kB[] = "66667777888899990000";
const char kOther[] = "12121212121212121212";

class UdRingTest : public ::testing::Test {
 protected:
  // Items of the recording at `first_` from index 1: A (kind 1), an item of
  // kind 2, B (kind 1); then an item of another recording.
  void start(uint32_t first_item, uint32_t last_item, uint8_t wrap = 0) {
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, 8);
    first_ = p.layout().rev_clus;
    const uint32_t t = packed_time(2014, 5, 6, 10, 0, 0);
    p.recording({.first_cluster = first_, .clusters = 2, .channel = 0, .start_time = t,
                 .end_time = packed_time_add(t, 20), .end_length = 8, .up_cluster_no = 1})
        .recording({.first_cluster = first_ + 2, .clusters = 1, .channel = 0, .start_time = packed_time_add(t, 30),
                    .end_time = packed_time_add(t, 40), .end_length = 8})
        .ud_item({.index = 1, .card = kA, .kind = 1, .first_cluster = first_})
        .ud_item({.index = 2, .card = kOther, .kind = 2, .first_cluster = first_})
        .ud_item({.index = 3, .card = kB, .kind = 1, .first_cluster = first_})
        .ud_item({.index = 4, .card = kA, .kind = 1, .first_cluster = first_ + 2})
        .desc_u32(desc::ud_first_item, first_item)
        .desc_u32(desc::ud_last_item, last_item)
        .desc_u8(desc::wrap_count, wrap);
    env_.add(img, "ud.img");
    ASSERT_EQ(0, env_.start());
    d_ = get_pdp(0, 0);
    ASSERT_NE(nullptr, d_);
  }

  int match(std::initializer_list<Record> filter, uint32_t first, uint32_t index) {
    std::vector<uint8_t> bytes;
    for (const Record& r : filter) bytes.insert(bytes.end(), r.begin(), r.end());
    return ud_match_item(d_, bytes.data(), static_cast<unsigned>(filter.size()), first, index);
  }

  MountingEnv env_;
  VyrPdp* d_ = nullptr;
  uint32_t first_ = 0;
};

TEST_F(UdRingTest, OrderedGroupsOfOneKind) {
  start(1, 5);
  const Record a = card(kA, 1), b = card(kB, 1), any = card("ffffffffffffffffffff", 0xFF);
  EXPECT_EQ(0, match({a, b}, first_, 1));                // A then B, the kind-2 item passed over
  EXPECT_EQ(VYR_ERR_NO_UD, match({b, b}, first_, 1));    // B alone matching entry 0 is not enough
  EXPECT_EQ(VYR_ERR_NO_UD, match({b, a}, first_, 1));    // order matters
  EXPECT_EQ(0, match({b}, first_, 1));                   // groups of one: B's own group
  EXPECT_EQ(0, match({any, any}, first_, 1));
  EXPECT_EQ(VYR_ERR_NO_UD, match({a, b}, first_ + 2, 1));  // the items belong to another recording
  EXPECT_EQ(VYR_ERR_NO_UD, match({a}, first_, 0));         // index 0: no user data
  EXPECT_EQ(VYR_ERR_NO_UD, ud_match_item(d_, a.data(), 0, first_, 1));  // an empty filter matches nothing

  Record out{};
  EXPECT_EQ(0, ud_get_item(d_, 3, first_, out.data()));
  EXPECT_EQ(0, memcmp(b.data(), out.data(), 11));
  EXPECT_EQ(VYR_ERR_NO_UD, ud_get_item(d_, 4, first_, out.data()));
  EXPECT_EQ(VYR_ERR_NO_UD, ud_get_item(d_, 0, first_, out.data()));
}

TEST_F(UdRingTest, IndicesOutOfRangeMeanNoUserData) {
  start(1, 5);
  const Record a = card(kA, 1);
  Record out{};
  for (uint32_t i : {kCapacity, kCapacity + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(VYR_ERR_NO_UD, ud_get_item(d_, i, first_, out.data()));
    EXPECT_EQ(VYR_ERR_NO_UD, match({a}, first_, i));
  }
}

TEST_F(UdRingTest, DamagedRingEndsReadAsAnEmptyRing) {
  start(1, 0x7FFFFFFF);  // ud_last_item far beyond the ring: a walk must not run forever
  const Record a = card(kA, 1), b = card(kB, 1);
  EXPECT_EQ(VYR_ERR_NO_UD, match({a, b}, first_, 1));
  uint32_t index = 0;
  ASSERT_EQ(0, ud_add_item(d_, first_ + 2, b.data(), &index));
  EXPECT_EQ(1u, index);  // the ring restarted empty
  EXPECT_EQ(1u, d_->ud_first_item);
  EXPECT_EQ(2u, d_->ud_last_item);
}

TEST_F(UdRingTest, AppendingWrapsFromTheLastIndexToOne) {
  start(kCapacity - 3, kCapacity - 1);
  const Record a = card(kA, 1), b = card(kB, 1);
  uint32_t i1 = 0, i2 = 0;
  ASSERT_EQ(0, ud_add_item(d_, first_ + 2, a.data(), &i1));
  EXPECT_EQ(kCapacity - 1, i1);
  EXPECT_EQ(1u, d_->ud_last_item);
  ASSERT_EQ(0, ud_add_item(d_, first_ + 2, b.data(), &i2));
  EXPECT_EQ(1u, i2);
  EXPECT_EQ(2u, d_->ud_last_item);
  // A walk from the last index continues at slot 1 of the first ring sector.
  EXPECT_EQ(0, match({a, b}, first_ + 2, i1));
  Record out{};
  ASSERT_EQ(0, ud_get_item(d_, i2, first_ + 2, out.data()));
  EXPECT_EQ(0, memcmp(b.data(), out.data(), 11));
}

TEST_F(UdRingTest, AFullRingDropsItsOldestItem) {
  start(5, 4);  // every slot but one is live
  const Record b = card(kB, 1);
  uint32_t index = 0;
  ASSERT_EQ(0, ud_add_item(d_, first_ + 2, b.data(), &index));
  EXPECT_EQ(4u, index);
  EXPECT_EQ(5u, d_->ud_last_item);
  EXPECT_EQ(6u, d_->ud_first_item);
}

TEST_F(UdRingTest, HeadTidyWithoutALapDropsNothing) {
  // Never wrapped: nothing can have been overwritten, whatever the clusters.
  start(1, 5, 0);
  d_->current_cluster = first_ + 1;
  EXPECT_EQ(0, ud_check_item(d_));
  EXPECT_EQ(1u, d_->ud_first_item);
}

TEST_F(UdRingTest, HeadTidyAfterALapDropsOverwrittenItems) {
  // Second lap (wrap_count 1): the items of generation 0 whose recordings
  // lie below the write position were overwritten.
  start(1, 5, 1);
  d_->current_cluster = first_ + 1;  // the write position passed the first recording only
  EXPECT_EQ(0, ud_check_item(d_));
  EXPECT_EQ(4u, d_->ud_first_item);  // items 1-3 dropped; item 4 (first_ + 2) kept
  Record out{};
  EXPECT_EQ(VYR_ERR_NO_UD, ud_get_item(d_, 1, first_, out.data()));
  EXPECT_EQ(0, ud_get_item(d_, 4, first_ + 2, out.data()));
}

TEST_F(UdRingTest, RestoreRefindsTheRingEnds) {
  start(1, 1);  // ends lost: the ring looks empty although items 1-4 are live
  testing::internal::CaptureStdout();
  restore_ud_area(d_);
  dump_ud_area(d_);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1u, d_->ud_first_item);
  EXPECT_EQ(5u, d_->ud_last_item);
  EXPECT_NE(std::string::npos, out.find("first_item:1,--last_item:5\n")) << out;
  // Bytes 10 down to 0: kind 1, then the card of A (first digit in the low half of byte 0).
  char row[64];
  snprintf(row, sizeof row, "|%10u| 0155554444333322221111|\n", first_);
  EXPECT_NE(std::string::npos, out.find(row)) << out;
}

TEST_F(UdRingTest, RestoreMovesTheHeadOverEmptySlots) {
  start(1, 3, 1);
  // A lap passed the first recording: its items 1-3 are dropped...
  d_->current_cluster = first_ + 1;
  d_->ud_last_item = 3;  // (the tidy looks at items 1 and 2 only)
  ASSERT_EQ(0, ud_check_item(d_));
  ASSERT_EQ(3u, d_->ud_first_item);
  // ...and a repair left the head behind them.
  d_->ud_first_item = 1;
  testing::internal::CaptureStdout();
  restore_ud_area(d_);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(3u, d_->ud_first_item);  // items 3 and 4 are live
  EXPECT_EQ(5u, d_->ud_last_item);
}

}  // namespace
