// recfs/mount/file_ops.h -- the file operations of PC files (default_fs_ops).
//
// The table of eighteen operations (FileOps) and its search entry are
// declared in recfs/src/adapt/fs_find_data.h, below the recorder mount that
// fills one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recfs/src/adapt/fs_find_data.h"

// The operations for PC files: POSIX stdio and file calls.
extern const FileOps default_fs_ops;

// The four operations of the PC table that have no stdio equivalent.
// findfirst lists the entries of the pattern's folder (the part up to the
// last "/", or the current folder) whose names match the rest with
// fnmatch, in byte order of their names, "." and ".." left out.
intptr_t default_findfirst(const char* pattern, FsFindData* entry);
int default_findnext(intptr_t handle, FsFindData* entry);
int default_findclose(intptr_t handle);
// statvfs of the path, or of its nearest existing parent folder; the three
// figures are 0 when none can be queried.  Returns 0 either way.
int default_diskfree(const char* path, uint64_t* free_avail, uint64_t* total,
                     uint64_t* total_free);
