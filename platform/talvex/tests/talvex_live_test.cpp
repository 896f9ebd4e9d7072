// Live view end to end: the recorder's live channel arrives through the
// data callback byte for byte as the recording holds it, and decoded by the
// decoding layer it shows the source's colours.
#include <QColor>
#include <QImage>

#include <mutex>
#include <vector>

#include "base/stream/frame_parser.h"
#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "platform/sembra/video_surface.h"
#include "platform/streamwriter/stream_writer.h"
#include "platform/talvex/tests/talvex_support.h"

using talvex_test::SimTest;

namespace {

struct LiveSink {
  SembraLibrary* lib = nullptr;
  std::mutex m;
  std::vector<uint8_t> received;
  int pieces = 0;
  int refused = 0;

  // Passes the data straight on, as the remote control does.
  static int callback(int, int, unsigned char* data, int length, void* user) {
    auto* self = static_cast<LiveSink*>(user);
    if (self->lib->input_data(0, data, length) == 0) self->refused++;
    std::lock_guard<std::mutex> g(self->m);
    self->received.insert(self->received.end(), data, data + length);
    ++self->pieces;
    return 1;
  }
};

std::vector<std::vector<uint8_t>> frames(const std::vector<uint8_t>& bytes) {
  streamfmt::FrameParser p;
  p.push(bytes.data(), bytes.size());
  std::vector<std::vector<uint8_t>> out;
  streamfmt::Frame f;
  while (p.next(&f)) out.emplace_back(f.data, f.data + f.size);
  return out;
}

TEST_F(SimTest, LiveChannelDecodesToTheSourceColours) {
  auto clock = std::make_shared<SembraFakeClock>();
  SembraLibrary lib(clock, std::make_shared<SembraNullAudioSink>(true));
  CapturingSurface surface;
  const uint8_t header = 0;
  ASSERT_NE(lib.open_stream(0, &header, 1, kSembraStreamBufferSize), 0);
  ASSERT_NE(lib.play(0, &surface), 0);

  const int id = loginAddress();
  ASSERT_GT(id, 0);
  TalvexRealPlayRequest req;
  req.set(sim->liveChannel(recorder), 0, 0);
  const int handle = talvex_start_realplay(id, &req, 1);
  ASSERT_GT(handle, 0);
  LiveSink sink;
  sink.lib = &lib;
  ASSERT_EQ(talvex_set_realdata_callback(handle, &LiveSink::callback, &sink), kTalvexOk);

  // Pictures come as the recorder sends them; the port's clock moves a
  // frame at a time until enough were shown.
  for (int step = 0; step < 5000 && surface.count() < 20; ++step) {
    clock->advance(40000);
    surface.wait_for_count(surface.count() + 1, 20);
  }
  ASSERT_EQ(talvex_remove_realdata_callback(handle, &LiveSink::callback, &sink), kTalvexOk);
  ASSERT_EQ(talvex_stop_realplay(handle, 0), kTalvexOk);
  ASSERT_GE(surface.count(), 20u);

  const SembraPicture pic = surface.last();
  ASSERT_EQ(pic.width, 176);
  ASSERT_EQ(pic.height, 144);
  const QPoint centres[4] = {{44, 36}, {132, 36}, {44, 108}, {132, 108}};
  for (int q = 0; q < 4; ++q) {
    const QColor c = pic.image.pixelColor(centres[q]);
    const streamwriter::Rgb want = streamwriter::kQuadrantColours[q];
    EXPECT_NEAR(c.red(), want.r, 12) << "quadrant " << q;
    EXPECT_NEAR(c.green(), want.g, 12) << "quadrant " << q;
    EXPECT_NEAR(c.blue(), want.b, 12) << "quadrant " << q;
  }

  // Whole frames of the recording, in its order (looping at its end), from
  // wherever the callback came in; matched from the first key frame, whose
  // header carries its own time and so appears once in the recording.
  std::vector<uint8_t> got;
  {
    std::lock_guard<std::mutex> g(sink.m);
    got = sink.received;
    EXPECT_GT(sink.pieces, 0);
  }
  const auto source = frames(*sim->liveStream(recorder));
  const auto arrived = frames(got);
  ASSERT_GT(arrived.size(), 10u);
  size_t first = 0;
  while (first < arrived.size() && arrived[first][3] != streamfmt::kTypeKeyFrame) ++first;
  ASSERT_LT(first, arrived.size()) << "no key frame arrived";
  size_t start = 0;
  while (start < source.size() && source[start] != arrived[first]) ++start;
  ASSERT_LT(start, source.size()) << "the key frame received is not in the recording";
  for (size_t i = first; i < arrived.size(); ++i) {
    ASSERT_EQ(arrived[i], source[(start + i - first) % source.size()]) << "frame " << i;
  }
  lib.release(0);
}

}  // namespace
