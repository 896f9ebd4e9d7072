// The players against the recording fake of the decoding library, where the
// order of the calls is the point: speed tables, manager refusals, names,
// the feed of a recording in blocks, seeks, backward play, synchronised play,
// the feed gate, the drain and the end of a PC file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>
#include <tuple>

#include "base/stream/frame_parser.h"
#include "player/players/player_manager.h"
#include "player/players/tests/player_test_support.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "tests/support/test_files.h"

using namespace player_test;

namespace {

const PackedDateTime kNoon = vyr_time_make(21, 2, 2, 12, 0, 0);

class PlayerFakeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_utc(); }
  void SetUp() override {
    reset_shared_values();
    player_set_open_action([this](const std::string& path, VideoSurface*) { opened.push_back(path); });
  }
  void TearDown() override {
    player_set_open_action(nullptr);
    reset_shared_values();
  }
  WaitableFake& fake() { return lib.fake; }

  TempDir dir;
  TestMount mount{dir.path()};
  InstalledFake lib;
  CapturingSurface surface{false};
  std::vector<std::string> opened;
};

bool wait_state(CPlayer& p, int state) {
  return p.WaitFor([&] { return p.GetState() == state && p.IsThreadOver(); });
}

// Video frames of a pushed byte stream, in order.
std::vector<streamfmt::Frame> video_frames(const std::vector<uint8_t>& bytes,
                                           std::vector<std::vector<uint8_t>>* keep) {
  streamfmt::FrameParser parser;
  parser.push(bytes.data(), bytes.size());
  std::vector<streamfmt::Frame> out;
  streamfmt::Frame f;
  while (parser.next(&f)) {
    if (!f.isVideo()) continue;
    keep->emplace_back(f.data, f.data + f.size);
    out.push_back(f);
  }
  return out;
}

// ------------------------------------------------------------------ speed

struct SpeedCase {
  const char* name;
  int from;                  // speed state before
  bool fast;                 // SetFast (true) or SetSlow
  int n;
  std::vector<std::string> calls;
  int to;                    // speed state after
};

void reach_speed(CPlayer& p, int state) {
  if (state >= 1 && state <= 3) p.SetSlow(state * 2);
  if (state >= 4) p.SetFast(state - 3);
  ASSERT_EQ(p.GetSpeedState(), state);
}

TEST_F(PlayerFakeTest, SpeedTablesMakeTheExactCalls) {
  const std::string play = "sembra_play(0, 1)", fast = "sembra_fast(0)", slow = "sembra_slow(0)";
  const std::string highOn = "sembra_set_high_speed(0, 1)", highOff = "sembra_set_high_speed(0, 0)";
  const std::vector<SpeedCase> cases = {
      // The four cases of the tables that look odd and are meant.
      {"normal to x4 is one step", 0, true, 2, {fast}, 5},
      {"x2 to x4 is one step", 4, true, 2, {fast}, 5},
      {"state 6 to fast 1 is one slow step", 6, true, 1, {slow}, 4},
      {"high speed stays on through slow 4", 7, false, 4, {play, slow, slow, slow, slow}, 2},
      {"nothing from state 8 but the new state", 8, false, 2, {}, 1},
      // The rest of the table's kinds of action.
      {"high", 0, true, 4, {play, highOn}, 7},
      {"play + 3 fast from slow", 2, true, 3, {play, fast, fast, fast}, 6},
      {"normal", 5, true, 0, {play, highOff}, 0},
      {"3 fast", 5, true, 5, {fast, fast, fast}, 8},
      {"dash", 4, true, 1, {}, 4},
      {"slow 2 from fast ends high speed", 4, false, 2, {play, slow, slow, highOff}, 1},
      {"2 fast back from slowest", 3, false, 2, {fast, fast}, 1},
      {"3 slow", 0, false, 6, {slow, slow, slow}, 3},
      {"fast step outside the table", 0, true, 6, {}, 0},
      {"slow step outside the table", 0, false, 3, {}, 0},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPlayer p(&surface, 0);
    reach_speed(p, c.from);
    fake().clear_calls();
    if (c.fast)
      p.SetFast(c.n);
    else
      p.SetSlow(c.n);
    EXPECT_EQ(fake().described_calls(0), c.calls);
    EXPECT_EQ(p.GetSpeedState(), c.to);
  }
}

// Every cell of both speed tables: the calls made from each speed state
// for each step, written as letters (P play, F fast, S slow, H high speed
// on, h high speed off), and the state after.  A changed cell fails here.
TEST_F(PlayerFakeTest, SpeedTablesEveryCell) {
  const char* const fastCells[9][6] = {
      {"", "F", "F", "F", "PH", "F"},
      {"Ph", "Ph", "PFF", "PFFF", "PH", "PFFFFF"},
      {"Ph", "Ph", "PFF", "PFFF", "PH", "PFFFFF"},
      {"Ph", "Ph", "PFF", "PFFF", "PH", "PFFFFF"},
      {"Ph", "", "F", "FF", "PH", "FFFF"},
      {"Ph", "S", "", "F", "PH", "FFF"},
      {"Ph", "S", "S", "", "PH", "FF"},
      {"Ph", "S", "S", "S", "PH", "F"},
      {"Ph", "S", "S", "S", "PH", ""},
  };
  const int fastTo[6] = {0, 4, 5, 6, 7, 8};
  const char* const slowCells[9][3] = {  // SetSlow(2), (4), (6)
      {"S", "SS", "SSS"},        {"", "S", "SS"},           {"F", "", "S"},
      {"FF", "F", ""},           {"PSSh", "PSSSS", "PSSSSSS"}, {"PSSh", "PSSSS", "PSSSSSS"},
      {"PSSh", "PSSSS", "PSSSSSS"}, {"PSSh", "PSSSS", "PSSSSSS"}, {"", "", ""},
  };
  auto calls = [](const char* letters) {
    std::vector<std::string> out;
    for (const char* c = letters; *c; ++c) {
      switch (*c) {
        case 'P': out.push_back("sembra_play(0, 1)"); break;
        case 'F': out.push_back("sembra_fast(0)"); break;
        case 'S': out.push_back("sembra_slow(0)"); break;
        case 'H': out.push_back("sembra_set_high_speed(0, 1)"); break;
        case 'h': out.push_back("sembra_set_high_speed(0, 0)"); break;
      }
    }
    return out;
  };
  for (int from = 0; from <= 8; ++from) {
    for (int n = 0; n <= 5; ++n) {
      SCOPED_TRACE("SetFast(" + std::to_string(n) + ") from " + std::to_string(from));
      CPlayer p(&surface, 0);
      fake().clear_calls();
      reach_speed(p, from);
      std::vector<std::string> all = fake().described_calls(0);
      fake().clear_calls();
      p.SetFast(n);
      EXPECT_EQ(fake().described_calls(0), calls(fastCells[from][n]));
      EXPECT_EQ(p.GetSpeedState(), fastTo[n]);
      // The speed the player reports is the one its calls gave the port.
      for (const std::string& c : fake().described_calls(0)) all.push_back(c);
      EXPECT_EQ(p.GetSpeed(), speed_from_calls(all)) << testing::PrintToString(all);
    }
    for (int col = 0; col < 3; ++col) {
      const int n = 2 * (col + 1);
      SCOPED_TRACE("SetSlow(" + std::to_string(n) + ") from " + std::to_string(from));
      CPlayer p(&surface, 0);
      fake().clear_calls();
      reach_speed(p, from);
      std::vector<std::string> all = fake().described_calls(0);
      fake().clear_calls();
      p.SetSlow(n);
      EXPECT_EQ(fake().described_calls(0), calls(slowCells[from][col]));
      EXPECT_EQ(p.GetSpeedState(), col + 1);
      for (const std::string& c : fake().described_calls(0)) all.push_back(c);
      EXPECT_EQ(p.GetSpeed(), speed_from_calls(all)) << testing::PrintToString(all);
    }
  }
}

