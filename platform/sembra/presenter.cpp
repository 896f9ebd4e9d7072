/*
 * SembraPresenter queues a port's decoded pictures and sound blocks, paces the pictures on the
 * clock and hands each one to the surface gate. Pictures and sound enter display_ through
 * add_picture and add_audio. Backward, pictures collect in group_ instead, and finish_group moves
 * them to display_ last first. next_audio and next_picture take the front item when its turn
 * comes. render converts a picture without the lock, then remember records it as the shown picture
 * and keeps it in history_, and presented ends its in-flight count. shown_image and redraw convert
 * the shown picture outside the port's lock, and last_serial_ stops them from storing over a newer
 * picture.
 */
#include "platform/sembra/presenter.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// The part of the picture a zoom rectangle (0..8192 on both axes) covers.
QImage crop_zoom(const QImage& full, const SembraRect& r) {
  const int64_t w = full.width();
  const int64_t h = full.height();
  // Example: width 1920 and left 4096 give x0 = 4096 * 1920 / 8192 = 960; the products are int64_t
  // because w and h are.
  int x0 = int(r.left * w / 8192);
  int y0 = int(r.top * h / 8192);
  int x1 = int(r.right * w / 8192);
  int y1 = int(r.bottom * h / 8192);
  // A rectangle with right equal to left still crops one pixel wide, never zero.
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  return full.copy(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

// ---------------------------------------------------------------- play state

void SembraPresenter::play(std::shared_ptr<SembraSurfaceGate> gate, bool wants_pixels) {
  gate_ = std::move(gate);
  wants_pixels_ = wants_pixels;
  playing_ = true;
  paused_ = false;
  step_mode_ = false;
  step_credit_ = 0;
  speed_level_ = 0;
  // With no valid deadline, next_picture treats the first picture as due now, so it is shown at
  // once.
  deadline_valid_ = false;
}

void SembraPresenter::stop() {
  playing_ = false;
  paused_ = false;
  step_mode_ = false;
  step_credit_ = 0;
}

std::shared_ptr<SembraSurfaceGate> SembraPresenter::take_gate() {
  std::shared_ptr<SembraSurfaceGate> gate;
  // The swap leaves gate_ null, so the caller can drop the last reference after releasing the
  // lock.
  gate.swap(gate_);
  return gate;
}

void SembraPresenter::pause(bool on) {
  paused_ = on;
  if (!paused_) {
    step_mode_ = false;
    step_credit_ = 0;
    // On resume the pace restarts from now, so the paused time is not made up by a burst of
    // pictures.
    deadline_valid_ = false;
  }
}

bool SembraPresenter::faster() {
  if (speed_level_ >= kMaxSpeedLevel) return false;
  ++speed_level_;
  return true;
}

bool SembraPresenter::slower() {
  if (speed_level_ <= kMinSpeedLevel) return false;
  --speed_level_;
  return true;
}

void SembraPresenter::toggle_reverse() {
  reverse_ = !reverse_;
  // Going forward again, the pictures already gathered backward go to the queue, last first,
  // rather than staying in the group.
  if (!reverse_) finish_group();
}

bool SembraPresenter::step() {
  if (!playing_) return false;
  step_mode_ = true;
  // Each call adds one picture to show, with the credit capped at 1000.
  step_credit_ = std::min(step_credit_ + 1, 1000);
  return true;
}

bool SembraPresenter::step_back() {
  // history_.back() is the picture on screen. Example: with history [A, B, C] the queue front
  // becomes B then C, and the single credit shows only B.
  if (!playing_ || history_.size() < 2) return false;
  Item current = std::move(history_.back());
  history_.pop_back();
  Item previous = std::move(history_.back());
  history_.pop_back();
  // The counts are restored because both items re-enter the queue.
  display_bytes_ += current.bytes + previous.bytes;
  display_pictures_ += 2;
  display_.push_front(std::move(current));
  display_.push_front(std::move(previous));
  step_mode_ = true;
  step_credit_ = 1;
  return true;
}

void SembraPresenter::reset_play_state() {
  playing_ = false;
  paused_ = false;
  step_mode_ = false;
  step_credit_ = 0;
  speed_level_ = 0;
  high_speed_ = false;
  reverse_ = false;
  presenting_ = 0;
  presenting_bytes_ = 0;
  deadline_valid_ = false;
}

// ---------------------------------------------------------------- queue

void SembraPresenter::add_picture(SembraStreamDecoder::Picture&& picture) {
  Item item;
  item.frame = std::move(picture.frame);
  item.time = picture.time;
  item.rate = picture.rate;
  item.span = picture.span;
  item.sequence = picture.sequence;
  item.bytes = picture.bytes;
  if (reverse_) {
    group_bytes_ += item.bytes;
    group_.push_back(std::move(item));
    // The group keeps at most kMaxGroupPictures (600) items, at the cost of its oldest pictures.
    if (group_.size() > kMaxGroupPictures) {
      // Bounded memory: the oldest pictures of an endless group go first.
      group_bytes_ -= group_.front().bytes;
      group_.erase(group_.begin());
    }
  } else {
    display_bytes_ += item.bytes;
    ++display_pictures_;
    display_.push_back(std::move(item));
  }
}

void SembraPresenter::add_audio(std::vector<uint8_t>&& alaw, uint8_t codec, size_t bytes) {
  Item item;
  item.audio = true;
  item.audio_codec = codec;
  item.alaw = std::move(alaw);
  item.bytes = bytes;
  display_bytes_ += bytes;
  ++display_audio_;
  display_.push_back(std::move(item));
}

void SembraPresenter::group_started() {
  if (reverse_) finish_group();
}

bool SembraPresenter::finish_group() {
  if (group_.empty()) return false;
  // The group is walked from its end, so the last gathered picture is shown first, behind anything
  // already queued.
  for (auto it = group_.rbegin(); it != group_.rend(); ++it) {
    display_bytes_ += it->bytes;
    ++display_pictures_;
    display_.push_back(std::move(*it));
  }
  group_.clear();
  group_bytes_ = 0;
  return true;
}

void SembraPresenter::flush() {
  display_.clear();
  // presenting_ is not reset, because a shot already taken still calls presented(). The flushes_
  // increment lets taken_before_flush reject that shot.
  display_pictures_ = display_audio_ = display_bytes_ = 0;
  group_.clear();
  group_bytes_ = 0;
  history_.clear();
  deadline_valid_ = false;
  ++flushes_;
}

void SembraPresenter::drop_audio() {
  std::deque<Item> kept;
  // Pictures keep their order; only the sound items and their bytes leave.
  for (Item& it : display_) {
    if (it.audio) {
      display_bytes_ -= it.bytes;
    } else {
      kept.push_back(std::move(it));
    }
  }
  display_.swap(kept);
  display_audio_ = 0;
}

// ---------------------------------------------------------------- pacing

int64_t SembraPresenter::due_time() const {
  // Key frames only: the next key frame's own group says how long after the
  // last one it comes. Otherwise the pace set when the last one was shown.
  if (high_speed_ && !display_.empty()) return last_deadline_ + interval_us(display_.front());
  // pace_us_ is the interval of the last picture shown.
  return last_deadline_ + pace_us_;
}

int64_t SembraPresenter::interval_us(const Item& item) const {
  // Example: rate 25 gives 40000 us, and speed level 1 gives 20000. At high speed, span 25 gives
  // 40000 * 25 / 16 = 62500. The result is at least 1 us.
  double base = 1e6 / double(item.rate > 0 ? item.rate : 25);
  if (high_speed_) base = std::ldexp(base * double(std::max(1, item.span)), -kSembraHighSpeedLevels);
  return std::max<int64_t>(1, int64_t(std::llround(std::ldexp(base, -speed_level_))));
}

bool SembraPresenter::next_audio(Item* out) {
  // Sound only leaves from the queue's front, so a sound block in front also holds back the
  // pictures behind it (next_picture refuses it). While paused, only stepping lets sound out.
  if (!playing_ || display_.empty() || !display_.front().audio) return false;
  if (paused_ && !step_mode_) return false;
  *out = std::move(display_.front());
  display_.pop_front();
  --display_audio_;
  display_bytes_ -= out->bytes;
  return true;
}

bool SembraPresenter::next_picture(bool behind, Shot* shot) {
  if (!playing_ || display_.empty() || display_.front().audio) return false;
  const int64_t now = clock_.now_us();
  // Without a valid deadline the picture is due now.
  const int64_t due_at = deadline_valid_ ? due_time() : now;
  bool due;
  bool catching_up = false;
  if (step_mode_) {
    due = step_credit_ > 0;
  } else if (paused_) {
    due = false;
  } else {
    due = now >= due_at;
    if (!due && behind) {
      // A live stream that arrives faster than it is shown: catch up rather
      // than let the delay grow.
      due = true;
      catching_up = true;
    }
  }
  if (!due) return false;

  shot->item = std::move(display_.front());
  display_.pop_front();
  --display_pictures_;
  display_bytes_ -= shot->item.bytes;
  ++presenting_;
  presenting_bytes_ += shot->item.bytes;

  const int64_t interval = interval_us(shot->item);
  // A step consumes one credit, and the pace starts afresh once stepping ends.
  if (step_mode_) {
    --step_credit_;
    deadline_valid_ = false;
  } else if (catching_up || !deadline_valid_ || now - due_at > 4 * interval) {
    last_deadline_ = now;
    deadline_valid_ = true;
  } else {
    last_deadline_ = due_at;
  }
  pace_us_ = interval;
  shot->now = now;
  // The shot copies the gate, zoom and flags so that render() can run without the lock.
  shot->gate = gate_;
  shot->zoom = zoom_;
  shot->wants_pixels = wants_pixels_;
  shot->flushes = flushes_;
  return true;
}

SembraPresenter::Rendered SembraPresenter::render(Shot& shot) {
  Rendered r;
  const AVFrame* frame = shot.item.frame.get();
  // A surface that wants the picture at its own size gets it converted and
  // scaled in one pass; the whole picture is converted only when asked for.
  QImage sized;
  // The one-pass scaled conversion is skipped under zoom, which must crop the whole picture.
  if (shot.wants_pixels && !shot.zoom && shot.gate && frame != nullptr) {
    const QSize size = shot.gate->picture_size();
    if (!size.isEmpty() && size != QSize(frame->width, frame->height)) sized = rgb_.convert(frame, size);
  }
  if (shot.wants_pixels && sized.isNull()) r.full = rgb_.convert(frame);
  // Without the whole picture the decoded one stays referenced instead, for
  // whatever asks for the shown picture later.
  if (r.full.isNull() && (!shot.wants_pixels || !sized.isNull()) && frame != nullptr) {
    r.kept = sembra_frame_ref(frame);
  }
  // Nothing converted and no frame: ok stays false.
  if (r.full.isNull() && !r.kept && sized.isNull()) return r;
  SembraPicture& pic = r.picture;
  if (!sized.isNull()) {
    pic.image = sized;
    // The picture's own size is reported, not the scaled image's.
    pic.width = frame->width;
    pic.height = frame->height;
  } else if (!r.full.isNull()) {
    pic.image = shot.zoom ? crop_zoom(r.full, *shot.zoom) : r.full;
    pic.width = r.full.width();
    pic.height = r.full.height();
  } else {
    pic.width = r.kept->width;
    pic.height = r.kept->height;
  }
  pic.time = shot.item.time;
  pic.shown_at_us = shot.now;
  pic.port = port_;
  pic.sequence = shot.item.sequence;
  r.ok = true;
  return r;
}

void SembraPresenter::remember(Shot& shot, Rendered& rendered) {
  // last_image_ is null when only the frame was kept; has_shown() accepts either.
  last_image_ = rendered.full;
  last_frame_ = std::move(rendered.kept);
  ++last_serial_;
  last_time_ = shot.item.time;
  last_sequence_ = shot.item.sequence;
  ++shown_count_;
  history_.push_back(std::move(shot.item));
  // Free play keeps two pictures, enough for one step back; paused or stepping keeps eight.
  const size_t keep = paused_ || step_mode_ ? kHistory : kFreePlayHistory;
  while (history_.size() > keep) history_.pop_front();
}

void SembraPresenter::presented(size_t bytes) {
  // Called once for each picture next_picture() took, with the same byte count.
  --presenting_;
  presenting_bytes_ -= bytes;
}

std::optional<int64_t> SembraPresenter::waiting_until() const {
  // There is no wait time while paused, stepping, before the first deadline, or with sound in
  // front.
  if (playing_ && !paused_ && !step_mode_ && deadline_valid_ && !display_.empty() && !display_.front().audio) {
    return due_time();
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- shown picture

void SembraPresenter::forget_shown() {
  last_image_ = QImage();
  last_frame_.reset();
  ++last_serial_;
  last_time_ = 0;
  last_sequence_ = 0;
}

QImage SembraPresenter::shown_image(std::mutex& lock) {
  SembraFramePtr frame;
  uint64_t serial;
  {
    std::lock_guard<std::mutex> g(lock);
    // An already converted image, or a null one when nothing was shown, is returned without
    // converting.
    if (!last_image_.isNull() || !last_frame_) return last_image_;
    frame = sembra_frame_ref(last_frame_.get());
    serial = last_serial_;
  }
  QImage image;
  {
    // demand_mutex_ serializes callers of shown_image on the one demand_rgb_.
    std::lock_guard<std::mutex> g(demand_mutex_);
    image = demand_rgb_.convert(frame.get());
  }
  std::lock_guard<std::mutex> g(lock);
  // Kept for the next snapshot or redraw while this picture is still shown.
  if (serial == last_serial_ && last_image_.isNull()) last_image_ = image;
  return image;
}

bool SembraPresenter::redraw(std::mutex& lock) {
  std::shared_ptr<SembraSurfaceGate> gate;
  SembraPicture pic;
  bool wants_pixels;
  {
    std::lock_guard<std::mutex> g(lock);
    // The lock is released before shown_image, which takes it again itself.
    if (!has_shown()) return false;
    wants_pixels = wants_pixels_;
  }
  // Converted outside the lock, so that the worker goes on meanwhile.
  const QImage full = wants_pixels ? shown_image(lock) : QImage();
  {
    std::lock_guard<std::mutex> g(lock);
    if (!has_shown()) return false;  // released meanwhile
    gate = gate_;
    // A picture shown meanwhile with its pixels is the one to draw; a
    // surface that takes no pixels gets none.
    const QImage image = !wants_pixels ? QImage() : last_image_.isNull() ? full : last_image_;
    if (!image.isNull()) {
      pic.image = zoom_ ? crop_zoom(image, *zoom_) : image;
      pic.width = image.width();
      pic.height = image.height();
    } else if (wants_pixels) {
      return false;
    } else {
      pic.width = last_frame_->width;
      pic.height = last_frame_->height;
    }
    pic.time = last_time_;
    pic.shown_at_us = clock_.now_us();
    pic.port = port_;
    pic.sequence = last_sequence_;
    pic.repeat = true;
  }
  // present() runs outside the lock.
  if (gate) gate->present(pic);
  return true;
}
