// One Sembra port: the decoder and player of one pane.
//
// Threads of a port:
// - the worker ("sembra-wN"), from open_stream or open_file until release:
//   takes pushed bytes through the shared recorder-stream parser
//   (platform/streamfmt), decodes video frames with libavcodec, keeps a few
//   pictures ahead, and shows each at its time on the library's clock through
//   the surface's gate (RGB32 via libswscale); audio frames of the heard port
//   go to the audio sink in stream order;
// - for a surface that takes no pixels (and for no surface) nothing is
//   converted: the port keeps the shown decoded picture and converts it only
//   when asked for it (snapshot, redraw, zoom);
// - in file mode the feeder ("sembra-fN"), which reads the file in blocks of
//   32768 bytes and pushes them like a caller of input_data;
// - for the end of a file, one short thread ("sembra-eN") that calls the end
//   callback, so that the callback may stop, close and release the port.
// Every operation of the Sembra interface may run on any other thread. The
// worker and the feeder are joined by release (and by open_*, close_file,
// cleanup and the destructor, which release first); end-callback threads are
// joined by the next open, by set_file_end_callback(null) and by the
// destructor, never by themselves.
//
// Pacing: pictures are shown one frame interval apart (1 s / the key frame's
// rate, 25 when it gives 0), scaled by 2^speed level; the first picture after
// play, resume or a flush is shown at once. Times of pictures: the key
// frame's PackedDateTime as local time plus frames since it / rate.
#pragma once

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/decoder.h"
#include "platform/sembra/sembra.h"
#include "platform/sembra/video_surface.h"
#include "base/stream/frame_parser.h"

// What the ports of one library share.
struct SembraShared {
  SembraClock* clock = nullptr;
  SembraAudioSink* audio = nullptr;
  std::atomic<int> heard_port{-1};
};

class SembraPort : private SembraClockListener {
 public:
  static constexpr int kMinSpeedLevel = -6;   // 1/64
  static constexpr int kMaxSpeedLevel = 5;    // x32
  static constexpr int kDefaultDisplayBuffers = 6;
  static constexpr size_t kHistory = 8;       // shown pictures kept for prev_frame
  static constexpr size_t kMaxGroupPictures = 600;
  static constexpr size_t kFileBlock = 32768;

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
  int set_display_region(int region, const SembraRect* rect, int on);
  int snapshot_bmp(const char* path);
  int start_local_record(const char* path);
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
  // The worker's idle moments (waiting for data or for a picture's time)
  // are counted. wait_idle(e) waits until the worker is idle after its
  // count passed e: a test moves the clock or pushes data, then waits for
  // the port to have dealt with it, without sleeping. False on time-out or
  // at once when the port has no worker (also when it is released meanwhile,
  // e.g. by an end callback).
  uint64_t idle_count();
  bool wait_idle(uint64_t after, int timeout_ms = 20000);
  // Waits until the worker is idle (it may have been idle already).
  bool wait_until_idle(int timeout_ms = 20000);

 private:
  enum class Mode { None, Stream, File };

  struct Parsed {
    streamfmt::FrameHeader header;
    std::vector<uint8_t> bytes;  // whole frame, header included
  };

  struct Item {
    bool audio = false;
    SembraFramePtr frame;        // picture
    std::vector<uint8_t> alaw;   // audio payload
    uint8_t audio_codec = 0;
    uint32_t time = 0;
    int rate = 25;
    uint64_t sequence = 0;
    size_t bytes = 0;            // stream bytes this item came from
  };

  struct Tag {
    uint32_t time = 0;
    int rate = 25;
    size_t bytes = 0;
  };

  void clock_moved() override;

  // Worker.
  void worker_main();
  bool try_present(std::unique_lock<std::mutex>& lk);
  bool try_decode(std::unique_lock<std::mutex>& lk);
  void refill_frames();
  void finish_group();
  void check_file_end();
  void wait_for_work(std::unique_lock<std::mutex>& lk);
  void add_pictures(std::vector<SembraDecoded>& out);
  int64_t frame_interval_us(int rate) const;
  bool audible() const;

  // Feeder.
  void feeder_main();

  // Helpers, mutex_ held.
  bool fits(size_t n) const;
  void append_source(const uint8_t* data, size_t n);
  size_t source_size() const { return source_.size() - source_head_; }
  void flush_source();
  void flush_pictures();
  void flush_decoder();
  void reset_session_state();
  void forget_shown();

