// recfs/src/adapt/fs_find_data.h -- one entry of a directory search.
//
// Filled by the findfirst / findnext operations of every mount: the PC
// file operations and the recorder mount alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows-style attribute bits reported in FsFindData::attrib.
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
