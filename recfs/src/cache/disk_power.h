// recfs/src/cache/disk_power.h -- per-disk access times and the power hooks.
//
// 32 entries (one per disk number): last access tick and standby interval in
// milliseconds.  The hooks are absent until vyr_set_hooks installs them, and
// the program never does; without them the idle check does nothing.
#pragma once

#include <cstdint>

#include "recfs/src/common/vyr_format.h"

typedef void (*VyrWakeHook)(int disk);
typedef void (*VyrLockHook)(int disk);
typedef void (*VyrUnlockHook)(void);
// Verify hook of the power-loss repair: block, in/out byte length, first-call
// flag; non-zero means the data no longer parses.
typedef int (*VyrVerifyHook)(uint8_t* block, uint32_t* length, int first);

struct VyrHooks {
  VyrWakeHook wake;
  VyrLockHook lock;
  VyrUnlockHook unlock;
  VyrVerifyHook verify;
};

void vyr_set_hooks(const VyrHooks* hooks);  // null removes all four
const VyrHooks* vyr_get_hooks(void);

// Millisecond tick of the power table; tests may replace the source.
typedef uint32_t (*VyrTickSource)(void);
void vyr_set_tick_source(VyrTickSource src);  // null restores the monotonic clock
uint32_t vyr_tick(void);

void disk_power_init(void);  // every last access = now, every interval = 0
void disk_idle_check(int disk);
void disk_touch(int disk);
void disk_wake(const VyrPartitionDescriptor* d);  // wakes the partition's disk
void disk_wake_touch(int disk);
void disk_set_standby(int disk, int minutes);
void disk_set_standby_multi(int minutes);

uint32_t disk_last_access(int disk);
uint32_t disk_standby_interval(int disk);
