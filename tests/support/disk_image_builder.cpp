// Byte-level recorder-disk images for tests (see disk_image_builder.h).
#include "tests/support/disk_image_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace orvane_test {

namespace {

// Fixed positions of the format.
constexpr uint64_t kVersionSector = 0;
// Area sector that DiskImage::render fills with the optional table header and the four 64-byte
// partition-table entries.
constexpr uint64_t kTableSector = 20;
// Sector offset from a partition's start of its descriptor record; render also writes this value
// into the descriptor's temp_off field.
constexpr uint32_t kDescOffset = 24;
// Sector offset from a partition's start of the collision list, at most 128 little-endian words
// (exactly one 512-byte sector); collision_sec points here.
constexpr uint32_t kCollisionOffset = 28;
constexpr uint32_t kDirStart = 187;
constexpr uint32_t kMagic = 0x789abcde;
// The user-data ring begins this many sectors after the data area, so ud_off = data_off + 40960.
constexpr uint32_t kUdGap = 40960;
constexpr uint32_t kUdCapacity = 2621440;

// Little-endian writers, independent of host byte order: le32(p, 0x11223344) stores 44 33 22 11.
void le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Low word first, then high word.
void le64(uint8_t* p, uint64_t v) {
  le32(p, uint32_t(v));
  le32(p + 4, uint32_t(v >> 32));
}

// Returns the sector for s, inserting a zero-filled one on first use; the map holds only touched
// sectors, which keeps the written image sparse. References stay valid because std::map insertion
// does not move existing nodes.
SectorBytes& at(std::map<uint64_t, SectorBytes>& m, uint64_t s) {
  auto it = m.find(s);
  if (it == m.end()) {
    SectorBytes z{};
    it = m.emplace(s, z).first;
  }
  return it->second;
}

// Rounds up to a multiple of 256: 18619 becomes 18688, while 37120 stays 37120.
uint64_t up256(uint64_t x) { return (x + 255) / 256 * 256; }

// Accepts either letter case; any other character throws, aborting the whole render.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("card digit is not hexadecimal");
}

}  // namespace

// Each field is masked to its width, so out-of-range values wrap silently; only years 2000-2063
// survive a round trip.
uint32_t packed_time(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t(year - 2000) & 0x3F) << 26 | (uint32_t(month) & 0xF) << 22 | (uint32_t(day) & 0x1F) << 17 |
         (uint32_t(hour) & 0x1F) << 12 | (uint32_t(minute) & 0x3F) << 6 | (uint32_t(second) & 0x3F);
}

namespace {
// Reads the packed fields as UTC through timegm, so no local time zone enters the differences
// taken from it; tm_year counts from 1900 (hence +100) and tm_mon from 0.
int64_t packed_to_utc(uint32_t t) {
  struct tm tm {};
  tm.tm_year = int((t >> 26) & 0x3F) + 100;
  tm.tm_mon = int((t >> 22) & 0xF) - 1;
  tm.tm_mday = int((t >> 17) & 0x1F);
  tm.tm_hour = int((t >> 12) & 0x1F);
  tm.tm_min = int((t >> 6) & 0x3F);
  tm.tm_sec = int(t & 0x3F);
  return int64_t(timegm(&tm));
}
}  // namespace

// Calendar carries happen in the time_t round trip: 2014-05-31 23:59:30 plus 60 seconds gives
// 2014-06-01 00:00:30.
uint32_t packed_time_add(uint32_t t, int64_t seconds) {
  time_t u = static_cast<time_t>(packed_to_utc(t) + seconds);
  struct tm out {};
  gmtime_r(&u, &out);
  return packed_time(out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec);
}

