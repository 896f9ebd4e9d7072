// player/players/player.h -- CPlayer: the player of one video pane.
//
// A CPlayer plays one file into its pane's surface through Sembra, using the
// pane index 0..63 as the port.  Two kinds of files:
// - a recorder file, a path the recorder mount claims (is_recorder_mount_path:
//   "/mnt/ide", a disk name and a partition number), read through CFSFile
//   by the player's own thread (a CThread named "Player") in blocks of 32768
//   bytes and pushed to the library as a stream, with a frame index for
//   seeking, the position and backward play;
// - a PC file, any other path: the player thread hands it to the library's
//   own file player and ends.
//
// Every command runs on the user-interface thread; the player thread and the
// index thread run beside it.  State: 0 idle, 1 playing, 2 paused,
// 4 single frame.  Speed state: 0 normal, 1-3 slow, 4-8 fast.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "infra/src/infra_thread.h"
#include "platform/mirelo/mirelo.h"
#include "platform/sembra/sembra.h"
#include "player/stream/frame_index.h"

class CFSFile;

// How a saved snapshot is shown: the desktop's "open" action on the file.
// Tests replace it; null restores the default.  Called on the
// user-interface thread.
using PlayerOpenAction = std::function<void(const std::string& path, VideoSurface* owner)>;
void player_set_open_action(PlayerOpenAction action);

// The speed a port plays at: 2^level (level -6..+5); high: key frames only,
// kSembraHighSpeedLevels powers of two faster.
struct PlayerSpeed {
  int level = 0;
  bool high = false;
  bool operator==(const PlayerSpeed& o) const { return level == o.level && high == o.high; }
  // It plays 2^Power() times as fast as normal.
  int Power() const { return level + (high ? kSembraHighSpeedLevels : 0); }
};

class CPlayer : public CThread {
 public:
  // What GetState answers (the numbers callers and the strip know).
  enum State : int { kIdle = 0, kPlaying = 1, kPaused = 2, kSingleFrame = 4 };

  static constexpr uint32_t kReadBlock = 32768;
  static constexpr size_t kBufferSize = 20971521;  // 20 MiB + 1, read and group buffers

  // window: the pane's surface (may be null: the library plays unseen).
  CPlayer(VideoSurface* window, int port);
  ~CPlayer() override;

  // 1 when started; 0 for a recorder path that does not match the
  // 11-field grammar (nothing changes then).
  int Open(const char* path, bool sync);
  int Play();
  int Pause(int on);
  int Stop();
  int Close();
  int SetFast(int n);  // n 0..5
  int SetSlow(int n);  // n 2, 4, 6
  int NextFrame();
  int PrevFrame();
  int ReverseOn();
  int ReverseOff();
  // A recorder file seeks to the key frame at the fraction (never beyond
  // the last key frame, so a seek to the end shows the last pictures); a
  // recording that has ended plays again from there (paused at the place
  // sought with `pausedIfEnded`). After a seek by fraction in an earlier
  // pane of a seek of all panes (the last sought pane is not -1), it seeks
  // to the key frame at or before the time of day that pane found, on the
  // day of this recording that has the same place in it (the first day, or
  // the day after midnight), else on the day the recording runs at that
  // time. A pane paused or in single frames shows the picture at the place
  // sought at once and stays so.
  int Seek(float fraction, bool pausedIfEnded = false);
  // A recording that has ended plays again from its start at normal speed
  // (a synchronised pane waits for the master pane's time as when its play
  // began); 0 when it has not ended.
  int Replay();
  int GetPlayPos();  // 0..1000
  // The recorder time of the picture a port shows: the decoding layer's
  // picture time read back without a zone, as the layer made it from the
  // key frames' times (the PC's summer time has no part in it); the null
  // time before the first picture. The master's time of synchronised play,
  // the position and the snapshot's name all come from it.
  static PackedDateTime ShownTime(int port);
  int GetState() const { return m_state.load(); }
  // The pane takes the speed and the direction given to all panes: it is
  // not idle, its thread is starting to play, or its recording has ended
  // and shows its last picture (its port released: a speed or a direction
  // given meanwhile is noted, and the recording comes back at it when a
  // seek plays it again).
  bool IsInPlay() const { return m_state.load() != kIdle || m_ended.load() || !IsThreadOver(); }
  bool IsIndexReady() const { return m_index.IsReady(); }
  bool IsIndexBuilding() const { return m_index.IsBuilding(); }
  // The index scans of the files opened from now on read through files the
  // factory makes (null: the recording file system's); a running scan ends.
  // Tests hold a pane's scan with it.
  void SetIndexFileFactory(CFrameIndex::FileFactory factory) { m_index.SetFileFactory(std::move(factory)); }
  // A number no other Open of any player in this process gave: which
  // opening of a file the pane shows (0 before the first Open).
  uint64_t GetOpenId() const { return m_openId; }
  bool IsLocalFile() const;
  int Refresh();
  int SoundOn();
  int SoundOff();
  int Snapshot(const char* folder);
  int StartRecord(const char* folder, int flag);
  int StopRecord();
  int SetDisplayRegion(int region, const SembraRect* rect, void* window, int on);

