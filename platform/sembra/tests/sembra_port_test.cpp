// A Sembra port end to end: recordings from the stream writer pushed into a
// port on a fake clock, pictures captured by a CapturingSurface.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>

#include "platform/sembra/tests/sembra_support.h"

using namespace sembra_test;

namespace {

constexpr int64_t kFrameUs = 40000;  // 25 frames per second

// A surface that never looks at the pixels: the port converts nothing for it.
class NoPixelSurface : public CapturingSurface {
 public:
  bool wants_pixels() const override { return false; }
};

// The four quadrant colours of the generated pictures, at the centres of the
// quadrants of an image of size w x h.
void expect_quadrants(const QImage& img, int w, int h) {
  ASSERT_EQ(img.size(), QSize(w, h));
  const QPoint centres[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
  for (int q = 0; q < 4; ++q) {
    const QColor c = img.pixelColor(centres[q]);
    const streamwriter::Rgb want = streamwriter::kQuadrantColours[q];
    EXPECT_NEAR(c.red(), want.r, 12) << "quadrant " << q;
    EXPECT_NEAR(c.green(), want.g, 12) << "quadrant " << q;
    EXPECT_NEAR(c.blue(), want.b, 12) << "quadrant " << q;
  }
}

// Plays a whole recording at normal speed, one clock step per picture, and
// checks every picture: order, time of day, the moment it was shown, and
// that the buffer counts stay above 0 until the last one was shown. With
// pixels false the surface takes no pixels: every picture comes all the same,
// without an image.
void play_every_frame_at_pace(streamwriter::Codec codec, bool pixels = true) {
  const std::vector<uint8_t> stream = make_stream(codec, 3);
  const size_t frames = count_video(stream);
  ASSERT_EQ(frames, 75u);

  Rig rig;
  std::unique_ptr<CapturingSurface> owned =
      pixels ? std::make_unique<CapturingSurface>() : std::make_unique<NoPixelSurface>();
  CapturingSurface& surface = *owned;
  open_stream(*rig.lib, 0, &surface);
  rig.push_all(0, stream);

  ASSERT_TRUE(surface.wait_for_count(1));
  const int64_t t0 = surface.pictures()[0].shown_at_us;
  for (size_t i = 0; i < frames; ++i) {
    ASSERT_TRUE(surface.wait_for_count(i + 1)) << "picture " << i;
    // Never ahead of the clock: with the worker idle (waiting for the next
    // picture's time) nothing more was shown while the clock stood still.
    ASSERT_TRUE(rig.port(0).wait_until_idle()) << i;
    EXPECT_EQ(surface.count(), i + 1);
    // The last picture not shown yet keeps both counts above 0. Read with
    // the worker idle: while it moves a picture from the source to the
    // screen the counts pass through states the caller never waits in.
    if (i + 1 < frames) {
      EXPECT_GT(rig.lib->buffered_bytes(0), 0) << i;
      EXPECT_GT(rig.lib->buffered_count(0, 3), 0) << i;
    }
    rig.clock->advance(kFrameUs);
  }
  const std::vector<SembraPicture> pics = surface.pictures();
  ASSERT_EQ(pics.size(), frames);
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(pics[i].sequence, i);
    EXPECT_EQ(pics[i].shown_at_us, t0 + int64_t(i) * kFrameUs) << i;
    EXPECT_EQ(pics[i].time, noon_plus(int(i / 25))) << i;
    EXPECT_EQ(pics[i].width, 176);
    EXPECT_EQ(pics[i].height, 144);
    if (pixels) {
      EXPECT_EQ(pics[i].image.format(), QImage::Format_RGB32);
    } else {
      EXPECT_TRUE(pics[i].image.isNull()) << i;
    }
    EXPECT_FALSE(pics[i].repeat);
  }
  EXPECT_EQ(rig.lib->picture_time(0), noon_plus(2));
  ASSERT_TRUE(rig.port(0).wait_until_idle());
  EXPECT_EQ(rig.lib->buffered_bytes(0), 0);
  EXPECT_EQ(rig.lib->buffered_count(0, 3), 0);
  EXPECT_EQ(rig.port(0).codec(),
            codec == streamwriter::Codec::H265 ? streamfmt::VideoCodec::H265 : streamfmt::VideoCodec::H264);
  EXPECT_EQ(rig.lib->release(0), 1);
  EXPECT_EQ(rig.lib->stop(0), 1);
}

// Shows n more pictures, moving the clock by interval before each (but the
// first when first_at_once), and returns the moments they were shown.
std::vector<int64_t> shown_moments(Rig& rig, CapturingSurface& surface, size_t n, int64_t interval,
                                   bool first_at_once) {
  std::vector<int64_t> out;
  size_t have = surface.count();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 || !first_at_once) rig.clock->advance(interval);
    EXPECT_TRUE(surface.wait_for_count(++have));
    out.push_back(surface.last().shown_at_us);
  }
  return out;
}

}  // namespace

TEST(SembraPort, H264RecordingShowsEveryFrameInOrderAtPace) {
  play_every_frame_at_pace(streamwriter::Codec::H264);
}

TEST(SembraPort, H265RecordingShowsEveryFrameInOrderAtPace) {
  play_every_frame_at_pace(streamwriter::Codec::H265);
}

TEST(SembraPort, SurfaceTakingNoPixelsGetsEveryFrameInOrderAtPace) {
  play_every_frame_at_pace(streamwriter::Codec::H264, false);
}

TEST(SembraPort, InvalidPortsFail) {
  Rig rig;
  const uint8_t h = 0;
  for (int p : {-1, 64, 1000}) {
    EXPECT_EQ(rig.lib->open_stream(p, &h, 1, kSembraStreamBufferSize), 0);
    EXPECT_EQ(rig.lib->play(p, nullptr), 0);
    EXPECT_EQ(rig.lib->input_data(p, &h, 1), 0);
    EXPECT_EQ(rig.lib->stop(p), 0);
    EXPECT_EQ(rig.lib->release(p), 0);
    EXPECT_EQ(rig.lib->sound_on(p), 0);
  }
  // A port that is not open refuses what needs a stream.
  EXPECT_EQ(rig.lib->input_data(5, &h, 1), 0);
  EXPECT_EQ(rig.lib->pause(5, 1), 0);
  EXPECT_EQ(rig.lib->fast(5), 0);
  EXPECT_EQ(rig.lib->next_frame(5), 0);
  EXPECT_EQ(rig.lib->picture_time(5), 0u);
  EXPECT_EQ(rig.lib->snapshot_bmp(5, -1, 0), 0);
  // Ending a port that is not open does no harm (the programs do it).
  EXPECT_EQ(rig.lib->stop(5), 1);
  EXPECT_EQ(rig.lib->release(5), 1);
  EXPECT_EQ(rig.lib->close_file(5), 0);
  EXPECT_EQ(rig.lib->cleanup_port(5), 1);
}

