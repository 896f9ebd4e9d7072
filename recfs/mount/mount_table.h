// recfs/mount/mount_table.h -- mount prefixes and their file operations.
//
// 32 slots.  Slot 0 is the PC file operations (default_fs_ops) with an
// empty prefix; slots 1-31 take registrations.  A path goes to the first
// registered slot whose prefix begins it, with one rule on top: a prefix
// that is a leading part of "/mnt/ide" (such as "/mnt", the recorder mount)
// claims only recorder paths (is_recorder_mount_path); every other path
// under /mnt stays a PC file.  Anything no slot claims goes to slot 0.
//
// The table is guarded by a lock of its own: the disk scan writes it while
// other threads open PC files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recfs/mount/file_ops.h"

constexpr int kMountSlots = 32;
constexpr size_t kMountPrefixMax = 31;  // characters, NUL not counted

// With a table: the first free slot 1-31 takes the prefix and a copy of the
// table's 18 operations; registering the same prefix again takes a further
// slot (lookups keep finding the first).  With null: the first slot whose
// prefix equals the given one is freed.  An empty prefix, a prefix longer
// than kMountPrefixMax (refused, not cut), a table with a null operation or
// a full table changes nothing.
void mount_ops(const char* prefix, const FileOps* ops);

// The operations responsible for the path.  The pointer stays valid for the
// life of the program; its contents change only if the slot is freed and
// taken again.
const FileOps* lookup_mount_ops(const char* path);

// A copy of the operations responsible for the path, taken under the
// table's lock (what CFSFile and CFSFileFind keep).
FileOps lookup_mount_ops_copy(const char* path);

// The path operations of the responsible table; true when it returns 0.
bool ops_access(const char* path, int mode);
bool ops_rename(const char* old_path, const char* new_path);
bool ops_remove(const char* path);
bool ops_mkdir(const char* path);
bool ops_rmdir(const char* path);
bool ops_diskfree(const char* path, uint64_t* free_avail, uint64_t* total, uint64_t* total_free);
