// The panel on built recorder disks with the real recording file system:
// the listing below a day, a disk image that appears and goes again while
// the one-second poll runs, and a recording of the first disk that plays on
// through both rescans; a channel's recordings next to damaged start dates,
// listed under the days the mount's listing gives them. Also the pause of
// the panes for the cut and copy dialogs, over real players.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTreeWidget>

#include <cstdio>
#include <filesystem>
#include <map>

#include "player/panel/record_search_dlg.h"
#include "player/panel/tests/panel_test_support.h"
#include "player/players/player_manager.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/month_calendar.h"
#include "tests/support/disk_image_builder.h"
#include "tools/recfs-mksample/mksample.h"

namespace {

namespace fs = std::filesystem;

QStringList texts(const QTreeWidget* tree) {
  QStringList out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
  return out;
}

QTreeWidgetItem* child(QTreeWidgetItem* item, const QString& text) {
  for (int i = 0; i < item->childCount(); ++i)
    if (item->child(i)->text(0) == text) return item->child(i);
  return nullptr;
}

// From a disk node down to channel 001 of 2024-05-19 on idea0, each level
// expanded as a user opens it (which lists the next); null where a level is
// missing. The channel's node itself is not expanded.
QTreeWidgetItem* channel_node(QTreeWidgetItem* disk) {
  QTreeWidgetItem* item = disk;
  for (const char* name : {"idea0", "2024-05-19", "001"}) {
    item->setExpanded(true);
    item = child(item, name);
    if (item == nullptr) return nullptr;
  }
  return item;
}

class PanelOnDisks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    player_test::use_utc();
    dir_ = new player_test::TempDir;
    // Disk A: channel 1 for 25 s; disk B: channels 1 and 2 for 20 s (more
    // than 200 KB and at most 30 s: listed).
    ASSERT_TRUE(make(dir_->path() + "/a.img", 1, 25, &a_recs_));
    ASSERT_TRUE(make(dir_->path() + "/b-built.img", 2, 20, &b_recs_));
    // Disk C: channel 1 for 20 s from 15:30 the same day, at the cluster of
    // disk A's recording.
    ASSERT_TRUE(make(dir_->path() + "/c.img", 1, 20, &c_recs_, vyr_time_make(24, 5, 19, 15, 30, 0)));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static bool make(const std::string& image, int channels, int seconds, std::vector<mksample::Recording>* out,
                   PackedDateTime start = vyr_time_make(24, 5, 19, 10, 0, 0)) {
    mksample::Options o;
    o.image = image;
    o.start = start;
    o.channels = channels;
    o.seconds = seconds;
    o.width = 704;
    o.height = 576;
    o.image_bytes = 3072ull << 20;
    std::string error;
    out->clear();  // make_sample appends; a repeated round starts afresh
    const bool ok = mksample::make_sample(o, out, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  void SetUp() override {
    player_test::reset_shared_values();
    a_ = dir_->path() + "/a.img";
    b_ = dir_->path() + "/b.img";
    setenv("RECFS_DISKS", (a_ + ":" + b_).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RECFS_DISKS");
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      vyr_host_reset();
      // Every scan registered the recorder mount once more; later tests of
      // the process mount their own.
      for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
    }
    player_test::reset_shared_values();
  }

  static player_test::TempDir* dir_;
  static std::vector<mksample::Recording> a_recs_, b_recs_, c_recs_;
  std::string a_, b_;
};
player_test::TempDir* PanelOnDisks::dir_ = nullptr;
std::vector<mksample::Recording> PanelOnDisks::a_recs_, PanelOnDisks::b_recs_, PanelOnDisks::c_recs_;

// The length of a recorder file, -1 when it does not open.
int64_t length_of(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  CFSFile f;
  if (!f.Open(path.c_str(), CFSFile::modeRead)) return -1;
  const int64_t n = f.GetLength();
  f.Close();
  return n;
}

TEST_F(PanelOnDisks, ListsADaysRecordingsAndFollowsAnImageThatComesAndGoes) {
  panel_test::InfraRunning infra;
  player_test::InstalledFake lib;
  panel_test::RecordingHost host;
  CRecordSearchDlg panel(&host);
  ASSERT_EQ(texts(panel.Tree()), QStringList{"PhysicalDrive0"});
  QTreeWidgetItem* ch1 = channel_node(panel.Tree()->topLevelItem(0));
  ASSERT_NE(ch1, nullptr);
  ASSERT_EQ(ch1->childCount(), 1);
  const std::string path = "/mnt/" + panel.RelativePath(ch1->child(0));
  ASSERT_EQ(a_recs_.size(), 1u);
  EXPECT_EQ(path, a_recs_[0].path);

  // Play it, and hold the player at its first blocks while the disks change.
  CPlayerManager players;
  players.CreatePlayer(nullptr, 0);
  lib.fake.refuse_inputs(1 << 30);
  ASSERT_EQ(players.Open(0, path.c_str(), false), 1);
  ASSERT_TRUE(lib.fake.wait([&] { return lib.fake.offers() > 3; }));

  // Disk B appears: the poll sees it and the tree is rebuilt.
  fs::rename(dir_->path() + "/b-built.img", b_);
  ASSERT_TRUE(panel_test::wait_for([&] { return panel.DiskCount() == 2; }));
  EXPECT_EQ(texts(panel.Tree()), (QStringList{"PhysicalDrive0", "PhysicalDrive1"}));
  // ... and goes again.
  fs::rename(b_, dir_->path() + "/b-built.img");
  ASSERT_TRUE(panel_test::wait_for([&] { return panel.DiskCount() == 1; }));
  EXPECT_EQ(texts(panel.Tree()), QStringList{"PhysicalDrive0"});

  // The recording of disk A played on through both rescans: every byte of
  // it reached the decoding layer.
  lib.fake.refuse_inputs(0);
  lib.fake.poke();
  ASSERT_TRUE(panel_test::wait_for([&] { return lib.fake.pushed(0).size() >= a_recs_[0].length; }))
      << lib.fake.pushed(0).size() << " of " << a_recs_[0].length;
  std::vector<uint8_t> expected;
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    CFSFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead));
    expected.resize(f.GetLength());
    ASSERT_EQ(f.Read(expected.data(), uint32_t(expected.size())), expected.size());
  }
  EXPECT_TRUE(lib.fake.pushed(0) == expected);
  players.Close(0);
  panel.OnDestroy();
}

