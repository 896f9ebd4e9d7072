// player/players/player_shared.h -- values shared by all players.
//
// Written by one side and polled by the other without a lock:
// - the feed gate: closed by the main dialog while it opens the panes of a
//   synchronised play or seeks all panes; every player thread waits before
//   its next read while it is closed;
// - the master time of synchronised play: the time stamp of the first key
//   frame pane 0 fed since it was opened, sought or played again, 0 while
//   not set (see PlayerSyncMaster, which writes it) and after pane 0 was
//   closed;
// - the shared seek reference time: the key frame time that the last seek by
//   fraction found; cleared by the main dialog before it seeks all panes;
//   with it, the day of its recording on which that time lies (0 for the
//   day of the recording's first key frame, 1 past midnight, ...);
// - the last sought pane: set by the main dialog after each pane it seeks,
//   -1 before the first pane of a seek of all panes (no pane sought yet).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/packed_datetime.h"

extern std::atomic<bool> g_playerFeedGateOpen;          // true: open (initially)
extern std::atomic<uint32_t> g_playerMasterTime;        // 0: not set
extern std::atomic<PackedDateTime> g_playerSeekRefTime; // 0 initially
extern std::atomic<int> g_playerSeekRefDay;             // 0 initially
extern std::atomic<int> g_playerLastSoughtPane;         // -1 initially: none

// Where the master pane (pane 0) of a synchronised play stands, for the
// other panes, which show the picture of the master's time of day: a pane
// holds a key frame later than the master's picture on show until the
// master shows that time, and drops a group older than it.
//
// A round begins whenever the master pane begins anew (opened, sought,
// played again, its direction switched); the master's thread serves the
// round it took with its request. Within a round the master's time is the
// time of its picture on show once that is a picture of the round, and
// until then the time of the first key frame it fed in the round (when
// that is not known yet, the other panes wait). While the master leads no
// round (stopped, closed, ended, or pane 0 plays no synchronised
// recording), the other panes play on their own. Every member takes the
// lock; times are Mirelo time stamps (seconds since 2000).
class PlayerSyncMaster {
 public:
  enum class Lead { kFree, kNotYet, kAt };

  // The user-interface thread: the master pane begins anew. The round.
  uint32_t Restart();
  // The master pane leads no more (from any thread). A round number: only
  // while that round is the current one (the thread of an earlier round
  // that ends late changes nothing); 0: whatever round.
  void Leave(uint32_t round = 0);
  uint32_t Round() const;
  // The master's thread, serving `round`: the picture on show on its port
  // when it began to feed the round (a picture of its earlier place, 0 for
  // none); then the time stamp of the first key frame it feeds.
  void SetEarlierPicture(uint32_t round, uint32_t shown);
  void SetStart(uint32_t round, uint32_t keyTime);
  // Another pane: the master's time, given the time of the master's
  // picture on show (`shown`, 0 for none). kAt with *time, kNotYet while
  // the round's first key frame is not known, kFree while no round is led
  // (*time then the first key frame of the last round, 0 for none: a pane
  // that starts after the master has ended still begins no earlier).
  Lead Reference(uint32_t shown, uint32_t* time) const;
  // Back to the start (tests).
  void Reset();

 private:
  mutable std::mutex m_mutex;
  uint32_t m_round = 0;
  bool m_leads = false;
  bool m_earlierKnown = false;
  uint32_t m_earlier = 0;
};
extern PlayerSyncMaster g_playerSyncMaster;

// Debugger-output traces of the players: written to standard error only
// when the environment variable ORVANE_PLAYER_TRACE is set.
void player_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
