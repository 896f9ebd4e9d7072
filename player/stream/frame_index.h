// The frame index of a player: the key frames of a recorder-stream file with
// their offsets, frame numbers, rates and times, plus a final entry for the
// end of the stream. Built on a thread of its own each time a file is
// opened; read by seeking, the position display and backward play.
//
//   CFrameIndex index;
//   index.Open("/mnt/idea1/...h264");     // cancels a running scan, clears, starts
//   if (index.IsReady()) { const auto& e = index.Entries(); ... }
//
// Readers test IsReady() first: the scan sets it after all other state, and
// nothing changes the state between the end of a scan and the next Open().
// Open(), Close() and the destructor cancel a running scan and join its
// thread before they clear the state, so a scan never outlives the index or
// writes into a newer file's state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "base/packed_datetime.h"

struct FRAME_INDEX_ENTRY {
  uint32_t fileOffset = 0;   // position of the key frame's header (low 32 bits)
  uint32_t frameLength = 0;  // header + payload; 0 in the final entry
  uint32_t frameNumber = 0;  // video frames counted before this key frame
  uint32_t frameRate = 0;    // rate byte of the key frame; 0 in the final entry
  PackedDateTime time = 0;   // the key frame's time; the end time in the final entry
};

class CFrameIndex {
 public:
  // Makes the file object the scan reads through (tests give their own).
  using FileFactory = std::function<std::unique_ptr<CFSFile>()>;

  // Over bytes that are no frame (damage, zeros), the scan reads a header
  // at each of the first kSteppedRun positions since the last frame, one
  // byte apart, and then searches the rest for the next start code in reads
  // of kSearchBlock bytes. The first covers the padding the recorder writes
  // where a recording may end (0xFF to a whole kilobyte) as header reads
  // always did: on a recorder disk the reads that fail before an
  // unreadable sector are whole buffer loads, so reading such a stretch
  // otherwise could move where a scan stops before it. Each block read
  // holds the recorder-file lock, which the players take for every read of
  // theirs, so it is kept to the size of a video recording's buffer load.
  static constexpr uint32_t kSteppedRun = 1024;
  static constexpr uint32_t kSearchBlock = 32768;

  CFrameIndex();
  explicit CFrameIndex(FileFactory factory);
  ~CFrameIndex();
  CFrameIndex(const CFrameIndex&) = delete;
  CFrameIndex& operator=(const CFrameIndex&) = delete;

  // Ends a running scan, empties the index (entries, ready flag, stream end,
  // frame total, first and end time) and starts the scan of the path.
  void Open(const std::string& path);
  // Ends a running scan and empties the index.
  void Close();
  // Ends a running scan; the scans of later Open() calls read through files
  // the factory makes (null: the recording file system's). Tests hold a
  // scan with it.
  void SetFileFactory(FileFactory factory);
  // Waits for the running scan to finish by itself (tests, tools).
  void Wait();

  bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
  // True from Open() until its scan has ended, whatever the scan found: a
  // file that cannot be read, or that holds no key frame, ends its scan
  // without a ready index.
  bool IsBuilding() const { return m_building.load(std::memory_order_acquire); }
  // The state below is meaningful once IsReady() is true.
  const std::vector<FRAME_INDEX_ENTRY>& Entries() const { return m_entries; }
  uint32_t FrameTotal() const { return m_frameTotal; }
  int64_t StreamEnd() const { return m_streamEnd; }
  PackedDateTime FirstTime() const { return m_firstTime; }
  PackedDateTime EndTime() const { return m_endTime; }

  // Position 0..1000 of the play time `now` (the recorder's full date and time)
  // in a recorder file: the first entry whose date and time is at least
  // `now` (the last entry when none is) gives its offset to *keyOffset, and
  // the result is that offset's share of the last entry's offset. Dates
  // count, so a recording that runs past midnight (or a month's or a year's
  // end) keeps its order. 0 while the index is not ready or empty, and when
  // the last entry's offset is 0.
  int PlayPosition(PackedDateTime now, uint32_t* keyOffset) const;

  // The scan itself, on the calling thread (the index thread runs it).
  void BuildIndex(const std::string& path);

 private:
  static void IndexThreadProc(CFrameIndex* self, std::string path);
  int64_t NextStartCode(CFSFile& file, int64_t from, std::vector<uint8_t>& block);
  void StopScan();
  void Clear();

  FileFactory m_factory;
  std::thread m_thread;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_building{false};
  std::vector<FRAME_INDEX_ENTRY> m_entries;
  int64_t m_streamEnd = 0;
  uint32_t m_frameTotal = 0;
  PackedDateTime m_firstTime = 0;
  PackedDateTime m_endTime = 0;
};
