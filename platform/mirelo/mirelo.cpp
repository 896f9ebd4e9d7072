/*
 * Wraps the shared stream frame parser in a heap reader: callers push raw recording bytes, then
 * call Mirelo_NextFrame until it returns null. Each frame is copied into one record held by the
 * reader, stamped with the time of the last key frame.
 */
#include "platform/mirelo/mirelo.h"

#include <new>

#include "base/stream/frame_parser.h"
#include "base/packed_datetime.h"

struct MireloReader {
  streamfmt::FrameParser parser;
  MIRELO_FRAME_INFO info;
  PackedDateTime lastKeyTime = 0;
};

MIRELO_HANDLE Mirelo_Create(int /*flags*/) { return new (std::nothrow) MireloReader(); }

int Mirelo_PushBytes(MIRELO_HANDLE h, const uint8_t* data, uint32_t length) {
  if (h == nullptr) return 0;
  // A zero-length push succeeds before the data pointer is checked, so (h, nullptr, 0) returns 1.
  if (length == 0) return 1;
  if (data == nullptr) return 0;
  // The whole push is refused, not part of it; taking frames out first frees room.
  if (h->parser.buffered() + length > MIRELO_MAX_BUFFERED) return 0;
  h->parser.push(data, length);
  return 1;
}

MIRELO_FRAME_INFO* Mirelo_NextFrame(MIRELO_HANDLE h) {
  if (h == nullptr) return nullptr;
  streamfmt::Frame f;
  if (!h->parser.next(&f)) return nullptr;
  MIRELO_FRAME_INFO info;
  info.pData = f.data;
  info.nLength = uint32_t(f.size);
  if (f.isAudio()) {
    info.nFrameKind = MIRELO_FRAME_AUDIO;
    info.nVideoKind = MIRELO_VIDEO_NONE;
  } else {
    info.nFrameKind = MIRELO_FRAME_VIDEO;
    info.nVideoKind = f.isKey() ? MIRELO_VIDEO_KEY : MIRELO_VIDEO_OTHER;
  }
  if (f.isKey()) {
    h->lastKeyTime = f.header.key.time;
    info.nFrameRate = f.header.key.frameRate;
  }
  // Non-key frames reuse lastKeyTime; before the first key frame it is 0 and every date field
  // stays 0.
  const PackedDateTime t = h->lastKeyTime;
  info.nPackedTime = t;
  if (t != 0) {
    info.nYear = 2000 + vyr_time_year(t);
    info.nMonth = vyr_time_month(t);
    info.nDay = vyr_time_day(t);
    info.nHour = vyr_time_hour(t);
    info.nMinute = vyr_time_minute(t);
    info.nSecond = vyr_time_second(t);
    const int s = vyr_time_seconds(t);
    info.nTimeStamp = s > 0 ? uint32_t(s) : 0;
  }
  // Overwrites the previous record, so a pointer returned earlier now shows this frame.
  h->info = info;
  return &h->info;
}

int Mirelo_Destroy(MIRELO_HANDLE h) {
  if (h == nullptr) return 0;
  delete h;
  return 1;
}

int Mirelo_VideoCodec(MIRELO_HANDLE h) {
  if (h == nullptr) return 0;
  switch (h->parser.codec()) {
    case streamfmt::VideoCodec::H264: return 264;
    case streamfmt::VideoCodec::H265: return 265;
    default: return 0;
  }
}
