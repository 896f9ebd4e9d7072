// recfs/src/part/startup_notes.h -- what the last start-up could not read
// as usual, in one list.
//
// Start-up never formats or re-initialises what holds something, and never
// leaves a disk or partition out without a word: each disk it could not
// read, each disk whose damaged version block it read past, and each
// partition it left unmounted or mounted as found is one note here, with
// the line that names it.  recfs-inspect prints these lines and the disk
// player tells the user which partitions of which disks they name; both
// take them from here.
#pragma once

#include <string>
#include <vector>

enum VyrNoteKind : int {
  VYR_NOTE_DISK_UNREADABLE,  // sector 0 or 20 cannot be read: nothing of the disk is mounted
  VYR_NOTE_VERSION,          // version block not valid, disk not blank: its partitions read as found
  VYR_NOTE_NO_SLOT,          // all 32 descriptor slots were in use: not used
  VYR_NOTE_PAST_END,         // the entry runs past the end of the disk
  VYR_NOTE_OVERLAP,          // the entry overlaps another partition's
  VYR_NOTE_DESCRIPTOR,       // descriptor refused, partition not blank: not mounted, not formatted
  VYR_NOTE_DISAGREES,        // mounted, but its descriptor contradicts its directory, index or driver type
  VYR_NOTE_EMPTY_ENTRY,      // a valid entry of no sectors with a descriptor behind it: not mounted
  VYR_NOTE_NOT_MOUNTED,      // any other partition of the table left unmounted
};

struct VyrStartupNote {
  int disk = 0;      // index in the disk table
  int part = -1;     // 0-3, or -1 for the whole disk
  VyrNoteKind kind = VYR_NOTE_NOT_MOUNTED;
  bool mounted = false;  // mounted as found (a partition), or partitions read as found (a disk)
  // What is wrong, without the disk and partition ("its descriptor is not
  // valid (sec_per_clus not a power of two)"); empty for a plain "not
  // mounted".
  std::string reason;
  // The whole line, naming the disk by its drive path: "partition 1 of
  // /dev/sdb overlaps partition 0: not mounted".
  std::string text;
};

// The notes of the last start-up, by disk, the disk's own note first, then
// its partitions in order.  A disk on which nothing is mounted and nothing
// else is noted gets none: it holds no recorder file system to speak of.
// Partitions whose descriptors are sound and that mounted as usual, blank
// partitions formatted in memory and blank disks re-initialised in memory
// get none.
std::vector<VyrStartupNote> vyr_startup_notes(void);

// "partition 1", "partitions 1 and 3", "partitions 0, 1 and 3": the
// partitions of a mask (bit p = partition p).
std::string vyr_partitions_text(int mask);
