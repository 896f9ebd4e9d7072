// recfs/src/part/drivers.h -- work drivers, time sections and clock jumps.
//
// Each driver type 0-4 writes into one partition at a time, its work driver;
// the usable partitions of the type form a ring through ring_next/ring_prev,
// from the work driver on in ascending start_time1.  The time-section table
// of a slot (recfs/src/part/time_section.h) is kept up to date here as the
// write position moves, wraps and meets clock jumps.
#pragma once

#include <cstdint>

#include "recfs/src/part/mount_fs.h"

inline constexpr int VYR_WORK_DRIVER_TYPES = 5;
inline constexpr uint32_t VYR_SECTION2_GAP = 256;

extern VyrPdp* g_work_driver[VYR_WORK_DRIVER_TYPES];
extern uint32_t g_work_driver_count[VYR_WORK_DRIVER_TYPES];

struct VyrWorkDriverUsage {
  uint8_t main_count;        // partitions of types 0 and 4 without error
  uint8_t main_disk;         // disk of the type-0 work driver
  uint8_t other_count;       // partitions of the other types
  uint8_t other_disk;        // disk of the type-1 work driver
  uint32_t main_total_mb;
  uint32_t unset;
  uint32_t main_free_mb;
  PackedDateTime start_time;
  PackedDateTime end_time;
  uint32_t work_free_mb;
  uint32_t work_remain_mb;
  uint32_t other_total_mb;
  uint32_t other_free_mb;
  uint32_t main_error_mb;
};

int select_work_driver(int type);
void change_work_driver(VyrPdp* d);
void advance_current_cluster(VyrPdp* d, uint32_t cluster);
void set_time_collision(VyrPdp* d, PackedDateTime old_end, PackedDateTime new_start);
void shift_time_sections(VyrPdp* d);
void check_time_changed(VyrPdp* d, PackedDateTime now);
void refresh_section2_time(VyrPdp* d);
int get_section_times(int disk, int part, int index, PackedDateTime out[2]);
int get_driver_type(int disk, int part, uint32_t* type);
int set_driver_type(int disk, int part, uint32_t type);
int check_can_write(int type);
int get_work_driver_usage(VyrWorkDriverUsage* out);
int get_last_disk_index(void);
// Wakes and touches the disk of each work driver.
void disk_touch_work_drivers(void);

// The clock of change_work_driver; tests may replace it (null restores the
// local wall clock).
typedef PackedDateTime (*VyrNowSource)(void);
void vyr_set_now_source(VyrNowSource src);
PackedDateTime vyr_now(void);
