// The presenter of a port on a fake clock, without threads: the pace, the
// play state, backward groups, and the shown picture.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sembra/presenter.h"
#include "platform/sembra/tests/sembra_support.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace sembra_test;

namespace {

constexpr int64_t kFrameUs = 40000;

// A grey 32x16 picture whose brightness tells it apart.
SembraFramePtr grey_picture(uint8_t luma) {
  SembraFramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 32;
  f->height = 16;
  EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
  std::memset(f->data[0], luma, size_t(f->linesize[0]) * 16);
  std::memset(f->data[1], 128, size_t(f->linesize[1]) * 8);
  std::memset(f->data[2], 128, size_t(f->linesize[2]) * 8);
  return f;
}

SembraStreamDecoder::Picture picture(uint64_t sequence, int rate = 25) {
  SembraStreamDecoder::Picture p;
  p.frame = grey_picture(uint8_t(16 + sequence * 10));
  p.time = uint32_t(1000 + sequence);
  p.rate = rate;
  p.sequence = sequence;
  p.bytes = 100;
  return p;
}

struct Fixture {
  SembraFakeClock clock{1000000};
  SembraPresenter presenter{3, clock};
  std::mutex lock;  // stands for the port's
  CapturingSurface surface;

  // Shows the next picture if it is due, as the port's worker does;
  // returns its sequence or -1.
  int64_t show(bool behind = false) {
    SembraPresenter::Shot shot;
    if (!presenter.next_picture(behind, &shot)) return -1;
    const size_t bytes = shot.item.bytes;
    SembraPresenter::Rendered r = presenter.render(shot);
    EXPECT_TRUE(r.ok);
    const uint64_t sequence = shot.item.sequence;
    presenter.remember(shot, r);
    if (shot.gate) shot.gate->present(r.picture);
    presenter.presented(bytes);
    return int64_t(sequence);
  }
};

}  // namespace

TEST(SembraPresenter, PicturesAreShownOneIntervalApartScaledBySpeed) {
  // speed level, interval between pictures
  const struct {
    int faster;
    int64_t interval;
  } cases[] = {{0, kFrameUs}, {1, kFrameUs / 2}, {5, kFrameUs / 32}, {-1, 2 * kFrameUs}, {-6, 64 * kFrameUs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faster);
    Fixture fx;
    fx.presenter.play(fx.surface.gate(), true);
    for (int i = 0; i < c.faster; ++i) ASSERT_TRUE(fx.presenter.faster());
    for (int i = 0; i > c.faster; --i) ASSERT_TRUE(fx.presenter.slower());
    for (uint64_t s = 0; s < 4; ++s) fx.presenter.add_picture(picture(s));
    EXPECT_EQ(fx.presenter.pictures(), 4u);
    EXPECT_EQ(fx.presenter.bytes(), 400u);

    EXPECT_EQ(fx.show(), 0);  // the first at once
    for (int64_t s = 1; s < 4; ++s) {
      ASSERT_EQ(fx.presenter.waiting_until(), fx.clock.now_us() + c.interval);
      // The clock stands still: nothing is due.
      EXPECT_EQ(fx.show(), -1);
      fx.clock.advance(c.interval - 1);
      EXPECT_EQ(fx.show(), -1);
      fx.clock.advance(1);
      EXPECT_EQ(fx.show(), s);
    }
    EXPECT_EQ(fx.presenter.pictures(), 0u);
    EXPECT_EQ(fx.presenter.bytes(), 0u);
    const auto pics = fx.surface.pictures();
    ASSERT_EQ(pics.size(), 4u);
    for (size_t i = 1; i < pics.size(); ++i) EXPECT_EQ(pics[i].shown_at_us - pics[i - 1].shown_at_us, c.interval);
  }
  Fixture fx;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(fx.presenter.faster());
  EXPECT_FALSE(fx.presenter.faster());
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(fx.presenter.slower());
  EXPECT_FALSE(fx.presenter.slower());
}

