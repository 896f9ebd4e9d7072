// recfs/src/part/repair.h -- repair of a partition left open by a power loss,
// and the index repairs.
//
// The descriptor on disk is saved every 512 clusters, so up to 512 clusters
// may have been written after its current_cluster.  restore_fs41 walks them,
// closes the recordings found open (end time: the shutdown time when it lies
// 0-300 s after the cluster's start, else the start itself), moves the write
// position to the end of the valid data and rebuilds the index bytes.
#pragma once

#include "recfs/src/part/mount_fs.h"

int restore_fs41(VyrPdp* d);
int restore_clus_index(VyrPdp* d);
// Rewrites the index byte of every cluster from the reserved clusters' end
// up to the first free directory item whose byte disagrees with its
// directory item (a byte flagged bad stays), then marks the index synced,
// clears the partition's error and saves its descriptor: 0.  1 when the
// partition is not mounted; the read or write error when a sector fails
// (the partition keeps its error and its synced cluster).
int repair_driver_index(int disk, int part);