// The strip's Slower walks SetSlow(2, 4, 6, 2): from normal speed the port
// plays 1/2, 1/4, 1/8, 1/2; after Fast the first step goes down two steps,
// and the walk plays 1/4, 1/8, 1/16, 1/4 (as the README says).
TEST_F(PlayerFakeTest, SlowerStepsFromNormalAndAfterFast) {
  for (int fast : {0, 1, 2}) {
    SCOPED_TRACE("after SetFast(" + std::to_string(fast) + ")");
    CPlayer p(&surface, 0);
    fake().clear_calls();
    if (fast) p.SetFast(fast);
    std::vector<int> levels;
    for (int n : {2, 4, 6, 2}) {
      p.SetSlow(n);
      levels.push_back(speed_from_calls(fake().described_calls(0)).level);
    }
    EXPECT_EQ(levels, fast == 0 ? (std::vector<int>{-1, -2, -3, -1}) : (std::vector<int>{-2, -3, -4, -2}));
  }
}

TEST_F(PlayerFakeTest, SpeedResultsSingleFrameStopAndPlay) {
  CPlayer p(&surface, 0);
  // A failing step makes the whole action fail.
  reach_speed(p, 1);
  fake().set_result("sembra_fast", 0);
  EXPECT_EQ(p.SetFast(3), 0);
  EXPECT_EQ(p.GetSpeedState(), 6);
  fake().set_result("sembra_fast", 1);

  // Next frame while fast: back to normal speed (high-speed mode off) first.
  fake().clear_calls();
  EXPECT_EQ(p.NextFrame(), 1);
  EXPECT_EQ(fake().described_calls(0),
            (std::vector<std::string>{"sembra_play(0, 1)", "sembra_set_high_speed(0, 0)", "sembra_next_frame(0)"}));
  EXPECT_EQ(p.GetState(), 4);
  EXPECT_EQ(p.GetSpeedState(), 0);

  // Leaving single frame: a refused play changes nothing.
  fake().set_result("sembra_play", 0);
  fake().clear_calls();
  EXPECT_EQ(p.SetFast(1), 0);
  EXPECT_EQ(fake().described_calls(0), std::vector<std::string>{"sembra_play(0, 1)"});
  EXPECT_EQ(p.GetState(), 4);
  EXPECT_EQ(p.GetSpeedState(), 0);
  fake().set_result("sembra_play", 1);
  EXPECT_EQ(p.SetFast(1), 1);
  EXPECT_EQ(p.GetState(), 1);
  EXPECT_EQ(p.GetSpeedState(), 4);

  // Stop keeps the speed state; Play of a player that is not paused resets it.
  EXPECT_EQ(p.Stop(), 1);
  EXPECT_EQ(p.GetState(), 0);
  EXPECT_EQ(p.GetSpeedState(), 4);
  EXPECT_EQ(p.Play(), 1);
  EXPECT_EQ(p.GetSpeedState(), 0);
  EXPECT_EQ(p.GetState(), 1);

  // Pause: a refusal changes nothing; resume through Play.
  fake().set_result("sembra_pause", 0);
  EXPECT_EQ(p.Pause(1), 0);
  EXPECT_EQ(p.GetState(), 1);
  fake().set_result("sembra_pause", 1);
  EXPECT_EQ(p.Pause(1), 1);
  EXPECT_EQ(p.GetState(), 2);
  fake().clear_calls();
  EXPECT_EQ(p.Play(), 1);
  EXPECT_EQ(fake().described_calls(0), std::vector<std::string>{"sembra_pause(0, 0)"});
  EXPECT_EQ(p.GetState(), 1);
}

// ------------------------------------------------------------------ manager

TEST_F(PlayerFakeTest, ManagerRefusesPanesOutsideTheRangeAndEmptySlots) {
  CPlayerManager m;
  EXPECT_EQ(m.CreatePlayer(&surface, -1), 0);
  EXPECT_EQ(m.CreatePlayer(&surface, 64), 0);
  EXPECT_EQ(m.CreatePlayer(&surface, 0), 1);
  EXPECT_EQ(m.CreatePlayer(&surface, 63), 1);
  SembraRect r{0, 0, 100, 100};
  for (int index : {-1, 64, 5}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(m.GetPlayer(index), nullptr);
    EXPECT_EQ(m.Open(index, "/tmp/x.h264", false), 0);
    EXPECT_EQ(m.Play(index), 0);
    EXPECT_EQ(m.Pause(index, 1), 0);
    EXPECT_EQ(m.Stop(index), 0);
    EXPECT_EQ(m.Close(index), 0);
    EXPECT_EQ(m.SetFast(index, 1), 0);
    EXPECT_EQ(m.SetSlow(index, 2), 0);
    EXPECT_EQ(m.NextFrame(index), 0);
    EXPECT_EQ(m.PrevFrame(index), 0);
    EXPECT_EQ(m.ReverseOn(index), 0);
    EXPECT_EQ(m.ReverseOff(index), 0);
    EXPECT_EQ(m.Seek(index, 0.5f), 0);
    EXPECT_EQ(m.GetPlayPos(index), 0);
    EXPECT_EQ(m.GetState(index), 0);
    EXPECT_FALSE(m.IsIndexReady(index));
    EXPECT_FALSE(m.IsLocalFile(index));
    EXPECT_EQ(m.Refresh(index), 0);
    EXPECT_EQ(m.SoundOn(index), 0);
    EXPECT_EQ(m.SoundOff(index), 0);
    EXPECT_EQ(m.Snapshot(index, dir.path().c_str()), 0);
    EXPECT_EQ(m.StartRecord(index, dir.path().c_str(), 0), 0);
    EXPECT_EQ(m.StopRecord(index), 0);
    EXPECT_EQ(m.SetDisplayRegion(index, 0, &r, nullptr, 1), 0);
  }
  EXPECT_TRUE(fake().calls().empty());
  // A pane's call goes to its own port.
  EXPECT_EQ(m.SoundOn(63), 1);
  EXPECT_EQ(fake().described_calls(63), std::vector<std::string>{"sembra_sound_on(63)"});
}

TEST_F(PlayerFakeTest, ManagerEndClosesThePanesThatPlay) {
  {
    CPlayerManager m;
    ASSERT_EQ(m.CreatePlayer(&surface, 0), 1);
    ASSERT_EQ(m.CreatePlayer(&surface, 1), 1);
    ASSERT_EQ(m.Open(1, (dir.path() + "/clip.h264").c_str(), false), 1);  // a PC file
    ASSERT_TRUE(wait_state(*m.GetPlayer(1), 1));
    fake().clear_calls();
  }
  EXPECT_EQ(fake().described_calls(1),
            (std::vector<std::string>{"sembra_set_file_end_callback(1, 0)", "sembra_stop(1)", "sembra_close_file(1)",
                                      "sembra_release(1)"}));
  EXPECT_TRUE(fake().described_calls(0).empty());
}

