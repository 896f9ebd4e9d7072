// player/players/player_shared.h -- values shared by all players.
//
// Written by one side and polled by the other without a lock:
// - the feed gate: closed by the main dialog while it opens the panes of a
//   synchronised play or seeks all panes; every player thread waits before
//   its next read while it is closed;
// - the master time of synchronised play: the time stamp of pane 0's first
//   key frame, 0 while not set;
// - the shared seek reference time: the key frame time that the last seek by
//   fraction found; cleared by the main dialog before it seeks all panes;
//   with it, the day of its recording on which that time lies (0 for the
//   day of the recording's first key frame, 1 past midnight, ...);
// - the last sought pane: set by the main dialog after each pane it seeks.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/packed_datetime.h"

extern std::atomic<bool> g_playerFeedGateOpen;          // true: open (initially)
extern std::atomic<uint32_t> g_playerMasterTime;        // 0: not set
extern std::atomic<PackedDateTime> g_playerSeekRefTime; // 0 initially
extern std::atomic<int> g_playerSeekRefDay;             // 0 initially
extern std::atomic<int> g_playerLastSoughtPane;         // 0 initially

// Debugger-output traces of the players: written to standard error only
// when the environment variable ORVANE_PLAYER_TRACE is set.
void player_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
