// The players against the real decoding library on a fake clock: whole
// recordings shown frame by frame at normal, double and half speed, a
// snapshot of the picture on show, and synchronised play of two panes; the
// same through the hours a change to or from summer time skips or repeats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>

#include <memory>

#include "base/stream/frame_header.h"
#include "base/stream/frame_parser.h"
#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "player/players/player_manager.h"
#include "player/players/tests/player_test_support.h"
#include "player/stream/stream_frame.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/common/vyr_layout.h"
#include "recfs/src/common/vyr_slot.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/scoped_zone.h"
#include "tests/support/test_files.h"

using namespace player_test;

namespace {

const PackedDateTime kNoon = vyr_time_make(21, 2, 2, 12, 0, 0);

class PlayerRealTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_utc(); }
  void SetUp() override {
    reset_shared_values();
    clock = std::make_shared<SembraFakeClock>();
    lib = std::make_unique<SembraLibrary>(clock, std::make_shared<SembraNullAudioSink>());
    previous = sembra_install(lib.get());
    player_set_open_action([this](const std::string& path, VideoSurface*) { opened.push_back(path); });
  }
  void TearDown() override {
    player_set_open_action(nullptr);
    sembra_install(previous);
    lib.reset();
    reset_shared_values();
  }

  // Opens the recording on a pane with the feed gate closed, lets `before`
  // act once the library plays, opens the gate, and moves the clock on by
  // step_us after each picture until every frame was shown and the player
  // has ended.
  std::vector<SembraPicture> play_through(const Recording& r, const std::function<void(CPlayer&)>& before,
                                          int64_t step_us, CapturingSurface& surface,
                                          const std::function<void(CPlayer&, size_t)>& each = nullptr) {
    CPlayer p(&surface, 0);
    g_playerFeedGateOpen.store(false);
    EXPECT_EQ(p.Open(r.path.c_str(), false), 1);
    EXPECT_TRUE(p.WaitFor([&] { return p.GetState() == 1; }));
    if (before) before(p);
    g_playerFeedGateOpen.store(true);
    for (size_t shown = 1; shown <= size_t(r.videoFrames); ++shown) {
      if (!surface.wait_for_count(shown)) {
        ADD_FAILURE() << "picture " << shown << " never came";
        break;
      }
      settle();
      if (each) each(p, shown);
      clock->advance(step_us);
    }
    EXPECT_TRUE(p.WaitFor([&] { return p.GetState() == 0 && p.IsThreadOver(); }));
    return surface.pictures();
  }

  // Opens r0 on pane 0 and r1 on pane 1 in synchronised play, as the main
  // window does: the feed gate closed meanwhile.
  void open_synchronised(CPlayerManager& m, CapturingSurface& s0, CapturingSurface& s1, const Recording& r0,
                         const Recording& r1) {
    ASSERT_EQ(m.CreatePlayer(&s0, 0), 1);
    ASSERT_EQ(m.CreatePlayer(&s1, 1), 1);
    g_playerFeedGateOpen.store(false);
    ASSERT_EQ(m.Open(0, r0.path.c_str(), true), 1);
    ASSERT_EQ(m.Open(1, r1.path.c_str(), true), 1);
    g_playerFeedGateOpen.store(true);
  }

  // Waits until the port has finished with the picture it showed last (its
  // time and image are then the library's current ones).
  void settle(int port = 0) { EXPECT_TRUE(lib->port(port)->wait_until_idle()); }

  TempDir dir;
  TestMount mount{dir.path()};
  std::shared_ptr<SembraFakeClock> clock;
  std::unique_ptr<SembraLibrary> lib;
  Sembra* previous = nullptr;
  std::vector<std::string> opened;
};

// Every frame once, in order, with its time, one interval apart.
void expect_every_frame(const std::vector<SembraPicture>& pics, const Recording& r, int64_t interval_us) {
  ASSERT_EQ(pics.size(), size_t(r.videoFrames));
  for (size_t i = 0; i < pics.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pics[i].sequence, i);
    EXPECT_EQ(pics[i].time, epoch_of(kNoon) + uint32_t(i / 25));
    if (i > 0) {
      EXPECT_EQ(pics[i].shown_at_us - pics[i - 1].shown_at_us, interval_us);
    }
  }
}

