/*
 * Implements the main window, which hosts the pane control through m_videoWindow, a playback strip
 * and a recordings panel, while the players themselves live in the CPlayerManager singleton.
 * Playback actions are forwarded to m_panes. The dialog keeps per-pane arrays of sound,
 * local-record and digital-zoom flags, plus each pane's zoom rectangle. Commands reach OnCommand
 * from the menu bar or the right-click pane menu. A timer polls every visible pane's player state
 * to set its status text and the strip's position. OnDestroy runs once, from done() or the
 * destructor, and stops the timer before closing the panes and deleting the player manager.
 */
#include "player/mainwin/orvane_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/crash/crash.h"
#include "platform/post/termination.h"
#include "player/language/init_language.h"
#include "player/players/player_manager.h"
#include "player/stream/stream_frame.h"
#include "player/players/player_shared.h"
#include "player/shell/save_pic_to_dlg.h"
#include "player/strip/replayer_view.h"

namespace {

CPlayerManager* players() { return CPlayerManager::Instance(); }

// The skinned playback control strip.
class SkinStrip : public COrvaneStripLink {
 public:
  // Takes ownership of the view and forwards each strip call to it unchanged.
  explicit SkinStrip(std::unique_ptr<CReplayerView> view) : view_(std::move(view)) {}
  QWidget* widget() override { return view_.get(); }
  void SetPlayPos(int pane, int position) override { view_->SetPlayPos(pane, position); }
  void SetFullScreen(bool on) override { view_->SetFullScreen(on); }
  void ShowStopped() override { view_->ShowStopped(); }
  bool IndexReady() const override { return view_->IsIndexReady(); }
  void SetIndexReady(bool ready) override { view_->SetIndexReady(ready); }
  void SetStatusText(const QString& text) override { view_->SetStatusText(text); }
  void SetEnded(bool ended) override { view_->SetEnded(ended); }
  void SetSeekWaiting(bool waiting) override { view_->SetSeekWaiting(waiting); }
  void Redraw() override { view_->update(); }

 private:
  std::unique_ptr<CReplayerView> view_;
};

// The skinned strip. A skin image that cannot be read (no "Skin" folder in
// the program's folder) is reported in a warning box
// ("PlayBack.LoadImageFail"); the strip then shows no buttons, only its
// status text.
std::unique_ptr<COrvaneStripLink> make_strip(COrvaneDlg* dlg) {
  auto view = std::make_unique<CReplayerView>(dlg, dlg);
  view->setObjectName(QStringLiteral("ReplayerView"));
  view->Init(ProgramDir());
  return std::make_unique<SkinStrip>(std::move(view));
}

// The panel's place when the window is built without a panel factory (the
// tests of the window alone).
class EmptyPanel : public QWidget, public COrvanePanelLink {
 public:
  // Its GetSelectedFilePath always returns an empty path, which m_panes receives as "no recording
  // selected".
  explicit EmptyPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RecordSearchDlg"));
    setAutoFillBackground(true);
  }
  QWidget* widget() override { return this; }
  std::string GetSelectedFilePath() override { return {}; }
};

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(TrKey("AboutTitle"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(32, 32));
    auto* text = new QLabel(QStringLiteral("Orvane 1.0\n") + TrKey("AboutText"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text, 1);
    auto* box = new QVBoxLayout(this);
    box->addLayout(row);
    box->addWidget(buttons);
  }
};

// Stores the command id in the action's data, where the menu bar handler and OnPaneRButton read it
// back. It also gives the action an object name such as "cmd1635".
QAction* add_command(QMenu* menu, const QString& text, int id) {
  QAction* a = menu->addAction(text);
  a->setData(id);
  a->setObjectName(QStringLiteral("cmd%1").arg(id));
  return a;
}

}  // namespace

