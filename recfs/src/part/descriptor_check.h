// recfs/src/part/descriptor_check.h -- whether a partition's descriptor can
// be trusted: one rule, checked at every mount.
//
// A descriptor is read from sector 24 of its table entry, and everything
// the library reads of the partition is placed by it.  Before the partition
// is read through it, the descriptor is held against what it must agree
// with, field by field and by construction, not against a list of damages
// seen:
//
//  * its table entry and the formatting layout (vyr_format_layout) of a
//    partition of the entry's size with the descriptor's own cluster size.
//    Every offset that places a sector the library reads or writes (the
//    descriptor itself, the collision list, the directory, the index, the
//    data area) must be the layout's, the clusters must fit the entry
//    behind the data area, and the counts must fit the slot's tables.
//    These areas then lie inside the entry, in their order and not over
//    one another.  A descriptor that fails is refused: reading through it
//    would read other sectors than the partition's own (another
//    partition's, past the end of the disk, its own directory as data).
//  * a few items of its own directory and index (at most four sectors),
//    and its driver type.  The directory item and index byte just below
//    rev_clus carry the reserved clusters' marks and the item at rev_clus
//    does not; current_cluster lies at or above rev_clus (0 before anything
//    is written, rev_clus - 1 right after a wrap); on a partition that never
//    wrapped the directory item just past the write position is not in
//    use (nothing is written past it); the driver type is one of 0-5.  A
//    descriptor that fails is mounted as found and named: what it places
//    lies where the layout puts it, but its listing may miss recordings.
//
// Only what is written by formatting and never changed afterwards (the
// layout) is compared with the layout; what recording moves (the write
// position, the sections) is compared with the directory.  The second
// directory copy, the regions and the user-data ring place nothing a
// listing or a reading reads (the ring guards itself, ud_ring.h).
#pragma once

#include <cstddef>

#include "recfs/src/common/vyr_format.h"
#include "recfs/src/common/vyr_slot.h"

// Why the descriptor's counts and sizes would index past the slot's tables,
// divide by zero or bound scans past the data area; null when they do not.
const char* vyr_pdp_defect(const VyrPartitionDescriptor* d);

// Why the descriptor, loaded from the partition of table entry `entry`,
// places what the library reads elsewhere than the formatting layout of
// that entry does (or its counts are defective): null when it does not.
// The text is written into `buf` (n bytes) when it carries numbers.
const char* vyr_descriptor_misplaced(const VyrPartitionDescriptor* d, const VyrPartRange* entry, char* buf,
                                     size_t n);

// Why a mounted descriptor contradicts its own directory, index or driver
// type, so that a listing may miss recordings: null when it does not.
// Reads at most four sectors (a sector that cannot be read proves nothing
// and is passed over: a failed read is named for itself).  Without
// `write_position` the write position is left out: before the repair of a
// partition left open by a power loss, which moves it on to what the
// directory holds (a partition that contradicts the rest is not repaired).
const char* vyr_descriptor_contradicted(VyrPdp* d, bool write_position = true);
