// Fuzz target: a recorder disk.
//
// The fuzzer's bytes become the metadata sectors of a small in-memory disk
// (a memfd, handed to the host as its drive list: no file is needed), then
// the program's own road runs over it: the disk scan (probe, start-up with
// formatting and repair in the overlay, the calendar), the calendar
// pseudo-file of every partition, day listings through CFSFileFind (days
// of damaged dates included), and opens, reads and seeks of every listed
// recording through CFSFile; every listed recording must open, and no two
// mounted partitions whose table entries overlap may find anything written
// in memory (the overlay) over the sectors they share: what one partition
// formats or repairs must never become what another reads.
//
// Input:
//   u32 area sectors (the disk's size from its file-system start; at least
//       64), u32 MBR offset (0: the file system starts at drive sector 0;
//       else drive sector 0 holds an MBR whose first entry starts there,
//       kept below 2^20), then records until the end:
//   u32 sector (area-relative, taken modulo the area), u16 length (taken
//       modulo 513), that many bytes written at the start of the sector.
// The whole run is bounded: at most 8 listings, 8 recordings each, and a
// few blocks read from each.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr uint64_t kSector = 512;
constexpr unsigned kMaxListings = 8;
constexpr unsigned kMaxRecordings = 8;

int s_fd = -1;

