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
// partition table, is mounted and has driver type 0, 1 or 5; for each
// channel 0-31 and each of its two time sections that ends after it starts,
// the recordings listed for that span (at most kCalendarListMax) mark their
// start days by the rule of record_calendar_add.  The recordings of such a
// partition whose start date no calendar holds (a damaged month 0 or 13-15,
// or day 0) are taken from the partition's recording starts instead, where
// each lies among the others wherever it was written, and marked by the
// same rule among the calendar's off_dates.
//
// Callers hold the program's recorder-file lock around disk_scan, so that
// nothing reads through the library while it starts again, and read
// g_calendar only after it has returned.  With RECFS_SCAN_TRACE set, each
// listing writes one line to standard error (how many records it found).
#pragma once

#include <cstdint>

// The most records one listing (channel, section) gives the calendar; later
// recordings of that section and channel mark no day.
constexpr uint32_t kCalendarListMax = 12000;

// Scans, starts the library, mounts "/mnt", clears and rebuilds g_calendar.
// Returns the number of mounted partitions of driver type 0 without error
// that the library's start-up reports (0 when there is no recorder disk).
int disk_scan(void);

// Fills g_calendar from the mounted library (disk_scan clears it first).
void build_calendar(void);
