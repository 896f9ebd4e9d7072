// The sound output of a port: heard only while it is the heard port and
// plays forward at normal speed; A-law decoded into the sink.
#include <gtest/gtest.h>

#include "platform/sembra/sound_output.h"

TEST(SembraSoundOutput, HeardOnlyAsTheHeardPortInNormalPlay) {
  SembraNullAudioSink sink(true);
  std::atomic<int> heard{-1};
  SembraSoundOutput out(2, &sink, heard);
  SembraSoundOutput mute(2, nullptr, heard);
  // heard port, normal play, audible
  const struct {
    int heard;
    bool normal;
    bool audible;
  } cases[] = {{-1, true, false}, {1, true, false}, {2, true, true}, {2, false, false}};
  for (const auto& c : cases) {
    heard = c.heard;
    EXPECT_EQ(out.audible(c.normal), c.audible) << c.heard << " " << c.normal;
    EXPECT_FALSE(mute.audible(c.normal));
  }

  out.play(0x0E, {0x55, 0xD5, 0x2A, 0xAA});
  out.play(0x0E, {});
  out.play(0x01, {0x55});  // not A-law: not played
  mute.play(0x0E, {0x55});
  EXPECT_EQ(sink.samples_written(2), 4u);
  EXPECT_EQ(sink.samples(), (std::vector<int16_t>{-8, 8, -32256, 32256}));
}