// m_panes is given a lambda that returns the manager instance instead of a stored pointer.
COrvaneDlg::COrvaneDlg(QWidget* parent, StripFactory strip, PanelFactory panel)
    : CShellDialog(parent), m_panes([] { return CPlayerManager::Instance(); }) {
  OnInitDialog(std::move(strip), std::move(panel));
}

// After done() has already run OnDestroy, the m_destroyed guard makes this call do nothing.
COrvaneDlg::~COrvaneDlg() { OnDestroy(); }

QString COrvaneDlg::tr_(const char* key) const { return TrKey(key); }

// The order matters: the control is bound before players are created, because CreatePlayer takes
// each pane's window handle. Players must also exist before SetWindowCount, which queries their
// states.
void COrvaneDlg::OnInitDialog(StripFactory strip, PanelFactory panel) {
  setObjectName(QStringLiteral("COrvaneDlg"));
  setWindowTitle(tr_("Orvane"));
  setSizeGripEnabled(false);
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

  // The pane control, control 1000.
  m_control = new Vantrel(this);
  m_control->setProperty("controlId", CVideoWindow::kControlId);
  m_videoWindow.Bind(m_control);
  install_crash_handler(nullptr);

  // Menu bar: "Setting" (language, exit), and "Help" with About (there is
  // no window system menu to add it to).
  m_menuBar = new QMenuBar(this);
  QMenu* setting = m_menuBar->addMenu(tr_("Setting"));
  add_command(setting, tr_("SelectLanguage"), ID_SELECT_LANGUAGE);
  add_command(setting, tr_("Exit"), ID_EXIT);
  QMenu* help = m_menuBar->addMenu(tr_("Help"));
  add_command(help, tr_("About"), ID_ABOUT);
  // Only the action's id is used, so every menu bar command goes through the same OnCommand switch
  // as the pane menu.
  connect(m_menuBar, &QMenuBar::triggered, this, [this](QAction* a) { OnCommand(a->data().toInt()); });

  // A null factory falls back to the skinned strip or to an empty panel.
  m_strip = strip ? strip(this) : make_strip(this);
  m_panel = panel ? panel(this) : std::make_unique<EmptyPanel>(this);
  // These callbacks let m_panes ask the dialog for the current selection and the panel's selected
  // path at the moment it needs them.
  m_panes.SetSelectedPane([this] { return selected(); });
  m_panes.SetSelectedRecording([this] { return m_panel ? m_panel->GetSelectedFilePath() : std::string(); });
  m_panes.SetResetPane([this](int pane) { ResetPane(pane); });
  m_panes.SetStrip(m_strip.get());
  if (m_panel && m_panel->widget()) m_panel->widget()->show();

  m_videoWindow.Initialize();
  m_videoWindow.SetLanguageFile(CInitLanguage::Instance()->GetLanguageFilePath().c_str());
  m_videoWindow.SetOption(0, false);
  m_videoWindow.SetOption(1, false);

  m_bDigitalZoom.fill(false);
  m_bSound.fill(false);
  m_bLocalRecord.fill(false);
  m_zoomRect.fill(SembraRect{});
  m_nSoundPane = -1;

  // One player is created for every pane slot, not only the visible ones.
  for (int i = 0; i < kPanes; ++i) players()->CreatePlayer(m_videoWindow.GetWindowHwnd(i), i);

  SetWindowCount(4);
  // 1 is the layout number of the four-pane entry in the layout table.
  m_nLayout = 1;

  connect(m_control, &Vantrel::Click, this, &COrvaneDlg::OnPaneClick);
  connect(m_control, &Vantrel::DblClick, this, &COrvaneDlg::OnPaneDblClick);
  connect(m_control, &Vantrel::RButton, this, &COrvaneDlg::OnPaneRButton);
  connect(m_control, &Vantrel::WindowCountChanged, this, &COrvaneDlg::OnWindowCountChanged);
  connect(m_control, &Vantrel::ZoomRect, this, &COrvaneDlg::OnZoomRect);
  connect(m_control, &Vantrel::FullScreen, this, &COrvaneDlg::OnFullScreen);

  // With every sound flag false and no sounding pane, this only clears the sound flag on the
  // selected pane.
  OnPaneClick();
  m_nFullScreen = 0;

  // Not moved: the window manager places the window (without one, the
  // dialog centres itself on the screen when first shown), so its frame
  // and title bar are on the screen.
  const int menu_height = m_menuBar->sizeHint().height();
  // No smaller than where every strip button still shows beside the panel.
  setMinimumSize(kPanelWidth + StripMinimumWidth(), menu_height + kStripHeight + kMinPanesHeight);
  resize(kStartWidth, kStartHeight + menu_height);
  layoutChildren();

  m_timer.setInterval(kTimerMs);
  connect(&m_timer, &QTimer::timeout, this, &COrvaneDlg::OnTimer);
  m_timer.start();

  // A termination request (SIGTERM, SIGINT: Ctrl+C in the terminal) closes
  // whatever box or dialog is open (a running cut or copy stops first), then
  // the main window as "Exit" does, so the program ends cleanly.
  OnTerminationRequest(this, [this] { EndModalWindows(this, [this] { reject(); }); });
}

