// player/players/player_thread.cpp -- the player thread of a pane.
//
// PC file: the library's own file player gets the file and the thread ends.
// Recorder file: the thread opens a stream on the pane's port, reads the
// recording through CFSFile in blocks of 32768 bytes (or, in backward play,
// one key-frame group at a time from the seek target towards the start),
// pushes the data to the library (retrying every 40 ms while its buffer is
// full), serves seek requests, and in synchronised play passes the data
// through the Mirelo reader so that every pane shows pane 0's time.  At
// the end it waits for the library to play out its buffer and releases the
// port.  g_playerMutex is held around each seek and each read step,
// never while feeding or sleeping.
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/stream/frame_header.h"
#include "player/players/player.h"
#include "player/players/player_shared.h"
#include "player/stream/stream_frame.h"
#include "recfs/mount/fs_file.h"

namespace {

constexpr uint32_t kStepBlock = 4096;
constexpr size_t kClearSize = 32769;

// Seeks from the start; a seek to 0 counts as done (CFSFile answers 0 for
// it and for a failure alike).
bool seek_to(CFSFile& file, uint32_t pos) {
  return file.Seek(static_cast<int32_t>(pos), 0) == pos;
}

// The time of the picture a port shows as a Mirelo time stamp (the
// recorder's date and time of day, seconds since 2000), the form of the
// other panes' key frames; 0 for none.
uint32_t shown_stamp(int port) {
  const PackedDateTime shown = CPlayer::ShownTime(port);
  const int s = shown != 0 ? vyr_time_seconds(shown) : 0;
  return s > 0 ? uint32_t(s) : 0;
}

}  // namespace

void CPlayer::DrawCallback(int, void*) {}

void CPlayer::EndCallback(int port, void* user) {
  // Acts only while the file it was registered for is still the player's
  // current PC file; Close and Stop of that file unregister it first.
  CPlayer* player = static_cast<CPlayer*>(user);
  if (player == nullptr || !player->m_localSession.load()) return;
  sembra_stop(port);
  sembra_close_file(port);
  sembra_release(port);
}

void CPlayer::PauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CPlayer::ThreadProc() {
  if (IsLocalFile())
    RunLocalFile();
  else
    RunRecorderFile();
  PortStopsPlaying();  // the next thread's port plays only once it has started it
  m_running.store(false);
  Notify();
}

void CPlayer::RunLocalFile() {
  sembra_set_picture_callback(m_port, DrawCallback, this);
  if (!sembra_open_file(m_port, m_path.c_str())) return;
  m_localSession.store(true);
  sembra_set_file_end_callback(m_port, EndCallback, this);
  if (PlayPortAsNoted()) {
    SetState(kPlaying);
    SetEndFlag(0);
  }
}

bool CPlayer::Offer(const uint8_t* data, int length, bool* reseek) {
  *reseek = false;
  for (;;) {
    if (sembra_input_data(m_port, data, length)) {
      Notify();
      return true;
    }
    if (m_seekRequest.load()) {
      *reseek = true;
      return false;
    }
    if (!m_running.load()) return false;
    PauseMs(40);
  }
}

void CPlayer::BeginMasterRound() {
  if (m_port != 0 || !m_sync.load()) return;
  m_syncRound = g_playerSyncMaster.Round();
  // The picture of the place before stays in the pane until the first one
  // of the round replaces it, but its time is forgotten: a picture of the
  // round is then known as such also when it has the same second (a seek
  // back that passes the second shown before it), and the other panes
  // follow it at once instead of a second later.
  sembra_forget_picture(m_port, 0);
  g_playerSyncMaster.SetEarlierPicture(m_syncRound, shown_stamp(m_port));
}

