// The local recorder: whole frames exactly as they came, from the key frame
// at or before the picture shown to the picture shown at the stop, on from
// the next key frame after a jump, and a clear answer when the file cannot
// take them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/sembra/local_recorder.h"
#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

namespace {

// The frames of a stream with the index of each video frame among them.
struct Frames {
  std::vector<ParsedFrame> all;
  std::vector<size_t> video;  // indexes into all
  std::vector<size_t> offset; // where each frame starts in the stream
};

Frames frames_of(const std::vector<uint8_t>& stream) {
  Frames f;
  f.all = parse_all(stream);
  size_t at = 0;
  for (size_t i = 0; i < f.all.size(); ++i) {
    if (f.all[i].header.isVideo()) f.video.push_back(i);
    f.offset.push_back(at);
    at += f.all[i].bytes.size();
  }
  f.offset.push_back(at);
  return f;
}

void take(SembraLocalRecorder& rec, const ParsedFrame& f) {
  rec.take(f.bytes.data(), f.bytes.size(), f.header.isKey(), f.header.isVideo());
}

}  // namespace

TEST(SembraLocalRecorder, RecordsFromTheKeyFrameAtOrBeforeThePictureShownToThePictureShownAtTheStop) {
  TempDir dir;
  // 4 seconds, a key frame every 25 pictures, sound between them.
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 4, true);
  const Frames f = frames_of(stream);
  ASSERT_EQ(f.video.size(), 100u);
  ASSERT_EQ(f.offset.back(), stream.size());
  struct Case {
    size_t start_taken, start_ahead;  // last video frame taken at the start, frames still on their way
    size_t stop_taken, stop_ahead;
    size_t first_video, end_video;    // the recording: from this video frame up to (not with) that one
  } cases[] = {
      {40, 5, 70, 3, 25, 68},   // shown 35 and 67: from key frame 25
      {52, 4, 99, 0, 25, 100},  // shown 48, key frame 50 taken already: from 25; stopped at the end
      {50, 0, 61, 1, 50, 61},   // the key frame itself shown
      {30, 40, 60, 1, 0, 60},   // more on their way than kept: the oldest key frame kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start_taken) + " - " + std::to_string(c.stop_taken));
    SembraLocalRecorder rec;
    const std::string path = dir.file("rec.h264");
    size_t next = 0;
    auto take_to = [&](size_t video) {
      const size_t upto = f.video[video];
      for (; next <= upto; ++next) take(rec, f.all[next]);
    };
    take_to(c.start_taken);
    // Opened without emptying it: what the case before left goes.
    ASSERT_TRUE(rec.start(OutputFile(path, O_WRONLY | O_CREAT).fd(), c.start_ahead));
    take_to(c.stop_taken);
    ASSERT_TRUE(rec.stop(c.stop_ahead));
    const size_t from = f.offset[f.video[c.first_video]];
    const size_t to = c.end_video < f.video.size() ? f.offset[f.video[c.end_video]] : f.offset[next];
    EXPECT_TRUE(read_file(path) == std::vector<uint8_t>(stream.begin() + long(from), stream.begin() + long(to)));
  }
}

TEST(SembraLocalRecorder, WaitsForAKeyFrameAndGoesOnAtTheNextOneAfterAJump) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, true);
  const Frames f = frames_of(stream);
  SembraLocalRecorder rec;
  EXPECT_FALSE(rec.stop());  // none runs
  // Only a regular file open for writing takes a recording.
  const std::string path = dir.file("rec.h264");
  EXPECT_FALSE(rec.start(-1));
  EXPECT_FALSE(rec.start(OutputFile(dir.path(), O_RDONLY | O_DIRECTORY).fd()));
  EXPECT_FALSE(rec.start(OutputFile(path, O_RDONLY | O_CREAT).fd()));
  EXPECT_FALSE(rec.recording());

  // Started before any key frame: a dependent frame and sound first.
  ASSERT_TRUE(rec.start(OutputFile(path).fd()));
  EXPECT_TRUE(rec.recording());
  take(rec, f.all[f.video[3]]);
  for (size_t i = 0; i <= f.video[30]; ++i) take(rec, f.all[i]);
  // A seek: frames of the old place are not the recording's; it goes on at
  // the next key frame.
  rec.jump();
  take(rec, f.all[f.video[60]]);
  for (size_t i = f.video[50]; i < f.all.size(); ++i) take(rec, f.all[i]);
  ASSERT_TRUE(rec.stop());
  EXPECT_FALSE(rec.recording());
  std::vector<uint8_t> expected(stream.begin(), stream.begin() + long(f.offset[f.video[30] + 1]));
  expected.insert(expected.end(), stream.begin() + long(f.offset[f.video[50]]), stream.end());
  EXPECT_TRUE(read_file(path) == expected);
}

TEST(SembraLocalRecorder, AFileThatCannotTakeTheBytesEndsTheRecordingAsFailed) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  // Files of this process may not grow past half the stream meanwhile: a
  // write beyond fails (EFBIG) instead of raising SIGXFSZ.
  ASSERT_GT(stream.size(), 2048u);
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit small = before;
  small.rlim_cur = rlim_t(stream.size() / 2);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SembraLocalRecorder rec;
  const bool started = rec.start(OutputFile(dir.file("rec.h264")).fd());
  for (const ParsedFrame& fr : parse_all(stream)) take(rec, fr);
  // The writes fail at the latest when flushed.
  const bool stopped = rec.recording() && rec.stop();
  const bool still = rec.recording();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  ASSERT_TRUE(started);
  EXPECT_FALSE(stopped);
  EXPECT_FALSE(still);
}

TEST(SembraLocalRecorder, KeepsAtMostItsLimitAndThenStartsAtTheNextKeyFrame) {
  TempDir dir;
  SembraLocalRecorder rec;
  const std::vector<uint8_t> key(1000, 0x11), next_key(1000, 0x22), big(1 << 20, 0x33), small(100, 0x44);
  rec.take(key.data(), key.size(), true, true);
  // A group longer than the limit: its key frame is no longer kept.
  for (size_t n = 0; n * big.size() <= SembraLocalRecorder::kMaxKeptBytes; ++n)
    rec.take(big.data(), big.size(), false, true);
  const std::string path = dir.file("rec.h264");
  ASSERT_TRUE(rec.start(OutputFile(path).fd()));
  rec.take(small.data(), small.size(), false, true);
  rec.take(next_key.data(), next_key.size(), true, true);
  rec.take(small.data(), small.size(), false, true);
  ASSERT_TRUE(rec.stop());
  std::vector<uint8_t> expected = next_key;
  expected.insert(expected.end(), small.begin(), small.end());
  EXPECT_TRUE(read_file(path) == expected);
}
