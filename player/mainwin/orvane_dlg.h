// COrvaneDlg: the disk player's main window.
//
// Three children: the recordings panel on the left (255 pixels wide), the
// pane control (CVideoWindow over Vantrel, control 1000) and the playback
// control strip below it (29 pixels high). Pane i is played by player i of
// CPlayerManager, which draws into pane i's surface. The window owns the
// pane menu and its commands, the layouts, the one-second status timer,
// digital zoom, full screen, sound following the selected pane, snapshots and
// local recording, and the operations on all panes that the strip and the
// panel call.
//
// Size: the client area below the menu bar is 975 x 630 at start.
//
// Every pane index that comes from the control or a caller is checked to lie
// in 0..63 before it indexes anything. At the end (done(), or the destructor
// when the window was never run) the status timer stops first, then every
// pane is released and every player closed and deleted, before any child
// goes.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/sembra/sembra.h"
#include "player/mainwin/main_window_rules.h"
#include "player/mainwin/video_window.h"
#include "player/shell/ui_seams.h"
#include "player/app/shell_dialog.h"
#include "player/strip/replayer_host.h"

class QMenu;
class QMenuBar;
class QAction;

// What the main window asks of the playback control strip, besides what the
// pane operations set on it (IPaneStrip: stopped, index ready, status text).
class COrvaneStripLink : public IPaneStrip {
 public:
  virtual QWidget* widget() = 0;
  virtual void SetPlayPos(int pane, int position) = 0;
  virtual void SetFullScreen(bool on) = 0;
  virtual bool IndexReady() const = 0;
  virtual void Redraw() = 0;
};

// What the main window asks of the recordings panel.
class COrvanePanelLink {
 public:
  virtual ~COrvanePanelLink() = default;
  virtual QWidget* widget() = 0;
  // The selected recording's partition-relative path ("idea0/..."), empty
  // when none is selected.
  virtual std::string GetSelectedFilePath() = 0;
  // Its destruction handling (stops its disk poll).
  virtual void OnDestroy() {}
};

class COrvaneDlg : public CShellDialog, public IReplayerHost {
  Q_OBJECT

 public:
  static constexpr int kPanes = 64;
  static constexpr int kTimerMs = 1000;
  static constexpr int kStartWidth = 975;
  static constexpr int kStartHeight = 630;
  // Command numbers.
  enum : int {
    ID_CLOSE_WINDOW = 1624,
    ID_CLOSE_ALL_WINDOW = 1625,
    ID_AUDIO = 1626,
    ID_LOCAL_RECORD = 1627,
    ID_SNAPSHOT = 1628,
    ID_DIGITAL_ZOOM = 1634,
    ID_ABOUT = 16,
  };

  using StripFactory = std::function<std::unique_ptr<COrvaneStripLink>(COrvaneDlg*)>;
  using PanelFactory = std::function<std::unique_ptr<COrvanePanelLink>(COrvaneDlg*)>;
  // Runs a pane menu at a point and answers the chosen command (0 for none).
  using MenuRunner = std::function<int(QMenu*, QPoint)>;

  // Factories for the strip and the panel (null strip: the skinned
  // CReplayerView; null panel: an empty place, for tests of the window
  // alone). The window initialises itself in the constructor.
  explicit COrvaneDlg(QWidget* parent = nullptr, StripFactory strip = nullptr, PanelFactory panel = nullptr);
  ~COrvaneDlg() override;

  // Operations for the strip and the panel.
  int PlayFile(const char* path = nullptr) override;
  int PlayFiles(const char (*sync)[128], int count);
  void RoundWindowCount(int files);
  int SetWindowCount(int count);
  int GetSelectedState() override;
  bool GetSelectedSpeed(PlayerSpeed* speed) override;
  bool PauseAll() override;
  int ResumeAll() override;
  int StopAll() override;
  bool SetFastAll(int step) override;
  bool SetSlowAll(int step) override;
  int ReverseOnAll() override;
  int ReverseOffAll() override;
  int NextFrameAll() override;
  int PrevFrameAll();
  void SeekAll(float fraction) override;
  void ClosePane(int pane);
  void ResetPane(int pane);
  bool SelectedHasEnded() override;
  int ReplayEnded() override;
  // The selected pane, 0..63.
  int GetSelectedWindow() override { return selected(); }

  // Commands (menu bar, pane menu) by number; true when handled.
  bool OnCommand(int id);
  void OnPaneClick();
  void OnPaneDblClick();
  void OnPaneRButton(int pane, int x, int y);
  void OnWindowCountChanged(short count, int unused);
  void OnZoomRect(int pane, int x1, int y1, int x2, int y2, short kind);
  void OnFullScreen(bool on);
  void OnTimer();
  void OnCloseWindow();
  void OnCloseAllWindow();
  void OnAudio();
  void OnLocalRecord();
  void OnSnapshot();
  void OnDigitalZoom();
  void OnLayout(int command);
  void OnAbout();

  // The pane menu as OnPaneRButton shows it (the caller owns it).
  QMenu* BuildPaneMenu();
  void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

  // State, for the strip, the panel and tests.
  CVideoWindow& VideoWindow() { return m_videoWindow; }
  COrvaneStripLink* Strip() const { return m_strip.get(); }
  COrvanePanelLink* Panel() const { return m_panel.get(); }
  int PaneCount() const { return m_nWindowCount; }
  int LayoutNumber() const { return m_nLayout; }
  int SoundPane() const { return m_nSoundPane; }
  bool SoundFlag(int pane) const { return valid(pane) && m_bSound[size_t(pane)]; }
  bool LocalRecordFlag(int pane) const { return valid(pane) && m_bLocalRecord[size_t(pane)]; }
  bool DigitalZoomFlag(int pane) const { return valid(pane) && m_bDigitalZoom[size_t(pane)]; }
  SembraRect ZoomRect(int pane) const { return valid(pane) ? m_zoomRect[size_t(pane)] : SembraRect{}; }
  bool IsFullScreen() const { return m_nFullScreen != 0; }
  QTimer& StatusTimer() { return m_timer; }
  QMenuBar* MenuBar() const { return m_menuBar; }

  // Stops the timer and every pane, closes and deletes the players. Runs
  // once; done() and the destructor call it.
  void OnDestroy();
  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static bool valid(int pane) { return pane >= 0 && pane < kPanes; }
  int selected();
  bool anyNotIdle() const;
  void OnInitDialog(StripFactory strip, PanelFactory panel);
  void layoutChildren();
  QString tr_(const char* key) const;

  QMenuBar* m_menuBar = nullptr;
  Vantrel* m_control = nullptr;
  CVideoWindow m_videoWindow;
  std::unique_ptr<COrvaneStripLink> m_strip;
  std::unique_ptr<COrvanePanelLink> m_panel;
  // The operations on all panes, over the player manager.
  CPlayerPanes m_panes;
  QTimer m_timer;
  MenuRunner m_menuRunner;

  std::array<bool, kPanes> m_bDigitalZoom{};
  std::array<SembraRect, kPanes> m_zoomRect{};
  std::array<bool, kPanes> m_bSound{};
  std::array<bool, kPanes> m_bLocalRecord{};
  int m_nWindowCount = 0;
  int m_nFullScreen = 0;
  QByteArray m_savedPlacement;
  int m_nSoundPane = -1;
  int m_nLayout = 1;
  int m_nLastSelected = -1;
  bool m_destroyed = false;
};
