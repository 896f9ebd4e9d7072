#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/stream/frame_header.h"
#include "platform/streamwriter/stream_writer.h"
#include "player/stream/frame_index.h"
#include "player/stream/stream_frame.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/common/vyr_slot.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

using Bytes = std::vector<uint8_t>;

namespace {

struct Env : ::testing::Environment {
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    av_log_set_level(AV_LOG_ERROR);
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

// Builds a stream and remembers where each frame starts.
struct StreamBuilder {
  Bytes bytes;
  std::vector<size_t> starts;

  StreamBuilder& key(uint8_t rate, PackedDateTime t, uint32_t payload = 40, uint32_t declared = 0) {
    starts.push_back(bytes.size());
    streamfmt::KeyFrameHeader h;
    h.frameRate = rate;
    h.time = t;
    h.payloadLength = declared ? declared : payload;
    uint8_t hb[16];
    streamfmt::encodeKeyFrameHeader(h, hb);
    bytes.insert(bytes.end(), hb, hb + 16);
    bytes.insert(bytes.end(), payload, 0x65);
    return *this;
  }
  StreamBuilder& video(int n = 1, int32_t payload = 20) {
    for (int i = 0; i < n; ++i) {
      starts.push_back(bytes.size());
      streamfmt::VideoFrameHeader h;
      h.payloadLength = payload;
      uint8_t hb[8];
      streamfmt::encodeVideoFrameHeader(h, hb);
      bytes.insert(bytes.end(), hb, hb + 8);
      if (payload > 0) bytes.insert(bytes.end(), size_t(payload), 0x41);
    }
    return *this;
  }
  StreamBuilder& audio(uint16_t payload = 320) {
    starts.push_back(bytes.size());
    streamfmt::AudioFrameHeader h;
    h.payloadLength = payload;
    uint8_t hb[8];
    streamfmt::encodeAudioFrameHeader(h, hb);
    bytes.insert(bytes.end(), hb, hb + 8);
    bytes.insert(bytes.end(), payload, 0xD5);
    return *this;
  }
  StreamBuilder& garbage(size_t n, uint8_t byte = 0x55) {
    bytes.insert(bytes.end(), n, byte);
    return *this;
  }
  // n bytes of a fixed random sequence (the same in every run).
  StreamBuilder& random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    for (size_t i = 0; i < n; ++i) bytes.push_back(uint8_t(gen() >> 24));
    return *this;
  }
  StreamBuilder& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
};

class IndexTest : public ::testing::Test {
 protected:
  std::string write(const Bytes& b, const std::string& name = "rec.h264") {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(orvane_test::write_file(path, b)) << path;
    return path;
  }
  orvane_test::TempDir dir_{"frame-index"};
};

PackedDateTime at(unsigned h, unsigned m, unsigned s) { return vyr_time_make(21, 2, 2, h, m, s); }

void scan(CFrameIndex* index, const std::string& path) {
  index->Open(path);
  index->Wait();
}

}  // namespace

namespace {

// A PC file that cannot be read from a limit on, as a disk cut there: a
// read gets the bytes before the limit only. It counts the live objects and
// the reads.
std::atomic<int> g_live{0};
std::atomic<int> g_reads{0};

class ShortFile : public CFSFile {
 public:
  ShortFile(uint32_t limit, bool slow) : m_limit(limit), m_slow(slow) { ++g_live; }
  ~ShortFile() override { --g_live; }
  uint32_t Read(void* buf, uint32_t n) override {
    ++g_reads;
    if (m_slow) usleep(200);
    const uint32_t at = GetPosition();
    return CFSFile::Read(buf, at >= m_limit ? 0 : std::min(n, m_limit - at));
  }

