// CRecordSearchDlg: the recordings panel, the left-hand column of the main
// window. One tree (control 1002) of the recorder disks found by the disk
// scan and, below every disk node, the partitions, days and channels of the
// recording calendar and the recordings of each channel's day.
//
// - Expanding a node fills two levels below it (a day node lists the
//   recordings of all its channels); a double click on a recording plays it
//   in the main window's selected pane; the right-click menu offers "CopyTo",
//   "SyncPlay" and "CutTo" by level (record_panel_rules.h). A channel whose
//   day holds more recordings than one listing takes (kPanelListMax) ends
//   with a row that says how many more are on the disk; that row is no
//   recording (level kPanelListEnd: no menu, nothing to play or select).
// - The "HotPlug" timer counts the recorder disks every second on a pooled
//   thread; when the count changes the panel scans again and rebuilds the
//   tree on its own thread. The poll is stopped, and a poll in flight waited
//   for, before the panel goes (OnDestroy, also called by the destructor).
// - After a scan, a message names the disks and partitions it could not
//   read whole (left out, or mounted as found), once: a rescan that finds
//   them again says nothing more.
// - Cut and copy pause the panes that play while their dialogs are open and
//   resume only those afterwards.
//
// Every call into the recording file system is made under the recorder-file
// lock; the panel touches widgets only on the user-interface thread.
#pragma once

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/panel/record_panel_rules.h"
#include "player/panel/recorder_access.h"

class CTimer;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// What the panel asks of the main window.
class IRecordPanelHost {
 public:
  virtual ~IRecordPanelHost() = default;
  // Plays the recording (full path under "/mnt") in the selected pane.
  virtual int PlayFile(const char* path) = 0;
  // Sets the pane count for a number of files (4, 9, 16, 25, 36 or 64).
  virtual void RoundWindowCount(int files) = 0;
  // Synchronised play of the first `count` entries of the table.
  virtual int PlayFiles(const char (*sync)[128], int count) = 0;
  // Pauses every pane that plays and answers them; ResumePanes resumes
  // those of them that are still paused.
  virtual std::vector<int> PausePlayingPanes() = 0;
  virtual void ResumePanes(const std::vector<int>& panes) = 0;
};

class CRecordSearchDlg : public QWidget {
  Q_OBJECT

 public:
  static constexpr uint32_t kPollMs = 1000;

  // Runs a popup menu at a global point and answers the chosen command (0
  // for none). Tests replace it.
  using MenuRunner = std::function<int(QMenu*, QPoint)>;
  // Runs the cut for a recording, or the copy for a node (tests replace
  // them; the defaults run the dialogs through the shell's modal seam).
  using CutRunner = std::function<void(const std::string& full_path, int32_t length)>;
  using CopyRunner = std::function<void(int level, const std::string& relative_path)>;

  // access: the recording file system (null: the real one). The panel
  // initialises itself at once: first scan, then the poll.
  explicit CRecordSearchDlg(IRecordPanelHost* host, QWidget* parent = nullptr,
                            std::unique_ptr<CRecorderAccess> access = nullptr);
  ~CRecordSearchDlg() override;

  // Partition-relative path of the selected recording node; empty (and 0)
  // when the selected item is not a recording.
  int GetSelectedFilePath(std::string* out) const;
  std::string GetSelectedFilePath() const;

  // Handlers (public for the main window and tests).
  int RefreshDiskList();
  void OnItemExpanding(QTreeWidgetItem* item);
  void OnDblClkTree(QTreeWidgetItem* item);
  void OnRClickTree(const QPoint& pos);
  void OnCommand(int command);
  void OnCopyTo();
  void OnSyncPlay();
  void OnCutTo();
  // Stops the poll and waits for a poll in flight. Runs once.
  void OnDestroy();
  int OnHotPlugTimer(int parameter);

  // The click state: path and level of the node hit by the last right click
  // or double click (empty when it hit no node).
  const std::string& SelectedPath() const { return m_selectedPath; }
  int SelectedLevel() const { return m_selectedLevel; }

  QTreeWidget* Tree() const { return m_tree; }
  int DiskCount() const { return m_diskCount.load(); }
  CRecorderAccess& Access() { return *m_access; }
  bool PollRunning() const;

  void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }
  void SetCutRunner(CutRunner runner) { m_cutRunner = std::move(runner); }
  void SetCopyRunner(CopyRunner runner) { m_copyRunner = std::move(runner); }

  // Item helpers for tests and the main window.
  static int Level(const QTreeWidgetItem* item);
  std::string ItemPath(const QTreeWidgetItem* item) const;
  std::string RelativePath(const QTreeWidgetItem* item) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 signals:
  // After every rebuild of the tree (tests wait on it).
  void diskListRefreshed(int disks);

 private:
  void OnInitDialog();
  void AddDiskRoot(int drive_number);
  // After a scan: a message naming what it could not read whole and no
  // earlier scan had named (UnreadParts), once.
  void TellUnread();
  bool ExpandNode(QTreeWidgetItem* item);
  void PrefillChildren(QTreeWidgetItem* item);
  // The day nodes of a partition node, the channel nodes of a day node;
  // with prefill, each new node is filled one level further.
  void AddPartitionDays(QTreeWidgetItem* partition_item, bool prefill);
  void AddDayChannels(QTreeWidgetItem* day_item, bool prefill);
  void ListChannelFiles(const std::string& item_path, QTreeWidgetItem* channel_item);
  // The last row of a channel: `more` recordings of its day are on the disk
  // past those one listing takes.
  void AddListEnd(QTreeWidgetItem* channel_item, size_t more);
  QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, const std::string& text, int level);
  static void DeleteChildren(QTreeWidgetItem* item);
  void SyncFromDay(const PanelPathFields& f);
  void SyncFromRecording(const PanelPathFields& f);
  // 1 and the name of the first match in the folder, 0 when nothing
  // matches, -1 when the folder holds no recording.
  int FirstMatch(const std::string& pattern, const PanelSyncRef& ref, std::string* name);
  void RunCut(const std::string& full_path, int32_t length);
  void RunCopy(int level, const std::string& relative_path);
  QIcon Icon(int index) const;

  IRecordPanelHost* m_host;
  std::unique_ptr<CRecorderAccess> m_access;
  QTreeWidget* m_tree = nullptr;
  std::vector<QIcon> m_images;
  std::atomic<int> m_diskCount{0};
  std::atomic<int> m_pollTrigger{-1};      // the count that asked for the pending rebuild
  std::atomic<bool> m_refreshPending{false};
  std::unique_ptr<CTimer> m_hotPlug;
  std::vector<std::string> m_unreadTold;  // what the last scan could not read whole
  std::string m_selectedPath;
  int m_selectedLevel = 0;
  bool m_destroyed = false;
  MenuRunner m_menuRunner;
  CutRunner m_cutRunner;
  CopyRunner m_copyRunner;
};

// The main window's pause and resume of its panes for the cut and copy
// dialogs, over the players: every pane whose player plays is paused and
// listed; afterwards only listed panes that are still paused resume.
class CPlayerManager;
std::vector<int> pause_playing_panes(CPlayerManager* players);
void resume_panes(CPlayerManager* players, const std::vector<int>& panes);