void COrvaneDlg::layoutChildren() {
  // resizeEvent can arrive before the children exist, so the layout waits until the control and
  // panel are there.
  if (m_control == nullptr || !m_panel || m_panel->widget() == nullptr) return;
  const int top = m_menuBar ? m_menuBar->sizeHint().height() : 0;
  if (m_menuBar) m_menuBar->setGeometry(0, 0, width(), top);
  // Child rects are computed for the area below the menu bar and then shifted down by its height.
  const OrvaneChildRects r = orvane_child_rects(width(), height() - top);
  m_control->setGeometry(r.panes.translated(0, top));
  if (m_strip && m_strip->widget()) {
    m_strip->widget()->setGeometry(r.strip.translated(0, top));
    if (!m_strip->widget()->isVisible()) m_strip->widget()->show();
  }
  m_panel->widget()->setGeometry(r.panel.translated(0, top));
}

void COrvaneDlg::resizeEvent(QResizeEvent* event) {
  CShellDialog::resizeEvent(event);
  layoutChildren();
}

void COrvaneDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape end the main window, as "Exit" does.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      accept();
      return;
    case Qt::Key_Escape:
      reject();
      return;
    default:
      CShellDialog::keyPressEvent(event);
  }
}

// An out-of-range selection falls back to pane 0, so callers can always index the per-pane arrays
// with the result.
int COrvaneDlg::selected() {
  const long sel = m_videoWindow.GetSelectedWindow();
  return valid(int(sel)) ? int(sel) : 0;
}

bool COrvaneDlg::anyNotIdle() const {
  for (int i = 0; i < kPanes; ++i)
    if (!orvane_pane_idle(players()->GetState(i))) return true;
  return false;
}

// ------------------------------------------------------------ operations

int COrvaneDlg::SetWindowCount(int count) {
  // Returns 0 for a count outside 1..kPanes and 1 otherwise. Any count in that range is accepted,
  // not only grid sizes.
  if (count < 1 || count > kPanes) return 0;
  m_nWindowCount = count;
  m_videoWindow.SetWindowCount(count);
  // A new layout shows no picture of a pane that no longer plays (closed,
  // or its recording ended): stretched to a new size it would look alive.
  for (int i = 0; i < kPanes; ++i)
    if (orvane_pane_idle(players()->GetState(i))) m_videoWindow.ClearWindow(i);
  const std::string logo = ProgramDir() + "Skin/logo.bmp";
  const bool has_logo = QFileInfo::exists(QString::fromStdString(logo));
  // The logo is set only on the panes now shown, and only when the file exists.
  for (int i = 0; i < count; ++i) {
    if (m_videoWindow.GetWindowHwnd(i) != nullptr && has_logo) m_videoWindow.SetWindowLogo(i, logo.c_str());
  }
  return 1;
}

