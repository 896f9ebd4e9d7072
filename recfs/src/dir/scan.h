// recfs/src/dir/scan.h -- the cluster scan over the index area.
//
// Modes (channel 255 = any channel; flag = index byte & 3):
//   1  forward to total_clus - 1: next cluster to write (flag not 3); bad
//      clusters passed over are rewritten as closed one-cluster recordings
//   2  forward: flag not 3, channel matches
//   3  forward: flag 1 or 2, channel matches
//   4  forward: channel matches; 12 when that cluster starts a new recording
//   5  forward: flag 3
//   7  backward: flag not 3, channel matches
//   8  backward: flag 1 or 2, channel matches
//   9  forward: next cluster of the same recording (channel of s, same
//      stream type); 11 when the cluster found starts a recording
//   10 forward: flag 1 or 2, any channel
//   11 backward: previous cluster of the same recording (channel matches,
//      same stream type); 12 at once when s starts its recording
//   12 backward: flag not 3, channel matches; 12 at once when s starts a new
//      recording of the channel
//   6 and any other value: s itself; 3 when s lies outside the range
// Range: with a limit, [limit, s] backward and [s, limit] forward; without
// one, section 1 [rev_clus, current_cluster] when s <= current_cluster, else
// section 2 [current_cluster + 1, end_cluster2].  The range never reaches
// past the last cluster of the data area.  A failed read of an index sector,
// or in modes 9 and 11 of a directory item, ends the scan with 4.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_slot.h"

// The modes of index_find (its `mode` argument).
enum VyrScanMode : int {
  VYR_SCAN_NEXT_FREE = 1,
  VYR_SCAN_NEXT_CHANNEL = 2,
  VYR_SCAN_NEXT_FIRST = 3,
  VYR_SCAN_NEXT_OR_BOUNDARY = 4,
  VYR_SCAN_NEXT_BAD = 5,
  VYR_SCAN_SELF = 6,
  VYR_SCAN_PREV_CHANNEL = 7,
  VYR_SCAN_PREV_FIRST = 8,
  VYR_SCAN_NEXT_OF_FILE = 9,
  VYR_SCAN_NEXT_FIRST_ANY = 10,
  VYR_SCAN_PREV_OF_FILE = 11,
  VYR_SCAN_PREV_OR_BOUNDARY = 12,
};

// A result of index_find, not a mode: in mode 9 the next cluster found
// starts another recording.
inline constexpr int VYR_SCAN_FILE_ENDED = 11;

inline constexpr uint8_t VYR_ANY_CHANNEL = 255;  // channel argument: any channel

int index_find(VyrPdp* d, int mode, uint32_t start, uint32_t limit, uint32_t* out, uint8_t channel);
int index_find_cluster(VyrPdp* d, int mode, uint32_t start, uint32_t limit, uint32_t* out, uint8_t channel);
int same_stream_type(VyrPdp* d, uint32_t a, uint32_t b);
int count_file_clusters(VyrPdp* d, uint32_t first, uint32_t* count, uint32_t* last);
int get_file_clus_num(VyrPdp* d, uint32_t first, uint32_t* count, uint32_t* unused, uint32_t* last);
void print_bad_clusters(int disk, int part);
