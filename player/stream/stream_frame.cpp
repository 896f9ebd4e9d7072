/*
 * Holds the single definition of the recursive player mutex that the header declares extern.
 */
#include "player/stream/stream_frame.h"

std::recursive_mutex g_playerMutex;
