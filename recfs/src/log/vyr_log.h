// recfs/src/log/vyr_log.h -- the library's text lines and event hook.
//
// The recording file system library writes four kinds of text lines to
// standard output:
//   fs_warn   "YYYY-MM-DD hh:mm:ss|FSWarn "  + message  (time stamp only at line start)
//   fs_error  "YYYY-MM-DD hh:mm:ss|FSError " + message  (same line-start flag as fs_warn)
//   fs_print  the message alone (no time stamp; a null format prints nothing)
//   fs_debug  prints nothing
// Warnings and errors share one line-start flag: it is set after a message
// whose formatted text ends with '\n' and cleared after one that does not, so
// a line assembled from several calls gets one time stamp.
//
// Named events ("StorageDeviceError", "ClearDriver", "TimeChanged",
// "DiskOver") go through vyr_report_event to a hook that nobody installs by
// default; the text is cut to 67 characters.  64-bit numbers are printed with
// VYR_PRId64 ("%" PRId64); the event texts of the library are given below
// as VYR_EVT_FMT_*.
//
// The diagnostic dumps live in recfs/src/part/drivers_dump.h (the drivers,
// their time chart and usage) and recfs/src/file/file_read.h (the files).
// Nothing here is locked: callers hold the
// program's recorder-file lock, like every other library call.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "base/packed_datetime.h"

#if defined(__GNUC__)
#define VYR_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define VYR_PRINTF_LIKE(f, a)
#endif

#define VYR_PRId64 "%" PRId64
#define VYR_PRIu64 "%" PRIu64

// Event names and text formats (storage errors, cleared drivers, clock jumps, full disks).
#define VYR_EVT_STORAGE_DEVICE_ERROR "StorageDeviceError"
#define VYR_EVT_FMT_WRITE_ERROR "Write, /dev/sd%d%c, " VYR_PRId64   // disk, 'a', int64 sector
#define VYR_EVT_FMT_READ_ERROR "Read, /dev/sd%d%c, " VYR_PRId64     // disk, 'a', int64 sector
#define VYR_EVT_CLEAR_DRIVER "ClearDriver"
#define VYR_EVT_FMT_CLEAR_DRIVER "/dev/sd%d%c"                      // disk, 'a'
#define VYR_EVT_TIME_CHANGED "TimeChanged"
#define VYR_EVT_FMT_TIME_CHANGED "%dS"                              // seconds of the jump
#define VYR_EVT_DISK_OVER "DiskOver"
#define VYR_EVT_FMT_DISK_OVER "%d"                                  // disk

enum {
  VYR_WARN_BUF_SIZE = 8192,   // warning / error text: at most 8191 characters
  VYR_PRINT_BUF_SIZE = 2048,  // plain line: at most 2047 characters
  VYR_EVENT_TEXT_MAX = 67,    // event text: at most 67 characters
};

typedef void (*VyrEventHook)(const char* name, const char* text);

// Each returns the number of characters of the formatted message that were
// printed (after truncation to its buffer); fs_debug returns 0.
int fs_warn(const char* fmt, ...) VYR_PRINTF_LIKE(1, 2);
int fs_error(const char* fmt, ...) VYR_PRINTF_LIKE(1, 2);
int fs_print(const char* fmt, ...) VYR_PRINTF_LIKE(1, 2);
int fs_debug(const char* fmt, ...) VYR_PRINTF_LIKE(1, 2);

// Prints "VYR: YYYY-MM-DD hh:mm:ss\n" through fs_print.
void vyr_print_time(PackedDateTime t);
void vyr_puts(const char* s);           // prints s unchanged (null prints nothing)
void vyr_sleep(unsigned milliseconds);  // suspends the calling thread

void vyr_set_event_hook(VyrEventHook hook);  // null removes the hook
VyrEventHook vyr_get_event_hook(void);
// Formats the event text (cut to 67 characters) and hands name and text to
// the hook when one is installed; always returns 0.
int vyr_report_event(const char* name, const char* fmt, ...) VYR_PRINTF_LIKE(2, 3);

// Test seam: the line-start flag of fs_warn / fs_error (1 = next message
// starts a line and gets a time stamp).
int vyr_log_line_start(void);
void vyr_log_set_line_start(int on);