TEST_F(PlayerFakeTest, OpenTellsRecorderFilesByTheirNameAndReadsTheDuration) {
  struct Case {
    const char* path;
    int result;
    bool local;
    int duration;
  };
  const Case cases[] = {
      {"/mnt/idea1/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264", 1, false, 1800},
      {"/mnt/idea0/2021-02-02/003/23.59.00-23.59.59[A][@ff][2].h264", 1, false, 59},
      {"/mnt/ideb1/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264", 1, false, 1800},
      {"/mnt/idea12/2021-02-02/001/10.00.00-10.00.10[R][@1a2b][0].h264", 1, false, 10},
      {"/mnt/idea/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264", 1, true, 0},
      {"/home/user/clip.h264", 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CPlayer p(&surface, 2);
    ASSERT_EQ(p.Open(c.path, false), c.result);
    EXPECT_EQ(p.IsLocalFile(), c.local);
    EXPECT_EQ(p.GetDuration(), c.duration);
    ASSERT_TRUE(p.WaitFor([&] { return p.IsThreadOver(); }));
  }
  // A recorder name outside the grammar is refused and changes nothing.
  CPlayer p(&surface, 2);
  ASSERT_EQ(p.Open("/mnt/idea1/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264", false), 1);
  EXPECT_EQ(p.Open("/mnt/idea1/2021-02-02/001/clip.h264", false), 0);
  EXPECT_EQ(p.GetDuration(), 1800);
  EXPECT_FALSE(p.IsLocalFile());
}

// The players and CFSFile ask the recorder mount's own recogniser: a
// recording on the second disk or on partition 12 is read from the
// recorder, and paths that only look alike are PC files for both.
TEST_F(PlayerFakeTest, PlayersAndCFSFileTellRecorderPathsAlike) {
  const FileOps* pc = lookup_mount_ops("/home/user/clip.h264");
  int port = 0;
  for (const auto& [disk, partition, prefix] :
       {std::tuple<unsigned, unsigned, std::string>{1, 1, "/mnt/ideb1/"}, {0, 12, "/mnt/idea12/"}}) {
    RecordingPath name = recording_name(0, kNoon, 60);
    name.disk = disk;
    name.partition = partition;
    const std::string path = mount.AddRecording(name, std::string(1000, '\xEE'));
    SCOPED_TRACE(path);
    ASSERT_EQ(path.rfind(prefix, 0), 0u);
    EXPECT_NE(lookup_mount_ops(path.c_str()), pc);
    CFSFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFSFile::modeRead));
    EXPECT_EQ(file.GetLength(), 1000u);

    CPlayer p(&surface, ++port);
    ASSERT_EQ(p.Open(path.c_str(), false), 1);
    EXPECT_FALSE(p.IsLocalFile());
    EXPECT_EQ(p.GetDuration(), 60);
    ASSERT_TRUE(wait_state(p, 0));
    EXPECT_EQ(fake().pushed(port), std::vector<uint8_t>(1000, 0xEE));
  }
  for (const char* path : {"/mnt/idea/x", "/mnt/ide0/x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(lookup_mount_ops(path), pc);
    CPlayer p(&surface, ++port);
    ASSERT_EQ(p.Open(path, false), 1);
    EXPECT_TRUE(p.IsLocalFile());
    ASSERT_TRUE(p.WaitFor([&] { return p.IsThreadOver(); }));
    const std::vector<std::string> calls = fake().described_calls(port);
    auto called = [&](const char* name) {
      return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; });
    };
    EXPECT_TRUE(called("sembra_open_file"));
    EXPECT_FALSE(called("sembra_open_stream"));
  }
}

// ------------------------------------------------------------------ names

TEST_F(PlayerFakeTest, SnapshotNamesAndFailures) {
  const std::string shots = dir.path() + "/shots";
  ASSERT_EQ(::mkdir(shots.c_str(), 0700), 0);
  fake().set_result("sembra_picture_time", epoch_of(vyr_time_make(21, 2, 2, 8, 5, 9)));
  CPlayer p(&surface, 0);
  EXPECT_EQ(p.Snapshot(shots.c_str()), 1);
  EXPECT_EQ(p.Snapshot(shots.c_str()), 1);
  EXPECT_EQ(p.Snapshot(shots.c_str()), 1);
  const std::string third = shots + "/20210202_080509_03.bmp";
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2], third);
  EXPECT_EQ(fake().calls().back().text, third);

  // A long folder is used whole, never cut.
  std::string deep = shots;
  while (deep.size() < 200) {
    deep += "/a_rather_long_folder_name";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  EXPECT_EQ(p.Snapshot(deep.c_str()), 1);
  EXPECT_EQ(opened.back(), deep + "/20210202_080509_04.bmp");

  // A folder that does not exist, and a library that says yes but writes
  // nothing: failures, and nothing is opened.
  opened.clear();
  EXPECT_EQ(p.Snapshot((dir.path() + "/missing").c_str()), 0);
  fake().set_write_files(false);
  EXPECT_EQ(p.Snapshot(shots.c_str()), 0);
  fake().set_result("sembra_snapshot_bmp", 0);
  EXPECT_EQ(p.Snapshot(shots.c_str()), 0);
  EXPECT_TRUE(opened.empty());
}

TEST_F(PlayerFakeTest, LocalRecordNames) {
  const std::string rec = dir.path() + "/rec";
  ASSERT_EQ(::mkdir(rec.c_str(), 0700), 0);
  CPlayer p(&surface, 4);
  ASSERT_EQ(p.Open("/mnt/idea1/2021-02-02/005/10.00.00-10.30.00[R][@1a2b][0].h264", false), 1);
  ASSERT_TRUE(p.WaitFor([&] { return p.IsThreadOver(); }));
  fake().clear_calls();
  EXPECT_EQ(p.StartRecord(rec.c_str(), 0), 1);
  EXPECT_EQ(fake().described_calls(4), std::vector<std::string>{
      "sembra_start_local_record(4, \"" + rec + "/005_20210202_10.00.00-10.30.00[R][@1a2b][0].h264\", 0)"});
  // A folder that cannot take the file fails.
  EXPECT_EQ(p.StartRecord((dir.path() + "/missing").c_str(), 0), 0);

  // A PC file has no local recording.
  ASSERT_EQ(p.Open((dir.path() + "/clip.h264").c_str(), false), 1);
  ASSERT_TRUE(p.WaitFor([&] { return p.IsThreadOver(); }));
  fake().clear_calls();
  EXPECT_EQ(p.StartRecord(rec.c_str(), 0), 0);
  EXPECT_EQ(fake().count("sembra_start_local_record"), 0u);
}

