// recfs/mount/file_ops.h -- the table of eighteen file operations of a mount.
//
// A mount prefix maps to one FileOps table.  The PC file operations
// (default_fs_ops) serve every path no mount claims; the recorder mount
// serves "/mnt/ide" paths.  A stream is whatever the table's fopen returns
// (a FILE* for PC files); a search handle is whatever its findfirst returns,
// -1 meaning failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recfs/src/adapt/fs_find_data.h"

struct FileOps {
  void* (*fopen)(const char* path, const char* mode);                       // stream or null
  int (*fclose)(void* stream);                                              // 0 on success
  size_t (*fread)(void* buf, size_t size, size_t count, void* stream);      // whole items
  size_t (*fwrite)(const void* data, size_t size, size_t count, void* stream);
  int (*fflush)(void* stream);                                              // 0 on success
  int (*fseek)(void* stream, int32_t offset, int origin);  // origin 0 / 1 / 2; 0 on success
  int32_t (*ftell)(void* stream);                          // negative on failure
  char* (*fgets)(char* buf, int size, void* stream);       // buf, or null for no line
  int (*fputs)(const char* text, void* stream);            // non-negative, or -1
  int (*access)(const char* path, int mode);               // 0 when accessible
  int (*rename)(const char* old_path, const char* new_path);
  int (*remove)(const char* path);
  intptr_t (*findfirst)(const char* pattern, FsFindData* entry);  // handle, or -1
  int (*findnext)(intptr_t handle, FsFindData* entry);            // 0, or -1 at the end
  int (*findclose)(intptr_t handle);
  int (*mkdir)(const char* path);
  int (*rmdir)(const char* path);
  // Free bytes available to the caller, total bytes, total free bytes.
  int (*diskfree)(const char* path, uint64_t* free_avail, uint64_t* total, uint64_t* total_free);
};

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
