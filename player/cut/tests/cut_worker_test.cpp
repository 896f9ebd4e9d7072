// The cut itself on recordings of the test mount: the output holds exactly
// the frames of the span, also over midnight; a read that fails midway keeps
// the frames of the span before it; a span without frames and a cancel leave
// no file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "player/cut/cut_worker.h"
#include "player/panel/tests/panel_test_support.h"
#include "player/stream/stream_frame.h"
#include "recfs/tests/support/failing_reads.h"

namespace {

namespace fs = std::filesystem;
using panel_test::frames_between;

class CutWorker : public panel_test::ProgramFixture {
 protected:
  CutResult cut(const std::string& recording, PackedDateTime start, PackedDateTime end, const std::string& out,
                std::vector<int>* positions = nullptr, const std::atomic<bool>* cancel = nullptr) {
    CutJob job;
    job.recording = recording;
    job.start = start;
    job.end = end;
    job.output = out;
    return cut_by_time(
        job, [&](int p, const std::string&) { if (positions) positions->push_back(p); }, cancel);
  }
};

TEST_F(CutWorker, WritesExactlyTheFramesOfTheSpan) {
  const PackedDateTime start = vyr_time_make(21, 2, 2, 10, 0, 0);
  const auto rec = add_recording(0, start, 20);
  const std::string out = folder("cuts") + "/a.h264";
  std::vector<int> positions;
  const PackedDateTime a = vyr_time_add(start, 5), b = vyr_time_add(start, 9);
  const mode_t mask = ::umask(027);
  const CutResult r = cut(rec.path, a, b, out, &positions);
  ::umask(mask);
  ASSERT_EQ(r.outcome, CutOutcome::kOk);
  // The cut has the user's usual mode (0666 less the umask), as a snapshot.
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string expected = frames_between(rec, a, b);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(orvane_test::read_text(out), expected);
  EXPECT_EQ(r.bytes_written, expected.size());
  // Progress climbs from 0 to 1000 through the span.
  ASSERT_GE(positions.size(), 3u);
  EXPECT_EQ(positions.back(), 1000);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST_F(CutWorker, ARecordingOverMidnightIsCutOnBothDays) {
  // 2021-01-31 23:59:50 for 20 s: the name reads 23.59.50-00.00.10.
  const PackedDateTime start = vyr_time_make(21, 1, 31, 23, 59, 50);
  const auto rec = add_recording(0, start, 20);
  ASSERT_NE(rec.path.find("23.59.50-00.00.10"), std::string::npos) << rec.path;
  const std::string dir = folder("cuts");
  struct Case {
    int from, to;  // seconds from the start
  } cases[] = {{5, 15}, {12, 16}, {0, 9}};
  for (const Case& c : cases) {
    const PackedDateTime a = vyr_time_add(start, c.from), b = vyr_time_add(start, c.to);
    const std::string out = dir + "/m" + std::to_string(c.from) + ".h264";
    ASSERT_EQ(cut(rec.path, a, b, out).outcome, CutOutcome::kOk) << c.from;
    const std::string expected = frames_between(rec, a, b);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(orvane_test::read_text(out), expected) << c.from << "-" << c.to;
  }
}

TEST_F(CutWorker, NothingInTheSpanLeavesNoFile) {
  // The stream ends before the span begins.
  const PackedDateTime start = vyr_time_make(21, 2, 2, 10, 0, 0);
  auto rec = add_recording(0, start, 10);
  const std::string out = folder("cuts") + "/empty.h264";
  EXPECT_EQ(cut(rec.path, vyr_time_add(start, 20), vyr_time_add(start, 25), out).outcome, CutOutcome::kEmpty);
  EXPECT_FALSE(fs::exists(out));
}

// A read that fails midway (as after a disk scan) ends the reading there:
// the frames of the span read before it stay, and the result says where the
// reading stopped; with none of the span read yet, nothing stays.
TEST_F(CutWorker, AReadThatFailsMidwayKeepsTheFramesOfTheSpanBeforeIt) {
  const PackedDateTime start = vyr_time_make(21, 2, 2, 10, 0, 0);
  const auto rec = add_recording(0, start, 20);
  ASSERT_GT(rec.bytes.size(), 3u * kCutReadBlock);
  const uint64_t readable = 2 * kCutReadBlock;
  const PackedDateTime stop = panel_test::last_time_read(rec, readable);
  ASSERT_GT(vyr_time_diff(stop, start), 1);
  ASSERT_LT(vyr_time_diff(stop, start), 18);
  struct Case {
    const char* what;
    PackedDateTime from, to;
    CutOutcome outcome;
  } cases[] = {
      {"the span begins before the failure", vyr_time_add(start, 1), vyr_time_add(start, 19), CutOutcome::kPartial},
      {"the span begins after it", vyr_time_add(stop, 1), vyr_time_add(start, 19), CutOutcome::kReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = folder("cuts") + "/broken.h264";
    CutResult r;
    {
      // Reads stop after two blocks.
      FailingReads failing(readable);
      r = cut(rec.path, c.from, c.to, out);
      EXPECT_EQ(failing.delivered(), readable);
    }
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.bytes_read, readable);
    EXPECT_EQ(r.length, rec.bytes.size());
    EXPECT_EQ(r.last_read, stop);
    if (c.outcome == CutOutcome::kPartial) {
      const std::string kept = panel_test::frames_between(rec, c.from, c.to, readable);
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(orvane_test::read_text(out), kept);
      EXPECT_EQ(r.bytes_written, kept.size());
      EXPECT_EQ(r.first_written, c.from);
      EXPECT_EQ(r.last_written, stop);
    } else {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(r.frames_written, 0u);
    }
    fs::remove(out);
  }
}

TEST_F(CutWorker, OpenCreateAndCancelFailuresLeaveNoFile) {
  const PackedDateTime start = vyr_time_make(21, 2, 2, 10, 0, 0);
  const auto rec = add_recording(0, start, 5);
  const std::string dir = folder("cuts");
  EXPECT_EQ(cut("/mnt/idea1/2021-02-02/001/11.00.00-11.00.05[R][@1][0].h264", start, vyr_time_add(start, 2),
                dir + "/x.h264")
                .outcome,
            CutOutcome::kOpenFailed);
  EXPECT_FALSE(fs::exists(dir + "/x.h264"));
  EXPECT_EQ(cut(rec.path, start, vyr_time_add(start, 2), dir + "/no/such/folder/x.h264").outcome,
            CutOutcome::kCreateFailed);
  std::atomic<bool> cancel{true};
  EXPECT_EQ(cut(rec.path, start, vyr_time_add(start, 2), dir + "/c.h264", nullptr, &cancel).outcome,
            CutOutcome::kCancelled);
  EXPECT_FALSE(fs::exists(dir + "/c.h264"));
  // Nothing was left open: the lock is free and the recording opens again.
  std::unique_lock<std::recursive_mutex> lock(g_playerMutex, std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

}  // namespace
