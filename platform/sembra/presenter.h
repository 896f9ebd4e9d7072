// The presenter of a port: the pictures and sound blocks decoded and not yet
// shown, the play state (pause, steps, speed, reverse, high speed), the pace
// on the library's clock, and the hand-over of each picture to the surface
// through its gate.
//
// Pacing: pictures are shown one frame interval apart (1 s / the picture's
// rate, 25 when it gives 0), scaled by 2^speed level; at high speed, where
// only key frames come, a key frame comes after the one before it by the
// frames of the group between them, at 16 times that pace. The first
// picture after play, resume or a flush is shown at once. A picture more
// than four intervals late starts the pace again from now. Backward, the
// pictures of a group (a key frame and the frames after it) are gathered
// and shown last first once the group is complete.
//
// Threads: the port calls it under its own lock, except render(), which its
// worker calls without the lock (the RGB32 converter is the worker's alone),
// and shown_image() and redraw(), which take the port's lock themselves
// around their looks at the shown picture and convert without it.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sembra/clock.h"
#include "platform/sembra/decoder.h"
#include "platform/sembra/sembra.h"
#include "platform/sembra/stream_decoder.h"
#include "platform/sembra/video_surface.h"

class SembraPresenter {
 public:
  static constexpr int kMinSpeedLevel = -6;  // 1/64
  static constexpr int kMaxSpeedLevel = 5;   // x32
  // Shown pictures kept for step_back(): the last eight while paused or
  // stepping; in free play the last two, enough to step back once. Every
  // decoded picture held keeps a buffer of the decoder's pool busy, and a
  // decoder that cycles through more buffers writes into memory that has
  // left the processor's cache: a history of eight in free play cost a port
  // about a tenth more processor time per picture.
  static constexpr size_t kHistory = 8;
  static constexpr size_t kFreePlayHistory = 2;
  static constexpr size_t kMaxGroupPictures = 600;

  // A picture or a block of sound waiting for its turn.
  struct Item {
    bool audio = false;
    SembraFramePtr frame;       // picture
    std::vector<uint8_t> alaw;  // sound payload
    uint8_t audio_codec = 0;
    uint32_t time = 0;
    int rate = 25;
    int span = 1;  // frames of the stream from the picture before (SembraStreamDecoder::Picture)
    uint64_t sequence = 0;
    size_t bytes = 0;  // stream bytes it came from
  };

  // A picture taken to be shown, with what it is shown on.
  struct Shot {
    Item item;
    int64_t now = 0;
    std::shared_ptr<SembraSurfaceGate> gate;
    std::optional<SembraRect> zoom;
    bool wants_pixels = true;
    uint64_t flushes = 0;  // flush() calls before it was taken
  };

  // What render() made of a shot.
  struct Rendered {
    bool ok = false;        // false: the picture cannot be shown (no size)
    SembraPicture picture;  // for the surface
    QImage full;            // the whole picture in RGB32, when converted
    SembraFramePtr kept;    // else the decoded picture, for later
  };

  SembraPresenter(int port, SembraClock& clock) : port_(port), clock_(clock) {}

  // ---- play state
  // Starts showing on a surface's gate (null: none), at normal speed, from
  // any pause or step.
  void play(std::shared_ptr<SembraSurfaceGate> gate, bool wants_pixels);
  // Stops showing (and stepping).
  void stop();
  // The surface's gate, handed over (to be cleared without the lock).
  std::shared_ptr<SembraSurfaceGate> take_gate();
  void pause(bool on);
  bool faster();
  bool slower();
  void set_high_speed(bool on) { high_speed_ = on; }
  // Backward or forward again; forward, a gathered group is shown as it is.
  void toggle_reverse();
  // One picture more while paused in steps; false when not playing.
  bool step();
  // The shown picture goes back in front of the queue and the one before it
  // is shown as the next step; false when fewer than two were shown.
  bool step_back();
  void set_zoom(std::optional<SembraRect> zoom) { zoom_ = zoom; }
  const std::optional<SembraRect>& zoom() const { return zoom_; }
  // Everything back to the state of a new port (zoom apart).
  void reset_play_state();

  bool playing() const { return playing_; }
  bool reverse() const { return reverse_; }
  bool high_speed() const { return high_speed_; }
  int speed_level() const { return speed_level_; }
  // Playing forward at normal speed, neither paused nor in steps.
  bool normal_play() const {
    return playing_ && !paused_ && !step_mode_ && !reverse_ && !high_speed_ && speed_level_ == 0;
  }
  bool wants_pixels() const { return wants_pixels_; }
  const std::shared_ptr<SembraSurfaceGate>& gate() const { return gate_; }
  // The pace starts again with the next picture.
  void restart_pace() { deadline_valid_ = false; }

