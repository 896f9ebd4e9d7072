// player/players/player_manager.cpp
#include "player/players/player_manager.h"

#include "base/call_or_zero.h"

CPlayerManager::CPlayerManager() = default;

// Only a player whose state is not idle is closed first; an idle one, including one whose
// recording has ended and still shows its last picture, is destroyed without Close.
CPlayerManager::~CPlayerManager() {
  for (auto& player : m_players) {
    if (!player) continue;
    if (player->GetState() != CPlayer::kIdle) player->Close();
    // Resetting each slot destroys its player here, in pane order 0..63, rather than later when
    // the array itself is destroyed.
    player.reset();
  }
}

CPlayerManager* CPlayerManager::Instance() { return base::Singleton<CPlayerManager>::instance(); }

void CPlayerManager::DeleteInstance() { base::Singleton<CPlayerManager>::destroy(); }

// An index such as 64 or -1 answers 0 and leaves every slot as it was.
int CPlayerManager::CreatePlayer(VideoSurface* window, int index) {
  if (index < 0 || index >= kPlayerCount) return 0;
  // The pane index is also the new player's port, so resetting first means the old player's
  // destruction completes before a player on the same port is constructed.
  m_players[index].reset();  // the old player ends before the new one starts
  m_players[index] = std::make_unique<CPlayer>(window, index);
  return 1;
}

// Null both for an index outside 0..63 and for a pane whose slot CreatePlayer has not filled;
// every command below goes through this check.
CPlayer* CPlayerManager::GetPlayer(int index) const {
  if (index < 0 || index >= kPlayerCount) return nullptr;
  return m_players[index].get();
}

// Each command: what the pane's player answers; 0 (false) when the index
// names no player.
int CPlayerManager::Open(int index, const char* path, bool sync) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Open(path, sync); });
}
int CPlayerManager::Play(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Play(); });
}
int CPlayerManager::Pause(int index, int on) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Pause(on); });
}
int CPlayerManager::Stop(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Stop(); });
}
int CPlayerManager::Close(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Close(); });
}
int CPlayerManager::SetFast(int index, int step) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.SetFast(step); });
}
int CPlayerManager::SetSlow(int index, int step) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.SetSlow(step); });
}
// Written out instead of using the zero default: a missing player reads as kEndNormal, which the
// EndReason enum defines as 0.
int CPlayerManager::GetEndReason(int index) {
  CPlayer* p = GetPlayer(index);
  return p != nullptr ? p->GetEndReason() : int(CPlayer::kEndNormal);
}
bool CPlayerManager::HasEnded(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.HasEnded(); });
}
// Two separate lookups: for a missing player GetState gives 0, which equals kIdle, and HasEnded
// gives false, so the answer is false. A player that is idle but has ended answers true.
bool CPlayerManager::ShowsRecording(int index) { return GetState(index) != CPlayer::kIdle || HasEnded(index); }
bool CPlayerManager::IsInPlay(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.IsInPlay(); });
}
int CPlayerManager::Replay(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Replay(); });
}
// A missing player gives PlayerSpeed{}: level 0 and not high, so Power() is 0 and the speed reads
// as normal (2^0).
PlayerSpeed CPlayerManager::GetSpeed(int index) {
  CPlayer* p = GetPlayer(index);
  return p != nullptr ? p->GetSpeed() : PlayerSpeed{};
}
int CPlayerManager::NextFrame(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.NextFrame(); });
}
int CPlayerManager::PrevFrame(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.PrevFrame(); });
}
int CPlayerManager::ReverseOn(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.ReverseOn(); });
}
int CPlayerManager::ReverseOff(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.ReverseOff(); });
}
// pausedIfEnded passes through unchanged; it only matters to a player whose recording has already
// ended.
int CPlayerManager::Seek(int index, float fraction, bool pausedIfEnded) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Seek(fraction, pausedIfEnded); });
}
int CPlayerManager::GetPlayPos(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.GetPlayPos(); });
}
// A missing player answers 0, the same number as kIdle, so an empty pane reads as idle to callers.
int CPlayerManager::GetState(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.GetState(); });
}
bool CPlayerManager::IsIndexReady(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.IsIndexReady(); });
}
bool CPlayerManager::IsIndexBuilding(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.IsIndexBuilding(); });
}
bool CPlayerManager::IsLocalFile(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.IsLocalFile(); });
}
int CPlayerManager::Refresh(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Refresh(); });
}
int CPlayerManager::SoundOn(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.SoundOn(); });
}
int CPlayerManager::SoundOff(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.SoundOff(); });
}
int CPlayerManager::Snapshot(int index, const char* folder) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.Snapshot(folder); });
}
int CPlayerManager::StartRecord(int index, const char* folder, int flag) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.StartRecord(folder, flag); });
}
int CPlayerManager::StopRecord(int index) {
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.StopRecord(); });
}
int CPlayerManager::SetDisplayRegion(int index, int region, const SembraRect* rect, void* window, int on) {
  // The rectangle pointer and the window are handed to the player as they are; the manager neither
  // checks nor keeps them.
  return base::call_or_zero(GetPlayer(index), [&](CPlayer& p) { return p.SetDisplayRegion(region, rect, window, on); });
}