TEST_F(PlayerRealTest, WholeRecordingAtNormalDoubleAndHalfSpeed) {
  Recording r = make_recording(mount, 1, kNoon, 3);
  int64_t spans[3];
  struct Speed {
    const char* name;
    std::function<void(CPlayer&)> set;
    int64_t interval;
  };
  const Speed speeds[3] = {
      {"normal", nullptr, 40000},
      {"x2", [](CPlayer& p) { EXPECT_EQ(p.SetFast(1), 1); }, 20000},
      {"1/2", [](CPlayer& p) { EXPECT_EQ(p.SetSlow(2), 1); }, 80000},
  };
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(speeds[s].name);
    CapturingSurface surface(false);
    const auto pics = play_through(r, speeds[s].set, speeds[s].interval, surface);
    expect_every_frame(pics, r, speeds[s].interval);
    ASSERT_FALSE(pics.empty());
    spans[s] = pics.back().shown_at_us - pics.front().shown_at_us;
  }
  EXPECT_EQ(spans[1] * 2, spans[0]);
  EXPECT_EQ(spans[2], spans[0] * 2);
}

// Key frames only (the strip's fourth Fast step, "Fastx16"): each key frame
// shows for its group's frames at sixteen times their pace, so the clock in
// the picture runs sixteen times as fast: 1/16 s from one key frame to the
// next with a key frame every 25 pictures at 25 a second, 1/32 s when the
// key frames give the rate 50 for groups as long.
TEST_F(PlayerRealTest, KeyFramesOnlyShowEachGroupSixteenTimesFaster) {
  struct Case {
    int rateByte;
    int64_t interval;
  };
  for (const Case& c : {Case{-1, 62500}, Case{50, 31250}}) {
    SCOPED_TRACE(c.rateByte);
    Recording r = make_recording(mount, 1 + (c.rateByte > 0), kNoon, 6, 25, true, c.rateByte);
    CapturingSurface surface(false);
    CPlayer p(&surface, 0);
    g_playerFeedGateOpen.store(false);
    ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
    ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 1; }));
    ASSERT_EQ(p.SetFast(4), 1);
    EXPECT_EQ(p.GetSpeed().Power(), 4);
    g_playerFeedGateOpen.store(true);
    ASSERT_TRUE(surface.wait_for_count(1));
    for (size_t shown = 1; shown < r.keys.size(); ++shown) {
      // Not a moment before its time, and at its time.
      settle();
      clock->advance(c.interval - 1);
      settle();
      EXPECT_EQ(surface.count(), shown) << "key frame " << shown << " came early";
      clock->advance(1);
      ASSERT_TRUE(surface.wait_for_count(shown + 1)) << shown;
    }
    settle();
    clock->advance(c.interval);
    ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 0 && p.IsThreadOver(); }));
    const auto pics = surface.pictures();
    ASSERT_EQ(pics.size(), r.keys.size());
    for (size_t i = 0; i < pics.size(); ++i) {
      EXPECT_EQ(pics[i].time, epoch_of(vyr_time_add(kNoon, int(i)))) << i;
      if (i > 0) EXPECT_EQ(pics[i].shown_at_us - pics[i - 1].shown_at_us, c.interval) << i;
    }
  }
}