TEST(SembraPort, SpeedStepsCoverTheControlStripRangeAndSetThePace) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, false);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);

  // The whole range: five steps faster, eleven slower, no further.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.lib->fast(0), 1) << i;
  EXPECT_EQ(rig.lib->fast(0), 0);
  EXPECT_EQ(rig.port(0).speed_level(), 5);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(rig.lib->slow(0), 1) << i;
  EXPECT_EQ(rig.lib->slow(0), 0);
  EXPECT_EQ(rig.port(0).speed_level(), -6);
  // Play returns to normal speed.
  EXPECT_EQ(rig.lib->play(0, &surface), 1);
  EXPECT_EQ(rig.port(0).speed_level(), 0);

  // Twice as fast: 20 ms apart.
  EXPECT_EQ(rig.lib->fast(0), 1);
  rig.push_all(0, stream);
  std::vector<int64_t> t = shown_moments(rig, surface, 5, kFrameUs / 2, true);
  ASSERT_EQ(t.size(), 5u);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i] - t[i - 1], kFrameUs / 2);

  // Two steps slower: half speed. The picture already due 20 ms on comes
  // then, the ones after it 80 ms apart.
  EXPECT_EQ(rig.lib->slow(0), 1);
  EXPECT_EQ(rig.lib->slow(0), 1);
  t = shown_moments(rig, surface, 1, kFrameUs / 2, false);
  t = shown_moments(rig, surface, 5, 2 * kFrameUs, false);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i] - t[i - 1], 2 * kFrameUs);

  // The pictures stay in order whatever the speed.
  const auto pics = surface.pictures();
  for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(pics[i].sequence, i);
}

TEST(SembraPort, ALiveStreamCatchesUpWhileItsBufferFillsAndARecordingKeepsThePace) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, true);
  // Twice the recording: with all of it pushed, half the buffer is waiting.
  const int capacity = int(stream.size()) * 2;
  for (int mode : {kSembraStreamRealtime, kSembraStreamFile}) {
    SCOPED_TRACE(mode);
    Rig rig;
    CapturingSurface surface;
    const uint8_t h = 0;
    ASSERT_EQ(rig.lib->set_stream_mode(0, mode), 1);
    ASSERT_EQ(rig.lib->open_stream(0, &h, 1, capacity), 1);
    ASSERT_EQ(rig.lib->set_display_buffers(0, 1), 1);
    ASSERT_EQ(rig.lib->play(0, &surface), 1);
    const uint64_t e = rig.port(0).idle_count();
    ASSERT_EQ(rig.lib->input_data(0, stream.data(), int(stream.size())), 1);
    ASSERT_TRUE(rig.port(0).wait_idle(e));
    ASSERT_TRUE(rig.port(0).wait_until_idle());
    const size_t at_once = surface.count();
    if (mode == kSembraStreamRealtime) {
      EXPECT_GT(at_once, 1u);
      EXPECT_LT(at_once, 75u);  // the pace returns once the backlog is small
    } else {
      EXPECT_EQ(at_once, 1u);
    }
    for (const SembraPicture& p : surface.pictures()) EXPECT_EQ(p.shown_at_us, surface.pictures()[0].shown_at_us);
    ASSERT_TRUE(rig.play_out(0));
    EXPECT_EQ(surface.count(), 75u);
  }
  EXPECT_EQ(Rig().lib->set_stream_mode(0, 3), 0);
}

TEST(SembraPort, HighSpeedShowsKeyFramesOnly) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 4, true);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);
  EXPECT_EQ(rig.lib->set_high_speed(0, 1), 1);
  rig.push_all(0, stream);
  ASSERT_TRUE(rig.play_out(0));
  const auto pics = surface.pictures();
  ASSERT_EQ(pics.size(), 4u);
  for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(pics[i].time, noon_plus(int(i)));
  EXPECT_EQ(rig.audio->total_written(), 0u);
}

TEST(SembraPort, ThreeStepsShowThreePictures) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, true, true);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);
  rig.push_all(0, stream);
  ASSERT_TRUE(surface.wait_for_count(1));  // the first picture comes at once

  EXPECT_EQ(rig.lib->next_frame(0), 1);
  EXPECT_EQ(rig.lib->next_frame(0), 1);
  EXPECT_EQ(rig.lib->next_frame(0), 1);
  ASSERT_TRUE(surface.wait_for_count(4));

  // Stepping does not follow the clock: a second later nothing more is shown.
  const uint64_t e = rig.port(0).idle_count();
  rig.clock->advance(1000000);
  ASSERT_TRUE(rig.port(0).wait_idle(e));
  const auto pics = surface.pictures();
  ASSERT_EQ(pics.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pics[i].sequence, i);
  // Three different pictures (the marker moves every frame).
  EXPECT_NE(pics[1].image, pics[2].image);
  EXPECT_NE(pics[2].image, pics[3].image);

  // Back one picture, then forward again.
  EXPECT_EQ(rig.lib->prev_frame(0), 1);
  ASSERT_TRUE(surface.wait_for_count(5));
  EXPECT_EQ(surface.last().sequence, 2u);
  EXPECT_EQ(rig.lib->next_frame(0), 1);
  ASSERT_TRUE(surface.wait_for_count(6));
  EXPECT_EQ(surface.last().sequence, 3u);

  // Play leaves stepping: the clock paces again.
  EXPECT_EQ(rig.lib->play(0, &surface), 1);
  ASSERT_TRUE(surface.wait_for_count(7));
  EXPECT_EQ(surface.last().sequence, 4u);
  rig.clock->advance(kFrameUs);
  ASSERT_TRUE(surface.wait_for_count(8));
  EXPECT_EQ(surface.last().sequence, 5u);
}

TEST(SembraPort, PauseHoldsThePictureAndResumeGoesOn) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);
  rig.push_all(0, stream);
  ASSERT_TRUE(surface.wait_for_count(1));
  EXPECT_EQ(rig.lib->pause(0, 1), 1);
  const uint64_t e = rig.port(0).idle_count();
  rig.clock->advance(10 * kFrameUs);
  ASSERT_TRUE(rig.port(0).wait_idle(e));
  EXPECT_EQ(surface.count(), 1u);
  EXPECT_EQ(rig.lib->pause(0, 0), 1);
  ASSERT_TRUE(surface.wait_for_count(2));
  EXPECT_EQ(surface.last().sequence, 1u);
}

