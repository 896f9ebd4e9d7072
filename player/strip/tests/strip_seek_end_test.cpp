// Seeks of all panes through CPlayerPanes, as the slider's release makes
// them, against the real decoding library on a fake clock: the picture after
// a seek to 0, 50, 97, 99 and 100 % is the one of that place (at the end the
// last second, down to the recording's last picture), the pane then ends,
// and a later seek plays it again; the same for panes in synchronised play.
// Synchronised panes of different starts and lengths show the master's
// moment, picture for picture, while they play, after a seek of all panes
// and after a seek while paused, which shows its picture at once; a pane
// that starts later shows nothing until the master gets there. A pane that
// ended comes back at the speed and in the direction given meanwhile; a
// copy on the PC meets the others at one time of day; and the strip's Play
// on panes paused at a speed plays them at normal speed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "player/players/player_manager.h"
#include "player/language/init_language.h"
#include "player/players/tests/player_test_support.h"
#include "player/strip/replayer_host.h"
#include "player/strip/replayer_view.h"
#include "skin/skin_seams.h"

using namespace player_test;

namespace {

const PackedDateTime kNoon = vyr_time_make(21, 2, 2, 12, 0, 0);
constexpr int kSeconds = 10;  // a key frame a second, 25 pictures each
constexpr int kRate = 25;

class SeekEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_utc(); }
  void SetUp() override {
    reset_shared_values();
    clock = std::make_shared<SembraFakeClock>();
    lib = std::make_unique<SembraLibrary>(clock, std::make_shared<SembraNullAudioSink>());
    previous = sembra_install(lib.get());
    players = std::make_unique<CPlayerManager>();
    panes = std::make_unique<CPlayerPanes>(players.get());
  }
  void TearDown() override {
    panes.reset();
    players.reset();  // every player ends before the library goes
    sembra_install(previous);
    lib.reset();
    reset_shared_values();
  }

  // Opens one recording per pane, synchronised or not, as the main window
  // does (the feed gate closed meanwhile), and waits for each first picture
  // and each index.
  void open(const std::vector<Recording>& recordings, bool sync) {
    while (surfaces.size() < recordings.size()) {
      surfaces.push_back(std::make_unique<CapturingSurface>(false));
      ASSERT_EQ(players->CreatePlayer(surfaces.back().get(), int(surfaces.size() - 1)), 1);
    }
    std::vector<size_t> before;
    g_playerFeedGateOpen.store(false);
    for (size_t i = 0; i < recordings.size(); ++i) {
      before.push_back(surfaces[i]->count());
      ASSERT_EQ(players->Open(int(i), recordings[i].path.c_str(), sync), 1);
    }
    g_playerFeedGateOpen.store(true);
    for (size_t i = 0; i < recordings.size(); ++i) {
      ASSERT_TRUE(surfaces[i]->wait_for_count(before[i] + 1)) << "pane " << i;
      players->GetPlayer(int(i))->WaitForIndex();
      ASSERT_TRUE(players->IsIndexReady(int(i)));
      settle(int(i));
    }
  }

  // Seeks every pane to the fraction; each then shows the pictures from the
  // key frame of second `key` on, one interval apart, down to the last
  // picture of the recording, and ends there, idle, with that picture shown.
  void seek_and_play_out(float fraction, int key) {
    SCOPED_TRACE(testing::Message() << "seek to " << fraction);
    const size_t n = surfaces.size();
    std::vector<size_t> before(n);
    for (size_t i = 0; i < n; ++i) before[i] = surfaces[i]->count();
    panes->SeekAll(fraction);
    const size_t expected = size_t(kSeconds - key) * kRate;
    for (size_t shown = 1; shown <= expected; ++shown) {
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(surfaces[i]->wait_for_count(before[i] + shown))
            << "pane " << i << ": picture " << shown << " of " << expected << " never came";
        settle(int(i));
      }
      clock->advance(1000000 / kRate);
    }
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "pane " << i);
      CPlayer* p = players->GetPlayer(int(i));
      ASSERT_TRUE(p->WaitFor([&] { return p->GetState() == CPlayer::kIdle && p->IsThreadOver(); }));
      EXPECT_TRUE(p->HasEnded());
      const auto pictures = surfaces[i]->pictures();
      ASSERT_EQ(pictures.size(), before[i] + expected);
      EXPECT_EQ(pictures[before[i]].time, epoch_of(vyr_time_add(kNoon, key)));
      EXPECT_EQ(pictures.back().time, epoch_of(vyr_time_add(kNoon, kSeconds - 1)));
      for (size_t k = before[i] + 1; k < pictures.size(); ++k)
        EXPECT_EQ(pictures[k].sequence, pictures[k - 1].sequence + 1) << k;
    }
  }

  // Waits until the port has shown what it had to show (a port released at
  // the end has nothing left to show).
  void settle(int port) {
    SembraPort* p = lib->port(port);
    EXPECT_TRUE(p->wait_until_idle_or_closed());
  }

  TempDir dir;
  TestMount mount{dir.path()};
  std::shared_ptr<SembraFakeClock> clock;
  std::unique_ptr<SembraLibrary> lib;
  Sembra* previous = nullptr;
  std::unique_ptr<CPlayerManager> players;
  std::unique_ptr<CPlayerPanes> panes;
  std::vector<std::unique_ptr<CapturingSurface>> surfaces;
};