void COrvaneDlg::RoundWindowCount(int files) { SetWindowCount(orvane_round_window_count(files)); }

int COrvaneDlg::GetSelectedState() { return m_panes.GetSelectedState(); }
bool COrvaneDlg::GetSelectedSpeed(PlayerSpeed* speed) { return m_panes.GetSelectedSpeed(speed); }

// Playback actions below are passed straight to m_panes, which holds their logic.
bool COrvaneDlg::PauseAll() { return m_panes.PauseAll(); }
int COrvaneDlg::ResumeAll() { return m_panes.ResumeAll(); }
int COrvaneDlg::StopAll() { return m_panes.StopAll(); }
bool COrvaneDlg::SetFastAll(int step) { return m_panes.SetFastAll(step); }
bool COrvaneDlg::SetSlowAll(int step) { return m_panes.SetSlowAll(step); }
int COrvaneDlg::ReverseOnAll() { return m_panes.ReverseOnAll(); }
int COrvaneDlg::ReverseOffAll() { return m_panes.ReverseOffAll(); }
int COrvaneDlg::NextFrameAll() { return m_panes.NextFrameAll(); }
int COrvaneDlg::PrevFrameAll() { return m_panes.PrevFrameAll(); }
void COrvaneDlg::SeekAll(float fraction) { m_panes.SeekAll(fraction); }
int COrvaneDlg::PlayFile(const char* path) { return m_panes.PlayFile(path); }
bool COrvaneDlg::SelectedHasEnded() { return m_panes.SelectedHasEnded(); }
int COrvaneDlg::ReplayEnded() { return m_panes.ReplayEnded(); }

// sync holds up to count rows of 128 bytes, and row i is opened in pane i. Empty rows leave their
// pane as it is. Every path returns 1.
int COrvaneDlg::PlayFiles(const char (*sync)[128], int count) {
  if (sync == nullptr) return 1;
  count = std::clamp(count, 0, kPanes);
  // As for one recording: the new panes play at normal speed, and unless
  // another pane plays on the strip starts from its stopped state.
  bool othersActive = false, any = false;
  for (int i = 0; i < kPanes; ++i) {
    const bool replaced = i < count && sync[i][0] != 0;
    any = any || replaced;
    // Panes not being replaced that are still busy keep the strip from being reset to stopped.
    if (!replaced && !orvane_pane_idle(players()->GetState(i))) othersActive = true;
  }
  // With no non-empty row, neither the strip nor any pane is touched.
  if (!any) return 1;
  if (m_strip) {
    if (!othersActive) m_strip->ShowStopped();
    m_strip->SetStatusText(tr_("Play"));
  }
  // The feed gate stays closed while every pane is opened and is reopened once, after the last.
  g_playerFeedGateOpen.store(false);
  for (int i = 0; i < count; ++i) {
    // strnlen keeps the read within the 128-byte row even when a row has no terminator.
    const std::string entry(sync[i], strnlen(sync[i], 128));
    if (entry.empty()) continue;
    // A busy pane is closed before its new recording is opened into it.
    if (!orvane_pane_idle(players()->GetState(i))) players()->Close(i);
    players()->Open(i, entry.c_str(), true);
    // Blocks the GUI thread for 100 ms per opened pane, about 0.9 s for nine rows.
    QThread::msleep(100);
  }
  g_playerFeedGateOpen.store(true);
  return 1;
}

// Undoes the pane's sound, local recording and digital zoom and clears its picture, but does not
// close its player; callers do that.
void COrvaneDlg::ClosePane(int pane) {
  if (m_control == nullptr || !valid(pane)) return;
  const size_t i = size_t(pane);
  if (m_bSound[i]) {
    players()->SoundOff(pane);
    m_bSound[i] = false;
  }
  if (m_bLocalRecord[i]) {
    players()->StopRecord(pane);
    m_bLocalRecord[i] = false;
  }
  if (m_bDigitalZoom[i]) {
    m_bDigitalZoom[i] = false;
    m_zoomRect[i] = SembraRect{};
    m_videoWindow.SetWindowFlag(pane, Vantrel::kFlagZoom, 0);
    m_videoWindow.SetDrawMode(pane, Vantrel::kDrawNormal);
    // A null region with flag 0 returns the player to showing the whole picture.
    if (m_videoWindow.GetWindowHwnd(pane) != nullptr) players()->SetDisplayRegion(pane, 0, nullptr, nullptr, 0);
  }
  m_videoWindow.ClearWindow(pane);
}

