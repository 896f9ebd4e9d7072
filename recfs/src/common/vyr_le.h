// recfs/src/common/vyr_le.h -- little-endian field access for on-disk records.
//
// Every on-disk record of the recording file system is read and written
// field by field at its byte offset with these helpers (never by laying a
// struct over the bytes).  `p` points at the start of the record; `off` is
// the field's byte offset inside it.  No alignment is required.
#pragma once

#include <cstdint>

inline uint16_t vyr_get_u16(const uint8_t* p, unsigned off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline uint32_t vyr_get_u32(const uint8_t* p, unsigned off) {
  return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8) |
         (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline uint64_t vyr_get_u64(const uint8_t* p, unsigned off) {
  return static_cast<uint64_t>(vyr_get_u32(p, off)) | (static_cast<uint64_t>(vyr_get_u32(p, off + 4)) << 32);
}
inline void vyr_put_u16(uint8_t* p, unsigned off, uint16_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void vyr_put_u32(uint8_t* p, unsigned off, uint32_t v) {
  p[off] = static_cast<uint8_t>(v);
  p[off + 1] = static_cast<uint8_t>(v >> 8);
  p[off + 2] = static_cast<uint8_t>(v >> 16);
  p[off + 3] = static_cast<uint8_t>(v >> 24);
}
inline void vyr_put_u64(uint8_t* p, unsigned off, uint64_t v) {
  vyr_put_u32(p, off, static_cast<uint32_t>(v));
  vyr_put_u32(p, off + 4, static_cast<uint32_t>(v >> 32));
}