 private:
  uint32_t m_limit;
  bool m_slow;
};

struct ReferenceIndex {
  bool ready = false;
  std::vector<FRAME_INDEX_ENTRY> entries;  // the final one included
  int64_t streamEnd = 0;
  uint32_t frameTotal = 0;
  PackedDateTime firstTime = 0;
  PackedDateTime endTime = 0;
};

// The frame index as the rule builds it, written plainly: a 16-byte header
// read at every position from the start, one byte on wherever no frame
// starts there. `read(pos, out, n)` reads n bytes of the file at pos and
// answers how many it got; a header read that gets fewer ends the scan.
using ReadAt = std::function<uint32_t(int64_t pos, uint8_t* out, uint32_t n)>;

ReferenceIndex referenceScan(int64_t length, const ReadAt& read) {
  uint8_t b[16];
  auto u32 = [&b](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  ReferenceIndex r;
  int64_t end = length;
  int64_t pos = 0;
  uint32_t counter = 0;
  bool garbage = false;
  bool failed = false;
  while (end - pos >= 16) {
    if (read(pos, b, 16) < 16) {
      failed = true;
      break;
    }
    if (b[0] != 0 || b[1] != 0 || b[2] != 1) {
      if (end - pos < 1024) {
        end = pos;
        garbage = true;
        break;
      }
      pos += 1;
    } else if (b[3] == 0xFC) {
      FRAME_INDEX_ENTRY e;
      e.fileOffset = uint32_t(pos);
      e.frameLength = u32(12) + 16;  // a 32-bit sum
      e.frameNumber = counter;
      e.frameRate = b[5];
      e.time = u32(8);
      counter += 1;
      if (e.frameLength >= 5 && e.frameLength <= 512000) {
        pos += e.frameLength;
        if (pos <= end) r.entries.push_back(e);
      } else {
        pos += 1;
      }
    } else if (b[3] == 0xFD) {
      const int64_t frame = int64_t(int32_t(u32(4))) + 8;
      if (frame >= 5 && frame <= 512000) {
        pos += frame;
        if (!r.entries.empty() && pos <= end) counter += 1;
      } else {
        pos += 1;
      }
    } else if (b[3] == 0xFA) {
      pos += int64_t(b[6] | b[7] << 8) + 8;
    } else {
      pos += 1;
    }
  }
  if (!garbage) end = pos;
  // After a failed read the last key frames that do not read whole go, 16 at most.
  for (int i = 0; failed && i < 16 && !r.entries.empty(); ++i) {
    std::vector<uint8_t> frame(r.entries.back().frameLength);
    if (read(r.entries.back().fileOffset, frame.data(), uint32_t(frame.size())) == frame.size()) break;
    r.entries.pop_back();
  }
  r.streamEnd = end;
  if (r.entries.empty()) return r;
  r.ready = true;
  const FRAME_INDEX_ENTRY last = r.entries.back();
  if (last.frameRate == 0) return r;
  r.endTime = vyr_time_add(last.time, int((counter - last.frameNumber) / last.frameRate));
  r.firstTime = r.entries.front().time;
  FRAME_INDEX_ENTRY final;
  final.fileOffset = uint32_t(end);
  final.frameNumber = counter;
  final.time = r.endTime;
  r.entries.push_back(final);
  r.frameTotal = counter;
  return r;
}

// The same over bytes in memory of which the first `readable` read.
ReferenceIndex referenceScan(const Bytes& bytes, size_t readable) {
  return referenceScan(int64_t(bytes.size()), [&](int64_t pos, uint8_t* out, uint32_t n) {
    const size_t at = size_t(pos);
    const uint32_t got = at >= readable ? 0 : uint32_t(std::min<size_t>(n, readable - at));
    std::copy_n(bytes.begin() + std::ptrdiff_t(at), got, out);
    return got;
  });
}

using EntryFields = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, PackedDateTime>;
std::vector<EntryFields> fields(const std::vector<FRAME_INDEX_ENTRY>& entries) {
  std::vector<EntryFields> out;
  for (const FRAME_INDEX_ENTRY& e : entries) out.emplace_back(e.fileOffset, e.frameLength, e.frameNumber, e.frameRate, e.time);
  return out;
}

}  // namespace

// The index table: each case is a stream and what the scan must find, and
// every case's index is the reference scan's, field by field.
struct IndexCase {
  std::string name;
  std::function<StreamBuilder()> build;
  bool ready;
  std::vector<uint32_t> frameNumbers;  // of every entry, the final one included
  uint32_t frameTotal;
  PackedDateTime endTime;               // of the final entry (0: none expected)
  std::function<int64_t(const StreamBuilder&)> streamEnd;
  // Where reading fails (null: the whole file reads).
  std::function<uint32_t(const StreamBuilder&)> readLimit = nullptr;
  // Stray frame headers in random bytes: the reference scan alone says what
  // the index holds.
  bool referenceOnly = false;
};

TEST_F(IndexTest, IndexTable) {
  constexpr size_t kBlock = CFrameIndex::kSearchBlock;
  auto fileSize = [](const StreamBuilder& b) { return int64_t(b.bytes.size()); };
  // Two seconds with bytes that are no frame between them; the second one
  // is longer than the garbage tail.
  auto around = [](std::function<void(StreamBuilder&)> noise) {
    return [noise] {
      StreamBuilder b;
      b.key(25, at(9, 0, 0)).video(24);
      noise(b);
      b.key(25, at(9, 0, 1)).video(24, 60);
      return b;
    };
  };
  std::vector<IndexCase> cases = {
      {"75 frames from 12:00:00",
       [] { StreamBuilder b; b.key(25, at(12, 0, 0)).audio(); for (int i = 0; i < 74; ++i) b.video().audio(); return b; },
       true, {0, 75}, 75, at(12, 0, 3), fileSize},
      {"day and year roll",
       [] { StreamBuilder b; b.key(25, vyr_time_make(20, 12, 31, 23, 59, 58)).video(74); return b; },
       true, {0, 75}, 75, vyr_time_make(21, 1, 1, 0, 0, 1), fileSize},
      {"leading dependent frames are not counted",
       [] { StreamBuilder b; b.video(3).key(25, at(9, 0, 0)).video(24).key(25, at(9, 0, 1)).video(24); return b; },
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"an oversize key frame is counted but not indexed",
       [] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(4).key(25, at(9, 0, 1), 0, 600000).key(25, at(9, 0, 1)).video(60); return b; },
       true, {0, 6, 67}, 67, at(9, 0, 3), fileSize},
      {"a key frame past the end ends the scan",
       [] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(4).key(25, at(9, 0, 1), 100, 1000); return b; },
       true, {0, 6}, 6, at(9, 0, 0),
       [](const StreamBuilder& b) { return int64_t(b.starts[5]) + 1016; }},
      {"garbage 500 bytes before the end",
       [] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(30).garbage(10).video(17); return b; },
       true, {0, 31}, 31, at(9, 0, 1),
       [](const StreamBuilder& b) { return int64_t(b.starts[30]) + 28; }},
      {"no key frame",
       [] { StreamBuilder b; b.video(20).audio(); return b; }, false, {}, 0, 0, nullptr},
      {"last key frame with rate 0",
       [] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(24).key(0, at(9, 0, 1)).video(24); return b; },
       true, {0, 25}, 0, 0, nullptr},

      // Runs of bytes that are no frame, over several search blocks.
      {"zeros between two seconds", around([=](StreamBuilder& b) { b.garbage(3 * kBlock + 100, 0x00); }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"0xFF padding to a whole kilobyte between two seconds", around([](StreamBuilder& b) { b.garbage(1000, 0xFF); }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"0xFF between two seconds", around([=](StreamBuilder& b) { b.garbage(3 * kBlock + 100, 0xFF); }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"random bytes between two seconds", around([=](StreamBuilder& b) { b.random(3 * kBlock + 100, 7); }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"zeros before the first key frame",
       [=] { StreamBuilder b; b.garbage(kBlock + 5, 0x00).key(25, at(9, 0, 0)).video(24, 60); return b; },
       true, {0, 25}, 25, at(9, 0, 1), fileSize},
      {"bytes 0x01 and two zeros before a key frame",
       around([=](StreamBuilder& b) { b.garbage(2 * kBlock, 0x01).garbage(2, 0x00); }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"random bytes with stray frame headers",
       [=] {
         StreamBuilder b;
         b.key(25, at(9, 0, 0)).video(24);
         std::mt19937 gen(11);
         const uint8_t types[] = {0xFC, 0xFD, 0xFA, 0x00, 0xFB};
         for (int i = 0; i < 400; ++i) {
           b.random(200 + gen() % 400, uint32_t(i));
           b.raw({0, 0, 1, types[gen() % 5]});
           const uint32_t length = gen() % 3 == 0 ? gen() % 2000 : uint32_t(gen());
           b.raw({uint8_t(gen()), uint8_t(gen()), uint8_t(length), uint8_t(length >> 8)});
           b.raw({uint8_t(gen()), uint8_t(gen()), uint8_t(gen()), uint8_t(gen())});
           b.raw({uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)});
         }
         // Zeros longer than any stray audio frame, so that none reaches past them.
         b.garbage(70000, 0x00);
         for (unsigned s = 1; s < 4; ++s) b.key(25, at(9, 0, s)).video(24);
         return b;
       },
       true, {}, 0, 0, fileSize, nullptr, true},

      // Start codes that begin no frame, and headers whose length is refused.
      {"a start code followed by another type byte",
       around([=](StreamBuilder& b) { b.raw({0, 0, 1, 0xAB}).garbage(kBlock, 0x00); }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"a start code whose type byte begins the next start code",
       around([](StreamBuilder& b) { b.raw({0, 0, 1}); }), true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},
      {"an oversize key header before zeros is counted",
       around([=](StreamBuilder& b) { b.key(25, at(9, 0, 1), 0, 600000).garbage(kBlock, 0x00); }),
       true, {0, 26, 51}, 51, at(9, 0, 2), fileSize},
      {"a key header of length 0xFFFFFFF0 wraps to 0 and is counted",
       around([=](StreamBuilder& b) { b.key(25, at(9, 0, 1), 0, 0xFFFFFFF0u).garbage(kBlock, 0x00); }),
       true, {0, 26, 51}, 51, at(9, 0, 2), fileSize},
      {"video headers of a negative and an oversize length",
       around([=](StreamBuilder& b) {
         b.video(1, -100).garbage(kBlock, 0x00).raw({0, 0, 1, 0xFD, 0x00, 0xD0, 0x07, 0x00}).garbage(100, 0xFF);
       }),
       true, {0, 25, 50}, 50, at(9, 0, 2), fileSize},

      // The garbage tail: bytes that are no frame with fewer than 1,024
      // bytes after them end the stream there.
      {"noise runs into the last 1,024 bytes",
       [=] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(24).garbage(kBlock + 5000, 0x00); return b; },
       true, {0, 25}, 25, at(9, 0, 1), [](const StreamBuilder& b) { return int64_t(b.bytes.size()) - 1023; }},
      {"a second after noise starts in the last 1,024 bytes",
       [=] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(24).garbage(kBlock, 0x00).key(25, at(9, 0, 1)).video(24); return b; },
       true, {0, 25}, 25, at(9, 0, 1), [](const StreamBuilder& b) { return int64_t(b.bytes.size()) - 1023; }},
      {"a start code of another type in the last 1,024 bytes",
       [=] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(24).raw({0, 0, 1, 0xAB}).garbage(600, 0x00); return b; },
       true, {0, 25}, 25, at(9, 0, 1), [](const StreamBuilder& b) { return int64_t(b.starts[24]) + 29; }},
      {"a video header of another length in the last 1,024 bytes",
       [=] { StreamBuilder b; b.key(25, at(9, 0, 0)).video(24).video(1, -100).video(1); return b; },
       true, {0, 25}, 25, at(9, 0, 1), [](const StreamBuilder& b) { return int64_t(b.starts[25]) + 1; }},

      // Reading fails in the middle.
      {"reading fails inside zeros",
       around([=](StreamBuilder& b) { b.garbage(3 * kBlock, 0x00); }), true, {0, 25}, 25, at(9, 0, 1),
       [=](const StreamBuilder& b) { return int64_t(b.starts[24]) + 28 + kBlock + 100 - 15; },
       [=](const StreamBuilder& b) { return uint32_t(b.starts[24] + 28 + kBlock + 100); }},
      {"reading fails a few bytes into zeros",
       around([=](StreamBuilder& b) { b.garbage(3 * kBlock, 0x00); }), true, {0, 25}, 25, at(9, 0, 1),
       [](const StreamBuilder& b) { return int64_t(b.starts[24]) + 28 + 20 - 15; },
       [](const StreamBuilder& b) { return uint32_t(b.starts[24] + 28 + 20); }},
      {"reading fails inside the key frame after zeros",
       around([=](StreamBuilder& b) { b.garbage(2 * kBlock, 0x00); }), true, {0, 26}, 26, at(9, 0, 1),
       [](const StreamBuilder& b) { return int64_t(b.starts[25]) + 56; },
       [](const StreamBuilder& b) { return uint32_t(b.starts[25] + 20); }},
  };
  // A start code across two search blocks: zeros from byte 56 on, stepped
  // over up to byte 56 + kSteppedRun, where the first block begins (or at
  // the byte after it), and a key frame whose start code begins at every
  // place from 20 bytes before that block's end to 4 bytes after it.
  for (int d = -20; d <= 4; ++d) {
    const size_t zeros = CFrameIndex::kSteppedRun + kBlock + size_t(1 + d);
    cases.push_back({"a key frame " + std::to_string(d) + " bytes from the first search block's end",
                     [=] {
                       StreamBuilder b;
                       b.key(25, at(9, 0, 0)).garbage(zeros, 0x00).key(25, at(9, 0, 1)).video(24, 60);
                       return b;
                     },
                     true, {0, 1, 26}, 26, at(9, 0, 2), fileSize});
  }
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder b = c.build();
    const uint32_t limit = c.readLimit ? c.readLimit(b) : 0;
    CFrameIndex index;
    if (c.readLimit) index.SetFileFactory([limit] { return std::make_unique<ShortFile>(limit, false); });
    scan(&index, write(b.bytes));
    const ReferenceIndex want = referenceScan(b.bytes, c.readLimit ? limit : b.bytes.size());
    ASSERT_EQ(index.IsReady(), want.ready);
    ASSERT_EQ(index.IsReady(), c.ready);
    if (want.ready) {
      EXPECT_EQ(fields(index.Entries()), fields(want.entries));
      EXPECT_EQ(index.StreamEnd(), want.streamEnd);
      EXPECT_EQ(index.FrameTotal(), want.frameTotal);
      EXPECT_EQ(index.FirstTime(), want.firstTime);
      EXPECT_EQ(index.EndTime(), want.endTime);
    }
    if (c.referenceOnly) {
      // The scan comes back in step with the frames after the noise.
      ASSERT_GE(index.Entries().size(), 2u);
      EXPECT_EQ(index.Entries()[index.Entries().size() - 2].time, at(9, 0, 3));
      EXPECT_EQ(index.StreamEnd(), c.streamEnd(b));
      continue;
    }
    std::vector<uint32_t> numbers;
    for (const auto& e : index.Entries()) numbers.push_back(e.frameNumber);
    EXPECT_EQ(numbers, c.frameNumbers);
    EXPECT_EQ(index.FrameTotal(), c.frameTotal);
    if (c.endTime != 0) {
      const FRAME_INDEX_ENTRY& final = index.Entries().back();
      EXPECT_EQ(final.time, c.endTime);
      EXPECT_EQ(index.EndTime(), c.endTime);
      EXPECT_EQ(final.frameLength, 0u);
      EXPECT_EQ(final.frameRate, 0u);
      EXPECT_EQ(index.FirstTime(), index.Entries().front().time);
    } else {
      EXPECT_EQ(index.EndTime(), 0u);
      EXPECT_EQ(index.FirstTime(), 0u);
    }
    if (c.streamEnd) {
      EXPECT_EQ(index.StreamEnd(), c.streamEnd(b));
      EXPECT_EQ(int64_t(index.Entries().back().fileOffset), c.streamEnd(b));
    }
    // Every indexed key frame points at a key header with its length.
    for (size_t i = 0; i + (c.endTime ? 1 : 0) < index.Entries().size(); ++i) {
      const FRAME_INDEX_ENTRY& e = index.Entries()[i];
      ASSERT_LT(e.fileOffset + 3u, b.bytes.size());
      EXPECT_EQ(b.bytes[e.fileOffset + 3], 0xFC);
      EXPECT_EQ(e.frameLength, 56u);
    }
  }
}

