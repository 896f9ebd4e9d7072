// The panel on built recorder disks names, once, what a scan could not read
// whole: a partition whose descriptor is refused (not mounted, never
// formatted) or contradicts its directory (mounted as found), a disk whose
// version block is damaged (read as found).  A
// sound disk, a blank disk and a rescan that finds the same disks again say
// nothing; a disk that comes with a partition unread is named; a sound disk
// put into the dock in place of a blank or power-cut one shows all it holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidget>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "player/language/init_language.h"
#include "player/panel/record_search_dlg.h"
#include "player/panel/tests/panel_test_support.h"
#include "player/players/tests/player_test_support.h"
#include "player/shell/ui_seams.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/mount_table.h"
#include "tests/support/disk_image_builder.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using orvane_test::DiskImage;
using orvane_test::PartitionSpec;

constexpr uint64_t kPart = 60'000;

// Two partitions with a recording each (channel 1 on partition 0, channel 2
// on partition 1), listed by the panel.
DiskImage two_partitions() {
  DiskImage img(2 * kPart);
  img.version();
  for (int i = 0; i < 2; ++i) {
    PartitionSpec& p = img.partition(i, kPart * i, kPart, 32);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 16, .channel = uint8_t(i),
                 .start_time = orvane_test::packed_time(2014, 5, 20, 10, 0, 0),
                 .end_time = orvane_test::packed_time(2014, 5, 20, 10, 10, 0), .end_length = 32, .stamp = false});
  }
  return img;
}

class PanelUnread : public ::testing::Test {
 protected:
  void SetUp() override {
    player_test::use_utc();
    player_test::reset_shared_values();
    dir_ = tmp_.path() + "/";
    panel_test::use_program_dir(dir_);
    seams_ = std::make_unique<ScopedUiSeams>();

    two_partitions().write(dir_ + "sound.img");
    DiskImage word = two_partitions();
    word.part(1).desc_u32(orvane_test::desc::sec_per_clus, 0);
    word.write(dir_ + "word.img");
    word.write(dir_ + "word2.img");
    DiskImage version = two_partitions();
    version.version("VYR0.4", '\xFF', 'Y');
    version.write(dir_ + "version.img");
    // Partition 1's index area one sector late (not mounted), or its write
    // position below its reserved clusters (mounted as found).
    DiskImage index = two_partitions();
    index.part(1).desc_u32(orvane_test::desc::index_off, index.part(1).layout().index_off + 1);
    index.write(dir_ + "index.img");
    DiskImage behind = two_partitions();
    behind.part(1).current_cluster(1);
    behind.write(dir_ + "behind.img");
    DiskImage blank(2 * kPart);
    blank.version("VYR", '\0', '\0');
    blank.write(dir_ + "blank.img");
  }
  void TearDown() override {
    unsetenv("RECFS_DISKS");
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      vyr_host_reset();
      for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
    }
    seams_.reset();
    SetProgramDirForTest("");
    CInitLanguage::ReleaseInstance();
    player_test::reset_shared_values();
  }

  void use(const std::vector<std::string>& images) {
    std::string drives;
    for (const std::string& i : images) drives += (drives.empty() ? "" : ":") + dir_ + i;
    setenv("RECFS_DISKS", drives.c_str(), 1);
  }
  // The messages that name these parts: none for none.
  static std::vector<std::string> said(const QStringList& parts) {
    if (parts.isEmpty()) return {};
    return {QString::fromStdString(CInitLanguage::Instance()->Translate("PartsNotRead"))
                .arg(QStringLiteral("\n") + parts.join(QStringLiteral("\n")))
                .toStdString()};
  }
  // Lets the panel's queued work run, with the hot plug's count once a
  // second on the runtime library's timer and any rescan that count starts
  // (it may come before or after the test's own): at least past one count,
  // and until `want` was said (at most ten seconds).
  void settle(const std::vector<std::string>& want) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000 && (t.elapsed() < 1500 || messages() != want)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(10);
    }
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& m : seams_->messages) out.push_back(m.text.toStdString());
    return out;
  }
  // The partition nodes below the first disk node.
  static QStringList partitions(CRecordSearchDlg& panel) {
    QStringList out;
    if (panel.Tree()->topLevelItemCount() == 0) return out;
    QTreeWidgetItem* disk = panel.Tree()->topLevelItem(0);
    disk->setExpanded(true);
    for (int i = 0; i < disk->childCount(); ++i) out << disk->child(i)->text(0);
    return out;
  }

  // Each path from the first disk node down to a node without children (a
  // recording, or a channel none of whose recordings the panel lists), as
  // "idea0/2014-05-20/001", each level expanded as a user opens it.
  static QStringList leaf_paths(CRecordSearchDlg& panel) {
    QStringList out;
    if (panel.Tree()->topLevelItemCount() > 0) leaves(panel.Tree()->topLevelItem(0), QString(), &out);
    return out;
  }
  static void leaves(QTreeWidgetItem* item, const QString& path, QStringList* out) {
    item->setExpanded(true);
    if (item->childCount() == 0 && !path.isEmpty()) *out << path;
    for (int i = 0; i < item->childCount(); ++i)
      leaves(item->child(i), path + (path.isEmpty() ? "" : "/") + item->child(i)->text(0), out);
  }

  player_test::TempDir tmp_;
  std::string dir_;
  std::unique_ptr<ScopedUiSeams> seams_;
  panel_test::InfraRunning infra_;
  panel_test::RecordingHost host_;
};

