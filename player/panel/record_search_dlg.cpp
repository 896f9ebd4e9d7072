/*
 * Shows the recorder's disks as a lazily built tree of disk, partition, day, channel and recording
 * nodes, filled from the access object's calendar and day listings, and runs the tree's double
 * click and context menu commands. Expanding a node rebuilds its children and prefills the level
 * below, so those children show expand arrows. A hot-plug timer compares disk counts and posts a
 * rebuild as a queued call. The click handlers set m_selectedPath and m_selectedLevel, which the
 * copy, cut and synchronised play commands then read; the player file system is entered under
 * g_playerMutex.
 */
#include "player/panel/record_search_dlg.h"

#include <QBitmap>
#include <QCursor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "infra/src/infra_delegate.h"
#include "infra/src/infra_timer.h"
#include "platform/post/post_queued.h"
#include "player/copy/copy_dialogs.h"
#include "player/copy/copy_job.h"
#include "player/cut/dlg_cut_file.h"
#include "player/players/player_manager.h"
#include "player/players/player_shared.h"
#include "player/shell/ui_seams.h"
#include "player/stream/stream_frame.h"
#include "recfs/mount/fs_file.h"

namespace {

// Each item's level is kept under this role in column 0, and Level() reads it back.
constexpr int kLevelRole = Qt::UserRole;

// The six images of the tree, 16 x 15 each, drawn on magenta, which the
// mask takes out: 0 disk, 1 disk (not shown), 2 recording, 3 (not shown),
// 4 closed folder, 5 open folder.
std::vector<QIcon> make_images() {
  // Six icons of 16 x 15 side by side make the 96-pixel width.
  QImage strip(96, 15, QImage::Format_RGB32);
  strip.fill(QColor(255, 0, 255));
  QPainter p(&strip);
  auto disk = [&](int x, QColor body) {
    p.fillRect(x + 1, 4, 14, 8, body);
    p.setPen(QColor(64, 64, 64));
    p.drawRect(x + 1, 4, 13, 7);
    p.fillRect(x + 11, 9, 2, 1, QColor(0, 200, 0));
  };
  disk(0, QColor(192, 192, 192));
  disk(16, QColor(160, 190, 230));
  // A recording: a strip of film.
  p.fillRect(33, 2, 12, 12, QColor(40, 40, 40));
  for (int y = 3; y < 13; y += 3) {
    p.fillRect(34, y, 1, 1, Qt::white);
    p.fillRect(43, y, 1, 1, Qt::white);
  }
  p.fillRect(36, 5, 6, 6, QColor(90, 160, 230));
  p.fillRect(49, 2, 12, 12, QColor(128, 128, 128));
  // Folders, closed and open.
  auto folder = [&](int x, bool open) {
    p.fillRect(x + 1, 3, 6, 2, QColor(200, 160, 40));
    p.fillRect(x + 1, 5, 14, 8, QColor(240, 200, 80));
    p.setPen(QColor(150, 110, 20));
    p.drawRect(x + 1, 5, 13, 7);
    if (open) p.fillRect(x + 3, 8, 12, 5, QColor(255, 230, 140));
  };
  folder(64, false);
  folder(80, true);
  p.end();
  // Every magenta pixel becomes transparent in each cut-out icon.
  const QBitmap mask = QBitmap::fromImage(strip.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor));
  QPixmap all = QPixmap::fromImage(strip);
  all.setMask(mask);
  std::vector<QIcon> icons;
  // Icon i is the 16-pixel column starting at x = i * 16, in the order listed above.
  for (int i = 0; i < 6; ++i) icons.emplace_back(all.copy(i * 16, 0, 16, 15));
  return icons;
}

std::vector<std::string> texts_to_top(const QTreeWidgetItem* item) {
  std::vector<std::string> texts;
  for (const QTreeWidgetItem* i = item; i != nullptr; i = i->parent())
    texts.insert(texts.begin(), i->text(0).toStdString());
  return texts;
}

}  // namespace