TEST_F(IndexTest, RecordingFromTheWriter) {
  streamwriter::Options o;
  o.width = 64;
  o.height = 64;
  o.durationSeconds = 3;
  o.startTime = at(10, 0, 0);
  Bytes bytes;
  std::vector<streamwriter::WrittenFrame> frames;
  ASSERT_TRUE(streamwriter::writeStream(o, &bytes, nullptr, &frames));
  CFrameIndex index;
  scan(&index, write(bytes));
  ASSERT_TRUE(index.IsReady());
  ASSERT_EQ(index.Entries().size(), 4u);
  std::vector<uint64_t> keyOffsets;
  for (auto& f : frames) {
    if (f.type == streamfmt::FrameType::Key) keyOffsets.push_back(f.offset);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(index.Entries()[size_t(i)].fileOffset, keyOffsets[size_t(i)]);
    EXPECT_EQ(index.Entries()[size_t(i)].frameNumber, uint32_t(25 * i));
    EXPECT_EQ(index.Entries()[size_t(i)].time, at(10, 0, unsigned(i)));
  }
  EXPECT_EQ(index.Entries()[3].time, at(10, 0, 3));
  EXPECT_EQ(index.FrameTotal(), 75u);
  EXPECT_EQ(index.StreamEnd(), int64_t(bytes.size()));

  // Positions: the first key frame at or after the play time.
  uint32_t key = 0;
  EXPECT_EQ(index.PlayPosition(at(10, 0, 1), &key), int(double(keyOffsets[1]) / double(bytes.size()) * 1000));
  EXPECT_EQ(key, keyOffsets[1]);
  EXPECT_EQ(index.PlayPosition(at(11, 0, 0), &key), 1000);
  EXPECT_EQ(key, uint32_t(bytes.size()));
}