// A snapshot or a local recording whose name is taken gets " (2)", " (3)",
// ... before the extension; the file that was there keeps its bytes, and a
// failure leaves no empty file behind.
TEST_F(PlayerFakeTest, ASecondSnapshotOrLocalRecordingNeverReplacesTheFirst) {
  const std::string shots = dir.path() + "/shots";
  ASSERT_EQ(::mkdir(shots.c_str(), 0700), 0);
  const std::vector<uint8_t> first = {'f', 'i', 'r', 's', 't'};
  const auto files_in = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };

  // Snapshots: each new player counts from 1 again, so the second and third
  // runs meet the same name.
  fake().set_result("sembra_picture_time", epoch_of(vyr_time_make(21, 2, 2, 8, 5, 9)));
  const std::string shot = shots + "/20210202_080509_01";
  for (const std::string& expected : {shot + ".bmp", shot + " (2).bmp", shot + " (3).bmp"}) {
    CPlayer p(&surface, 0);
    ASSERT_EQ(p.Snapshot(shots.c_str()), 1);
    EXPECT_EQ(opened.back(), expected);
    if (expected == shot + ".bmp") ASSERT_TRUE(orvane_test::write_file(expected, first));
  }
  EXPECT_EQ(orvane_test::read_file(shot + ".bmp"), first);
  fake().set_write_files(false);
  EXPECT_EQ(CPlayer(&surface, 0).Snapshot(shots.c_str()), 0);
  fake().set_write_files(true);
  EXPECT_EQ(files_in(shots), (std::vector<std::string>{"20210202_080509_01 (2).bmp", "20210202_080509_01 (3).bmp",
                                                       "20210202_080509_01.bmp"}));

  // Local recordings of one recording into one folder, started and stopped
  // three times.
  const std::string rec = dir.path() + "/rec";
  ASSERT_EQ(::mkdir(rec.c_str(), 0700), 0);
  CPlayer p(&surface, 4);
  ASSERT_EQ(p.Open("/mnt/idea1/2024-05-19/001/10.00.00-11.00.00[R][@40][0].h264", false), 1);
  ASSERT_TRUE(p.WaitFor([&] { return p.IsThreadOver(); }));
  const std::string stem = rec + "/001_20240519_10.00.00-11.00.00[R][@40][0]";
  for (const std::string& expected : {stem + ".h264", stem + " (2).h264", stem + " (3).h264"}) {
    fake().clear_calls();
    ASSERT_EQ(p.StartRecord(rec.c_str(), 0), 1);
    EXPECT_EQ(fake().described_calls(4),
              std::vector<std::string>{"sembra_start_local_record(4, \"" + expected + "\", 0)"});
    if (expected == stem + ".h264") ASSERT_TRUE(orvane_test::write_file(expected, first));
    p.StopRecord();
  }
  EXPECT_EQ(orvane_test::read_file(stem + ".h264"), first);
  // The library refuses: no file is left for the name it was offered.
  fake().set_result("sembra_start_local_record", 0);
  EXPECT_EQ(p.StartRecord(rec.c_str(), 0), 0);
  EXPECT_EQ(files_in(rec).size(), 3u);
}

// ------------------------------------------------------------------ feed

TEST_F(PlayerFakeTest, A100000ByteRecordingIsFedInFourBlocksThenDrained) {
  const std::string path =
      mount.AddRecording(recording_name(0, kNoon, 60), std::string(100000, '\xEE'));
  ASSERT_FALSE(path.empty());
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(path.c_str(), false), 1);
  ASSERT_TRUE(wait_state(p, 0));
  EXPECT_EQ(fake().accepted_lengths(0), (std::vector<int>{32768, 32768, 32768, 1696}));
  EXPECT_EQ(fake().call_names(),
            (std::vector<std::string>{"sembra_reset_buffer", "sembra_reset_buffer", "sembra_reset_source_buffer",
                                      "sembra_reset_decoder", "sembra_set_stream_mode", "sembra_init_library",
                                      "sembra_set_picture_callback", "sembra_open_stream",
                                      "sembra_set_display_buffers", "sembra_play", "sembra_input_data",
                                      "sembra_input_data", "sembra_input_data", "sembra_input_data",
                                      "sembra_buffered_bytes", "sembra_release", "sembra_stop"}));
  EXPECT_EQ(fake().calls()[7].describe(), "sembra_open_stream(0, 1, 2048000)");
  EXPECT_EQ(fake().pushed(0), std::vector<uint8_t>(100000, 0xEE));
  EXPECT_EQ(p.GetEndFlag(), 0);
}

// A recording that cannot be read to its end plays what was read and then
// tells why it stopped: the rest unreadable, or the recording gone with its
// disk. A recording read to its end, Stop and a new Open tell nothing.
TEST_F(PlayerFakeTest, ARecordingThatStopsBeforeItsEndTellsWhy) {
  CPlayer p(&surface, 0);
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "gone" : "cut short");
    const std::string path = mount.AddRecording(recording_name(gone ? 1 : 0, kNoon, 60), std::string(100000, '\xEE'));
    ASSERT_FALSE(path.empty());
    const size_t pushed_before = fake().pushed(0).size();
    // The layer holds the first block while the recording is cut short
    // behind the player's back (and, for the second, its file goes).
    fake().refuse_inputs(1 << 30);
    ASSERT_EQ(p.Open(path.c_str(), false), 1);
    ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == CPlayer::kPlaying; }));
    std::filesystem::resize_file(mount.HostPath(path), 40000);
    if (gone) {
      ASSERT_TRUE(std::filesystem::remove(mount.HostPath(path)));
    }
    fake().refuse_inputs(0);
    ASSERT_TRUE(wait_state(p, 0));
    EXPECT_EQ(fake().pushed(0).size() - pushed_before, 40000u);
    EXPECT_EQ(p.GetEndReason(), gone ? CPlayer::kSourceGone : CPlayer::kEndedEarly);
  }
  p.Stop();
  EXPECT_EQ(p.GetEndReason(), CPlayer::kEndNormal);

  const std::string whole = mount.AddRecording(recording_name(2, kNoon, 60), std::string(50000, '\xEE'));
  ASSERT_EQ(p.Open(whole.c_str(), false), 1);
  ASSERT_TRUE(wait_state(p, 0));
  EXPECT_EQ(p.GetEndReason(), CPlayer::kEndNormal);
}

TEST_F(PlayerFakeTest, SeekWhileTheLayerRefusesDropsTheBlockAndGoesOnAtTheTarget) {
  Recording r = make_recording(mount, 1, kNoon, 4);
  fake().refuse_inputs(1 << 30);
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
  ASSERT_TRUE(fake().wait([&] { return fake().offers() >= 2; }));
  p.WaitForIndex();
  ASSERT_TRUE(p.IsIndexReady());
  EXPECT_EQ(p.Index().FrameTotal(), 100u);

  fake().clear_calls();
  ASSERT_EQ(p.Seek(0.5f), 1);  // frame 50: the third key frame
  const uint32_t target = uint32_t(r.frames[r.keys[2]].offset);
  EXPECT_EQ(p.GetSeekTarget(), target);
  EXPECT_EQ(g_playerSeekRefTime.load(), vyr_time_add(kNoon, 2));
  ASSERT_TRUE(fake().wait([&] { return fake().count("sembra_reset_decoder") == 1; }));
  fake().refuse_inputs(0);
  ASSERT_TRUE(wait_state(p, 0));

  // The buffers were emptied in order, and the data taken starts at the target.
  std::vector<std::string> resets;
  for (const std::string& c : fake().described_calls(0))
    if (c.find("reset") != std::string::npos) resets.push_back(c);
  EXPECT_EQ(resets, (std::vector<std::string>{"sembra_reset_buffer(0, 3)", "sembra_reset_buffer(0, 1)",
                                              "sembra_reset_source_buffer(0)", "sembra_reset_decoder(0)"}));
  EXPECT_EQ(fake().pushed(0), std::vector<uint8_t>(r.bytes.begin() + target, r.bytes.end()));
}

