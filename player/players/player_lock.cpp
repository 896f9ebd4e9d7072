// player/players/player_lock.cpp
#include "player/players/player_lock.h"

#include <new>

CInfraMutex& player_read_lock() {
  // Never destroyed: threads may still take it while the process exits.
  static CInfraMutex* mutex = new CInfraMutex(false);
  return *mutex;
}