// Handed to m_panes in OnInitDialog as its way to reset a pane.
void COrvaneDlg::ResetPane(int pane) {
  if (!valid(pane)) return;
  ClosePane(pane);
  m_videoWindow.ClearWindow(pane);
}

// ------------------------------------------------------------ control events

void COrvaneDlg::OnPaneClick() {
  // Sound follows the selection. Example: pane 2 has its sound flag, so selecting it turns its
  // sound on. Selecting pane 0, which has no flag, then silences pane 2 and resets m_nSoundPane to
  // -1, while pane 2's flag stays set for the next time it is selected.
  const int sel = selected();
  if (m_bSound[size_t(sel)]) {
    players()->SoundOn(sel);
    m_nSoundPane = sel;
  } else if (m_nSoundPane != -1) {
    players()->SoundOff(m_nSoundPane);
    m_nSoundPane = -1;
  }
  m_videoWindow.SetWindowFlag(sel, Vantrel::kFlagSound, m_bSound[size_t(sel)] ? 1 : 0);
}

void COrvaneDlg::OnPaneDblClick() {
  // Only view states 0 and 3 enter single view, and only 1 and 2 leave it. If GetViewState leaves
  // state at -1, nothing happens.
  short state = -1, second = 0;
  m_videoWindow.GetViewState(&state, &second);
  if (state == 1 || state == 2) {
    m_videoWindow.SetSingleView(false);
  } else if (state == 0 || state == 3) {
    m_videoWindow.SetSingleView(true);
  }
}

// The caller owns the returned menu.
QMenu* COrvaneDlg::BuildPaneMenu() {
  const int sel = selected();
  const bool idle = orvane_pane_idle(players()->GetState(sel));
  auto* menu = new QMenu(this);
  // A header such as "Window:3" for pane index 2. Its id 0 makes choosing it run no command.
  add_command(menu, QStringLiteral("%1:%2").arg(tr_("Window")).arg(sel + 1), 0);
  menu->addSeparator();
  QAction* close = add_command(menu, tr_("CloseWindow"), ID_CLOSE_WINDOW);
  add_command(menu, tr_("CloseAllWindow"), ID_CLOSE_ALL_WINDOW);
  QAction* audio = add_command(menu, tr_("Audio"), ID_AUDIO);
  audio->setCheckable(true);
  audio->setChecked(m_bSound[size_t(sel)]);
  QAction* record = nullptr;
  if (!players()->IsLocalFile(sel)) {
    record = add_command(menu, tr_("LocalRecord"), ID_LOCAL_RECORD);
    record->setCheckable(true);
    record->setChecked(m_bLocalRecord[size_t(sel)]);
  }
  QAction* snapshot = add_command(menu, tr_("Snapshot"), ID_SNAPSHOT);
  QAction* zoom = add_command(menu, tr_("DigitalZoom"), ID_DIGITAL_ZOOM);
  zoom->setCheckable(true);
  zoom->setChecked(m_bDigitalZoom[size_t(sel)]);
  // An idle pane gets every pane action disabled. The record item may be absent, since it is only
  // added for panes that are not playing a local file.
  for (QAction* a : {close, audio, record, snapshot, zoom})
    if (a != nullptr) a->setEnabled(!idle);
  // A pane whose recording ended still shows its last picture: it can be
  // closed.
  close->setEnabled(players()->ShowsRecording(sel));

  QMenu* split = menu->addMenu(tr_("WndSpliter"));
  split->setObjectName(QStringLiteral("WndSpliter"));
  QMenu* six = nullptr;
  QMenu* nine = nullptr;
  int n = 0;
  const OrvaneLayout* layouts = orvane_layout_table(&n);
  // Layout entries are grouped by their popup key: six- and nine-pane entries go into submenus
  // created on first use, and the rest go directly under the split menu.
  for (int k = 0; k < n; ++k) {
    const OrvaneLayout& l = layouts[k];
    QMenu* target = split;
    if (QString(l.popup) == "6WndSpliter") {
      if (six == nullptr) six = split->addMenu(tr_("6WndSpliter"));
      target = six;
    } else if (QString(l.popup) == "9WndSpliter") {
      if (nine == nullptr) nine = split->addMenu(tr_("9WndSpliter"));
      target = nine;
    }
    add_command(target, tr_(l.caption), l.command);
  }
  return menu;
}