// Worked example, S = 2,000,000 and spc = 8: x 250000, x_up 294912, dir_size 18432, second_dir
// up256(18619) = 18688, index_off 37120, index_size 576, data_off up256(37696) = 37888, rev_clus
// 40000 / 8 = 5000, total_clus 245264, ud_off 78848.
PartitionLayout format_layout(uint64_t S, uint32_t spc) {
  PartitionLayout L;
  L.sectors = S;
  L.spc = spc;
  // Zero spc leaves every derived field at its default instead of dividing by zero.
  if (spc == 0) return L;
  L.x = S / spc;
  L.x_up = (L.x + 49151) / 49152 * 49152;
  L.dir_size = uint32_t(L.x_up / 16);
  L.dir_off = kDirStart;
  L.second_dir = uint32_t(up256(kDirStart + L.x_up / 16));
  L.index_off = uint32_t(up256(uint64_t(L.second_dir) + L.dir_size));
  L.index_size = uint32_t(L.x_up / 512);
  L.data_off = uint32_t(up256(uint64_t(L.index_off) + L.index_size));
  // Reserved space is 2% of the partition capped at 262144 sectors, truncated to whole clusters.
  L.rev_clus = uint32_t(std::min<uint64_t>(S / 50, 262144) / spc);
  // Zero when the partition ends before its data area.
  L.total_clus = S > L.data_off ? uint32_t((S - L.data_off) / spc) : 0;
  L.ud_off = L.data_off + kUdGap;
  uint64_t R = uint64_t(L.rev_clus) * spc;
  // Each region is set only when the reserved sectors exceed it; in the 2,000,000-sector example R
  // is 40000, so region1 is set and region2 stays zero.
  if (R > 16384) {
    L.region1_start = L.data_off;
    L.region1_size = 16384;
  }
  if (R > 40960) {
    L.region2_start = L.data_off + 20480;
    L.region2_size = 20480;
  }
  return L;
}

// Byte i starts as (cluster*131 + sec*17 + low 32 bits of part_start*7 + i) mod 256, then bytes
// 0-19 are overwritten by the header; for cluster 5000, sector 0, start 0, byte 20 is 172.
SectorBytes expected_data_sector(uint64_t part_start, uint32_t cluster, uint32_t sec) {
  SectorBytes b;
  for (uint32_t i = 0; i < kSectorSize; ++i)
    b[i] = uint8_t(cluster * 131u + sec * 17u + uint32_t(part_start) * 7u + i);
  memcpy(b.data(), "DATA", 4);
  le32(b.data() + 4, cluster);
  le32(b.data() + 8, sec);
  le64(b.data() + 12, part_start);
  return b;
}

// ---------------- PartitionSpec ----------------

PartitionSpec::PartitionSpec(uint64_t start, uint64_t sectors, uint32_t spc)
    : start_(start), sectors_(sectors), layout_(format_layout(sectors, spc)) {}

// Stored as given; nothing is checked until render.
PartitionSpec& PartitionSpec::recording(const Recording& r) {
  recordings_.push_back(r);
  return *this;
}

PartitionSpec& PartitionSpec::ud_item(const UdEntry& u) {
  ud_.push_back(u);
  return *this;
}

// A negative cur makes render report the list size (capped at 128) as collision_cur.
PartitionSpec& PartitionSpec::collisions(const std::vector<uint32_t>& list, int cur) {
  collisions_ = list;
  collision_cur_ = cur;
  return *this;
}

// Applied after all descriptor defaults, in call order, so a later poke at the same offset wins.
PartitionSpec& PartitionSpec::desc_u32(unsigned offset, uint32_t value) {
  u32_pokes_.emplace_back(offset, value);
  return *this;
}

PartitionSpec& PartitionSpec::desc_u8(unsigned offset, uint8_t value) {
  u8_pokes_.emplace_back(offset, value);
  return *this;
}