TEST(SembraPort, ReversePlayOfPushedGroupsShowsDecreasingTimes) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, true);
  // Groups as the player collects them: a key frame and the video frames up
  // to the next key frame, audio left out; fed from the last group back.
  std::vector<std::vector<uint8_t>> groups;
  for (const ParsedFrame& f : parse_all(stream)) {
    if (f.header.isAudio()) continue;
    if (f.header.isKey()) groups.emplace_back();
    groups.back().insert(groups.back().end(), f.bytes.begin(), f.bytes.end());
  }
  ASSERT_EQ(groups.size(), 3u);

  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);
  EXPECT_EQ(rig.lib->toggle_reverse(0), 1);
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) rig.push_all(0, *it, it->size());
  ASSERT_TRUE(rig.play_out(0));

  const auto pics = surface.pictures();
  ASSERT_EQ(pics.size(), 75u);
  EXPECT_EQ(pics.front().time, noon_plus(2));
  EXPECT_EQ(pics.back().time, noon_plus(0));
  for (size_t i = 1; i < pics.size(); ++i) {
    EXPECT_LE(pics[i].time, pics[i - 1].time) << i;
    if (pics[i].time == pics[i - 1].time) {
      EXPECT_LT(pics[i].sequence, pics[i - 1].sequence) << i;
    }
  }
  EXPECT_EQ(rig.lib->picture_time(0), noon_plus(0));
  // Back to forward play.
  EXPECT_EQ(rig.lib->toggle_reverse(0), 1);
}

TEST(SembraPort, SnapshotIsA24BitBmpOfThePictureMatchingTheQuadrants) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false, false, 352, 288);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);
  const std::string path = dir.file("20210202_120000_01.bmp");
  const OutputFile file(path);
  EXPECT_EQ(rig.lib->snapshot_bmp(0, file.fd(), 0), 0);  // nothing shown yet
  // Zoomed display: the snapshot still has the whole picture.
  const SembraRect quarter{0, 0, 4096, 4096};
  EXPECT_EQ(rig.lib->set_display_region(0, 0, &quarter, nullptr, 1), 1);
  rig.push_all(0, stream);
  ASSERT_TRUE(surface.wait_for_count(1));
  ASSERT_EQ(rig.lib->snapshot_bmp(0, file.fd(), 0), 1);

  const std::vector<uint8_t> bmp = read_file(path);
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(streamfmt::readLe32(&bmp[18]), 352u);                      // width
  EXPECT_EQ(int32_t(streamfmt::readLe32(&bmp[22])), 288);              // height (bottom-up)
  EXPECT_EQ(streamfmt::readLe16(&bmp[28]), 24);                        // bits per pixel
  EXPECT_EQ(streamfmt::readLe32(&bmp[30]), 0u);                        // no compression

  expect_quadrants(QImage(QString::fromStdString(path)), 352, 288);
  // Only a regular file open for writing takes a snapshot.
  EXPECT_EQ(rig.lib->snapshot_bmp(0, -1, 0), 0);
  EXPECT_EQ(rig.lib->snapshot_bmp(0, OutputFile(path, O_RDONLY).fd(), 0), 0);
  EXPECT_EQ(rig.lib->snapshot_bmp(0, OutputFile(dir.path(), O_RDONLY | O_DIRECTORY).fd(), 0), 0);
  EXPECT_EQ(read_file(path), bmp);
}

// A surface that asks for its own size (a pane) gets every picture converted
// straight to that size, follows a change of it, and still learns the
// picture's own size; a snapshot has the whole picture; a zoomed picture
// comes whole, as cut.
TEST(SembraPort, PicturesComeAtTheSizeTheSurfaceAsksForAndTheSnapshotStaysWhole) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false, false, 352, 288);
  Rig rig;
  CapturingSurface surface;
  surface.set_picture_size(QSize(88, 72));
  open_stream(*rig.lib, 0, &surface);
  rig.push_all(0, stream);
  ASSERT_TRUE(surface.wait_for_count(1));
  SembraPicture p = surface.last();
  EXPECT_EQ(p.width, 352);
  EXPECT_EQ(p.height, 288);
  expect_quadrants(p.image, 88, 72);
  const std::string path = dir.file("whole.bmp");
  ASSERT_EQ(rig.lib->snapshot_bmp(0, OutputFile(path).fd(), 0), 1);
  expect_quadrants(QImage(QString::fromStdString(path)), 352, 288);

  surface.set_picture_size(QSize(200, 100));
  uint64_t e = rig.port(0).idle_count();
  rig.clock->advance(kFrameUs);
  ASSERT_TRUE(rig.port(0).wait_idle(e));
  ASSERT_EQ(surface.count(), 2u);
  expect_quadrants(surface.last().image, 200, 100);

  const SembraRect br{4096, 4096, 8192, 8192};
  ASSERT_EQ(rig.lib->set_display_region(0, 0, &br, nullptr, 1), 1);
  e = rig.port(0).idle_count();
  rig.clock->advance(kFrameUs);
  ASSERT_TRUE(rig.port(0).wait_idle(e));
  p = surface.last();
  EXPECT_EQ(p.image.size(), QSize(176, 144));
  EXPECT_EQ(p.width, 352);
}

