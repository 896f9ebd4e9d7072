// recfs/src/adapt/recording_starts.h -- every recording that starts on a
// mounted partition, by the date its own first item carries.
//
// A walk over the partition's index area in cluster order (every first
// cluster of both sections, scan mode 10) finds each recording wherever it
// lies; its first directory item gives its channel, start and repeat number
// as they stand, a damaged date included (month 0 or 13-15, day 0, or a date
// out of its place among its neighbours, which a search by time cannot
// find).  The mount's day listing, the recordings panel's channel listing
// and the calendars of recording days take their recordings from here, so
// each one is listed under the date its own fields give and none hides
// another.
//
// Where the index and the directory disagree about a recording's first
// cluster (its index byte says free or bad, its own first item is intact),
// the directory's word is taken: on a partition that never wrapped, every
// cluster up to the write position belongs to a recording or is bad, so
// when the clusters of the recordings found (their first items' counts)
// and the bad clusters fall short of them, the walk reads the directory of
// those clusters and takes every item that names itself its recording's
// first.  A sound partition's counts agree, and the walk reads no more
// than the index and the first items.
//
// The walk of a partition is kept until the partition's state changes (a
// start-up or rescan, a new recording, another section bound), so one walk
// serves every listing between two such changes.  Callers hold the
// program's recorder-file lock.
#pragma once

#include <cstdint>
#include <vector>

#include "base/packed_datetime.h"
#include "recfs/src/common/vyr_slot.h"

struct VyrRecordingStart {
  PackedDateTime start;  // of the first item, as stored
  uint32_t cluster;      // the first cluster
  uint8_t channel;       // 0-based
  uint8_t repeat_no;
};

// The recordings that start on partition d, ordered by start, repeat number
// and cluster.  Only a cluster whose item names itself as its recording's
// first cluster counts (nothing else opens by a name).  A walk that meets a
// sector it cannot read keeps what it found before it.
const std::vector<VyrRecordingStart>& vyr_recording_starts(VyrPdp* d);

// How many walks have been made since the program started (one per
// partition and state, not one per listing).
uint64_t vyr_recording_start_walks();

// The first clusters of the recordings of `channel` (255: any channel) that
// start on the date of `day` (its year, month and day as stored), in start
// order.
std::vector<uint32_t> vyr_day_recordings(VyrPdp* d, PackedDateTime day, uint8_t channel);