// ------------------------------------------------------------ panes

std::vector<int> pause_playing_panes(CPlayerManager* players) {
  // Only panes in state 1 whose pause succeeded are returned, so resume_panes touches only panes
  // that this call paused.
  std::vector<int> paused;
  if (players == nullptr) return paused;
  for (int i = 0; i < CPlayerManager::kPlayerCount; ++i) {
    if (players->GetState(i) == 1 && players->Pause(i, 1)) paused.push_back(i);
  }
  return paused;
}

void resume_panes(CPlayerManager* players, const std::vector<int>& panes) {
  if (players == nullptr) return;
  for (int i : panes) {
    // A pane is resumed only if it is still in state 2; one whose state changed in the meantime is
    // left alone.
    if (players->GetState(i) == 2) players->Pause(i, 0);
  }
}

// ------------------------------------------------------------ panel

CRecordSearchDlg::CRecordSearchDlg(IRecordPanelHost* host, QWidget* parent, std::unique_ptr<CRecorderAccess> access)
    : QWidget(parent), m_host(host), m_access(access ? std::move(access) : std::make_unique<CRecorderAccess>()) {
  setObjectName(QStringLiteral("RecordSearchDlg"));
  SetControlId(this, 130);
  m_tree = new QTreeWidget(this);
  SetControlId(m_tree, IDC_PANEL_TREE);
  m_tree->setHeaderHidden(true);
  m_tree->setRootIsDecorated(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_tree->setIconSize(QSize(16, 15));
  // The tree fills the widget, and resizeEvent keeps it that way.
  m_tree->setGeometry(rect());
  // itemExpanded fires after the node opens; OnItemExpanding fills it then and closes it again
  // when there is nothing to show.
  connect(m_tree, &QTreeWidget::itemExpanded, this, &CRecordSearchDlg::OnItemExpanding);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { OnDblClkTree(item); });
  connect(m_tree, &QWidget::customContextMenuRequested, this, &CRecordSearchDlg::OnRClickTree);
  // Called last because it fills the tree and uses the access object, both set up above.
  OnInitDialog();
}

CRecordSearchDlg::~CRecordSearchDlg() { OnDestroy(); }

void CRecordSearchDlg::OnInitDialog() {
  m_images = make_images();
  RefreshDiskList();
  if (m_diskCount.load() == 0) {
    // Said once the window is up (an empty tree alone says nothing); the
    // hot plug fills the tree when a disk comes. Drives named in
    // RECFS_DISKS are named back, as the places looked at.
    const std::vector<std::string> named = m_access->NamedDrives();
    QString text = TrKey("NoDisk");
    if (!named.empty()) {
      QStringList paths;
      for (const std::string& p : named) paths << QString::fromLocal8Bit(p.c_str());
      text = TrKey("NoDiskNamed").arg(paths.join(QStringLiteral(", ")));
    }
    // Posted so the message box appears after the constructor returns, once the window is up.
    PostQueued(this, [this, text] { ShowMessage(this, text); });
  }
  m_hotPlug = std::make_unique<CTimer>("HotPlug");
  // Started after the first scan, so the first poll compares against the disks already counted.
  // kPollMs serves as both the first delay and the period.
  m_hotPlug->Start(CDelegate::Bind(&CRecordSearchDlg::OnHotPlugTimer, this), kPollMs, kPollMs, 0, 0);
}

void CRecordSearchDlg::OnDestroy() {
  // The flag makes the body run only once when OnDestroy is called before the destructor calls it
  // again.
  if (m_destroyed) return;
  m_destroyed = true;
  if (m_hotPlug) {
    // No poll runs after this: a rebuild it asked for is dropped with the
    // panel (queued calls to a deleted object are discarded).
    m_hotPlug->StopAndWait();
    m_hotPlug.reset();
  }
}

bool CRecordSearchDlg::PollRunning() const { return m_hotPlug && m_hotPlug->IsStarted(); }

void CRecordSearchDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_tree->setGeometry(rect());
}

