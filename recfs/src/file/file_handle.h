// recfs/src/file/file_handle.h -- the table of 256 open-file records.
//
// Callers hold a token for a record (VyrHandle, recfs/src/file/file_read.h),
// never its address: a token is valid while its record is in use by that
// same open and the record's generation equals g_fs_change, so a library
// start-up invalidates every earlier handle.  A record is free when its
// file_flag is 0, reading at 2, writing at 1 (paused 3).
//
// Start-up only needs the reset; opening, positioning, reading and writing
// build on this table.
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/dir/vyr_items.h"
#include "recfs/src/part/mount_fs.h"

enum {
  VYR_FILE_HANDLES = 256,
  VYR_FILE_FREE = 0,
  VYR_FILE_WRITING = 1,
  VYR_FILE_READING = 2,
  VYR_FILE_PAUSED = 3,
  VYR_USER_DATA_SIZE = 12,
};

enum : uint32_t { VYR_DEFAULT_PACK_INTERVAL_MS = 3600000 };

struct FILEHANDLE {
  FILEHANDLE* companion;       // written, moved and closed together with this one
  uint64_t file_size;          // mount adapter: bytes as last learned (64-bit: recordings pass 4 GiB)
  uint32_t first_cluster;
  uint32_t last_cluster;       // writing: cluster holding the end of the data
  uint32_t end_length;         // writing: sectors written into last_cluster
  uint32_t cur_cluster;        // 0 = not positioned
  uint32_t cur_offset;         // sector offset inside cur_cluster
  uint32_t up_cluster;
  uint32_t total_clus_num;     // writing: index of last_cluster in the file
  uint32_t curr_clus_num;      // index of cur_cluster in the file
  uint32_t cur_sectors;        // sectors of data in cur_cluster
  uint8_t file_flag;
  uint8_t channel;
  uint8_t AV;
  uint8_t alarm;
  uint8_t StreamType;
  uint32_t open_tick;
  VyrPdp* pdp;
  uint8_t index_item;
  VyrDirItem cur_dir_info;
  uint32_t resumed;
  uint32_t ud_linked;
  uint32_t ud_pending;
  uint8_t user_data[VYR_USER_DATA_SIZE];
  PackedDateTime start_time;
  PackedDateTime found_time;
  uint8_t* buf_base;
  uint8_t* buf;
  uint32_t buf_size;
  uint32_t pos;
  uint32_t buf_pos;
  uint32_t buf_len;            // mount adapter, reading: bytes of buf loaded from buf_pos
  uint32_t header_len;
  uint32_t generation;
  struct VyrTimeSection* cur_section;
  uint8_t buf_dirty;
  uint8_t open_kind;
};

extern FILEHANDLE g_file_handles[VYR_FILE_HANDLES];
extern uint32_t g_pack_interval_ms;

// Frees all 256 records without closing them (releasing their byte
// buffers, which are malloc'd) and sets the pack interval to one hour; 0.
int reset_file_handles(void);

// Reload the handle's copy of the directory item of its current / first
// cluster; 0 or the directory area's code.
int load_cur_dir_item(FILEHANDLE* h);
int load_first_dir_item(FILEHANDLE* h);