// The first pane sought seeks by its share, every other pane (pane 1
// included) to the time of day of the key frame the first one found.
TEST_F(PlayerFakeTest, SeekOfAllPanesFollowsTheTimeThatTheFirstPaneFound) {
  Recording r0 = make_recording(mount, 1, kNoon, 10);
  Recording r1 = make_recording(mount, 2, vyr_time_add(kNoon, 3), 10);
  Recording r2 = make_recording(mount, 3, kNoon, 10);
  g_playerFeedGateOpen.store(false);
  CPlayerManager m;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m.CreatePlayer(&surface, i), 1);
  ASSERT_EQ(m.Open(0, r0.path.c_str(), false), 1);
  ASSERT_EQ(m.Open(1, r1.path.c_str(), false), 1);
  ASSERT_EQ(m.Open(2, r2.path.c_str(), false), 1);
  for (int i = 0; i < 3; ++i) {
    m.GetPlayer(i)->WaitForIndex();
    ASSERT_TRUE(m.IsIndexReady(i));
  }

  // As the main dialog seeks all panes.
  g_playerSeekRefTime.store(0);
  g_playerLastSoughtPane.store(-1);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m.Seek(i, 0.5f), 1);
    g_playerLastSoughtPane.store(i);
  }
  EXPECT_EQ(m.GetPlayer(0)->GetSeekTarget(), r0.frames[r0.keys[5]].offset);  // 12:00:05 by fraction
  EXPECT_EQ(m.GetPlayer(1)->GetSeekTarget(), r1.frames[r1.keys[2]].offset);  // 12:00:05 by time
  EXPECT_EQ(m.GetPlayer(2)->GetSeekTarget(), r2.frames[r2.keys[5]].offset);  // 12:00:05 by time
  EXPECT_EQ(g_playerSeekRefTime.load(), vyr_time_add(kNoon, 5));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m.GetPlayer(i)->IsSeekRequested());
  g_playerFeedGateOpen.store(true);
}

// A seek goes to the key frame at the fraction, at most to the last key
// frame: a seek to the end plays the last second (its last picture stays),
// never the empty end of the stream. A recording that has ended plays
// again from where a later seek puts it.
TEST_F(PlayerFakeTest, SeeksUpToTheEndPlayTheLastSecondAndAnEndedRecordingResumes) {
  Recording r = make_recording(mount, 1, kNoon, 10);  // 250 frames, a key frame every 25
  struct Case {
    float fraction;
    size_t key;
  };
  const Case cases[] = {{0.0f, 0}, {0.5f, 5}, {0.97f, 9}, {0.99f, 9}, {1.0f, 9}};
  CPlayer p(&surface, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    g_playerSeekRefTime.store(0);
    fake().refuse_inputs(1 << 30);  // the first block waits while the seek is asked for
    ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
    p.WaitForIndex();
    ASSERT_TRUE(p.IsIndexReady());
    ASSERT_TRUE(fake().wait([&] { return fake().offers() > 0; }));
    const size_t before = fake().pushed(0).size();
    ASSERT_EQ(p.Seek(c.fraction), 1);
    const uint32_t target = uint32_t(r.frames[r.keys[c.key]].offset);
    EXPECT_EQ(p.GetSeekTarget(), target);
    EXPECT_EQ(g_playerSeekRefTime.load(), vyr_time_add(kNoon, int(c.key)));
    // The block held back is dropped once the thread has taken the seek.
    ASSERT_TRUE(p.WaitFor([&] { return !p.IsSeekRequested(); }));
    fake().refuse_inputs(0);
    ASSERT_TRUE(wait_state(p, 0));
    const auto pushed = fake().pushed(0);
    EXPECT_EQ(std::vector<uint8_t>(pushed.begin() + long(before), pushed.end()),
              std::vector<uint8_t>(r.bytes.begin() + target, r.bytes.end()));
  }

  // Ended at its end: a seek plays it again from the middle.
  const size_t before = fake().pushed(0).size();
  g_playerSeekRefTime.store(0);
  ASSERT_EQ(p.Seek(0.5f), 1);
  const uint32_t middle = uint32_t(r.frames[r.keys[5]].offset);
  ASSERT_TRUE(fake().wait([&] { return fake().pushed(0).size() == before + r.bytes.size() - middle; }));
  ASSERT_TRUE(wait_state(p, 0));
  const auto pushed = fake().pushed(0);
  EXPECT_EQ(std::vector<uint8_t>(pushed.begin() + long(before), pushed.end()),
            std::vector<uint8_t>(r.bytes.begin() + middle, r.bytes.end()));
}

// A recording from 23:58:00 to 00:03:00 (also over a month's and a year's
// end): its length, the position of a picture after midnight and the seek
// of all panes by the time another pane found count the date.
TEST_F(PlayerFakeTest, PositionDurationAndSeekOfARecordingPastMidnight) {
  struct Case {
    const char* name;
    PackedDateTime start;
  };
  const Case cases[] = {
      {"a day's end", vyr_time_make(24, 6, 1, 23, 58, 0)},
      {"a month's end", vyr_time_make(24, 6, 30, 23, 58, 0)},
      {"a year's end", vyr_time_make(23, 12, 31, 23, 58, 0)},
  };
  fake().set_result("sembra_buffered_bytes", 1);  // the panes play on
  int channel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Panes 0 and 1 from 23:58:00, pane 2 from 23:57:57; five minutes at
    // five pictures a second.
    Recording r0 = make_recording(mount, ++channel, c.start, 300, 5, false);
    Recording r1 = make_recording(mount, ++channel, c.start, 300, 5, false);
    Recording r2 = make_recording(mount, ++channel, vyr_time_add(c.start, -3), 300, 5, false);
    ASSERT_NE(r0.path.find("/23.58.00-00.03.00["), std::string::npos) << r0.path;
    g_playerFeedGateOpen.store(false);
    CPlayerManager m;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m.CreatePlayer(&surface, i), 1);
    ASSERT_EQ(m.Open(0, r0.path.c_str(), false), 1);
    ASSERT_EQ(m.Open(1, r1.path.c_str(), false), 1);
    ASSERT_EQ(m.Open(2, r2.path.c_str(), false), 1);
    for (int i = 0; i < 3; ++i) {
      m.GetPlayer(i)->WaitForIndex();
      ASSERT_TRUE(m.IsIndexReady(i));
      EXPECT_EQ(m.GetPlayer(i)->GetDuration(), 300);
    }
    // The picture on show at 23:59:32 and at 00:01:37: the share of that
    // second's key frame.
    const double end = double(r0.bytes.size());
    for (int second : {92, 217}) {
      fake().set_result("sembra_picture_time", epoch_of(vyr_time_add(c.start, second)));
      const uint32_t key = uint32_t(r0.frames[r0.keys[size_t(second)]].offset);
      EXPECT_EQ(m.GetPlayPos(0), int(double(key) / end * 1000.0)) << second;
      EXPECT_EQ(m.GetPlayer(0)->GetCurrentKeyFrameOffset(), key) << second;
    }

    // As the main dialog seeks all panes to 75 %: pane 0 by fraction
    // (00:01:45), panes 1 and 2 to the time pane 0 found.
    g_playerSeekRefTime.store(0);
    g_playerLastSoughtPane.store(-1);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(m.Seek(i, 0.75f), 1);
      g_playerLastSoughtPane.store(i);
    }
    EXPECT_EQ(g_playerSeekRefTime.load(), vyr_time_add(c.start, 225));
    EXPECT_EQ(m.GetPlayer(0)->GetSeekTarget(), r0.frames[r0.keys[225]].offset);
    EXPECT_EQ(m.GetPlayer(1)->GetSeekTarget(), r1.frames[r1.keys[225]].offset);
    EXPECT_EQ(m.GetPlayer(2)->GetSeekTarget(), r2.frames[r2.keys[228]].offset);
    g_playerFeedGateOpen.store(true);
  }
}

