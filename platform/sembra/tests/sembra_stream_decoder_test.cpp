// The stream decoder of a port: which frames are decoded, heard or dropped,
// and the date and number of every picture.
#include <gtest/gtest.h>

#include "platform/sembra/stream_decoder.h"
#include "platform/sembra/tests/sembra_support.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace sembra_test;

namespace {

SembraSourceBuffer::Frame frame_of(const ParsedFrame& p) {
  SembraSourceBuffer::Frame f;
  f.header = p.header;
  f.bytes = p.bytes;
  return f;
}

struct Outcome {
  std::vector<SembraStreamDecoder::Picture> pictures;
  size_t audio = 0;
  size_t dropped = 0;
  size_t group_starts = 0;
};

// Runs frames through the decoder as the port's worker does, one at a time,
// and drains it at the end.
Outcome run(SembraStreamDecoder& dec, const std::vector<SembraSourceBuffer::Frame>& frames, bool reverse = false,
            bool high_speed = false, bool file_mode = false) {
  Outcome o;
  for (const SembraSourceBuffer::Frame& f : frames) {
    SembraStreamDecoder::Job job;
    const SembraStreamDecoder::Taken t = dec.take(f, reverse, high_speed, file_mode, &job);
    o.group_starts += t.group_start;
    if (t.kind == SembraStreamDecoder::Kind::Drop) ++o.dropped;
    if (t.kind == SembraStreamDecoder::Kind::Audio) ++o.audio;
    if (t.kind != SembraStreamDecoder::Kind::Video) continue;
    std::vector<SembraDecoded> out;
    dec.decode(job, &out);
    EXPECT_TRUE(dec.finish(job, out, &o.pictures));
  }
  EXPECT_EQ(dec.in_flight(), 0);
  EXPECT_EQ(dec.in_flight_bytes(), 0u);
  std::vector<SembraDecoded> out;
  const uint64_t generation = dec.generation();
  dec.drain(&out);
  EXPECT_TRUE(dec.finish_drain(generation, out, &o.pictures));
  return o;
}

std::vector<SembraSourceBuffer::Frame> frames_of(const std::vector<uint8_t>& stream) {
  std::vector<SembraSourceBuffer::Frame> out;
  for (const ParsedFrame& p : parse_all(stream)) out.push_back(frame_of(p));
  return out;
}

}  // namespace

TEST(SembraStreamDecoder, PicturesAreDatedFromTheirKeyFrameAndNumberedInOrder) {
  for (const bool file_mode : {false, true}) {
    SCOPED_TRACE(file_mode ? "frame threads" : "slice threads");
    const std::vector<SembraSourceBuffer::Frame> frames = frames_of(make_stream(streamwriter::Codec::H264, 3, true));
    SembraStreamDecoder dec;
    const Outcome o = run(dec, frames, false, false, file_mode);
    ASSERT_EQ(o.pictures.size(), 75u);
    EXPECT_EQ(o.group_starts, 3u);
    EXPECT_GT(o.audio, 0u);
    for (size_t i = 0; i < o.pictures.size(); ++i) {
      const SembraStreamDecoder::Picture& p = o.pictures[i];
      EXPECT_EQ(p.sequence, i);
      EXPECT_EQ(p.time, noon_plus(int(i / 25))) << i;
      EXPECT_EQ(p.rate, 25);
      EXPECT_GT(p.bytes, 0u);
      ASSERT_NE(p.frame, nullptr);
      EXPECT_EQ(p.frame->width, 176);
    }
    EXPECT_EQ(dec.codec(), streamfmt::VideoCodec::H264);
  }
}

