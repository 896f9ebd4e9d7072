// player/players/player_manager.h -- CPlayerManager: the 64 players.
//
// The main dialog's one way to the players: every operation takes the pane
// index first and answers 0 when the index is outside 0..63 or the pane has
// no player; otherwise the player's answer.  User-interface thread only.
//
//   CPlayerManager* m = CPlayerManager::Instance();
//   m->CreatePlayer(surface, 0);
//   m->Open(0, "/mnt/idea1/2021-02-02/001/10.00.00-10.30.00[R][@1a2b][0].h264", false);
//   ...
//   CPlayerManager::DeleteInstance();   // closes and deletes every player
#pragma once

#include <memory>

#include "base/singleton.h"
#include "player/players/player.h"

class CPlayerManager {
 public:
  static constexpr int kPlayerCount = 64;

  CPlayerManager();
  // Closes every player that is not idle, then deletes them all.
  virtual ~CPlayerManager();
  CPlayerManager(const CPlayerManager&) = delete;
  CPlayerManager& operator=(const CPlayerManager&) = delete;

  // The singleton, created on first use (base::Singleton).
  static CPlayerManager* Instance();
  // Deletes the singleton (the main dialog at its end); a later Instance()
  // creates a new one.
  static void DeleteInstance();

  // 0 for an index outside 0..63; otherwise replaces the pane's player by a
  // new CPlayer(window, index) and answers 1.
  int CreatePlayer(VideoSurface* window, int index);
  // The pane's player, or null.
  CPlayer* GetPlayer(int index) const;

  int Open(int index, const char* path, bool sync);
  int Play(int index);
  int Pause(int index, int on);
  int Stop(int index);
  int Close(int index);
  int SetFast(int index, int step);
  int SetSlow(int index, int step);
  // The speed the pane's port plays at (normal for a missing player).
  PlayerSpeed GetSpeed(int index);
  // CPlayer::GetEndReason of the pane's player (kEndNormal for a missing one).
  int GetEndReason(int index);
  // CPlayer::HasEnded of the pane's player (false for a missing one).
  bool HasEnded(int index);
  // The pane shows a recording: its player is not idle, or its recording
  // has ended and its last picture still shows. Stop, close and seek act on
  // such a pane.
  bool ShowsRecording(int index);
  // CPlayer::IsInPlay of the pane's player (false for a missing one): the
  // speed and the direction of all panes reach such a pane.
  bool IsInPlay(int index);
  // CPlayer::Replay: a recording that has ended plays again from its start.
  int Replay(int index);
  int NextFrame(int index);
  int PrevFrame(int index);
  int ReverseOn(int index);
  int ReverseOff(int index);
  int Seek(int index, float fraction, bool pausedIfEnded = false);
  int GetPlayPos(int index);
  int GetState(int index);
  bool IsIndexReady(int index);
  // Whether the pane's frame index is being built (false for a missing player).
  bool IsIndexBuilding(int index);
  bool IsLocalFile(int index);
  int Refresh(int index);
  int SoundOn(int index);
  int SoundOff(int index);
  int Snapshot(int index, const char* folder);
  int StartRecord(int index, const char* folder, int flag);
  int StopRecord(int index);
  int SetDisplayRegion(int index, int region, const SembraRect* rect, void* window, int on);

 private:
  std::unique_ptr<CPlayer> m_players[kPlayerCount];
};