// A seek of all panes as the main dialog makes it, the feed gate closed
// meanwhile: the reference time cleared and no pane sought yet, then every
// pane from `first` on in order, each recorded as the last sought pane.
void seek_all(CPlayerManager& m, int first, int panes, float fraction) {
  g_playerSeekRefTime.store(0);
  g_playerLastSoughtPane.store(-1);
  for (int i = first; i < first + panes; ++i) {
    ASSERT_EQ(m.Seek(i, fraction), 1);
    g_playerLastSoughtPane.store(i);
  }
}

// Panes of different days meet at the same time of day: the first pane
// seeks by fraction (panes 1 and 2 here), every other pane to the key frame
// at or before that time of day on its own days, on the day that has the same place in its
// recording (the day after midnight for a time after midnight) when the
// recording runs then, else on the day it runs then. A time before a
// pane's first key frame seeks to its first key frame.
TEST_F(PlayerFakeTest, SeekOfAllPanesMeetsAtTheSameTimeOfDayOnEachPanesOwnDays) {
  struct Pane {
    PackedDateTime start;
    int seconds;
    size_t key;  // the key frame (one a second) the last seek finds
  };
  struct Case {
    const char* name;
    std::vector<Pane> panes;
    std::vector<float> fractions;
  };
  const PackedDateTime monday = vyr_time_make(24, 5, 20, 10, 0, 0), tuesday = vyr_time_add(monday, 86400);
  const PackedDateTime late = vyr_time_make(24, 6, 30, 23, 58, 0);  // to 00:03:00 of July 1st
  const Case cases[] = {
      {"two days, the same hours", {{monday, 10, 5}, {tuesday, 10, 5}}, {0.5f}},
      {"the later day first", {{tuesday, 10, 5}, {monday, 10, 5}}, {0.5f}},
      {"past midnight on two days", {{late, 300, 225}, {vyr_time_add(late, 86400), 300, 225}}, {0.75f}},
      {"past midnight, and from midnight on", {{late, 300, 225}, {vyr_time_add(late, 120), 300, 105}}, {0.75f}},
      {"before a pane's start", {{monday, 10, 5}, {vyr_time_add(monday, 7), 10, 0}}, {0.8f, 0.5f}},
  };
  fake().set_result("sembra_buffered_bytes", 1);
  int channel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Recording> recordings;
    for (const Pane& pane : c.panes)
      recordings.push_back(make_recording(mount, ++channel, pane.start, pane.seconds, 5, false));
    g_playerFeedGateOpen.store(false);
    CPlayerManager m;
    for (size_t i = 0; i < c.panes.size(); ++i) {
      ASSERT_EQ(m.CreatePlayer(&surface, int(i + 1)), 1);
      ASSERT_EQ(m.Open(int(i + 1), recordings[i].path.c_str(), false), 1);
    }
    for (size_t i = 0; i < c.panes.size(); ++i) {
      m.GetPlayer(int(i + 1))->WaitForIndex();
      ASSERT_TRUE(m.IsIndexReady(int(i + 1)));
    }
    for (float f : c.fractions) seek_all(m, 1, int(c.panes.size()), f);
    for (size_t i = 0; i < c.panes.size(); ++i) {
      const Recording& r = recordings[i];
      EXPECT_EQ(m.GetPlayer(int(i + 1))->GetSeekTarget(), r.frames[r.keys[c.panes[i].key]].offset) << "pane " << i + 1;
    }
    g_playerFeedGateOpen.store(true);
  }
}

// ------------------------------------------------------------------ backward

TEST_F(PlayerFakeTest, ReverseFromTheThirdKeyFrameFeedsEveryGroupDownToTheFirst) {
  Recording r = make_recording(mount, 1, kNoon, 5);
  ASSERT_EQ(r.frames[r.keys[0]].offset, 0u);
  // Group k: its key frame and the other video frames up to the next key
  // frame, without audio.
  auto group = [&](int k) {
    std::vector<uint8_t> g;
    for (size_t i = r.keys[k]; i < r.keys[k + 1]; ++i) {
      const auto& f = r.frames[i];
      if (f.type == streamfmt::FrameType::Audio) continue;
      g.insert(g.end(), r.bytes.begin() + f.offset, r.bytes.begin() + f.offset + f.size);
    }
    return g;
  };
  const std::vector<uint8_t> g1 = group(1), g0 = group(0);
  std::vector<uint8_t> expected = g1;
  expected.insert(expected.end(), g0.begin(), g0.end());

  // Plain, and synchronised on the master pane, where the groups pass
  // through the stream reader.
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "synchronised" : "plain");
    const size_t before = fake().pushed(0).size();
    g_playerFeedGateOpen.store(false);
    CPlayer p(&surface, 0);
    ASSERT_EQ(p.Open(r.path.c_str(), sync), 1);
    p.WaitForIndex();
    ASSERT_TRUE(p.IsIndexReady());
    ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 1; }));

    // The picture shown is of the third key frame's second.
    fake().set_result("sembra_picture_time", epoch_of(vyr_time_add(kNoon, 2)));
    p.GetPlayPos();
    ASSERT_EQ(p.GetCurrentKeyFrameOffset(), r.frames[r.keys[2]].offset);
    fake().clear_calls();
    ASSERT_EQ(p.ReverseOn(), 1);
    EXPECT_TRUE(p.IsBackward());
    EXPECT_EQ(fake().count("sembra_toggle_reverse"), 1u);
    g_playerFeedGateOpen.store(true);
    ASSERT_TRUE(wait_state(p, 0));

    const auto pushed = fake().pushed(0);
    EXPECT_TRUE(std::vector<uint8_t>(pushed.begin() + before, pushed.end()) == expected);
    if (!sync) {
      EXPECT_EQ(fake().accepted_lengths(0), (std::vector<int>{int(g1.size()), int(g0.size())}));
    }
    p.Close();
  }
}

// A hand-made stream: key frames and other video frames with payloads of
// the given sizes, and noise where asked.
struct Synthetic {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> frames;  // offset, size of each frame added
  void key(PackedDateTime t, uint32_t payload) {
    uint8_t h[16] = {0, 0, 1, 0xFC, 0, 25, 0, 0};
    streamfmt::writeLe32(h + 8, t);
    streamfmt::writeLe32(h + 12, payload);
    add(h, 16, payload);
  }
  void video(uint32_t payload) {
    uint8_t h[8] = {0, 0, 1, 0xFD};
    streamfmt::writeLe32(h + 4, payload);
    add(h, 8, payload);
  }
  // A header whose length field is out of all bounds.
  void bogus() {
    uint8_t h[8] = {0, 0, 1, 0xFD};
    streamfmt::writeLe32(h + 4, 0x7FFFFFF0u);
    bytes.insert(bytes.end(), h, h + 8);
  }
  void add(const uint8_t* h, size_t n, uint32_t payload) {
    frames.push_back({bytes.size(), n + payload});
    bytes.insert(bytes.end(), h, h + n);
    bytes.insert(bytes.end(), payload, 0xEE);
  }
  std::vector<uint8_t> slice(size_t first, size_t last) const {  // frames [first, last]
    return std::vector<uint8_t>(bytes.begin() + frames[first].first,
                                bytes.begin() + frames[last].first + frames[last].second);
  }
};

