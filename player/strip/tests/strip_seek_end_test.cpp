// Seeks of all panes through CPlayerPanes, as the slider's release makes
// them, against the real decoding library on a fake clock: the picture after
// a seek to 0, 50, 97, 99 and 100 % is the one of that place (at the end the
// last second, down to the recording's last picture), the pane then ends,
// and a later seek plays it again; the same for panes in synchronised play.
// Synchronised panes of different starts and lengths show the master's
// moment, picture for picture, while they play, after a seek of all panes
// and after a seek while paused, which shows its picture at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "player/players/player_manager.h"
#include "player/players/tests/player_test_support.h"
#include "player/strip/replayer_host.h"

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
// starts them in step again.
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
  for (int i = 0; i < 4; ++i) from[size_t(i)] = surfaces[size_t(i)]->count();
  EXPECT_EQ(panes->ReplayEnded(), 4);
  const Place at0{epoch_of(kNoon), 0};
  ASSERT_TRUE(wait_place(*surfaces[0], at0, from[0]));
  ASSERT_TRUE(wait_place(*surfaces[3], at0, from[3]));
  turn("after Play on the ended panes", 3 * kRate);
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
