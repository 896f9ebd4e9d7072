// The lock that serialises every seek-and-read pair on recorder files.
// Frame headers are read with the base library's decoder
// (base/stream/frame_header.h).
#pragma once

#include <mutex>

#include "base/packed_datetime.h"

// Held around each seek-and-read pair of the player threads, the index
// threads and the other readers of the recording file system, which keeps
// its state in global tables without locks of its own. Recursive, like the
// runtime library's mutexes.
extern std::recursive_mutex g_playerMutex;
