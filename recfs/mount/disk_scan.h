// recfs/mount/disk_scan.h -- the player's one entry into the recording file
// system's start-up: probe the drives, start the library on the recorder
// disks found, mount it at "/mnt" and rebuild the recording calendar.
//
// The scan starts the library again: every file handle, and every CFSFile or
// CFSFileFind stream opened on "/mnt" before it, turns invalid (operations
// on them fail, closing them still works).  Each scan registers "/mnt" once
// more in the mount table (lookups keep finding the first registration).
//
// The calendar (g_calendar, record_calendar.h) describes partitions 0-3 of
// disk 0 only.  A partition takes part when it has a size in the disk's
// partition table, is mounted and has driver type 0, 1 or 5; every
// recording of such a partition (the partition's recording starts, both
// sections, recording_starts.h) marks its start day and channel by the rule
// of record_calendar_add, under the date its own first item carries: a date
// no calendar holds (a damaged month 0 or 13-15, or day 0) among the
// calendar's off_dates.  So the days and channels marked are those under
// which the mount's day listing gives a qualifying recording, whatever a
// damaged date beside them says.
//
// Callers hold the program's recorder-file lock around disk_scan, so that
// nothing reads through the library while it starts again, and read
// g_calendar only after it has returned.  With RECFS_SCAN_TRACE set, the
// build writes one line per partition to standard error (how many
// recordings start there and how many of them mark a day).
#pragma once

#include <cstdint>

// Scans, starts the library, mounts "/mnt", clears and rebuilds g_calendar.
// Returns the number of mounted partitions of driver type 0 without error
// that the library's start-up reports (0 when there is no recorder disk).
int disk_scan(void);

// Fills g_calendar from the mounted library (disk_scan clears it first).
void build_calendar(void);