TEST(SembraPresenter, ALatePictureRestartsThePaceAndABacklogIsShownAtOnce) {
  Fixture fx;
  fx.presenter.play(fx.surface.gate(), true);
  for (uint64_t s = 0; s < 6; ++s) fx.presenter.add_picture(picture(s));
  EXPECT_EQ(fx.show(), 0);
  // Ten intervals late: shown now, the next one interval after it.
  fx.clock.advance(10 * kFrameUs);
  EXPECT_EQ(fx.show(), 1);
  EXPECT_EQ(fx.show(), -1);
  EXPECT_EQ(fx.presenter.waiting_until(), fx.clock.now_us() + kFrameUs);
  // Less than four intervals late: the pace keeps its beat and catches up,
  // two pictures are due now.
  fx.clock.advance(5 * kFrameUs / 2);
  EXPECT_EQ(fx.show(), 2);
  EXPECT_EQ(fx.show(), 3);
  EXPECT_EQ(fx.show(), -1);
  // A live stream whose data piles up shows the next picture at once.
  EXPECT_EQ(fx.show(true), 4);
}

TEST(SembraPresenter, PauseStepsAndStepBack) {
  Fixture fx;
  EXPECT_FALSE(fx.presenter.step());  // not playing
  fx.presenter.play(fx.surface.gate(), true);
  for (uint64_t s = 0; s < 5; ++s) fx.presenter.add_picture(picture(s));
  EXPECT_EQ(fx.show(), 0);
  fx.presenter.pause(true);
  EXPECT_FALSE(fx.presenter.waiting_until().has_value());
  fx.clock.advance(10 * kFrameUs);
  EXPECT_EQ(fx.show(), -1);
  // Steps ignore the clock.
  EXPECT_TRUE(fx.presenter.step());
  EXPECT_TRUE(fx.presenter.step());
  EXPECT_EQ(fx.show(), 1);
  EXPECT_EQ(fx.show(), 2);
  EXPECT_EQ(fx.show(), -1);
  // Back one: the one before the shown one, then the shown one again.
  EXPECT_TRUE(fx.presenter.step_back());
  EXPECT_EQ(fx.show(), 1);
  EXPECT_EQ(fx.show(), -1);
  EXPECT_TRUE(fx.presenter.step());
  EXPECT_EQ(fx.show(), 2);
  // Resume: at once, then on the clock.
  fx.presenter.pause(false);
  EXPECT_EQ(fx.show(), 3);
  EXPECT_EQ(fx.show(), -1);
  fx.clock.advance(kFrameUs);
  EXPECT_EQ(fx.show(), 4);
  EXPECT_EQ(fx.presenter.shown_count(), 7u);
  EXPECT_EQ(fx.presenter.shown_time(), 1004u);
}

// Paused or stepping, a port steps back up to seven pictures; in free play
// it keeps only what one step back needs.
TEST(SembraPresenter, HowFarBackDependsOnWhetherThePictureWasShownInFreePlay) {
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "stepping" : "free play");
    Fixture fx;
    fx.presenter.play(fx.surface.gate(), true);
    for (uint64_t s = 0; s < 12; ++s) fx.presenter.add_picture(picture(s));
    if (paused) fx.presenter.pause(true);
    for (int i = 0; i < 10; ++i) {
      if (paused) {
        ASSERT_TRUE(fx.presenter.step());
      }
      ASSERT_EQ(fx.show(), i);
      fx.clock.advance(kFrameUs);
    }
    std::vector<int64_t> back;
    while (fx.presenter.step_back()) back.push_back(fx.show());
    if (paused) {
      EXPECT_EQ(back, (std::vector<int64_t>{8, 7, 6, 5, 4, 3, 2}));
    } else {
      EXPECT_EQ(back, (std::vector<int64_t>{8}));
    }
    // Forward again from there, step by step.
    ASSERT_TRUE(fx.presenter.step());
    EXPECT_EQ(fx.show(), paused ? 3 : 9);
  }
}