// Shown without pixels, the picture is converted when something asks for it:
// a snapshot, a redraw, a zoom once the port shows on a surface with pixels.
TEST(SembraPort, SnapshotRedrawAndZoomOfPicturesShownWithoutPixels) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false, false, 352, 288);
  Rig rig;
  NoPixelSurface bare;
  open_stream(*rig.lib, 0, &bare);
  const std::string path = dir.file("20210202_120000_01.bmp");
  EXPECT_EQ(rig.lib->snapshot_bmp(0, OutputFile(path).fd(), 0), 0);  // nothing shown yet
  EXPECT_EQ(rig.lib->refresh(0), 0);
  rig.push_all(0, stream);
  ASSERT_TRUE(rig.play_out(0));
  const size_t shown = bare.count();
  ASSERT_EQ(shown, count_video(stream));
  const SembraPicture last = bare.last();
  EXPECT_TRUE(last.image.isNull());
  EXPECT_EQ(last.width, 352);
  EXPECT_EQ(last.height, 288);

  // Twice: the second snapshot comes from the image the first one made.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::remove(path.c_str());
    ASSERT_EQ(rig.lib->snapshot_bmp(0, OutputFile(path).fd(), 0), 1);
    const std::vector<uint8_t> bmp = read_file(path);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(streamfmt::readLe16(&bmp[28]), 24);  // bits per pixel
    expect_quadrants(QImage(QString::fromStdString(path)), 352, 288);
  }

  // A redraw onto the bare surface: the same picture, still no pixels.
  ASSERT_EQ(rig.lib->refresh(0), 1);
  ASSERT_TRUE(bare.wait_for_count(shown + 1));
  EXPECT_TRUE(bare.last().repeat);
  EXPECT_TRUE(bare.last().image.isNull());
  EXPECT_EQ(bare.last().sequence, last.sequence);
  EXPECT_EQ(bare.last().width, 352);

  // Onto a surface with pixels, zoomed on the bottom-right quarter: the
  // shown picture is drawn with its pixels.
  CapturingSurface full;
  ASSERT_EQ(rig.lib->play(0, &full), 1);
  const SembraRect br{4096, 4096, 8192, 8192};
  ASSERT_EQ(rig.lib->set_display_region(0, 0, &br, nullptr, 1), 1);
  ASSERT_TRUE(full.wait_for_count(1));
  const SembraPicture zoomed = full.last();
  EXPECT_TRUE(zoomed.repeat);
  EXPECT_EQ(zoomed.sequence, last.sequence);
  EXPECT_EQ(zoomed.width, 352);
  ASSERT_EQ(zoomed.image.size(), QSize(176, 144));
  const QColor c = zoomed.image.pixelColor(88, 72);
  EXPECT_NEAR(c.red(), streamwriter::kQuadrantColours[3].r, 12);
  EXPECT_NEAR(c.green(), streamwriter::kQuadrantColours[3].g, 12);
  EXPECT_NEAR(c.blue(), streamwriter::kQuadrantColours[3].b, 12);
  EXPECT_EQ(bare.count(), shown + 1);  // nothing more to the old surface
}

TEST(SembraPort, ZoomShowsTheRegionAndRefreshShowsThePictureAgain) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false, false, 352, 288);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 0, &surface);
  EXPECT_EQ(rig.lib->refresh(0), 0);  // nothing to show yet
  rig.push_all(0, stream);
  ASSERT_TRUE(surface.wait_for_count(1));
  EXPECT_EQ(surface.last().image.size(), QSize(352, 288));

  // The bottom-right quarter.
  const SembraRect br{4096, 4096, 8192, 8192};
  ASSERT_EQ(rig.lib->set_display_region(0, 0, &br, nullptr, 1), 1);
  ASSERT_TRUE(surface.wait_for_count(2));
  SembraPicture p = surface.last();
  EXPECT_TRUE(p.repeat);
  EXPECT_EQ(p.image.size(), QSize(176, 144));
  EXPECT_EQ(p.width, 352);
  const QColor c = p.image.pixelColor(88, 72);
  EXPECT_NEAR(c.red(), streamwriter::kQuadrantColours[3].r, 12);
  EXPECT_NEAR(c.green(), streamwriter::kQuadrantColours[3].g, 12);
  EXPECT_NEAR(c.blue(), streamwriter::kQuadrantColours[3].b, 12);

  // Rectangles outside 0..8192 or empty are refused, other regions too.
  const SembraRect bad1{0, 0, 8193, 100};
  const SembraRect bad2{100, 100, 100, 200};
  const SembraRect bad3{-1, 0, 100, 100};
  EXPECT_EQ(rig.lib->set_display_region(0, 0, &bad1, nullptr, 1), 0);
  EXPECT_EQ(rig.lib->set_display_region(0, 0, &bad2, nullptr, 1), 0);
  EXPECT_EQ(rig.lib->set_display_region(0, 0, &bad3, nullptr, 1), 0);
  EXPECT_EQ(rig.lib->set_display_region(0, 1, &br, nullptr, 1), 0);

  // Off: the whole picture again.
  ASSERT_EQ(rig.lib->set_display_region(0, 0, nullptr, nullptr, 0), 1);
  ASSERT_TRUE(surface.wait_for_count(3));
  EXPECT_EQ(surface.last().image.size(), QSize(352, 288));
  ASSERT_EQ(rig.lib->refresh(0), 1);
  ASSERT_TRUE(surface.wait_for_count(4));
  EXPECT_TRUE(surface.last().repeat);
  EXPECT_EQ(surface.last().sequence, 0u);
}

// A forgotten picture has no time and is neither shown again nor saved
// until the next picture is shown, which comes as it would have; with
// clear, the surface is cleared as well. A port that plays nothing has
// nothing to forget.
TEST(SembraPort, AForgottenPictureIsNotShownAgainUntilTheNext) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1);
  Rig rig;
  CapturingSurface surface;
  EXPECT_EQ(rig.lib->forget_picture(0, 1), 0);
  open_stream(*rig.lib, 0, &surface);
  rig.push_all(0, stream);
  ASSERT_TRUE(surface.wait_for_count(1));
  TempDir dir;
  const OutputFile file(dir.file("shot.bmp"));
  for (int clear : {0, 1}) {
    SCOPED_TRACE(clear);
    ASSERT_TRUE(rig.port(0).wait_until_idle());
    const size_t shown = surface.count(), clears = surface.clears();
    EXPECT_EQ(rig.lib->picture_time(0), noon_plus(0));
    EXPECT_EQ(rig.lib->forget_picture(0, clear), 1);
    EXPECT_EQ(surface.clears(), clears + size_t(clear));
    EXPECT_EQ(rig.lib->picture_time(0), 0u);
    EXPECT_EQ(rig.lib->refresh(0), 0);
    EXPECT_EQ(rig.lib->snapshot_bmp(0, file.fd(), 0), 0);
    EXPECT_EQ(surface.count(), shown);
    rig.clock->advance(kFrameUs);
    ASSERT_TRUE(surface.wait_for_count(shown + 1));
    EXPECT_EQ(surface.last().sequence, shown);
    EXPECT_EQ(rig.lib->picture_time(0), noon_plus(0));
  }
}

TEST(SembraPort, LocalRecordingOfAStreamHoldsItsFramesFromTheFirstKeyFrame) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, true);
  // In front: a dependent video frame, an audio frame and noise.
  const std::vector<uint8_t> fed = with_lead_in(stream);

  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 3, &surface);
  const std::string path = dir.file("003_20210202_12.00.00-12.00.02.h264");
  ASSERT_EQ(rig.lib->start_local_record(3, OutputFile(path).fd(), 0), 1);
  rig.push_all(3, fed, 1000);  // pieces that split headers and frames
  ASSERT_TRUE(rig.play_out(3));
  ASSERT_EQ(rig.lib->stop_local_record(3), 1);
  EXPECT_EQ(rig.lib->stop_local_record(3), 0);
  EXPECT_EQ(read_file(path), stream);
  EXPECT_EQ(rig.lib->start_local_record(3, -1, 0), 0);
  EXPECT_EQ(rig.lib->start_local_record(3, OutputFile(path, O_RDONLY).fd(), 0), 0);
}

