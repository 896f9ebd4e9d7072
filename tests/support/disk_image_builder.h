// tests/support/disk_image_builder.h -- byte-level recorder-disk images for tests.
//
// Builds a recorder disk image byte by byte from the disk layout,
// with its own offset tables and arithmetic (it deliberately uses none of the
// library's record types, so a fault in the library cannot hide in a fixture
// made with the same code).  Images are written as sparse files: only the
// sectors that hold something are written, so a 3 GiB image costs a few
// kilobytes on disk.
//
//   using namespace orvane_test;
//   DiskImage img(2'000'000);                        // file-system area of 2,000,000 sectors
//   img.version();                                   // "VYR0.4" + "QY" at sector 0
//   PartitionSpec& p = img.partition(0, 0, 2'000'000, 8);  // entry 0, formatted layout, 8 sectors/cluster
//   p.recording({.first_cluster = p.layout().rev_clus, .clusters = 3, .channel = 2,
//                .start_time = packed_time(2014, 5, 6, 10, 0, 0),
//                .end_time = packed_time(2014, 5, 6, 10, 5, 0), .end_length = 4});
//   img.write(dir + "/disk.img");
//
// Every data sector of a recording's clusters is stamped (stamp_sector) with
// the partition start, the cluster and the sector inside the cluster, so a
// read can be checked byte for byte against expected_data_sector().
//
// Sector numbers given to DiskImage are relative to the file-system area
// (the version block is sector 0) unless a name says "drive"; with mbr(S)
// the area begins at drive sector S and sector 0 of the drive holds an MBR.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane_test {

constexpr uint32_t kSectorSize = 512;
using SectorBytes = std::array<uint8_t, kSectorSize>;

// Packed local date-time: bits 26-31 year - 2000, 22-25 month, 17-21 day,
// 12-16 hour, 6-11 minute, 0-5 second.
uint32_t packed_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// t plus `seconds` (calendar arithmetic, independent of the library).
uint32_t packed_time_add(uint32_t t, int64_t seconds);

// The layout that formatting a partition of `sectors` sectors with `spc`
// sectors per cluster produces (offsets from the partition start).
struct PartitionLayout {
  uint64_t sectors = 0;
  uint32_t spc = 0;
  uint64_t x = 0, x_up = 0;      // clusters if all were data; rounded up to 49,152
  uint32_t dir_size = 0;         // sectors of one directory copy
  uint32_t dir_off = 187;
  uint32_t second_dir = 0;
  uint32_t index_off = 0;
  uint32_t index_size = 0;
  uint32_t data_off = 0;
  uint32_t rev_clus = 0;
  uint32_t total_clus = 0;
  uint32_t ud_off = 0;
  uint32_t region1_start = 0, region1_size = 0, region2_start = 0, region2_size = 0;
};
PartitionLayout format_layout(uint64_t sectors, uint32_t spc);

// Descriptor byte offsets (inside the 336-byte record at partition start + 24).
namespace desc {
enum : unsigned {
  alt_cluster = 4, wrap_count = 8, status = 12, start_time1 = 16, end_time1 = 20, current_cluster = 24,
  start_cluster2 = 28, end_cluster2 = 32, start_time2 = 36, end_time2 = 40, bytes_per_sector = 44,
  sec_per_clus = 48, rev_clus = 56, index_off = 60, temp_off = 64, dir_off = 68, data_off = 72,
  total_clus = 76, error_clusters = 80, driver_type = 84, ud_off = 88, ud_item_size = 92, ud_capacity = 96,
  ud_first_item = 100, ud_last_item = 104, disk_no = 108, saved_cluster = 112, index_synced_cluster = 116,
  second_dir = 136, part = 140, region1_start = 144, region1_size = 148, error = 152, collision_sec = 156,
  collision_num = 160, collision_cur = 164, region2_start = 184, region2_size = 188, start_sector = 224,
  magic = 328,
};
}  // namespace desc

// One recording: a chain of clusters with directory items, index bytes and
// stamped data.  Times of the clusters are spread evenly over start..end.
struct Recording {
  uint32_t first_cluster = 0;      // with `clusters`: consecutive clusters from here
  uint32_t clusters = 1;
  std::vector<uint32_t> chain = {};  // explicit cluster chain (overrides the two above), e.g. across a wrap
  uint8_t channel = 0;             // 0-based
  uint8_t av = 1;                  // 0 still pictures, 1 video
  uint8_t alarm = 0;               // file type 0-4
  uint8_t stream_type = 0;
  uint8_t repeat_no = 0;
  uint32_t start_time = 0;         // packed
  uint32_t end_time = 0;           // packed
  uint16_t end_length = 0;         // sectors of data in the last cluster
  uint16_t header_sectors = 0;     // header_sectors of the first item
  uint32_t up_cluster_no = 0;      // the first item's up value (ring index or previous cluster)
  bool open = false;               // the last cluster's down is 0xFFFFFFFF (still being written)
  bool continues = false;          // first cluster flagged 3 (continues an earlier recording)
  uint32_t tqen_length = 0;        // non-zero: the first data sector begins "TQEN" + this length
  bool stamp = true;               // stamp the data sectors of every cluster
};

// One user-data ring item.
struct UdEntry {
  uint32_t index = 1;              // ring index (slot 0 is never used)
  std::string card = {};           // up to 20 hex digits, first digit = low half of byte 0
  uint8_t kind = 0;
  uint8_t generation = 0;
  uint32_t first_cluster = 0;
};

class PartitionSpec {
 public:
  PartitionSpec(uint64_t start, uint64_t sectors, uint32_t spc);