TEST(SembraPresenter, BackwardGroupsAreShownLastPictureFirst) {
  Fixture fx;
  fx.presenter.play(fx.surface.gate(), true);
  fx.presenter.toggle_reverse();
  for (uint64_t s = 0; s < 3; ++s) fx.presenter.add_picture(picture(s));
  EXPECT_EQ(fx.presenter.queued_pictures(), 0u);
  EXPECT_EQ(fx.presenter.pictures(), 3u);
  EXPECT_EQ(fx.show(), -1);  // gathered, not shown
  fx.presenter.group_started();  // the next group's key frame
  for (uint64_t s = 3; s < 5; ++s) fx.presenter.add_picture(picture(s));
  EXPECT_EQ(fx.presenter.queued_pictures(), 3u);
  fx.presenter.toggle_reverse();  // forward again: the gathered group is shown as it is
  std::vector<int64_t> order;
  for (int i = 0; i < 5; ++i) {
    order.push_back(fx.show());
    fx.clock.advance(kFrameUs);
  }
  EXPECT_EQ(order, (std::vector<int64_t>{2, 1, 0, 4, 3}));

  // An endless group keeps its newest pictures.
  fx.presenter.toggle_reverse();
  for (uint64_t s = 0; s < SembraPresenter::kMaxGroupPictures + 5; ++s) fx.presenter.add_picture(picture(s % 8));
  EXPECT_EQ(fx.presenter.pictures(), SembraPresenter::kMaxGroupPictures);
  fx.presenter.flush();
  EXPECT_EQ(fx.presenter.pictures(), 0u);
  EXPECT_EQ(fx.presenter.bytes(), 0u);
  EXPECT_FALSE(fx.presenter.finish_group());
}

TEST(SembraPresenter, SoundWaitsItsTurnInTheQueueAndCanBeDropped) {
  Fixture fx;
  fx.presenter.play(fx.surface.gate(), true);
  fx.presenter.add_audio({1, 2, 3}, 0x0E, 11);
  fx.presenter.add_picture(picture(0));
  fx.presenter.add_audio({4}, 0x0E, 9);
  EXPECT_EQ(fx.presenter.queued_audio(), 2u);
  EXPECT_EQ(fx.show(), -1);  // the sound is first
  SembraPresenter::Item item;
  ASSERT_TRUE(fx.presenter.next_audio(&item));
  EXPECT_EQ(item.alaw, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fx.presenter.next_audio(&item));
  EXPECT_EQ(fx.show(), 0);
  fx.presenter.drop_audio();
  EXPECT_EQ(fx.presenter.queued_audio(), 0u);
  EXPECT_TRUE(fx.presenter.queue_empty());
  EXPECT_EQ(fx.presenter.bytes(), 0u);
}

TEST(SembraPresenter, WithoutPixelsTheShownPictureIsConvertedWhenAskedFor) {
  Fixture fx;
  class Bare : public CapturingSurface {
   public:
    bool wants_pixels() const override { return false; }
  } bare;
  EXPECT_TRUE(fx.presenter.shown_image(fx.lock).isNull());
  EXPECT_FALSE(fx.presenter.redraw(fx.lock));
  fx.presenter.play(bare.gate(), bare.wants_pixels());
  fx.presenter.add_picture(picture(5));
  EXPECT_EQ(fx.show(), 5);
  ASSERT_EQ(bare.count(), 1u);
  EXPECT_TRUE(bare.last().image.isNull());
  EXPECT_EQ(bare.last().width, 32);
  EXPECT_EQ(bare.last().port, 3);

  const QImage image = fx.presenter.shown_image(fx.lock);
  ASSERT_EQ(image.size(), QSize(32, 16));
  EXPECT_NEAR(qGray(image.pixel(8, 8)), 58, 6);  // luma 66 of 16..235
  // A redraw onto a surface with pixels draws it, cut to the zoom.
  CapturingSurface full;
  fx.presenter.play(full.gate(), true);
  fx.presenter.set_zoom(SembraRect{0, 0, 4096, 4096});
  ASSERT_TRUE(fx.presenter.redraw(fx.lock));
  ASSERT_EQ(full.count(), 1u);
  EXPECT_TRUE(full.last().repeat);
  EXPECT_EQ(full.last().sequence, 5u);
  EXPECT_EQ(full.last().image.size(), QSize(16, 8));
  EXPECT_EQ(full.last().width, 32);
  fx.presenter.forget_shown();
  EXPECT_FALSE(fx.presenter.redraw(fx.lock));
  EXPECT_EQ(fx.presenter.shown_time(), 0u);
}