TEST_F(PlayerFakeTest, ReverseBoundsFrameLengthsAndEndsAGroupAtItsBuffer) {
  // Group 1: a key frame, a header with a length beyond all bounds, then 41
  // frames of the largest length, more than the group buffer holds.
  Synthetic s;
  s.key(kNoon, 1000);
  s.bogus();
  for (int i = 0; i < 41; ++i) s.video(512000 - 8);
  s.key(vyr_time_add(kNoon, 1), 500);  // frame 42: group 2 alone
  s.key(vyr_time_add(kNoon, 2), 500);  // frame 43: where backward play starts
  s.video(100);
  const std::string path = mount.AddRecording(recording_name(0, kNoon, 10),
                                              std::string(s.bytes.begin(), s.bytes.end()));
  g_playerFeedGateOpen.store(false);
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(path.c_str(), false), 1);
  p.WaitForIndex();
  ASSERT_TRUE(p.IsIndexReady());
  ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 1; }));
  fake().set_result("sembra_picture_time", epoch_of(vyr_time_add(kNoon, 2)));
  p.GetPlayPos();
  ASSERT_EQ(p.GetCurrentKeyFrameOffset(), s.frames[43].first);
  ASSERT_EQ(p.ReverseOn(), 1);
  g_playerFeedGateOpen.store(true);
  ASSERT_TRUE(wait_state(p, 0));

  // Group 2 whole; group 1 without the noise and only as far as it fits:
  // the key frame and 40 frames of 512000 bytes.
  const std::vector<uint8_t> g2 = s.slice(42, 42);
  std::vector<uint8_t> g1 = s.slice(0, 0);
  const std::vector<uint8_t> rest = s.slice(1, 40);
  g1.insert(g1.end(), rest.begin(), rest.end());
  ASSERT_LE(g1.size(), CPlayer::kBufferSize - 1);
  EXPECT_EQ(fake().accepted_lengths(0), (std::vector<int>{int(g2.size()), int(g1.size())}));
  std::vector<uint8_t> expected = g2;
  expected.insert(expected.end(), g1.begin(), g1.end());
  EXPECT_TRUE(fake().pushed(0) == expected);
}

TEST_F(PlayerFakeTest, ReverseNeedsTheIndexAndOffEmptiesTheBuffers) {
  CPlayer p(&surface, 0);
  // Nothing opened: no index, so no backward play, seek or position.
  EXPECT_EQ(p.ReverseOn(), 0);
  EXPECT_EQ(p.ReverseOff(), 0);
  EXPECT_EQ(p.Seek(0.5f), 0);
  EXPECT_EQ(p.GetPlayPos(), 0);
  EXPECT_FALSE(p.IsSeekRequested());
  Recording r = make_recording(mount, 1, kNoon, 2);
  g_playerFeedGateOpen.store(false);
  ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
  p.WaitForIndex();
  ASSERT_TRUE(p.IsIndexReady());
  // The player's thread has opened the port's stream: its calls come before
  // the ones counted below.
  ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == CPlayer::kPlaying; }));
  ASSERT_EQ(p.ReverseOn(), 1);
  fake().clear_calls();
  ASSERT_EQ(p.ReverseOn(), 1);  // already on: nothing
  EXPECT_TRUE(fake().calls().empty());
  ASSERT_EQ(p.ReverseOff(), 1);
  EXPECT_EQ(fake().described_calls(0),
            (std::vector<std::string>{"sembra_reset_buffer(0, 3)", "sembra_reset_buffer(0, 1)",
                                      "sembra_reset_source_buffer(0)", "sembra_reset_decoder(0)",
                                      "sembra_toggle_reverse(0)"}));
  EXPECT_FALSE(p.IsBackward());
  EXPECT_TRUE(p.IsSeekRequested());
  g_playerFeedGateOpen.store(true);
}

// ------------------------------------------------------------------ sync

// Checks pane 1's part of a synchronised play: its first video frame is a
// key frame of the master's time or later.
void expect_starts_at_master(const std::vector<uint8_t>& pushed, PackedDateTime master) {
  std::vector<std::vector<uint8_t>> keep;
  auto frames = video_frames(pushed, &keep);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.front().isKey());
  EXPECT_EQ(frames.front().header.key.time, master);
}

TEST_F(PlayerFakeTest, SynchronisedPlayStartsEveryPaneAtTheMasterTimeAlsoTheSecondTime) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The second round plays recordings an hour earlier than the first.
    const PackedDateTime t0 = round == 0 ? kNoon : vyr_time_add(kNoon, -3600);
    Recording r0 = make_recording(mount, 1, vyr_time_add(t0, 2), 3);
    Recording r1 = make_recording(mount, 2, t0, 5);  // starts 2 s earlier
    const size_t before0 = fake().pushed(0).size(), before1 = fake().pushed(1).size();

    CPlayerManager m;
    ASSERT_EQ(m.CreatePlayer(&surface, 0), 1);
    ASSERT_EQ(m.CreatePlayer(&surface, 1), 1);
    g_playerFeedGateOpen.store(false);
    ASSERT_EQ(m.Open(0, r0.path.c_str(), true), 1);
    ASSERT_EQ(m.Open(1, r1.path.c_str(), true), 1);
    EXPECT_TRUE(m.GetPlayer(1)->IsWaitingForMaster());
    g_playerFeedGateOpen.store(true);
    ASSERT_TRUE(wait_state(*m.GetPlayer(0), 0));
    ASSERT_TRUE(wait_state(*m.GetPlayer(1), 0));

    const auto p0 = fake().pushed(0), p1 = fake().pushed(1);
    const PackedDateTime master = vyr_time_add(t0, 2);
    EXPECT_EQ(g_playerMasterTime.load(), uint32_t(vyr_time_seconds(master)));
    // Pane 0 plays all of its recording.
    EXPECT_EQ(std::vector<uint8_t>(p0.begin() + before0, p0.end()), r0.bytes);
    expect_starts_at_master(std::vector<uint8_t>(p1.begin() + before1, p1.end()), master);
    // Closing pane 1 keeps the master time; closing pane 0 clears it.
    m.Close(1);
    EXPECT_NE(g_playerMasterTime.load(), 0u);
    m.Close(0);
    if (round == 0) {
      EXPECT_EQ(g_playerMasterTime.load(), 0u);
      // As if pane 0 had not been closed: a new synchronised play starts
      // afresh all the same.
      g_playerMasterTime.store(uint32_t(vyr_time_seconds(master)));
    }
  }
}

// ------------------------------------------------------------------ gate, end

TEST_F(PlayerFakeTest, StopWhileTheGateIsClosedEndsWithoutFeedingOrWaiting) {
  Recording r = make_recording(mount, 1, kNoon, 2);
  fake().set_result("sembra_buffered_bytes", 4096);  // the library would still have data
  g_playerFeedGateOpen.store(false);
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
  ASSERT_TRUE(p.WaitFor([&] { return p.GetState() == 1; }));
  EXPECT_EQ(p.Stop(), 1);
  EXPECT_TRUE(p.IsThreadOver());
  EXPECT_EQ(p.GetState(), 0);
  EXPECT_EQ(fake().count("sembra_input_data"), 0u);
  const auto calls = fake().call_names();
  ASSERT_GE(calls.size(), 3u);
  // The thread's own end: release and stop; then Stop's own calls.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"sembra_release", "sembra_stop", "sembra_set_high_speed", "sembra_stop"}));
}

