// Mirelo: the stream reader that the player thread (synchronised play) and the
// cut use to take a recording apart frame by frame.
//
// Four operations, as the programs call them by ordinal:
//   ordinal 7  Mirelo_Create(0)              -> reader handle (null on failure)
//   ordinal 2  Mirelo_PushBytes(h, data, n)  -> non-zero when the bytes were taken
//   ordinal 4  Mirelo_NextFrame(h)           -> next complete frame record, or null
//   ordinal 1  Mirelo_Destroy(h)             -> non-zero when h was a reader
//
// The reader runs the shared frame parser of the recorder stream
// (base/stream/frame_parser.h): noise and frames with a length outside
// 5..512000 are skipped, a partial frame is held back until the rest is
// pushed, and the parser resyncs on the next header.
//
// The record and the frame bytes it points to belong to the reader and stay
// valid until the next call with the same handle. One thread per reader.
#pragma once

#include <cstdint>

// Frame kinds (the field at offset 16 of the 32-bit frame record).
constexpr uint32_t MIRELO_FRAME_VIDEO = 1;
constexpr uint32_t MIRELO_FRAME_AUDIO = 2;
// Video frame kinds (offset 20): 0 is a key frame, anything else is not.
constexpr uint32_t MIRELO_VIDEO_KEY = 0;
constexpr uint32_t MIRELO_VIDEO_OTHER = 1;
constexpr uint32_t MIRELO_VIDEO_NONE = 0xFFFFFFFFu;  // audio frames

// A bound on the bytes a reader holds back; a push beyond it is refused.
constexpr uint32_t MIRELO_MAX_BUFFERED = 16u * 1024u * 1024u;

// The frame record. The comments number the fields by their offset in the
// record's packed 32-bit form; the program reads the fields by name.
struct MIRELO_FRAME_INFO {
  const uint8_t* pData = nullptr;  // 0: frame bytes as in the stream, header included
  uint32_t reserved4 = 0;          // 4: not read
  uint32_t nLength = 0;            // 8: length of those bytes
  uint32_t reserved12 = 0;         // 12: not read
  uint32_t nFrameKind = 0;         // 16: MIRELO_FRAME_VIDEO or MIRELO_FRAME_AUDIO
  uint32_t nVideoKind = 0;         // 20: MIRELO_VIDEO_KEY / MIRELO_VIDEO_OTHER (audio: NONE)
  uint32_t reserved24 = 0;         // 24: not read
  // 28..48: local date and time of the frame: a key frame's own time; other
  // frames carry the time of the last key frame before them. All 0 (year 0)
  // for frames before the first key frame of the stream.
  uint32_t nYear = 0;              // full year, e.g. 2021
  uint32_t nMonth = 0;
  uint32_t nDay = 0;
  uint32_t nHour = 0;
  uint32_t nMinute = 0;
  uint32_t nSecond = 0;
  // 52: time stamp compared between panes: seconds since 2000-01-01 00:00:00
  // of the frame's date and time (0 while there is none). Unsigned order is
  // chronological order.
  uint32_t nTimeStamp = 0;
  // Added to the 32-bit frame record: the key frame's rate byte (0 for others) and
  // the packed date-time the fields above were taken from.
  uint32_t nFrameRate = 0;
  uint32_t nPackedTime = 0;
};

struct MireloReader;
using MIRELO_HANDLE = MireloReader*;

MIRELO_HANDLE Mirelo_Create(int flags);
int Mirelo_PushBytes(MIRELO_HANDLE h, const uint8_t* data, uint32_t length);
MIRELO_FRAME_INFO* Mirelo_NextFrame(MIRELO_HANDLE h);
int Mirelo_Destroy(MIRELO_HANDLE h);

// Which video codec the first key frame showed: 0 unknown, 264 or 265.
int Mirelo_VideoCodec(MIRELO_HANDLE h);