QIcon CRecordSearchDlg::Icon(int index) const {
  // An out-of-range index, including the -1 that panel_images gives a list-end row, yields an
  // empty icon.
  return index >= 0 && size_t(index) < m_images.size() ? m_images[size_t(index)] : QIcon();
}

int CRecordSearchDlg::Level(const QTreeWidgetItem* item) {
  // A null item gives -1, which matches no level.
  return item == nullptr ? -1 : item->data(0, kLevelRole).toInt();
}

std::string CRecordSearchDlg::ItemPath(const QTreeWidgetItem* item) const {
  return panel_item_path(texts_to_top(item));
}

std::string CRecordSearchDlg::RelativePath(const QTreeWidgetItem* item) const {
  return panel_relative_path(texts_to_top(item));
}

// ------------------------------------------------------------ disk list

int CRecordSearchDlg::RefreshDiskList() {
  // Clearing drops every expanded node; the tree comes back with collapsed disk roots only.
  m_tree->clear();
  const int result = m_access->Scan();
  const std::vector<int> drives = m_access->DriveNumbers();
  // The count is stored before the roots are added, so a poll from this point compares against the
  // new count.
  m_diskCount.store(int(drives.size()));
  for (int drive : drives) AddDiskRoot(drive);
  // Cleared only after the rebuild, so a further change of count can ask for the next one.
  m_refreshPending.store(false);
  TellUnread();
  emit diskListRefreshed(int(drives.size()));
  return result;
}

void CRecordSearchDlg::TellUnread() {
  // Said once for each: a rescan that finds the same disks unread says
  // nothing again; a disk that comes with a partition unread is told.
  const std::vector<std::string> now = m_access->UnreadParts();
  QStringList fresh;
  for (const std::string& name : now)
    if (std::find(m_unreadTold.begin(), m_unreadTold.end(), name) == m_unreadTold.end())
      fresh << QString::fromStdString(name);
  // The list told is replaced by the current one. Told {A} and now {A, B} reports only B; a
  // partition that disappears and returns is reported again.
  m_unreadTold = now;
  if (fresh.isEmpty()) return;
  const QString text = TrKey("PartsNotRead").arg(QStringLiteral("\n") + fresh.join(QStringLiteral("\n")));
  PostQueued(this, [this, text] { ShowMessage(this, text); });
}

void CRecordSearchDlg::AddDiskRoot(int drive_number) {
  auto* disk = new QTreeWidgetItem(m_tree);
  disk->setText(0, QString::fromStdString(panel_disk_text(drive_number)));
  disk->setIcon(0, Icon(0));
  disk->setData(0, kLevelRole, kPanelDisk);
  // The placeholder gives the disk root an expand arrow before anything is read; OnItemExpanding
  // deletes it when the disk opens.
  auto* placeholder = new QTreeWidgetItem(disk);
  placeholder->setIcon(0, Icon(4));
  placeholder->setData(0, kLevelRole, 0);
}

int CRecordSearchDlg::OnHotPlugTimer(int) {
  const int n = m_access->CountDisks();
  // Equal counts mean nothing changed since the last rebuild.
  if (n == m_diskCount.load()) {
    // Resetting the trigger lets a later change to a count seen before ask again.
    m_pollTrigger.store(-1);
    return 0;
  }
  // One rebuild per change of the count: a count that the scan does not
  // confirm (a disk that went again meanwhile) does not rescan every second.
  if (n == m_pollTrigger.load() || m_refreshPending.exchange(true)) return 0;
  m_pollTrigger.store(n);
  PostQueued(this, [this] { RefreshDiskList(); });
  return 0;
}

// ------------------------------------------------------------ tree