TEST_F(PlayerRealTest, PositionFollowsTheKeyFramesUntilTheLastPicture) {
  Recording r = make_recording(mount, 1, kNoon, 2);
  CapturingSurface surface(false);
  std::vector<int> positions;
  uint32_t streamEnd = 0;
  // The position comes from the index: its scan has to be done before the
  // first picture (it runs beside the player and may be the slower one).
  const auto index_ready = [&](CPlayer& p) {
    p.WaitForIndex();
    ASSERT_TRUE(p.IsIndexReady());
    ASSERT_FALSE(p.Index().Entries().empty());
    streamEnd = p.Index().Entries().back().fileOffset;
  };
  play_through(r, index_ready, 40000, surface,
               [&](CPlayer& p, size_t) { positions.push_back(p.GetPlayPos()); });
  ASSERT_EQ(positions.size(), size_t(r.videoFrames));
  ASSERT_EQ(streamEnd, r.bytes.size());
  // The first second reads 0 (its key frame is at 0), the second second the
  // second key frame's share, also with the last picture still to come.
  const int second = int(double(r.frames[r.keys[1]].offset) / double(streamEnd) * 1000.0);
  EXPECT_EQ(positions[10], 0);
  EXPECT_EQ(positions[30], second);
  EXPECT_EQ(positions[size_t(r.videoFrames) - 2], second);
}

TEST_F(PlayerRealTest, SnapshotDuringPlayIsThePictureOnShow) {
  Recording r = make_recording(mount, 1, kNoon, 2);
  const std::string shots = dir.path() + "/shots";
  ASSERT_EQ(::mkdir(shots.c_str(), 0700), 0);
  CapturingSurface surface(true);
  QImage shown;
  int taken = -1;
  play_through(r, nullptr, 40000, surface, [&](CPlayer& p, size_t count) {
    if (count != 30) return;  // the sixth picture of the second second
    taken = p.Snapshot(shots.c_str());
    shown = surface.last().image;
  });
  ASSERT_EQ(taken, 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], shots + "/20210202_120001_01.bmp");
  QImage saved(QString::fromStdString(opened[0]));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB888), shown.convertToFormat(QImage::Format_RGB888));
}

// The real library, except that just before a snapshot or a local
// recording is written, the name of the file it is handed is swapped for a
// link to `victim` (someone else with a hand in the folder could do that).
class SwappingLibrary : public SembraLibrary {
 public:
  using SembraLibrary::SembraLibrary;
  int snapshot_bmp(int port, int fd, int format) override {
    swap(fd);
    return SembraLibrary::snapshot_bmp(port, fd, format);
  }
  int start_local_record(int port, int fd, int flag) override {
    swap(fd);
    return SembraLibrary::start_local_record(port, fd, flag);
  }
  std::string victim;
  bool swapping = true;

 private:
  void swap(int fd) {
    if (!swapping) return;
    const std::string name = orvane_test::fd_path(fd);
    EXPECT_EQ(::unlink(name.c_str()), 0) << name;
    EXPECT_EQ(::symlink(victim.c_str(), name.c_str()), 0) << name;
  }
};

// A snapshot or a local recording is written only into the file made for
// it: a link put at its name before the writing is not followed (the file
// it points to keeps its bytes), and as the picture or the recording cannot
// be found under the name, each says it failed. A link that is there before
// the name is taken is passed over like a file.
TEST_F(PlayerRealTest, ALinkSwappedInAtTheNameIsNotWrittenThrough) {
  auto* swapping = new SwappingLibrary(clock, std::make_shared<SembraNullAudioSink>());
  lib.reset(swapping);
  sembra_install(lib.get());
  const std::string victim = dir.path() + "/victim";
  const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
  ASSERT_TRUE(orvane_test::write_file(victim, kept));
  swapping->victim = victim;
  const std::string shots = dir.path() + "/shots", rec = dir.path() + "/rec";
  ASSERT_EQ(::mkdir(shots.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(rec.c_str(), 0700), 0);

  Recording r = make_recording(mount, 1, kNoon, 2);
  CapturingSurface surface(true);
  int snapshot = -1, record = -1, stopped = -1, unswapped = -1;
  play_through(r, nullptr, 40000, surface, [&](CPlayer& p, size_t count) {
    if (count == 30) {
      snapshot = p.Snapshot(shots.c_str());
      record = p.StartRecord(rec.c_str(), 0);
      // The recording the library was asked to make does not go on.
      stopped = p.StopRecord();
    } else if (count == 31) {
      // A link at the name before: the next free name is taken.
      swapping->swapping = false;
      ASSERT_EQ(::symlink(victim.c_str(), (shots + "/20210202_120001_02.bmp").c_str()), 0);
      unswapped = p.Snapshot(shots.c_str());
    }
  });
  EXPECT_EQ(snapshot, 0);
  EXPECT_EQ(record, 0);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(orvane_test::read_file(victim), kept);
  ASSERT_EQ(unswapped, 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], shots + "/20210202_120001_02 (2).bmp");
  EXPECT_FALSE(QImage(QString::fromStdString(opened[0])).isNull());
  EXPECT_EQ(orvane_test::read_file(victim), kept);
}