// A recording that runs past midnight, also into a new month and a new
// year: the position of every second is its key frame's share, after
// midnight as before it (the date counts, not only the time of day).
TEST_F(IndexTest, PositionsPastMidnightCountTheDate) {
  struct Case {
    const char* name;
    PackedDateTime start;
  };
  const Case cases[] = {
      {"a day's end", vyr_time_make(24, 6, 1, 23, 58, 0)},
      {"a month's end", vyr_time_make(24, 6, 30, 23, 58, 0)},
      {"a year's end", vyr_time_make(23, 12, 31, 23, 58, 0)},
  };
  constexpr int kSeconds = 300;  // 23:58:00 to 00:03:00
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamBuilder b;
    std::vector<size_t> keys;
    for (int s = 0; s < kSeconds; ++s) {
      keys.push_back(b.bytes.size());
      b.key(25, vyr_time_add(c.start, s)).video(24);
    }
    CFrameIndex index;
    scan(&index, write(b.bytes, std::string(c.name) + ".h264"));
    ASSERT_TRUE(index.IsReady());
    ASSERT_EQ(index.Entries().size(), size_t(kSeconds) + 1);
    EXPECT_EQ(index.EndTime(), vyr_time_add(c.start, kSeconds));
    for (int s = 0; s < kSeconds; ++s) {
      uint32_t key = 0;
      const int pos = index.PlayPosition(vyr_time_add(c.start, s), &key);
      ASSERT_EQ(key, keys[size_t(s)]) << s;
      ASSERT_EQ(pos, int(double(keys[size_t(s)]) / double(b.bytes.size()) * 1000.0)) << s;
    }
    // 00:01:37 lies about two thirds in, not at the start.
    EXPECT_GT(index.PlayPosition(vyr_time_add(c.start, 217), nullptr), 700);
  }
}