// Two recorder disks, each with a recording of channel 1 on the same day at
// the same first cluster, at different times: every disk node lists the
// first disk's recording alone, and the path that a double click, the cut,
// the copy and synchronised play take from the panel is that recording's
// and opens it (with its own length, not the second disk's).
TEST_F(PanelOnDisks, ListsOnlyTheFirstDisksRecordingsUnderEveryDiskNode) {
  ASSERT_EQ(a_recs_.size(), 1u);
  ASSERT_EQ(c_recs_.size(), 1u);
  const std::string a_path = a_recs_[0].path, c_path = c_recs_[0].path;
  ASSERT_EQ(a_path.substr(a_path.find("[@")), c_path.substr(c_path.find("[@"))) << "the same first cluster";
  ASSERT_NE(a_recs_[0].length, c_recs_[0].length);
  setenv("RECFS_DISKS", (a_ + ":" + dir_->path() + "/c.img").c_str(), 1);

  panel_test::InfraRunning infra;
  panel_test::RecordingHost host;
  CRecordSearchDlg panel(&host);
  QTreeWidget* tree = panel.Tree();
  ASSERT_EQ(texts(tree), (QStringList{"PhysicalDrive0", "PhysicalDrive1"}));
  QTreeWidgetItem* recording = nullptr;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QTreeWidgetItem* ch1 = channel_node(tree->topLevelItem(i));
    ASSERT_NE(ch1, nullptr);
    ch1->setExpanded(true);
    QStringList names;
    for (int k = 0; k < ch1->childCount(); ++k) names << ch1->child(k)->text(0);
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), a_path.substr(a_path.rfind('/') + 1));
    if (i == 0 && ch1->childCount() > 0) recording = ch1->child(0);
  }
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(length_of("/mnt/" + panel.RelativePath(recording)), int64_t(a_recs_[0].length));

  // Double click: the player gets the recording's path.
  panel.OnDblClkTree(recording);
  ASSERT_EQ(host.played.size(), 1u);
  EXPECT_EQ(host.played[0], a_path);
  // The menu's commands on the recording.
  std::string cut_path, copy_path;
  int32_t cut_length = 0;
  int copy_level = 0;
  panel.SetCutRunner([&](const std::string& path, int32_t length) {
    cut_path = path;
    cut_length = length;
  });
  panel.SetCopyRunner([&](int level, const std::string& relative) {
    copy_level = level;
    copy_path = "/mnt/" + relative;
  });
  tree->resize(400, 2000);
  const QPoint at = tree->visualItemRect(recording).center();
  for (int command : {ID_PANEL_CUT_TO, ID_PANEL_COPY_TO, ID_PANEL_SYNC_PLAY}) {
    panel.SetMenuRunner([command](QMenu*, QPoint) { return command; });
    panel.OnRClickTree(at);
  }
  EXPECT_EQ(cut_path, a_path);
  EXPECT_EQ(cut_length, int32_t(a_recs_[0].length));
  EXPECT_EQ(copy_level, kPanelRecording);
  EXPECT_EQ(copy_path, a_path);
  EXPECT_EQ(host.synced, std::vector<std::string>{a_path});
  for (const std::string& path : {cut_path, copy_path})
    EXPECT_EQ(length_of(path), int64_t(a_recs_[0].length)) << path;
  // The second disk's recording is read by its own letter.
  ASSERT_EQ(c_path.rfind("/mnt/idea", 0), 0u) << c_path;
  EXPECT_EQ(length_of("/mnt/ideb" + c_path.substr(9)), int64_t(c_recs_[0].length));
  panel.OnDestroy();
}

