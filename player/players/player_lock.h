// player/players/player_lock.h -- the one lock around recorder-file reads.
//
// Every seek-and-read pair of the player threads and the index threads is
// made while holding this mutex, because the recording file system keeps its
// state in global tables without locks of its own.  The other readers of the
// recording file system (recordings panel, cut, copy) take the same mutex.
#pragma once

#include "infra/src/infra_lock.h"

// The process-wide recorder-file lock (recursive, built on first use, never
// destroyed).
CInfraMutex& player_read_lock();