TEST_F(IndexTest, OneEntryAtOffsetZeroGivesPositionZeroAndTimesAreClearedOnOpen) {
  StreamBuilder full;
  full.key(25, at(9, 0, 0)).video(24);
  StreamBuilder rate0;
  rate0.key(0, at(9, 0, 0)).video(24);
  CFrameIndex index;
  scan(&index, write(full.bytes, "a.h264"));
  ASSERT_TRUE(index.IsReady());
  EXPECT_EQ(index.FirstTime(), at(9, 0, 0));
  EXPECT_EQ(index.EndTime(), at(9, 0, 1));

  scan(&index, write(rate0.bytes, "b.h264"));
  ASSERT_TRUE(index.IsReady());
  ASSERT_EQ(index.Entries().size(), 1u);
  EXPECT_EQ(index.FirstTime(), 0u);
  EXPECT_EQ(index.EndTime(), 0u);
  uint32_t key = 77;
  EXPECT_EQ(index.PlayPosition(0, &key), 0);
  EXPECT_EQ(key, 0u);
}

TEST_F(IndexTest, AFileThatDoesNotOpenGivesAnEmptyReadyIndex) {
  CFrameIndex index;
  scan(&index, dir_.file("missing.h264"));
  EXPECT_TRUE(index.IsReady());
  EXPECT_TRUE(index.Entries().empty());
  EXPECT_EQ(index.PlayPosition(0, nullptr), 0);
}

