// recfs/src/part/file_handle.h -- the table of 256 open-file records.
//
// Callers hold a token for a record (VyrHandle, recfs/src/file/file_read.h),
// never its address: a token is valid while its record is in use by that
// same open and the record's generation equals g_fs_change, so a library
// start-up invalidates every earlier handle.  A record is free when its
// file_flag is 0, reading at 2, writing at 1 (paused 3).
//
// Start-up only needs the reset; opening, positioning, reading and writing
// build on this table.
//
// A record is its state (VyrFileState: plain values, copied freely, e.g. to
// clone a handle or to put one back as it was) plus the byte buffer of the
// mount adapter, which the record owns: freeing the record, restarting the
// library or ending the program frees it, once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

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

// The mount adapter's byte buffer of an open file: `size` bytes on a sector
// boundary (direct reads and writes of whole sectors go through it).
class AlignedBuffer {
 public:
  // Replaces the buffer by a new one of `size` bytes (rounded up to whole
  // sectors); false, and no buffer, when there is no memory for it.
  bool allocate(uint32_t size);
  void reset() {
    block_.reset();
    size_ = 0;
  }
  uint8_t* data() const { return block_.get(); }
  uint32_t size() const { return size_; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> block_;
  uint32_t size_ = 0;
};

struct FILEHANDLE;

struct VyrFileState {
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
  uint32_t pos;
  uint32_t buf_pos;
  uint32_t buf_len;            // mount adapter, reading: bytes of buf loaded from buf_pos
  uint32_t header_len;
  uint32_t generation;
  struct VyrTimeSection* cur_section;
  uint8_t buf_dirty;
  uint8_t open_kind;
  uint8_t read_failed;         // mount adapter, reading: a read stopped before the recording's end
};

struct FILEHANDLE : VyrFileState {
  AlignedBuffer buffer;  // the mount adapter's; empty for the library's own reads
};

extern FILEHANDLE g_file_handles[VYR_FILE_HANDLES];
extern uint32_t g_pack_interval_ms;

// Frees all 256 records without closing them (releasing their byte
// buffers) and sets the pack interval to one hour; 0.
int reset_file_handles(void);

// Reload the handle's copy of the directory item of its current / first
// cluster; 0 or the directory area's code.
int load_cur_dir_item(FILEHANDLE* h);
int load_first_dir_item(FILEHANDLE* h);
