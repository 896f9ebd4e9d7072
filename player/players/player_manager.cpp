// player/players/player_manager.cpp
#include "player/players/player_manager.h"

namespace {
CPlayerManager* s_instance = nullptr;
}

CPlayerManager::CPlayerManager() = default;

CPlayerManager::~CPlayerManager() {
  for (auto& player : m_players) {
    if (!player) continue;
    if (player->GetState() != 0) player->Close();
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

#define PLAYER_OR_ZERO(index)        \
  CPlayer* p = GetPlayer(index);     \
  if (p == nullptr) return 0

int CPlayerManager::Open(int index, const char* path, bool sync) {
  PLAYER_OR_ZERO(index);
  return p->Open(path, sync);
}
int CPlayerManager::Play(int index) {
  PLAYER_OR_ZERO(index);
  return p->Play();
}
int CPlayerManager::Pause(int index, int on) {
  PLAYER_OR_ZERO(index);
  return p->Pause(on);
}
int CPlayerManager::Stop(int index) {
  PLAYER_OR_ZERO(index);
  return p->Stop();
}
int CPlayerManager::Close(int index) {
  PLAYER_OR_ZERO(index);
  return p->Close();
}
int CPlayerManager::SetFast(int index, int step) {
  PLAYER_OR_ZERO(index);
  return p->SetFast(step);
}
int CPlayerManager::SetSlow(int index, int step) {
  PLAYER_OR_ZERO(index);
  return p->SetSlow(step);
}
int CPlayerManager::NextFrame(int index) {
  PLAYER_OR_ZERO(index);
  return p->NextFrame();
}
int CPlayerManager::PrevFrame(int index) {
  PLAYER_OR_ZERO(index);
  return p->PrevFrame();
}
int CPlayerManager::ReverseOn(int index) {
  PLAYER_OR_ZERO(index);
  return p->ReverseOn();
}
int CPlayerManager::ReverseOff(int index) {
  PLAYER_OR_ZERO(index);
  return p->ReverseOff();
}
int CPlayerManager::Seek(int index, float fraction) {
  PLAYER_OR_ZERO(index);
  return p->Seek(fraction);
}
int CPlayerManager::GetPlayPos(int index) {
  PLAYER_OR_ZERO(index);
  return p->GetPlayPos();
}
int CPlayerManager::GetState(int index) {
  PLAYER_OR_ZERO(index);
  return p->GetState();
}
bool CPlayerManager::IsIndexReady(int index) {
  PLAYER_OR_ZERO(index);
  return p->IsIndexReady();
}
bool CPlayerManager::IsLocalFile(int index) {
  PLAYER_OR_ZERO(index);
  return p->IsLocalFile();
}
int CPlayerManager::Refresh(int index) {
  PLAYER_OR_ZERO(index);
  return p->Refresh();
}
int CPlayerManager::SoundOn(int index) {
  PLAYER_OR_ZERO(index);
  return p->SoundOn();
}
int CPlayerManager::SoundOff(int index) {
  PLAYER_OR_ZERO(index);
  return p->SoundOff();
}
int CPlayerManager::Snapshot(int index, const char* folder) {
  PLAYER_OR_ZERO(index);
  return p->Snapshot(folder);
}
int CPlayerManager::StartRecord(int index, const char* folder, int flag) {
  PLAYER_OR_ZERO(index);
  return p->StartRecord(folder, flag);
}
int CPlayerManager::StopRecord(int index) {
  PLAYER_OR_ZERO(index);
  return p->StopRecord();
}
int CPlayerManager::SetDisplayRegion(int index, int region, const SembraRect* rect, void* window, int on) {
  PLAYER_OR_ZERO(index);
  return p->SetDisplayRegion(region, rect, window, on);
}