TEST(PanelPanes, PausesOnlyThePanesThatPlayAndResumesOnlyThose) {
  player_test::use_utc();
  player_test::reset_shared_values();
  player_test::TempDir dir;
  TestMount mount(dir.path());
  player_test::InstalledFake lib;
  const auto rec = player_test::make_recording(mount, 0, vyr_time_make(21, 2, 2, 10, 0, 0), 4);
  CPlayerManager players;
  for (int i = 0; i < 3; ++i) players.CreatePlayer(nullptr, i);
  lib.fake.hold_drain(true);  // the players stay at their ends, playing
  ASSERT_EQ(players.Open(0, rec.path.c_str(), false), 1);
  ASSERT_EQ(players.Open(1, rec.path.c_str(), false), 1);
  ASSERT_TRUE(lib.fake.wait([&] { return players.GetState(0) == 1 && players.GetState(1) == 1; }));
  players.Pause(1, 1);  // paused by the user
  ASSERT_EQ(players.GetState(1), 2);

  const std::vector<int> paused = pause_playing_panes(&players);
  EXPECT_EQ(paused, std::vector<int>{0});
  EXPECT_EQ(players.GetState(0), 2);
  EXPECT_EQ(players.GetState(1), 2);
  EXPECT_EQ(players.GetState(2), 0);
  resume_panes(&players, paused);
  EXPECT_EQ(players.GetState(0), 1);
  EXPECT_EQ(players.GetState(1), 2) << "a pane the user paused started playing";
  EXPECT_EQ(players.GetState(2), 0);
  lib.fake.hold_drain(false);
}

// ------------------------------------------------------------ damaged dates

// One channel's recordings built byte by byte, some with damaged start
// dates, each larger than 4000 KB and (but for a damaged start) 20 s long,
// so the panel's own rule keeps every one; one after another in cluster
// order.
constexpr uint64_t kDamagedArea = 4'000'000;
constexpr uint32_t kDamagedSpc = 4096;

struct DamagedLayout {
  const char* what;
  std::vector<uint32_t> starts;  // packed, in cluster order
  std::vector<uint32_t> ends;    // each start + 20 s unless set
  uint32_t section_end = 0;      // the first section's end time, when not the latest end
};

// (a) six recordings a day on 18, 19 and 20 May 2014, the 9th one's start
// year damaged to 2001 (its end stays in 2014); (b) a run of recordings dated month 13 before three good
// recordings of 2014-05-19, the run longer than any look-ahead of a search
// by time; (c) a run dated a year later, past the end time of the section
// (the last one written), before three good recordings of 2014-05-19.
std::vector<DamagedLayout> damaged_layouts() {
  using orvane_test::packed_time;
  std::vector<DamagedLayout> out;
  DamagedLayout year{"the 9th recording's year damaged to 2001", {}, {}};
  for (int day : {18, 19, 20})
    for (int i = 0; i < 6; ++i) year.starts.push_back(packed_time(2014, 5, day, 8 + 2 * i, 0, 0));
  year.ends.resize(year.starts.size());
  year.ends[8] = packed_time(2014, 5, 19, 12, 0, 20);
  year.starts[8] = packed_time(2001, 5, 19, 12, 0, 0);
  out.push_back(year);
  for (int run : {9, 16}) {
    DamagedLayout month{run == 9 ? "9 recordings dated month 13, then 3 of 2014-05-19"
                                 : "16 recordings dated month 13, then 3 of 2014-05-19",
                        {},
                        {}};
    for (int i = 0; i < run; ++i) month.starts.push_back(packed_time(2014, 13, 19, 1, i, 0));
    for (int i = 0; i < 3; ++i) month.starts.push_back(packed_time(2014, 5, 19, 10 + i, 0, 0));
    out.push_back(month);
  }
  DamagedLayout later{"9 recordings dated 2015, then 3 of 2014-05-19", {}, {}};
  for (int i = 0; i < 9; ++i) later.starts.push_back(packed_time(2015, 5, 18, 1, i, 0));
  for (int i = 0; i < 3; ++i) later.starts.push_back(packed_time(2014, 5, 19, 10 + i, 0, 0));
  later.section_end = orvane_test::packed_time_add(later.starts.back(), 20);
  out.push_back(later);
  return out;
}