TEST(SembraStreamDecoder, WhatIsDroppedBeforeAKeyFrameAtHighSpeedAndBackward) {
  const std::vector<SembraSourceBuffer::Frame> frames = frames_of(make_stream(streamwriter::Codec::H264, 2, true));
  // Everything from the second frame on: video and audio before the next
  // key frame are dropped.
  std::vector<SembraSourceBuffer::Frame> late(frames.begin() + 1, frames.end());
  {
    SembraStreamDecoder dec;
    const Outcome o = run(dec, late);
    EXPECT_EQ(o.pictures.size(), 25u);
    EXPECT_EQ(o.pictures.front().time, noon_plus(1));
    EXPECT_EQ(o.pictures.front().sequence, 0u);
  }
  {
    SCOPED_TRACE("high speed: key frames only, no sound");
    SembraStreamDecoder dec;
    const Outcome o = run(dec, frames, false, true);
    EXPECT_EQ(o.pictures.size(), 2u);
    EXPECT_EQ(o.audio, 0u);
  }
  {
    SCOPED_TRACE("backward: every picture, no sound");
    SembraStreamDecoder dec;
    const Outcome o = run(dec, frames, true);
    EXPECT_EQ(o.pictures.size(), 50u);
    EXPECT_EQ(o.audio, 0u);
  }
}

TEST(SembraStreamDecoder, AKeyFrameWithoutRateCountsTwentyFiveAndANullDateIsZero) {
  std::vector<SembraSourceBuffer::Frame> frames = frames_of(make_stream(streamwriter::Codec::H264, 2, false));
  ASSERT_TRUE(frames[0].header.isKey());
  frames[0].header.key.frameRate = 0;
  frames[0].header.key.time = 0;
  SembraStreamDecoder dec;
  const Outcome o = run(dec, frames);
  ASSERT_EQ(o.pictures.size(), 50u);
  EXPECT_EQ(o.pictures[0].rate, 25);
  EXPECT_EQ(o.pictures[24].time, 0u);
  EXPECT_EQ(o.pictures[25].time, noon_plus(1));
}

TEST(SembraStreamDecoder, AResetDropsWhatIsBeingDecodedAndTheNextStreamMayChangeCodec) {
  const std::vector<SembraSourceBuffer::Frame> h264 = frames_of(make_stream(streamwriter::Codec::H264, 1, false));
  const std::vector<SembraSourceBuffer::Frame> h265 = frames_of(make_stream(streamwriter::Codec::H265, 1, false));
  SembraStreamDecoder dec;
  SembraStreamDecoder::Job job;
  ASSERT_EQ(dec.take(h264[0], false, false, false, &job).kind, SembraStreamDecoder::Kind::Video);
  EXPECT_EQ(dec.in_flight(), 1);
  EXPECT_EQ(dec.in_flight_bytes(), h264[0].bytes.size());
  std::vector<SembraDecoded> out;
  dec.decode(job, &out);
  ASSERT_EQ(out.size(), 1u);  // slice threads: no delay
  // Reset while the picture came out: it is dropped.
  dec.reset();
  EXPECT_EQ(dec.in_flight(), 0);
  std::vector<SembraStreamDecoder::Picture> pictures;
  EXPECT_FALSE(dec.finish(job, out, &pictures));
  EXPECT_TRUE(pictures.empty());
  EXPECT_TRUE(dec.close_if_reset());
  EXPECT_FALSE(dec.is_open());
  EXPECT_FALSE(dec.close_if_reset());

  // A dependent frame after the reset waits for a key frame.
  EXPECT_EQ(dec.take(h264[1], false, false, false, &job).kind, SembraStreamDecoder::Kind::Drop);
  const Outcome o = run(dec, h265);
  EXPECT_EQ(o.pictures.size(), 25u);
  EXPECT_EQ(dec.codec(), streamfmt::VideoCodec::H265);
  // The dropped picture took no number; a new stream numbers from 0 again.
  EXPECT_EQ(o.pictures.front().sequence, 0u);
  dec.close();
  dec.restart();
  const Outcome again = run(dec, h264);
  EXPECT_EQ(again.pictures.front().sequence, 0u);
  EXPECT_EQ(again.pictures.back().sequence, 24u);

  // Flushed pictures only: the frame in flight is dropped, the stream goes on.
  ASSERT_EQ(dec.take(h264[0], false, false, false, &job).kind, SembraStreamDecoder::Kind::Video);
  dec.forget_in_flight();
  out.clear();
  dec.decode(job, &out);
  EXPECT_FALSE(dec.finish(job, out, &pictures));
  EXPECT_EQ(dec.take(h264[1], false, false, false, &job).kind, SembraStreamDecoder::Kind::Video);
}

