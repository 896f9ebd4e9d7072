/*
 * Converts a VyrFileInfo to and from its 40-byte little-endian form one field at a time, at the
 * same offsets as the struct's in-memory layout.
 */
#include "recfs/src/common/vyr_file_info.h"

#include <cstring>

#include "recfs/src/common/vyr_le.h"

void vyr_file_info_encode(const VyrFileInfo* f, uint8_t p[VYR_FILE_INFO_SIZE]) {
  // Bytes 6-7 receive no field, so this clearing is what leaves them 0.
  memset(p, 0, VYR_FILE_INFO_SIZE);
  p[0] = f->channel;
  p[1] = f->alarm;
  p[2] = f->AV;
  p[3] = f->StreamType;
  p[4] = f->repeat_no;
  p[5] = f->reserved5;
  vyr_put_u32(p, 8, f->start_time);
  vyr_put_u32(p, 12, f->end_time);
  vyr_put_u32(p, 16, f->file_len);
  vyr_put_u32(p, 20, f->disk_no);
  vyr_put_u32(p, 24, f->part);
  vyr_put_u32(p, 28, f->first_cluster_no);
  vyr_put_u32(p, 32, f->ud_index);
  vyr_put_u32(p, 36, f->reserved36);
}

void vyr_file_info_decode(const uint8_t p[VYR_FILE_INFO_SIZE], VyrFileInfo* f) {
  f->channel = p[0];
  f->alarm = p[1];
  f->AV = p[2];
  f->StreamType = p[3];
  f->repeat_no = p[4];
  f->reserved5 = p[5];
  f->start_time = vyr_get_u32(p, 8);
  f->end_time = vyr_get_u32(p, 12);
  f->file_len = vyr_get_u32(p, 16);
  f->disk_no = vyr_get_u32(p, 20);
  f->part = vyr_get_u32(p, 24);
  f->first_cluster_no = vyr_get_u32(p, 28);
  f->ud_index = vyr_get_u32(p, 32);
  f->reserved36 = vyr_get_u32(p, 36);
}
