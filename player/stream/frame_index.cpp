#include "player/stream/frame_index.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/stream/frame_header.h"
#include "player/stream/stream_frame.h"

namespace {

// Noise this close to the end of the file ends the stream there: a
// recording that stopped in the middle of writing a frame.
constexpr int64_t kGarbageTail = 1024;

// Key frames at the end of what a failed read left that are checked to read
// whole, at most.
constexpr int kTailChecks = 16;

}  // namespace

CFrameIndex::CFrameIndex() : CFrameIndex(FileFactory()) {}

CFrameIndex::CFrameIndex(FileFactory factory) { SetFileFactory(std::move(factory)); }

CFrameIndex::~CFrameIndex() { StopScan(); }

void CFrameIndex::StopScan() {
  if (m_thread.joinable()) {
    m_cancel.store(true);
    m_thread.join();
  }
  m_cancel.store(false);
}

void CFrameIndex::Clear() {
  m_ready.store(false, std::memory_order_release);
  m_entries.clear();
  m_streamEnd = 0;
  m_frameTotal = 0;
  // A file whose last key frame has rate 0 leaves these untouched: clear
  // them here so that the previous file's times never show.
  m_firstTime = 0;
  m_endTime = 0;
}

void CFrameIndex::Open(const std::string& path) {
  StopScan();
  Clear();
  m_building.store(true, std::memory_order_release);
  m_thread = std::thread(&CFrameIndex::IndexThreadProc, this, path);
}

void CFrameIndex::Close() {
  StopScan();
  Clear();
}

void CFrameIndex::SetFileFactory(FileFactory factory) {
  StopScan();  // the scan reads the factory as it starts
  m_factory = factory ? std::move(factory) : FileFactory([] { return std::make_unique<CFSFile>(); });
}

void CFrameIndex::Wait() {
  if (m_thread.joinable()) m_thread.join();
}

void CFrameIndex::IndexThreadProc(CFrameIndex* self, std::string path) {
  pthread_setname_np(pthread_self(), "Index");
  self->BuildIndex(path);
}

void CFrameIndex::BuildIndex(const std::string& path) {
  m_ready.store(false, std::memory_order_release);
  m_building.store(true, std::memory_order_release);
  // Every way out ends the building, after the ready flag has its value.
  struct Built {
    std::atomic<bool>& building;
    ~Built() { building.store(false, std::memory_order_release); }
  } built{m_building};
  std::unique_ptr<CFSFile> file = m_factory();
  bool opened;
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    opened = file && file->Open(path.c_str(), CFSFile::modeRead);
  }
  if (!opened) {
    std::fputs("open failed\n", stderr);
    m_ready.store(true, std::memory_order_release);
    return;
  }
  auto closeFile = [&] {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    file->Close();
  };

  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    m_streamEnd = int64_t(file->GetLength());
  }
  int64_t position = 0;
  uint32_t counter = 0;
  uint8_t buf[streamfmt::kMaxHeaderSize];
  bool stoppedByGarbage = false;
  bool stoppedByReadFailure = false;
  std::vector<uint8_t> block;  // for NextStartCode, allocated on first use
  // Positions stepped over one at a time since the last frame taken (see
  // kSteppedRun), then the rest is searched in blocks.
  uint32_t stepped = 0;
  auto stepOn = [&] {
    if (stepped < kSteppedRun) {
      stepped += 1;
      return position + 1;
    }
    return NextStartCode(*file, position + 1, block);
  };

  while (m_streamEnd - position >= int64_t(sizeof buf)) {
    if (m_cancel.load(std::memory_order_relaxed)) {
      closeFile();
      return;  // the index stays not ready; Open() or the destructor clears it
    }
    uint32_t got;
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      file->Seek(int32_t(uint32_t(position)), 0);
      got = file->Read(buf, sizeof buf);
    }
    if (got < sizeof buf) {
      // A short read (a read error, a file that shrank) ends the scan here
      // instead of parsing the previous header again.
      stoppedByReadFailure = true;
      break;
    }
    if (!streamfmt::isStartCode(buf)) {
      if (m_streamEnd - position < kGarbageTail) {
        m_streamEnd = position;
        stoppedByGarbage = true;
        break;
      }
      position = stepOn();
      continue;
    }
    streamfmt::FrameHeader h;
    if (!streamfmt::decodeFrameHeader(buf, sizeof buf, &h)) {
      position = stepOn();  // a start code followed by another type byte
      continue;
    }
    if (h.isKey()) {
      FRAME_INDEX_ENTRY e;
      e.fileOffset = uint32_t(position);
      e.frameLength = uint32_t(h.frameLength);
      e.frameNumber = counter;
      e.frameRate = h.key.frameRate;
      e.time = h.key.time;
      counter += 1;
      if (h.lengthAcceptable()) {
        position += h.frameLength;
        stepped = 0;
        if (position <= m_streamEnd) m_entries.push_back(e);
      } else {
        position = stepOn();
      }
    } else if (h.isVideo()) {
      if (h.lengthAcceptable()) {
        position += h.frameLength;
        stepped = 0;
        if (!m_entries.empty() && position <= m_streamEnd) counter += 1;
      } else {
        position = stepOn();
      }
    } else {
      position += h.frameLength;  // audio: 8 to 65543 bytes, always acceptable
      stepped = 0;
    }
  }
  if (!stoppedByGarbage) m_streamEnd = position;
  if (stoppedByReadFailure) {
    // The scan reads headers only: the last key frames whose header was
    // read may run into the part that cannot be read. Only a key frame that
    // reads whole is a place to seek to, so a seek to the end shows the
    // last pictures that can be read. (Those just before the failure: a
    // disk that fails everywhere is not read over and over.)
    std::vector<uint8_t> frame;
    for (int tries = 0; !m_entries.empty() && tries < kTailChecks; ++tries) {
      if (m_cancel.load(std::memory_order_relaxed)) {
        closeFile();
        return;
      }
      const FRAME_INDEX_ENTRY& e = m_entries.back();
      frame.resize(e.frameLength);
      uint32_t got;
      {
        std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
        got = file->Seek(int32_t(e.fileOffset), 0) == e.fileOffset ? file->Read(frame.data(), e.frameLength) : 0;
      }
      if (got == e.frameLength) break;
      m_entries.pop_back();
    }
  }

  if (m_entries.empty()) {
    closeFile();
    return;  // a file without a key frame never gets a ready index
  }
  const FRAME_INDEX_ENTRY last = m_entries.back();
  if (last.frameRate == 0) {
    closeFile();
    m_ready.store(true, std::memory_order_release);
    return;
  }
  // The last key frame's time plus the whole seconds of the frames after it,
  // on the recorder's clock (a result past midnight moves to the next day;
  // the PC's summer time has no part in it).
  m_endTime = vyr_time_add(last.time, int((counter - last.frameNumber) / last.frameRate));
  m_firstTime = m_entries.front().time;
  FRAME_INDEX_ENTRY final;
  final.fileOffset = uint32_t(m_streamEnd);
  final.frameLength = 0;
  final.frameNumber = counter;
  final.frameRate = 0;
  final.time = m_endTime;
  m_entries.push_back(final);
  m_frameTotal = counter;
  closeFile();
  m_ready.store(true, std::memory_order_release);
}