QTreeWidgetItem* CRecordSearchDlg::InsertItem(QTreeWidgetItem* parent, const std::string& text, int level) {
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, QString::fromStdString(text));
  // The panel keeps its width: a name cut off at its edge shows whole here.
  item->setToolTip(0, item->text(0));
  const PanelImages images = panel_images(level);
  QIcon icon = Icon(images.image);
  // A separate selected pixmap is added only when the two images differ, for example a closed
  // folder (4) that shows open (5) when selected.
  if (images.selected != images.image) icon.addPixmap(Icon(images.selected).pixmap(16, 15), QIcon::Selected);
  item->setIcon(0, icon);
  item->setData(0, kLevelRole, level);
  return item;
}

void CRecordSearchDlg::DeleteChildren(QTreeWidgetItem* item) {
  // Children are detached first and then deleted, so the item never holds pointers to deleted
  // children.
  const QList<QTreeWidgetItem*> children = item->takeChildren();
  qDeleteAll(children);
}

void CRecordSearchDlg::OnItemExpanding(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // Only a root disk node loses its children on each expansion, which removes the placeholder
  // before the partitions are added again. A placeholder also has level 0, but it has a parent.
  if (item->parent() == nullptr && Level(item) == kPanelDisk) DeleteChildren(item);
  if (!ExpandNode(item)) item->setExpanded(false);
}

bool CRecordSearchDlg::ExpandNode(QTreeWidgetItem* item) {
  switch (Level(item)) {
    case kPanelDisk: {
      // Bit p of partition_mask shows partition p. Each partition is prefilled so its days exist
      // and show arrows.
      const uint32_t mask = m_access->Calendar().partition_mask;
      for (unsigned p = 0; p < kCalendarPartitions; ++p) {
        if ((mask >> p) & 1u) PrefillChildren(InsertItem(item, panel_partition_text(p), kPanelPartition));
      }
      return true;
    }
    case kPanelPartition:
      // Partitions and days are rebuilt on every expansion with prefill, so each newly made child
      // gets its own children as well.
      DeleteChildren(item);
      AddPartitionDays(item, true);
      return true;
    case kPanelDay:
      DeleteChildren(item);
      AddDayChannels(item, true);
      return true;
    case kPanelChannel:
      // A channel's recordings were listed when it was prefilled, so expanding it does not list
      // them again.
      return true;
    default:
      return false;
  }
}

void CRecordSearchDlg::PrefillChildren(QTreeWidgetItem* item) {
  switch (Level(item)) {
    case kPanelPartition:
      AddPartitionDays(item, false);
      break;
    case kPanelDay:
      AddDayChannels(item, false);
      break;
    case kPanelChannel:
      ListChannelFiles(ItemPath(item), item);
      break;
    default:
      break;
  }
}

void CRecordSearchDlg::AddPartitionDays(QTreeWidgetItem* item, bool prefill) {
  unsigned p = 0;
  // The partition number is read back from the node text, so this depends on
  // panel_partition_text's layout; a number outside the calendar adds nothing.
  if (std::sscanf(item->text(0).toStdString().c_str(), "idea%2u", &p) != 1 || p >= kCalendarPartitions) return;
  const RecordCalendar& cal = m_access->Calendar();
  for (unsigned y = 0; y < kCalendarYears; ++y)
    for (unsigned m = 0; m < 12; ++m)
      for (unsigned d = 0; d < 31; ++d)
        if (cal.days[p][y][m][d] != 0) {
          // Calendar indices count from 2000 and from zero: y = 14, m = 4, d = 18 gives
          // "2014-05-19".
          QTreeWidgetItem* day = InsertItem(item, panel_day_text(y + 2000, m + 1, d + 1), kPanelDay);
          if (prefill) PrefillChildren(day);
        }
}

