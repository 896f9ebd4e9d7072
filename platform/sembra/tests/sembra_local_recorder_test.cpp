// The local recorder: whole frames from the first key frame on, exactly as
// they came, and a clear answer when the file cannot take them.
#include <gtest/gtest.h>

#include "platform/sembra/local_recorder.h"
#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

TEST(SembraLocalRecorder, RecordsWholeFramesFromTheFirstKeyFrameInAnyPieces) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, true);
  const std::vector<ParsedFrame> frames = parse_all(stream);
  // In front: a dependent video frame, an audio frame and noise; behind: half a frame.
  std::vector<uint8_t> fed = with_lead_in(stream);
  fed.insert(fed.end(), frames[0].bytes.begin(), frames[0].bytes.begin() + 20);

  SembraLocalRecorder rec;
  EXPECT_FALSE(rec.stop());  // none runs
  rec.record(fed.data(), 100);  // nothing to record into
  const std::string path = dir.file("rec.h264");
  ASSERT_TRUE(rec.start(path.c_str()));
  EXPECT_TRUE(rec.recording());
  for (size_t off = 0; off < fed.size(); off += 777) rec.record(fed.data() + off, std::min<size_t>(777, fed.size() - off));
  ASSERT_TRUE(rec.stop());
  EXPECT_FALSE(rec.recording());
  EXPECT_EQ(read_file(path), stream);

  // A push the port refused is not recorded.
  const std::string second = dir.file("second.h264");
  ASSERT_TRUE(rec.start(second.c_str()));
  EXPECT_FALSE(rec.record_push(stream.data(), stream.size(), [] { return false; }));
  EXPECT_TRUE(rec.record_push(stream.data(), stream.size(), [] { return true; }));
  rec.close();
  EXPECT_EQ(read_file(second), stream);
  EXPECT_FALSE(rec.start(dir.file("no/such/folder.h264").c_str()));
  EXPECT_FALSE(rec.start(""));
}

TEST(SembraLocalRecorder, AFileThatCannotTakeTheBytesEndsTheRecordingAsFailed) {
  if (std::FILE* probe = std::fopen("/dev/full", "wb")) {
    std::fclose(probe);
  } else {
    GTEST_SKIP() << "no /dev/full";
  }
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  SembraLocalRecorder rec;
  ASSERT_TRUE(rec.start("/dev/full"));
  rec.record(stream.data(), stream.size());
  // The writes fail at the latest when flushed.
  EXPECT_FALSE(rec.recording() && rec.stop());
  EXPECT_FALSE(rec.recording());
}