void COrvaneDlg::OnPaneRButton(int, int, int) {
  // The menu is deleted on return. When m_menuRunner is set, it chooses the command instead of a
  // modal exec.
  std::unique_ptr<QMenu> menu(BuildPaneMenu());
  int command = 0;
  if (m_menuRunner) {
    command = m_menuRunner(menu.get(), QCursor::pos());
  } else {
    QAction* chosen = menu->exec(QCursor::pos());
    command = chosen ? chosen->data().toInt() : 0;
  }
  if (command != 0) OnCommand(command);
}

void COrvaneDlg::OnWindowCountChanged(short count, int) { SetWindowCount(count); }

void COrvaneDlg::OnZoomRect(int pane, int x1, int y1, int x2, int y2, short kind) {
  // Only a rectangle drawn in rectangle mode, on a pane that has a window, changes the zoom.
  if (!valid(pane) || m_videoWindow.GetWindowHwnd(pane) == nullptr || kind != Vantrel::kDrawRect) return;
  const QSize size = m_videoWindow.GetWindowClientSize(pane);
  const std::optional<SembraRect> r =
      orvane_zoom_rect(m_zoomRect[size_t(pane)], size.width(), size.height(), x1, y1, x2, y2);
  if (!r) return;
  SembraRect rect = *r;
  // The rectangle is stored only when the player accepts it, so the next drawn rectangle is mapped
  // inside the region actually shown.
  if (players()->SetDisplayRegion(pane, 0, &rect, nullptr, 1)) m_zoomRect[size_t(pane)] = rect;
}

void COrvaneDlg::OnFullScreen(bool on) {
  if (on) {
    // The normal geometry is saved before entering full screen and restored after showNormal. The
    // order matters, because restoring while still in full screen would not stick.
    m_savedPlacement = saveGeometry();
    m_nFullScreen = 1;
    showFullScreen();
  } else {
    m_nFullScreen = 0;
    showNormal();
    restoreGeometry(m_savedPlacement);
  }
  if (m_strip) m_strip->SetFullScreen(on);
  layoutChildren();
}

// ------------------------------------------------------------ status timer