// A file is read far ahead of the picture shown: the recording still starts
// at the key frame at or before the picture on screen when it was asked for
// and ends with the picture on screen at its stop.
TEST(SembraPort, LocalRecordingOfAFileHoldsWhatThePaneShowed) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 4, true);
  const std::string path = dir.file("rec.h264");
  ASSERT_TRUE(write_file(path, stream));
  ASSERT_EQ(count_video(stream), 100u);

  Rig rig;
  CapturingSurface surface;
  ASSERT_EQ(rig.lib->open_file(2, path.c_str()), 1);
  ASSERT_EQ(rig.lib->play(2, &surface), 1);
  auto show_until = [&](uint64_t sequence) {
    for (int i = 0; i < 1000; ++i) {
      if (surface.count() > 0 && surface.last().sequence >= sequence) return true;
      const uint64_t e = rig.port(2).idle_count();
      rig.clock->advance(40000);
      if (!rig.port(2).wait_idle(e)) return false;
    }
    return false;
  };
  ASSERT_TRUE(show_until(37));
  const uint64_t shown_at_start = surface.last().sequence;
  const std::string out = dir.file("local.h264");
  ASSERT_EQ(rig.lib->start_local_record(2, OutputFile(out).fd(), 0), 1);
  ASSERT_TRUE(show_until(66));
  const uint64_t shown_at_stop = surface.last().sequence;
  ASSERT_EQ(rig.lib->stop_local_record(2), 1);

  // The recording is one piece of the stream (its key frames carry their
  // dates, so it is found in one place only).
  const std::vector<uint8_t> recorded = read_file(out);
  ASSERT_FALSE(recorded.empty());
  const auto at = std::search(stream.begin(), stream.end(), recorded.begin(), recorded.end());
  ASSERT_NE(at, stream.end()) << "the recording is not a piece of the stream";
  const size_t first = count_video(std::vector<uint8_t>(stream.begin(), at));
  const size_t last = first + count_video(recorded) - 1;
  // Key frames every 25 pictures: from the one at or before the picture
  // shown at the start, every picture up to the one shown at the stop.
  EXPECT_TRUE(parse_all(recorded).front().header.isKey());
  EXPECT_EQ(first, size_t(shown_at_start / 25 * 25));
  EXPECT_EQ(last, size_t(shown_at_stop));
}

TEST(SembraPort, PushIsTakenWholeOrRefusedWhenFull) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, true);
  Rig rig;
  CapturingSurface surface;
  const uint8_t h = 0;
  ASSERT_GT(stream.size(), 30000u);
  ASSERT_EQ(rig.lib->open_stream(0, &h, 1, 20000), 1);
  ASSERT_EQ(rig.lib->set_display_buffers(0, 1), 1);
  // Not playing: the port decodes one picture ahead and takes nothing more.
  size_t off = 0;
  int refused = 0;
  while (off < stream.size() && refused == 0) {
    const size_t n = std::min<size_t>(4000, stream.size() - off);
    const uint64_t e = rig.port(0).idle_count();
    if (rig.lib->input_data(0, stream.data() + off, int(n)) == 1) {
      off += n;
      ASSERT_TRUE(rig.port(0).wait_idle(e));
    } else {
      ++refused;
    }
  }
  ASSERT_EQ(refused, 1);
  const int before = rig.lib->buffered_bytes(0);
  EXPECT_GT(before, 0);
  EXPECT_EQ(rig.lib->input_data(0, stream.data() + off, 4000), 0);
  EXPECT_EQ(rig.lib->buffered_bytes(0), before);  // a refused push leaves no trace
  EXPECT_EQ(rig.lib->input_data(0, stream.data() + off, 0), 1);

  // Playing frees the buffer; everything arrives.
  ASSERT_EQ(rig.lib->play(0, &surface), 1);
  std::vector<uint8_t> rest(stream.begin() + std::ptrdiff_t(off), stream.end());
  rig.push_all(0, rest, 4000);
  ASSERT_TRUE(rig.play_out(0));
  EXPECT_EQ(surface.count(), 75u);

  // A push larger than the whole buffer is taken into an empty one.
  EXPECT_EQ(rig.lib->reset_decoder(0), 1);
  EXPECT_EQ(rig.lib->input_data(0, stream.data(), int(stream.size())), 1);
}

TEST(SembraPort, FlushesAndDecoderResetEmptyThePortForTheNextStream) {
  const std::vector<uint8_t> h264 = make_stream(streamwriter::Codec::H264, 2, true);
  const std::vector<uint8_t> h265 = make_stream(streamwriter::Codec::H265, 1, true);
  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 7, &surface);
  rig.push_all(7, h264);
  ASSERT_TRUE(surface.wait_for_count(1));
  EXPECT_GT(rig.lib->buffered_bytes(7), 0);
  const uint64_t e = rig.port(7).idle_count();
  // The order the player uses before a re-seek.
  EXPECT_EQ(rig.lib->reset_buffer(7, 3), 1);
  EXPECT_EQ(rig.lib->reset_buffer(7, 1), 1);
  EXPECT_EQ(rig.lib->reset_source_buffer(7), 1);
  EXPECT_EQ(rig.lib->reset_decoder(7), 1);
  EXPECT_EQ(rig.lib->reset_buffer(7, 9), 0);
  ASSERT_TRUE(rig.port(7).wait_idle(e));
  EXPECT_EQ(rig.lib->buffered_bytes(7), 0);
  EXPECT_EQ(rig.lib->buffered_count(7, 3), 0);
  EXPECT_EQ(rig.lib->buffered_count(7, 1), 0);

  // The next stream is told apart by its first key frame.
  surface.reset();
  rig.push_all(7, h265);
  ASSERT_TRUE(rig.play_out(7));
  EXPECT_EQ(surface.count(), 25u);
  EXPECT_EQ(rig.port(7).codec(), streamfmt::VideoCodec::H265);
  EXPECT_EQ(surface.pictures().front().time, noon_plus(0));
}

