// recfs/src/file/find_files.h -- listing recordings and the goto family.
//
// vyr_find_files lists the recordings of one channel that overlap a time
// range, across all mounted partitions and time sections, in ascending start
// time.  Each candidate passes eight filters in this order:
//   1 its file type's bit is set in the type mask
//   2 its length is not 0
//   3 the retention limit is 0, or it started less than that long ago
//   4 it is not the recording accepted just before (disk, partition, cluster)
//   5 no user-data filter is set, or its user data matches the filter
//   6 it does not end before the start of the range
//   7 its stream type is the one asked for, or stream type 2 (any) was asked
//   8 bit 4 of the driver mask and a picture file, or bit 0 of the driver
//     mask and a video recording of more than 2 seconds
// The driver mask thus has two roles: bits 0-5 choose the partitions by
// driver type, bits 0 and 4 choose video and picture recordings.
//
// Callers hold the program's recorder-file lock; a listing must not be
// interleaved with another search (they share the merged section list).
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_file_info.h"
#include "recfs/src/file/time_search.h"

struct VyrFindParams {
  uint8_t channel = 0;
  PackedDateTime start = 0;
  PackedDateTime end = 0;
  uint8_t type_mask = 0xFF;
  uint32_t driver_mask = 0xFF;
  uint8_t stream_type = VYR_STREAM_ANY;
};

// 0 when the record passes all filters, else the number (1-8) of the first
// filter that refuses it.  `last` is the record accepted before (or null),
// `now` the current local time, `pdp` the record's partition (for the
// user-data filter).
int vyr_find_filter(const VyrFileInfo* info, const VyrFindParams* p, const VyrFileInfo* last, PackedDateTime now,
                    VyrPdp* pdp);

// The user-data filter of the listing: a list of n 12-byte records, or null.
void vyr_set_ud_filter(const uint8_t* list, uint8_t n);

// *count: capacity on entry, number found on return.  0 when records were
// found, 6 when none, or the error of opening or positioning.
int vyr_find_files(uint8_t channel, PackedDateTime start, PackedDateTime end, uint32_t* count, VyrFileInfo* out,
                   uint8_t type_mask, uint8_t hint, uint32_t driver_mask, uint8_t stream_type);

// Positions a reading handle at the start of the recording whose first
// cluster is given: 0; 6 no such partition, not a first cluster (the handle
// is positioned all the same) or older than the retention limit; 11.
int vyr_file_goto_clus(VyrHandle h, int disk, int part, uint32_t cluster);
// vyr_file_goto_clus with the record's disk, partition and first cluster;
// 6 also when the recording there is not the record's (another channel,
// start time or repeat number: a record kept across a rescan that changed
// the disks); the handle is positioned all the same.
int vyr_file_goto_info(VyrHandle h, const VyrFileInfo* info);
int vyr_file_goto_time(VyrHandle h, uint8_t channel, PackedDateTime t, uint8_t type_mask, uint32_t driver_mask);
int vyr_file_goto_first(VyrHandle h, uint8_t type_mask, uint32_t driver_mask);
int vyr_file_goto_last(VyrHandle h, uint8_t type_mask, uint32_t driver_mask);
int vyr_file_goto_last_of_channel(VyrHandle h, uint8_t channel, uint8_t type_mask, uint32_t driver_mask);
int vyr_file_goto_next(VyrHandle h, int wrap, uint8_t type_mask, uint32_t driver_mask);
int vyr_file_goto_prev(VyrHandle h, int wrap, uint8_t type_mask, uint32_t driver_mask);

// 0 when a recording of a channel below n overlaps start..end, else 6.
int vyr_has_files(uint8_t n, PackedDateTime start, PackedDateTime end, uint8_t type_mask, uint32_t driver_mask);

// vyr_find_files (type 3 only, driver mask 3, stream type 0) for the
// recordings whose user data matches the list of n records; the channel is
// the card kind of the first record.  A list of wildcards only (bytes 0-9
// all 0xFF) sets no filter.
int fs_file_ud_list_ex(PackedDateTime start, PackedDateTime end, const uint8_t* list, uint8_t n, uint32_t* count,
                       VyrFileInfo* out);

// Clears the directory and index entries of recordings older than the
// retention limit (in the sector cache and the host's overlay only); does
// nothing while the limit is 0.
void vyr_auto_delete_file(void);
