// The write overlay against a plain per-sector model: random writes of zero
// and non-zero runs, reads over held and missing sectors, whether a range
// holds any, run merging.
#include "recfs/host/sector_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

TEST(SectorOverlay, MatchesAPerSectorModel) {
  VyrSectorOverlay ov;
  EXPECT_TRUE(ov.empty());
  std::map<uint64_t, std::vector<uint8_t>> model;  // sector -> bytes (zeros included)
  std::mt19937 rng(12345);
  const uint64_t base = (uint64_t(1) << 33) - 700;  // crosses 2^33
  for (int op = 0; op < 3000; ++op) {
    uint64_t s = base + rng() % 1500;
    uint32_t n = 1 + rng() % 40;
    std::vector<uint8_t> data(size_t(n) * 512, 0);
    for (uint32_t k = 0; k < n; ++k)
      if (rng() % 3 == 0)
        for (int i = 0; i < 512; i += 61) data[k * 512 + i] = uint8_t(1 + rng() % 255);
    ov.write(s, n, data.data());
    for (uint32_t k = 0; k < n; ++k) model[s + k].assign(data.begin() + k * 512, data.begin() + (k + 1) * 512);

    uint64_t r = base - 20 + rng() % 1600;
    uint32_t m = 1 + rng() % 64;
    std::vector<uint8_t> buf(size_t(m) * 512, 0xEE);
    auto gaps = ov.read_held(r, m, buf.data());
    std::vector<bool> in_gap(m, false);
    uint64_t prev_end = 0;
    for (const auto& g : gaps) {
      ASSERT_GE(g.first, r);
      ASSERT_LE(g.first + g.second, r + m);
      ASSERT_GT(g.second, 0u);
      ASSERT_TRUE(prev_end == 0 || g.first > prev_end);  // ordered, maximal runs
      prev_end = g.first + g.second;
      for (uint32_t k = 0; k < g.second; ++k) in_gap[g.first - r + k] = true;
    }
    for (uint32_t k = 0; k < m; ++k) {
      auto it = model.find(r + k);
      ASSERT_EQ(in_gap[k], it == model.end()) << op << " sector " << r + k;
      if (it != model.end()) ASSERT_EQ(0, memcmp(buf.data() + k * 512, it->second.data(), 512)) << op;
      else ASSERT_EQ(buf[k * 512], 0xEE);  // not touched
    }
    // holds_any answers whether any sector of the range is held.
    const bool any_held = model.lower_bound(r) != model.end() && model.lower_bound(r)->first < r + m;
    ASSERT_EQ(ov.holds_any(r, m), any_held) << op;
  }
  // Statistics agree with the model, and zero runs are merged.
  uint64_t zero = 0, nonzero = 0, runs = 0;
  uint64_t last = 0;
  bool last_zero = false;
  for (const auto& [sector, bytes] : model) {
    bool z = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    if (z) {
      ++zero;
      if (!(last_zero && last + 1 == sector)) ++runs;
    } else {
      ++nonzero;
    }
    last = sector;
    last_zero = z;
  }
  VyrOverlayStats st = ov.stats();
  EXPECT_EQ(st.data_sectors, nonzero);
  EXPECT_EQ(st.zero_sectors, zero);
  EXPECT_EQ(st.zero_runs, runs);
  uint8_t one[512];
  EXPECT_EQ(ov.lookup(base - 1, one), 0);
  EXPECT_FALSE(ov.holds_any(base - 1, 0));
  EXPECT_FALSE(ov.empty());
  ov.clear();
  EXPECT_EQ(ov.stats().data_sectors + ov.stats().zero_runs, 0u);
  EXPECT_TRUE(ov.empty());
  ov.zero(base, 1);  // a zero run alone is held too
  EXPECT_FALSE(ov.empty());
}

}  // namespace
