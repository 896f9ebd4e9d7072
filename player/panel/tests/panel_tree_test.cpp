// The panel's tree over a replaced recording file system (calendar and
// listings) and the test mount (the recordings it opens and searches):
// nodes and their order, expansion, double click, menus, synchronised play,
// cut and copy with the panes paused and resumed, and the poll.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTreeWidget>

#include <condition_variable>
#include <map>
#include <thread>

#include "infra/src/infra_timer.h"
#include "player/cut/dlg_cut_file.h"
#include "player/copy/copy_dialogs.h"
#include "player/panel/record_search_dlg.h"
#include "player/panel/tests/panel_test_support.h"

namespace {

class FakeAccess : public CRecorderAccess {
 public:
  int Scan() override {
    ++scans;
    m_drives = drives;
    return 1;
  }
  int CountDisks() override {
    std::unique_lock<std::mutex> lk(m);
    ++polls;
    in_poll = true;
    cv.notify_all();
    cv.wait(lk, [&] { return !hold; });
    in_poll = false;
    return attached;
  }
  // The channel's records of the day, of every partition (the panel keeps
  // those of its own).
  size_t DayRecordings(unsigned, unsigned channel, PackedDateTime day, std::vector<VyrFileInfo>* out) override {
    ++listings;
    out->clear();
    for (const VyrFileInfo& r : records[channel])
      if (vyr_time_date(r.start_time) == vyr_time_date(day)) out->push_back(r);
    return 0;
  }
  RecordCalendar& calendar() { return *m_calendar; }