void COrvaneDlg::OnTimer() {
  // Timer ticks that are still queued after OnDestroy do nothing.
  if (m_destroyed) return;
  try {
    const int sel = selected();
    // Only the panes of the current window count are polled.
    for (int i = 0; i < m_nWindowCount && i < kPanes; ++i) {
      const int state = players()->GetState(i);
      // Paused and single-frame panes are only refreshed and keep -1, so no position is pushed to
      // the strip for them.
      int position = -1;
      if (state == kPanePaused || state == kPaneSingleFrame) {
        players()->Refresh(i);
      } else if (state == kPanePlaying) {
        position = players()->GetPlayPos(i);
        // While playing, the strip gets 0..999, and a value out of that range shows as 0. An ended
        // recording gets 1000, the end of the track.
        if (position >= 1000 || position < 0) position = 0;
      } else {
        // A recording that played to its end keeps the thumb at the end
        // while the strip says so.
        position = players()->HasEnded(i) ? 1000 : 0;
      }
      QString text = orvane_status_text(state, [this](const char* k) { return tr_(k); });
      // A recording that stopped before its end says so in its pane (a box
      // would stop the others' playback).
      if (orvane_pane_idle(state)) {
        const int reason = players()->GetEndReason(i);
        // An idle pane's blanks are replaced by the reason its recording stopped early.
        if (reason == CPlayer::kSourceGone) text = tr_("DiskGone");
        if (reason == CPlayer::kEndedEarly) text = tr_("RecordingEndedEarly");
      }
      // The strip says when the selected pane's recording has ended.
      if (i == sel && m_strip) m_strip->SetEnded(players()->HasEnded(i));
      if (i == sel && position != -1 && m_strip) {
        m_strip->SetPlayPos(i, position);
        // "Loading" only while the index is being built: a recording that
        // cannot be read gets none, and says so once it has ended.
        const bool ready = !players()->IsIndexBuilding(i);
        // The strip is redrawn only when the index-ready state changes, not on every tick.
        if (ready != m_strip->IndexReady()) {
          m_strip->SetIndexReady(ready);
          m_strip->Redraw();
        }
      }
      // Only the first pane of a pass can see the change, because the update makes later panes
      // match.
      if (sel != m_nLastSelected) {
        m_nLastSelected = sel;
        if (m_strip) m_strip->Redraw();
      }
      m_videoWindow.SetWindowStatusText(i, text.toUtf8().constData());
    }
  } catch (...) {
    // The next tick starts again.
  }
}

// ------------------------------------------------------------ commands

bool COrvaneDlg::OnCommand(int id) {
  // Layout ids are checked against the table first, so they need no case in the switch.
  if (const OrvaneLayout* l = orvane_layout_for_command(id)) {
    OnLayout(id);
    (void)l;
    return true;
  }
  switch (id) {
    case ID_CLOSE_WINDOW: OnCloseWindow(); break;
    case ID_CLOSE_ALL_WINDOW: OnCloseAllWindow(); break;
    case ID_AUDIO: OnAudio(); break;
    case ID_LOCAL_RECORD: OnLocalRecord(); break;
    case ID_SNAPSHOT: OnSnapshot(); break;
    case ID_DIGITAL_ZOOM: OnDigitalZoom(); break;
    case ID_ABOUT: OnAbout(); break;
    // reject() leads to done(), which runs OnDestroy before the window closes.
    case ID_EXIT: reject(); break;
    case ID_SELECT_LANGUAGE: OnSelectLanguage(); break;
    case ID_MODIFY_PASSWORD: OnModifyPassword(); break;
    default: break;
  }
  return true;
}

// Example: command 1632 sets split style 1, nine panes and layout number 5.
void COrvaneDlg::OnLayout(int command) {
  const OrvaneLayout* l = orvane_layout_for_command(command);
  if (l == nullptr) return;
  m_videoWindow.SetSplitStyle(l->style);
  SetWindowCount(l->count);
  m_nLayout = l->number;
}

void COrvaneDlg::OnCloseWindow() {
  const int sel = selected();
  // A pane whose recording ended still counts as showing one, so it can be closed too.
  if (!players()->ShowsRecording(sel)) return;
  players()->Close(sel);
  ResetPane(sel);
  // The strip returns to stopped only once no pane is left non-idle.
  if (!anyNotIdle() && m_strip) m_strip->ShowStopped();
}

void COrvaneDlg::OnCloseAllWindow() {
  // The strip is set to stopped first, whatever the panes hold.
  if (m_strip) m_strip->ShowStopped();
  for (int i = 0; i < kPanes; ++i) {
    // Panes whose recording ended are closed and cleared as well.
    if (players()->ShowsRecording(i)) {
      players()->Close(i);
      ResetPane(i);
    }
  }
}

