// recfs/src/file/write_path.h -- recording: write handles, cluster
// allocation, the wrap of a full work driver, splitting and pausing.
//
// A write handle appends a recording to the work driver of its driver type
// cluster by cluster.  Each new cluster gets its directory item (written
// through) and its index byte; the recording's first item always carries
// the recording's length (item_num, end_length) and end time.  When the
// work driver has no usable cluster left ("DiskOver") every writing handle
// of that partition is paused, writing moves on (a single partition wraps
// to the start of its data area, otherwise the next partition of the ring
// takes over) and the paused handles resume there as continued recordings
// (first item dir_flag 3, index flag 1).  A recording is also split when it
// has run for the pack interval (see vyr_pack_check).
//
// Times come from vyr_now() and the tick from vyr_tick(), so tools and tests
// can set both (recfs/writable/writable_image.h).  Closing a write handle
// (vyr_file_close) finishes its recording at the current time.
//
// Nothing here is locked: callers hold the program's recorder-file lock.
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/file/file_read.h"

// A write handle for (channel, AV, file type, stream type) on the work
// driver of `driver_type`, starting at `start`.  With `with_companion` a
// second handle on driver type 3 receives every write, split and close of
// the first.  0 and the handle; 1 when no record or no work driver is
// available (*out is then the null handle).
int vyr_file_create(uint8_t channel, uint8_t av, uint8_t file_type, uint8_t stream_type, PackedDateTime start,
                    int with_companion, int driver_type, VyrHandle* out);
// Makes the record a fresh write handle on the work driver of the type.
void init_write_handle(FILEHANDLE* r, uint8_t channel, uint8_t av, uint8_t file_type, uint8_t stream_type,
                       PackedDateTime start, int driver_type, FILEHANDLE* companion);

// Writes n sectors (n x 512 bytes of data) to the handle and its companion.
// 0, or the first failure: 11 invalid or not a writing handle, 4 a sector
// write failed (the cluster is marked bad), or the allocation's code.
int vyr_file_write(VyrHandle h, const void* data, uint32_t n);
int _file_write(FILEHANDLE* r, const void* data, uint32_t n);

// Takes the next cluster for the handle: 0; 1 after too many scan read
// errors; 5 when no cluster can be found even after moving to the next work
// driver; 11; or a directory-area code.
int set_new_clus(FILEHANDLE* r);

// Finishes the recording's last and first directory items at t: 0 (also
// when nothing was written yet), 11, or the first item's update result.
int close_dir_item(FILEHANDLE* r, PackedDateTime t, int write_through);

// Pause and resume (11 for a record that is not writing / paused).
int pause_write_handle(FILEHANDLE* r, PackedDateTime t);
int resume_write_handle(FILEHANDLE* r, PackedDateTime t);
// Pauses every writing handle of the partition, then writes back its disk's
// cache.
void pause_driver_writes(PackedDateTime t, VyrPdp* d);
// Resumes every paused handle on the current work driver of its type.
void resume_all_writes(PackedDateTime t);

// Ends the recording now (or at `end`) and continues it as a new one: 0 or 11.
int file_split(VyrHandle h);
int file_split_at(VyrHandle h, PackedDateTime end);

// seconds >= 60: the pack interval becomes seconds x 1000 ms (at most the
// largest 32-bit value); smaller values keep it.  0.
int set_pack_interval(uint32_t seconds);

// The pack rule: 1 when a recording open for `elapsed_minutes` whole
// minutes is to be split at time `now` under an interval of `interval_ms`.
int vyr_pack_check(uint32_t interval_ms, uint32_t elapsed_minutes, PackedDateTime now);

// Read errors met by cluster scans since the count was last reset (tests).
uint32_t vyr_alloc_read_errors(void);
void vyr_reset_alloc_read_errors(void);