  // The shown picture in RGB32, converted now if it was shown without
  // pixels; null when none was shown. mutex_ not held.
  QImage shown_image();

  // Lifecycle, ops_mutex_ held.
  void release_locked();
  bool on_own_thread() const;
  void join_end_threads();

  // Local recording, rec_mutex_ held.
  void record(const uint8_t* data, size_t n);
  void close_record();

  const int index_;
  SembraShared* shared_;
  SembraClock& clock_;

  std::mutex ops_mutex_;  // open, release, close, cleanup: one at a time

  mutable std::mutex mutex_;
  std::condition_variable cv_;         // the worker waits here
  std::condition_variable feeder_cv_;  // the feeder waits here
  std::condition_variable idle_cv_;    // waits for presenting_ == 0

  Mode mode_ = Mode::None;
  bool quit_ = false;
  std::thread worker_;
  std::thread feeder_;
  std::thread::id worker_id_;
  std::thread::id feeder_id_;

  std::mutex threads_mutex_;
  std::vector<std::thread> end_threads_;

  // Settings kept across opens (cleared by cleanup).
  int stream_mode_ = kSembraStreamRealtime;
  int display_buffers_ = kDefaultDisplayBuffers;
  std::optional<SembraRect> zoom_;
  SembraFileEndCallback end_cb_ = nullptr;
  void* end_user_ = nullptr;

  std::recursive_mutex picture_cb_mutex_;  // held while the picture callback runs
  SembraPictureCallback picture_cb_ = nullptr;
  void* picture_user_ = nullptr;

  // Play state.
  std::shared_ptr<SembraSurfaceGate> gate_;
  bool playing_ = false;
  bool paused_ = false;
  bool step_mode_ = false;
  int step_credit_ = 0;
  int speed_level_ = 0;
  bool high_speed_ = false;
  bool reverse_ = false;
  bool deadline_valid_ = false;
  int64_t next_deadline_ = 0;

  // Source.
  size_t capacity_ = kSembraStreamBufferSize;
  std::vector<uint8_t> source_;
  size_t source_head_ = 0;
  streamfmt::FrameParser parser_;
  std::deque<Parsed> frames_;
  size_t frames_bytes_ = 0;

  // Decoding; decoder_ and rgb_ are used by the worker alone (and by
  // release once the worker has ended).
  SembraVideoDecoder decoder_;
  SembraRgbConverter rgb_;
  bool decoder_reset_pending_ = false;
  bool need_key_ = true;
  streamfmt::VideoCodec codec_ = streamfmt::VideoCodec::Unknown;
  int64_t key_time_ = 0;
  int key_rate_ = 25;
  int64_t frames_since_key_ = 0;
  uint64_t gen_ = 0;
  int64_t next_tag_ = 0;
  std::map<int64_t, Tag> tags_;
  int in_flight_ = 0;
  size_t in_flight_bytes_ = 0;
  std::deque<Item> display_;
  size_t display_pictures_ = 0;
  size_t display_audio_ = 0;
  size_t display_bytes_ = 0;
  std::vector<Item> group_;
  size_t group_bytes_ = 0;
  int presenting_ = 0;
  size_t presenting_bytes_ = 0;
  uint64_t decoded_count_ = 0;
  uint64_t shown_count_ = 0;
  uint64_t idle_count_ = 0;
  bool worker_idle_ = false;

  // The picture shown last: its RGB32 image, or while that is null (shown
  // to a surface that takes no pixels) a reference to the decoded picture,
  // converted by shown_image() when needed. last_serial_ counts the pictures
  // shown, so that a late conversion does not replace a newer picture.
  bool surface_wants_pixels_ = true;
  SembraFramePtr last_frame_;
  uint64_t last_serial_ = 0;
  std::mutex demand_mutex_;        // demand_rgb_, by shown_image()
  SembraRgbConverter demand_rgb_;  // never starts threads: convert() only
  QImage last_image_;
  uint32_t last_time_ = 0;
  uint64_t last_sequence_ = 0;
  std::deque<Item> history_;

  // File mode.
  std::FILE* file_ = nullptr;
  int64_t file_size_ = 0;
  bool eof_ = false;
  bool seek_pending_ = false;
  int64_t seek_offset_ = 0;
  bool drained_ = false;
  bool end_notified_ = false;

  // Local recording.
  std::mutex rec_mutex_;
  std::FILE* rec_file_ = nullptr;
  streamfmt::FrameParser rec_parser_;
  bool rec_started_ = false;
};
