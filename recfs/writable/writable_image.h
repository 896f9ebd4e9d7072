// recfs/writable/writable_image.h -- a writable image backend and a settable
// clock, for tools and tests only.
//
// The programs never install either: on the PC the library's sector writes
// land in the host's per-run overlay and no disk is ever changed.  The
// sample-disk generator and the write-path tests, however, need the library
// to record into an image file of their own making, and to do so at a time
// of their choosing.
//
// Backend: vyr_writable_image_install opens every disk of the host's disk
// table (after initDisks) once more, read-write, and installs sector read
// and write callbacks in the sector cache (vyr_set_sector_io) that go to
// those descriptors, at the disk's file-system offset.  Only regular files
// are accepted: a block device is refused, so a recorder disk can never be
// opened for writing through this backend.  Reads and writes that do not
// lie wholly inside the file fail; an all-zero write is turned into a hole
// (the images stay sparse) where the file system allows it.  Install it
// before vyr_file_sys_init: what start-up writes (formatting included) then
// goes to the image; anything written into the overlay before is not seen.
//
// Clock: vyr_clock_install makes the library's wall clock (vyr_now) and its
// millisecond tick (vyr_tick) follow a time that the caller sets.  The tick
// is the clock's seconds since 2000-01-01 x 1000 (modulo 2^32), so a tick
// difference is the difference of the set times.
//
// Neither is thread-safe; like the library they are used under the
// program's recorder-file lock (or from one thread).
#pragma once

#include <cstdint>
#include <string>

#include "base/packed_datetime.h"

// 0 on success; -1 when the disk table is empty, a disk is not a regular
// file or cannot be opened read-write (*error says which).  Replaces an
// earlier installation.
int vyr_writable_image_install(std::string* error = nullptr);
// Writes the image files' data to stable storage: 0, or -1.
int vyr_writable_image_sync(void);
// Removes the callbacks (the host's overlay takes over again) and closes
// the descriptors.
void vyr_writable_image_remove(void);
bool vyr_writable_image_installed(void);

// ---- settable clock ----
void vyr_clock_install(PackedDateTime now);  // installs the clock at `now`
void vyr_clock_set(PackedDateTime now);
void vyr_clock_advance(int seconds);
PackedDateTime vyr_clock_now(void);
void vyr_clock_remove(void);  // the system clock and tick take over again