void CRecordSearchDlg::AddDayChannels(QTreeWidgetItem* item, bool prefill) {
  // The partition comes from the parent's text, so a day node with no parent adds nothing.
  if (item->parent() == nullptr) return;
  unsigned p = 0, year = 0, month = 0, day = 0;
  if (std::sscanf(item->parent()->text(0).toStdString().c_str(), "idea%2u", &p) != 1) return;
  if (std::sscanf(item->text(0).toStdString().c_str(), "%4u-%2u-%2u", &year, &month, &day) != 3) return;
  const uint32_t channels = record_calendar_channels(m_access->Calendar(), p, year, month, day);
  // Bit c marks channel folder c + 1, so bit 0 shows "001".
  for (unsigned c = 0; c < 31; ++c) {
    if (((channels >> c) & 1u) == 0) continue;
    QTreeWidgetItem* channel = InsertItem(item, panel_channel_text(c + 1), kPanelChannel);
    if (prefill) PrefillChildren(channel);
  }
}

void CRecordSearchDlg::ListChannelFiles(const std::string& item_path, QTreeWidgetItem* channel_item) {
  const PanelPathFields f = panel_parse_path(item_path);
  // At least partition, date and channel must parse; a zero channel or a year outside 2000..2063
  // lists nothing.
  if (f.fields < 5 || f.channel == 0 || f.year < 2000 || f.year > 2063) return;
  const std::string folder = panel_channel_folder(f.partition, f.year, f.month, f.day, f.channel);
  const PackedDateTime day = vyr_time_make(f.year - 2000, f.month, f.day, 0, 0, 0);
  std::vector<VyrFileInfo> records;
  // The listing takes the 0-based channel; the returned count is the number of records beyond
  // those returned, which the list-end row reports.
  const size_t more = m_access->DayRecordings(f.partition, f.channel - 1, day, &records);
  player_trace("%s fileNum =%d ", folder.c_str(), int(records.size()));
  for (const VyrFileInfo& r : records) {
    if (!panel_accept_record(r, f.partition, f.channel)) continue;
    const std::string name = panel_record_name(r);
    const std::string path = folder + name;
    bool opened = false;
    {
      // Each file is opened once under the player mutex, and a recording appears only if it opens.
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      CFSFile file;
      opened = file.Open(path.c_str(), CFSFile::modeRead);
      file.Close();
    }
    if (opened)
      InsertItem(channel_item, name, kPanelRecording);
    else
      player_trace("%s open failed", path.c_str());
  }
  if (more > 0) AddListEnd(channel_item, more);
}

void CRecordSearchDlg::AddListEnd(QTreeWidgetItem* channel_item, size_t more) {
  // Says where the listing stopped. It is no recording: it cannot be
  // selected or dragged, opens no menu, and a double click plays nothing;
  // copying the channel or the day still takes every recording of the
  // folder, these too.
  QTreeWidgetItem* row =
      InsertItem(channel_item,
                 TrKey("Panel.MoreOnDisk").arg(qulonglong(more)).arg(kPanelListMax).toStdString(),
                 kPanelListEnd);
  // Without the selectable and drag flags, the row cannot become current, so the right click and
  // double click handlers that check the level ignore it.
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
  QFont font = row->font(0);
  font.setItalic(true);
  row->setFont(0, font);
  row->setForeground(0, m_tree->palette().brush(QPalette::Disabled, QPalette::Text));
}

// ------------------------------------------------------------ clicks

int CRecordSearchDlg::GetSelectedFilePath(std::string* out) const {
  out->clear();
  QTreeWidgetItem* item = m_tree->currentItem();
  if (item == nullptr || Level(item) != kPanelRecording) return 0;
  *out = RelativePath(item);
  // An empty path, when no ancestor text contains "ide", counts as no selection.
  return out->empty() ? 0 : 1;
}

std::string CRecordSearchDlg::GetSelectedFilePath() const {
  std::string path;
  GetSelectedFilePath(&path);
  return path;
}

void CRecordSearchDlg::OnDblClkTree(QTreeWidgetItem* item) {
  // Cleared first, so a double click on anything other than a recording leaves no old path for a
  // later command.
  m_selectedPath.clear();
  if (item == nullptr || Level(item) != kPanelRecording) return;
  m_selectedPath = RelativePath(item);
  m_selectedLevel = kPanelRecording;
  // The host gets "/mnt/" plus the relative path, cut to 127 characters.
  if (!m_selectedPath.empty() && m_host != nullptr) m_host->PlayFile(panel_play_path(m_selectedPath).c_str());
}