  std::vector<int> drives = {2};
  std::map<unsigned, std::vector<VyrFileInfo>> records;
  int scans = 0;
  int listings = 0;
  // The poll, which runs on a pooled thread.
  std::mutex m;
  std::condition_variable cv;
  int attached = 1;
  int polls = 0;
  bool hold = false;
  bool in_poll = false;
};

class FakeHost : public IRecordPanelHost {
 public:
  int PlayFile(const char* path) override {
    played.push_back(path);
    return 1;
  }
  void RoundWindowCount(int files) override { rounded.push_back(files); }
  int PlayFiles(const char (*sync)[128], int count) override {
    sync_count = count;
    sync_entries.clear();
    for (int i = 0; i < 32; ++i) sync_entries.emplace_back(sync[i]);
    return 1;
  }
  std::vector<int> PausePlayingPanes() override {
    events.push_back("pause");
    return {0, 3};
  }
  void ResumePanes(const std::vector<int>& panes) override {
    events.push_back("resume " + std::to_string(panes.size()));
  }
  std::vector<std::string> played;
  std::vector<int> rounded;
  int sync_count = -1;
  std::vector<std::string> sync_entries;
  std::vector<std::string> events;
};

class PanelTree : public panel_test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    auto access = std::make_unique<FakeAccess>();
    access_ = access.get();
    record_calendar_clear(&access_->calendar());
    // Two partitions; days out of order on purpose; channels 1, 2, 4.
    add(0, 0, day1_, 10, 0, 0, 600, 9000);
    add(0, 1, day1_, 10, 0, 3, 600, 9000);
    add(0, 3, day1_, 10, 0, 2, 600, 9000);
    add(0, 1, day1_, 9, 0, 0, 600, 150);   // too small: not listed
    add(0, 0, day2_, 8, 0, 0, 600, 9000);
    add(2, 5, day1_, 7, 0, 0, 600, 9000);
    missing_ = add(0, 0, day1_, 11, 0, 0, 600, 9000, /*on_mount=*/false);
    pending_access_ = std::move(access);
  }
  void TearDown() override {
    panel_.reset();
    ProgramFixture::TearDown();
  }
  CRecordSearchDlg& panel() {
    if (!panel_) panel_ = std::make_unique<CRecordSearchDlg>(&host_, nullptr, std::move(pending_access_));
    return *panel_;
  }
  // A record of partition p, channel ch (0-based) on a day, its file on the
  // mount, and its day marked in the calendar.
  std::string add(unsigned p, unsigned ch, PackedDateTime day, unsigned h, unsigned m, unsigned s, int seconds,
                  uint32_t kb, bool on_mount = true) {
    VyrFileInfo r{};
    r.channel = uint8_t(ch);
    r.AV = 1;
    r.part = p;
    r.start_time = vyr_time_make(vyr_time_year(day), vyr_time_month(day), vyr_time_day(day), h, m, s);
    r.end_time = vyr_time_add(r.start_time, seconds);
    r.file_len = kb;
    r.first_cluster_no = 0x100 + uint32_t(access_->records[ch].size());
    access_->records[ch].push_back(r);
    const std::string path = panel_channel_folder(p, 2000 + vyr_time_year(day), vyr_time_month(day),
                                                  vyr_time_day(day), ch + 1) +
                             panel_record_name(r);
    if (on_mount) orvane_test::write_text(mount_->HostPath(path), "recording");
    if (kb > 200) {
      access_->calendar().partition_mask |= 1u << p;
      access_->calendar().days[p][vyr_time_year(day)][vyr_time_month(day) - 1][vyr_time_day(day) - 1] |= 1u << ch;
    }
    return path;
  }
  QTreeWidgetItem* child(QTreeWidgetItem* item, const QString& text) {
    for (int i = 0; i < item->childCount(); ++i)
      if (item->child(i)->text(0) == text) return item->child(i);
    return nullptr;
  }
  static QStringList texts(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
  }
  QTreeWidgetItem* disk() { return panel().Tree()->topLevelItem(0); }
  QTreeWidgetItem* day_item(const char* partition, const char* day) {
    disk()->setExpanded(true);
    QTreeWidgetItem* p = child(disk(), partition);
    p->setExpanded(true);
    QTreeWidgetItem* d = child(p, day);
    d->setExpanded(true);
    return d;
  }
  // Right-clicks an item (or empty space) and answers the menu with a command.
  std::vector<int> rclick(QTreeWidgetItem* item, int answer = 0) {
    std::vector<int> shown;
    panel().SetMenuRunner([&](QMenu* menu, QPoint) {
      for (QAction* a : menu->actions()) shown.push_back(a->data().toInt());
      return answer;
    });
    QTreeWidget* tree = panel().Tree();
    tree->resize(400, 2000);
    std::vector<QTreeWidgetItem*> chain;
    for (QTreeWidgetItem* i = item ? item->parent() : nullptr; i != nullptr; i = i->parent()) chain.insert(chain.begin(), i);
    for (QTreeWidgetItem* i : chain)
      if (!i->isExpanded()) i->setExpanded(true);
    const QPoint pos = item ? tree->visualItemRect(item).center() : QPoint(5, tree->viewport()->height() - 5);
    panel().OnRClickTree(pos);
    return shown;
  }

  const PackedDateTime day1_ = vyr_time_make(14, 5, 19, 0, 0, 0);
  const PackedDateTime day2_ = vyr_time_make(14, 5, 18, 0, 0, 0);
  FakeAccess* access_ = nullptr;
  std::unique_ptr<FakeAccess> pending_access_;
  FakeHost host_;
  std::unique_ptr<CRecordSearchDlg> panel_;
  std::string missing_;
};