// The player empties the pictures first and the source after them. The
// worker must not turn the waiting bytes into pictures in between: forward
// they would be shown after the seek, backward they would be gathered into
// the next group and shown with it.
TEST(SembraPort, EmptiedPicturesAreNotRefilledFromTheOldSource) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, false);
  std::vector<uint8_t> first_group;
  for (const ParsedFrame& f : parse_all(stream)) {
    if (f.header.isKey() && !first_group.empty()) break;
    first_group.insert(first_group.end(), f.bytes.begin(), f.bytes.end());
  }
  for (const bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    Rig rig;
    CapturingSurface surface;
    open_stream(*rig.lib, 0, &surface);
    rig.push_all(0, stream);
    ASSERT_TRUE(surface.wait_for_count(1));
    ASSERT_TRUE(rig.port(0).wait_until_idle());  // the next picture waits for its time
    if (backward) {
      ASSERT_EQ(rig.lib->toggle_reverse(0), 1);
    }

    uint64_t e = rig.port(0).idle_count();
    ASSERT_EQ(rig.lib->reset_buffer(0, 3), 1);
    ASSERT_TRUE(rig.port(0).wait_idle(e));
    EXPECT_EQ(rig.lib->buffered_count(0, 3), 0);
    EXPECT_EQ(rig.lib->buffered_count(0, 1), 0);
    EXPECT_EQ(rig.lib->buffered_bytes(0), 0);
    for (int i = 0; i < 5; ++i) {
      e = rig.port(0).idle_count();
      rig.clock->advance(40000);
      ASSERT_TRUE(rig.port(0).wait_idle(e));
    }
    EXPECT_EQ(surface.count(), 1u);

    // The rest of the re-seek, then the data of the new position alone.
    EXPECT_EQ(rig.lib->reset_buffer(0, 1), 1);
    EXPECT_EQ(rig.lib->reset_source_buffer(0), 1);
    EXPECT_EQ(rig.lib->reset_decoder(0), 1);
    surface.reset();
    rig.push_all(0, first_group, first_group.size());
    ASSERT_TRUE(rig.play_out(0));
    const auto pics = surface.pictures();
    ASSERT_EQ(pics.size(), 25u);
    for (const SembraPicture& p : pics) EXPECT_EQ(p.time, noon_plus(0));
    if (backward) {
      EXPECT_GT(pics.front().sequence, pics.back().sequence);
    } else {
      EXPECT_LT(pics.front().sequence, pics.back().sequence);
    }
  }
}

TEST(SembraPort, OnlyOnePortIsHeard) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, true);
  size_t alaw_bytes = 0;
  std::vector<uint8_t> alaw;
  for (const ParsedFrame& f : parse_all(stream)) {
    if (f.header.isAudio()) {
      alaw_bytes += f.bytes.size() - f.header.headerSize;
      alaw.insert(alaw.end(), f.bytes.begin() + std::ptrdiff_t(f.header.headerSize), f.bytes.end());
    }
  }
  ASSERT_GT(alaw_bytes, 0u);

  Rig rig;
  CapturingSurface s0, s1;
  open_stream(*rig.lib, 0, &s0);
  open_stream(*rig.lib, 1, &s1);
  EXPECT_EQ(rig.lib->sound_on(0), 1);
  EXPECT_EQ(rig.lib->heard_port(), 0);
  EXPECT_EQ(rig.lib->sound_on(1), 1);  // the other port falls silent
  EXPECT_EQ(rig.lib->heard_port(), 1);
  EXPECT_EQ(rig.lib->sound_off(0), 1);  // not heard: nothing changes
  EXPECT_EQ(rig.lib->heard_port(), 1);
  rig.push_all(0, stream);
  rig.push_all(1, stream);
  ASSERT_TRUE(rig.play_out(0));
  ASSERT_TRUE(rig.play_out(1));
  EXPECT_EQ(rig.audio->samples_written(0), 0u);
  EXPECT_EQ(rig.audio->samples_written(1), alaw_bytes);
  // The samples are the A-law bytes decoded.
  const std::vector<int16_t> heard = rig.audio->samples();
  ASSERT_EQ(heard.size(), alaw.size());
  for (size_t i = 0; i < alaw.size(); ++i) ASSERT_EQ(heard[i], sembra_alaw_sample(alaw[i])) << i;
  EXPECT_EQ(rig.lib->sound_off(1), 1);
  EXPECT_EQ(rig.lib->heard_port(), -1);
  EXPECT_TRUE(rig.audio->is_null());
}

TEST(SembraPort, PictureCallbackIsCalledForEveryPicture) {
  struct Counter {
    std::atomic<int> n{0};
    std::atomic<int> port{-1};
  } counter;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  Rig rig;
  CapturingSurface surface;
  ASSERT_EQ(rig.lib->set_picture_callback(2, [](int port, void* user) {
    auto* c = static_cast<Counter*>(user);
    c->port = port;
    ++c->n;
  }, &counter), 1);
  open_stream(*rig.lib, 2, &surface);
  rig.push_all(2, stream);
  ASSERT_TRUE(rig.play_out(2));
  EXPECT_EQ(counter.n.load(), 25);
  EXPECT_EQ(counter.port.load(), 2);
  ASSERT_EQ(rig.lib->set_picture_callback(2, nullptr, nullptr), 1);
}

namespace {

struct EndProbe {
  SembraLibrary* lib = nullptr;
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  int port = -1;
  int results[3] = {0, 0, 0};
};

// What the disk player's end callback does: stop, close the file, release.
void end_like_the_player(int port, void* user) {
  auto* p = static_cast<EndProbe*>(user);
  const int a = p->lib->stop(port);
  const int b = p->lib->close_file(port);
  const int c = p->lib->release(port);
  std::lock_guard<std::mutex> g(p->m);
  ++p->calls;
  p->port = port;
  p->results[0] = a;
  p->results[1] = b;
  p->results[2] = c;
  p->cv.notify_all();
}

// Moves the clock a frame at a time until the end callback has run. Once the
// callback has released the port, waiting for its worker fails at once; a
// time-out (a hang) fails too, since then the callback never runs. One step
// may keep the worker busy for long on a loaded machine (a damaged file
// decoded with frame threads, packet after packet): the wait allows for it.
bool drive_to_end(Rig& rig, int port, EndProbe& probe, int max_steps = 20000) {
  for (int i = 0; i < max_steps; ++i) {
    {
      std::lock_guard<std::mutex> g(probe.m);
      if (probe.calls > 0) return true;
    }
    const uint64_t e = rig.port(port).idle_count();
    rig.clock->advance(kFrameUs);
    if (!rig.port(port).wait_idle(e)) {
      std::unique_lock<std::mutex> lk(probe.m);
      return probe.cv.wait_for(lk, std::chrono::seconds(120), [&] { return probe.calls > 0; });
    }
  }
  return false;
}

}  // namespace

