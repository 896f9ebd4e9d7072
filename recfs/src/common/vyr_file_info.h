// recfs/src/common/vyr_file_info.h -- `VyrFileInfo`, one recording.
//
// A 40-byte record filled by the library from the directory item of a
// recording's first cluster (get_file_info_of_cluster) and read by
// the disk player.  It is an in-memory record; its 32-bit layout (byte
// offsets in the comments) is kept so that sizeof is 40 and so that it can be
// written to or read from bytes field by field with the functions below.
// The byte at 5 and the word at 36 are not written by the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/packed_datetime.h"

struct VyrFileInfo {
  uint8_t channel;             // 0: channel, 0-based (chn_av bits 2-7)
  uint8_t alarm;               // 1: file type 0-4
  uint8_t AV;                  // 2: 0 still pictures, non-zero video
  uint8_t StreamType;          // 3
  uint8_t repeat_no;           // 4
  uint8_t reserved5;           // 5: not written
  PackedDateTime start_time;   // 8
  PackedDateTime end_time;     // 12
  uint32_t file_len;           // 16: KB, (item_num x sec_per_clus + end_length) / 2
  uint32_t disk_no;            // 20
  uint32_t part;               // 24
  uint32_t first_cluster_no;   // 28
  uint32_t ud_index;           // 32: ring index of the user data, 0 = none
  uint32_t reserved36;         // 36: not written
};

static_assert(sizeof(VyrFileInfo) == 40, "VyrFileInfo is a 40-byte record");
static_assert(offsetof(VyrFileInfo, start_time) == 8 && offsetof(VyrFileInfo, ud_index) == 32,
              "VyrFileInfo keeps its 32-bit layout");

enum { VYR_FILE_INFO_SIZE = 40 };

void vyr_file_info_encode(const VyrFileInfo* in, uint8_t out[VYR_FILE_INFO_SIZE]);
void vyr_file_info_decode(const uint8_t in[VYR_FILE_INFO_SIZE], VyrFileInfo* out);
