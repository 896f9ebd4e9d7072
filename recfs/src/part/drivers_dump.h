// recfs/src/part/drivers_dump.h -- the driver tables printed after start-up.
//
// dump_drivers prints four tables through plain log lines: basic
// parameters, operation parameters (ring, wraps, error flag, section
// positions and times), a time chart of every partition's sections over up
// to 64 distinct times, and the time-section table of every partition.
#pragma once

#include "base/packed_datetime.h"
#include "recfs/src/part/mount_fs.h"

enum { VYR_TIME_CHART_COLUMNS = 64 };

void dump_drivers(void);
// The usage tables of the work drivers (types 0 and 4, and the others).
void dump_work_driver_info(void);
void print_driver_basic_row(const VyrPdp* d);
void print_driver_operation_row(VyrPdp* d);
void print_driver_time_sections(VyrPdp* d);

// The time chart: distinct non-null times in ascending order; when a 65th
// would be added the latest is dropped.
void time_chart_clear(void);
void time_chart_add(PackedDateTime t);
int time_chart_find(PackedDateTime t);  // column, or -1 for a null or absent time
int time_chart_size(void);