void CRecordSearchDlg::OnRClickTree(const QPoint& pos) {
  m_selectedPath.clear();
  QTreeWidgetItem* item = m_tree->itemAt(pos);
  if (item == nullptr) return;
  // Making the clicked item current lets GetSelectedFilePath, used by synchronised play, see it.
  m_tree->setCurrentItem(item);
  const int level = Level(item);
  // The placeholder below a disk node has level 0 like the disk node.
  const std::vector<PanelMenuItem> items = panel_menu_items(level);
  // Disk, placeholder and list-end rows open no menu, and the selected path stays cleared.
  if (items.empty()) return;
  m_selectedLevel = level;
  m_selectedPath = RelativePath(item);
  QMenu menu(this);
  for (const PanelMenuItem& i : items) {
    QAction* a = menu.addAction(TrKey(i.key));
    a->setData(i.command);
    a->setObjectName(QStringLiteral("cmd%1").arg(i.command));
  }
  const QPoint global = m_tree->viewport()->mapToGlobal(pos);
  int command = 0;
  // When set, m_menuRunner stands in for exec and returns the chosen command, or 0 for none.
  if (m_menuRunner) {
    command = m_menuRunner(&menu, global);
  } else if (QAction* chosen = menu.exec(global)) {
    command = chosen->data().toInt();
  }
  if (command != 0) OnCommand(command);
}