struct SeekCase {
  float fraction;
  int key;  // the second whose key frame the seek finds
};
// 250 frames: 0 %, 50 % (frame 125), 97 % (242), 99 % (247), 100 % (the end).
const SeekCase kCases[] = {{0.0f, 0}, {0.5f, 5}, {0.97f, 9}, {0.99f, 9}, {1.0f, 9}};

TEST_F(SeekEndTest, OnePaneShowsThePlaceSoughtUpToItsLastPictureAndPlaysOnAfterTheEnd) {
  const Recording r = make_recording(mount, 1, kNoon, kSeconds, kRate, false);
  for (const SeekCase& c : kCases) {
    open({r}, false);
    seek_and_play_out(c.fraction, c.key);
  }
  // Ended at the end: the next seek plays it again from there.
  seek_and_play_out(0.5f, 5);
}

TEST_F(SeekEndTest, SynchronisedPanesShowThePlaceSoughtUpToTheirLastPictures) {
  std::vector<Recording> recordings;
  for (int channel = 1; channel <= 16; ++channel)
    recordings.push_back(make_recording(mount, channel, kNoon, kSeconds, kRate, false));
  open(recordings, true);
  // 99 % while they play, then the others once they have ended.
  for (const SeekCase& c : {kCases[3], kCases[4], kCases[2], kCases[1], kCases[0]})
    seek_and_play_out(c.fraction, c.key);
}

