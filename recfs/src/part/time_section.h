// recfs/src/part/time_section.h -- the time-section table of a partition.
//
// A partition's data is split into runs of clusters in which time only moves
// forward (the laps and clock jumps of the work-driver code).  Each
// descriptor slot owns 130 records: records 0..collision_cur are the runs of
// section 1 in write order, record collision_cur is the one being written,
// and records collision_cur + 1 .. collision_num + 1 are the runs of
// section 2 (the last one ends at end_cluster2, or is empty).
//
// The record itself (VyrTimeSection) is in recfs/src/common/vyr_slot.h,
// beside the slot that owns 130 of them.
#pragma once

#include <cstdint>

#include "base/packed_datetime.h"
#include "recfs/src/part/mount_fs.h"

// Retention limit in seconds, 0 = off (the program never sets it).
extern int32_t g_retention_limit;
int set_retention_limit(int32_t seconds);
// True when the retention limit is set and t lies more than that long
// before now: such a recording is neither found, opened nor listed.
inline bool older_than_retention(PackedDateTime t, PackedDateTime now) {
  return g_retention_limit != 0 && static_cast<int64_t>(vyr_time_diff(now, t)) > g_retention_limit;
}

// A record is usable when it has a start cluster not above its end cluster
// and a start time not after its end time.
inline bool vyr_section_usable(const VyrTimeSection& s) {
  return s.start_cluster != 0 && s.start_cluster <= s.end_cluster && s.start_time <= s.end_time;
}

int build_time_sections(VyrPdp* d);
void update_current_section(VyrPdp* d);