// A key frame that asks for another thread count or threading opens the
// decoder again; the pictures the old one (frame threads, a few packets
// behind) still held come out first, none lost, all in order and dated.
TEST(SembraStreamDecoder, ANewThreadShareAtAKeyFrameLosesNoPicture) {
  using Threading = SembraVideoDecoder::Threading;
  struct Share {
    Threading threading;
    int threads;
  };
  // One share per second of the stream (a key frame each).
  const std::vector<Share> shares = {
      {Threading::Frame, 4}, {Threading::Frame, 1}, {Threading::Frame, 3}, {Threading::Slice, 2}};
  const std::vector<SembraSourceBuffer::Frame> frames =
      frames_of(make_stream(streamwriter::Codec::H264, int(shares.size()), false, true));
  SembraStreamDecoder dec;
  std::vector<SembraStreamDecoder::Picture> pictures;
  std::vector<int> threads_seen;
  int group = -1;
  for (const SembraSourceBuffer::Frame& f : frames) {
    SembraStreamDecoder::Job job;
    if (dec.take(f, false, false, true, &job).group_start) ++group;
    ASSERT_GE(group, 0);
    job.threading = shares[size_t(group)].threading;
    job.threads = shares[size_t(group)].threads;
    std::vector<SembraDecoded> out;
    dec.decode(job, &out);
    if (job.key) {
      threads_seen.push_back(dec.threads());
      // Everything before this key frame is out once it is decoded by a
      // decoder that holds nothing back.
      if (job.threads == 1 || job.threading == Threading::Slice) {
        EXPECT_EQ(pictures.size() + out.size(), size_t(group) * 25 + 1) << "group " << group;
      }
    }
    ASSERT_TRUE(dec.finish(job, out, &pictures));
  }
  std::vector<SembraDecoded> out;
  const uint64_t generation = dec.generation();
  dec.drain(&out);
  ASSERT_TRUE(dec.finish_drain(generation, out, &pictures));

  EXPECT_EQ(threads_seen, (std::vector<int>{4, 1, 3, 2}));
  ASSERT_EQ(pictures.size(), shares.size() * 25);
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].sequence, i);
    EXPECT_EQ(pictures[i].time, noon_plus(int(i / 25))) << i;
  }
}

// The stream's rate, which sizes a port's buffer when many play: every byte
// taken (sound too) over the pictures' time, known once a second of
// pictures was taken, and forgotten with the stream.
TEST(SembraStreamDecoder, TheStreamsBytesASecondCountEveryFrameTaken) {
  const std::vector<SembraSourceBuffer::Frame> frames = frames_of(make_stream(streamwriter::Codec::H264, 3, true));
  size_t bytes = 0;
  size_t pictures = 0;
  for (const SembraSourceBuffer::Frame& f : frames) {
    bytes += f.bytes.size();
    pictures += f.header.isVideo();
  }
  ASSERT_EQ(pictures, 75u);
  SembraStreamDecoder dec;
  run(dec, std::vector<SembraSourceBuffer::Frame>(frames.begin(), frames.begin() + 10));
  EXPECT_EQ(dec.bytes_per_second(), 0u);  // not a second yet
  dec.restart();
  run(dec, frames);
  EXPECT_EQ(dec.bytes_per_second(), bytes * 25 / 75);
  dec.restart();
  EXPECT_EQ(dec.bytes_per_second(), 0u);
}
