// Warning, error, plain and debug lines; the event hook.
#include "recfs/src/log/vyr_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One hook call, stored as owned strings so the text outlives the pointers the hook receives.
struct Event {
  std::string name, text;
};
// Shared by every test in this file; SetUp empties it, so each test sees only its own events.
std::vector<Event> g_events;
// Matches the signature that vyr_set_event_hook takes and appends each event in arrival order.
void hook(const char* name, const char* text) { g_events.push_back({name, text}); }

class LogTest : public ::testing::Test {
 protected:
  // Setting the line-start flag to 1 makes the first warning or error of each test open a new
  // stamped line. Clearing the hook means events reported before a test installs one are dropped.
  void SetUp() override {
    vyr_log_set_line_start(1);
    g_events.clear();
    vyr_set_event_hook(nullptr);
  }
  // The hook is global, so it is removed here to keep later tests from filling g_events.
  void TearDown() override { vyr_set_event_hook(nullptr); }
};

// Replaces every time stamp "YYYY-MM-DD hh:mm:ss|" by "<T>".
std::string stamps(const std::string& s) {
  // Twenty characters: each 'd' accepts any digit and every other character must match exactly, so
  // "2024-03-05 10:00:00|" is recognised.
  const std::string shape = "dddd-dd-dd dd:dd:dd|";
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // Near the end of s no full stamp fits, so matching is skipped and the remaining characters
    // are copied one by one.
    bool match = i + shape.size() <= s.size();
    for (size_t k = 0; match && k < shape.size(); ++k) {
      char c = s[i + k];
      match = shape[k] == 'd' ? (c >= '0' && c <= '9') : c == shape[k];
    }
    if (match) {
      out += "<T>";
      i += shape.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

// fs_warn returns the length of its formatted text: 3, then 4. "abc" leaves the line open (flag
// 0), so "def\n" continues it with neither a stamp nor "FSWarn ". The newline sets the flag back
// to 1, so "next 7" gets a fresh prefix.
TEST_F(LogTest, WarningInTwoCallsGetsOneStamp) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(fs_warn("abc"), 3);
  EXPECT_EQ(vyr_log_line_start(), 0);
  EXPECT_EQ(fs_warn("def\n"), 4);
  EXPECT_EQ(vyr_log_line_start(), 1);
  fs_warn("next %d\n", 7);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(stamps(out), "<T>FSWarn abcdef\n<T>FSWarn next 7\n");
}

// fs_print leaves the flag at 1 even without a newline, so the second error is still stamped and
// starts right after the plain text on the same output line.
TEST_F(LogTest, ErrorAfterPlainLineStillStamped) {
  testing::internal::CaptureStdout();
  fs_error("first\n");
  fs_print("plain without newline");
  fs_error("second %s\n", "x");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(stamps(out), "<T>FSError first\nplain without newline<T>FSError second x\n");
}

// The empty warning writes the stamped "FSWarn " prefix and sets the flag to 0. "x\n" therefore
// continues that line, and the output holds a single prefix.
TEST_F(LogTest, EmptyMessageClearsLineStart) {
  testing::internal::CaptureStdout();
  fs_warn("%s", "");
  EXPECT_EQ(vyr_log_line_start(), 0);
  fs_warn("x\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(stamps(out), "<T>FSWarn x\n");  // one stamp: the empty message left the line open
}

// Text passed through "%s" must come out literally; a percent sign inside an argument is never
// expanded as a format.
TEST_F(LogTest, PercentSignsInArgumentsUnchanged) {
  testing::internal::CaptureStdout();
  fs_print("%s\n", "100% %d %s");
  fs_warn("%s\n", "50% %x");
  fs_error("%s\n", "%%n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("100% %d %s\n"), std::string::npos);
  EXPECT_NE(out.find("FSWarn 50% %x\n"), std::string::npos);
  EXPECT_NE(out.find("FSError %%n\n"), std::string::npos);
}

// A null format prints nothing and returns 0. fs_debug prints nothing here and returns 0. vyr_puts
// writes its string without formatting and ignores null. "n=5\n" yields 4.
TEST_F(LogTest, PlainDebugAndPuts) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(fs_print(nullptr), 0);
  EXPECT_EQ(fs_debug("nothing %d\n", 1), 0);
  vyr_puts("raw %d\n");
  vyr_puts(nullptr);
  EXPECT_EQ(fs_print("n=%d\n", 5), 4);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "raw %d\nn=5\n");
  EXPECT_EQ(vyr_log_line_start(), 1);  // plain lines leave the flag alone
}

// Plain output is cut to 2047 characters and a warning body to 8191, and each call returns the cut
// length. Expected size: 2047 plain characters, plus a 20-character stamp, plus "FSWarn " (7),
// plus 8191 = 10265, with no newlines.
TEST_F(LogTest, LongLinesAreCut) {
  std::string big(10000, 'a');
  testing::internal::CaptureStdout();
  EXPECT_EQ(fs_print("%s", big.c_str()), 2047);
  EXPECT_EQ(fs_warn("%s", big.c_str()), 8191);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), 2047u + 20 + 7 + 8191);
}

// With no hook, vyr_report_event returns 0 and discards the event. With a hook, the 100-character
// text reaches it cut to 67 characters.
TEST_F(LogTest, EventsGoToTheHookCutTo67) {
  EXPECT_EQ(vyr_report_event("DiskOver", "%d", 3), 0);  // no hook: dropped
  EXPECT_TRUE(g_events.empty());
  vyr_set_event_hook(hook);
  EXPECT_EQ(vyr_get_event_hook(), &hook);
  std::string longtext(100, 'z');
  vyr_report_event("TimeChanged", "%s", longtext.c_str());
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].name, "TimeChanged");
  EXPECT_EQ(g_events[0].text, std::string(67, 'z'));
}

// The value 5000000000 exceeds 32 bits, so an exact match shows the 64-bit sector argument is
// passed whole. The arguments 2, 'a' become "/dev/sd2a".
TEST_F(LogTest, StorageDeviceErrorTextWith64BitSector) {
  vyr_set_event_hook(hook);
  vyr_report_event(VYR_EVT_STORAGE_DEVICE_ERROR, VYR_EVT_FMT_READ_ERROR, 2, 'a', static_cast<int64_t>(5000000000LL));
  vyr_report_event(VYR_EVT_STORAGE_DEVICE_ERROR, VYR_EVT_FMT_WRITE_ERROR, 0, 'a', static_cast<int64_t>(-1));
  vyr_report_event(VYR_EVT_CLEAR_DRIVER, VYR_EVT_FMT_CLEAR_DRIVER, 1, 'a');
  vyr_report_event(VYR_EVT_TIME_CHANGED, VYR_EVT_FMT_TIME_CHANGED, -3600);
  ASSERT_EQ(g_events.size(), 4u);
  EXPECT_EQ(g_events[0].text, "Read, /dev/sd2a, 5000000000");
  EXPECT_EQ(g_events[1].text, "Write, /dev/sd0a, -1");
  EXPECT_EQ(g_events[2].text, "/dev/sd1a");
  EXPECT_EQ(g_events[3].text, "-3600S");
}

}  // namespace

// vyr_time_make takes a two-digit year, then month, day, hour, minute and second; 14 prints as
// 2014. The line carries the "VYR: " prefix rather than a log stamp.
TEST(VyrLog, PrintTime) {
  testing::internal::CaptureStdout();
  vyr_print_time(vyr_time_make(14, 3, 9, 7, 5, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "VYR: 2014-03-09 07:05:01\n");
}
