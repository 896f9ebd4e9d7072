// player/players/frame_index.cpp
#include "player/players/frame_index.h"

#include "platform/streamfmt/frame_header.h"
#include "player/players/player_lock.h"
#include "player/players/player_shared.h"
#include "recfs/mount/fs_file.h"

void PlayerFrameIndex::Clear() {
  // The flag drops first, with release order, so readers stop trusting the fields before they are
  // emptied.
  m_ready.store(false, std::memory_order_release);
  m_entries.clear();
  m_streamEnd = 0;
  m_frameTotal = 0;
}

void PlayerFrameIndex::Build(const char* path, const std::atomic<bool>* cancel) {
  using namespace streamfmt;
  m_ready.store(false, std::memory_order_release);
  m_entries.clear();

  CFSFile file;
  bool opened;
  {
    CGuard lock(&player_read_lock());
    opened = file.Open(path, CFSFile::modeRead);
  }
  if (!opened) {
    player_trace("open failed\n");
    m_ready.store(true, std::memory_order_release);
    return;
  }
  {
    CGuard lock(&player_read_lock());
    m_streamEnd = file.GetLength();
  }

  uint64_t pos = 0;
  uint32_t counter = 0;
  bool stopped = false;  // garbage near the end took the stream end
  // Each pass needs a whole 16-byte header inside the stream, and the position moves by one byte
  // over anything that is not a frame start.
  while (m_streamEnd >= pos + 16) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      CGuard lock(&player_read_lock());
      file.Close();
      return;  // not ready
    }
    uint8_t h[16] = {};
    {
      CGuard lock(&player_read_lock());
      file.Seek(static_cast<int32_t>(pos), 0);
      file.Read(h, 16);
    }
    if (!isStartCode(h)) {
      // Garbage within the last 1024 bytes cuts the stream off there, while earlier garbage is
      // stepped over one byte at a time.
      if (m_streamEnd - pos < 1024) {
        m_streamEnd = pos;
        stopped = true;
        break;
      }
      ++pos;
      continue;
    }
    switch (h[3]) {
      case kTypeKeyFrame: {
        PlayerIndexEntry e;
        e.offset = static_cast<uint32_t>(pos);
        // The payload size is read from bytes 12..15 and the header is added; the sum wraps modulo
        // 2^32 before the range check.
        e.length = readLe32(h + 12) + 16u;  // unsigned 32-bit sum
        e.frameNumber = counter;
        e.frameRate = h[5];
        e.time = readLe32(h + 8);
        ++counter;
        if (e.length >= kMinFrameLength && e.length <= kMaxFrameLength) {
          pos += e.length;
          // A key frame running past the stream end has already advanced the counter but gets no
          // entry.
          if (pos <= m_streamEnd) m_entries.push_back(e);
        } else {
          ++pos;
        }
        break;
      }
      case kTypeVideoFrame: {
        // Bytes 4..7 are read as signed, so a negative size fails the range check.
        const int64_t len = int64_t(int32_t(readLe32(h + 4))) + 8;
        if (len >= kMinFrameLength && len <= kMaxFrameLength) {
          pos += uint64_t(len);
          if (!m_entries.empty() && pos <= m_streamEnd) ++counter;
        } else {
          ++pos;
        }
        break;
      }
      case kTypeAudioFrame:
        // Audio frames skip their 16-bit size plus 8 bytes, with no range check.
        pos += uint64_t(readLe16(h + 6)) + 8;
        break;
      default:
        ++pos;
        break;
    }
  }
  if (!stopped) m_streamEnd = pos;
  {
    CGuard lock(&player_read_lock());
    file.Close();
  }
  if (m_entries.empty()) return;  // never ready

  const PlayerIndexEntry last = m_entries.back();
  // A zero rate would divide by zero below, so the index is marked ready without a final entry,
  // first or end time, or frame total.
  if (last.frameRate == 0) {
    m_ready.store(true, std::memory_order_release);
    return;
  }
  // The frames after the last key frame add whole seconds at its rate: number 100, counter 150 and
  // rate 25 give 2 s.
  m_endTime = vyr_time_add(last.time, static_cast<int>((counter - last.frameNumber) / last.frameRate));
  m_firstTime = m_entries.front().time;
  PlayerIndexEntry fin;
  fin.offset = static_cast<uint32_t>(m_streamEnd);
  fin.length = 0;
  fin.frameNumber = counter;
  fin.frameRate = 0;
  fin.time = m_endTime;
  m_entries.push_back(fin);
  m_frameTotal = counter;
  m_ready.store(true, std::memory_order_release);
}
