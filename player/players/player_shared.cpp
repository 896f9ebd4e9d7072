// player/players/player_shared.cpp
#include "player/players/player_shared.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

std::atomic<bool> g_playerFeedGateOpen{true};
std::atomic<uint32_t> g_playerMasterTime{0};
std::atomic<PackedDateTime> g_playerSeekRefTime{0};
std::atomic<int> g_playerSeekRefDay{0};
std::atomic<int> g_playerLastSoughtPane{-1};
PlayerSyncMaster g_playerSyncMaster;

uint32_t PlayerSyncMaster::Restart() {
  std::lock_guard<std::mutex> g(m_mutex);
  ++m_round;
  m_leads = true;
  m_earlierKnown = false;
  m_earlier = 0;
  g_playerMasterTime.store(0);
  return m_round;
}

void PlayerSyncMaster::Leave(uint32_t round) {
  std::lock_guard<std::mutex> g(m_mutex);
  if (round != 0 && round != m_round) return;
  m_leads = false;
}

uint32_t PlayerSyncMaster::Round() const {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_round;
}

void PlayerSyncMaster::SetEarlierPicture(uint32_t round, uint32_t shown) {
  std::lock_guard<std::mutex> g(m_mutex);
  if (round != m_round || m_earlierKnown) return;
  m_earlierKnown = true;
  m_earlier = shown;
}

void PlayerSyncMaster::SetStart(uint32_t round, uint32_t keyTime) {
  std::lock_guard<std::mutex> g(m_mutex);
  if (round != m_round || !m_leads || keyTime == 0 || g_playerMasterTime.load() != 0) return;
  g_playerMasterTime.store(keyTime);
}

PlayerSyncMaster::Lead PlayerSyncMaster::Reference(uint32_t shown, uint32_t* time) const {
  std::lock_guard<std::mutex> g(m_mutex);
  const uint32_t start = g_playerMasterTime.load();
  if (!m_leads) {
    *time = start;
    return Lead::kFree;
  }
  if (start == 0 || !m_earlierKnown) return Lead::kNotYet;
  // A picture of the round once the master shows one (it then shows another
  // picture than when the round began); a picture of the same second as the
  // earlier one counts as the round's start, a second or less from it.
  *time = shown != 0 && shown != m_earlier ? shown : start;
  return Lead::kAt;
}

void PlayerSyncMaster::Reset() {
  std::lock_guard<std::mutex> g(m_mutex);
  m_round = 0;
  m_leads = false;
  m_earlierKnown = false;
  m_earlier = 0;
  g_playerMasterTime.store(0);
}

void player_trace(const char* format, ...) {
  static const bool enabled = std::getenv("ORVANE_PLAYER_TRACE") != nullptr;
  if (!enabled) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