TEST_F(IndexTest, AShortReadEndsTheScan) {
  StreamBuilder b;
  b.key(25, at(9, 0, 0)).video(24).key(25, at(9, 0, 1)).video(24).key(25, at(9, 0, 2)).video(24);
  const uint32_t limit = uint32_t(b.starts[30]);  // inside the second second
  CFrameIndex index([limit] { return std::make_unique<ShortFile>(limit, false); });
  scan(&index, write(b.bytes));
  ASSERT_TRUE(index.IsReady());
  ASSERT_EQ(index.Entries().size(), 3u);  // two key frames and the final entry
  EXPECT_EQ(index.StreamEnd(), int64_t(limit));
  EXPECT_EQ(index.Entries().back().fileOffset, limit);
  EXPECT_EQ(index.FrameTotal(), 30u);
}

// Where reading fails inside a key frame whose header still reads (an image
// cut there), that key frame is no place to seek to: the index ends with
// the key frame before it, so a seek to the end shows pictures that can be
// read. One that reads whole up to the limit stays.
TEST_F(IndexTest, AKeyFrameCutByTheLimitIsLeftOut) {
  StreamBuilder b;
  b.key(25, at(9, 0, 0)).video(24).key(25, at(9, 0, 1)).video(24).key(25, at(9, 0, 2)).video(24);
  struct Case {
    uint32_t limit;
    size_t keys;
  };
  const Case cases[] = {
      {uint32_t(b.starts[50] + 20), 2},  // inside the third key frame
      {uint32_t(b.starts[51] + 4), 3},   // inside the frame after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const uint32_t limit = c.limit;
    CFrameIndex index([limit] { return std::make_unique<ShortFile>(limit, false); });
    scan(&index, write(b.bytes));
    ASSERT_TRUE(index.IsReady());
    ASSERT_EQ(index.Entries().size(), c.keys + 1);
    EXPECT_EQ(index.Entries()[c.keys - 1].fileOffset, uint32_t(b.starts[(c.keys - 1) * 25]));
    EXPECT_EQ(index.Entries()[c.keys - 1].time, at(9, 0, unsigned(c.keys - 1)));
  }
}