// Writes into area-sector keys: reserved marks first, then recordings (whose items replace any
// 0xFE mark on their clusters), user-data items, collisions, the descriptor, and the pokes last.
void PartitionSpec::render(std::map<uint64_t, SectorBytes>& m) const {
  const PartitionLayout& L = layout_;
  const uint64_t base = start_;
  // Sixteen 32-byte items per sector: cluster 5000 sits in sector dir_area + 312 at byte 256.
  auto dir_item = [&](uint64_t dir_area, uint32_t c) -> uint8_t* {
    return at(m, base + dir_area + c / 16).data() + (c % 16) * 32;
  };
  // One index byte per cluster, 512 per sector.
  auto index_byte = [&](uint32_t c) -> uint8_t& { return at(m, base + L.index_off + c / 512)[c % 512]; };

  // Reserved clusters: dir_flag 0xFE in both copies, index flag 3.
  if (mark_reserved_) {
    for (uint32_t c = 0; c < L.rev_clus; ++c) {
      dir_item(L.dir_off, c)[1] = 0xFE;
      dir_item(L.second_dir, c)[1] = 0xFE;
      if (L.index_off) index_byte(c) = 3;
    }
  }

  uint32_t max_cluster = 0;
  uint32_t first_time = 0, last_time = 0;
  for (const Recording& r : recordings_) {
    std::vector<uint32_t> chain = r.chain;
    // Without an explicit chain, consecutive clusters are built; clusters = 0 leaves it empty and
    // the recording is skipped.
    if (chain.empty())
      for (uint32_t k = 0; k < r.clusters; ++k) chain.push_back(r.first_cluster + k);
    if (chain.empty()) continue;
    const uint32_t n = uint32_t(chain.size());
    // Seconds between start and end, measured with the calendar.
    const int64_t total = (r.start_time && r.end_time) ? packed_to_utc(r.end_time) - packed_to_utc(r.start_time) : 0;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t c = chain[k];
      max_cluster = std::max(max_cluster, c);
      uint8_t* d = dir_item(L.dir_off, c);
      memset(d, 0, 32);
      const bool first = k == 0, last = k == n - 1;
      // Integer division spreads the span: 300 s over 3 clusters gives the second item 100..200 s
      // and the third 200..300 s after start; the first item keeps the whole recording's start and
      // end.
      uint32_t cs = r.start_time ? packed_time_add(r.start_time, total * k / n) : 0;
      uint32_t ce = r.start_time ? packed_time_add(r.start_time, total * (k + 1) / n) : 0;
      d[0] = r.alarm;
      // First item 2, or 3 when continuing; later items 1.
      d[1] = first ? (r.continues ? 3 : 2) : 1;
      // First item holds the number of clusters that follow; later items their position in the
      // chain.
      le16(d + 2, uint16_t(first ? n - 1 : k));
      le32(d + 4, first ? r.up_cluster_no : chain[k - 1]);
      // The last item's down is 0, or 0xFFFFFFFF while still open.
      le32(d + 8, last ? (r.open ? 0xFFFFFFFFu : 0u) : chain[k + 1]);
      le32(d + 12, first ? r.start_time : cs);
      le32(d + 16, first ? r.end_time : (last ? r.end_time : ce));
      le16(d + 20, first ? r.header_sectors : 0);
      le16(d + 22, (first || last) ? r.end_length : 0);
      le32(d + 24, chain[0]);
      d[29] = r.stream_type;
      d[30] = r.repeat_no;
      // Channel above 63 loses its high bits in the byte.
      d[31] = uint8_t((r.channel << 2) | (r.av & 3));
      if (L.index_off) {
        // Index byte: channel shifted left two, flag 2 for a first cluster, 1 for a continuing
        // first cluster, 0 otherwise.
        uint8_t flag = first ? (r.continues ? 1 : 2) : 0;
        index_byte(c) = uint8_t((r.channel << 2) | flag);
      }
      if (r.stamp) {
        // cluster_sector already includes start_, so no base is added here.
        for (uint32_t s = 0; s < L.spc; ++s)
          at(m, cluster_sector(c) + s) = expected_data_sector(start_, c, s);
      }
    }
    // Runs after stamping, so "TQEN" and the length replace the "DATA" tag of the first sector.
    if (r.tqen_length) {
      SectorBytes& s0 = at(m, cluster_sector(chain[0]));
      memcpy(s0.data(), "TQEN", 4);
      le32(s0.data() + 4, r.tqen_length);
    }
    // Earliest non-zero start and latest end over all recordings, for the descriptor's time
    // fields.
    if (r.start_time && (first_time == 0 || r.start_time < first_time)) first_time = r.start_time;
    if (r.end_time > last_time) last_time = r.end_time;
  }

  for (const UdEntry& u : ud_) {
    // Thirty-two 16-byte items per sector: index 33 lands in sector ud_off + 1 at byte 16.
    uint8_t* p = at(m, base + L.ud_off + u.index / 32).data() + (u.index % 32) * 16;
    memset(p, 0, 16);
    // Even digits fill the low half, odd the high half: "1A" gives byte 0 = 0xA1; digits past 20
    // are ignored.
    for (size_t k = 0; k < u.card.size() && k < 20; ++k) {
      int v = hex_digit(u.card[k]);
      p[k / 2] = uint8_t((k & 1) ? (p[k / 2] | (v << 4)) : (p[k / 2] | v));
    }
    p[10] = u.kind;
    p[11] = u.generation;
    le32(p + 12, u.first_cluster);
  }

  if (!collisions_.empty()) {
    SectorBytes& s = at(m, base + kCollisionOffset);
    for (size_t i = 0; i < collisions_.size() && i < 128; ++i) le32(s.data() + 4 * i, collisions_[i]);
  }

  // Without a descriptor the pokes are skipped as well.
  if (!descriptor_) return;
  SectorBytes& s = at(m, base + kDescOffset);
  uint8_t* p = s.data();
  le32(p + desc::status, 0xAA);
  le32(p + desc::start_time1, first_time);
  le32(p + desc::end_time1, last_time);
  // current, saved and index-synced clusters all take the highest cluster used, zero with no
  // recordings.
  le32(p + desc::current_cluster, max_cluster);
  le32(p + desc::bytes_per_sector, 512);
  le32(p + desc::sec_per_clus, L.spc);
  le32(p + desc::rev_clus, L.rev_clus);
  le32(p + desc::index_off, L.index_off);
  le32(p + desc::temp_off, kDescOffset);
  le32(p + desc::dir_off, L.dir_off);
  le32(p + desc::data_off, L.data_off);
  le32(p + desc::total_clus, L.total_clus);
  le32(p + desc::ud_off, L.ud_off);
  le32(p + desc::ud_item_size, 16);
  le32(p + desc::ud_capacity, kUdCapacity);
  // First and last ring item are 1 whatever ud_ holds.
  le32(p + desc::ud_first_item, 1);
  le32(p + desc::ud_last_item, 1);
  le32(p + desc::saved_cluster, max_cluster);
  le32(p + desc::index_synced_cluster, max_cluster);
  le32(p + desc::second_dir, L.second_dir);
  le32(p + desc::region1_start, L.region1_start);
  le32(p + desc::region1_size, L.region1_size);
  le32(p + desc::region2_start, L.region2_start);
  le32(p + desc::region2_size, L.region2_size);
  le32(p + desc::collision_sec, kCollisionOffset);
  le32(p + desc::collision_num, uint32_t(std::min<size_t>(collisions_.size(), 128)));
  le32(p + desc::collision_cur,
       collision_cur_ >= 0 ? uint32_t(collision_cur_) : uint32_t(std::min<size_t>(collisions_.size(), 128)));
  le64(p + desc::start_sector, start_);
  if (magic_) le32(p + desc::magic, kMagic);
  for (const auto& w : u32_pokes_) le32(p + w.first, w.second);
  for (const auto& b : u8_pokes_) p[b.first] = b.second;
}