TEST_F(PlayerRealTest, ReverseFromTheThirdSecondShowsEveryEarlierPictureLastFirst) {
  Recording r = make_recording(mount, 1, kNoon, 4);
  CapturingSurface surface(false);
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
  p.WaitForIndex();
  // Forward up to the first picture of the third second.
  for (size_t shown = 1; shown <= 51; ++shown) {
    ASSERT_TRUE(surface.wait_for_count(shown));
    if (shown < 51) clock->advance(40000);
  }
  settle();
  ASSERT_EQ(surface.last().time, epoch_of(vyr_time_add(kNoon, 2)));
  p.GetPlayPos();
  ASSERT_EQ(p.GetCurrentKeyFrameOffset(), r.frames[r.keys[2]].offset);
  ASSERT_EQ(p.ReverseOn(), 1);
  ASSERT_TRUE(p.WaitFor([&] { return !p.IsSeekRequested(); }));

  // The two seconds before it, each second's pictures last first.
  for (size_t shown = 52; shown <= 101; ++shown) {
    ASSERT_TRUE(surface.wait_for_count(shown)) << shown;
    clock->advance(40000);
  }
  ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 0 && p.IsThreadOver(); }));
  const auto pics = surface.pictures();
  ASSERT_EQ(pics.size(), 101u);
  for (size_t i = 51; i < 101; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pics[i].time, epoch_of(vyr_time_add(kNoon, i < 76 ? 1 : 0)));
    if (i != 51 && i != 76) {
      EXPECT_EQ(pics[i].sequence + 1, pics[i - 1].sequence);
    }
  }
}

TEST_F(PlayerRealTest, SynchronisedPanesStartAtTheMasterTime) {
  // Pane 1's recording starts 2 s before pane 0's; both end together.
  Recording r0 = make_recording(mount, 1, vyr_time_add(kNoon, 2), 3);
  Recording r1 = make_recording(mount, 2, kNoon, 5);
  CapturingSurface s0(false), s1(false);
  CPlayerManager m;
  ASSERT_NO_FATAL_FAILURE(open_synchronised(m, s0, s1, r0, r1));
  for (size_t shown = 1; shown <= size_t(r0.videoFrames); ++shown) {
    ASSERT_TRUE(s0.wait_for_count(shown));
    ASSERT_TRUE(s1.wait_for_count(shown));
    clock->advance(40000);
  }
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(m.GetPlayer(i)->WaitFor([&] { return m.GetState(i) == 0 && m.GetPlayer(i)->IsThreadOver(); }));
  const auto p0 = s0.pictures(), p1 = s1.pictures();
  ASSERT_EQ(p1.size(), p0.size());
  const uint32_t master = epoch_of(vyr_time_add(kNoon, 2));
  EXPECT_EQ(p0.front().time, master);
  EXPECT_EQ(p1.front().time, master);  // a picture of that second decodes only from its key frame
  for (size_t i = 0; i < p0.size(); ++i) EXPECT_EQ(p1[i].time, p0[i].time) << i;
}