TEST_F(IndexTest, AScanIsCancelledAndJoinedOnReopenAndDestruction) {
  StreamBuilder big;
  big.key(25, at(9, 0, 0));
  for (int i = 0; i < 200; ++i) big.video(24).key(25, at(9, 0, unsigned(i % 60)));
  StreamBuilder small;
  small.key(25, at(8, 0, 0)).video(24);
  const std::string bigPath = write(big.bytes, "big.h264");
  const std::string smallPath = write(small.bytes, "small.h264");
  {
    CFrameIndex index([] { return std::make_unique<ShortFile>(0xFFFFFFFFu, true); });
    const int before = g_reads.load();
    index.Open(bigPath);
    while (g_reads.load() < before + 10) usleep(100);  // the scan is under way
    index.Open(smallPath);                     // cancels and joins the first scan
    index.Wait();
    ASSERT_TRUE(index.IsReady());
    ASSERT_EQ(index.Entries().size(), 2u);
    EXPECT_EQ(index.Entries()[0].time, at(8, 0, 0));
    EXPECT_EQ(index.FrameTotal(), 25u);
    EXPECT_EQ(g_live.load(), 0);

    index.Open(bigPath);
    while (g_live.load() == 0) usleep(100);
  }  // destroyed mid-scan
  EXPECT_EQ(g_live.load(), 0);
  const int reads = g_reads.load();
  usleep(5000);
  EXPECT_EQ(g_reads.load(), reads);
}