// ---------------- DiskImage ----------------

DiskImage::DiskImage(uint64_t area_sectors) : area_sectors_(area_sectors) {}

// Truncated to 7 bytes; render zeroes bytes 0-6 before copying.
DiskImage& DiskImage::version(const std::string& text, char flag0, char flag1) {
  version_ = true;
  version_text_ = text.substr(0, 7);
  flags_[0] = flag0;
  flags_[1] = flag1;
  return *this;
}

DiskImage& DiskImage::mbr(uint32_t start) {
  // The entry's sector count is the area size clamped to 32 bits.
  mbr_entry(0, start, uint32_t(std::min<uint64_t>(area_sectors_, 0xFFFFFFFFu)));
  return area_at(start);
}

DiskImage& DiskImage::mbr_entry(int i, uint32_t start, uint32_t sectors, uint8_t type) {
  mbr_[i].used = true;
  mbr_[i].start = start;
  mbr_[i].sectors = sectors;
  mbr_[i].type = type;
  return *this;
}

DiskImage& DiskImage::area_at(uint64_t drive_sector) {
  area_offset_ = drive_sector;
  return *this;
}

// Also writes a table entry with desc 24 and valid 1; a second call with the same index replaces
// the earlier partition.
PartitionSpec& DiskImage::partition(int index, uint64_t start, uint64_t sectors, uint32_t spc) {
  table_entry(index, start, sectors);
  parts_[index].emplace(start, sectors, spc);
  return *parts_[index];
}

DiskImage& DiskImage::table_entry(int index, uint64_t start, uint64_t sectors, uint32_t desc, uint32_t valid) {
  table_[index] = TableEntry{true, start, sectors, desc, valid};
  return *this;
}

DiskImage& DiskImage::legacy_entry(int index, uint32_t desc_sector) {
  return table_entry(index, 0, 0, desc_sector, 1);
}

DiskImage& DiskImage::table_header() {
  table_header_ = true;
  return *this;
}

// Translated with the area offset current at call time, so a later area_at() or mbr() does not
// move earlier puts.
DiskImage& DiskImage::put(uint64_t sector, unsigned offset, const void* bytes, size_t n) {
  return put_drive(area_offset_ + sector, offset, bytes, n);
}

DiskImage& DiskImage::put_drive(uint64_t drive_sector, unsigned offset, const void* bytes, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  pokes_.push_back(Poke{drive_sector, offset, std::vector<uint8_t>(b, b + n)});
  return *this;
}