void CRecordSearchDlg::OnCommand(int command) {
  switch (command) {
    case ID_PANEL_COPY_TO:
      OnCopyTo();
      break;
    case ID_PANEL_SYNC_PLAY:
      OnSyncPlay();
      break;
    case ID_PANEL_CUT_TO:
      OnCutTo();
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ cut and copy

void CRecordSearchDlg::OnCutTo() {
  if (m_selectedLevel != kPanelRecording || m_selectedPath.empty()) return;
  const std::string full = "/mnt/" + m_selectedPath;
  int64_t length = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    CFSFile file;
    if (file.Open(full.c_str(), CFSFile::modeRead)) {
      length = file.GetLength();
      file.Close();
    }
  }
  // A file that does not open, is empty, or is longer than INT32_MAX bytes is not cut.
  if (length <= 0 || length > INT32_MAX) return;
  if (m_cutRunner) {
    m_cutRunner(full, int32_t(length));
    return;
  }
  RunCut(full, int32_t(length));
}

void CRecordSearchDlg::RunCut(const std::string& full_path, int32_t length) {
  CUT_FILE_INFO info{};
  // info is zero-initialised and strncpy copies at most size - 1 bytes, so the path stays
  // terminated even when it is cut.
  std::strncpy(info.path, full_path.c_str(), sizeof info.path - 1);
  info.length = length;
  // Playing panes are paused before the modal dialog and resumed only after the dialog has been
  // destroyed.
  const std::vector<int> paused = m_host ? m_host->PausePlayingPanes() : std::vector<int>();
  {
    CDlgCutFile dialog(&info, nullptr);
    RunModal(&dialog);
  }
  if (m_host) m_host->ResumePanes(paused);
}

void CRecordSearchDlg::OnCopyTo() {
  // Only partition, day, channel and recording levels can be copied.
  if (m_selectedLevel < kPanelPartition || m_selectedLevel > kPanelRecording || m_selectedPath.empty()) return;
  if (m_copyRunner) {
    m_copyRunner(m_selectedLevel, m_selectedPath);
    return;
  }
  RunCopy(m_selectedLevel, m_selectedPath);
}

void CRecordSearchDlg::RunCopy(int level, const std::string& relative_path) {
  COPY_FILE_JOB job;
  collect_copy_job(level, relative_path, m_access->Calendar(), &job);
  // An empty job returns before any pane is paused.
  if (job.paths.empty()) return;
  const std::vector<int> paused = m_host ? m_host->PausePlayingPanes() : std::vector<int>();
  run_copy_dialogs(job);
  if (m_host) m_host->ResumePanes(paused);
}

// ------------------------------------------------------------ synchronised play

int CRecordSearchDlg::FirstMatch(const std::string& pattern, const PanelSyncRef& ref, std::string* name) {
  // The whole search holds the mutex, including every FindNextFile.
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  CFSFileFind finder;
  bool more = finder.FindFile(pattern.c_str());
  // Returns -1 when the pattern finds no file, 0 when files exist but none matches, and 1 with the
  // first match in the finder's order.
  if (!more) return -1;
  for (; more; more = finder.FindNextFile()) {
    const std::string candidate = finder.GetFileName();
    if (panel_sync_match(candidate, ref)) {
      *name = candidate;
      return 1;
    }
  }
  return 0;
}

void CRecordSearchDlg::OnSyncPlay() {
  const PanelPathFields f = panel_parse_path(m_selectedPath);
  // A day needs the partition and the date, which are the first four fields.
  if (m_selectedLevel == kPanelDay && f.fields >= 4) {
    SyncFromDay(f);
  } else if (m_selectedLevel == kPanelRecording) {
    std::string path;
    // The path is read again from the current item, which the right click made current.
    GetSelectedFilePath(&path);
    const PanelPathFields r = panel_parse_path(path);
    // All 11 fields, start and end time included, must parse for a recording to serve as the
    // reference.
    if (r.fields == 11) SyncFromRecording(r);
  }
}

void CRecordSearchDlg::SyncFromDay(const PanelPathFields& f) {
  // The recordings of channel 1 that day, in the finder's order, are the
  // references; the first reference that any channel matches decides.
  std::vector<std::string> references;
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    CFSFileFind finder;
    const std::string pattern = panel_channel_folder(f.partition, f.year, f.month, f.day, 1) + "*";
    for (bool more = finder.FindFile(pattern.c_str()); more; more = finder.FindNextFile())
      references.push_back(finder.GetFileName());
  }
  PanelSyncTable table;
  for (const std::string& reference : references) {
    PanelSyncRef ref;
    if (!panel_sync_reference(reference, &ref)) continue;
    // The table is cleared for each reference, so matches for a reference that failed never carry
    // over.
    table.clear();
    for (unsigned c = 1; c <= kPanelSyncChannels; ++c) {
      const std::string pattern = panel_channel_folder(f.partition, f.year, f.month, f.day, c) + "*";
      std::string name;
      const int found = FirstMatch(pattern, ref, &name);
      // A channel without any recording that day ends the search.
      if (found < 0) break;
      // A channel with recordings but no match adds nothing. Entries follow channel order, so the
      // lowest matching channel takes pane 0.
      if (found > 0) table.add(f.partition, f.year, f.month, f.day, c, name);
    }
    if (table.count > 0) {
      if (m_host) {
        // The pane count is set from the number of matched files before they are handed over to
        // play.
        m_host->RoundWindowCount(table.count);
        m_host->PlayFiles(table.entries, table.count);
      }
      return;
    }
  }
}

void CRecordSearchDlg::SyncFromRecording(const PanelPathFields& f) {
  PanelSyncRef ref;
  ref.hour = f.start_hour;
  ref.minute = f.start_minute;
  ref.second = f.start_second;
  PanelSyncTable table;
  // Unlike the day search, every channel from 1 to 31 is tried: an empty channel and an unmatched
  // channel are both skipped.
  for (unsigned c = 1; c <= kPanelSyncChannels; ++c) {
    std::string name;
    const std::string pattern = panel_channel_folder(f.partition, f.year, f.month, f.day, c) + "*";
    if (FirstMatch(pattern, ref, &name) > 0) table.add(f.partition, f.year, f.month, f.day, c, name);
  }
  if (table.count > 0 && m_host) {
    m_host->RoundWindowCount(table.count);
    m_host->PlayFiles(table.entries, table.count);
  }
}
