#include "platform/talvex/records.h"

#include <cstring>

namespace talvex {

int32_t readRecordInt(const uint8_t* b, size_t offset) {
  const uint8_t* p = b + offset;
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                 (uint32_t(p[3]) << 24));
}

void writeRecordInt(uint8_t* b, size_t offset, int32_t value) {
  const uint32_t v = uint32_t(value);
  uint8_t* p = b + offset;
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

std::string readRecordText(const uint8_t* b, size_t offset, size_t fieldSize) {
  const uint8_t* p = b + offset;
  size_t n = 0;
  while (n < fieldSize && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void writeRecordText(uint8_t* b, size_t offset, size_t fieldSize, const std::string& text) {
  if (fieldSize == 0) return;
  size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
  // Never keep half of a UTF-8 sequence: when the cut falls inside one, go
  // back to the byte that starts it.
  if (n < text.size()) {
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memset(b + offset, 0, fieldSize);
  std::memcpy(b + offset, text.data(), n);
}

}  // namespace talvex
