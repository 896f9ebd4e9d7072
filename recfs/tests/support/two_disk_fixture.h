// recfs/tests/support/two_disk_fixture.h -- two built recorder disks with
// stamped recordings, for the end-to-end tests of the disk scan and of
// recfs-inspect.
//
// Disk 0 holds partition 0 (driver type 0) and partition 1 (driver type 2),
// disk 1 partition 0; every partition has kTwoDiskPart sectors of
// kTwoDiskSpc sectors a cluster. write_two_disks lays each partition's
// recordings out from its first usable cluster in the order given, fills in
// where each one landed, writes both images into the environment's folder
// and returns their paths.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recfs/tests/support/mounting_env.h"

namespace recfs_test {

constexpr uint64_t kTwoDiskPart = 1'000'000;
constexpr uint32_t kTwoDiskSpc = 16;
constexpr uint32_t kTwoDiskBig = 30;  // clusters: (29 x 16 + 16) / 2 = 240 KB

struct StampedRec {
  const char* what;
  int disk;
  int part;
  uint8_t channel;
  uint32_t start, end;  // packed
  uint32_t clusters = kTwoDiskBig;
  uint16_t end_length = kTwoDiskSpc;
  uint8_t av = 1;
  uint32_t tqen = 0;
  bool marks = false;  // whether it marks its start day in the calendar
  uint8_t repeat_no = 0;
  uint8_t stream_type = 0;
  // Filled when the image is built.
  uint64_t part_start = 0;
  uint32_t first = 0;

  uint32_t file_size() const;
  uint32_t header_len() const;
  // What the byte stream delivers: the stamped data area after the header.
  std::string stream() const;
  // "/mnt/idea0/2014-05-19/003/"
  std::string folder() const;
  // "10.00.00-10.10.00[R][@40][0].h264", with its repeat number
  std::string name(const char* ext) const;
  // folder() + name() with the extension of its kind.
  std::string path() const;
};

std::pair<std::string, std::string> write_two_disks(std::vector<StampedRec>& recs, MountingEnv& env);

}  // namespace recfs_test
