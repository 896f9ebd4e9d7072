// recfs/src/file/file_read.h -- open-file handles and reading recordings.
//
// The library's open files are the 256 FILEHANDLE records of
// recfs/src/part/file_handle.h.  Callers never hold a record's address:
// each time a record is taken they get a VyrHandle, a token made of the
// record's index, a per-record open count and the value of g_fs_change at
// that moment.  A token is valid only while its record is in use, was taken
// by that very open and g_fs_change has not moved since, so a handle kept
// across a rescan, or across a close and a re-open of its record, is
// refused instead of reaching someone else's stream.  The token is a
// positive 64-bit number, 0 for "no handle", so it also travels as a
// void* stream or an intptr_t search handle of the mount table.
//
// Every operation that takes a handle validates it first and answers an
// invalid one with 11 and the line "INVALID HANDLE: %s,%d %d %d\n".
//
// Positions are in sectors relative to the partition; data sector k of
// cluster c is data_off + c x sec_per_clus + k.  A reading handle is not
// positioned (cur_cluster 0) until the time search, vyr_file_goto_clus or
// load_clus_item places it; from then on reads and moves keep it inside one
// recording.
//
// Nothing here is locked: callers hold the program's recorder-file lock.
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/part/file_handle.h"

typedef uint64_t VyrHandle;
inline constexpr VyrHandle VYR_NO_HANDLE = 0;

// ---- tokens and records ----
// The record of a valid token, or null (no message).
FILEHANDLE* vyr_handle_record(VyrHandle h);
// The token of a record that is in use (null handle for a free record or a
// pointer outside the table).
VyrHandle vyr_record_handle(const FILEHANDLE* r);
// Validates the token; on failure writes "INVALID HANDLE: %s,%d %d %d\n"
// (source name, line, the record's generation or -1, g_fs_change) and
// returns null.
FILEHANDLE* check_file_handle(VyrHandle h, const char* source, int line);
// Index of a record in the table, or -1.
int vyr_record_index(const FILEHANDLE* r);

// Takes the first free record: cleared, stamped with g_fs_change and a new
// open count, and marked in use at once (file_flag 1 for a write request,
// else 2; the caller may change it).  A write request (kind 1) fails at once
// when the driver type has no work driver.  Null handle when none is free;
// prints nothing.
VyrHandle alloc_file_handle(int kind, int driver_type);
// The same scan without the work-driver test (the mount adapter's take);
// the record comes marked reading (2).
VyrHandle vyr_take_file_record(void);
// Frees a record: releases its byte buffer and clears file_flag, companion
// and pdp.
void vyr_free_file_record(FILEHANDLE* r);
// Releases the record's byte buffer (nothing when it has none).
void vyr_release_file_buffer(FILEHANDLE* r);

// ---- opening, positioning, closing ----
// A new reading handle on the first mounted partition, not positioned: 0;
// 1 when no record or no mounted partition is free.
int vyr_file_open(VyrHandle* out);
// Positions the handle at the start of cluster c: 0 or the directory area's
// code (the handle is unchanged on failure).
int load_clus_item(VyrHandle h, uint32_t c);
int vyr_load_clus_item(FILEHANDLE* r, uint32_t c);  // the same on a record already checked
// 0; 11 for an invalid handle or one that is neither reading nor writing.
int vyr_file_close(VyrHandle h);
int vyr_file_close_record(FILEHANDLE* r);  // the same on a record already checked
int vyr_file_close_all(void);

// ---- queries ----
int vyr_get_sec_per_clus(VyrHandle h, uint32_t* spc);
int vyr_get_file_info(VyrHandle h, uint8_t* channel, uint8_t* file_type, uint8_t* unused, uint8_t* av);
// Start and end of the recording and its length in KB: 0, 6 not positioned,
// or the directory area's code.
int vyr_get_file_info2(VyrHandle h, PackedDateTime* start, PackedDateTime* end, uint32_t* kb);
// Length of the handle's recording in sectors (64-bit): 0 or a code.
int vyr_file_length_sectors(FILEHANDLE* r, uint64_t* sectors);
// Sector position from the start of the file (0 when not positioned).
int vyr_file_tell_sector(VyrHandle h, uint32_t* sector);
int vyr_get_file_pos(VyrHandle h, PackedDateTime* start, uint32_t* span_ms, uint32_t* offset);

// ---- moves and reads ----
// 0; 2 beyond the file or when the chain ends early; 6 not positioned.
int vyr_file_moveto_len(VyrHandle h, uint32_t sector);
int vyr_file_move_size(VyrHandle h, int backward, uint32_t sectors);
// Reads n sectors following the cluster chain: 0 (sectors past the end of
// the recording come back as 0xFF bytes); 3 a sector read failed; 6 not
// positioned; the chain scan's code when the read starts at the very end.
// The chain is the recording's own: a cluster follows only an item that
// does not end the recording, and only when its item continues that
// recording with the next number (a damaged item ends the chain there).
int vyr_file_read(VyrHandle h, void* buf, uint32_t n);
// The same three on a record already checked, for a caller that checks its
// handle once per request (the mount's reads): the sector position, a move
// and a read.
uint32_t vyr_record_sector(const FILEHANDLE* r);
int vyr_record_moveto_len(FILEHANDLE* r, uint32_t sector);
int vyr_record_read(FILEHANDLE* r, void* buf, uint32_t n);
// The same read, telling in *got how many of the n sectors hold the
// recording's data: fewer when the recording ends inside the request (the
// sectors after it are the 0xFF bytes above) or the chain ends or a read
// fails part-way (the code says which; the sectors after *got are then
// not written).
int vyr_record_read_part(FILEHANDLE* r, void* buf, uint32_t n, uint32_t* got);
// The data at the position that lies in consecutive sectors of the disk,
// for a copy past the library: at most `max` sectors, up to the end of the
// current cluster (a position at the end of a cluster moves on to the next
// cluster of the file first, as a read does).  0 with the disk, the sector
// (partition-relative, as read_data uses it) and the count (at least 1);
// 2 at the end of the file; 6 not positioned; the chain scan's code.
int vyr_file_extent(VyrHandle h, uint32_t max, int* disk, uint64_t* sector, uint32_t* count);
// Moves the position on by n sectors of what vyr_file_extent gave, as a
// read of them would: 0; 2 when n passes the end of the current cluster.
int vyr_file_skip(VyrHandle h, uint32_t n);
int vyr_file_moveto_time(VyrHandle h, PackedDateTime t);
int vyr_file_move_second(VyrHandle h, int backward, uint32_t seconds);
// A new handle on another channel at the same play time: 0, 1 or 6.
int fs_file_open_near(VyrHandle h, uint8_t channel, VyrHandle* out);
// Moves `second` to the same play time on `channel`: 0, 6 or 11.
int vyr_file_sync(VyrHandle h, uint8_t channel, VyrHandle second);

// ---- user data ----
int fs_set_user_data(VyrHandle h, const uint8_t data[VYR_USER_DATA_SIZE]);
int fs_get_user_data(VyrHandle h, uint8_t out[VYR_USER_DATA_SIZE]);
// Stores user data on one writing record (the write path uses it too).
int _set_file_ud(FILEHANDLE* r, const uint8_t data[VYR_USER_DATA_SIZE]);
