// The panel on a built disk whose day holds more recordings of a channel
// than one listing takes, with the real recording file system: channel 1
// has 12,005 recordings that day, channel 2 exactly 12,000. Channel 1 shows
// its first 12,000 and then a row saying that 5 more are on the disk; that
// row plays, selects and offers nothing. Channel 2 shows its 12,000 and no
// such row.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "player/language/init_language.h"
#include "player/panel/record_search_dlg.h"
#include "player/panel/tests/long_day_image.h"
#include "player/panel/tests/panel_test_support.h"
#include "player/players/tests/player_test_support.h"
#include "player/shell/ui_seams.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"

namespace {

namespace fs = std::filesystem;

QTreeWidgetItem* child(QTreeWidgetItem* item, const QString& text) {
  for (int i = 0; i < item->childCount(); ++i)
    if (item->child(i)->text(0) == text) return item->child(i);
  return nullptr;
}

// The names the mount's folder of a channel gives (what copy and
// synchronised play search).
size_t folder_count(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  CFSFileFind find;
  size_t n = 0;
  for (bool ok = find.FindFile((folder + "*").c_str()); ok; ok = find.FindNextFile()) ++n;
  find.Close();
  return n;
}

class PanelLongDay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new player_test::TempDir("long-day");
    ASSERT_TRUE(panel_test::write_long_day_image(image(), {kPanelListMax + 5, kPanelListMax}));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string image() { return dir_->path() + "/long-day.img"; }

  void SetUp() override {
    player_test::use_utc();
    player_test::reset_shared_values();
    // The program's folder with its language files: the row's text is the
    // English one.
    program_ = dir_->path() + "/program-" + std::to_string(++runs_) + "/";
    fs::create_directories(program_ + "Language");
    for (const char* name : {"English.lang", "SimpChinese.lang", "TradChinese.lang"})
      fs::copy_file(std::string(ORVANE_SOURCE_DIR) + "/player/Language/" + name, program_ + "Language/" + name,
                    fs::copy_options::overwrite_existing);
    SetProgramDirForTest(program_);
    CInitLanguage::ReleaseInstance();
    CInitLanguage::Instance()->SetBaseDir(program_);
    CInitLanguage::Instance()->Load(0);
    setenv("RECFS_DISKS", image().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RECFS_DISKS");
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      vyr_host_reset();
      for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
    }
    SetProgramDirForTest("");
    CInitLanguage::ReleaseInstance();
    player_test::reset_shared_values();
  }

  static player_test::TempDir* dir_;
  static inline int runs_ = 0;
  std::string program_;
  ScopedUiSeams seams_;
};
player_test::TempDir* PanelLongDay::dir_ = nullptr;

TEST_F(PanelLongDay, SaysWhereTheListStopsAndNothingAtTheCap) {
  panel_test::RecordingHost host;
  CRecordSearchDlg panel(&host);
  QTreeWidget* tree = panel.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* disk = tree->topLevelItem(0);
  disk->setExpanded(true);
  QTreeWidgetItem* part = child(disk, "idea0");
  ASSERT_NE(part, nullptr);
  part->setExpanded(true);
  QTreeWidgetItem* day = child(part, "2014-05-19");
  ASSERT_NE(day, nullptr);
  day->setExpanded(true);
  QTreeWidgetItem* ch1 = child(day, "001");
  QTreeWidgetItem* ch2 = child(day, "002");
  ASSERT_NE(ch1, nullptr);
  ASSERT_NE(ch2, nullptr);
  // The mount's folders hold every recording.
  EXPECT_EQ(folder_count("/mnt/idea0/2014-05-19/001/"), size_t(kPanelListMax + 5));
  EXPECT_EQ(folder_count("/mnt/idea0/2014-05-19/002/"), size_t(kPanelListMax));

  auto levels = [](QTreeWidgetItem* channel, int level) {
    int n = 0;
    for (int i = 0; i < channel->childCount(); ++i) n += CRecordSearchDlg::Level(channel->child(i)) == level;
    return n;
  };
  // Exactly the cap: every recording, and nothing more said.
  EXPECT_EQ(ch2->childCount(), int(kPanelListMax));
  EXPECT_EQ(levels(ch2, kPanelRecording), int(kPanelListMax));
  // Past the cap: the first 12,000 in start order (the last at 23:19:53),
  // then the row that says how many more the disk holds.
  ASSERT_EQ(ch1->childCount(), int(kPanelListMax) + 1);
  EXPECT_EQ(levels(ch1, kPanelRecording), int(kPanelListMax));
  EXPECT_EQ(ch1->child(int(kPanelListMax) - 1)->text(0).left(17), "23.19.53-23.19.58");
  QTreeWidgetItem* row = ch1->child(int(kPanelListMax));
  EXPECT_EQ(CRecordSearchDlg::Level(row), kPanelListEnd);
  const QString said =
      "5 more recordings of this channel on this day are on the disk, not listed here (the list stops at 12000).";
  EXPECT_EQ(row->text(0), said);
  EXPECT_EQ(row->toolTip(0), said) << "the panel is narrow: the whole text is the tooltip";
  EXPECT_TRUE(row->icon(0).isNull()) << "no recording's image";
  EXPECT_FALSE(row->flags() & Qt::ItemIsSelectable);
  EXPECT_FALSE(row->flags() & Qt::ItemIsDragEnabled);

  // Double clicks as a user makes them: on the last recording it plays, on
  // the row nothing, and the last selection is forgotten.
  panel.resize(400, 600);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QTreeWidgetItem* last = ch1->child(int(kPanelListMax) - 1);
  tree->scrollToItem(row);
  QCoreApplication::processEvents();
  ASSERT_TRUE(tree->viewport()->rect().contains(tree->visualItemRect(last).center()));
  // (press and release, then the double click, as the window system sends them)
  auto double_click = [&](QTreeWidgetItem* item) {
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  double_click(last);
  ASSERT_EQ(host.played.size(), 1u);
  EXPECT_EQ(host.played[0], "/mnt/idea0/2014-05-19/001/" + last->text(0).toStdString());
  EXPECT_EQ(panel.SelectedLevel(), kPanelRecording);
  double_click(row);
  EXPECT_EQ(host.played.size(), 1u);
  EXPECT_EQ(panel.SelectedPath(), "");
  // A right click opens no menu; as the current item it is no recording to
  // play, cut, copy or play in sync.
  int menus = 0;
  panel.SetMenuRunner([&](QMenu*, QPoint) {
    ++menus;
    return ID_PANEL_SYNC_PLAY;
  });
  panel.OnRClickTree(tree->visualItemRect(row).center());
  EXPECT_EQ(menus, 0);
  EXPECT_EQ(panel.SelectedPath(), "");
  EXPECT_EQ(tree->currentItem(), row);
  EXPECT_EQ(panel.GetSelectedFilePath(), "");
  panel.OnSyncPlay();
  panel.OnCutTo();
  EXPECT_EQ(host.sync_plays, 0);

  EXPECT_TRUE(seams_.messages.empty());
  panel.OnDestroy();
}

}  // namespace