// A picture's place: its time and its number within that second.
struct Place {
  uint32_t time = 0;
  int number = -1;
  bool operator==(const Place& o) const { return time == o.time && number == o.number; }
};
std::ostream& operator<<(std::ostream& os, const Place& p) { return os << p.time << "+" << p.number; }
// The last picture a surface shows, counted from its picture `from` on (a
// seek's first one); number -1 when none.
Place last_place(const CapturingSurface& s, size_t from = 0) {
  const auto pictures = s.pictures();
  Place p;
  if (pictures.size() <= from) return p;
  p.time = pictures.back().time;
  p.number = 0;
  for (size_t i = pictures.size() - 1; i > from && pictures[i - 1].time == p.time; --i) ++p.number;
  return p;
}
// Waits (up to 10 s of real time) until the surface shows that place.
bool wait_place(const CapturingSurface& s, const Place& want, size_t from = 0) {
  for (int i = 0; i < 10000; ++i) {
    if (last_place(s, from) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A day of four channels as the panel pairs them for synchronised play:
// pane 0 (the master) and pane 3 from 12:00:00 for 10 s, pane 1 from
// 12:00:01 for 6 s, pane 2 from 12:00:02 for 8 s. Each pane shows the
// picture the master shows, the same second and the same picture in it, at
// every turn of the clock: a pane that starts later shows nothing until
// the master reaches its start. So after a seek of all panes to 50 % (the
// master's 12:00:05). Paused, a seek to 80 % shows the master's 12:00:08
// at once in every pane that runs then, and pane 1, which has ended by
// then, its last second; the panes stay paused. Played on until pane 1 has
// ended and paused again, a seek to 30 % brings pane 1 back paused at
// 12:00:03 with the others. Played to their ends, Play on the ended panes
// starts them in step again, and a seek to 0 % from 12:00:03 too: each
// time panes 1 and 2 show nothing (their panes cleared, no picture left to
// show again or to save) until the master reaches their starts, not the
// picture of the place they left.
TEST_F(SeekEndTest, SynchronisedPanesShowTheMastersMomentWhereverTheyStartAndEnd) {
  struct Channel {
    int offset;
    int seconds;
  };
  const Channel channels[] = {{0, 10}, {1, 6}, {2, 8}, {0, 10}};
  std::vector<Recording> recordings;
  for (int i = 0; i < 4; ++i)
    recordings.push_back(
        make_recording(mount, i + 1, vyr_time_add(kNoon, channels[i].offset), channels[i].seconds, kRate, false));
  for (int i = 0; i < 4; ++i) {
    surfaces.push_back(std::make_unique<CapturingSurface>(false));
    ASSERT_EQ(players->CreatePlayer(surfaces.back().get(), i), 1);
  }
  g_playerFeedGateOpen.store(false);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(players->Open(i, recordings[size_t(i)].path.c_str(), true), 1);
  g_playerFeedGateOpen.store(true);
  const auto runs = [&](int i, uint32_t t) {
    const uint32_t start = epoch_of(vyr_time_add(kNoon, channels[i].offset));
    return t >= start && t < start + uint32_t(channels[i].seconds);
  };
  // The master shows its next picture; every pane whose recording runs then
  // shows the same place, every other one what it showed before (places
  // counted from each pane's picture after the last seek).
  std::vector<size_t> from(4, 0);
  const auto seek_all = [&](float fraction) {
    for (int i = 0; i < 4; ++i) {
      settle(i);
      from[size_t(i)] = surfaces[size_t(i)]->count();
    }
    panes->SeekAll(fraction);
  };
  const auto turn = [&](const char* when, int turns) {
    for (int k = 0; k < turns; ++k) {
      SCOPED_TRACE(testing::Message() << when << ", turn " << k);
      const size_t n = surfaces[0]->count();
      clock->advance(1000000 / kRate);
      ASSERT_TRUE(surfaces[0]->wait_for_count(n + 1));
      const Place master = last_place(*surfaces[0], from[0]);
      for (size_t i = 1; i < 4; ++i) {
        if (runs(int(i), master.time))
          ASSERT_TRUE(wait_place(*surfaces[i], master, from[i]))
              << "pane " << i << " shows " << last_place(*surfaces[i], from[i]) << ", the master " << master;
      }
      for (int i = 0; i < 4; ++i) settle(i);
      for (int i = 1; i < 4; ++i) {
        if (!runs(i, master.time) && master.time < epoch_of(vyr_time_add(kNoon, channels[i].offset)))
          EXPECT_EQ(surfaces[size_t(i)]->count(), from[size_t(i)])
              << "pane " << i << " began before the master reached it";
      }
    }
  };
  ASSERT_TRUE(surfaces[0]->wait_for_count(1));
  ASSERT_TRUE(wait_place(*surfaces[3], last_place(*surfaces[0])));
  turn("play", 3 * kRate);  // to 12:00:03

  for (int i = 0; i < 4; ++i) players->GetPlayer(i)->WaitForIndex();
  seek_all(0.5f);
  const Place at5{epoch_of(vyr_time_add(kNoon, 5)), 0};
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(wait_place(*surfaces[i], at5, from[i])) << "pane " << i;
  turn("after the seek to 50 %", kRate);

  // Paused: the picture at 80 % at once, in every pane, and no other.
  EXPECT_TRUE(panes->PauseAll());
  seek_all(0.8f);
  const Place at8{epoch_of(vyr_time_add(kNoon, 8)), 0}, at6{epoch_of(vyr_time_add(kNoon, 6)), 0};
  for (size_t i = 0; i < 4; ++i)
    ASSERT_TRUE(wait_place(*surfaces[i], i == 1 ? at6 : at8, from[i]))
        << "pane " << i << " shows " << last_place(*surfaces[i], from[i]);
  std::vector<size_t> shown;
  for (int i = 0; i < 4; ++i) {
    settle(i);
    shown.push_back(surfaces[size_t(i)]->count());
  }
  clock->advance(10 * 1000000 / kRate);
  for (int i = 0; i < 4; ++i) {
    settle(i);
    EXPECT_EQ(surfaces[size_t(i)]->count(), shown[size_t(i)]) << "pane " << i << " played on";
    EXPECT_EQ(players->GetState(i), CPlayer::kPaused) << "pane " << i;
  }

  // Played on until pane 1 has ended, then paused: a seek brings it back
  // paused at the place sought.
  panes->ResumeAll();
  CPlayer* p1 = players->GetPlayer(1);
  for (int k = 0; k < 3 * kRate && !p1->HasEnded(); ++k) {
    for (int i = 0; i < 4; ++i) settle(i);
    clock->advance(1000000 / kRate);
    p1->WaitFor([&] { return p1->HasEnded(); }, 20);
  }
  ASSERT_TRUE(p1->WaitFor([&] { return p1->HasEnded() && p1->GetState() == CPlayer::kIdle; }));
  EXPECT_TRUE(panes->PauseAll());
  seek_all(0.3f);
  const Place at3{epoch_of(vyr_time_add(kNoon, 3)), 0};
  for (size_t i = 0; i < 4; ++i)
    ASSERT_TRUE(wait_place(*surfaces[i], at3, from[i]))
        << "pane " << i << " shows " << last_place(*surfaces[i], from[i]);
  ASSERT_TRUE(p1->WaitFor([&] { return p1->GetState() == CPlayer::kPaused; }));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(players->GetState(i), CPlayer::kPaused) << "pane " << i;

  // Played to the end of every recording, Play on the ended panes starts
  // them again together: each from the master's time as at first.
  panes->ResumeAll();
  const auto all_ended = [&] {
    for (int i = 0; i < 4; ++i)
      if (!players->HasEnded(i) || players->GetState(i) != CPlayer::kIdle) return false;
    return true;
  };
  for (int k = 0; k < 10 * kRate && !all_ended(); ++k) {
    for (int i = 0; i < 4; ++i) settle(i);
    clock->advance(1000000 / kRate);
    players->GetPlayer(0)->WaitFor(all_ended, 20);
  }
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(players->GetPlayer(i)->WaitFor([&] { return players->HasEnded(i) && players->GetState(i) == 0; }))
        << "pane " << i;
  // Panes 1 and 2 begin later than the master: their panes are cleared
  // once the master shows its first picture, before the clock moves on.
  const auto cleared_until_their_starts = [&](const std::vector<size_t>& clears) {
    for (size_t i = 1; i < 3; ++i) {
      for (int k = 0; k < 10000 && surfaces[i]->clears() == clears[i]; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_GT(surfaces[i]->clears(), clears[i]) << "pane " << i << " still shows the place it left";
      EXPECT_EQ(lib->picture_time(int(i)), 0u) << "pane " << i << " keeps a picture of the place it left";
    }
  };
  const auto clears_now = [&] {
    std::vector<size_t> clears;
    for (const auto& s : surfaces) clears.push_back(s->clears());
    return clears;
  };
  for (int i = 0; i < 4; ++i) from[size_t(i)] = surfaces[size_t(i)]->count();
  std::vector<size_t> clears = clears_now();
  EXPECT_EQ(panes->ReplayEnded(), 4);
  const Place at0{epoch_of(kNoon), 0};
  ASSERT_TRUE(wait_place(*surfaces[0], at0, from[0]));
  ASSERT_TRUE(wait_place(*surfaces[3], at0, from[3]));
  cleared_until_their_starts(clears);
  turn("after Play on the ended panes", 3 * kRate);

  clears = clears_now();
  seek_all(0.0f);
  ASSERT_TRUE(wait_place(*surfaces[0], at0, from[0]));
  ASSERT_TRUE(wait_place(*surfaces[3], at0, from[3]));
  cleared_until_their_starts(clears);
  turn("after a seek to 0 %", 3 * kRate);
}

// Waits (up to 10 s of real time) until the surface's last picture after
// its picture `from` is of second `time`.
bool wait_time(const CapturingSurface& s, uint32_t time, size_t from) {
  for (int i = 0; i < 10000; ++i) {
    if (s.count() > from && s.last().time == time) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A pane whose recording has ended plays again, when a seek of all panes
// takes it back into its recording, at the speed and in the direction given
// to all panes while it had ended: x2 after Fast, x16 (key frames only)
// after Fast four times, 1/2 after Slower, backward at x2 after backward
// play and BFast; in synchronised play and
// with single panes. Pane 0 plays 10 s from 12:00:00, pane 1 7 s: a seek to
// 70 % (12:00:07) plays pane 1's last second and ends it, the step comes,
// and a seek to 40 % plays both again from 12:00:04. From then on both
// panes show the same picture, one at each interval of the speed and none
// before it, in that direction.
TEST_F(SeekEndTest, APaneThatEndedComesBackAtTheSpeedAndDirectionGivenMeanwhile) {
  const std::vector<Recording> recordings = {make_recording(mount, 1, kNoon, kSeconds, kRate, false),
                                             make_recording(mount, 2, kNoon, 7, kRate, false)};
  struct Case {
    const char* name;
    bool sync;
    char step;            // F Fast, H Fast four times (key frames only), S Slower, B backward play and BFast
    PlayerSpeed speed;    // the speed given
    int64_t interval;     // from one picture to the next
  };
  const Case cases[] = {{"Fast, synchronised", true, 'F', {1, false}, 20000},
                        {"x16, synchronised", true, 'H', {0, true}, 62500},
                        {"Slower, synchronised", true, 'S', {-1, false}, 80000},
                        {"BFast, synchronised", true, 'B', {1, false}, 20000},
                        {"Fast, single panes", false, 'F', {1, false}, 20000},
                        {"Slower, single panes", false, 'S', {-1, false}, 80000},
                        {"BFast, single panes", false, 'B', {1, false}, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(recordings, c.sync);
    CPlayer* p1 = players->GetPlayer(1);
    panes->SeekAll(0.7f);
    for (int k = 0; k < 3 * kRate && !p1->HasEnded(); ++k) {
      for (int i = 0; i < 2; ++i) settle(i);
      clock->advance(1000000 / kRate);
      p1->WaitFor([&] { return p1->HasEnded(); }, 20);
    }
    ASSERT_TRUE(p1->WaitFor([&] { return p1->HasEnded() && p1->IsThreadOver(); }));
    ASSERT_EQ(players->GetState(0), CPlayer::kPlaying);
    switch (c.step) {
      case 'F': EXPECT_TRUE(panes->SetFastAll(1)); break;
      case 'H':
        for (int step = 1; step <= 4; ++step) EXPECT_TRUE(panes->SetFastAll(step));
        break;
      case 'S': EXPECT_TRUE(panes->SetSlowAll(2)); break;
      default:
        // Backward from where each pane stands (the main window reads the
        // positions every second), then x2.
        for (int i = 0; i < 2; ++i) players->GetPlayPos(i);
        panes->ReverseOnAll();
        EXPECT_TRUE(panes->SetFastAll(1));
        break;
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(players->GetSpeed(i), c.speed) << "pane " << i;

    std::vector<size_t> from;
    for (int i = 0; i < 2; ++i) {
      settle(i);
      from.push_back(surfaces[size_t(i)]->count());
    }
    panes->SeekAll(0.4f);
    ASSERT_TRUE(surfaces[0]->wait_for_count(from[0] + 1));
    const Place first = last_place(*surfaces[0], from[0]);
    EXPECT_EQ(first.time, epoch_of(vyr_time_add(kNoon, 4)));
    ASSERT_TRUE(wait_place(*surfaces[1], first, from[1]))
        << "pane 1 shows " << last_place(*surfaces[1], from[1]) << ", pane 0 " << first;
    const int64_t interval = c.interval;
    Place before = first;
    for (int k = 0; k < (c.step == 'H' ? 2 : 2 * kRate); ++k) {
      SCOPED_TRACE(testing::Message() << "turn " << k);
      std::vector<size_t> shown;
      for (int i = 0; i < 2; ++i) {
        settle(i);
        shown.push_back(surfaces[size_t(i)]->count());
      }
      clock->advance(interval - 1);
      for (int i = 0; i < 2; ++i) {
        settle(i);
        ASSERT_EQ(surfaces[size_t(i)]->count(), shown[size_t(i)]) << "pane " << i << " plays faster";
      }
      clock->advance(1);
      for (size_t i = 0; i < 2; ++i)
        ASSERT_TRUE(surfaces[i]->wait_for_count(shown[i] + 1)) << "pane " << i << " plays slower";
      const Place now = last_place(*surfaces[0], from[0]);
      ASSERT_TRUE(wait_place(*surfaces[1], now, from[1])) << "pane 1 shows " << last_place(*surfaces[1], from[1])
                                                          << ", pane 0 " << now;
      if (c.step == 'B')
        ASSERT_LE(now.time, before.time) << "not backward";
      else
        ASSERT_GE(now.time, before.time) << "not forward";
      before = now;
    }
  }
}

// A copy of a recording on the PC plays in the library's own file player,
// which goes on from the first key frame at or after the share of the
// copy's bytes sought. A seek of all panes with the copy in pane 0 takes
// every other pane, pane 1 too, to the time of day of that key frame; with
// the copy in a later pane, the copy goes to the time of day the first pane
// found. The copy: 16 s from 12:00:00; recordings of 20 s from 12:00:03 and
// from 12:00:00. Each pane shows the same second.
TEST_F(SeekEndTest, ASeekOfAllPanesWithACopyOnThePcMeetsAtOneTimeOfDay) {
  Recording copy = make_recording(mount, 1, kNoon, 16, kRate, false);
  copy.path = dir.path() + "/copy.h264";  // a PC file: no recorder path
  {
    std::ofstream out(copy.path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(copy.bytes.data()), std::streamsize(copy.bytes.size()));
  }
  // The copy's key frame after the middle byte, by the frames written.
  uint32_t copyMiddle = 0;
  for (size_t k : copy.keys) {
    if (copy.frames[k].offset >= copy.bytes.size() / 2) {
      copyMiddle = epoch_of(copy.frames[k].time);
      break;
    }
  }
  ASSERT_NE(copyMiddle, 0u);
  const Recording later = make_recording(mount, 2, vyr_time_add(kNoon, 3), 20, kRate, false);
  const Recording whole = make_recording(mount, 3, kNoon, 20, kRate, false);
  struct Case {
    const char* name;
    std::vector<Recording> panes;
    uint32_t at;  // the second pane 0 goes to
  };
  const Case cases[] = {{"the copy in pane 0", {copy, later, whole}, copyMiddle},
                        {"the copy in pane 1", {whole, copy, later}, epoch_of(vyr_time_add(kNoon, 10))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.panes, false);
    std::vector<size_t> from;
    for (int i = 0; i < 3; ++i) {
      settle(i);
      from.push_back(surfaces[size_t(i)]->count());
    }
    panes->SeekAll(0.5f);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(wait_time(*surfaces[i], c.at, from[i]))
          << "pane " << i << " shows " << (surfaces[i]->count() > from[i] ? surfaces[i]->last().time : 0) << ", not "
          << c.at;
  }
}

// The strip over panes on the real library.
class SeekEndStripTest : public SeekEndTest {
 protected:
  void SetUp() override {
    SeekEndTest::SetUp();
    CInitLanguage::ReleaseInstance();
    CInitLanguage::Instance()->SetBaseDir(std::string(ORVANE_SOURCE_DIR) + "/player/");
    CInitLanguage::Instance()->Load(0);
    skin::SetTranslator(TranslateKey);
    strip = std::make_unique<CReplayerView>(panes.get());
    panes->SetStrip(strip.get());
    ASSERT_TRUE(strip->Init(std::string(ORVANE_SOURCE_DIR) + "/player/"));
  }
  void TearDown() override {
    panes->SetStrip(nullptr);
    strip.reset();
    skin::SetTranslator(nullptr);
    CInitLanguage::ReleaseInstance();
    SeekEndTest::TearDown();
  }
  std::unique_ptr<CReplayerView> strip;
};

// Play on panes paused at a speed (Fast twice, or Slower, then Pause) plays
// them at normal speed: every pane plays (its state, and so its pane's
// text, is no longer "Pause"), the strip says "Play", and the pictures come
// one interval of normal speed apart, none before its time; synchronised
// and single panes alike.
TEST_F(SeekEndStripTest, PlayOnPanesPausedAtASpeedPlaysThemAtNormalSpeed) {
  const std::vector<Recording> recordings = {make_recording(mount, 1, kNoon, kSeconds, kRate, false),
                                             make_recording(mount, 2, kNoon, kSeconds, kRate, false)};
  struct Case {
    const char* name;
    bool sync;
    std::string presses;  // F Fast, S Slower
  };
  const Case cases[] = {{"Fast twice, synchronised", true, "FF"},
                        {"Slower, synchronised", true, "S"},
                        {"Fast twice, single panes", false, "FF"},
                        {"Slower, single panes", false, "S"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(recordings, c.sync);
    for (char press : c.presses) press == 'F' ? strip->OnFast() : strip->OnSlower();
    ASSERT_NE(players->GetSpeed(0), PlayerSpeed{});
    strip->OnPause();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(players->GetState(i), CPlayer::kPaused) << "pane " << i;
    strip->OnPlay();
    EXPECT_EQ(strip->StatusText(), "Play");
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(players->GetState(i), CPlayer::kPlaying) << "pane " << i;
      EXPECT_EQ(players->GetSpeed(i), PlayerSpeed{}) << "pane " << i;
    }
    for (int k = 0; k < kRate; ++k) {
      SCOPED_TRACE(testing::Message() << "turn " << k);
      std::vector<size_t> shown;
      for (int i = 0; i < 2; ++i) {
        settle(i);
        shown.push_back(surfaces[size_t(i)]->count());
      }
      clock->advance(1000000 / kRate - 1);
      for (int i = 0; i < 2; ++i) {
        settle(i);
        ASSERT_EQ(surfaces[size_t(i)]->count(), shown[size_t(i)]) << "pane " << i << " plays faster";
      }
      clock->advance(1);
      for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(surfaces[i]->wait_for_count(shown[i] + 1)) << "pane " << i;
    }
  }
}

// ---- A seek while a frame index is being built

// Three panes of 20-second recordings from 12:00:00 whose index scans can
// be held (a large recording's takes seconds). A click on the slider while
// an index that the seek needs is still being built waits for it, the strip
// saying so, and is then carried out for every pane at once: each shows the
// place sought and they play on from there in step.
class SeekWaitTest : public SeekEndTest {
 protected:
  static constexpr int kPanes = 3;
  static constexpr int kLength = 20;

  // What the strip is told of a waiting seek.
  struct NoteStrip : IPaneStrip {
    void ShowStopped() override {}
    void SetIndexReady(bool) override {}
    void SetStatusText(const QString&) override {}
    void SetSeekWaiting(bool on) override { waiting = on; }
    bool waiting = false;
  };

  void SetUp() override {
    SeekEndTest::SetUp();
    panes->SetStrip(&note);
  }
  void TearDown() override {
    // A held scan keeps its player from ending.
    for (IndexHold& h : holds) h.Release();
    panes->SetStrip(nullptr);
    SeekEndTest::TearDown();
  }

  // Opens one recording a pane as the main window does, the index scans of
  // the panes in `held` held; waits for every pane's first picture and for
  // the indexes that are not held.
  void open_held(bool sync, const std::vector<int>& held) {
    std::vector<Recording> recordings;
    for (int i = 0; i < kPanes; ++i) {
      recordings.push_back(make_recording(mount, i + 1, kNoon, kLength, kRate, false));
      surfaces.push_back(std::make_unique<CapturingSurface>(false));
      ASSERT_EQ(players->CreatePlayer(surfaces.back().get(), i), 1);
    }
    for (int i : held) players->GetPlayer(i)->SetIndexFileFactory(holds[size_t(i)].Factory());
    g_playerFeedGateOpen.store(false);
    for (int i = 0; i < kPanes; ++i) ASSERT_EQ(players->Open(i, recordings[size_t(i)].path.c_str(), sync), 1);
    g_playerFeedGateOpen.store(true);
    for (int i = 0; i < kPanes; ++i) {
      ASSERT_TRUE(surfaces[size_t(i)]->wait_for_count(1)) << "pane " << i;
      settle(i);
      if (std::find(held.begin(), held.end(), i) == held.end()) players->GetPlayer(i)->WaitForIndex();
      EXPECT_EQ(players->IsIndexBuilding(i), std::find(held.begin(), held.end(), i) != held.end()) << i;
    }
  }

  // A click on the slider; afterwards `from` holds each pane's picture count
  // before it.
  void click(float fraction) {
    for (int i = 0; i < kPanes; ++i) {
      settle(i);
      from[size_t(i)] = surfaces[size_t(i)]->count();
    }
    panes->SeekAll(fraction);
  }

  // The seek waits: nothing moved, and the strip says so.
  void expect_waiting() {
    EXPECT_TRUE(panes->IsSeekWaiting());
    EXPECT_TRUE(note.waiting);
    for (int i = 0; i < kPanes; ++i) {
      settle(i);
      EXPECT_EQ(last_place(*surfaces[size_t(i)]), (Place{epoch_of(kNoon), 0})) << "pane " << i << " moved";
    }
  }

  // Runs the event loop, as the program's runs, until the waiting seek is
  // done (up to 10 s of real time).
  bool serve() {
    for (int k = 0; k < 10000 && panes->IsSeekWaiting(); ++k) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !panes->IsSeekWaiting() && !note.waiting;
  }

  // Every pane in `shown` shows the key frame of second `second` (counted
  // from each one's picture before the click), then the next picture at
  // every turn of the clock, for a second: in step.
  void expect_in_step_from(int second, const std::vector<int>& shown) {
    for (int k = 0; k <= kRate; ++k) {
      const Place want{epoch_of(vyr_time_add(kNoon, second + k / kRate)), k % kRate};
      for (int i : shown) {
        ASSERT_TRUE(wait_place(*surfaces[size_t(i)], want, from[size_t(i)]))
            << "turn " << k << ": pane " << i << " shows " << last_place(*surfaces[size_t(i)], from[size_t(i)])
            << ", not " << want;
        settle(i);
      }
      clock->advance(1000000 / kRate);
    }
  }

  NoteStrip note;
  std::array<IndexHold, kPanes> holds;
  std::array<size_t, kPanes> from{};
};

// A click at 50 % while pane 0's index is being built: once it is ready,
// pane 0 too is at 12:00:10 and all play on in step (pane 0 used to stay
// where it was while the others went to their own 50 %, and in synchronised
// play they then held their pictures until pane 0 reached that time).
class SeekWaitForPaneZero : public SeekWaitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SeekWaitForPaneZero, EveryPaneGoesToThePlaceSoughtOnceTheIndexIsReady) {
  open_held(GetParam(), {0});
  click(0.5f);
  expect_waiting();
  holds[0].Release();
  ASSERT_TRUE(serve());
  expect_in_step_from(10, {0, 1, 2});
}

INSTANTIATE_TEST_SUITE_P(SingleAndSynchronised, SeekWaitForPaneZero, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Synchronised" : "Single"; });

// Synchronised play whose panes all still say "Loading": two clicks, 30 %
// and then 50 %, are one seek to 50 % once the indexes are ready (clicks
// in that time used to be dropped).
TEST_F(SeekWaitTest, TheLatestClickWhileEveryPaneIsLoadingIsCarriedOut) {
  open_held(true, {0, 1, 2});
  click(0.3f);
  click(0.5f);
  expect_waiting();
  for (IndexHold& h : holds) h.Release();
  ASSERT_TRUE(serve());
  expect_in_step_from(10, {0, 1, 2});
  for (int i = 0; i < kPanes; ++i)
    for (const auto& picture : surfaces[size_t(i)]->pictures())
      EXPECT_NE(picture.time, epoch_of(vyr_time_add(kNoon, 6))) << "pane " << i << " went to 30 %";
}

// Pane 0 is closed while the seek waits for every index: the seek no longer
// waits for pane 0's (still held), and once the others are ready pane 1
// seeks by its share and pane 2 to the time it found.
TEST_F(SeekWaitTest, APaneClosedWhileTheSeekWaitsIsLeftOut) {
  open_held(false, {0, 1, 2});
  click(0.5f);
  expect_waiting();
  EXPECT_EQ(players->Close(0), 1);
  holds[1].Release();
  holds[2].Release();
  ASSERT_TRUE(serve());
  EXPECT_TRUE(players->IsIndexBuilding(0));
  expect_in_step_from(10, {1, 2});
}

}  // namespace

