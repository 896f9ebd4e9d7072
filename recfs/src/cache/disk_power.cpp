// recfs/src/cache/disk_power.cpp -- access times, idle check and power hooks.
#include "recfs/src/cache/disk_power.h"

#include <time.h>

#include "recfs/host/ide_host.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/common/vyr_slot.h"

namespace {

struct PowerEntry {
  uint32_t last_access;
  uint32_t interval;
};

PowerEntry s_power[VYR_MAX_DISKS];
VyrHooks s_hooks = {nullptr, nullptr, nullptr, nullptr};
VyrTickSource s_tick_source = nullptr;

// Every sector transfer takes the tick, and every use of it counts in
// minutes: the coarse clock (fine to a few milliseconds) costs a tenth of
// the precise one, which on a virtual machine cost about 140 ns a call, a
// few per cent of reading 32 KB from the page cache.
uint32_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

bool valid_disk(int disk) { return disk >= 0 && disk < VYR_MAX_DISKS; }

}  // namespace

void vyr_set_hooks(const VyrHooks* hooks) {
  if (hooks) s_hooks = *hooks;
  else s_hooks = VyrHooks{nullptr, nullptr, nullptr, nullptr};
}

const VyrHooks* vyr_get_hooks(void) { return &s_hooks; }

void vyr_set_tick_source(VyrTickSource src) { s_tick_source = src; }

uint32_t vyr_tick(void) { return s_tick_source ? s_tick_source() : monotonic_ms(); }

void disk_power_init(void) {
  uint32_t now = vyr_tick();
  for (PowerEntry& e : s_power) {
    e.last_access = now;
    e.interval = 0;
  }
}

void disk_idle_check(int disk) {
  if (!valid_disk(disk)) return;
  PowerEntry& e = s_power[disk];
  if (e.interval == 0 && e.last_access != 0) return;
  uint32_t elapsed = vyr_tick() - e.last_access;
  if (elapsed > e.interval / 2 && s_hooks.unlock && s_hooks.lock) {
    s_hooks.unlock();
    ide_wakeup(disk);
    s_hooks.lock(disk);
  }
}

void disk_touch(int disk) {
  if (valid_disk(disk)) s_power[disk].last_access = vyr_tick();
}

void disk_wake(const VyrPartitionDescriptor* d) {
  if (!d) return;
  int disk = static_cast<int>(d->disk_no);
  if (s_hooks.wake) {
    s_hooks.wake(disk);
    return;
  }
  ide_wakeup(disk);
  disk_touch(disk);
}

void disk_wake_touch(int disk) {
  ide_wakeup(disk);
  disk_touch(disk);
}

void disk_set_standby(int disk, int minutes) {
  ide_set_standby(disk, minutes);
  if (!valid_disk(disk)) return;
  s_power[disk].interval = static_cast<uint32_t>(minutes) * 60000u;
  s_power[disk].last_access = 0;
}

void disk_set_standby_multi(int minutes) {
  if (ide_setstabdby_multi(g_ide_info.ide_msk, minutes) != 0)
    fs_warn("ide_setstabdby_multi error!!!!\n");
  else
    fs_debug("Set Multi_standby OK !!!\n");
}

uint32_t disk_last_access(int disk) { return valid_disk(disk) ? s_power[disk].last_access : 0; }
uint32_t disk_standby_interval(int disk) { return valid_disk(disk) ? s_power[disk].interval : 0; }