int disk_fd() {
  if (s_fd < 0) {
    s_fd = memfd_create("recorder-disk", MFD_CLOEXEC);
    if (s_fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    const std::vector<std::string> drives = {"/proc/self/fd/" + std::to_string(s_fd)};
    vyr_host_set_drive_list(&drives);
    // The library's own lines would drown the fuzzer's.
    if (!std::getenv("RECFS_FUZZ_LOG")) {
      if (FILE* null = std::fopen("/dev/null", "w")) {
        fflush(stdout);
        dup2(fileno(null), STDOUT_FILENO);
        std::fclose(null);
      }
    }
  }
  return s_fd;
}

void put_sector(int fd, uint64_t sector, const uint8_t* bytes, size_t n) {
  if (pwrite(fd, bytes, n, static_cast<off_t>(sector * kSector)) != static_cast<ssize_t>(n)) std::abort();
}

// A path the listing gave: it opens (the listing names only recordings that
// open by their name).
void read_recording(const std::string& path) {
  CFSFile f;
  if (!f.Open(path.c_str(), 0)) {
    std::fprintf(stderr, "recorder_disk: a listed path does not open: %s\n", path.c_str());
    std::abort();
  }
  static uint8_t buf[32768];
  const uint32_t length = f.GetLength();
  for (int i = 0; i < 3; ++i) f.Read(buf, sizeof buf);
  f.Seek(static_cast<int32_t>(length / 2), 0);
  f.Read(buf, 1000);
  f.Seek(-1000, 2);
  f.Read(buf, sizeof buf);
  f.Seek(-5000, 1);
  f.Read(buf, 512);
  f.Seek(0, 0);
  f.Read(buf, 100);
  (void)f.GetPosition();
  f.Close();
}

// The same name without its cluster ("[@0]"): looked up among the
// partition's recordings that start at its time.  It may name an earlier
// recording with the same fields, so only its reading is exercised.
void read_by_time(const std::string& path) {
  const size_t at = path.find("[@");
  const size_t close = at == std::string::npos ? at : path.find(']', at);
  if (close == std::string::npos) return;
  CFSFile f;
  if (!f.Open((path.substr(0, at) + "[@0" + path.substr(close)).c_str(), 0)) return;
  static uint8_t buf[4096];
  f.Read(buf, sizeof buf);
  f.Close();
}

void list_day(unsigned part, unsigned year, unsigned month, unsigned day, unsigned channel) {
  char folder[64];
  std::snprintf(folder, sizeof folder, "/mnt/idea%u/%04u-%02u-%02u/%03u/", part, year, month, day, channel + 1);
  CFSFileFind find;
  if (!find.FindFile((std::string(folder) + "*").c_str())) return;
  unsigned n = 0;
  do {
    read_recording(folder + find.GetFileName());
    read_by_time(folder + find.GetFileName());
    (void)find.GetLengthKB();
  } while (++n < kMaxRecordings && find.FindNextFile());
  find.Close();
}

// Two mounted partitions whose entries share sectors: nothing of those
// sectors may be held in the overlay.
void check_shared_sectors_unwritten() {
  VyrPartRange table[VYR_MAX_PARTS] = {};
  const VyrSectorOverlay* overlay = vyr_host_overlay(0);
  if (!overlay || vyr_read_partitions(0, table, VYR_MAX_PARTS) != 0) return;
  auto end_of = [](const VyrPartRange& r) { return r.sectors > UINT64_MAX - r.start ? UINT64_MAX : r.start + r.sectors; };
  for (int p = 0; p < static_cast<int>(VYR_MAX_PARTS); ++p)
    for (int q = p + 1; q < static_cast<int>(VYR_MAX_PARTS); ++q) {
      if (!vyr_part_ranges_overlap(&table[p], &table[q]) || !get_pdp(0, p) || !get_pdp(0, q)) continue;
      const uint64_t from = std::max(table[p].start, table[q].start);
      const uint64_t to = std::min(end_of(table[p]), end_of(table[q]));
      if (overlay->holds_any(from + s_diskOffset[0], to - from)) {
        std::fprintf(stderr, "recorder_disk: partitions %d and %d overlap and sectors they share were written\n", p, q);
        std::abort();
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = disk_fd();
  orvane_fuzz::Reader in(data, size);
  uint64_t area = in.u32();
  if (area < 64) area = 64;
  uint64_t offset = in.u32() & 0xFFFFF;
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>((offset + area) * kSector)) != 0) std::abort();
  if (offset != 0) {
    uint8_t mbr[kSector] = {};
    for (int i = 0; i < 4; ++i) mbr[454 + i] = static_cast<uint8_t>(offset >> (8 * i));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    put_sector(fd, 0, mbr, sizeof mbr);
  }
  while (in.left() >= 6) {
    const uint64_t sector = in.u32() % area;
    size_t n = 0;
    const uint8_t* bytes = in.take(in.u16() % (kSector + 1), &n);
    put_sector(fd, offset + sector, bytes, n);
  }

  vyr_host_overlay_clear_all();
  disk_scan();
  check_shared_sectors_unwritten();

  for (unsigned p = 0; p < 4; ++p) {
    CFSFile cal;
    char path[40];
    std::snprintf(path, sizeof path, "/mnt/idea%u/WorkDirectory", p);
    if (!cal.Open(path, 0)) continue;
    static uint8_t buf[3328];
    cal.Read(buf, sizeof buf);
    cal.Close();
  }

  // Every day of the calendar, those of damaged dates (month 0 or 13-15,
  // day 0) included.
  unsigned listings = 0;
  for (unsigned p = 0; p < kCalendarPartitions && listings < kMaxListings; ++p)
    for (unsigned y = 2000; y < 2000 + kCalendarYears && listings < kMaxListings; ++y)
      for (unsigned m = 0; m <= 15 && listings < kMaxListings; ++m)
        for (unsigned d = 0; d <= 31 && listings < kMaxListings; ++d) {
          const uint32_t channels = record_calendar_channels(g_calendar, p, y, m, d);
          for (unsigned c = 0; c < kCalendarChannels && listings < kMaxListings; ++c)
            if (channels & (1u << c)) {
              list_day(p, y, m, d, c);
              ++listings;
            }
        }
  return 0;
}

namespace {

// The non-zero sectors of a built image as records of the input format.
std::vector<uint8_t> seed_of(const orvane_test::DiskImage& img, uint64_t area) {
  char tmpl[] = "/tmp/recfs_fuzz_seed_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) std::abort();
  close(fd);
  img.write(tmpl);
  std::vector<uint8_t> out;
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(area));
  put32(static_cast<uint32_t>(img.area_offset()));
  const int rfd = open(tmpl, O_RDONLY | O_CLOEXEC);
  off_t pos = 0;
  const off_t end = lseek(rfd, 0, SEEK_END);
  uint8_t sec[kSector];
  while (pos < end) {
    const off_t at = lseek(rfd, pos, SEEK_DATA);
    if (at < 0) break;
    off_t hole = lseek(rfd, at, SEEK_HOLE);
    if (hole < 0) hole = end;
    for (off_t s = at / static_cast<off_t>(kSector) * static_cast<off_t>(kSector); s < hole; s += kSector) {
      if (pread(rfd, sec, kSector, s) != static_cast<ssize_t>(kSector)) break;
      size_t n = kSector;
      while (n > 0 && sec[n - 1] == 0) --n;
      const uint64_t drive = static_cast<uint64_t>(s) / kSector;
      if (n == 0 || drive < img.area_offset()) continue;
      put32(static_cast<uint32_t>(drive - img.area_offset()));
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(static_cast<uint8_t>(n >> 8));
      out.insert(out.end(), sec, sec + n);
    }
    pos = hole;
  }
  close(rfd);
  unlink(tmpl);
  return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() {
  using namespace orvane_test;
  const uint32_t t10 = packed_time(2014, 5, 6, 10, 0, 0);
  std::vector<std::vector<uint8_t>> seeds;
  {
    // One partition, two channels, a recording with a header block, a
    // second lap with a collision list and a user-data item.
    constexpr uint64_t kArea = 200'000;
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, 64);
    const uint32_t rev = p.layout().rev_clus;
    p.recording({.chain = {rev, rev + 2, rev + 4}, .channel = 0, .start_time = t10,
                 .end_time = packed_time_add(t10, 600), .end_length = 3, .up_cluster_no = 1,
                 .tqen_length = 1024, .stamp = false})
        .recording({.chain = {rev + 1, rev + 3}, .channel = 1, .stream_type = 1, .start_time = t10,
                    .end_time = packed_time_add(t10, 400), .stamp = false})
        .recording({.first_cluster = rev + 5, .clusters = 3, .channel = 0, .start_time = packed_time_add(t10, -3600),
                    .end_time = packed_time_add(t10, -3000), .stamp = false})
        .collisions({rev + 5})
        .ud_item({.index = 1, .card = "12ab", .kind = 2, .first_cluster = rev});
    seeds.push_back(seed_of(img, kArea));
  }
  {
    // Behind an MBR, two partitions; the second was left open by a power loss.
    constexpr uint64_t kArea = 400'000;
    DiskImage img(kArea);
    img.mbr(63).version();
    PartitionSpec& a = img.partition(0, 0, kArea / 2, 128);
    a.recording({.first_cluster = a.layout().rev_clus, .clusters = 2, .start_time = t10,
                 .end_time = packed_time_add(t10, 20), .stamp = false});
    PartitionSpec& b = img.partition(1, kArea / 2, kArea / 2, 128);
    b.recording({.first_cluster = b.layout().rev_clus, .clusters = 4, .channel = 3, .start_time = t10,
                 .end_time = packed_time_add(t10, 80), .open = true, .stamp = false})
        .status(0);
    seeds.push_back(seed_of(img, kArea));
  }
  {
    // Damaged items: a day whose first recording starts in month 13 (its
    // end does not), a recording dated month 13 throughout, and a chain
    // that a continuation item ends early.
    constexpr uint64_t kArea = 200'000;
    DiskImage img(kArea);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kArea, 64);
    const uint32_t rev = p.layout().rev_clus;
    // 8 clusters of 32 KB: long enough for the calendar, whose days the
    // listings walk.
    for (uint32_t k = 0; k < 3; ++k)
      p.recording({.first_cluster = rev + 8 * k, .clusters = 8, .channel = 1,
                   .start_time = packed_time_add(t10, 600 * k), .end_time = packed_time_add(t10, 600 * k + 300),
                   .end_length = 64, .stamp = false});
    p.recording({.first_cluster = rev + 24, .clusters = 8, .channel = 2, .start_time = packed_time(2014, 13, 6, 11),
                 .end_time = packed_time(2014, 13, 6, 11, 10), .end_length = 64, .stamp = false});
    const uint32_t month13 = packed_time(2014, 13, 6, 10, 0, 0);
    const uint8_t start[4] = {uint8_t(month13), uint8_t(month13 >> 8), uint8_t(month13 >> 16),
                              uint8_t(month13 >> 24)};
    img.put(p.layout().dir_off + rev / 16, (rev % 16) * 32 + 12, start, 4);
    const uint8_t open[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    img.put(p.layout().dir_off + (rev + 12) / 16, ((rev + 12) % 16) * 32 + 8, open, 4);
    seeds.push_back(seed_of(img, kArea));
  }
  {
    // Two partitions with a recording each; the table entry of partition 0
    // moved inside partition 1, or over its directory: a partition whose
    // entry overlaps another's.
    constexpr uint64_t kPart = 60'000;
    DiskImage img(2 * kPart);
    img.version();
    for (int i = 0; i < 2; ++i) {
      PartitionSpec& p = img.partition(i, kPart * i, kPart, 32);
      p.recording({.first_cluster = p.layout().rev_clus, .clusters = 16, .channel = uint8_t(i), .start_time = t10,
                   .end_time = packed_time_add(t10, 600), .stamp = false});
    }
    for (uint64_t start : {uint64_t{20'000}, uint64_t{59'990}}) {
      DiskImage bad = img;
      bad.table_entry(0, start, kPart);
      seeds.push_back(seed_of(bad, 2 * kPart));
    }
  }
  {
    // An old version block that start-up converts, and an empty disk.
    constexpr uint64_t kArea = 100'000;
    DiskImage img(kArea);
    img.version("VYR0.3", 'x', 'y');
    PartitionSpec& p = img.partition(0, 0, kArea, 64);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 2, .start_time = t10,
                 .end_time = packed_time_add(t10, 30), .stamp = false});
    seeds.push_back(seed_of(img, kArea));
    DiskImage blank(kArea);
    blank.version();
    seeds.push_back(seed_of(blank, kArea));
  }
  return seeds;
}
