// recfs/src/adapt/stream_math.cpp
#include "recfs/src/adapt/stream_math.h"

#include "recfs/src/common/vyr_format.h"

// A sector that does not parse as a TQEN block announces no header, so the result is 0.
uint16_t tqen_header_sectors(const uint8_t* sector, uint64_t recording_sectors) {
  uint32_t length = 0;
  if (!vyr_tqen_parse(sector, &length)) return 0;
  // The byte length rounds down to whole sectors, so a length of 1000 gives 1 sector.
  uint64_t sectors = length / VYR_SECTOR_SIZE;
  if (sectors > recording_sectors) sectors = recording_sectors;
  // The cap keeps the value within the 16-bit result; the earlier clamp keeps the header from
  // outgrowing the recording.
  if (sectors > 0xFFFFu) sectors = 0xFFFFu;
  return static_cast<uint16_t>(sectors);
}

uint64_t recording_sectors(const VyrDirItem& first_item, uint32_t sec_per_clus) {
  // Widening before the multiply keeps large counts from wrapping. For example, item_num 3, 64
  // sectors per cluster and end_length 10 give 202 sectors.
  return static_cast<uint64_t>(first_item.item_num) * sec_per_clus + first_item.end_length;
}

uint64_t recording_data_bytes(const VyrDirItem& first_item, uint32_t sec_per_clus) {
  uint64_t sectors = recording_sectors(first_item, sec_per_clus);
  uint64_t header = first_item.header_sectors;
  return sectors > header ? (sectors - header) * VYR_SECTOR_SIZE : 0;
}

StreamBounds recording_stream_bounds(uint64_t length_kb, uint32_t header_sectors) {
  StreamBounds b;
  // Testing against kMaxStreamBytes / 1024 first keeps length_kb x 1024 from overflowing; any
  // longer length reports kMaxStreamBytes.
  uint64_t size = length_kb <= kMaxStreamBytes / 1024 ? length_kb * 1024 : kMaxStreamBytes;
  b.file_size = static_cast<uint32_t>(size);
  uint64_t header = static_cast<uint64_t>(header_sectors) * VYR_SECTOR_SIZE;
  b.header_len = static_cast<uint32_t>(header < size ? header : size);
  return b;
}

bool fs_request_bytes(size_t size, size_t count, uint32_t* bytes) {
  // Comparing count with UINT32_MAX / size before multiplying rejects any product above 32 bits
  // without computing it. A size of 0 passes and yields 0 bytes.
  if (size != 0 && count > UINT32_MAX / size) return false;
  *bytes = static_cast<uint32_t>(size * count);
  return true;
}

size_t fs_items_read(size_t bytes, size_t size) { return size ? bytes / size : 0; }

int fs_seek_target(uint32_t pos, StreamBounds bounds, int32_t offset, int origin,
                   uint32_t* target) {
  int64_t t;
  switch (origin) {
    case 0: t = static_cast<int64_t>(bounds.header_len) + offset; break;
    case 1: t = static_cast<int64_t>(pos) + offset; break;
    case 2: t = static_cast<int64_t>(bounds.file_size) + offset; break;
    default: return -1;
  }
  // Staying at pos is accepted even when pos lies outside the bounds. Any other target below
  // header_len or past file_size is refused.
  if (t != pos && (t < bounds.header_len || t > bounds.file_size)) return -1;
  *target = static_cast<uint32_t>(t);
  return 0;
}

uint32_t fs_flush_sectors(uint32_t buf_size, uint32_t buf_pos, uint32_t file_size) {
  if (static_cast<uint64_t>(file_size) >= static_cast<uint64_t>(buf_pos) + buf_size)
    return buf_size / VYR_SECTOR_SIZE;
  uint32_t d = file_size > buf_pos ? file_size - buf_pos : 0;
  // For example, d = 700 gives 1723 / 512 = 3, cleared to 2 sectors, and d = 0 gives 1, cleared to
  // 0.
  return ((d + 1023) / VYR_SECTOR_SIZE) & ~1u;
}
