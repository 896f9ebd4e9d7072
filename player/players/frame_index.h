// player/players/frame_index.h -- a player's frame index.
//
// When a player opens a file, a short-lived index thread scans every frame
// header of the file (16 bytes read at each header position, payloads
// skipped by seeking, each seek-and-read pair under player_read_lock()) and
// lists the key frames with their file offsets, frame numbers, frame rates
// and times, plus one final entry for the end of the stream.  Seeking, the
// position display and backward play work from it.
//
// Counting rule: the frame number of a key frame counts every key-frame
// header met before it (also one whose length was refused) and every other
// video frame of 5..512000 bytes that lies after the first indexed key frame
// and ends inside the stream; audio frames are never counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "recfs/src/common/packed_datetime.h"

// One entry of the index.
struct PlayerIndexEntry {
  uint32_t offset = 0;       // key frame header position (low 32 bits)
  uint32_t length = 0;       // header + payload; 0 in the final entry
  uint32_t frameNumber = 0;  // video frames counted before this key frame
  uint32_t frameRate = 0;    // byte 5 of the header; 0 in the final entry
  PackedDateTime time = 0;   // key frame time; the end time in the final entry
};

class PlayerFrameIndex {
 public:
  // Empties the list and clears the ready flag, the stream end and the frame
  // total (first and end time keep their values).  Never while Build runs.
  void Clear();

  // Scans the file at path (a recorder path or a PC file, read through
  // CFSFile).  When cancel becomes true the scan stops and the index stays
  // not ready.  A file that does not open gives an empty index marked
  // ready; a file without any key frame never becomes ready.
  void Build(const char* path, const std::atomic<bool>* cancel);

  // Set after every other field; the readers below are valid only when true.
  bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
  const std::vector<PlayerIndexEntry>& Entries() const { return m_entries; }
  uint64_t StreamEnd() const { return m_streamEnd; }
  uint32_t FrameTotal() const { return m_frameTotal; }
  PackedDateTime FirstTime() const { return m_firstTime; }
  PackedDateTime EndTime() const { return m_endTime; }

 private:
  std::vector<PlayerIndexEntry> m_entries;
  std::atomic<bool> m_ready{false};
  uint64_t m_streamEnd = 0;
  uint32_t m_frameTotal = 0;
  PackedDateTime m_firstTime = 0;
  PackedDateTime m_endTime = 0;
};
