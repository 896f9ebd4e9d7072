/*
 * Computes what each stamped recording should look like through the mount (file size, header
 * length, delivered bytes, folder and file name) and builds the two disk images that hold them.
 * write_two_disks must run before stream() or name(), because it fills in part_start and first,
 * which those use. Recordings are placed one after another inside each (disk, partition), starting
 * at that partition's rev_clus cluster.
 */
#include "recfs/tests/support/two_disk_fixture.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "recfs/src/adapt/recording_path.h"
#include "tests/support/disk_image_builder.h"

namespace recfs_test {

using namespace orvane_test;

// Counts 512-byte data sectors (every cluster but the last is full, the last holds end_length
// sectors), halves them to KB and scales to bytes; an odd count rounds down. Example: 30 clusters
// of 16 with end_length 16 give (29 x 16 + 16) / 2 x 1024 = 245760.
uint32_t StampedRec::file_size() const { return ((clusters - 1) * kTwoDiskSpc + end_length) / 2 * 1024; }

// Rounds tqen down to whole sectors and caps it at the file size, so 4196 gives 4096, and a tqen
// past the end hides the whole file.
uint32_t StampedRec::header_len() const { return std::min(tqen / 512 * 512, file_size()); }

// Concatenates the expected bytes of every sector of every cluster, then drops the header and cuts
// the result at file_size(), so stream().size() is file_size() - header_len().
std::string StampedRec::stream() const {
  std::string all;
  for (uint32_t k = 0; k < clusters; ++k)
    for (uint32_t s = 0; s < kTwoDiskSpc; ++s) {
      SectorBytes b = expected_data_sector(part_start, first + k, s);
      all.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
  return all.substr(header_len(), file_size() - header_len());
}

std::string StampedRec::folder() const {
  char buf[64];
  // Unpacks the start stamp: the year offset from 2000 comes from bits 26 and up, the month from
  // bits 22-25 and the day from bits 17-21. The channel folder is numbered from 1.
  std::snprintf(buf, sizeof buf, "/mnt/ide%s%d/%04u-%02u-%02u/%03u/", recording_disk_name(unsigned(disk)).c_str(),
                part, 2000 + (start >> 26),
                (start >> 22) & 15, (start >> 17) & 31, channel + 1u);
  return buf;
}

std::string StampedRec::name(const char* ext) const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%02u-%02u.%02u.%02u[R][@%x][%u].%s", (start >> 12) & 31,
                (start >> 6) & 63, start & 63, (end >> 12) & 31, (end >> 6) & 63, end & 63, first, repeat_no, ext);
  return buf;
}

std::string StampedRec::path() const { return folder() + name(av ? "h264" : "jpg"); }

std::pair<std::string, std::string> write_two_disks(std::vector<StampedRec>& recs, MountingEnv& env) {
  DiskImage d0(2 * kTwoDiskPart);
  d0.version();
  d0.partition(0, 0, kTwoDiskPart, kTwoDiskSpc);
  d0.partition(1, kTwoDiskPart, kTwoDiskPart, kTwoDiskSpc).driver_type(2);
  DiskImage d1(kTwoDiskPart);
  d1.version();
  d1.partition(0, 0, kTwoDiskPart, kTwoDiskSpc);
  std::map<std::pair<int, int>, uint32_t> next;
  for (StampedRec& r : recs) {
    PartitionSpec& p = (r.disk == 0 ? d0 : d1).part(r.part);
    // try_emplace only seeds the counter on the first recording of a partition; later recordings
    // keep the advanced value, so recordings in the same partition never share clusters.
    uint32_t& c = next.try_emplace({r.disk, r.part}, p.layout().rev_clus).first->second;
    r.part_start = p.start();
    r.first = c;
    p.recording({.first_cluster = c,
                 .clusters = r.clusters,
                 .channel = r.channel,
                 .av = r.av,
                 .stream_type = r.stream_type,
                 .repeat_no = r.repeat_no,
                 .start_time = r.start,
                 .end_time = r.end,
                 .end_length = r.end_length,
                 .tqen_length = r.tqen});
    c += r.clusters;
  }
  return {env.add(d0, "d0.img"), env.add(d1, "d1.img")};
}

}  // namespace recfs_test
