// recfs/host/sector_overlay.h -- the per-run in-memory overlay of written sectors.
//
// On the PC the library's sector writes never reach a disk (DESIGN.md): the
// host's ide_write_sectors stores them here, and ide_read_sectors lays them
// over what it reads from the drive, so the library sees its own writes for
// the rest of the run while the device or image stays byte-identical.
//
// One VyrSectorOverlay holds the written sectors of one drive, keyed by the
// sector number on the drive (the MBR offset included).  All-zero sectors are
// kept as merged runs [start, end), so clearing tens of thousands of sectors
// (formatting) costs a few map nodes; other sectors are kept as 512-byte
// copies.  A later write of a sector replaces the earlier one.  Every method
// is thread-safe.  The host keeps one overlay per physical drive and the
// disk it holds (see ide_host.h: vyr_host_overlay_*), so a re-probe that
// renumbers the disks keeps each disk's writes with that disk, and another
// disk in the same drive is read without them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

struct VyrOverlayStats {
  uint64_t data_sectors;   // sectors held as 512-byte copies
  uint64_t zero_runs;      // merged runs of all-zero sectors
  uint64_t zero_sectors;   // sectors in those runs
};

class VyrSectorOverlay {
 public:
  // Stores count sectors (count x 512 bytes) from data at drive sector `sector`.
  void write(uint64_t sector, uint32_t count, const void* data);
  // Holds [sector, sector + count) as zeros: one range operation, whatever
  // the count.
  void zero(uint64_t sector, uint64_t count);
  // Copies the held sectors of [sector, sector + count) into buf (count x 512
  // bytes) and returns the runs it does not hold as (first sector, count)
  // pairs, in order; the caller reads those from the drive.
  std::vector<std::pair<uint64_t, uint32_t>> read_held(uint64_t sector, uint32_t count, void* buf) const;
  // 1 when the sector is held (and copied into out, 512 bytes), else 0.
  int lookup(uint64_t sector, void* out) const;
  // True when no sector is held, so that a read can go to the drive alone;
  // asked on every read, it takes no lock.
  bool empty() const;
  VyrOverlayStats stats() const;
  void clear();
  // True when any sector of [sector, sector + count) is held.
  bool holds_any(uint64_t sector, uint64_t count) const;

 private:
  void add_zero_run(uint64_t a, uint64_t b);     // [a, b): caller holds mu_
  void remove_zero_range(uint64_t a, uint64_t b);
  int find_locked(uint64_t sector, uint8_t* out) const;

  mutable std::mutex mu_;
  std::atomic<bool> holds_{false};  // anything written since the last clear (sectors only ever replace sectors)
  std::map<uint64_t, std::vector<uint8_t>> data_;  // sector -> 512 bytes
  std::map<uint64_t, uint64_t> zero_;              // start -> end (exclusive), disjoint, not adjacent
};