TEST(SembraPort, FileModePlaysTheWholeFileAndCallsTheEndCallbackOnce) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 3, true);
  const std::string path = dir.file("rec.h264");
  ASSERT_TRUE(write_file(path, stream));

  Rig rig;
  CapturingSurface surface;
  EndProbe probe;
  probe.lib = rig.lib.get();
  EXPECT_EQ(rig.lib->open_file(4, dir.file("missing.h264").c_str()), 0);
  ASSERT_EQ(rig.lib->set_picture_callback(4, [](int, void*) {}, nullptr), 1);
  ASSERT_EQ(rig.lib->open_file(4, path.c_str()), 1);
  ASSERT_EQ(rig.lib->set_file_end_callback(4, end_like_the_player, &probe), 1);
  EXPECT_EQ(rig.lib->input_data(4, stream.data(), 100), 0);  // files feed themselves
  ASSERT_EQ(rig.lib->play(4, &surface), 1);
  ASSERT_TRUE(drive_to_end(rig, 4, probe));

  const auto pics = surface.pictures();
  ASSERT_EQ(pics.size(), 75u);
  for (size_t i = 0; i < pics.size(); ++i) {
    EXPECT_EQ(pics[i].sequence, i);
    EXPECT_EQ(pics[i].time, noon_plus(int(i / 25)));
  }
  {
    std::lock_guard<std::mutex> g(probe.m);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.port, 4);
    EXPECT_EQ(probe.results[0], 1);
    EXPECT_EQ(probe.results[1], 1);
    EXPECT_EQ(probe.results[2], 1);
  }
  EXPECT_FALSE(rig.port(4).is_open());
  // Released by its end callback: no worker to be idle, and nothing left to
  // wait for (a caller that waits for a pane to settle goes on at once).
  EXPECT_FALSE(rig.port(4).wait_until_idle(0));
  EXPECT_TRUE(rig.port(4).wait_until_idle_or_closed(0));
  // The callback's thread is joined here, not by itself.
  ASSERT_EQ(rig.lib->set_file_end_callback(4, nullptr, nullptr), 1);
  std::lock_guard<std::mutex> g(probe.m);
  EXPECT_EQ(probe.calls, 1);
}

// The player sets the end callback right after open_file; a file that is
// empty (or ends within the first read) may be read to its end before that:
// the end is still reported once the callback is there.
TEST(SembraPort, EmptyFileReportsItsEndToACallbackSetAfterOpening) {
  TempDir dir;
  const std::string path = dir.file("empty.h264");
  ASSERT_TRUE(write_file(path, {}));
  Rig rig;
  CapturingSurface surface;
  EndProbe probe;
  probe.lib = rig.lib.get();
  ASSERT_EQ(rig.lib->open_file(5, path.c_str()), 1);
  // Let the feeder and the worker meet the end of the file first (without
  // this pause the test still passes, it only shows the fault less often).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(rig.port(5).wait_until_idle(5000));
  // Played first: the end is reported as soon as the callback is set, on a
  // thread of its own, whose release of the port would leave play nothing.
  ASSERT_EQ(rig.lib->play(5, &surface), 1);
  ASSERT_EQ(rig.lib->set_file_end_callback(5, end_like_the_player, &probe), 1);
  ASSERT_TRUE(drive_to_end(rig, 5, probe));
  std::lock_guard<std::mutex> g(probe.m);
  EXPECT_EQ(probe.calls, 1);
}

// An end callback belongs to the file it was set for: the next file opened
// on the port, which nobody gave one, reports its end to no one (the user
// data of the earlier file's caller may be gone by then).
TEST(SembraPort, AnEndCallbackIsNotCalledForTheNextFileOpened) {
  TempDir dir;
  const std::string path = dir.file("rec.h264"), empty = dir.file("empty.h264");
  ASSERT_TRUE(write_file(path, make_stream(streamwriter::Codec::H264, 1, true)));
  ASSERT_TRUE(write_file(empty, {}));
  Rig rig;
  CapturingSurface surface;
  EndProbe probe;
  probe.lib = rig.lib.get();
  ASSERT_EQ(rig.lib->open_file(6, path.c_str()), 1);
  ASSERT_EQ(rig.lib->set_file_end_callback(6, end_like_the_player, &probe), 1);
  ASSERT_EQ(rig.lib->play(6, &surface), 1);
  ASSERT_TRUE(drive_to_end(rig, 6, probe));
  // Released by that callback. The empty file is read to its end at once.
  ASSERT_EQ(rig.lib->open_file(6, empty.c_str()), 1);
  ASSERT_EQ(rig.lib->play(6, &surface), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  rig.port(6).wait_until_idle(5000);
  // Joins an end callback's thread, if one was started.
  ASSERT_EQ(rig.lib->set_file_end_callback(6, nullptr, nullptr), 1);
  {
    std::lock_guard<std::mutex> g(probe.m);
    EXPECT_EQ(probe.calls, 1);
  }
  EXPECT_TRUE(rig.port(6).is_open());
  EXPECT_EQ(rig.lib->release(6), 1);
}

// The threads of this process whose names start with `prefix`.
int threads_named(const std::string& prefix) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// A pane playing a file costs the port one thread, its worker, which reads
// the file itself; with one decoding thread each (as with many panes) that
// is all. Every port still plays its whole file.
TEST(SembraPort, FilesPlayOnTheirWorkersAlone) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 8, true);
  ASSERT_GT(stream.size(), 2 * SembraPort::kFileBlock);  // frames cross the blocks read
  const std::string path = dir.file("rec.h264");
  ASSERT_TRUE(write_file(path, stream));
  Rig rig;
  // One decoding thread each from the first picture on: planned, the first
  // port alone would get libavcodec's own count until the others start.
  rig.lib->plan().fix(SembraPlan::Kind::Frame, 1);
  constexpr int kPorts = 4;
  std::vector<std::unique_ptr<CapturingSurface>> surfaces;
  const int before = threads_named("sembra-");
  for (int p = 0; p < kPorts; ++p) {
    surfaces.push_back(std::make_unique<CapturingSurface>(false));
    ASSERT_EQ(rig.lib->open_file(p, path.c_str()), 1);
    ASSERT_EQ(rig.lib->play(p, surfaces.back().get()), 1);
  }
  for (int p = 0; p < kPorts; ++p) {
    ASSERT_TRUE(surfaces[size_t(p)]->wait_for_count(1));
    EXPECT_EQ(rig.port(p).decoder_threads(), 1);
  }
  EXPECT_EQ(threads_named("sembra-") - before, kPorts);
  for (int p = 0; p < kPorts; ++p) {
    ASSERT_TRUE(rig.play_out(p)) << p;
    EXPECT_EQ(surfaces[size_t(p)]->count(), count_video(stream)) << p;
  }
}

