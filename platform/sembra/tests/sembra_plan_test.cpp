// What each playing port gets of the machine: decoder threads and, in file
// mode, buffered bytes; and a playing port following its share.
#include <gtest/gtest.h>

#include "platform/sembra/plan.h"
#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

TEST(SembraPlan, ThreadsAndBytesAreSharedOutAmongThePlayingPorts) {
  struct Case {
    int playing, processors, threads;
  };
  for (const Case& c : {Case{0, 8, 0}, Case{1, 8, 0}, Case{1, 1, 0}, Case{2, 8, 4}, Case{3, 8, 2},
                        Case{4, 8, 2}, Case{5, 8, 1}, Case{8, 8, 1}, Case{64, 8, 1}, Case{2, 2, 1},
                        Case{2, 0, 1}}) {
    EXPECT_EQ(SembraPlan::choose_threads(c.playing, c.processors), c.threads)
        << c.playing << " playing on " << c.processors;
  }
  const size_t asked = kSembraStreamBufferSize;
  const size_t fast = 8u << 20;  // bytes a second of a stream its rate does not limit
  EXPECT_EQ(SembraPlan::choose_buffer(1, asked, fast), asked);
  EXPECT_EQ(SembraPlan::choose_buffer(4, asked, fast), asked);
  EXPECT_EQ(SembraPlan::choose_buffer(16, asked, fast), SembraPlan::kFileModeBudget / 16);
  EXPECT_EQ(SembraPlan::choose_buffer(24, asked, fast), SembraPlan::kFileModeBudget / 24);
  EXPECT_EQ(SembraPlan::choose_buffer(64, asked, fast), SembraPlan::kMinFileModeBuffer);
  EXPECT_EQ(SembraPlan::choose_buffer(100, asked, fast), SembraPlan::kMinFileModeBuffer);
  EXPECT_EQ(SembraPlan::choose_buffer(1, 1000), 1000u);  // never more than asked
  // With the budget shared out, a port holds about two seconds of its own
  // stream, at least kMinRateBuffer and never more than without the rate.
  struct Rate {
    int playing;
    size_t bytes_per_second, bytes;
  };
  for (const Rate& r : {Rate{64, 18000, SembraPlan::kMinRateBuffer}, Rate{64, 100000, 200000},
                        Rate{64, 250000, SembraPlan::kMinFileModeBuffer}, Rate{16, 100000, 200000},
                        Rate{4, 18000, asked}, Rate{1, 18000, asked}, Rate{64, 0, SembraPlan::kMinRateBuffer},
                        Rate{4, 0, asked}}) {
    EXPECT_EQ(SembraPlan::choose_buffer(r.playing, asked, r.bytes_per_second), r.bytes)
        << r.playing << " playing at " << r.bytes_per_second << " bytes a second";
  }
  struct Pictures {
    int playing, asked, pictures;
  };
  for (const Pictures& c : {Pictures{1, 6, 6}, Pictures{16, 6, 6}, Pictures{32, 6, 4}, Pictures{64, 6, 2},
                            Pictures{64, 1, 1}, Pictures{100, 6, 2}}) {
    EXPECT_EQ(SembraPlan::choose_pictures(c.playing, c.asked), c.pictures)
        << c.playing << " playing, " << c.asked << " display buffers";
  }

  SembraPlan plan(8);
  bool frame = false;
  EXPECT_EQ(plan.threads(true, &frame), 0);
  EXPECT_TRUE(frame);
  for (int i = 0; i < 3; ++i) plan.port_started();
  EXPECT_EQ(plan.threads(false, &frame), 2);
  EXPECT_FALSE(frame);
  plan.fix(SembraPlan::Kind::Slice, 3);
  EXPECT_EQ(plan.threads(true, &frame), 3);
  EXPECT_FALSE(frame);
  plan.fix(SembraPlan::Kind::Planned, 3);
  plan.port_stopped();
  EXPECT_EQ(plan.threads(true, &frame), 4);
  EXPECT_TRUE(frame);
}

// A port plays a pushed stream while other ports start and stop: at each
// key frame after a change its decoder opens with the new share, and every
// picture is still shown once, in order.
TEST(SembraPlan, APlayingPortFollowsItsShareAtTheNextKeyFrame) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, false, true);
  std::vector<std::vector<uint8_t>> seconds;  // the stream cut before each key frame
  for (const ParsedFrame& f : parse_all(stream)) {
    if (f.header.isKey()) seconds.emplace_back();
    seconds.back().insert(seconds.back().end(), f.bytes.begin(), f.bytes.end());
  }
  ASSERT_EQ(seconds.size(), 3u);

  Rig rig;
  rig.lib->plan().set_processors(8);
  CapturingSurface surface(false);
  open_stream(*rig.lib, 0, &surface);
  const uint8_t header = 0;
  auto open_others = [&](int from, int to) {
    for (int p = from; p < to; ++p) ASSERT_EQ(rig.lib->open_stream(p, &header, 1, kSembraStreamBufferSize), 1);
  };
  auto release_others = [&](int from, int to) {
    for (int p = from; p < to; ++p) ASSERT_EQ(rig.lib->release(p), 1);
  };

  struct Step {
    int playing;  // ports open while this second is decoded
    int threads;  // port 0's decoder then
  };
  const Step steps[] = {{2, 4}, {5, 1}, {2, 4}};
  int open = 1;
  for (size_t s = 0; s < seconds.size(); ++s) {
    if (steps[s].playing > open) open_others(open, steps[s].playing);
    if (steps[s].playing < open) release_others(steps[s].playing, open);
    open = steps[s].playing;
    EXPECT_EQ(rig.lib->plan().playing(), open);
    rig.push_all(0, seconds[s]);
    ASSERT_TRUE(rig.play_out(0));
    EXPECT_EQ(rig.port(0).decoder_threads(), steps[s].threads) << "second " << s;
  }
  release_others(1, open);
  ASSERT_EQ(surface.count(), count_video(stream));
  const std::vector<SembraPicture> shown = surface.pictures();
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].sequence, i);
  rig.lib->release(0);
  EXPECT_EQ(rig.lib->plan().playing(), 0);
}