  const PartitionLayout& layout() const { return layout_; }
  uint64_t start() const { return start_; }
  uint64_t sectors() const { return sectors_; }
  // First area sector of cluster c's data.
  uint64_t cluster_sector(uint32_t c) const { return start_ + layout_.data_off + uint64_t(c) * layout_.spc; }

  PartitionSpec& recording(const Recording& r);
  PartitionSpec& ud_item(const UdEntry& u);
  // Collision list entries; collision_num = size, collision_cur = cur (default: all in section 1).
  PartitionSpec& collisions(const std::vector<uint32_t>& list, int cur = -1);
  // Descriptor fields set after the defaults (offsets from namespace desc).
  PartitionSpec& desc_u32(unsigned offset, uint32_t value);
  PartitionSpec& desc_u8(unsigned offset, uint8_t value);
  PartitionSpec& status(uint32_t v) { return desc_u32(desc::status, v); }
  PartitionSpec& driver_type(uint32_t v) { return desc_u32(desc::driver_type, v); }
  PartitionSpec& current_cluster(uint32_t v) { return desc_u32(desc::current_cluster, v); }
  PartitionSpec& without_magic() { magic_ = false; return *this; }
  PartitionSpec& without_descriptor() { descriptor_ = false; return *this; }
  // Leaves the directory, index and ring areas all zero (no reserved marks).
  PartitionSpec& unformatted_areas() { mark_reserved_ = false; return *this; }

 private:
  friend class DiskImage;
  void render(std::map<uint64_t, SectorBytes>& out) const;

  uint64_t start_, sectors_;
  PartitionLayout layout_;
  std::vector<Recording> recordings_;
  std::vector<UdEntry> ud_;
  std::vector<uint32_t> collisions_;
  int collision_cur_ = -1;
  std::vector<std::pair<unsigned, uint32_t>> u32_pokes_;
  std::vector<std::pair<unsigned, uint8_t>> u8_pokes_;
  bool magic_ = true, descriptor_ = true, mark_reserved_ = true;
};

class DiskImage {
 public:
  // Copyable: a copy is an independent image description.
  // `area_sectors`: size of the file-system area; the image is
  // fs_offset + area_sectors sectors long unless image_sectors() says otherwise.
  explicit DiskImage(uint64_t area_sectors);

  // Version block: `text` (up to 7 bytes, zero-padded, so "VYR0.4" gives
  // "VYR0.4\0") and the two flag bytes at 510-511.
  DiskImage& version(const std::string& text = "VYR0.4", char flag0 = 'Q', char flag1 = 'Y');
  // Drive sector 0 becomes an MBR whose first entry starts at `start`; the
  // file-system area moves there.
  DiskImage& mbr(uint32_t start);
  // A raw MBR entry (0-3) in drive sector 0; does not move the area.  Use with
  // area_at() to place the file system in another entry's partition.
  DiskImage& mbr_entry(int i, uint32_t start, uint32_t sectors, uint8_t type = 0x83);
  DiskImage& area_at(uint64_t drive_sector);
  // A partition-table entry (start, sectors, desc 24, valid 1) with a
  // formatted partition behind it; returns the partition for further detail.
  PartitionSpec& partition(int index, uint64_t start, uint64_t sectors, uint32_t spc = 8);
  // Raw partition-table entry only (no partition contents).
  DiskImage& table_entry(int index, uint64_t start, uint64_t sectors, uint32_t desc = 24, uint32_t valid = 1);
  // Old-form entry: valid 1, sectors 0, desc = disk sector of the descriptor.
  DiskImage& legacy_entry(int index, uint32_t desc_sector);
  // Header words of the table (36: 0, 40: 3, 44: 0x789abcde, 48: 3, 52: 1).
  DiskImage& table_header();
  // Raw bytes at an area sector / a drive sector (applied last, in order).
  DiskImage& put(uint64_t sector, unsigned offset, const void* bytes, size_t n);
  DiskImage& put_drive(uint64_t drive_sector, unsigned offset, const void* bytes, size_t n);
  // Final length of the image in sectors (shorter: a truncated image).
  DiskImage& image_sectors(uint64_t n);

  uint64_t area_offset() const { return area_offset_; }
  uint64_t total_sectors() const;
  PartitionSpec& part(int index) { return parts_[index].value(); }
  const PartitionSpec& part(int index) const { return parts_[index].value(); }
  // The 512 bytes the written image holds at a drive sector (zeros past the end).
  SectorBytes drive_sector(uint64_t s) const;
  // Writes the image as a sparse file (created or truncated), mode 0644.
  void write(const std::string& path) const;

 private:
  std::map<uint64_t, SectorBytes> render() const;  // drive sector -> bytes (non-zero sectors)

  struct Poke {
    uint64_t drive_sector;
    unsigned offset;
    std::vector<uint8_t> bytes;
  };
  uint64_t area_sectors_;
  uint64_t area_offset_ = 0;
  int64_t image_sectors_ = -1;
  bool version_ = false;
  std::string version_text_;
  char flags_[2] = {0, 0};
  struct MbrEntry {
    bool used = false;
    uint32_t start = 0, sectors = 0;
    uint8_t type = 0;
  } mbr_[4];
  bool table_header_ = false;
  struct TableEntry {
    bool used = false;
    uint64_t start = 0, sectors = 0;
    uint32_t desc = 0, valid = 0;
  } table_[4];
  std::optional<PartitionSpec> parts_[4];
  std::vector<Poke> pokes_;
};

// The stamp of data sector `sector_in_cluster` of `cluster` of the partition
// starting at area sector `part_start`: "DATA", cluster, sector, partition
// start, then a pattern from all three.
SectorBytes expected_data_sector(uint64_t part_start, uint32_t cluster, uint32_t sector_in_cluster);

}  // namespace orvane_test
