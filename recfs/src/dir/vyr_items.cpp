// Directory, index and user-data items; the "TQEN" header block.
#include "recfs/src/dir/vyr_items.h"

#include <cstring>

#include "recfs/src/common/vyr_le.h"

// Reads each field from its fixed offset in the 32-byte item, using the vyr_get_u16/vyr_get_u32
// helpers for the multi-byte fields; the unused byte 28 is kept too, so encoding the item again
// writes it back as it was.
void vyr_dir_item_decode(const uint8_t* p, VyrDirItem* d) {
  d->alarm = p[VYR_DI_ALARM];
  d->dir_flag = p[VYR_DI_DIR_FLAG];
  d->item_num = vyr_get_u16(p, VYR_DI_ITEM_NUM);
  d->up_cluster_no = vyr_get_u32(p, VYR_DI_UP_CLUSTER);
  d->down_cluster_no = vyr_get_u32(p, VYR_DI_DOWN_CLUSTER);
  d->start_time = vyr_get_u32(p, VYR_DI_START_TIME);
  d->end_time = vyr_get_u32(p, VYR_DI_END_TIME);
  d->header_sectors = vyr_get_u16(p, VYR_DI_HEADER_SECTORS);
  d->end_length = vyr_get_u16(p, VYR_DI_END_LENGTH);
  d->first_cluster_no = vyr_get_u32(p, VYR_DI_FIRST_CLUSTER);
  d->byte28 = p[VYR_DI_BYTE28];
  d->StreamType = p[VYR_DI_STREAM_TYPE];
  d->repeat_no = p[VYR_DI_REPEAT_NO];
  d->chn_av = p[VYR_DI_CHN_AV];
}

// Writes the same offsets that decode reads, which together cover all 32 bytes of the slot, so no
// byte outside the item is touched.
void vyr_dir_item_encode(const VyrDirItem* d, uint8_t* p) {
  p[VYR_DI_ALARM] = d->alarm;
  p[VYR_DI_DIR_FLAG] = d->dir_flag;
  vyr_put_u16(p, VYR_DI_ITEM_NUM, d->item_num);
  vyr_put_u32(p, VYR_DI_UP_CLUSTER, d->up_cluster_no);
  vyr_put_u32(p, VYR_DI_DOWN_CLUSTER, d->down_cluster_no);
  vyr_put_u32(p, VYR_DI_START_TIME, d->start_time);
  vyr_put_u32(p, VYR_DI_END_TIME, d->end_time);
  vyr_put_u16(p, VYR_DI_HEADER_SECTORS, d->header_sectors);
  vyr_put_u16(p, VYR_DI_END_LENGTH, d->end_length);
  vyr_put_u32(p, VYR_DI_FIRST_CLUSTER, d->first_cluster_no);
  p[VYR_DI_BYTE28] = d->byte28;
  p[VYR_DI_STREAM_TYPE] = d->StreamType;
  p[VYR_DI_REPEAT_NO] = d->repeat_no;
  p[VYR_DI_CHN_AV] = d->chn_av;
}

// For example, dir_flag 3 (first cluster continuing an earlier recording) gives index flag 1, and
// the reserved value 0xFE falls to the default, flag 3, so scans treat that cluster as bad; chn_av
// 0x15 gives channel 21 >> 2 = 5.
VyrIndexItem vyr_index_from_dir_item(const VyrDirItem* d) {
  unsigned flag;
  switch (d->dir_flag) {
    case 0:
    case 1: flag = VYR_INDEX_FLAG_FREE; break;
    case 2: flag = VYR_INDEX_FLAG_NEW; break;
    case 3: flag = VYR_INDEX_FLAG_CONTINUE; break;
    default: flag = VYR_INDEX_FLAG_BAD; break;
  }
  return vyr_index_make(vyr_dir_item_channel(d), flag);
}

int vyr_index_store(uint8_t* slot, VyrIndexItem b) {
  // A slot already flagged bad keeps its byte, so a later store cannot put a bad or reserved
  // cluster back into use; the caller sees 0.
  if (vyr_index_flag(*slot) == VYR_INDEX_FLAG_BAD) return 0;
  *slot = b;
  return 1;
}

void vyr_ud_item_decode(const uint8_t* p, VyrUdItem* u) {
  // The card digits are copied as packed half-bytes; vyr_ud_card_digit unpacks them on demand.
  memcpy(u->card, p, VYR_UD_CARD_BYTES);
  u->card_kind = p[VYR_UDI_CARD_KIND];
  u->generation = p[VYR_UDI_GENERATION];
  u->first_cluster = vyr_get_u32(p, VYR_UDI_FIRST_CLUSTER);
}

void vyr_ud_item_encode(const VyrUdItem* u, uint8_t* p) {
  memcpy(p, u->card, VYR_UD_CARD_BYTES);
  p[VYR_UDI_CARD_KIND] = u->card_kind;
  p[VYR_UDI_GENERATION] = u->generation;
  vyr_put_u32(p, VYR_UDI_FIRST_CLUSTER, u->first_cluster);
}

int vyr_tqen_parse(const uint8_t* sector, uint32_t* length) {
  // Only the four magic bytes are checked; the length is taken as stored, and the sector must hold
  // at least 8 bytes.
  if (memcmp(sector, "TQEN", 4) != 0) return 0;
  *length = vyr_get_u32(sector, 4);
  return 1;
}

void vyr_tqen_encode(uint32_t length, uint8_t* sector) {
  // Only bytes 0-7 are written; the rest of the sector is left as the caller filled it.
  memcpy(sector, "TQEN", 4);
  vyr_put_u32(sector, 4, length);
}