// Recorder times through the hours a change of the PC's zone to or from
// summer time skips (spring) or repeats (autumn), with the PC in a zone that
// has summer time. The recorder's clock does not jump: its recordings run on
// through those hours second by second, and the players read them so.
class SummerTimeTest : public PlayerRealTest {
 protected:
  static void SetUpTestSuite() { zone_ = new orvane_test::ScopedZone(orvane_test::kBerlinZone); }
  static void TearDownTestSuite() {
    delete zone_;
    zone_ = nullptr;
  }
  void SetUp() override {
    PlayerRealTest::SetUp();
    // The zone does skip 02:00-02:59 on 2014-03-30 (else nothing here could fail).
    const PackedDateTime skipped = at(3, 30, 2, 30, 0), after = at(3, 30, 3, 30, 0);
    ASSERT_EQ(vyr_time_to_time_t(&skipped), vyr_time_to_time_t(&after));
  }

  static PackedDateTime at(unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    return vyr_time_make(14, month, day, hour, minute, second);
  }

  static inline orvane_test::ScopedZone* zone_ = nullptr;
};

// Two channels in synchronised play, picture by picture into the hour
// skipped in spring, and into and out of the hour repeated in autumn: pane
// 1 shows the master's picture after every turn of the clock, the master's
// time read back is the time of its picture in the recording, and its
// position is that of the key frame of its second.
TEST_F(SummerTimeTest, SynchronisedPanesPlayInStepThroughTheChangeOfHour) {
  for (const PackedDateTime start : {at(3, 30, 1, 59, 54), at(10, 26, 1, 59, 54), at(10, 26, 2, 59, 54)}) {
    SCOPED_TRACE(testing::Message() << "from " << vyr_time_month(start) << "-" << vyr_time_day(start) << " "
                                    << vyr_time_hour(start) << ":59:54");
    const Recording r0 = make_recording(mount, 1, start, 12, 25, false);
    const Recording r1 = make_recording(mount, 2, start, 12, 25, false);
    CapturingSurface s0(false), s1(false);
    CPlayerManager m;
    ASSERT_NO_FATAL_FAILURE(open_synchronised(m, s0, s1, r0, r1));
    m.GetPlayer(0)->WaitForIndex();
    ASSERT_TRUE(m.IsIndexReady(0));
    for (size_t shown = 1; shown <= size_t(r0.videoFrames); ++shown) {
      SCOPED_TRACE(testing::Message() << "picture " << shown);
      ASSERT_TRUE(s0.wait_for_count(shown));
      ASSERT_TRUE(s1.wait_for_count(shown)) << "pane 1 stopped following the master";
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(lib->port(i)->wait_until_idle_or_closed());
      ASSERT_EQ(s1.count(), shown);
      ASSERT_EQ(s1.last().time, s0.last().time);
      // (Once the last picture is shown, the position is the end's, and the
      // port is released.)
      if (shown < size_t(r0.videoFrames)) {
        const int second = int(shown - 1) / 25;
        ASSERT_EQ(CPlayer::ShownTime(0), vyr_time_add(start, second));
        const int key = int(double(r0.frames[r0.keys[size_t(second)]].offset) / double(r0.bytes.size()) * 1000.0);
        ASSERT_EQ(m.GetPlayPos(0), key);
      }
      clock->advance(40000);
    }
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(m.GetPlayer(i)->WaitFor([&] { return m.GetState(i) == 0 && m.GetPlayer(i)->IsThreadOver(); }));
    reset_shared_values();
  }
}

// A copy on the PC of a recording of `seconds` from `start`: one second of
// pictures, written once and again for every later second, each key frame
// under the time of its own second.
std::vector<uint8_t> repeated_recording(PackedDateTime start, int seconds) {
  streamwriter::Options o;
  o.width = 96;
  o.height = 64;
  o.durationSeconds = 1;
  o.startTime = start;
  o.audio = false;
  std::vector<uint8_t> second, out;
  std::string error;
  EXPECT_TRUE(streamwriter::writeStream(o, &second, &error)) << error;
  streamfmt::KeyFrameHeader key;
  EXPECT_TRUE(streamfmt::decodeKeyFrameHeader(second.data(), second.size(), &key));  // it begins with its key frame
  for (int k = 0; k < seconds; ++k) {
    const size_t at = out.size();
    out.insert(out.end(), second.begin(), second.end());
    key.time = vyr_time_add(start, k);
    streamfmt::encodeKeyFrameHeader(key, out.data() + at);
  }
  return out;
}

