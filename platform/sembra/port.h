// One Sembra port: the decoder and player of one pane, put together from
// its parts:
// - SembraSourceBuffer (source_buffer.h): the bytes pushed or read and the
//   recorder frames parsed from them;
// - SembraStreamDecoder (stream_decoder.h): key frames, codec, libavcodec,
//   the date and number of every picture;
// - SembraPresenter (presenter.h): pictures and sound waiting for their
//   turn, the play state, the pace on the library's clock and the surface;
// - SembraFileFeeder (file_feeder.h): the file of file mode, read by the
//   worker whenever the buffer holds no complete frame;
// - SembraLocalRecorder (local_recorder.h): the local recording;
// - SembraSoundOutput (sound_output.h): the A-law sound of the heard port.
//
// The port owns the threads and one lock, mutex_, that guards the state of
// the buffer, the decoder and the presenter together, so that its worker
// waits on one condition for everything that can give it work:
// - the worker ("sembra-wN"), from open_stream or open_file until release:
//   takes frames from the buffer (in file mode reading the file's next
//   block without the lock when none is complete), decodes them (without
//   the lock), shows each picture at its time and plays the sound of the
//   heard port;
// - for the end of a file, one short thread ("sembra-eN") that calls the end
//   callback, so that the callback may stop, close and release the port.
// Every operation of the Sembra interface may run on any other thread. The
// worker is joined by release (and by open_*, close_file,
// cleanup and the destructor, which release first); end-callback threads are
// joined by the next open, by set_file_end_callback(null) and by the
// destructor, never by themselves.
#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/file_feeder.h"
#include "platform/sembra/local_recorder.h"
#include "platform/sembra/plan.h"
#include "platform/sembra/presenter.h"
#include "platform/sembra/sembra.h"
#include "platform/sembra/sound_output.h"
#include "platform/sembra/source_buffer.h"
#include "platform/sembra/stream_decoder.h"
#include "platform/sembra/video_surface.h"

// What the ports of one library share.
struct SembraShared {
  SembraClock* clock = nullptr;
  SembraAudioSink* audio = nullptr;
  std::atomic<int> heard_port{-1};
  SembraPlan plan;
};

class SembraPort : private SembraClockListener {
 public:
  static constexpr int kMinSpeedLevel = SembraPresenter::kMinSpeedLevel;  // 1/64
  static constexpr int kMaxSpeedLevel = SembraPresenter::kMaxSpeedLevel;  // x32
  static constexpr int kDefaultDisplayBuffers = 6;
  static constexpr size_t kHistory = SembraPresenter::kHistory;
  static constexpr size_t kMaxGroupPictures = SembraPresenter::kMaxGroupPictures;
  static constexpr size_t kFileBlock = SembraFileFeeder::kBlock;

  SembraPort(int index, SembraShared* shared);
  ~SembraPort() override;

  int set_stream_mode(int mode);
  int set_picture_callback(SembraPictureCallback cb, void* user);
  int open_stream(int buffer_size);
  int set_display_buffers(int count);
  int open_file(const char* path);
  int set_file_end_callback(SembraFileEndCallback cb, void* user);
  int play(VideoSurface* surface);
  int input_data(const uint8_t* data, int length);
  int buffered_bytes();
  int buffered_count(int kind);
  int reset_buffer(int kind);
  int reset_source_buffer();
  int reset_decoder();
  int toggle_reverse();
  int pause(int on);
  int fast();
  int slow();
  int set_high_speed(int on);
  int next_frame();
  int prev_frame();
  int set_play_position(float fraction);
  uint32_t picture_time();
  int refresh();
  int forget_picture(bool clear);
  int set_display_region(int region, const SembraRect* rect, int on);
  int snapshot_bmp(int fd);
  int start_local_record(int fd);
  int stop_local_record();
  int stop();
  int close_file();
  int release();
  int cleanup();

  // Sound: the library decides which port is heard.
  void sound_changed();