CPlayer::SyncAct CPlayer::SyncAdmits(const MIRELO_FRAME_INFO& f) {
  if (f.nFrameKind != MIRELO_FRAME_VIDEO) return SyncAct::Feed;
  player_trace("tongbu port:%d", m_port);
  const bool key = f.nVideoKind == MIRELO_VIDEO_KEY;
  if (m_port == 0) {
    if (key) {
      g_playerSyncMaster.SetStart(m_syncRound, f.nTimeStamp);
      return SyncAct::Feed;
    }
    return g_playerMasterTime.load() != 0 ? SyncAct::Feed : SyncAct::Drop;
  }
  if (!key) return m_waitingForMaster.load() ? SyncAct::Drop : SyncAct::Feed;
  // Backward, the times run the other way: every group is shown.
  if (m_backward.load()) {
    m_waitingForMaster.store(false);
    m_clearWhileWaiting = false;
    return SyncAct::Feed;
  }
  // A key frame older than the master's picture on show is dropped with its
  // group (but not the first one at a place sought for this pane: its
  // recording may end before the master's time); a later one waits until
  // the master shows its time (a pane whose recording starts later shows
  // nothing new until then, and no pane runs ahead of the master); one of
  // the master's time is fed.
  const bool keep = m_keepFirstKey;
  m_keepFirstKey = false;
  for (;;) {
    if (!m_running.load()) return SyncAct::Drop;
    if (m_seekRequest.load()) return SyncAct::Reseek;
    uint32_t master = 0;
    const PlayerSyncMaster::Lead lead = g_playerSyncMaster.Reference(shown_stamp(0), &master);
    if (lead == PlayerSyncMaster::Lead::kFree) {
      if (f.nTimeStamp < master && !keep) {
        m_waitingForMaster.store(true);
        return SyncAct::Drop;
      }
      break;
    }
    if (lead == PlayerSyncMaster::Lead::kAt) {
      if (f.nTimeStamp < master && !keep) {
        m_waitingForMaster.store(true);
        return SyncAct::Drop;
      }
      if (f.nTimeStamp <= master) break;
      // The pane begins later than the master's time (its recording starts
      // later, or the place sought lies before it): until the master gets
      // there it shows nothing, not the picture of the place it left.
      if (m_clearWhileWaiting) {
        sembra_forget_picture(m_port, 1);
        m_clearWhileWaiting = false;
      }
    }
    PauseMs(10);
  }
  m_waitingForMaster.store(false);
  m_clearWhileWaiting = false;
  return SyncAct::Feed;
}

CPlayer::PassEnd CPlayer::FeedSync(const uint8_t* data, int length) {
  if (length > 0) Mirelo_PushBytes(m_reader, data, static_cast<uint32_t>(length));
  for (;;) {
    if (!m_running.load()) return PassEnd::Next;
    MIRELO_FRAME_INFO* f = Mirelo_NextFrame(m_reader);
    if (f == nullptr) return PassEnd::Next;
    const SyncAct act = SyncAdmits(*f);
    if (act == SyncAct::Reseek) return PassEnd::Reseek;
    if (act == SyncAct::Drop) continue;
    bool reseek = false;
    if (!Offer(f->pData, static_cast<int>(f->nLength), &reseek) && reseek) return PassEnd::Reseek;
  }
}

