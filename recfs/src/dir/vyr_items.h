// recfs/src/dir/vyr_items.h -- per-cluster and per-recording records.
//
//   `VyrDirItem`   32 bytes, one per cluster, 16 per directory sector
//   `VyrIndexItem` 1 byte per cluster (bits 2-7 channel, bits 0-1 flag), 512 per sector
//   `VyrUdItem`    16 bytes, the user-data ring, 32 per sector
//   "TQEN" header block at the start of a recording's first data sector
//
// Items are decoded from and encoded into the bytes of their slot inside a
// sector: pass the sector buffer and the item's byte offset (see
// recfs/src/common/vyr_layout.h for which sector and offset belong to a
// cluster or a ring index).  Encoders write exactly the item's bytes.
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"

// ---- directory item ----
// down_cluster_no of the last cluster of a recording that is still open.
inline constexpr uint32_t VYR_DOWN_CLUSTER_OPEN = 0xFFFFFFFFu;
enum {
  VYR_DIR_FLAG_FREE = 0,
  VYR_DIR_FLAG_CONT = 1,       // continuation cluster
  VYR_DIR_FLAG_NEW = 2,        // first cluster of a new recording
  VYR_DIR_FLAG_CONTINUE = 3,   // first cluster of a recording continuing an earlier one
  VYR_DIR_FLAG_RESERVED = 0xFE,
  // byte offsets inside the 32-byte item
  VYR_DI_ALARM = 0,
  VYR_DI_DIR_FLAG = 1,
  VYR_DI_ITEM_NUM = 2,          // u16
  VYR_DI_UP_CLUSTER = 4,        // u32
  VYR_DI_DOWN_CLUSTER = 8,      // u32
  VYR_DI_START_TIME = 12,
  VYR_DI_END_TIME = 16,
  VYR_DI_HEADER_SECTORS = 20,   // u16
  VYR_DI_END_LENGTH = 22,       // u16
  VYR_DI_FIRST_CLUSTER = 24,    // u32
  VYR_DI_BYTE28 = 28,           // not used
  VYR_DI_STREAM_TYPE = 29,
  VYR_DI_REPEAT_NO = 30,
  VYR_DI_CHN_AV = 31,           // bits 2-7 channel, bits 0-1 AV
};

struct VyrDirItem {
  uint8_t alarm;               // file type 0-4
  uint8_t dir_flag;
  uint16_t item_num;
  uint32_t up_cluster_no;
  uint32_t down_cluster_no;
  PackedDateTime start_time;
  PackedDateTime end_time;
  uint16_t header_sectors;
  uint16_t end_length;
  uint32_t first_cluster_no;
  uint8_t byte28;              // not used; carried as it is
  uint8_t StreamType;
  uint8_t repeat_no;
  uint8_t chn_av;
};

void vyr_dir_item_decode(const uint8_t* p, VyrDirItem* out);  // p: the item's 32 bytes
void vyr_dir_item_encode(const VyrDirItem* in, uint8_t* p);
inline uint8_t vyr_dir_item_channel(const VyrDirItem* d) { return static_cast<uint8_t>(d->chn_av >> 2); }
inline uint8_t vyr_dir_item_av(const VyrDirItem* d) { return static_cast<uint8_t>(d->chn_av & 3); }
inline uint8_t vyr_make_chn_av(unsigned channel, unsigned av) {
  return static_cast<uint8_t>((channel << 2) | (av & 3));
}

// ---- index item ----
enum {
  VYR_INDEX_FLAG_FREE = 0,      // free or continuation cluster
  VYR_INDEX_FLAG_CONTINUE = 1,  // first cluster of a continuing recording
  VYR_INDEX_FLAG_NEW = 2,       // first cluster of a new recording
  VYR_INDEX_FLAG_BAD = 3,       // bad or reserved cluster; never overwritten except by formatting
};
typedef uint8_t VyrIndexItem;
inline uint8_t vyr_index_channel(VyrIndexItem b) { return static_cast<uint8_t>(b >> 2); }
inline uint8_t vyr_index_flag(VyrIndexItem b) { return static_cast<uint8_t>(b & 3); }
inline VyrIndexItem vyr_index_make(unsigned channel, unsigned flag) {
  return static_cast<VyrIndexItem>((channel << 2) | (flag & 3));
}
// The directory-to-index correspondence: dir_flag 0/1 -> 0, 2 -> 2, 3 -> 1,
// above 3 -> 3; the channel is copied from chn_av.
VyrIndexItem vyr_index_from_dir_item(const VyrDirItem* d);
// Stores `b` into *slot unless the stored byte's flag is 3; returns 1 when
// stored, 0 when the byte stayed.
int vyr_index_store(uint8_t* slot, VyrIndexItem b);

// ---- user-data item ----
enum {
  VYR_UD_CARD_BYTES = 10,       // 20 hexadecimal digits
  VYR_UD_CARD_DIGITS = 20,
  VYR_UDI_CARD_KIND = 10,
  VYR_UDI_GENERATION = 11,
  VYR_UDI_FIRST_CLUSTER = 12,
  VYR_UD_DIGIT_ANY = 0xF,
  VYR_UD_KIND_ANY = 0xFF,
};

struct VyrUdItem {
  uint8_t card[VYR_UD_CARD_BYTES];  // digit 2k low half of byte k, 2k+1 the high half
  uint8_t card_kind;
  uint8_t generation;               // wrap_count when written
  uint32_t first_cluster;           // 0 = empty slot
};

void vyr_ud_item_decode(const uint8_t* p, VyrUdItem* out);  // p: the item's 16 bytes
void vyr_ud_item_encode(const VyrUdItem* in, uint8_t* p);
inline unsigned vyr_ud_card_digit(const uint8_t card[VYR_UD_CARD_BYTES], unsigned k) {
  return (k & 1) ? (card[k / 2] >> 4) : (card[k / 2] & 0x0F);
}
inline void vyr_ud_set_card_digit(uint8_t card[VYR_UD_CARD_BYTES], unsigned k, unsigned digit) {
  uint8_t& b = card[k / 2];
  b = (k & 1) ? static_cast<uint8_t>((b & 0x0F) | ((digit & 0xF) << 4)) : static_cast<uint8_t>((b & 0xF0) | (digit & 0xF));
}

// ---- "TQEN" header block ----
// When the sector begins with "TQEN", stores the u32 at byte 4 (the header
// length in bytes) in *length and returns 1; otherwise returns 0.  The header
// takes length / 512 whole sectors.
int vyr_tqen_parse(const uint8_t* sector, uint32_t* length);
void vyr_tqen_encode(uint32_t length, uint8_t* sector);  // writes bytes 0-7
