// player/players/player_manager.cpp
#include "player/players/player_manager.h"

namespace {
CPlayerManager* s_instance = nullptr;
}

CPlayerManager::CPlayerManager() = default;

CPlayerManager::~CPlayerManager() {
  for (auto& player : m_players) {
    if (!player) continue;
    if (player->GetState() != CPlayer::kIdle) player->Close();
    player.reset();
  }
}

CPlayerManager* CPlayerManager::Instance() {
  if (s_instance == nullptr) s_instance = new CPlayerManager;
  return s_instance;
}

void CPlayerManager::DeleteInstance() {
  delete s_instance;
  s_instance = nullptr;
}

int CPlayerManager::CreatePlayer(VideoSurface* window, int index) {
  if (index < 0 || index >= kPlayerCount) return 0;
  m_players[index].reset();  // the old player ends before the new one starts
  m_players[index] = std::make_unique<CPlayer>(window, index);
  return 1;
}

CPlayer* CPlayerManager::GetPlayer(int index) const {
  if (index < 0 || index >= kPlayerCount) return nullptr;
  return m_players[index].get();
}

namespace {

// What `call` answers for the pane's player; 0 (false) when the index names
// no player.
template <class Call>
auto on_player(CPlayer* p, Call&& call) -> decltype(call(*p)) {
  return p != nullptr ? call(*p) : decltype(call(*p))(0);
}

}  // namespace

int CPlayerManager::Open(int index, const char* path, bool sync) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Open(path, sync); });
}
int CPlayerManager::Play(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Play(); });
}
int CPlayerManager::Pause(int index, int on) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Pause(on); });
}
int CPlayerManager::Stop(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Stop(); });
}
int CPlayerManager::Close(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Close(); });
}
int CPlayerManager::SetFast(int index, int step) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.SetFast(step); });
}
int CPlayerManager::SetSlow(int index, int step) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.SetSlow(step); });
}
int CPlayerManager::NextFrame(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.NextFrame(); });
}
int CPlayerManager::PrevFrame(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.PrevFrame(); });
}
int CPlayerManager::ReverseOn(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.ReverseOn(); });
}
int CPlayerManager::ReverseOff(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.ReverseOff(); });
}
int CPlayerManager::Seek(int index, float fraction) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Seek(fraction); });
}
int CPlayerManager::GetPlayPos(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.GetPlayPos(); });
}
int CPlayerManager::GetState(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.GetState(); });
}
bool CPlayerManager::IsIndexReady(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.IsIndexReady(); });
}
bool CPlayerManager::IsLocalFile(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.IsLocalFile(); });
}
int CPlayerManager::Refresh(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Refresh(); });
}
int CPlayerManager::SoundOn(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.SoundOn(); });
}
int CPlayerManager::SoundOff(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.SoundOff(); });
}
int CPlayerManager::Snapshot(int index, const char* folder) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.Snapshot(folder); });
}
int CPlayerManager::StartRecord(int index, const char* folder, int flag) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.StartRecord(folder, flag); });
}
int CPlayerManager::StopRecord(int index) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.StopRecord(); });
}
int CPlayerManager::SetDisplayRegion(int index, int region, const SembraRect* rect, void* window, int on) {
  return on_player(GetPlayer(index), [&](CPlayer& p) { return p.SetDisplayRegion(region, rect, window, on); });
}
