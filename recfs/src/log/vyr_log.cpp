// Warning, error, plain and debug lines; the event hook.
#include "recfs/src/log/vyr_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/packed_datetime.h"

namespace {

// Shared line-start flag of fs_warn and fs_error; it starts at 1, so the first message after
// start-up gets a time stamp.
int s_line_start = 1;
VyrEventHook s_event_hook = nullptr;

// vsnprintf into buf; returns the length actually stored.
int format_into(char* buf, size_t size, const char* fmt, va_list ap) {
  // vsnprintf returns the length it would have needed, so the result is clamped to what fits: a
  // 3000-character message into the 2048-byte buffer reports 2047, the characters actually stored;
  // an encoding failure (negative result) leaves an empty string and 0.
  int n = vsnprintf(buf, size, fmt, ap);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  if (static_cast<size_t>(n) >= size) n = static_cast<int>(size - 1);
  return n;
}

int warn_or_error(const char* tag, const char* fmt, va_list ap) {
  // The stamp is written only when the previous warning or error ended its line; the year is kept
  // relative to 2000, hence the added 2000.
  if (s_line_start) {
    PackedDateTime now;
    vyr_local_time(&now);
    printf("%04d-%02d-%02d %02d:%02d:%02d|%s", static_cast<int>(vyr_time_year(now)) + 2000,
           static_cast<int>(vyr_time_month(now)), static_cast<int>(vyr_time_day(now)),
           static_cast<int>(vyr_time_hour(now)), static_cast<int>(vyr_time_minute(now)),
           static_cast<int>(vyr_time_second(now)), tag);
  }
  // One buffer per thread keeps the 8192 bytes off the caller's stack.
  thread_local char buf[VYR_WARN_BUF_SIZE];  // too big for every stack; one per thread
  int n = fmt ? format_into(buf, sizeof buf, fmt, ap) : 0;
  // A null format prints an empty string and returns 0, which also clears the line-start flag
  // below.
  if (!fmt) buf[0] = '\0';
  fputs(buf, stdout);
  // The flag follows the last character actually stored, so a message truncated before its '\n'
  // leaves the next message without a stamp.
  s_line_start = (n > 0 && buf[n - 1] == '\n') ? 1 : 0;
  return n;
}

}  // namespace

int fs_warn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = warn_or_error("FSWarn ", fmt, ap);
  va_end(ap);
  return n;
}

int fs_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = warn_or_error("FSError ", fmt, ap);
  va_end(ap);
  return n;
}

int fs_print(const char* fmt, ...) {
  if (!fmt) return 0;
  char buf[VYR_PRINT_BUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  int n = format_into(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fputs(buf, stdout);
  return n;
}

int fs_debug(const char* fmt, ...) {
  (void)fmt;
  return 0;
}

void vyr_puts(const char* s) {
  if (s) fputs(s, stdout);
}

void vyr_sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void vyr_set_event_hook(VyrEventHook hook) { s_event_hook = hook; }

VyrEventHook vyr_get_event_hook(void) { return s_event_hook; }

int vyr_report_event(const char* name, const char* fmt, ...) {
  // One byte more than the limit for the terminator, so at most 67 characters reach the hook; a
  // null format hands over an empty text.
  char text[VYR_EVENT_TEXT_MAX + 1];
  text[0] = '\0';
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    format_into(text, sizeof text, fmt, ap);
    va_end(ap);
  }
  if (s_event_hook) s_event_hook(name, text);
  return 0;
}

int vyr_log_line_start(void) { return s_line_start; }

void vyr_log_set_line_start(int on) { s_line_start = on ? 1 : 0; }

void vyr_print_time(PackedDateTime t) {
  fs_print("VYR: %04d-%02d-%02d %02d:%02d:%02d\n", static_cast<int>(vyr_time_year(t)) + 2000,
           static_cast<int>(vyr_time_month(t)), static_cast<int>(vyr_time_day(t)),
           static_cast<int>(vyr_time_hour(t)), static_cast<int>(vyr_time_minute(t)),
           static_cast<int>(vyr_time_second(t)));
}