void COrvaneDlg::OnAudio() {
  const int sel = selected();
  if (orvane_pane_idle(players()->GetState(sel))) return;
  const size_t i = size_t(sel);
  // The flag flips only when the player call succeeds, so a failed call leaves the menu check as
  // it was.
  if (m_bSound[i]) {
    if (!players()->SoundOff(sel)) return;
    m_nSoundPane = -1;
  } else {
    if (!players()->SoundOn(sel)) return;
    m_nSoundPane = sel;
  }
  m_bSound[i] = !m_bSound[i];
}

void COrvaneDlg::OnLocalRecord() {
  const int sel = selected();
  if (orvane_pane_idle(players()->GetState(sel))) return;
  const size_t i = size_t(sel);
  // Stopping clears the flag before calling the player and does not check its result.
  if (m_bLocalRecord[i]) {
    m_bLocalRecord[i] = false;
    players()->StopRecord(sel);
    return;
  }
  // Starting asks for a folder first, and a cancelled dialog starts nothing.
  CSavePicTo dlg(this);
  if (RunModal(&dlg) != QDialog::Accepted) return;
  const std::string folder = dlg.m_strPath.toStdString();
  if (players()->StartRecord(sel, folder.c_str(), 0)) {
    m_bLocalRecord[i] = true;
  } else if (!players()->IsLocalFile(sel)) {
    ShowMessage(this, tr_("LocalRecordFail"), tr_("Prompt"));
  }
}

void COrvaneDlg::OnSnapshot() {
  const int sel = selected();
  if (orvane_pane_idle(players()->GetState(sel))) return;
  CSavePicTo dlg(this);
  if (RunModal(&dlg) != QDialog::Accepted) return;
  const std::string folder = dlg.m_strPath.toStdString();
  // A failed snapshot is reported in a box. A cancelled folder dialog takes no snapshot.
  if (!players()->Snapshot(sel, folder.c_str())) ShowMessage(this, tr_("SnapshotFail"), tr_("Prompt"));
}

void COrvaneDlg::OnDigitalZoom() {
  const int sel = selected();
  if (orvane_pane_idle(players()->GetState(sel))) return;
  const size_t i = size_t(sel);
  if (!m_bDigitalZoom[i]) {
    m_bDigitalZoom[i] = true;
    // Starting from an all-zero rectangle, the first drawn rectangle maps into zoom space as if
    // the whole picture were shown.
    m_zoomRect[i] = SembraRect{};
    m_videoWindow.SetWindowFlag(sel, Vantrel::kFlagZoom, 1);
    m_videoWindow.SetDrawMode(sel, Vantrel::kDrawRect);
  } else {
    m_bDigitalZoom[i] = false;
    m_videoWindow.SetWindowFlag(sel, Vantrel::kFlagZoom, 0);
    m_videoWindow.SetDrawMode(sel, Vantrel::kDrawNormal);
    if (m_videoWindow.GetWindowHwnd(sel) != nullptr) players()->SetDisplayRegion(sel, 0, nullptr, nullptr, 0);
  }
}

void COrvaneDlg::OnAbout() {
  CAboutDlg about(this);
  RunModal(&about);
}

// ------------------------------------------------------------ the end

void COrvaneDlg::done(int result) {
  // Panes and players are shut down before the base class ends the dialog.
  OnDestroy();
  CShellDialog::done(result);
}

void COrvaneDlg::OnDestroy() {
  // Runs once, whether it is reached from done(), the destructor or both.
  if (m_destroyed) return;
  m_destroyed = true;
  // The timer first: no pass may reach a player being deleted.
  m_timer.stop();
  m_panes.CancelWaitingSeek();  // nor a seek that waits for an index
  for (int i = 0; i < kPanes; ++i) ClosePane(i);
  // The manager is deleted only after every pane has released its sound, recording and zoom.
  CPlayerManager::DeleteInstance();
  // The panel is told last, after the players are gone.
  if (m_panel) m_panel->OnDestroy();
}