void CPlayer::RunRecorderFile() {
  // Pane 0 of a synchronised play serves the round it was started for
  // (also when it ends before it feeds anything).
  if (m_port == 0) m_syncRound = g_playerSyncMaster.Round();
  std::unique_ptr<uint8_t[]> readBuf(new (std::nothrow) uint8_t[kBufferSize]);
  std::unique_ptr<uint8_t[]> groupBuf(new (std::nothrow) uint8_t[kBufferSize]);
  std::unique_ptr<CFSFile> file;
  int n = 0;
  int groupLen = 0;

  auto stop = [&] {
    PortStopsPlaying();
    sembra_stop(m_port);
    readBuf.reset();
    groupBuf.reset();
    SetEndFlag(0);
    // Not told to end: the recording ended here (or could not be played),
    // and the pane keeps its last picture until it is stopped, closed or
    // opened again (said before the state turns idle, so no one sees an
    // idle pane that has not ended).
    if (m_running.load()) {
      std::lock_guard<std::mutex> g(m_endMutex);
      m_ended.store(true);
      player_trace("\nport:%d ended\n", m_port);
    }
    // A master pane that ended leads no more: the other panes play on.
    if (m_port == 0 && m_sync.load()) g_playerSyncMaster.Leave(m_syncRound);
    SetState(kIdle);
    m_running.store(false);
    Notify();
  };
  auto release = [&] {
    PortStopsPlaying();
    sembra_release(m_port);
    if (file) {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      file.reset();
    }
    stop();
  };

  if (!readBuf || !groupBuf) return stop();

  sembra_set_stream_mode(m_port, kSembraStreamFile);
  sembra_init_library();
  sembra_set_picture_callback(m_port, DrawCallback, this);
  const uint8_t header = 0;
  if (!sembra_open_stream(m_port, &header, 1, kSembraStreamBufferSize)) return stop();
  sembra_set_display_buffers(m_port, 1);
  if (!PlayPortAsNoted()) return stop();
  // Sought after its end while the other panes are paused: it comes back
  // paused (its re-seek then shows the picture at the place sought).
  const bool paused = m_resumePaused.exchange(false) && sembra_pause(m_port, 1);
  BeginMasterRound();

  if (m_sync.load()) {
    // A fresh reader: nothing of an earlier file is held back in it.
    if (m_reader) Mirelo_Destroy(m_reader);
    m_reader = Mirelo_Create(0);
    m_clearWhileWaiting = true;
  }

  file = std::make_unique<CFSFile>();
  uint32_t openLength = 0;  // the recording's length when it was opened
  uint32_t goodPos = 0;     // the position after the last read that worked
  auto open_file = [&] {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    if (!file->Open(m_path.c_str(), CFSFile::modeRead)) return false;
    openLength = file->GetLength();
    goodPos = 0;
    return true;
  };
  // A disk scan (a disk attached or removed) invalidates every open recorder
  // file; a read then fails before the end. The same recording is opened
  // again and read on from where it was, when it is still there with the
  // same length. Called under the lock.
  bool gone = false;  // the recording could not be opened again
  auto reopen_after_rescan = [&] {
    if (goodPos >= openLength) return false;
    file->Close();
    if (!file->Open(m_path.c_str(), CFSFile::modeRead)) {
      gone = true;
      return false;
    }
    if (file->GetLength() != openLength || !seek_to(*file, goodPos)) {
      file->Close();
      return false;
    }
    player_trace("port:%d reopened after a disk scan at %u", m_port, goodPos);
    return true;
  };
  if (!open_file()) return release();
  n = 1;
  SetState(paused ? kPaused : kPlaying);

  bool pendingReseek = false;  // go straight to the re-seek point
  for (;;) {
    // ---- one pass; false when the data has run out or the thread is told to end
    const bool passed = [&] {
      if (!pendingReseek) {
        if (n <= 0) return false;
        while (!g_playerFeedGateOpen.load() && m_running.load()) PauseMs(10);
      }
      pendingReseek = false;

      // Re-seek point.
      if (m_seekRequest.exchange(false)) {
        const uint32_t target = m_seekTarget.load();
        m_keepFirstKey = m_syncSought.load();
        {
          std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
          if (seek_to(*file, target)) goodPos = target;
        }
        ResetLibraryBuffers();
        // Paused or in single frames, the pane shows the first picture of
        // the place sought and stays so.
        const int state = m_state.load();
        if (state == kPaused || state == kSingleFrame) sembra_next_frame(m_port);
        if (m_sync.load()) {
          // What the reader still holds belongs to the old position.
          if (m_reader) Mirelo_Destroy(m_reader);
          m_reader = Mirelo_Create(0);
          BeginMasterRound();
          m_clearWhileWaiting = true;
        }
        Notify();
      }

      // One way of reading per pass, even when backward play is switched meanwhile.
      const bool backward = m_backward.load();
      {
        std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
        std::memset(readBuf.get(), 0, kClearSize);
        if (!backward) {
          n = static_cast<int>(file->Read(readBuf.get(), kReadBlock));
          if (n <= 0 && reopen_after_rescan()) n = static_cast<int>(file->Read(readBuf.get(), kReadBlock));
          // Forward reads end only at the recording's end; one that ends
          // before it is said in the pane once what was read has played.
          if (n <= 0 && goodPos < openLength) m_endReason.store(gone ? kSourceGone : kEndedEarly);
        } else {
          CollectGroup(*file, readBuf.get(), groupBuf.get(), &n, &groupLen);
          if (n <= 0 && reopen_after_rescan()) CollectGroup(*file, readBuf.get(), groupBuf.get(), &n, &groupLen);
        }
        if (n > 0) goodPos = file->GetPosition();
      }
      if (!m_running.load()) return false;

      // In backward play the group is what is fed, also through the reader.
      const uint8_t* data = backward ? groupBuf.get() : readBuf.get();
      const int length = backward ? groupLen : n;
      if (m_sync.load()) {
        if (FeedSync(data, length) == PassEnd::Reseek) pendingReseek = true;
      } else {
        bool reseek = false;
        if (length > 0 && !Offer(data, length, &reseek) && reseek) pendingReseek = true;
      }
      return true;
    }();
    if (passed) continue;

    // ---- End: wait until the library has played out what it holds
    SetEndFlag(1000);
    {
      std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
      file->Close();
    }
    for (;;) {
      // A seek is served before anything else: a seek after the end
      // resumes playback.
      if (m_seekRequest.load() && m_running.load()) {
        if (!open_file()) return release();
        gone = false;
        m_endReason.store(kEndNormal);
        SetEndFlag(0);
        n = 1;
        pendingReseek = true;
        break;
      }
      if (!m_running.load()) return release();
      if (sembra_buffered_bytes(m_port) == 0) {
        // Played out: the end, unless a seek came meanwhile.
        if (EndUnlessSought()) return release();
        continue;
      }
      // A seek request ends the wait at once.
      WaitFor([&] { return m_seekRequest.load() || !m_running.load(); }, 200);
    }
  }
}