  // The speed routines (k = -1: one step; k >= 0: back to normal, then k).
  int FastSteps(int k);
  int SlowSteps(int k);
  int SetHighSpeedMode(bool on);
  // Plays the port into the pane at normal speed (the port's own rule).
  int PlayPort();

  // The player thread (recorder file: the feeder; PC file: starts the
  // library's file player and ends).
  void ThreadProc() override;

  // Observers, for the main dialog's status and for tests.
  int GetSpeedState() const { return m_speedState.load(); }
  // The speed the port plays at, followed through every call that changes
  // it (the speed state names the last step asked for, not always the
  // speed it gave).
  PlayerSpeed GetSpeed() const { return PlayerSpeed{m_speedLevel.load(), m_highSpeed.load()}; }
  int GetDuration() const { return m_duration.load(); }
  int GetEndFlag() const { return m_endFlag.load(); }
  // Why the last recorder file stopped before its end: kEndedEarly, a read
  // failed before the end of the recording; kSourceGone, and the recording
  // (its disk or image) could not be opened again. kEndNormal otherwise;
  // cleared by Open, Stop and Close.
  enum EndReason { kEndNormal = 0, kEndedEarly = 1, kSourceGone = 2 };
  int GetEndReason() const { return m_endReason.load(); }
  // The recorder file's thread has ended by itself: the recording was played
  // to its end (or to where it could no longer be read, or could not be
  // played at all) and the port released. The state is idle, as after every
  // end, while the pane still shows the last picture: Stop and Close clear
  // it like a playing pane. Set before the state turns idle, so a pane is
  // always either not idle or ended until it is stopped, closed or opened
  // again; a seek resumes the recording from the place sought.
  bool HasEnded() const { return m_ended.load(); }
  bool IsBackward() const { return m_backward.load(); }
  bool IsSync() const { return m_sync.load(); }
  bool IsWaitingForMaster() const { return m_waitingForMaster.load(); }
  int GetSnapshotCount() const { return m_snapshotCount; }
  int GetPort() const { return m_port; }
  uint32_t GetSeekTarget() const { return m_seekTarget.load(); }
  bool IsSeekRequested() const { return m_seekRequest.load(); }
  uint32_t GetCurrentKeyFrameOffset() const { return m_currentKeyOffset.load(); }
  const CFrameIndex& Index() const { return m_index; }
  // Waits until the index scan of the file opened last has finished.
  void WaitForIndex() { m_index.Wait(); }
  // Waits until pred() holds, re-checking after every change of state, end
  // flag, seek request or fed data; at most timeout_ms of real time.  True
  // when it held.
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 20000);

 private:
  enum class PassEnd { Next, Reseek };

  void SetState(int state);
  void SetEndFlag(int value);
  // `sought`: a seek chose the target for this pane (its time of day, in a
  // seek of all panes): in synchronised play its first key frame there is
  // shown even when it is older than the master's (its recording has ended
  // before that time).
  void RaiseSeek(uint32_t target, bool sought = false);
  // Starts the player thread of a recording that has ended once more, at
  // the seek target raised just before (the index is kept), in the
  // direction and at the speed last given to it.
  void ResumeAfterEnd();
  // After RaiseSeek: resumes the recording when its thread has ended it
  // (paused with `paused`).
  int ResumeIfEnded(bool paused = false);
  // Seek of a PC file, which the library plays on its own from a share of
  // the file's bytes: the first pane sought stores the time of the key
  // frame it goes to, a later one goes to the key frame of that time of day.
  int SeekLocalFile(float fraction);
  // The player thread's decision to end the recording, taken under
  // m_endMutex with Seek's look at the ended flag, so that a seek raised
  // at any moment is either taken by the thread (false: serve it) or finds
  // the recording ended and starts it again. True to end (also when told to).
  bool EndUnlessSought();
  // After the port plays at normal speed: the speed it had (a resumed
  // recording keeps its speed; a new one is at normal speed).
  void RestoreSpeed(const PlayerSpeed& speed);
  // The player thread: plays the port into the pane at the speed and in the
  // direction noted for it (under m_speedMutex, so that no step given
  // meanwhile is lost). False when the port does not play.
  bool PlayPortAsNoted();
  // The player thread, before its port stops or is released: speed and
  // direction are only noted from now on.
  void PortStopsPlaying();
  // Under m_speedMutex: the recording's port does not play now but will
  // (its thread is starting, or the recording has ended and a seek plays it
  // again): speed steps and the direction are only noted.
  bool PortWaits() const { return !m_portPlays && (m_ended.load() || !IsThreadOver()); }
  // SetFast and SetSlow: `step` under m_speedMutex, the speed routines only
  // noting the speed while the port waits.
  template <typename Fn>
  int StepSpeed(Fn step);
  // ReverseOn and ReverseOff: true when the port waits (the direction is
  // then only noted).
  bool NoteDirection(bool backward);
  // The next play starts at normal speed (its thread's port starts there).
  void ForgetSpeed();
  void Notify();
  void ResetLibraryBuffers();
  // Leaves single-frame stepping for SetFast and SetSlow; false when the
  // library refused to play (*result then holds its answer).
  bool LeaveSingleFrame(int* result);
  void StopLocalFile();

  // Player thread parts.
  void RunLocalFile();
  void RunRecorderFile();
  void CollectGroup(CFSFile& file, uint8_t* readBuf, uint8_t* groupBuf, int* n, int* groupLen);
  // Offers data to the library until it takes it.  False when the offer was
  // abandoned: *reseek tells whether a seek request caused it.
  bool Offer(const uint8_t* data, int length, bool* reseek);
  PassEnd FeedSync(const uint8_t* data, int length);
  // What synchronised play does with a frame from the reader.
  enum class SyncAct { Feed, Drop, Reseek };
  SyncAct SyncAdmits(const MIRELO_FRAME_INFO& f);
  // Pane 0 of a synchronised play, where its thread begins to feed a round
  // (set-up or re-seek point): takes the round, forgets the time of the
  // picture its port shows of the place before, and says so (none).
  void BeginMasterRound();
  void PauseMs(int ms);

  static void DrawCallback(int port, void* user);
  static void EndCallback(int port, void* user);

  VideoSurface* const m_window;
  const int m_port;
  std::string m_path;  // written only while no thread of this player runs
  int m_pauseFlag = 0;
  std::atomic<int> m_state{0};
  // Speed steps and the direction against the player thread's start and
  // end of play (see PortWaits).
  std::mutex m_speedMutex;
  bool m_portPlays = false;  // the port of the running thread plays (under m_speedMutex)
  bool m_speedOnly = false;  // the speed routines only note the speed (under m_speedMutex)
  std::atomic<int> m_speedState{0};
  std::atomic<int> m_speedLevel{0};
  std::atomic<bool> m_highSpeed{false};
  std::atomic<int> m_duration{0};
  std::atomic<int> m_endFlag{0};
  std::atomic<int> m_endReason{kEndNormal};
  std::atomic<bool> m_ended{false};
  std::mutex m_endMutex;  // the end decision against Seek (EndUnlessSought)
  int m_snapshotCount = 0;
  uint64_t m_openId = 0;  // see GetOpenId
  MIRELO_HANDLE m_reader = nullptr;
  std::atomic<bool> m_sync{false};
  std::atomic<bool> m_waitingForMaster{true};
  uint32_t m_syncRound = 0;  // pane 0's thread: the round of PlayerSyncMaster it serves
  std::atomic<bool> m_syncSought{false};  // see RaiseSeek
  bool m_keepFirstKey = false;            // the player thread's: taken from m_syncSought at a re-seek
  // The player thread's, in synchronised play: nothing was fed since the
  // pane began at its place (set-up or re-seek), so its pane still shows a
  // picture of its place before; cleared when it has to wait for the master.
  bool m_clearWhileWaiting = false;
  // A recording that ended and is sought while the other panes are paused
  // starts again paused (its thread pauses the port once it plays).
  std::atomic<bool> m_resumePaused{false};

  CFrameIndex m_index;  // its scan runs on an index thread of its own
  std::atomic<uint32_t> m_currentKeyOffset{0};
  std::atomic<uint32_t> m_seekTarget{0};
  std::atomic<bool> m_backward{false};
  std::atomic<bool> m_seekRequest{false};

  // A PC file the library plays on its own: its end callback acts only while
  // this is set; Close, the next Open and the destructor clear it.
  std::atomic<bool> m_localSession{false};

  std::mutex m_waitMutex;
  std::condition_variable m_waitCv;
};
