// The cut of a recording on a recorder disk image whose disk cannot read a
// run of sectors in the middle of the recording: the frames of the span
// before the run are saved, the result says where the reading stopped, a
// span that begins past the run saves nothing, and the image stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/stream/frame_parser.h"
#include "player/cut/cut_worker.h"
#include "player/language/init_language.h"
#include "player/players/tests/player_test_support.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/common/vyr_slot.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Every byte of a recorder file that reads, from its start to its end or to
// the first read that fails.
std::string read_until_failure(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  CFSFile f;
  if (!f.Open(path.c_str(), CFSFile::modeRead)) return std::string();
  std::string out;
  std::vector<char> block(kCutReadBlock);
  while (const uint32_t n = f.Read(block.data(), kCutReadBlock)) out.append(block.data(), n);
  f.Close();
  return out;
}

struct TimedFrame {
  uint64_t offset;
  size_t size;
  PackedDateTime time;  // its key frame's (0 before the first key frame)
};

// The frames that lie wholly in the bytes, with their times.
std::vector<TimedFrame> frames_of(const std::string& bytes) {
  streamfmt::FrameParser parser;
  parser.push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<TimedFrame> out;
  PackedDateTime time = 0;
  streamfmt::Frame f;
  while (parser.next(&f)) {
    if (f.isKey()) time = f.header.key.time;
    out.push_back({f.streamOffset, f.size, time});
  }
  return out;
}

class CutOnImage : public player_test::OneChannelSampleSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(dir_, nullptr);
    env_.add_file(image());
    ASSERT_EQ(env_.start(), 0);
    mount_ops("/mnt", &vyr_fs_ops);
    path_ = recordings_[0].path;
    RecordingPath rp;
    ASSERT_TRUE(parse_recording_path(path_.c_str(), &rp));
    start_ = recording_path_start_time(rp);
    const VyrPdp* pd = get_pdp(0, int(rp.partition));
    ASSERT_NE(pd, nullptr);
    // Eight sectors halfway through the recording's data.
    bad_ = vyr_cluster_sector(pd, rp.first_cluster) + recordings_[0].length / 2 / 512;
  }
  void TearDown() override {
    mount_ops("/mnt", nullptr);
    CInitLanguage::ReleaseInstance();
    EXPECT_TRUE(env_.images_untouched());
  }

  CutResult cut(PackedDateTime from, PackedDateTime to, const std::string& out) const {
    CutJob job;
    job.recording = path_;
    job.start = from;
    job.end = to;
    job.output = out;
    recfs_test::UnreadableSectors unreadable(0, bad_, 8);
    return cut_by_time(job, nullptr, nullptr);
  }

  recfs_test::MountingEnv env_;
  std::string path_;
  PackedDateTime start_ = 0;
  uint64_t bad_ = 0;
};

TEST_F(CutOnImage, ACutAcrossUnreadableSectorsSavesThePartBeforeThem) {
  const uint64_t length = recordings_[0].length;
  // What a reader gets before the bad sectors: about half of the recording.
  std::string readable;
  {
    recfs_test::UnreadableSectors unreadable(0, bad_, 8);
    readable = read_until_failure(path_);
  }
  ASSERT_GT(readable.size(), length / 4);
  ASSERT_LT(readable.size(), length * 3 / 4);
  const std::vector<TimedFrame> frames = frames_of(readable);
  ASSERT_FALSE(frames.empty());
  const PackedDateTime stop = frames.back().time;
  ASSERT_GT(vyr_time_diff(stop, start_), 3);

  // From the second second to the recording's end: the frames of the span
  // before the bad sectors are saved.
  const std::string out = env_.dir() + "/cut.h264";
  const PackedDateTime from = vyr_time_add(start_, 1), to = vyr_time_add(start_, 20);
  const CutResult r = cut(from, to, out);
  EXPECT_EQ(r.outcome, CutOutcome::kPartial);
  std::string expected;
  for (const TimedFrame& f : frames)
    if (f.time != 0 && vyr_time_compare(f.time, from) >= 0) expected += readable.substr(f.offset, f.size);
  ASSERT_FALSE(expected.empty());
  const std::string saved = orvane_test::read_text(out);
  EXPECT_TRUE(saved == expected) << "saved " << saved.size() << " bytes of " << expected.size();
  EXPECT_EQ(r.bytes_written, expected.size());
  EXPECT_EQ(r.bytes_read, readable.size());
  EXPECT_EQ(r.length, length);
  EXPECT_EQ(r.first_written, from);
  EXPECT_EQ(r.last_written, stop);
  EXPECT_EQ(r.last_read, stop);

  // A span that begins past the bad sectors: nothing is saved, and the
  // reading stopped at the same place.
  const std::string none = env_.dir() + "/none.h264";
  const CutResult late = cut(vyr_time_add(stop, 2), to, none);
  EXPECT_EQ(late.outcome, CutOutcome::kReadFailed);
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(late.bytes_read, readable.size());
  EXPECT_EQ(late.last_read, stop);
}

}  // namespace
