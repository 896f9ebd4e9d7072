// The per-run overlay of written sectors (see sector_overlay.h).
#include "recfs/host/sector_overlay.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
constexpr uint32_t kSector = 512;

// Picks how a sector is held: a sector of all zero bytes joins a zero run, any other sector is
// kept as a 512-byte copy.
bool all_zero(const uint8_t* p) {
  for (uint32_t i = 0; i < kSector; ++i)
    if (p[i]) return false;
  return true;
}
}  // namespace

// Takes [a, b) out of the zero runs and keeps the parts of a run that lie outside it. For example,
// with the run [10, 20), removing [12, 13) erases it and puts back [10, 12) and [13, 20).
void VyrSectorOverlay::remove_zero_range(uint64_t a, uint64_t b) {
  if (a >= b) return;
  auto it = zero_.upper_bound(a);
  if (it != zero_.begin()) {
    auto prev = std::prev(it);
    // The comparison is strict, so a run that ends exactly at a does not overlap and stays as it
    // is.
    if (prev->second > a) it = prev;
  }
  while (it != zero_.end() && it->first < b) {
    uint64_t s = it->first, e = it->second;
    it = zero_.erase(it);
    if (s < a) zero_.emplace(s, a);
    if (e > b) zero_.emplace(b, e);
  }
}

// Drops the copies in [a, b) first, so copies and zero runs stay disjoint. It then absorbs every
// run that overlaps or touches the range, which keeps runs non-adjacent. For example, with [0, 5)
// and [8, 10) held, adding [5, 8) leaves the single run [0, 10).
void VyrSectorOverlay::add_zero_run(uint64_t a, uint64_t b) {
  if (a >= b) return;
  data_.erase(data_.lower_bound(a), data_.lower_bound(b));
  auto it = zero_.upper_bound(a);
  if (it != zero_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= a) it = prev;
  }
  while (it != zero_.end() && it->first <= b) {
    if (it->first < a) a = it->first;
    if (it->second > b) b = it->second;
    it = zero_.erase(it);
  }
  zero_.emplace(a, b);
}

// Splits the data into maximal stretches of zero sectors, each stored as one run, and into
// non-zero sectors stored one copy each.
void VyrSectorOverlay::write(uint64_t sector, uint32_t count, const void* data) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(mu_);
  if (count) holds_.store(true, std::memory_order_release);
  uint32_t i = 0;
  while (i < count) {
    if (all_zero(p + static_cast<size_t>(i) * kSector)) {
      uint32_t j = i + 1;
      while (j < count && all_zero(p + static_cast<size_t>(j) * kSector)) ++j;
      add_zero_run(sector + i, sector + j);
      i = j;
    } else {
      // Takes the sector out of any zero run before its copy is stored, so the two maps never
      // claim the same sector.
      remove_zero_range(sector + i, sector + i + 1);
      const uint8_t* src = p + static_cast<size_t>(i) * kSector;
      data_[sector + i].assign(src, src + kSector);
      ++i;
    }
  }
}

void VyrSectorOverlay::zero(uint64_t sector, uint64_t count) {
  // A count of 0, or a range whose end would wrap past 2^64, is ignored and leaves holds_
  // unchanged.
  if (count == 0 || sector + count < sector) return;
  std::lock_guard<std::mutex> lock(mu_);
  holds_.store(true, std::memory_order_release);
  add_zero_run(sector, sector + count);
}

// Caller holds mu_. A copy is checked first; otherwise the last run starting at or before the
// sector holds it when the sector lies before that run's end.
int VyrSectorOverlay::find_locked(uint64_t sector, uint8_t* out) const {
  auto d = data_.find(sector);
  if (d != data_.end()) {
    memcpy(out, d->second.data(), kSector);
    return 1;
  }
  auto z = zero_.upper_bound(sector);
  if (z != zero_.begin()) {
    --z;
    if (sector < z->second) {
      memset(out, 0, kSector);
      return 1;
    }
  }
  return 0;
}

// For example, take [100, 104) with a copy at 101 and a run [103, 110). The gaps are (100, 1) and
// (102, 1), sector 101 is copied and sector 103 is zeroed.
std::vector<std::pair<uint64_t, uint32_t>> VyrSectorOverlay::read_held(uint64_t sector, uint32_t count,
                                                                       void* buf) const {
  std::vector<std::pair<uint64_t, uint32_t>> gaps;
  uint8_t* out = static_cast<uint8_t*>(buf);
  const uint64_t end = sector + count;
  std::lock_guard<std::mutex> lock(mu_);
  // One walk over the held sectors of the range, in order: the copies and
  // the zero runs never overlap (each write takes its sectors out of the
  // other map).
  auto d = data_.lower_bound(sector);
  auto z = zero_.upper_bound(sector);
  // Steps back to a run that starts before the range but still covers its first sector.
  if (z != zero_.begin() && std::prev(z)->second > sector) --z;
  uint64_t at = sector;  // the first sector not yet placed
  while (at < end) {
    const uint64_t next_copy = d != data_.end() && d->first < end ? d->first : end;
    // A run that starts before `at` counts as starting at `at`.
    const uint64_t next_zero = z != zero_.end() && z->first < end ? std::max(z->first, at) : end;
    const uint64_t next = std::min(next_copy, next_zero);
    if (next > at) {  // not held: read from the drive
      gaps.emplace_back(at, static_cast<uint32_t>(next - at));
      at = next;
    } else if (next_copy == at) {
      std::memcpy(out + (at - sector) * kSector, d->second.data(), kSector);
      ++d;
      ++at;
    } else {
      // The zero fill stops at the run's end or the range's end, whichever comes first.
      const uint64_t stop = std::min(z->second, end);
      std::memset(out + (at - sector) * kSector, 0, (stop - at) * kSector);
      at = stop;
      ++z;
    }
  }
  return gaps;
}

// Only clear resets holds_, so it stays true after any non-empty write, even a write later
// replaced.
bool VyrSectorOverlay::empty() const { return !holds_.load(std::memory_order_acquire); }

int VyrSectorOverlay::lookup(uint64_t sector, void* out) const {
  std::lock_guard<std::mutex> lock(mu_);
  return find_locked(sector, static_cast<uint8_t*>(out));
}

VyrOverlayStats VyrSectorOverlay::stats() const {
  std::lock_guard<std::mutex> lock(mu_);
  VyrOverlayStats s{data_.size(), zero_.size(), 0};
  for (const auto& r : zero_) s.zero_sectors += r.second - r.first;
  return s;
}

void VyrSectorOverlay::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  data_.clear();
  zero_.clear();
  holds_.store(false, std::memory_order_release);
}

// The end saturates at UINT64_MAX when sector + count wraps past 2^64.
bool VyrSectorOverlay::holds_any(uint64_t sector, uint64_t count) const {
  if (count == 0) return false;
  const uint64_t end = sector + count < sector ? UINT64_MAX : sector + count;
  std::lock_guard<std::mutex> lock(mu_);
  auto d = data_.lower_bound(sector);
  if (d != data_.end() && d->first < end) return true;
  auto z = zero_.lower_bound(end);  // the first run starting at or after the end
  if (z == zero_.begin()) return false;
  // Runs are sorted and disjoint, so only this run can reach into the range; any earlier run ends
  // before it starts.
  --z;  // the last run starting before the end
  return z->second > sector;
}