// On a recorder disk a read fails where the file system's buffer load takes
// in an unreadable sector, so where a scan stops before one depends on the
// reads made before it. Over the recorder's padding (0xFF to a whole
// kilobyte where a recording may end) the scan reads as a header read at
// every position did, and stops where that did, wherever the unreadable
// run lies.
TEST(IndexOnARecorderDisk, StopsBeforeUnreadableSectorsWhereAHeaderReadAtEveryPositionStopped) {
  constexpr uint32_t kSpc = 1024;  // 512 KiB clusters: the recording lies in one
  constexpr uint64_t kPartSectors = 2'000'000;
  constexpr unsigned kSeconds = 12;
  StreamBuilder b;
  for (unsigned s = 0; s < kSeconds; ++s) {
    b.key(25, at(10, 0, s), 2000).video(24, 500);
    if (s % 4 == 0 && b.bytes.size() % 1024) b.garbage(1024 - b.bytes.size() % 1024, 0xFF);
  }
  b.garbage((512 - b.bytes.size() % 512) % 512, 0xFF);
  const uint32_t sectors = uint32_t(b.bytes.size() / 512);

  orvane_test::DiskImage img(kPartSectors);
  img.version();
  orvane_test::PartitionSpec& part = img.partition(0, 0, kPartSectors, kSpc);
  const uint32_t first = part.layout().rev_clus + 1;
  part.recording({.first_cluster = first, .clusters = 1, .channel = 0, .start_time = at(10, 0, 0),
                  .end_time = at(10, 0, kSeconds), .end_length = uint16_t(sectors), .stamp = false});
  for (uint32_t i = 0; i < sectors; ++i) img.put(part.cluster_sector(first) + i, 0, b.bytes.data() + i * 512, 512);
  recfs_test::MountingEnv env;
  env.add(img, "disk.img");
  ASSERT_EQ(env.start(), 0);
  mount_ops("/mnt", &vyr_fs_ops);
  char path[128];
  std::snprintf(path, sizeof path, "/mnt/idea0/2021-02-02/001/10.00.00-10.00.%02u[R][@%x][0].h264", kSeconds, first);
  const VyrPdp* pd = get_pdp(0, 0);
  ASSERT_NE(pd, nullptr);
  const uint64_t data = vyr_cluster_sector(pd, first);

  // Eight unreadable sectors from every 17th sector on, past the first
  // buffer load (32 KiB) and the first pad.
  for (uint32_t bad = 70; bad + 8 < sectors; bad += 17) {
    SCOPED_TRACE(bad);
    recfs_test::UnreadableSectors unreadable(0, data + bad, 8);
    CFrameIndex index;
    scan(&index, path);
    CFSFile file;
    ReferenceIndex want;
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      ASSERT_TRUE(file.Open(path, CFSFile::modeRead));
      ASSERT_EQ(file.GetLength(), b.bytes.size());
    }
    want = referenceScan(int64_t(b.bytes.size()), [&file](int64_t pos, uint8_t* out, uint32_t n) {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      file.Seek(int32_t(pos), 0);
      return file.Read(out, n);
    });
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      file.Close();
    }
    ASSERT_TRUE(want.ready);
    ASSERT_LT(want.streamEnd, int64_t(b.bytes.size()));  // the run stopped the scan
    ASSERT_TRUE(index.IsReady());
    EXPECT_EQ(fields(index.Entries()), fields(want.entries));
    EXPECT_EQ(index.StreamEnd(), want.streamEnd);
    EXPECT_EQ(index.FrameTotal(), want.frameTotal);
    EXPECT_EQ(index.EndTime(), want.endTime);
  }
  mount_ops("/mnt", nullptr);
  EXPECT_TRUE(env.images_untouched());
}
