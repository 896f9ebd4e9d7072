// recfs/src/file/time_search.h -- finding recordings by time across sections.
//
// The time sections of all mounted partitions (recfs/src/part/time_section.h)
// are merged into one list: forward in ascending start time, backward in
// descending end time.  A handle is positioned inside one section by a
// bisection over the directory items followed by a bounded scan, and across
// all sections by trying every section that can still hold a better answer.
// A walk then returns the recordings of a channel of all sections in
// ascending start time.
//
// Search modes: 2 a cluster of the channel at or after a time, 3 a first
// cluster at or after a time, 8 (going back) the last recording that ended
// by a time; 7, 8 and 12 are the backward modes.  Channel 255 means any
// channel, stream type 2 any stream type.  The hint is the repeat number of
// the wanted recording (recordings with equal start times are told apart by
// repeat_no).
//
// The two orders are sorted once per state of the sections (start-up, a
// rescan, a repair, a new clock jump, a recording written on) and kept;
// each merge checks the sections against the kept state and only links the
// kept order again.  The merged list and the records' cursor, state and
// cursor_time are global search state: each merge relinks the list and
// resets them, so a walk must run to its end before any other search or
// open starts (vyr_find_files gathers its whole range before it returns).
// Listings by day do not walk by time: the mount's directory search and the
// panel take a partition's recording starts (recfs/src/adapt/recording_starts.h),
// where a damaged date hides no other recording.
// Callers hold the program's recorder-file lock.
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/part/time_section.h"

enum {
  VYR_SEARCH_AT_OR_AFTER = 2,  // a cluster of the channel at or after t
  VYR_SEARCH_FIRST_AFTER = 3,  // a first cluster at or after t
  VYR_SEARCH_LAST_BEFORE = 8,  // backward: the last recording that ended by t
  VYR_STREAM_ANY = 2,
};

// 1 for the backward modes 7, 8 and 12.
int vyr_search_backward(int mode);
// 1 when the driver type's bit is set in the mask (types 32 and up never).
int vyr_driver_in_mask(uint32_t driver_type, uint32_t driver_mask);

// Head of the merged list of all usable sections, or null.
VyrTimeSection* merge_time_sections(int forward);
// How often the orders have been sorted since the program started (a
// sort per state of the sections, not per search).
uint64_t vyr_time_section_merges();
// Positions the record inside clusters from..to of its partition (pdp):
// 0, 6, or a code of the directory or index area.
int file_goto_driver(FILEHANDLE* r, PackedDateTime t, uint32_t from, uint32_t to, int mode, uint8_t hint,
                     uint8_t stream_type);
// Positions the handle on the best recording of the channel across all
// sections: 0, 6 or 11.
int file_goto_work_driver(VyrHandle h, uint8_t channel, PackedDateTime t, int mode, uint8_t hint, uint8_t type_mask,
                          uint32_t driver_mask, uint32_t unused, uint8_t stream_type);
// The same search within the sections of one disk's partitions only (two
// disks holding the same recordings, such as one image listed twice, each
// answer with their own). A recording path without its cluster is not
// opened through it: that looks among its own partition's recording starts.
int file_goto_disk_driver(VyrHandle h, int disk, uint8_t channel, PackedDateTime t, int mode, uint8_t hint,
                          uint8_t type_mask, uint8_t stream_type);
// First cluster of the next recording of the channel in start-time order
// among those that start before `end` (the handle's found_time gets its
// start time, its pdp the partition): 0 once every section has reached one
// that starts at or after end.  A recording dated at or after end ends its
// section's part of the walk only when none of the next few recordings of
// the channel there starts before end: one that carries a date out of its
// place (a damaged item dated a later day, month or year) is passed over
// and hides nothing after it.
uint32_t next_file_before(VyrHandle h, uint8_t channel, PackedDateTime t, PackedDateTime end, uint8_t hint,
                          uint32_t driver_mask);

// The variants of the existence test: a cluster matches when its channel is
// below `channels`, stream types are not examined, the pass only marks the
// sections, and the walk scans for any channel.  0 when some section could
// be positioned, else 6.
int mark_sections_below(FILEHANDLE* r, uint8_t channels, PackedDateTime t, uint32_t driver_mask);
uint32_t next_file_below(FILEHANDLE* r, uint8_t channels, PackedDateTime t, PackedDateTime end,
                         uint32_t driver_mask);
