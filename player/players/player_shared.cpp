// player/players/player_shared.cpp
#include "player/players/player_shared.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

std::atomic<bool> g_playerFeedGateOpen{true};
std::atomic<uint32_t> g_playerMasterTime{0};
std::atomic<PackedDateTime> g_playerSeekRefTime{0};
std::atomic<int> g_playerSeekRefDay{0};
std::atomic<int> g_playerLastSoughtPane{0};

void player_trace(const char* format, ...) {
  static const bool enabled = std::getenv("ORVANE_PLAYER_TRACE") != nullptr;
  if (!enabled) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
