// player/players/player.cpp -- CPlayer: construction, open and the commands.
#include "player/players/player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/singleton.h"
#include "player/players/player_shared.h"
#include "recfs/src/adapt/recording_path.h"

namespace {

// A recorder path is what the recorder mount claims; any other path is a
// PC file.
bool is_recorder_path(const std::string& path) { return is_recorder_mount_path(path.c_str()); }

constexpr int kSecondsPerDay = 86400;

// The recording's length from the times of day in its name: an end before
// the start lies on the next day (a recording that runs past midnight).
int name_duration(const RecordingPath& rp) {
  const int start = int(rp.start_hour) * 3600 + int(rp.start_minute) * 60 + int(rp.start_second);
  const int end = int(rp.end_hour) * 3600 + int(rp.end_minute) * 60 + int(rp.end_second);
  return end >= start ? end - start : end - start + kSecondsPerDay;
}

// The moment of a recording (its index entries, the final one included) at
// the time of day of a reference R that lies on day `refDay` of its own
// recording (0: the day of that recording's first key frame). Panes of
// different days meet at the same time of day, and a recording that runs
// past midnight meets the reference's day count: the moment on that day of
// this recording when the recording runs then, else on the first of its
// days on which it runs then, else on that day all the same (before the
// start or after the end).
PackedDateTime seek_moment(const std::vector<FRAME_INDEX_ENTRY>& entries, PackedDateTime R, int refDay) {
  const PackedDateTime first = entries.front().time, last = entries.back().time;
  const int timeOfDay = int(vyr_time_hour(R)) * 3600 + int(vyr_time_minute(R)) * 60 + int(vyr_time_second(R));
  const int firstDay = vyr_time_days(first);
  auto on = [&](int day) { return vyr_time_from_seconds(day * kSecondsPerDay + timeOfDay); };
  auto runs = [&](PackedDateTime t) { return t >= first && t <= last; };
  const PackedDateTime same = on(firstDay + std::max(refDay, 0));
  if (runs(same)) return same;
  // A damaged date in the index makes no long walk.
  const int lastDay = std::min(vyr_time_days(last), firstDay + 366);
  for (int day = firstDay; day <= lastDay; ++day)
    if (runs(on(day))) return on(day);
  return same;
}

// What shows a saved snapshot, with its lock; never destroyed.
struct OpenActionHook {
  std::mutex mutex;
  PlayerOpenAction action;
};
OpenActionHook& open_action_hook() { return *base::Singleton<OpenActionHook>::instance(); }

// A file made for a snapshot or a local recording: the descriptor that
// created it, through which alone it is written, and its name.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (dir_ >= 0) ::close(dir_);
  }

  // Creates an empty file of the name folder/stem+ext, or, when that name
  // is taken, of folder/stem+" (2)"+ext, " (3)" and so on. Whatever is
  // already at a name (a file, a link) is never opened, so a second
  // snapshot or local recording of the same name leaves the first one as it
  // is. The file gets the user's usual mode (0666 less the umask). False
  // when none could be made.
  bool Create(const std::string& folder, const std::string& stem, const std::string& ext) {
    dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) return false;
    for (int n = 1; n < 10000; ++n) {
      const std::string leaf = stem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ext;
      fd_ = ::openat(dir_, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        leaf_ = leaf;
        name_ = folder + "/" + leaf;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Whether the name still names this file (nobody put something else
  // there meanwhile): what was written can be found under it.
  bool StillNamed() const {
    struct stat mine, there;
    if (fd_ < 0 || ::fstat(fd_, &mine) != 0) return false;
    if (::fstatat(dir_, leaf_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
  }

  // Takes the name away again (a failure leaves no empty file behind), as
  // long as it still names this file.
  void Remove() {
    if (StillNamed()) ::unlinkat(dir_, leaf_.c_str(), 0);
  }

 private:
  int dir_ = -1;
  int fd_ = -1;
  std::string leaf_;
  std::string name_;
};

void default_open_action(const std::string& path, VideoSurface*) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
}

// What SetFast and SetSlow do from a speed state.
enum class Act { None, Normal, PlayFast, Fast, High, Slow, PlaySlow, PlaySlowHighOff };
struct SpeedAction {
  Act act;
  int k;
};
constexpr SpeedAction N{Act::None, 0}, NORM{Act::Normal, 0}, HIGH{Act::High, 0};
constexpr SpeedAction F(int k) { return {Act::Fast, k}; }
constexpr SpeedAction S(int k) { return {Act::Slow, k}; }
constexpr SpeedAction PF(int k) { return {Act::PlayFast, k}; }
constexpr SpeedAction PS(int k) { return {Act::PlaySlow, k}; }
constexpr SpeedAction PS2H{Act::PlaySlowHighOff, 2};

// Rows: current speed state 0..8; columns: SetFast(n), n = 0..5.
constexpr SpeedAction kFastTable[9][6] = {
    {N, F(1), F(1), F(1), HIGH, F(1)},
    {NORM, NORM, PF(2), PF(3), HIGH, PF(5)},
    {NORM, NORM, PF(2), PF(3), HIGH, PF(5)},
    {NORM, NORM, PF(2), PF(3), HIGH, PF(5)},
    {NORM, N, F(1), F(2), HIGH, F(4)},
    {NORM, S(1), N, F(1), HIGH, F(3)},
    {NORM, S(1), S(1), N, HIGH, F(2)},
    {NORM, S(1), S(1), S(1), HIGH, F(1)},
    {NORM, S(1), S(1), S(1), HIGH, N},
};
constexpr int kFastState[6] = {0, 4, 5, 6, 7, 8};

// Rows: current speed state 0..8; columns: SetSlow(2), (4), (6).
constexpr SpeedAction kSlowTable[9][3] = {
    {S(1), S(2), S(3)},
    {N, S(1), S(2)},
    {F(1), N, S(1)},
    {F(2), F(1), N},
    {PS2H, PS(4), PS(6)},
    {PS2H, PS(4), PS(6)},
    {PS2H, PS(4), PS(6)},
    {PS2H, PS(4), PS(6)},
    {N, N, N},
};

}  // namespace

void player_set_open_action(PlayerOpenAction action) {
  OpenActionHook& hook = open_action_hook();
  std::lock_guard<std::mutex> g(hook.mutex);
  hook.action = std::move(action);
}

CPlayer::CPlayer(VideoSurface* window, int port)
    : CThread("Player", 64, 0, 0), m_window(window), m_port(port) {
  m_reader = Mirelo_Create(0);
}

CPlayer::~CPlayer() {
  DestroyThread(true);
  m_index.Close();
  // No end callback may reach this object once it is gone.
  if (m_localSession.exchange(false)) sembra_set_file_end_callback(m_port, nullptr, nullptr);
  if (m_reader) Mirelo_Destroy(m_reader);
  m_reader = nullptr;
}

bool CPlayer::IsLocalFile() const { return !is_recorder_path(m_path); }

void CPlayer::Notify() {
  { std::lock_guard<std::mutex> g(m_waitMutex); }
  m_waitCv.notify_all();
}

bool CPlayer::WaitFor(const std::function<bool()>& pred, int timeout_ms) {
  std::unique_lock<std::mutex> lk(m_waitMutex);
  return m_waitCv.wait_for(lk, std::chrono::milliseconds(timeout_ms), pred);
}

void CPlayer::SetState(int state) {
  m_state.store(state);
  Notify();
}

void CPlayer::SetEndFlag(int value) {
  m_endFlag.store(value);
  Notify();
}

void CPlayer::RaiseSeek(uint32_t target, bool sought) {
  // The master pane of a synchronised play begins a new round: the other
  // panes wait for its time at the new place.
  if (m_port == 0 && m_sync.load()) g_playerSyncMaster.Restart();
  m_syncSought.store(sought);
  m_seekTarget.store(target);  // the target before the request
  m_seekRequest.store(true);
  Notify();
}

void CPlayer::ResetLibraryBuffers() {
  sembra_reset_buffer(m_port, kSembraBufferPictures);
  sembra_reset_buffer(m_port, kSembraBufferVideoSource);
  sembra_reset_source_buffer(m_port);
  sembra_reset_decoder(m_port);
}

int CPlayer::Open(const char* path, bool sync) {
  if (path == nullptr) return 0;
  const std::string p = path;
  const bool recorder = is_recorder_path(p);
  int duration = 0;
  if (recorder) {
    RecordingPath rp;
    if (!parse_recording_path(path, &rp) || !rp.has_times) return 0;
    duration = name_duration(rp);
  }

  // Neither the player thread nor the index scan may run while the path and
  // the index change.
  DestroyThread(true);
  m_index.Close();
  m_localSession.store(false);  // a late end callback of the file before does nothing
  m_path = p;
  static std::atomic<uint64_t> s_openIds{0};
  m_openId = ++s_openIds;
  m_endReason.store(kEndNormal);
  m_ended.store(false);
  // A recording opened in a pane plays from normal speed, whatever speed
  // the pane was given before a Stop.
  ForgetSpeed();

  if (recorder) {
    m_duration.store(duration);
    SetEndFlag(0);
    if (m_backward.load()) {
      sembra_toggle_reverse(m_port);
      m_backward.store(false);
    }
    ResetLibraryBuffers();
  }

  m_snapshotCount = 0;
  m_sync.store(sync);
  if (sync) {
    // A new synchronised play: every pane waits for the master again, and
    // the master pane sets a new master time.
    m_waitingForMaster.store(true);
    if (m_port == 0) g_playerSyncMaster.Restart();
  } else if (m_port == 0) {
    // Pane 0 plays on its own: no pane follows it.
    g_playerSyncMaster.Leave();
  }
  m_resumePaused.store(false);
  m_seekTarget.store(0);
  m_seekRequest.store(false);
  m_currentKeyOffset.store(0);

  CreateThread();
  m_index.Open(m_path);
  return 1;
}

int CPlayer::Play() {
  if (m_state.load() == kPaused) {
    sembra_pause(m_port, 0);
  } else {
    PlayPort();
    m_speedState.store(0);
  }
  SetState(kPlaying);
  return 1;
}

int CPlayer::Pause(int on) {
  if (!sembra_pause(m_port, on)) return 0;
  m_pauseFlag = on;
  SetState(on ? kPaused : kPlaying);
  return 1;
}

int CPlayer::Stop() {
  DestroyThread(true);
  if (m_backward.load()) {
    sembra_toggle_reverse(m_port);
    m_backward.store(false);
  }
  SetHighSpeedMode(false);
  if (sembra_stop(m_port)) SetState(kIdle);
  m_speedLevel.store(0);
  m_endReason.store(kEndNormal);
  m_ended.store(false);
  m_snapshotCount = 0;
  m_sync.store(false);
  if (m_port == 0) g_playerSyncMaster.Leave();
  return 1;
}

void CPlayer::StopLocalFile() {
  // Unregistering waits for a callback in progress; after it none comes.
  sembra_set_file_end_callback(m_port, nullptr, nullptr);
  sembra_stop(m_port);
  sembra_close_file(m_port);
  sembra_release(m_port);
  SetState(kIdle);
}

int CPlayer::Close() {
  const bool running = !IsThreadOver();
  DestroyThread(true);
  if (running) SetState(kIdle);
  // A PC file plays in the library after its thread has ended: stop it.
  if (m_localSession.exchange(false)) StopLocalFile();
  if (m_backward.load()) {
    sembra_toggle_reverse(m_port);
    m_backward.store(false);
  }
  m_snapshotCount = 0;
  SetEndFlag(0);
  m_endReason.store(kEndNormal);
  m_ended.store(false);
  m_duration.store(0);
  if (m_port == 0) {
    g_playerSyncMaster.Leave();
    g_playerMasterTime.store(0);
  }
  return 1;
}

// ---------------------------------------------------------------- speed

int CPlayer::PlayPort() {
  const int r = m_speedOnly ? 1 : sembra_play(m_port, m_window);
  if (!r) return r;
  m_speedLevel.store(0);
  // Play leaves a pause as well: a paused pane whose speed goes back to
  // normal plays, and says so.
  if (!m_speedOnly && m_state.load() == kPaused) SetState(kPlaying);
  return r;
}

namespace {

// The port's steps: 2^level from 1/64 to x32.
constexpr int kMinSpeedLevel = -6;
constexpr int kMaxSpeedLevel = 5;

}  // namespace

int CPlayer::FastSteps(int k) {
  auto step = [this] {
    const int r = m_speedOnly ? 1 : sembra_fast(m_port);
    if (r) m_speedLevel.store(std::min(m_speedLevel.load() + 1, kMaxSpeedLevel));
    return r;
  };
  if (k == -1) return step();
  if (m_window == nullptr) return 1;
  PlayPort();
  int result = 1;
  for (int i = 0; i < k; ++i)
    if (!step()) result = 0;
  return result;
}

int CPlayer::SlowSteps(int k) {
  auto step = [this] {
    const int r = m_speedOnly ? 1 : sembra_slow(m_port);
    if (r) m_speedLevel.store(std::max(m_speedLevel.load() - 1, kMinSpeedLevel));
    return r;
  };
  if (k == -1) return step();
  if (m_window == nullptr) return 1;
  PlayPort();
  int result = 1;
  for (int i = 0; i < k; ++i)
    if (!step()) result = 0;
  return result;
}

int CPlayer::SetHighSpeedMode(bool on) {
  const int r = m_speedOnly ? 1 : sembra_set_high_speed(m_port, on ? 1 : 0);
  if (r) m_highSpeed.store(on);
  return r;
}

void CPlayer::ForgetSpeed() {
  m_speedState.store(0);
  m_speedLevel.store(0);
  m_highSpeed.store(false);
}

void CPlayer::RestoreSpeed(const PlayerSpeed& speed) {
  for (int i = 0; i < speed.level; ++i) FastSteps(-1);
  for (int i = 0; i > speed.level; --i) SlowSteps(-1);
  if (speed.high) SetHighSpeedMode(true);
}

bool CPlayer::PlayPortAsNoted() {
  std::lock_guard<std::mutex> g(m_speedMutex);
  const PlayerSpeed speed = GetSpeed();  // normal for a new recording
  if (!PlayPort()) return false;
  RestoreSpeed(speed);
  // The port starts forward: a recording that comes back after its end
  // plays on backward when that was the direction given to it.
  if (m_backward.load() && !IsLocalFile()) sembra_toggle_reverse(m_port);
  m_portPlays = true;
  return true;
}

void CPlayer::PortStopsPlaying() {
  std::lock_guard<std::mutex> g(m_speedMutex);
  m_portPlays = false;
}

template <typename Fn>
int CPlayer::StepSpeed(Fn step) {
  std::lock_guard<std::mutex> g(m_speedMutex);
  m_speedOnly = PortWaits();
  const int r = step();
  m_speedOnly = false;
  return r;
}

bool CPlayer::NoteDirection(bool backward) {
  std::lock_guard<std::mutex> g(m_speedMutex);
  if (!PortWaits()) return false;
  // No seek either: the thread that plays the port again reads from the
  // place it is given in that direction.
  m_backward.store(backward);
  return true;
}

bool CPlayer::LeaveSingleFrame(int* result) {
  *result = 0;
  if (m_state.load() != kSingleFrame) return true;
  const int r = PlayPort();
  *result = r;
  if (!r) return false;
  SetState(kPlaying);
  return true;
}

namespace {

int run_speed_action(CPlayer& p, const SpeedAction& a, int result) {
  switch (a.act) {
    case Act::None:
      break;
    case Act::Normal:
      p.FastSteps(0);
      result = p.SetHighSpeedMode(false);
      break;
    case Act::PlayFast:
      result = p.FastSteps(a.k);
      break;
    case Act::Fast:
      for (int i = 0; i < a.k; ++i) result = p.FastSteps(-1);
      break;
    case Act::High:
      p.PlayPort();
      result = p.SetHighSpeedMode(true);
      break;
    case Act::Slow:
      for (int i = 0; i < a.k; ++i) result = p.SlowSteps(-1);
      break;
    case Act::PlaySlow:
      result = p.SlowSteps(a.k);
      break;
    case Act::PlaySlowHighOff:
      p.SlowSteps(a.k);
      result = p.SetHighSpeedMode(false);
      break;
  }
  return result;
}

}  // namespace

int CPlayer::SetFast(int n) {
  return StepSpeed([&] {
    int result = 0;
    if (!LeaveSingleFrame(&result)) return result;
    if (n < 0 || n > 5) return result;
    const int cur = m_speedState.load();
    if (cur < 0 || cur > 8) return result;
    result = run_speed_action(*this, kFastTable[cur][n], result);
    m_speedState.store(kFastState[n]);
    return result;
  });
}

int CPlayer::SetSlow(int n) {
  return StepSpeed([&] {
    int result = 0;
    if (!LeaveSingleFrame(&result)) return result;
    if (n != 2 && n != 4 && n != 6) return result;
    const int cur = m_speedState.load();
    if (cur < 0 || cur > 8) return result;
    result = run_speed_action(*this, kSlowTable[cur][n / 2 - 1], result);
    m_speedState.store(n / 2);
    return result;
  });
}

int CPlayer::NextFrame() {
  if (m_speedState.load() > 0) {
    SetFast(0);
    m_speedState.store(0);
  }
  const int r = sembra_next_frame(m_port);
  if (r) SetState(kSingleFrame);
  return r;
}

int CPlayer::PrevFrame() {
  if (m_speedState.load() > 0) {
    SetFast(0);
    m_speedState.store(0);
  }
  const int r = sembra_prev_frame(m_port);
  if (r)
    SetState(kSingleFrame);
  else
    player_trace("Prev Frame Failed,nError:%d", r);
  return r;
}

// ---------------------------------------------------------------- backward

int CPlayer::ReverseOn() {
  if (!m_index.IsReady()) return 0;
  if (m_backward.load()) return 1;
  if (NoteDirection(true)) return 1;
  sembra_toggle_reverse(m_port);
  m_backward.store(true);
  RaiseSeek(m_currentKeyOffset.load());
  return 1;
}

int CPlayer::ReverseOff() {
  if (!m_index.IsReady()) return 0;
  if (!m_backward.load()) return 1;
  if (NoteDirection(false)) return 1;
  ResetLibraryBuffers();
  sembra_toggle_reverse(m_port);
  m_backward.store(false);
  RaiseSeek(m_currentKeyOffset.load());
  return 1;
}

// ---------------------------------------------------------------- position

int CPlayer::Seek(float fraction, bool pausedIfEnded) {
  if (!m_index.IsReady()) return 0;
  if (IsLocalFile()) return SeekLocalFile(fraction);
  double f = fraction;
  if (!(f >= 0.0)) f = 0.0;  // also NaN
  if (f > 1.0) f = 1.0;
  const std::vector<FRAME_INDEX_ENTRY>& entries = m_index.Entries();
  if (entries.empty()) {
    // A recording that could not be read when it was opened: it is read
    // again from where the last seek put it.
    RaiseSeek(m_seekTarget.load());
    return ResumeIfEnded(pausedIfEnded);
  }
  const uint32_t targetFrame = static_cast<uint32_t>(double(m_index.FrameTotal()) * f);
  // After a seek by fraction in another pane, this pane seeks to the same
  // time of day on its own days (see seek_moment). -1 is "no pane sought
  // yet" (pane 0 is a pane like any other).
  const PackedDateTime R = g_playerSeekRefTime.load();
  const bool timeMode = R != 0 && g_playerLastSoughtPane.load() >= 0;
  const PackedDateTime T = timeMode ? seek_moment(entries, R, g_playerSeekRefDay.load()) : 0;
  const int firstDay = vyr_time_days(entries.front().time);

  // A moment before the first key frame seeks to the first key frame.
  uint32_t target = entries.front().fileOffset;
  for (const FRAME_INDEX_ENTRY& e : entries) {
    // The final entry marks the end of the stream, where nothing is left to
    // show: the last key frame is as far as a seek goes.
    if (e.frameLength == 0) break;
    if (timeMode) {
      if (e.time == T) {
        target = e.fileOffset;
        break;
      }
      if (e.time > T) break;
      target = e.fileOffset;
    } else {
      if (e.frameNumber > targetFrame) break;
      target = e.fileOffset;
      g_playerSeekRefTime.store(e.time);
      g_playerSeekRefDay.store(vyr_time_days(e.time) - firstDay);
      if (e.frameNumber == targetFrame) break;
    }
  }
  RaiseSeek(target, true);
  return ResumeIfEnded(pausedIfEnded);
}

int CPlayer::SeekLocalFile(float fraction) {
  // The library continues at the first key frame at or after the share of
  // the file's bytes it is given. Its key frames are those of the index
  // (without the final entry, which marks the end of the stream).
  std::vector<FRAME_INDEX_ENTRY> keys;
  for (const FRAME_INDEX_ENTRY& e : m_index.Entries())
    if (e.frameLength != 0) keys.push_back(e);
  struct stat st;
  const int64_t size = ::stat(m_path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  if (keys.empty() || size <= 0 || !std::isfinite(fraction)) {
    sembra_set_play_position(m_port, fraction);
    return 1;
  }
  const PackedDateTime R = g_playerSeekRefTime.load();
  if (R != 0 && g_playerLastSoughtPane.load() >= 0) {
    // After a seek by fraction in another pane: the key frame at or before
    // the same time of day (see seek_moment), the first one when that lies
    // before it, and a share that the library takes to that key frame (at
    // most the key frame's offset, far after the key frame before it).
    const PackedDateTime T = seek_moment(m_index.Entries(), R, g_playerSeekRefDay.load());
    uint32_t offset = keys.front().fileOffset;
    for (const FRAME_INDEX_ENTRY& e : keys) {
      if (e.time > T) break;
      offset = e.fileOffset;
    }
    float share = float(double(offset) / double(size));
    while (share > 0.0f && int64_t(double(share) * double(size)) > int64_t(offset))
      share = std::nextafter(share, 0.0f);
    sembra_set_play_position(m_port, share);
    return 1;
  }
  // The first pane sought: its share of the file, as the library takes it;
  // the other panes seek to the time of day of the key frame it continues
  // at (the last one when the share lies after it).
  const int64_t at = int64_t(std::clamp(double(fraction), 0.0, 1.0) * double(size));
  const FRAME_INDEX_ENTRY* found = &keys.back();
  for (const FRAME_INDEX_ENTRY& e : keys) {
    if (int64_t(e.fileOffset) >= at) {
      found = &e;
      break;
    }
  }
  g_playerSeekRefTime.store(found->time);
  g_playerSeekRefDay.store(vyr_time_days(found->time) - vyr_time_days(keys.front().time));
  sembra_set_play_position(m_port, fraction);
  return 1;
}

int CPlayer::ResumeIfEnded(bool paused) {
  // The player thread takes the request unless it has decided to end; then
  // the recording plays again from the place sought (see EndUnlessSought).
  bool ended;
  {
    std::lock_guard<std::mutex> g(m_endMutex);
    ended = m_ended.load();
  }
  if (ended) {
    m_resumePaused.store(paused);
    ResumeAfterEnd();
  }
  return 1;
}

bool CPlayer::EndUnlessSought() {
  std::lock_guard<std::mutex> g(m_endMutex);
  if (!m_running.load()) return true;  // told to end: not an end of the recording
  if (m_seekRequest.load()) return false;
  m_ended.store(true);
  return true;
}

int CPlayer::Replay() {
  if (!m_ended.load()) return 0;
  // From the start, forward at normal speed; a synchronised pane waits for
  // the master pane's time again, as when its play began.
  ForgetSpeed();
  m_backward.store(false);
  if (m_sync.load()) m_waitingForMaster.store(true);
  m_resumePaused.store(false);
  RaiseSeek(0);
  ResumeAfterEnd();
  return 1;
}

void CPlayer::ResumeAfterEnd() {
  DestroyThread(true);  // over already, or releasing the port: only joined
  // The port was released at the end: the thread opens it again and brings
  // it to the speed and the direction noted meanwhile (PlayPortAsNoted).
  m_endReason.store(kEndNormal);
  m_ended.store(false);
  SetEndFlag(0);
  ResetLibraryBuffers();
  CreateThread();
}

PackedDateTime CPlayer::ShownTime(int port) { return vyr_time_from_epoch(sembra_picture_time(port)); }

int CPlayer::GetPlayPos() {
  if (!m_index.IsReady()) return 0;
  if (m_endFlag.load() == 1000 && sembra_buffered_bytes(m_port) == 0 &&
      sembra_buffered_count(m_port, kSembraBufferPictures) == 0) {
    return 1000;
  }
  const PackedDateTime shown = ShownTime(m_port);
  if (shown == 0) return 0;  // no picture yet

  if (!IsLocalFile()) {
    if (m_duration.load() == 0) return 0;
    const auto& entries = m_index.Entries();
    if (entries.empty()) return 0;
    uint32_t offset = 0;
    const int pos = m_index.PlayPosition(shown, &offset);
    m_currentKeyOffset.store(offset);
    player_trace("nPos= %lf / %lf =%d \n", double(offset), double(entries.back().fileOffset), pos);
    return pos;
  }

  // Seconds on the recorder's clock, so a span through a change of the PC's
  // zone to or from summer time is as long as it was recorded.
  const PackedDateTime first = m_index.FirstTime(), end = m_index.EndTime();
  const int64_t duration = vyr_time_diff(end, first);
  if (duration == 0) return 0;
  const int64_t elapsed = vyr_time_diff(shown, first);
  return static_cast<int>(elapsed * 1000 / duration);
}

// ---------------------------------------------------------------- pictures

int CPlayer::Snapshot(const char* folder) {
  if (folder == nullptr) return 0;
  const PackedDateTime shown = ShownTime(m_port);
  ++m_snapshotCount;
  char name[64];
  std::snprintf(name, sizeof name, "%04u%02u%02u_%02u%02u%02u_%02d", 2000 + vyr_time_year(shown),
                vyr_time_month(shown), vyr_time_day(shown), vyr_time_hour(shown), vyr_time_minute(shown),
                vyr_time_second(shown), m_snapshotCount);
  NewFile file;
  if (!file.Create(folder, name, ".bmp")) return 0;
  // Success only once the picture is really in the file made for it, and
  // that file is still the one of its name (else the picture cannot be
  // found, and the name leads elsewhere); the empty file goes when none came.
  struct stat st;
  if (!sembra_snapshot_bmp(m_port, file.fd(), 0) || ::fstat(file.fd(), &st) != 0 || st.st_size == 0 ||
      !file.StillNamed()) {
    file.Remove();
    return 0;
  }
  PlayerOpenAction action;
  {
    OpenActionHook& hook = open_action_hook();
    std::lock_guard<std::mutex> g(hook.mutex);
    action = hook.action;
  }
  if (action)
    action(file.name(), m_window);
  else
    default_open_action(file.name(), m_window);
  return 1;
}

int CPlayer::StartRecord(const char* folder, int flag) {
  if (folder == nullptr) return 0;
  RecordingPath rp;
  if (!is_recorder_path(m_path) || !parse_recording_folder(m_path.c_str(), &rp)) return 0;
  // The recording's file name: the last component of the path up to white space.
  std::string name = m_path.substr(m_path.rfind('/') + 1);
  name = name.substr(0, name.find_first_of(" \t\r\n\v\f"));
  if (name.empty()) return 0;
  // The channel folder's number as the path writes it ("000" for any channel).
  const unsigned channelFolder = rp.channel == kRecPathAnyChannel ? 0 : rp.channel + 1;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%03u_%04u%02u%02u_", channelFolder, rp.year, rp.month, rp.day);
  // An earlier local recording of the same name stays: this one gets the
  // next free name (" (2)" before the extension, and so on).
  const size_t dot = name.rfind('.');
  const std::string stem = prefix + name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  NewFile file;
  if (!file.Create(folder, stem, ext)) return 0;
  // The library refuses (no stream plays) or cannot write the first frames
  // into the file, or the name no longer names that file (the recording
  // could not be found under it): it stops, and no file is left for the name.
  const int r = sembra_start_local_record(m_port, file.fd(), flag);
  if (r && file.StillNamed()) return r;
  if (r) sembra_stop_local_record(m_port);
  file.Remove();
  return 0;
}

int CPlayer::StopRecord() { return sembra_stop_local_record(m_port); }
int CPlayer::SoundOn() { return sembra_sound_on(m_port); }
int CPlayer::SoundOff() { return sembra_sound_off(m_port); }
int CPlayer::Refresh() { return sembra_refresh(m_port); }

int CPlayer::SetDisplayRegion(int region, const SembraRect* rect, void* window, int on) {
  return sembra_set_display_region(m_port, region, rect, window, on);
}