TEST_F(PlayerFakeTest, PositionReads1000OnlyAfterTheEndAndTheDrain) {
  Recording r = make_recording(mount, 1, kNoon, 3);
  fake().set_result("sembra_picture_time", epoch_of(vyr_time_add(kNoon, 2)));
  fake().set_result("sembra_buffered_bytes", 1);
  g_playerFeedGateOpen.store(false);
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
  p.WaitForIndex();
  ASSERT_TRUE(p.IsIndexReady());
  const int lastKeyShare =
      int(double(r.frames[r.keys[2]].offset) / double(p.Index().Entries().back().fileOffset) * 1000.0);
  EXPECT_EQ(p.GetPlayPos(), lastKeyShare);

  g_playerFeedGateOpen.store(true);
  ASSERT_TRUE(p.WaitFor([&] { return p.GetEndFlag() == 1000; }));
  EXPECT_EQ(p.GetPlayPos(), lastKeyShare);  // all read, not yet played out

  // Hold the thread in its drain poll while the library runs dry.
  fake().hold_drain(true);
  const int polls = fake().drain_polls();
  ASSERT_TRUE(fake().wait([&] { return fake().drain_polls() > polls; }));
  fake().set_result("sembra_buffered_bytes", 0);
  fake().set_result("sembra_buffered_count", 1);  // a picture still to show
  EXPECT_EQ(p.GetPlayPos(), lastKeyShare);
  fake().set_result("sembra_buffered_count", 0);
  EXPECT_EQ(p.GetPlayPos(), 1000);
  fake().hold_drain(false);
  ASSERT_TRUE(wait_state(p, 0));
  EXPECT_EQ(p.GetEndFlag(), 0);
}

TEST_F(PlayerFakeTest, SeekAfterTheEndResumesPlayback) {
  Recording r = make_recording(mount, 1, kNoon, 3);
  fake().set_result("sembra_buffered_bytes", 1);
  CPlayer p(&surface, 0);
  ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
  p.WaitForIndex();
  ASSERT_TRUE(p.WaitFor([&] { return p.GetEndFlag() == 1000; }));
  ASSERT_EQ(fake().pushed(0), r.bytes);
  ASSERT_EQ(p.Seek(0.0f), 1);
  ASSERT_TRUE(fake().wait([&] { return fake().pushed(0).size() == 2 * r.bytes.size(); }));
  fake().set_result("sembra_buffered_bytes", 0);
  ASSERT_TRUE(wait_state(p, 0));
  const auto pushed = fake().pushed(0);
  EXPECT_EQ(std::vector<uint8_t>(pushed.begin() + r.bytes.size(), pushed.end()), r.bytes);
}

// A seek raised while the library plays out the last data is never lost,
// whether the player thread has not yet decided that the recording ended
// (it is in its drain poll, which answers "all played") or has decided so
// (it is releasing the port): the recording plays again from the target.
TEST_F(PlayerFakeTest, ASeekWhileTheLastDataPlaysOutResumesFromTheTargetEveryTime) {
  Recording r = make_recording(mount, 1, kNoon, 4);
  const uint32_t target = uint32_t(r.frames[r.keys[2]].offset);  // 50 %: frame 50
  CPlayer p(&surface, 0);
  for (const bool decided : {false, true}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << (decided ? "decided" : "deciding") << ", round " << round);
      fake().set_result("sembra_buffered_bytes", 1);
      ASSERT_EQ(p.Open(r.path.c_str(), false), 1);
      p.WaitForIndex();
      ASSERT_TRUE(p.IsIndexReady());
      ASSERT_TRUE(p.WaitFor([&] { return p.GetEndFlag() == 1000; }));
      const size_t before = fake().pushed(0).size();
      g_playerSeekRefTime.store(0);
      if (!decided) {
        fake().hold_drain(true);
        const int polls = fake().drain_polls();
        ASSERT_TRUE(fake().wait([&] { return fake().drain_polls() > polls; }));
        fake().set_result("sembra_buffered_bytes", 0);  // the held poll's answer
        ASSERT_EQ(p.Seek(0.5f), 1);
        fake().hold_drain(false);
      } else {
        fake().hold_release(true);
        const int releases = fake().releases();
        fake().set_result("sembra_buffered_bytes", 0);
        ASSERT_TRUE(fake().wait([&] { return fake().releases() > releases; }));
        // The seek comes from another thread: it may wait for this one.
        std::thread seek([&] { EXPECT_EQ(p.Seek(0.5f), 1); });
        ASSERT_TRUE(p.WaitFor([&] { return p.IsSeekRequested(); }));
        fake().hold_release(false);
        seek.join();
      }
      const size_t expected = before + r.bytes.size() - target;
      ASSERT_TRUE(p.WaitFor([&] { return fake().pushed(0).size() >= expected || (p.IsThreadOver() && p.HasEnded()); }));
      ASSERT_TRUE(wait_state(p, 0));
      const auto pushed = fake().pushed(0);
      ASSERT_EQ(pushed.size(), expected) << "the seek was lost";
      EXPECT_EQ(std::vector<uint8_t>(pushed.begin() + long(before), pushed.end()),
                std::vector<uint8_t>(r.bytes.begin() + target, r.bytes.end()));
      EXPECT_TRUE(p.HasEnded());
      EXPECT_FALSE(p.IsSeekRequested());
    }
  }
}

// ------------------------------------------------------------------ PC files

TEST_F(PlayerFakeTest, ClosingAPcFileStopsTheLibraryAndALateEndCallbackDoesNothing) {
  const std::string clip = dir.path() + "/clip.h264";
  CPlayer p(&surface, 3);
  ASSERT_EQ(p.Open(clip.c_str(), false), 1);
  ASSERT_TRUE(wait_state(p, 1));
  EXPECT_TRUE(p.IsLocalFile());
  fake().clear_calls();
  EXPECT_EQ(p.Close(), 1);
  EXPECT_EQ(p.GetState(), 0);
  EXPECT_EQ(fake().call_names(),
            (std::vector<std::string>{"sembra_set_file_end_callback", "sembra_stop", "sembra_close_file",
                                      "sembra_release"}));
  fake().clear_calls();
  fake().fire_file_end(3);
  EXPECT_TRUE(fake().calls().empty());

  // Without a close, the end of the file stops, closes and releases the port.
  ASSERT_EQ(p.Open(clip.c_str(), false), 1);
  ASSERT_TRUE(wait_state(p, 1));
  fake().clear_calls();
  EXPECT_TRUE(fake().fire_file_end(3));
  EXPECT_EQ(fake().described_calls(3),
            (std::vector<std::string>{"sembra_stop(3)", "sembra_close_file(3)", "sembra_release(3)"}));
}

TEST_F(PlayerFakeTest, PcFilePositionAndSeekComeFromTheLibrary) {
  Recording r = make_recording(mount, 1, kNoon, 4);
  const std::string clip = dir.path() + "/clip.h264";
  {
    std::ofstream out(clip, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
  }
  CPlayer p(&surface, 5);
  ASSERT_EQ(p.Open(clip.c_str(), false), 1);
  p.WaitForIndex();
  ASSERT_TRUE(p.IsIndexReady());
  ASSERT_TRUE(wait_state(p, 1));
  // First time 12:00:00, end time 12:00:04: one second in is a quarter.
  fake().set_result("sembra_picture_time", epoch_of(vyr_time_add(kNoon, 1)));
  EXPECT_EQ(p.GetPlayPos(), 250);
  fake().clear_calls();
  EXPECT_EQ(p.Seek(0.75f), 1);
  ASSERT_EQ(fake().calls().size(), 1u);
  EXPECT_EQ(fake().calls()[0].name, "sembra_set_play_position");
  EXPECT_FALSE(p.IsSeekRequested());
  p.Close();
}

}  // namespace