// Collects the key-frame group in front of the file position into groupBuf:
// the key frame and the video frames after it up to the next key frame, no
// audio.  Steps back 4096 bytes at a time (the last step clamped to 0, so
// that the first group is collected too) until a block holds a key frame,
// then scans forward.  Frame lengths are taken only within 5..512000 bytes,
// and a group ends before it would outgrow its buffer.  Afterwards the file
// stands at the start of the block where the group's key frame was found,
// and *n is 0 when no group was found.
void CPlayer::CollectGroup(CFSFile& file, uint8_t* readBuf, uint8_t* groupBuf, int* n, int* groupLen) {
  using namespace streamfmt;
  std::memset(groupBuf, 0, kClearSize);
  uint32_t blockStart = file.GetPosition();
  uint32_t groupStart = 0;
  bool found = false;
  bool inGroup = false;
  *groupLen = 0;
  const size_t capacity = kBufferSize - 1;

  uint8_t block[kStepBlock];
  bool closed = false;
  while (!closed) {
    if (!inGroup) {
      // Step back; nothing lies in front of offset 0.
      if (blockStart == 0) break;
      blockStart = blockStart >= kStepBlock ? blockStart - kStepBlock : 0;
      if (!seek_to(file, blockStart)) break;
    }
    // Scan pass from where the file stands.
    blockStart = file.GetPosition();
    std::memset(block, 0, sizeof block);
    const uint32_t got = file.Read(block, kStepBlock);
    if (got < kMaxHeaderSize) break;
    for (uint32_t i = uint32_t(findStartCode(block, got)); i < got && !closed;
         i += 1 + uint32_t(findStartCode(block + i + 1, got - i - 1))) {
      const uint32_t p = blockStart + i;
      if (!seek_to(file, p)) continue;
      uint8_t h[kMaxHeaderSize] = {};
      if (file.Read(h, sizeof h) < sizeof h) continue;
      FrameHeader fh;
      if (!decodeFrameHeader(h, sizeof h, &fh) || fh.isAudio() || !fh.lengthAcceptable()) continue;
      const uint32_t len = uint32_t(fh.frameLength);
      if (!seek_to(file, p) || file.Read(readBuf, len) < len) continue;
      if (fh.isKey()) {
        if (inGroup) {
          *n = static_cast<int>(len);  // the next group's key frame closes this one
          inGroup = false;
          closed = true;
          break;
        }
        groupStart = blockStart;
        found = true;
        inGroup = true;
        std::memcpy(groupBuf, readBuf, len);
        *groupLen = static_cast<int>(len);
      } else {
        if (!inGroup) continue;
        if (size_t(*groupLen) + len > capacity) {
          // The group is as long as its buffer allows: end it here.
          *n = *groupLen;
          inGroup = false;
          closed = true;
          break;
        }
        std::memcpy(groupBuf + *groupLen, readBuf, len);
        *groupLen += static_cast<int>(len);
      }
    }
  }
  if (found)
    seek_to(file, groupStart);
  else
    *n = 0;
}
