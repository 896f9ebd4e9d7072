// player/strip/replayer_host.h -- what the playback control strip asks of the
// main window: operations on all panes, and CPlayerPanes, those operations
// over CPlayerManager.
//
// An active pane is one whose player state is 1 (playing), 2 (paused) or
// 4 (single frame).  The strip holds an IReplayerHost; the main window is
// one, and does every operation on all panes through its own CPlayerPanes.
//
//   CPlayerPanes panes(CPlayerManager::Instance());
//   panes.SetSelectedPane([&] { return videoWindow->GetSelectedWindow(); });
//   panes.SetSelectedRecording([&] { return panel->GetSelectedFilePath(); });
//   panes.SetResetPane([&](int i) { ResetPane(i); });
//   CReplayerView strip(&panes, parent);
//   panes.SetStrip(&strip);
#pragma once

#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "player/players/player.h"

class CPlayerManager;
class QString;

// What the pane operations set on the control strip: the strip itself
// (CReplayerView) and the main window's link to it implement it.
class IPaneStrip {
 public:
  virtual ~IPaneStrip() = default;
  virtual void ShowStopped() = 0;
  virtual void SetIndexReady(bool ready) = 0;
  virtual void SetStatusText(const QString& text) = 0;
  // The selected pane's recording has ended (its last picture still shows):
  // the strip says so instead of its status text until this is cleared or
  // the strip is shown stopped.
  virtual void SetEnded(bool) {}
  // A seek of all panes waits until the frame indexes it needs are built
  // (true), or it has been carried out or dropped (false).
  virtual void SetSeekWaiting(bool) {}
};

class IReplayerHost {
 public:
  virtual ~IReplayerHost() = default;
  // Player state of the selected pane: 0 idle, 1 playing, 2 paused, 4 single frame.
  virtual int GetSelectedState() = 0;
  // Fast (0..4) or slow (2, 4, 6) step on each active pane, and on each
  // pane whose recording has ended or whose thread is starting (it plays at
  // that speed once a seek plays it again): true unless some pane refused
  // (every pane is asked).
  virtual bool SetFastAll(int step) = 0;
  virtual bool SetSlowAll(int step) = 0;
  // Pauses every playing pane and every pane that steps frames, and resumes
  // every paused one: true when the last pane changed was paused.
  virtual bool PauseAll() = 0;
  virtual int ResumeAll() = 0;
  // Backward play on or off on the same panes as the speed steps.
  virtual int ReverseOnAll() = 0;
  virtual int ReverseOffAll() = 0;
  virtual int NextFrameAll() = 0;
  // Every pane that is not idle, and every pane whose recording has ended,
  // seeks: the first by the fraction 0..1 of its recording, every other to
  // the time of day (on its own days) of the picture the first one found.
  // Paused panes show the picture there at once; an ended pane comes back
  // paused when the others are paused. While the frame index of such a pane
  // is being built, the seek waits, and is carried out for all of them at
  // once when none is being built any more; a later seek takes its place.
  virtual void SeekAll(float fraction) = 0;
  // Shows the strip stopped and stops every active pane and every pane
  // whose recording has ended (each is cleared); returns 1.
  virtual int StopAll() = 0;
  // Plays path (null: the recording selected in the recordings panel) in the
  // selected pane; 0 when there is nothing to play.
  virtual int PlayFile(const char* path) = 0;
  // Whether the selected pane's recording has ended (it is idle and still
  // shows its last picture).
  virtual bool SelectedHasEnded() = 0;
  // Every pane whose recording has ended plays it again from its start, at
  // normal speed; the number of panes.
  virtual int ReplayEnded() = 0;
  // Index of the selected pane, 0..63.
  virtual int GetSelectedWindow() = 0;
  // The speed the selected pane plays at; false when the host cannot tell
  // (the strip then names the step it asked for).
  virtual bool GetSelectedSpeed(PlayerSpeed* speed) = 0;
};

class CPlayerPanes : public IReplayerHost {
 public:
  static constexpr int kPaneCount = 64;

  explicit CPlayerPanes(CPlayerManager* players);
  // The manager is asked for on every operation (the main window's may be
  // deleted and made again).
  explicit CPlayerPanes(std::function<CPlayerManager*()> players);
  ~CPlayerPanes() override;

  // The selected pane (default: pane 0).
  void SetSelectedPane(std::function<int()> selected) { m_selected = std::move(selected); }
  // The partition-relative path of the recording selected in the panel, ""
  // when none (default: none).  PlayFile(nullptr) plays "/mnt/" + it.
  void SetSelectedRecording(std::function<std::string()> selected) { m_recording = std::move(selected); }
  // Releases a pane's extras after it stopped (default: nothing).
  void SetResetPane(std::function<void(int)> reset) { m_resetPane = std::move(reset); }
  // The strip whose state StopAll and PlayFile set (may be null).
  void SetStrip(IPaneStrip* strip) { m_strip = strip; }

  int GetSelectedState() override;
  bool SetFastAll(int step) override;
  bool SetSlowAll(int step) override;
  bool PauseAll() override;
  int ResumeAll() override;
  int ReverseOnAll() override;
  int ReverseOffAll() override;
  int NextFrameAll() override;
  int PrevFrameAll();
  void SeekAll(float fraction) override;
  int StopAll() override;
  int PlayFile(const char* path) override;
  bool SelectedHasEnded() override;
  int ReplayEnded() override;
  int GetSelectedWindow() override;
  bool GetSelectedSpeed(PlayerSpeed* speed) override;

  // Whether pane i's state is playing, paused or single frame.
  bool IsActive(int i) const;

  // Whether a seek of all panes waits for a frame index.
  bool IsSeekWaiting() const { return m_waitingSeek.has_value(); }
  // Carries out the waiting seek once no pane it seeks has its index being
  // built, or drops it when no such pane is left; true when it was carried
  // out. While a seek waits this runs by itself every kSeekPollMs on the
  // user-interface thread's event loop.
  bool ServeWaitingSeek();
  // Drops a waiting seek (the main window before it deletes the players).
  void CancelWaitingSeek();
  static constexpr int kSeekPollMs = 50;

 private:
  // fn(i) for every pane i that pick(i) takes; false when some call
  // answered false (every pane taken is called).
  template <typename Pick, typename Fn>
  bool ForEachWhere(Pick pick, Fn fn);
  template <typename Fn>
  bool ForEachActive(Fn fn);
  // Every pane in play (CPlayer::IsInPlay): active, starting, or ended.
  template <typename Fn>
  bool ForEachInPlay(Fn fn);

  CPlayerManager* players() const { return m_players(); }
  // The opening of a file pane i shows (0 for none): a pane opened anew
  // after a click is not sought by it.
  uint64_t OpenId(int i) const;
  // Pane i is one the waiting seek seeks.
  bool WaitingSeekTakes(int i) const;
  void SetSeekWaiting(bool waiting);
  void SeekNow(float fraction);

  // A click on the slider that waits for an index: its fraction and the
  // file each pane showed then.
  struct WaitingSeek {
    float fraction = 0.0f;
    std::array<uint64_t, kPaneCount> openIds{};
  };
  std::optional<WaitingSeek> m_waitingSeek;
  QTimer m_seekPoll;

  std::function<CPlayerManager*()> m_players;
  std::function<int()> m_selected;
  std::function<std::string()> m_recording;
  std::function<void(int)> m_resetPane;
  IPaneStrip* m_strip = nullptr;
};
