// recfs/src/adapt/stream_math.h -- the arithmetic of the recorder mount's
// byte stream, apart from any file handle.
//
// A recording's byte stream hides its header block: positions count from
// the start of the recording's data area, the stream starts at header_len,
// and ftell / fseek positions count from there.  The header length comes
// from the disk (a "TQEN" block, then the first directory item), so it is
// clamped to the recording's length before anything uses it, and no size
// computed from it goes below 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recfs/src/dir/vyr_items.h"

// Largest byte length a recording stream reports: positions must fit the
// signed 32-bit results of ftell, so longer recordings are cut here (to a
// whole sector).
constexpr uint32_t kMaxStreamBytes = 0x7FFFFE00u;

// Header sectors announced by a recording's first data sector: 0 unless the
// sector begins with "TQEN"; otherwise the little-endian byte length at
// offset 4 in whole sectors, clamped to the recording's length in sectors
// and to 16 bits.
uint16_t tqen_header_sectors(const uint8_t* sector, uint64_t recording_sectors);

// Length of a recording in sectors from its first directory item:
// item_num x sec_per_clus + end_length.
uint64_t recording_sectors(const VyrDirItem& first_item, uint32_t sec_per_clus);

// Size of a recording's data without its header block (header_sectors of
// the first item), in bytes, as a directory search lists it; 0 when the
// header covers the whole recording.
uint64_t recording_data_bytes(const VyrDirItem& first_item, uint32_t sec_per_clus);

// Bounds of an open recording's stream: file_size = length in KB x 1024
// (at most kMaxStreamBytes), header_len = 512 x header sectors, at most
// file_size.
struct StreamBounds {
  uint32_t file_size;
  uint32_t header_len;
};
StreamBounds recording_stream_bounds(uint64_t length_kb, uint32_t header_sectors);

// Length in bytes of a request of `count` items of `size` bytes; false when
// the product does not fit 32 bits.
bool fs_request_bytes(size_t size, size_t count, uint32_t* bytes);

// Whole items in `bytes` delivered bytes; 0 for an item size of 0.
size_t fs_items_read(size_t bytes, size_t size);

// Target of fseek(offset, origin) on a stream at `pos` with the given
// bounds (for origin 2 the caller passes the freshly read file_size).
// Origin 0 counts from header_len, 1 from pos, 2 from file_size.  A target
// other than pos must lie within header_len..file_size.  Returns 0 and the
// target, or -1 for a bad origin or target.  For the calendar pseudo-file
// pass header_len 0.
int fs_seek_target(uint32_t pos, StreamBounds bounds, int32_t offset, int origin,
                   uint32_t* target);

// Sectors a flush writes from a buffer of buf_size bytes that starts at
// byte buf_pos of a file of file_size bytes: the whole buffer, or, when the
// file ends inside it, its d = file_size - buf_pos data bytes rounded up to
// an even number of sectors (((d + 1023) / 512) rounded down to even;
// 0 when the buffer holds no data of the file).
uint32_t fs_flush_sectors(uint32_t buf_size, uint32_t buf_pos, uint32_t file_size);