TEST_F(PanelTree, StartsWithCollapsedDiskNodesAndFillsTwoLevelsPerExpansion) {
  ASSERT_EQ(panel().Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(access_->scans, 1);
  EXPECT_EQ(disk()->text(0), "PhysicalDrive2");
  ASSERT_EQ(disk()->childCount(), 1);
  EXPECT_EQ(disk()->child(0)->text(0), "");  // the placeholder
  EXPECT_EQ(access_->listings, 0);

  disk()->setExpanded(true);
  EXPECT_EQ(texts(disk()), (QStringList{"idea0", "idea2"}));
  QTreeWidgetItem* p0 = child(disk(), "idea0");
  EXPECT_EQ(texts(p0), (QStringList{"2014-05-18", "2014-05-19"}));  // date order
  EXPECT_EQ(p0->child(0)->childCount(), 0) << "two levels, no deeper";
  // A second expansion after a collapse shows every partition once.
  disk()->setExpanded(false);
  disk()->setExpanded(true);
  EXPECT_EQ(texts(disk()), (QStringList{"idea0", "idea2"}));

  p0 = child(disk(), "idea0");
  p0->setExpanded(true);
  EXPECT_EQ(p0->child(0)->childCount(), 1) << "open partitions show days with their channel nodes";
  EXPECT_EQ(access_->listings, 0) << "recordings are listed when a day opens";
  QTreeWidgetItem* day = child(p0, "2014-05-19");
  EXPECT_EQ(texts(day), (QStringList{"001", "002", "004"}));
  day->setExpanded(true);
  EXPECT_EQ(access_->listings, 3);
  // Recordings in listing order; the small one and the one that does not
  // open are left out.
  EXPECT_EQ(texts(child(day, "001")), QStringList{"10.00.00-10.10.00[R][@100][0].h264"});
  EXPECT_EQ(texts(child(day, "002")), QStringList{"10.00.03-10.10.03[R][@100][0].h264"});
  EXPECT_EQ(texts(child(day, "004")), QStringList{"10.00.02-10.10.02[R][@100][0].h264"});
  // The panel is narrower than a recording's name: the whole name is its tooltip.
  EXPECT_EQ(child(day, "004")->child(0)->toolTip(0), "10.00.02-10.10.02[R][@100][0].h264");
  EXPECT_EQ(day->toolTip(0), "2014-05-19");
  EXPECT_EQ(CRecordSearchDlg::Level(child(day, "001")->child(0)), kPanelRecording);
  EXPECT_EQ(CRecordSearchDlg::Level(day), kPanelDay);
}

TEST_F(PanelTree, DoubleClickPlaysARecordingAndNothingElse) {
  QTreeWidgetItem* day = day_item("idea0", "2014-05-19");
  panel().OnDblClkTree(day);
  EXPECT_TRUE(host_.played.empty());
  EXPECT_EQ(panel().SelectedPath(), "");
  QTreeWidgetItem* rec = child(child(day, "002"), "10.00.03-10.10.03[R][@100][0].h264");
  panel().OnDblClkTree(rec);
  EXPECT_EQ(host_.played, std::vector<std::string>{"/mnt/idea0/2014-05-19/002/10.00.03-10.10.03[R][@100][0].h264"});
  EXPECT_EQ(panel().SelectedLevel(), kPanelRecording);
  // The selected recording for the main window's Play.
  panel().Tree()->setCurrentItem(rec);
  EXPECT_EQ(panel().GetSelectedFilePath(), "idea0/2014-05-19/002/10.00.03-10.10.03[R][@100][0].h264");
  panel().Tree()->setCurrentItem(day);
  std::string out = "x";
  EXPECT_EQ(panel().GetSelectedFilePath(&out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(PanelTree, MenusByLevelAndNoneOnEmptySpaceOrADisk) {
  QTreeWidgetItem* day = day_item("idea0", "2014-05-19");
  QTreeWidgetItem* rec = child(day, "001")->child(0);
  EXPECT_EQ(rclick(rec), (std::vector<int>{ID_PANEL_COPY_TO, ID_PANEL_SYNC_PLAY, ID_PANEL_CUT_TO}));
  EXPECT_EQ(panel().SelectedPath(), "idea0/2014-05-19/001/10.00.00-10.10.00[R][@100][0].h264");
  EXPECT_EQ(panel().Tree()->currentItem(), rec);
  EXPECT_EQ(rclick(day), (std::vector<int>{ID_PANEL_COPY_TO, ID_PANEL_SYNC_PLAY}));
  EXPECT_EQ(panel().SelectedLevel(), kPanelDay);
  EXPECT_EQ(rclick(child(disk(), "idea0")), std::vector<int>{ID_PANEL_COPY_TO});
  EXPECT_TRUE(rclick(disk()).empty());
  EXPECT_EQ(panel().SelectedPath(), "");
  rclick(rec);
  EXPECT_TRUE(rclick(nullptr).empty());
  EXPECT_EQ(panel().SelectedPath(), "") << "a click on empty space clears the selected path";
}

TEST_F(PanelTree, SyncPlayFromARecordingFillsTheTableFromPaneZero) {
  // Channel 1's recording starts 10:00:00, channel 2's 10:00:03, channel 4's
  // 10:00:02, channel 3 has none; a second channel-2 recording at 10:00:05
  // matches 10:00:03 but not channel 1's 10:00:00.
  add(0, 1, day1_, 10, 0, 5, 600, 9000);
  QTreeWidgetItem* day = day_item("idea0", "2014-05-19");
  // From channel 2's recording: channels 1, 2 and 4 match.
  rclick(child(day, "002")->child(0), ID_PANEL_SYNC_PLAY);
  ASSERT_EQ(host_.sync_count, 3);
  EXPECT_EQ(host_.rounded, std::vector<int>{3});
  EXPECT_EQ(host_.sync_entries[0], "/mnt/idea0/2014-05-19/001/10.00.00-10.10.00[R][@100][0].h264");
  EXPECT_EQ(host_.sync_entries[2], "/mnt/idea0/2014-05-19/004/10.00.02-10.10.02[R][@100][0].h264");
  // Without channel 1's recording the first file found is entry 0, the
  // pane whose key frames the others wait for.
  std::filesystem::remove(mount_->HostPath("/mnt/idea0/2014-05-19/001/10.00.00-10.10.00[R][@100][0].h264"));
  rclick(child(day, "004")->child(0), ID_PANEL_SYNC_PLAY);
  ASSERT_EQ(host_.sync_count, 2);
  EXPECT_EQ(host_.sync_entries[0], "/mnt/idea0/2014-05-19/002/10.00.03-10.10.03[R][@100][0].h264");
  EXPECT_EQ(host_.sync_entries[1], "/mnt/idea0/2014-05-19/004/10.00.02-10.10.02[R][@100][0].h264");
  EXPECT_EQ(host_.sync_entries[2], "");
}

TEST_F(PanelTree, SyncPlayFromADayStopsAtTheFirstChannelWithoutRecordings) {
  QTreeWidgetItem* day = day_item("idea0", "2014-05-19");
  rclick(day, ID_PANEL_SYNC_PLAY);
  // Channel 3 has nothing that day: channel 4 is not searched.
  ASSERT_EQ(host_.sync_count, 2);
  EXPECT_EQ(host_.sync_entries[0], "/mnt/idea0/2014-05-19/001/10.00.00-10.10.00[R][@100][0].h264");
  EXPECT_EQ(host_.sync_entries[1], "/mnt/idea0/2014-05-19/002/10.00.03-10.10.03[R][@100][0].h264");
  // A day without channel 1 starts nothing; a channel node neither.
  host_.sync_count = -1;
  rclick(day_item("idea2", "2014-05-19"), ID_PANEL_SYNC_PLAY);
  rclick(child(day, "001"), ID_PANEL_SYNC_PLAY);
  EXPECT_EQ(host_.sync_count, -1);
}

TEST_F(PanelTree, CutAndCopyPauseThePlayingPanesAndResumeThem) {
  QTreeWidgetItem* day = day_item("idea0", "2014-05-19");
  QTreeWidgetItem* rec = child(day, "001")->child(0);
  std::vector<std::string> dialogs;
  seams_->runModal = [&](QDialog* d) {
    dialogs.push_back(d->metaObject()->className());
    if (auto* cut = qobject_cast<CDlgCutFile*>(d)) dialogs.back() += " " + cut->RecordingFile();
    return int(QDialog::Rejected);
  };
  rclick(rec, ID_PANEL_CUT_TO);
  EXPECT_EQ(dialogs, std::vector<std::string>{"CDlgCutFile /mnt/idea0/2014-05-19/001/10.00.00-10.10.00[R][@100][0].h264"});
  EXPECT_EQ(host_.events, (std::vector<std::string>{"pause", "resume 2"}));
  // Copy of the recording: the target dialog, cancelled.
  dialogs.clear();
  host_.events.clear();
  rclick(rec, ID_PANEL_COPY_TO);
  EXPECT_EQ(dialogs, std::vector<std::string>{"CDialogSaveTo"});
  EXPECT_EQ(host_.events, (std::vector<std::string>{"pause", "resume 2"}));
  // A channel whose files are all below 3000 KB collects nothing: no dialog.
  dialogs.clear();
  host_.events.clear();
  rclick(child(day, "001"), ID_PANEL_COPY_TO);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(host_.events.empty());
  // A recording that no longer opens is not cut.
  std::filesystem::remove(mount_->HostPath("/mnt/" + panel().RelativePath(rec)));
  rclick(rec, ID_PANEL_CUT_TO);
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(PanelTree, NoRecorderDiskAtTheStartIsSaidOnce) {
  pending_access_->drives = {};
  pending_access_->attached = 0;
  panel();
  QCoreApplication::processEvents();
  EXPECT_EQ(panel().Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{tr("NoDisk")});
  // A disk that comes later fills the tree without a further word.
  access_->attached = 1;
  access_->drives = {2};
  panel().OnHotPlugTimer(0);
  ASSERT_TRUE(panel_test::wait_for([&] { return access_->scans == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(panel().Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(messages().size(), 1u);
}

// With images named in RECFS_DISKS and none there, the message names the
// paths looked at and says that an image appearing there is picked up.
TEST_F(PanelTree, NoRecorderDiskInTheNamedImagesNamesThem) {
  const std::string a = dir_ + "images/a.img", b = dir_ + "images/b.img";
  setenv("RECFS_DISKS", (a + ":" + b).c_str(), 1);
  pending_access_->drives = {};
  pending_access_->attached = 0;
  panel();
  QCoreApplication::processEvents();
  unsetenv("RECFS_DISKS");
  const std::string said = QString::fromStdString(tr("NoDiskNamed"))
                               .arg(QString::fromStdString(a + ", " + b))
                               .toStdString();
  EXPECT_EQ(messages(), std::vector<std::string>{said});
  EXPECT_NE(said.find(a + ", " + b), std::string::npos);
  EXPECT_EQ(said.find("start Orvane again"), std::string::npos);
}

TEST_F(PanelTree, ThePollRebuildsOnlyWhenTheDiskCountChanges) {
  day_item("idea0", "2014-05-19");
  ASSERT_TRUE(disk()->isExpanded());
  panel().OnHotPlugTimer(0);
  panel().OnHotPlugTimer(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(access_->scans, 1);
  EXPECT_TRUE(disk()->isExpanded()) << "the poll touched the tree";
  // A second disk: one rebuild however often the poll runs before it.
  access_->attached = 2;
  access_->drives = {2, 5};
  panel().OnHotPlugTimer(0);
  panel().OnHotPlugTimer(0);
  EXPECT_EQ(access_->scans, 1) << "the poll rebuilt on its own thread";
  ASSERT_TRUE(panel_test::wait_for([&] { return access_->scans == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(access_->scans, 2);
  EXPECT_EQ(panel().DiskCount(), 2);
  EXPECT_EQ(panel().Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(panel().Tree()->topLevelItem(1)->text(0), "PhysicalDrive5");
  EXPECT_FALSE(disk()->isExpanded());
  // A count the scan does not confirm asks once, not every second.
  access_->attached = 3;
  for (int i = 0; i < 3; ++i) {
    panel().OnHotPlugTimer(0);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(access_->scans, 3);
}

TEST_F(PanelTree, TheEndStopsThePollAndWaitsForAPollInFlight) {
  panel_test::InfraRunning infra;
  panel();
  EXPECT_TRUE(panel().PollRunning());
  {
    std::lock_guard<std::mutex> g(access_->m);
    access_->hold = true;
  }
  {
    std::unique_lock<std::mutex> lk(access_->m);
    ASSERT_TRUE(access_->cv.wait_for(lk, std::chrono::seconds(30), [&] { return access_->in_poll; }));
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> g(access_->m);
    access_->hold = false;
    access_->cv.notify_all();
  });
  panel().OnDestroy();  // returns only once the poll has
  {
    std::lock_guard<std::mutex> g(access_->m);
    EXPECT_FALSE(access_->in_poll);
    EXPECT_FALSE(access_->hold);
  }
  release.join();
  EXPECT_FALSE(panel().PollRunning());
  const int polls = access_->polls;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(access_->polls, polls) << "a poll ran after the end";
}

}  // namespace
