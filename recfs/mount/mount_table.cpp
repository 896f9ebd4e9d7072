// recfs/mount/mount_table.cpp
#include "recfs/mount/mount_table.h"

#include <cstring>
#include <mutex>

#include "recfs/src/adapt/recording_path.h"

namespace {

// One registration: a NUL-ended prefix of up to kMountPrefixMax characters, where an empty first
// byte marks the slot free, together with the slot's own copy of the operations.
struct MountSlot {
  char prefix[kMountPrefixMax + 1];
  FileOps ops;
};

// Zero-initialised, so the table works before any dynamic initialisation;
// slot 0 is default_fs_ops itself and never stored here.
std::mutex g_mount_mutex;
// Index 0 is never used; every search runs from 1 to kMountSlots - 1.
MountSlot g_mounts[kMountSlots];

// A prefix that could begin a recorder path claims recorder paths only.
bool claims_recorder_paths_only(const char* prefix) {
  static const char kRecorderRoot[] = "/mnt/ide";
  // Compares only the prefix's own length. So "/", "/mnt" and "/mnt/ide" answer true, while
  // "/mnt/ide0" differs at its ninth byte ('0' against the NUL) and "/mnt/usb" differs at "u", so
  // both answer false.
  return std::strncmp(kRecorderRoot, prefix, std::strlen(prefix)) == 0;
}

bool slot_claims(const MountSlot& slot, const char* path) {
  size_t n = std::strlen(slot.prefix);
  // A free slot claims nothing. Otherwise this is a plain byte-prefix test, so "/mnt" also begins
  // "/mntx".
  if (n == 0 || std::strncmp(path, slot.prefix, n) != 0) return false;
  return !claims_recorder_paths_only(slot.prefix) || is_recorder_mount_path(path);
}

// The operations responsible for the path; the caller holds the lock.
const FileOps* lookup_locked(const char* path) {
  // The first claiming slot in index order wins. A prefix registered again lands in a later slot
  // and is reached only after the earlier one is freed.
  for (int i = 1; i < kMountSlots; ++i)
    if (slot_claims(g_mounts[i], path)) return &g_mounts[i].ops;
  return &default_fs_ops;
}

// All 18 pointers must be set, because callers invoke them without checking for null.
bool complete(const FileOps& o) {
  return o.fopen && o.fclose && o.fread && o.fwrite && o.fflush && o.fseek && o.ftell &&
         o.fgets && o.fputs && o.access && o.rename && o.remove && o.findfirst && o.findnext &&
         o.findclose && o.mkdir && o.rmdir && o.diskfree;
}

}  // namespace

void mount_ops(const char* prefix, const FileOps* ops) {
  size_t n = std::strlen(prefix);
  // The length and completeness checks run before the lock is taken. Freeing with null skips the
  // completeness check.
  if (n == 0 || n > kMountPrefixMax || (ops && !complete(*ops))) return;
  std::lock_guard<std::mutex> lock(g_mount_mutex);
  for (int i = 1; i < kMountSlots; ++i) {
    MountSlot& slot = g_mounts[i];
    // A registration takes the lowest free slot, so one made after a slot was freed can sit ahead
    // of older registrations and win their lookups.
    if (ops && slot.prefix[0] == '\0') {
      std::memcpy(slot.prefix, prefix, n + 1);
      slot.ops = *ops;
      return;
    }
    if (!ops && std::strcmp(slot.prefix, prefix) == 0) {
      slot.prefix[0] = '\0';
      return;
    }
  }
}

const FileOps* lookup_mount_ops(const char* path) {
  std::lock_guard<std::mutex> lock(g_mount_mutex);
  return lookup_locked(path);
}

FileOps lookup_mount_ops_copy(const char* path) {
  std::lock_guard<std::mutex> lock(g_mount_mutex);
  // The copy is made while the lock is held, so a concurrent mount_ops cannot change the slot
  // halfway through the copy.
  return *lookup_locked(path);
}

bool ops_access(const char* path, int mode) {
  return lookup_mount_ops_copy(path).access(path, mode) == 0;
}

bool ops_rename(const char* old_path, const char* new_path) {
  // The mount is chosen by the old path alone; the new path goes to that same mount's rename.
  return lookup_mount_ops_copy(old_path).rename(old_path, new_path) == 0;
}

bool ops_remove(const char* path) { return lookup_mount_ops_copy(path).remove(path) == 0; }

bool ops_mkdir(const char* path) { return lookup_mount_ops_copy(path).mkdir(path) == 0; }

bool ops_rmdir(const char* path) { return lookup_mount_ops_copy(path).rmdir(path) == 0; }

bool ops_diskfree(const char* path, uint64_t* free_avail, uint64_t* total, uint64_t* total_free) {
  return lookup_mount_ops_copy(path).diskfree(path, free_avail, total, total_free) == 0;
}