  // ---- the queue
  // Backward, pictures are gathered into the group instead.
  void add_picture(SembraStreamDecoder::Picture&& picture);
  void add_audio(std::vector<uint8_t>&& alaw, uint8_t codec, size_t bytes);
  // A new group begins (a key frame, backward): the gathered one is shown.
  void group_started();
  // Shows the gathered group; false when none is gathered.
  bool finish_group();
  bool has_group() const { return !group_.empty(); }

  // Pictures waiting in the queue (not the group).
  size_t queued_pictures() const { return display_pictures_; }
  size_t queued_audio() const { return display_audio_; }
  bool queue_empty() const { return display_.empty(); }
  // Pictures and bytes not shown yet: queued, gathered and being shown.
  size_t pictures() const { return display_pictures_ + group_.size() + size_t(presenting_); }
  size_t bytes() const { return display_bytes_ + group_bytes_ + presenting_bytes_; }
  int presenting() const { return presenting_; }
  bool idle() const { return display_.empty() && group_.empty() && presenting_ == 0; }

  // Drops the pictures and sound waiting, the gathered group and the
  // shown ones kept for stepping back; a picture being rendered meanwhile
  // is not shown (see taken_before_flush).
  void flush();
  // The shot was taken before the last flush: it belongs to the place the
  // stream left, and is neither shown nor remembered as the shown picture.
  bool taken_before_flush(const Shot& shot) const { return shot.flushes != flushes_; }
  void drop_audio();

  // ---- pacing
  // The next block of sound when its turn has come.
  bool next_audio(Item* out);
  // The next picture when its time has come on the clock. `behind`: a live
  // stream's data piles up, so the picture is shown at once.
  bool next_picture(bool behind, Shot* shot);
  // Without the lock, on the worker alone: the picture for the surface, in
  // RGB32 when the surface takes pixels (cut to the zoom).
  Rendered render(Shot& shot);
  // Under the lock: the rendered picture is the shown one (before the
  // surface sees it, so that snapshot, time and redraw never lag behind).
  void remember(Shot& shot, Rendered& rendered);
  // Under the lock: the picture taken by next_picture() is done with.
  void presented(size_t bytes);
  // When the next picture waits for its time: that time.
  std::optional<int64_t> waiting_until() const;

  // ---- the shown picture
  uint32_t shown_time() const { return last_time_; }
  uint64_t shown_count() const { return shown_count_; }
  bool has_shown() const { return !last_image_.isNull() || last_frame_ != nullptr; }
  void forget_shown();
  // The shown picture in RGB32, converted now if it was shown without
  // pixels; null when none was shown. Takes `lock` itself.
  QImage shown_image(std::mutex& lock);
  // Shows the shown picture again on the gate; false when none was shown
  // (or it cannot be converted for a surface with pixels). Takes `lock`.
  bool redraw(std::mutex& lock);

 private:
  // A picture's frame interval at the speed level; at high speed (key
  // frames only) the frames since the key frame before it at
  // 2^kSembraHighSpeedLevels times that pace.
  int64_t interval_us(const Item& item) const;
  // When the next picture is due (the deadline valid, a picture in front).
  int64_t due_time() const;

  const int port_;
  SembraClock& clock_;

  std::shared_ptr<SembraSurfaceGate> gate_;
  bool wants_pixels_ = true;
  std::optional<SembraRect> zoom_;
  bool playing_ = false;
  bool paused_ = false;
  bool step_mode_ = false;
  int step_credit_ = 0;
  int speed_level_ = 0;
  bool high_speed_ = false;
  bool reverse_ = false;
  bool deadline_valid_ = false;
  // When the last picture shown was due, and the interval it set: the next
  // one is due that much later (see due_time()).
  int64_t last_deadline_ = 0;
  int64_t pace_us_ = 0;

  std::deque<Item> display_;
  size_t display_pictures_ = 0;
  size_t display_audio_ = 0;
  size_t display_bytes_ = 0;
  std::vector<Item> group_;
  size_t group_bytes_ = 0;
  int presenting_ = 0;
  size_t presenting_bytes_ = 0;
  std::deque<Item> history_;
  uint64_t flushes_ = 0;

  // The shown picture: its RGB32 image, or while that is null (shown to a
  // surface that takes no pixels) a reference to the decoded picture,
  // converted by shown_image() when asked. last_serial_ counts the pictures
  // shown, so that a late conversion does not replace a newer picture.
  QImage last_image_;
  SembraFramePtr last_frame_;
  uint64_t last_serial_ = 0;
  uint32_t last_time_ = 0;
  uint64_t last_sequence_ = 0;
  uint64_t shown_count_ = 0;

  SembraRgbConverter rgb_;         // the worker's, for render()
  std::mutex demand_mutex_;        // guards demand_rgb_
  SembraRgbConverter demand_rgb_;  // for shown_image()
};