  // For tests and diagnostics.
  int speed_level();
  bool is_open();
  streamfmt::VideoCodec codec();
  uint64_t pictures_shown();
  // The threads its decoder decodes with (1: the worker alone; 0: none open).
  int decoder_threads();
  // The worker's idle moments (waiting for data or for a picture's time)
  // are counted. wait_idle(e) waits until the worker is idle after its
  // count passed e: a test moves the clock or pushes data, then waits for
  // the port to have dealt with it, without sleeping. False on time-out or
  // at once when the port has no worker (also when it is released meanwhile,
  // e.g. by an end callback). The time-out only guards against a hang: on a
  // loaded machine one step of a port (a damaged file decoded with threads
  // that wait for each other) took over 20 s.
  uint64_t idle_count();
  bool wait_idle(uint64_t after, int timeout_ms = 120000);
  // Waits until the worker is idle with everything it was woken for looked
  // at (it may have been idle already).
  bool wait_until_idle(int timeout_ms = 120000);
  // The same wait, but a port without a worker (closed, or released by an
  // end callback) also counts as settled: false only on time-out. Both are
  // judged in one look under the lock, so a port that opens again right
  // after the wait is not taken for one that never settled.
  bool wait_until_idle_or_closed(int timeout_ms = 120000);

 private:
  enum class Mode { None, Stream, File };

  void clock_moved() override;
  // Wakes the worker for something new (mutex_ held).
  void wake_worker();

  // Worker; mutex_ held but while decoding, showing and playing sound.
  void worker_main();
  bool try_present(std::unique_lock<std::mutex>& lk);
  bool try_decode(std::unique_lock<std::mutex>& lk);
  // File mode: reads the file's next block into the buffer (the lock let go
  // meanwhile) or notes its end; false when nothing was read.
  bool read_file(std::unique_lock<std::mutex>& lk);
  void check_file_end();
  void wait_for_work(std::unique_lock<std::mutex>& lk);
  void add_pictures(std::vector<SembraStreamDecoder::Picture>& pictures);
  // Under mutex_: video frames taken and not shown yet.
  size_t frames_ahead() const;

  // Helpers, mutex_ held.
  // Whether n more bytes fit into the buffer now: in file mode its capacity
  // follows the plan's share (plan.h).
  bool fits(size_t n);
  bool live_backlog() const;
  void flush_source();
  void flush_pictures();
  void flush_decoder();
  void seek_file(int64_t offset);
  void reset_session_state();

  // Lifecycle, ops_mutex_ held.
  void start_worker(Mode mode);
  void release_locked();
  bool on_own_thread() const;
  void join_end_threads();

  const int index_;
  SembraShared* shared_;
  SembraClock& clock_;

  std::mutex ops_mutex_;  // open, release, close, cleanup: one at a time

  mutable std::mutex mutex_;
  std::condition_variable cv_;         // the worker waits here
  std::condition_variable idle_cv_;    // waits for an idle worker or no picture being shown

  Mode mode_ = Mode::None;
  bool quit_ = false;
  std::thread worker_;
  std::thread::id worker_id_;

  std::mutex threads_mutex_;
  std::vector<std::thread> end_threads_;

  // Settings kept across opens (cleared by cleanup).
  int stream_mode_ = kSembraStreamRealtime;
  int display_buffers_ = kDefaultDisplayBuffers;
  SembraFileEndCallback end_cb_ = nullptr;
  void* end_user_ = nullptr;

  std::recursive_mutex picture_cb_mutex_;  // held while the picture callback runs
  SembraPictureCallback picture_cb_ = nullptr;
  void* picture_user_ = nullptr;

  // The parts; buffer_, decoder_ and presenter_ under mutex_ (see there).
  SembraSourceBuffer buffer_{kSembraStreamBufferSize};
  SembraStreamDecoder decoder_;
  SembraPresenter presenter_;
  SembraFileFeeder feeder_;
  SembraLocalRecorder recorder_;
  SembraSoundOutput sound_;
  // Video frames taken for decoding whose pictures have not come out of the
  // decoder yet (under mutex_): with the pictures queued, how far the frames
  // taken are ahead of the picture shown.
  int64_t decoding_ = 0;

  // File mode: the position's epoch now (a block read before a seek or a
  // new session is dropped), whether the file was read to its end in it,
  // and the end's handling.
  bool file_mode_ = false;  // a file, or a stream pushed in kSembraStreamFile mode
  size_t asked_capacity_ = kSembraStreamBufferSize;
  uint64_t file_epoch_ = 0;
  bool eof_ = false;
  bool end_notified_ = false;

  uint64_t idle_count_ = 0;
  bool worker_idle_ = false;
};