TEST(SembraPort, FileModeSeeksByFraction) {
  TempDir dir;
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 4, true);
  const std::string path = dir.file("rec.h264");
  ASSERT_TRUE(write_file(path, stream));

  Rig rig;
  CapturingSurface surface;
  EndProbe probe;
  probe.lib = rig.lib.get();
  ASSERT_EQ(rig.lib->open_file(0, path.c_str()), 1);
  ASSERT_EQ(rig.lib->set_file_end_callback(0, end_like_the_player, &probe), 1);
  ASSERT_EQ(rig.lib->play(0, &surface), 1);
  ASSERT_TRUE(surface.wait_for_count(1));
  EXPECT_EQ(surface.last().time, noon_plus(0));
  EXPECT_EQ(rig.lib->set_play_position(0, 0.6f), 1);
  EXPECT_EQ(rig.lib->set_play_position(0, std::nanf("")), 0);
  ASSERT_TRUE(drive_to_end(rig, 0, probe));
  const auto pics = surface.pictures();
  ASSERT_GE(pics.size(), 2u);
  // Playing goes on at the first key frame after 60 % of the file: 12:00:03.
  EXPECT_EQ(pics[1].time, noon_plus(3));
  EXPECT_EQ(pics.size(), 1u + 25u);
  // Stream mode has no file position.
  const uint8_t h = 0;
  ASSERT_EQ(rig.lib->open_stream(0, &h, 1, kSembraStreamBufferSize), 1);
  EXPECT_EQ(rig.lib->set_play_position(0, 0.5f), 0);
}

TEST(SembraPort, CorruptStreamsNeverCrashAndTheNextGoodStreamPlays) {
  const std::vector<uint8_t> good = make_stream(streamwriter::Codec::H264, 1, true);
  std::mt19937 rng(1234);
  std::vector<uint8_t> bad;
  // Random bytes.
  for (int i = 0; i < 200000; ++i) bad.push_back(uint8_t(rng()));
  // Headers with huge, negative and just-too-long lengths.
  auto key_header = [&](uint32_t len) {
    uint8_t h[16];
    streamfmt::KeyFrameHeader k;
    k.frameRate = 25;
    k.payloadLength = len;
    streamfmt::encodeKeyFrameHeader(k, h);
    bad.insert(bad.end(), h, h + 16);
  };
  key_header(0xFFFFFFF0u);
  key_header(512000 - 15);
  key_header(0);
  uint8_t v[8];
  streamfmt::encodeVideoFrameHeader(streamfmt::VideoFrameHeader{-100}, v);
  bad.insert(bad.end(), v, v + 8);
  streamfmt::encodeVideoFrameHeader(streamfmt::VideoFrameHeader{0x7FFFFFFF}, v);
  bad.insert(bad.end(), v, v + 8);
  // A recording with damaged payloads (headers intact).
  std::vector<uint8_t> damaged = good;
  for (size_t i = 64; i < damaged.size(); i += 97) {
    if (damaged[i] != 0 && damaged[i] != 1) damaged[i] ^= 0x5A;
  }
  bad.insert(bad.end(), damaged.begin(), damaged.end());
  // Key frames whose payload is garbage or claims another codec.
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> payload = {0, 0, 1, 0x40, 0x01, 0x0C};  // an H.265 VPS start
    for (int j = 0; j < 300; ++j) payload.push_back(uint8_t(rng()));
    key_header(uint32_t(payload.size()));
    bad.insert(bad.end(), payload.begin(), payload.end());
  }
  // A truncated recording: cut in the middle of a frame.
  bad.insert(bad.end(), good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2 + 11));

  Rig rig;
  CapturingSurface surface;
  open_stream(*rig.lib, 9, &surface);
  rig.push_all(9, bad, 4096);
  ASSERT_TRUE(rig.play_out(9));
  EXPECT_EQ(rig.lib->buffered_bytes(9), 0);

  // The port still works: reset and play a good recording.
  EXPECT_EQ(rig.lib->reset_source_buffer(9), 1);
  EXPECT_EQ(rig.lib->reset_decoder(9), 1);
  surface.reset();
  rig.push_all(9, good);
  ASSERT_TRUE(rig.play_out(9));
  EXPECT_EQ(surface.count(), 25u);

  // A file of garbage plays to its end too.
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("bad.h264"), bad));
  EndProbe probe;
  probe.lib = rig.lib.get();
  ASSERT_EQ(rig.lib->open_file(9, dir.file("bad.h264").c_str()), 1);
  ASSERT_EQ(rig.lib->set_file_end_callback(9, end_like_the_player, &probe), 1);
  ASSERT_EQ(rig.lib->play(9, &surface), 1);
  ASSERT_TRUE(drive_to_end(rig, 9, probe));
}

TEST(SembraPort, EndingWhilePlayingJoinsEverything) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, true);
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("rec.h264"), stream));
  auto surface = std::make_unique<CapturingSurface>();
  Rig rig;
  open_stream(*rig.lib, 0, surface.get());
  rig.push_all(0, stream);
  ASSERT_TRUE(surface->wait_for_count(1));
  // The surface dies while the port plays into it: nothing reaches it any more.
  surface.reset();
  rig.clock->advance(10 * kFrameUs);
  // Files and streams on many ports, then the library dies mid-play.
  for (int p = 10; p < 20; ++p) {
    CapturingSurface* none = nullptr;
    if (p % 2 == 0) {
      open_stream(*rig.lib, p, none);
      rig.push_all(p, std::vector<uint8_t>(stream.begin(), stream.begin() + 20000));
    } else {
      ASSERT_EQ(rig.lib->open_file(p, dir.file("rec.h264").c_str()), 1);
      ASSERT_EQ(rig.lib->play(p, none), 1);
    }
  }
  rig.clock->advance(kFrameUs);
  rig.lib.reset();
}

TEST(SembraPort, ReopeningAPortReleasesTheOldSession) {
  const std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 1, false);
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("rec.h264"), stream));
  Rig rig;
  CapturingSurface surface;
  ASSERT_EQ(rig.lib->open_file(0, dir.file("rec.h264").c_str()), 1);
  ASSERT_EQ(rig.lib->play(0, &surface), 1);
  ASSERT_TRUE(surface.wait_for_count(1));
  // A stream opened on the same port replaces the file.
  open_stream(*rig.lib, 0, &surface);
  EXPECT_EQ(rig.lib->close_file(0), 0);
  surface.reset();
  rig.push_all(0, stream);
  ASSERT_TRUE(rig.play_out(0));
  EXPECT_EQ(surface.count(), 25u);
  // The live view's teardown.
  EXPECT_EQ(rig.lib->stop(0), 1);
  EXPECT_EQ(rig.lib->release(0), 1);
  EXPECT_EQ(rig.lib->cleanup_port(0), 1);
  EXPECT_FALSE(rig.port(0).is_open());
}