// Where the scan stepped one byte on from a header read, each position
// from `from` on would be read as a header in turn until one starts with a
// start code. This finds that position from reads of kSearchBlock bytes
// instead, and returns the first position the header loop must see itself:
//   - the first start code (the header loop reads and judges its header);
//   - the first position of the garbage tail, where the loop stops at a
//     byte that begins no frame;
//   - the first position whose header read would not lie wholly inside what
//     a block read delivered (a read that failed or a file that shrank):
//     the loop's own header read there ends the scan as before;
//   - `from`, when the scan is cancelled.
// So the index is the same as reading a header at every position. Blocks
// overlap by a header less one byte, so a start code across the end of one
// block is found in the next.
int64_t CFrameIndex::NextStartCode(CFSFile& file, int64_t from, std::vector<uint8_t>& block) {
  // The garbage tail: positions with fewer than kGarbageTail bytes after
  // them (the header loop never goes past it, as kGarbageTail > a header).
  const int64_t tail = m_streamEnd - kGarbageTail + 1;
  if (from >= tail) return from;
  block.resize(kSearchBlock);
  int64_t at = from;
  while (at < tail) {
    if (m_cancel.load(std::memory_order_relaxed)) return at;
    const uint32_t want = uint32_t(std::min<int64_t>(kSearchBlock, m_streamEnd - at));
    uint32_t got;
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      file.Seek(int32_t(uint32_t(at)), 0);
      got = file.Read(block.data(), want);
    }
    // Positions [at, end) have their whole header inside the bytes read.
    const int64_t end = std::min<int64_t>(at + int64_t(got) - int64_t(streamfmt::kMaxHeaderSize) + 1, tail);
    if (end <= at) return at;
    const size_t span = size_t(end - at);
    const size_t found = streamfmt::findStartCode(block.data(), span + streamfmt::kStartCodeSize - 1);
    if (found < span) return at + int64_t(found);
    at = end;
  }
  return at;
}

int CFrameIndex::PlayPosition(PackedDateTime now, uint32_t* keyOffset) const {
  if (!IsReady() || m_entries.empty()) return 0;
  uint32_t offset = m_entries.back().fileOffset;
  for (const FRAME_INDEX_ENTRY& e : m_entries) {
    // Packed date-times order as the times they name.
    if (e.time >= now) {
      offset = e.fileOffset;
      break;
    }
  }
  if (keyOffset) *keyOffset = offset;
  const uint32_t lastOffset = m_entries.back().fileOffset;
  if (lastOffset == 0) return 0;  // one entry at offset 0: not 0/0
  return int(double(offset) / double(lastOffset) * 1000.0);
}