DiskImage& DiskImage::image_sectors(uint64_t n) {
  image_sectors_ = int64_t(n);
  return *this;
}

uint64_t DiskImage::total_sectors() const {
  // A negative image_sectors_ means no explicit length was set.
  return image_sectors_ >= 0 ? uint64_t(image_sectors_) : area_offset_ + area_sectors_;
}

// The area map is shifted by area_offset_ into drive sectors; the MBR and pokes then work in drive
// sectors, pokes last so they override everything.
std::map<uint64_t, SectorBytes> DiskImage::render() const {
  std::map<uint64_t, SectorBytes> area;  // area sectors
  for (const auto& p : parts_)
    if (p) p->render(area);
  if (version_) {
    SectorBytes& v = at(area, kVersionSector);
    memset(v.data(), 0, 7);
    memcpy(v.data(), version_text_.data(), version_text_.size());
    v[510] = uint8_t(flags_[0]);
    v[511] = uint8_t(flags_[1]);
  }
  // The table sector appears only with a header or at least one used entry.
  bool any_entry = table_header_;
  for (const auto& e : table_) any_entry = any_entry || e.used;
  if (any_entry) {
    SectorBytes& t = at(area, kTableSector);
    if (table_header_) {
      memset(t.data(), 0, 56);
      le32(t.data() + 36, 0);
      le32(t.data() + 40, 3);
      le32(t.data() + 44, kMagic);
      le32(t.data() + 48, 3);
      le32(t.data() + 52, 1);
    }
    for (int i = 0; i < 4; ++i) {
      if (!table_[i].used) continue;
      uint8_t* e = t.data() + 56 + 64 * i;
      memset(e, 0, 64);
      le64(e + 0, table_[i].start);
      le64(e + 8, table_[i].sectors);
      le32(e + 28, table_[i].desc);
      le32(e + 56, table_[i].valid);
    }
  }

  std::map<uint64_t, SectorBytes> drive;
  for (auto& kv : area) drive.emplace(area_offset_ + kv.first, kv.second);
  bool any_mbr = false;
  for (const auto& e : mbr_) any_mbr = any_mbr || e.used;
  // With area offset 0 the MBR shares drive sector 0 with the version block and overwrites its
  // flag bytes 510-511.
  if (any_mbr) {
    SectorBytes& s = at(drive, 0);
    for (int i = 0; i < 4; ++i) {
      if (!mbr_[i].used) continue;
      // Entry i at byte 446 + 16*i: type at 4, start at 8, count at 12.
      uint8_t* e = s.data() + 446 + 16 * i;
      e[4] = mbr_[i].type;
      le32(e + 8, mbr_[i].start);
      le32(e + 12, mbr_[i].sectors);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
  }
  for (const Poke& p : pokes_) {
    SectorBytes& s = at(drive, p.drive_sector);
    // Clamped to the sector end; an offset of 512 or more copies nothing.
    size_t n = std::min<size_t>(p.bytes.size(), kSectorSize - std::min<size_t>(p.offset, kSectorSize));
    memcpy(s.data() + p.offset, p.bytes.data(), n);
  }
  return drive;
}

// Renders the whole image on every call; sectors at or past total_sectors() read as zeros even if
// rendered.
SectorBytes DiskImage::drive_sector(uint64_t s) const {
  SectorBytes z{};
  if (s >= total_sectors()) return z;
  auto m = render();
  auto it = m.find(s);
  return it == m.end() ? z : it->second;
}

void DiskImage::write(const std::string& path) const {
  auto m = render();
  const uint64_t total = total_sectors();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create image " + path);
  // ftruncate sets the full length with zero-filled holes, so all-zero sectors need no write.
  bool ok = ftruncate(fd, off_t(total * kSectorSize)) == 0;
  for (const auto& kv : m) {
    // The map is ordered, so the first sector at or past the end stops the loop.
    if (!ok || kv.first >= total) break;
    bool zero = std::all_of(kv.second.begin(), kv.second.end(), [](uint8_t b) { return b == 0; });
    if (zero) continue;
    ok = pwrite(fd, kv.second.data(), kSectorSize, off_t(kv.first * kSectorSize)) == ssize_t(kSectorSize);
  }
  if (close(fd) != 0) ok = false;
  // Any failed step throws after the descriptor is closed; the partly written file stays on disk.
  if (!ok) throw std::runtime_error("cannot write image " + path);
}

}  // namespace orvane_test