TEST_F(PanelUnread, NamesOncePerScanWhatCouldNotBeReadAndNothingOfASoundOrBlankDisk) {
  const struct {
    const char* image;
    QStringList named;       // empty: no message
    QStringList partitions;  // the first disk's partition nodes
  } cases[] = {
      {"sound.img", {}, {"idea0", "idea1"}},
      {"blank.img", {}, {}},
      {"word.img", {"PhysicalDrive0/idea1"}, {"idea0"}},
      {"version.img", {"PhysicalDrive0"}, {"idea0", "idea1"}},
      {"index.img", {"PhysicalDrive0/idea1"}, {"idea0"}},
      {"behind.img", {"PhysicalDrive0/idea1"}, {"idea0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    seams_->messages.clear();
    use({c.image});
    CRecordSearchDlg panel(&host_);
    settle(said(c.named));
    EXPECT_EQ(messages(), said(c.named));
    EXPECT_EQ(partitions(panel).join(' ').toStdString(), c.partitions.join(' ').toStdString());
    panel.OnDestroy();
  }
}

TEST_F(PanelUnread, ARescanNamesOnlyADiskThatCameWithAPartitionUnread) {
  use({"word.img"});
  CRecordSearchDlg panel(&host_);
  settle(said({"PhysicalDrive0/idea1"}));
  ASSERT_EQ(messages(), said({"PhysicalDrive0/idea1"}));
  // Rescans as the hot plug makes them, each after the disks changed.
  const struct {
    std::vector<std::string> images;
    QStringList named;  // what the rescan names
  } rescans[] = {
      {{"word.img", "sound.img"}, {}},                                // the same disk state: nothing again
      {{"word.img", "sound.img", "word2.img"}, {"PhysicalDrive2/idea1"}},  // a new disk
      {{"sound.img"}, {}},                                            // the damaged disks gone
      {{"sound.img", "word.img"}, {"PhysicalDrive1/idea1"}},          // one of them back
  };
  for (const auto& r : rescans) {
    SCOPED_TRACE(r.images.size());
    seams_->messages.clear();
    use(r.images);
    panel.RefreshDiskList();
    settle(said(r.named));
    EXPECT_EQ(messages(), said(r.named));
  }
  panel.OnDestroy();
}

// One dock: the same drive (one image, renamed away and back, its bytes
// rewritten in place: the same inode) holds a blank disk or one left open by
// a power loss, then a sound disk, each found by the hot plug.  The sound
// disk shows every partition, day and channel it shows when read on its own
// and nothing is said, whatever was formatted or repaired in memory for the
// disk before it.
TEST_F(PanelUnread, ASoundDiskInTheDockAfterABlankOrOpenOneShowsAllItsRecordings) {
  // Left open by a power loss: partition 0's second recording still being
  // written, its descriptor saved a cluster in and not marked clean.
  DiskImage open = two_partitions();
  const uint32_t rev = open.part(0).layout().rev_clus;
  open.part(0)
      .recording({.first_cluster = rev + 16, .clusters = 3, .channel = 0,
                  .start_time = orvane_test::packed_time(2014, 5, 20, 11, 0, 0),
                  .end_time = orvane_test::packed_time(2014, 5, 20, 11, 5, 0), .open = true, .stamp = false})
      .status(0)
      .current_cluster(rev + 1);
  open.write(dir_ + "open.img");
  // The sound disk: a recording more on partition 0, past those of the
  // open disk.
  DiskImage later = two_partitions();
  later.part(0).recording({.first_cluster = rev + 20, .clusters = 16, .channel = 2,
                           .start_time = orvane_test::packed_time(2014, 5, 20, 12, 0, 0),
                           .end_time = orvane_test::packed_time(2014, 5, 20, 12, 10, 0), .end_length = 32,
                           .stamp = false});
  later.write(dir_ + "later.img");
  use({"later.img"});
  QStringList sound;
  {
    CRecordSearchDlg panel(&host_);
    sound = leaf_paths(panel);
    panel.OnDestroy();
  }
  ASSERT_EQ(sound.size(), 3) << sound.join(' ').toStdString();
  const std::string dock = dir_ + "dock.img", away = dir_ + "away.img";
  auto inode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ino_t drive = 0;
  for (const char* before : {"blank.img", "open.img"}) {
    SCOPED_TRACE(before);
    seams_->messages.clear();
    std::filesystem::copy_file(dir_ + before, dock, std::filesystem::copy_options::overwrite_existing);
    if (drive == 0) drive = inode(dock);
    ASSERT_EQ(inode(dock), drive) << "the same drive throughout";
    use({"dock.img"});
    CRecordSearchDlg panel(&host_);
    ASSERT_EQ(panel.DiskCount(), 1);
    // Pulled from the dock, and the sound disk put in.
    std::filesystem::rename(dock, away);
    ASSERT_TRUE(panel_test::wait_for([&] { return panel.DiskCount() == 0; }));
    later.write(away);
    std::filesystem::rename(away, dock);
    ASSERT_EQ(inode(dock), drive);
    ASSERT_TRUE(panel_test::wait_for([&] { return panel.DiskCount() == 1; }));
    settle({});
    EXPECT_EQ(leaf_paths(panel).join(' ').toStdString(), sound.join(' ').toStdString());
    EXPECT_EQ(messages(), std::vector<std::string>{});
    panel.OnDestroy();
  }
}

}  // namespace
