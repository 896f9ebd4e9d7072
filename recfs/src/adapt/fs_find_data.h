// recfs/src/adapt/fs_find_data.h -- one entry of a directory search, and
// the table of eighteen file operations of a mount (FileOps).
//
// A mount prefix maps to one FileOps table.  The PC file operations
// (default_fs_ops, recfs/mount/file_ops.h) serve every path no mount claims;
// the recorder mount (vyr_fs_ops, recfs/src/adapt/fs_adapter.h) serves
// "/mnt/ide" paths.  A stream is whatever the table's fopen returns (a FILE*
// for PC files); a search handle is whatever its findfirst returns, -1
// meaning failure.  The entries are filled by the findfirst / findnext
// operations of every mount alike.
#pragma once

#include <cstddef>
#include <cstdint>

// The attribute bits reported in FsFindData::attrib.
constexpr uint32_t kFsAttribReadOnly = 0x01;
constexpr uint32_t kFsAttribHidden = 0x02;
constexpr uint32_t kFsAttribDirectory = 0x10;

constexpr size_t kFsFindNameSize = 108;  // NUL included: at most 107 characters

struct FsFindData {
  char name[kFsFindNameSize];  // entry name, NUL-terminated
  uint32_t attrib;             // attribute bits; the recorder mount leaves them alone
  int64_t time;                // seconds since 1970: last write, or a recording's start
  uint64_t size;               // bytes: for a recording, its data without the header block
};

// Copies at most 107 characters of text into entry->name and ends it with
// a NUL.
void fs_find_data_set_name(FsFindData* entry, const char* text);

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
