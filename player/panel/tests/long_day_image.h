// A recorder disk image whose one day holds as many recordings of each
// channel as asked, built byte by byte (tests/support/disk_image_builder.h):
// more than the panel lists of a channel's day, or exactly as many.
//
// One partition; channel i (0-based) has counts[i] recordings on 2014-05-19,
// one every 7 seconds from 00:00:00, each 5 seconds long and one cluster of
// 256 KiB, so the panel's own rule lists every one (more than 200 KB, more
// than 3 and at most 30 seconds). At each time the channels follow one
// another in cluster order. Data sectors are not written: the image stays a
// few megabytes however many recordings it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/disk_image_builder.h"

namespace panel_test {

constexpr uint32_t kLongDaySpc = 512;
constexpr int kLongDayStep = 7;     // seconds from one start to the next
constexpr int kLongDaySeconds = 5;  // length of each recording

// The start of recording k of a channel.
inline uint32_t long_day_start(uint32_t k) {
  return orvane_test::packed_time_add(orvane_test::packed_time(2014, 5, 19, 0, 0, 0), int64_t(k) * kLongDayStep);
}

// Writes the image to `path`; false when a day cannot hold that many (more
// than 86,400 / 7 a channel).
inline bool write_long_day_image(const std::string& path, const std::vector<uint32_t>& counts) {
  uint32_t most = 0, total = 0;
  for (uint32_t n : counts) {
    most = n > most ? n : most;
    total += n;
  }
  if (counts.empty() || uint64_t(most) * kLongDayStep > 86400 - kLongDaySeconds) return false;
  const uint64_t sectors = uint64_t(total + 1024) * kLongDaySpc + 200'000;
  orvane_test::DiskImage img(sectors);
  img.version();
  orvane_test::PartitionSpec& p = img.partition(0, 0, sectors, kLongDaySpc);
  uint32_t cluster = p.layout().rev_clus;
  for (uint32_t k = 0; k < most; ++k) {
    const uint32_t start = long_day_start(k);
    for (size_t c = 0; c < counts.size(); ++c) {
      if (k >= counts[c]) continue;
      p.recording({.first_cluster = cluster++, .clusters = 1, .channel = uint8_t(c), .start_time = start,
                   .end_time = orvane_test::packed_time_add(start, kLongDaySeconds), .end_length = kLongDaySpc,
                   .stamp = false});
    }
  }
  img.write(path);
  return true;
}

}  // namespace panel_test