// "YYYY-MM-DD/CCC" -> the recording names below it.
using DayListing = std::map<std::string, std::vector<std::string>>;

// What the panel lists: every partition and day node of the first disk node
// expanded as a user opens them, and the recordings under each channel.
DayListing panel_listing(CRecordSearchDlg& panel) {
  DayListing out;
  QTreeWidgetItem* disk = panel.Tree()->topLevelItem(0);
  if (disk == nullptr) return out;
  disk->setExpanded(true);
  for (int p = 0; p < disk->childCount(); ++p) {
    QTreeWidgetItem* part = disk->child(p);
    part->setExpanded(true);
    for (int d = 0; d < part->childCount(); ++d) {
      QTreeWidgetItem* day = part->child(d);
      day->setExpanded(true);
      for (int c = 0; c < day->childCount(); ++c) {
        QTreeWidgetItem* channel = day->child(c);
        std::vector<std::string>& names =
            out[(day->text(0) + "/" + channel->text(0)).toStdString()];
        for (int k = 0; k < channel->childCount(); ++k) names.push_back(channel->child(k)->text(0).toStdString());
      }
    }
  }
  return out;
}

// What the mount lists (as recfs-inspect list does) in the channel folders
// of partition 0 for each start date of the layout that a calendar holds
// (the panel's days; a damaged month 13 is read through recfs-inspect).
DayListing mount_listing(const std::vector<uint32_t>& starts) {
  DayListing out;
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  for (uint32_t t : starts) {
    if (vyr_date_off_calendar(t)) continue;
    char day[32];
    std::snprintf(day, sizeof day, "%04u-%02u-%02u/001", 2000 + vyr_time_year(t), vyr_time_month(t),
                  vyr_time_day(t));
    if (out.count(day)) continue;
    std::vector<std::string>& names = out[day];
    CFSFileFind find;
    for (bool ok = find.FindFile(("/mnt/idea0/" + std::string(day) + "/*").c_str()); ok; ok = find.FindNextFile())
      names.push_back(find.GetFileName());
    find.Close();
  }
  return out;
}

// The panel lists every recording the mount's day listing gives, under the
// same day and channel and nowhere else, next to a damaged start date.
TEST(PanelDamagedDates, ListsEveryRecordingUnderTheDayTheMountListsItUnder) {
  player_test::use_utc();
  player_test::reset_shared_values();
  player_test::TempDir dir;
  panel_test::InfraRunning infra;
  for (const DamagedLayout& layout : damaged_layouts()) {
    SCOPED_TRACE(layout.what);
    orvane_test::DiskImage img(kDamagedArea);
    img.version();
    orvane_test::PartitionSpec& p = img.partition(0, 0, kDamagedArea, kDamagedSpc);
    uint32_t cluster = p.layout().rev_clus;
    size_t on_calendar = 0;
    for (size_t i = 0; i < layout.starts.size(); ++i) {
      const uint32_t t = layout.starts[i];
      const uint32_t end = i < layout.ends.size() && layout.ends[i] != 0 ? layout.ends[i]
                                                                         : orvane_test::packed_time_add(t, 20);
      p.recording({.first_cluster = cluster, .clusters = 3, .channel = 0, .start_time = t, .end_time = end,
                   .end_length = kDamagedSpc, .stamp = false});
      cluster += 3;
      if (!vyr_date_off_calendar(t)) ++on_calendar;
    }
    if (layout.section_end != 0) p.desc_u32(orvane_test::desc::end_time1, layout.section_end);
    const std::string image = dir.path() + "/damaged.img";
    img.write(image);
    setenv("RECFS_DISKS", image.c_str(), 1);
    {
      panel_test::RecordingHost host;
      CRecordSearchDlg panel(&host);
      const DayListing listed = panel_listing(panel);
      const DayListing expected = mount_listing(layout.starts);
      size_t rows = 0;
      for (const auto& [day, names] : expected) rows += names.size();
      EXPECT_EQ(rows, on_calendar) << "the mount's listing itself";
      EXPECT_EQ(listed, expected);
      panel.OnDestroy();
    }
    unsetenv("RECFS_DISKS");
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    vyr_host_reset();
    for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
  }
}

}  // namespace