// A copy on the PC of a recording through the whole hour that is skipped,
// or repeated: 3612 s on the recorder's clock, while the PC's clock shows
// 12 s (spring) or 2 h 12 s (autumn) between its first and its last
// picture. Its end is the recorder's, and its position the share of the
// recorder's seconds played: a seek to a share shows the picture of that
// share of the hour, with that position.
TEST_F(SummerTimeTest, PositionOfAPcFileCountsTheRecordersSeconds) {
  constexpr int kLong = 3612;
  for (const PackedDateTime start : {at(3, 30, 1, 59, 54), at(10, 26, 1, 59, 54)}) {
    SCOPED_TRACE(testing::Message() << "month " << vyr_time_month(start));
    const std::string copy = dir.path() + "/copy.h264";
    ASSERT_TRUE(orvane_test::write_file(copy, repeated_recording(start, kLong)));
    CapturingSurface surface(false);
    CPlayer p(&surface, 0);
    ASSERT_EQ(p.Open(copy.c_str(), false), 1);
    p.WaitForIndex();
    ASSERT_TRUE(p.IsIndexReady());
    ASSERT_EQ(p.Index().EndTime(), vyr_time_add(start, kLong));
    ASSERT_TRUE(surface.wait_for_count(1));
    settle();
    EXPECT_EQ(p.GetPlayPos(), 0);
    // Each seek goes on at the first key frame from that share of the bytes
    // on, which every second has as many of: the second of that share.
    for (const float f : {0.25f, 0.5f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << "seek to " << f);
      const size_t before = surface.count();
      ASSERT_EQ(p.Seek(f), 1);
      clock->advance(40000);
      ASSERT_TRUE(surface.wait_for_count(before + 1));
      settle();
      const int second = vyr_time_diff(CPlayer::ShownTime(0), start);
      EXPECT_GE(second, int(f * kLong));
      EXPECT_LE(second, int(f * kLong) + 1);
      EXPECT_NEAR(p.GetPlayPos(), f * 1000, 1);
    }
    EXPECT_EQ(vyr_time_hour(CPlayer::ShownTime(0)), 2u);  // 02:45
    p.Stop();
  }
}

// A snapshot of the picture of 02:30:00 is named after 02:30:00, in the
// hour skipped in spring as in the hour repeated in autumn.
TEST_F(SummerTimeTest, SnapshotIsNamedAfterTheTimeInThePicture) {
  const std::string shots = dir.path() + "/shots";
  ASSERT_EQ(::mkdir(shots.c_str(), 0700), 0);
  struct Case {
    PackedDateTime start;
    const char* name;
  };
  for (const Case& c : {Case{at(3, 30, 2, 29, 59), "/20140330_023000_01.bmp"},
                        Case{at(10, 26, 2, 29, 59), "/20141026_023000_01.bmp"}}) {
    SCOPED_TRACE(c.name);
    opened.clear();
    const Recording r = make_recording(mount, 1, c.start, 2, 25, false);
    CapturingSurface surface(true);
    // The first picture of the second second.
    play_through(r, nullptr, 40000, surface, [&](CPlayer& p, size_t count) {
      if (count == 26) {
        EXPECT_EQ(p.Snapshot(shots.c_str()), 1);
      }
    });
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], shots + c.name);
  }
}

// A recording on a sample disk image, read through the recording file
// system, played by a player on the real decoding library and a fake clock.
class PlayerOnImageTest : public OneChannelSampleSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(dir_, nullptr);
    reset_shared_values();
    env_.add_file(image());
    ASSERT_EQ(env_.start(), 0);
    mount_ops("/mnt", &vyr_fs_ops);
    clock = std::make_shared<SembraFakeClock>();
    lib = std::make_unique<SembraLibrary>(clock, std::make_shared<SembraNullAudioSink>());
    previous = sembra_install(lib.get());
  }
  void TearDown() override {
    sembra_install(previous);
    lib.reset();
    mount_ops("/mnt", nullptr);
    reset_shared_values();
  }

  // The recording's frames as it lies on the disk: offset, length and the
  // time of its key frame (the frames before the first key frame: 0).
  struct Frame {
    uint64_t offset;
    size_t size;
    bool key;
    bool video;
    PackedDateTime time;
  };
  static std::vector<Frame> frames_of(const std::string& path) {
    std::string bytes;
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      CFSFile f;
      EXPECT_TRUE(f.Open(path.c_str(), CFSFile::modeRead));
      std::vector<char> block(65536);
      while (const uint32_t n = f.Read(block.data(), uint32_t(block.size()))) bytes.append(block.data(), n);
    }
    streamfmt::FrameParser parser;
    parser.push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::vector<Frame> out;
    PackedDateTime time = 0;
    streamfmt::Frame f;
    while (parser.next(&f)) {
      if (f.isKey()) time = f.header.key.time;
      out.push_back({f.streamOffset, f.size, f.isKey(), f.isVideo(), time});
    }
    return out;
  }

  recfs_test::MountingEnv env_;
  std::shared_ptr<SembraFakeClock> clock;
  std::unique_ptr<SembraLibrary> lib;
  Sembra* previous = nullptr;
};

// The disk cannot read a run of sectors that begins inside the key frame of
// the recording's eleventh second (its header still reads). A seek to the
// end goes to the last key frame the player can read: the pane shows
// pictures again from that key frame down to the last one it can read (not
// the picture it showed before), keeps it, and says that the recording
// ended early.
TEST_F(PlayerOnImageTest, ASeekToTheEndShowsTheLastPictureThatCanBeRead) {
  const std::string path = recordings_[0].path;
  const std::vector<Frame> frames = frames_of(path);
  std::vector<size_t> keys;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].key) keys.push_back(i);
  ASSERT_EQ(keys.size(), 20u);
  const Frame& cut = frames[keys[10]];
  ASSERT_GT(cut.size, 116u);
  RecordingPath rp;
  ASSERT_TRUE(parse_recording_path(path.c_str(), &rp));
  const VyrPdp* pd = get_pdp(0, int(rp.partition));
  ASSERT_NE(pd, nullptr);
  recfs_test::UnreadableSectors unreadable(0, vyr_cluster_sector(pd, rp.first_cluster) + (cut.offset + 100) / 512, 8);

  CapturingSurface surface(false);
  CPlayer p(&surface, 0);
  g_playerFeedGateOpen.store(false);
  ASSERT_EQ(p.Open(path.c_str(), false), 1);
  p.WaitForIndex();
  ASSERT_TRUE(p.IsIndexReady());
  const std::vector<FRAME_INDEX_ENTRY>& entries = p.Index().Entries();
  ASSERT_GE(entries.size(), 2u);
  const PackedDateTime last_key = entries[entries.size() - 2].time;
  ASSERT_LT(last_key, cut.time);
  ASSERT_EQ(p.Seek(1.0f), 1);
  g_playerFeedGateOpen.store(true);
  // Whatever comes is shown, one picture interval apart, until the pane ends.
  for (int turn = 0; turn < 100000 && !p.IsThreadOver(); ++turn) {
    EXPECT_TRUE(lib->port(0)->wait_until_idle_or_closed());
    clock->advance(40000);
  }
  ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 0 && p.IsThreadOver(); }));
  const auto pics = surface.pictures();
  ASSERT_FALSE(pics.empty()) << "the seek showed nothing";
  EXPECT_EQ(pics.front().time, epoch_of(last_key));
  EXPECT_GE(pics.back().time, epoch_of(last_key));
  EXPECT_LT(pics.back().time, epoch_of(cut.time));
  EXPECT_TRUE(p.HasEnded());
  EXPECT_EQ(p.GetEndReason(), CPlayer::kEndedEarly);
}

}  // namespace
