#include "platform/sembra/port.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr size_t kRefillChunk = 65536;

void name_thread(const char* prefix, int index) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%d", prefix, index);
  pthread_setname_np(pthread_self(), name);
}

// A PackedDateTime (a local wall-clock time) as seconds since 1970.
int64_t packed_to_epoch(uint32_t t) {
  if (t == 0) return 0;
  std::tm tm{};
  tm.tm_year = int((t >> 26) & 0x3F) + 100;
  tm.tm_mon = int((t >> 22) & 0x0F) - 1;
  tm.tm_mday = int((t >> 17) & 0x1F);
  tm.tm_hour = int((t >> 12) & 0x1F);
  tm.tm_min = int((t >> 6) & 0x3F);
  tm.tm_sec = int(t & 0x3F);
  tm.tm_isdst = -1;
  const time_t s = mktime(&tm);
  return s < 0 ? 0 : int64_t(s);
}

QImage crop_zoom(const QImage& full, const SembraRect& r) {
  const int64_t w = full.width();
  const int64_t h = full.height();
  int x0 = int(r.left * w / 8192);
  int y0 = int(r.top * h / 8192);
  int x1 = int(r.right * w / 8192);
  int y1 = int(r.bottom * h / 8192);
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  return full.copy(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

SembraPort::SembraPort(int index, SembraShared* shared)
    : index_(index), shared_(shared), clock_(*shared->clock) {
  clock_.attach(this);
}

SembraPort::~SembraPort() {
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    release_locked();
  }
  join_end_threads();
  {
    std::lock_guard<std::mutex> g(rec_mutex_);
    close_record();
  }
  clock_.detach(this);
}

void SembraPort::clock_moved() {
  std::lock_guard<std::mutex> g(mutex_);
  cv_.notify_all();
}

// ---------------------------------------------------------------- set-up

int SembraPort::set_stream_mode(int mode) {
  if (mode != kSembraStreamRealtime && mode != kSembraStreamFile) return 0;
  std::lock_guard<std::mutex> g(mutex_);
  stream_mode_ = mode;
  return 1;
}

int SembraPort::set_picture_callback(SembraPictureCallback cb, void* user) {
  // Waits for a callback in progress (unless called from inside it), so that
  // after a change the old callback is never called again.
  std::lock_guard<std::recursive_mutex> g(picture_cb_mutex_);
  picture_cb_ = cb;
  picture_user_ = user;
  return 1;
}

int SembraPort::set_display_buffers(int count) {
  std::lock_guard<std::mutex> g(mutex_);
  display_buffers_ = std::clamp(count, 1, 25);
  cv_.notify_all();
  return 1;
}

int SembraPort::open_stream(int buffer_size) {
  if (buffer_size <= 0) return 0;
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    if (on_own_thread()) return 0;
    release_locked();
  }
  join_end_threads();
  std::lock_guard<std::mutex> ops(ops_mutex_);
  release_locked();
  std::lock_guard<std::mutex> g(mutex_);
  reset_session_state();
  capacity_ = size_t(buffer_size);
  mode_ = Mode::Stream;
  quit_ = false;
  worker_ = std::thread([this] { worker_main(); });
  worker_id_ = worker_.get_id();
  return 1;
}

int SembraPort::open_file(const char* path) {
  if (path == nullptr || *path == 0) return 0;
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    if (on_own_thread()) return 0;
    release_locked();
  }
  join_end_threads();
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  if (fseeko(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return 0;
  }
  const int64_t size = ftello(f);
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  std::lock_guard<std::mutex> ops(ops_mutex_);
  release_locked();
  std::lock_guard<std::mutex> g(mutex_);
  reset_session_state();
  capacity_ = kSembraStreamBufferSize;
  file_ = f;
  file_size_ = size;
  mode_ = Mode::File;
  quit_ = false;
  worker_ = std::thread([this] { worker_main(); });
  worker_id_ = worker_.get_id();
  feeder_ = std::thread([this] { feeder_main(); });
  feeder_id_ = feeder_.get_id();
  return 1;
}

int SembraPort::set_file_end_callback(SembraFileEndCallback cb, void* user) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    end_cb_ = cb;
    end_user_ = user;
  }
  cv_.notify_all();  // the worker looks at the file's end again
  if (cb == nullptr) join_end_threads();
  return 1;
}

int SembraPort::play(VideoSurface* surface) {
  // No surface: nobody looks at the pixels either.
  const bool wants_pixels = surface != nullptr && surface->wants_pixels();
  std::unique_lock<std::mutex> lk(mutex_);
  if (mode_ == Mode::None) return 0;
  std::shared_ptr<SembraSurfaceGate> gate = surface != nullptr ? surface->gate() : nullptr;
  if (gate != gate_ && std::this_thread::get_id() != worker_id_) {
    // No picture goes to the old surface once play has returned.
    idle_cv_.wait(lk, [&] { return presenting_ == 0; });
  }
  gate_ = std::move(gate);
  surface_wants_pixels_ = wants_pixels;
  playing_ = true;
  paused_ = false;
  step_mode_ = false;
  step_credit_ = 0;
  speed_level_ = 0;
  deadline_valid_ = false;
  cv_.notify_all();
  return 1;
}

// ---------------------------------------------------------------- stream data

bool SembraPort::fits(size_t n) const {
  const size_t used = source_size() + frames_bytes_ + parser_.buffered();
  // A push larger than the whole buffer is taken into an empty one.
  return used == 0 || used + n <= capacity_;
}

void SembraPort::append_source(const uint8_t* data, size_t n) {
  if (source_head_ > 0 && (source_head_ >= source_.size() / 2 || source_head_ >= capacity_)) {
    source_.erase(source_.begin(), source_.begin() + std::ptrdiff_t(source_head_));
    source_head_ = 0;
  }
  source_.insert(source_.end(), data, data + n);
}

int SembraPort::input_data(const uint8_t* data, int length) {
  if (length < 0 || (data == nullptr && length > 0)) return 0;
  std::lock_guard<std::mutex> rec(rec_mutex_);
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (mode_ != Mode::Stream) return 0;
    if (length == 0) return 1;
    if (!fits(size_t(length))) return 0;
    append_source(data, size_t(length));
    cv_.notify_all();
  }
  record(data, size_t(length));
  return 1;
}

int SembraPort::buffered_bytes() {
  std::lock_guard<std::mutex> g(mutex_);
  const size_t n = source_size() + frames_bytes_ + in_flight_bytes_ + display_bytes_ + group_bytes_ +
                   presenting_bytes_;
  return int(std::min<size_t>(n, INT32_MAX));
}

int SembraPort::buffered_count(int kind) {
  std::lock_guard<std::mutex> g(mutex_);
  switch (kind) {
    case kSembraBufferVideoSource: {
      const size_t n = source_size() + frames_bytes_ + in_flight_bytes_;
      return int(std::min<size_t>(n, INT32_MAX));
    }
    case kSembraBufferAudioSource: return 0;
    case kSembraBufferPictures:
      return int(display_pictures_ + group_.size()) + in_flight_ + presenting_;
    case kSembraBufferAudioOut: return int(display_audio_);
    default: return 0;
  }
}

void SembraPort::flush_source() {
  source_.clear();
  source_head_ = 0;
  parser_.reset();
  frames_.clear();
  frames_bytes_ = 0;
  feeder_cv_.notify_all();
}

void SembraPort::flush_pictures() {
  display_.clear();
  display_pictures_ = display_audio_ = display_bytes_ = 0;
  group_.clear();
  group_bytes_ = 0;
  // Pictures being decoded now are dropped when they come out.
  ++gen_;
  in_flight_ = 0;
  in_flight_bytes_ = 0;
  history_.clear();
  deadline_valid_ = false;
  idle_cv_.notify_all();
}

void SembraPort::flush_decoder() {
  decoder_reset_pending_ = true;
  need_key_ = true;
  codec_ = streamfmt::VideoCodec::Unknown;
  ++gen_;
  in_flight_ = 0;
  in_flight_bytes_ = 0;
  tags_.clear();
  frames_since_key_ = 0;
  drained_ = false;
  deadline_valid_ = false;
}

int SembraPort::reset_buffer(int kind) {
  std::lock_guard<std::mutex> g(mutex_);
  switch (kind) {
    case kSembraBufferVideoSource: flush_source(); break;
    case kSembraBufferPictures:
      flush_pictures();
      if (mode_ == Mode::Stream) {
        // The worker decodes beside the caller: the bytes still waiting would
        // become new pictures at once, before the caller's next reset (a
        // re-seek empties the pictures first and the source after them), and
        // those pictures of the old position would be shown or, in backward
        // play, gathered into the next group. They go with the pictures;
        // when some went, decoding starts again at a key frame.
        const bool dropped = source_size() + frames_bytes_ + parser_.buffered() > 0;
        flush_source();
        if (dropped) need_key_ = true;
      }
      break;
    case kSembraBufferAudioSource:
    case kSembraBufferAudioOut: {
      std::deque<Item> kept;
      for (Item& it : display_) {
        if (it.audio) {
          display_bytes_ -= it.bytes;
        } else {
          kept.push_back(std::move(it));
        }
      }
      display_.swap(kept);
      display_audio_ = 0;
      break;
    }
    default: return 0;
  }
  cv_.notify_all();
  return 1;
}

int SembraPort::reset_source_buffer() {
  std::lock_guard<std::mutex> g(mutex_);
  flush_source();
  cv_.notify_all();
  return 1;
}

int SembraPort::reset_decoder() {
  std::lock_guard<std::mutex> g(mutex_);
  flush_decoder();
  cv_.notify_all();
  return 1;
}

// ---------------------------------------------------------------- play control

int SembraPort::toggle_reverse() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  reverse_ = !reverse_;
  if (!reverse_ && !group_.empty()) finish_group();
  cv_.notify_all();
  return 1;
}

int SembraPort::pause(int on) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  paused_ = on != 0;
  if (!paused_) {
    step_mode_ = false;
    step_credit_ = 0;
    deadline_valid_ = false;
  }
  cv_.notify_all();
  return 1;
}

int SembraPort::fast() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || speed_level_ >= kMaxSpeedLevel) return 0;
  ++speed_level_;
  cv_.notify_all();
  return 1;
}

int SembraPort::slow() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || speed_level_ <= kMinSpeedLevel) return 0;
  --speed_level_;
  cv_.notify_all();
  return 1;
}

int SembraPort::set_high_speed(int on) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  high_speed_ = on != 0;
  cv_.notify_all();
  return 1;
}

int SembraPort::next_frame() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || !playing_) return 0;
  step_mode_ = true;
  step_credit_ = std::min(step_credit_ + 1, 1000);
  cv_.notify_all();
  return 1;
}

int SembraPort::prev_frame() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || !playing_ || history_.size() < 2) return 0;
  // The shown picture goes back to the front of the queue, and the one
  // before it is shown again as the next step.
  Item current = std::move(history_.back());
  history_.pop_back();
  Item previous = std::move(history_.back());
  history_.pop_back();
  display_bytes_ += current.bytes + previous.bytes;
  display_pictures_ += 2;
  display_.push_front(std::move(current));
  display_.push_front(std::move(previous));
  step_mode_ = true;
  step_credit_ = 1;
  cv_.notify_all();
  return 1;
}

int SembraPort::set_play_position(float fraction) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ != Mode::File || !std::isfinite(fraction)) return 0;
  const double f = std::clamp(double(fraction), 0.0, 1.0);
  flush_source();
  flush_pictures();
  flush_decoder();
  eof_ = false;
  seek_pending_ = true;
  seek_offset_ = int64_t(f * double(file_size_));
  feeder_cv_.notify_all();
  cv_.notify_all();
  return 1;
}

uint32_t SembraPort::picture_time() {
  std::lock_guard<std::mutex> g(mutex_);
  return last_time_;
}

int SembraPort::refresh() {
  std::shared_ptr<SembraSurfaceGate> gate;
  SembraPicture pic;
  bool wants_pixels;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (last_image_.isNull() && !last_frame_) return 0;
    wants_pixels = surface_wants_pixels_;
  }
  // Converted outside the lock, so that the worker goes on meanwhile.
  const QImage full = wants_pixels ? shown_image() : QImage();
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (last_image_.isNull() && !last_frame_) return 0;  // released meanwhile
    gate = gate_;
    // A picture shown meanwhile with its pixels is the one to draw; a
    // surface that takes no pixels gets none.
    const QImage image = !wants_pixels ? QImage() : last_image_.isNull() ? full : last_image_;
    if (!image.isNull()) {
      pic.image = zoom_ ? crop_zoom(image, *zoom_) : image;
      pic.width = image.width();
      pic.height = image.height();
    } else if (wants_pixels) {
      return 0;
    } else {
      pic.width = last_frame_->width;
      pic.height = last_frame_->height;
    }
    pic.time = last_time_;
    pic.shown_at_us = clock_.now_us();
    pic.port = index_;
    pic.sequence = last_sequence_;
    pic.repeat = true;
  }
  if (gate) gate->present(pic);
  return 1;
}

int SembraPort::set_display_region(int region, const SembraRect* rect, int on) {
  if (region != 0) return 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (on != 0 && rect != nullptr) {
      const SembraRect& r = *rect;
      if (r.left < 0 || r.top < 0 || r.right > 8192 || r.bottom > 8192 || r.left >= r.right ||
          r.top >= r.bottom) {
        return 0;
      }
      zoom_ = r;
    } else if (on != 0) {
      return 0;
    } else {
      zoom_.reset();
    }
  }
  refresh();
  return 1;
}

int SembraPort::snapshot_bmp(const char* path) {
  if (path == nullptr || *path == 0) return 0;
  const QImage image = shown_image();
  if (image.isNull()) return 0;
  // Qt writes 32-bit images as 24-bit BMPs; RGB888 makes it explicit.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  return rgb.save(QString::fromLocal8Bit(path), "BMP") ? 1 : 0;
}

// ---------------------------------------------------------------- recording

int SembraPort::start_local_record(const char* path) {
  if (path == nullptr || *path == 0) return 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (mode_ == Mode::None) return 0;
  }
  std::lock_guard<std::mutex> rec(rec_mutex_);
  close_record();
  rec_file_ = std::fopen(path, "wb");
  if (rec_file_ == nullptr) return 0;
  rec_parser_.reset();
  rec_started_ = false;
  return 1;
}

int SembraPort::stop_local_record() {
  std::lock_guard<std::mutex> rec(rec_mutex_);
  if (rec_file_ == nullptr) return 0;
  const bool ok = std::fflush(rec_file_) == 0;
  close_record();
  return ok ? 1 : 0;
}

void SembraPort::record(const uint8_t* data, size_t n) {
  if (rec_file_ == nullptr) return;
  rec_parser_.push(data, n);
  streamfmt::Frame f;
  while (rec_parser_.next(&f)) {
    if (!rec_started_ && !f.isKey()) continue;
    rec_started_ = true;
    if (std::fwrite(f.data, 1, f.size, rec_file_) != f.size) {
      close_record();
      return;
    }
  }
}

void SembraPort::close_record() {
  if (rec_file_ != nullptr) std::fclose(rec_file_);
  rec_file_ = nullptr;
  rec_parser_.reset();
  rec_started_ = false;
}

// ---------------------------------------------------------------- ending

int SembraPort::stop() {
  std::shared_ptr<SembraSurfaceGate> gate;
  {
    std::unique_lock<std::mutex> lk(mutex_);
    playing_ = false;
    paused_ = false;
    step_mode_ = false;
    step_credit_ = 0;
    if (mode_ != Mode::None) {
      flush_pictures();
      if (mode_ == Mode::File) {
        // A file plays again from its start.
        flush_source();
        flush_decoder();
        eof_ = false;
        seek_pending_ = true;
        seek_offset_ = 0;
        feeder_cv_.notify_all();
      }
    }
    if (std::this_thread::get_id() != worker_id_) {
      idle_cv_.wait(lk, [&] { return presenting_ == 0; });
    }
    gate.swap(gate_);
    cv_.notify_all();
  }
  if (gate) gate->clear();
  return 1;
}

int SembraPort::close_file() {
  int r = 0;
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    if (on_own_thread()) return 0;
    bool file;
    {
      std::lock_guard<std::mutex> g(mutex_);
      file = mode_ == Mode::File;
    }
    if (file) {
      release_locked();
      r = 1;
    }
  }
  join_end_threads();
  return r;
}

int SembraPort::release() {
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    if (on_own_thread()) return 0;
    release_locked();
  }
  join_end_threads();
  return 1;
}

int SembraPort::cleanup() {
  release();
  set_picture_callback(nullptr, nullptr);
  set_file_end_callback(nullptr, nullptr);
  {
    std::lock_guard<std::mutex> rec(rec_mutex_);
    close_record();
  }
  std::lock_guard<std::mutex> g(mutex_);
  stream_mode_ = kSembraStreamRealtime;
  display_buffers_ = kDefaultDisplayBuffers;
  zoom_.reset();
  speed_level_ = 0;
  high_speed_ = false;
  reverse_ = false;
  forget_shown();
  int me = index_;
  shared_->heard_port.compare_exchange_strong(me, -1);
  return 1;
}

void SembraPort::forget_shown() {
  last_image_ = QImage();
  last_frame_.reset();
  ++last_serial_;
  last_time_ = 0;
  last_sequence_ = 0;
}

QImage SembraPort::shown_image() {
  SembraFramePtr frame;
  uint64_t serial;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!last_image_.isNull() || !last_frame_) return last_image_;
    frame = sembra_frame_ref(last_frame_.get());
    serial = last_serial_;
  }
  QImage image;
  {
    std::lock_guard<std::mutex> g(demand_mutex_);
    image = demand_rgb_.convert(frame.get());
  }
  std::lock_guard<std::mutex> g(mutex_);
  // Kept for the next snapshot or redraw while this picture is still shown.
  if (serial == last_serial_ && last_image_.isNull()) last_image_ = image;
  return image;
}

bool SembraPort::on_own_thread() const {
  const auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> g(mutex_);
  return self == worker_id_ || self == feeder_id_;
}

void SembraPort::release_locked() {
  std::thread worker;
  std::thread feeder;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (mode_ == Mode::None && !worker_.joinable() && !feeder_.joinable()) return;
    quit_ = true;
    cv_.notify_all();
    feeder_cv_.notify_all();
    idle_cv_.notify_all();
    worker.swap(worker_);
    feeder.swap(feeder_);
  }
  if (worker.joinable()) worker.join();
  if (feeder.joinable()) feeder.join();
  std::shared_ptr<SembraSurfaceGate> gate;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    file_size_ = 0;
    decoder_.close();
    reset_session_state();
    mode_ = Mode::None;
    quit_ = false;
    worker_id_ = std::thread::id();
    feeder_id_ = std::thread::id();
    gate.swap(gate_);
    // Whoever waits for the worker to become idle learns that it is gone.
    idle_cv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> rec(rec_mutex_);
    close_record();
  }
}

void SembraPort::reset_session_state() {
  flush_source();
  flush_pictures();
  flush_decoder();
  decoder_reset_pending_ = false;
  playing_ = false;
  paused_ = false;
  step_mode_ = false;
  step_credit_ = 0;
  speed_level_ = 0;
  high_speed_ = false;
  reverse_ = false;
  presenting_ = 0;
  presenting_bytes_ = 0;
  key_time_ = 0;
  key_rate_ = 25;
  next_tag_ = 0;
  decoded_count_ = 0;
  eof_ = false;
  seek_pending_ = false;
  seek_offset_ = 0;
  drained_ = false;
  end_notified_ = false;
  forget_shown();
}

void SembraPort::join_end_threads() {
  std::vector<std::thread> joinable;
  {
    std::lock_guard<std::mutex> g(threads_mutex_);
    const auto self = std::this_thread::get_id();
    for (auto it = end_threads_.begin(); it != end_threads_.end();) {
      if (it->get_id() == self) {
        ++it;  // never joins itself; a later call from elsewhere does
      } else {
        joinable.push_back(std::move(*it));
        it = end_threads_.erase(it);
      }
    }
  }
  for (std::thread& t : joinable) t.join();
}

// ---------------------------------------------------------------- sound

void SembraPort::sound_changed() {
  std::lock_guard<std::mutex> g(mutex_);
  cv_.notify_all();
}

bool SembraPort::audible() const {
  return shared_->heard_port.load() == index_ && shared_->audio != nullptr && playing_ && !paused_ &&
         !step_mode_ && !reverse_ && !high_speed_ && speed_level_ == 0;
}

// ---------------------------------------------------------------- diagnostics

int SembraPort::speed_level() {
  std::lock_guard<std::mutex> g(mutex_);
  return speed_level_;
}

bool SembraPort::is_open() {
  std::lock_guard<std::mutex> g(mutex_);
  return mode_ != Mode::None;
}

streamfmt::VideoCodec SembraPort::codec() {
  std::lock_guard<std::mutex> g(mutex_);
  return codec_;
}

uint64_t SembraPort::pictures_shown() {
  std::lock_guard<std::mutex> g(mutex_);
  return shown_count_;
}

// ---------------------------------------------------------------- worker

int64_t SembraPort::frame_interval_us(int rate) const {
  const double base = 1e6 / double(rate > 0 ? rate : 25);
  return std::max<int64_t>(1, int64_t(std::llround(std::ldexp(base, -speed_level_))));
}

void SembraPort::worker_main() {
  name_thread("sembra-w", index_);
  std::unique_lock<std::mutex> lk(mutex_);
  while (!quit_) {
    if (decoder_reset_pending_) {
      decoder_reset_pending_ = false;
      decoder_.close();
      continue;
    }
    if (try_present(lk)) continue;
    if (try_decode(lk)) continue;
    check_file_end();
    wait_for_work(lk);
  }
}

bool SembraPort::try_present(std::unique_lock<std::mutex>& lk) {
  if (!playing_ || display_.empty()) return false;

  if (display_.front().audio) {
    if (paused_ && !step_mode_) return false;
    Item item = std::move(display_.front());
    display_.pop_front();
    --display_audio_;
    display_bytes_ -= item.bytes;
    if (audible() && item.audio_codec == streamfmt::kAudioCodecAlaw && !item.alaw.empty()) {
      SembraAudioSink* sink = shared_->audio;
      lk.unlock();
      std::vector<int16_t> pcm(item.alaw.size());
      sembra_alaw_decode(item.alaw.data(), item.alaw.size(), pcm.data());
      sink->write(index_, pcm.data(), pcm.size());
      lk.lock();
    }
    return true;
  }

  bool due;
  bool catching_up = false;
  const int64_t now = clock_.now_us();
  if (step_mode_) {
    due = step_credit_ > 0;
  } else if (paused_) {
    due = false;
  } else {
    due = !deadline_valid_ || now >= next_deadline_;
    if (!due && mode_ == Mode::Stream && stream_mode_ == kSembraStreamRealtime &&
        source_size() + frames_bytes_ > capacity_ / 4) {
      // A live stream that arrives faster than it is shown: catch up rather
      // than let the delay grow.
      due = true;
      catching_up = true;
    }
  }
  if (!due) return false;

  Item item = std::move(display_.front());
  display_.pop_front();
  --display_pictures_;
  display_bytes_ -= item.bytes;
  ++presenting_;
  presenting_bytes_ += item.bytes;

  const int64_t interval = frame_interval_us(item.rate);
  if (step_mode_) {
    --step_credit_;
    deadline_valid_ = false;
  } else if (catching_up || !deadline_valid_ || now - next_deadline_ > 4 * interval) {
    next_deadline_ = now + interval;
    deadline_valid_ = true;
  } else {
    next_deadline_ += interval;
  }

  std::shared_ptr<SembraSurfaceGate> gate = gate_;
  const std::optional<SembraRect> zoom = zoom_;
  const bool wants_pixels = surface_wants_pixels_;
  lk.unlock();

  const size_t item_bytes = item.bytes;
  QImage full;
  if (wants_pixels) full = rgb_.convert(item.frame.get());
  // Without pixels the decoded picture stays referenced instead, for
  // whatever asks for the shown picture later.
  SembraFramePtr kept;
  if (full.isNull() && !wants_pixels && item.frame) kept = sembra_frame_ref(item.frame.get());
  SembraPicture pic;
  if (!full.isNull() || kept) {
    if (!full.isNull()) {
      pic.image = zoom ? crop_zoom(full, *zoom) : full;
      pic.width = full.width();
      pic.height = full.height();
    } else {
      pic.width = kept->width;
      pic.height = kept->height;
    }
    pic.time = item.time;
    pic.shown_at_us = now;
    pic.port = index_;
    pic.sequence = item.sequence;
    // The shown picture is known (snapshot, time, redraw) before anyone
    // can see it.
    lk.lock();
    last_image_ = full;
    last_frame_ = std::move(kept);
    ++last_serial_;
    last_time_ = item.time;
    last_sequence_ = item.sequence;
    ++shown_count_;
    history_.push_back(std::move(item));
    while (history_.size() > kHistory) history_.pop_front();
    lk.unlock();
    if (gate) gate->present(pic);
  }

  lk.lock();
  --presenting_;
  presenting_bytes_ -= item_bytes;
  idle_cv_.notify_all();
  lk.unlock();
  {
    std::lock_guard<std::recursive_mutex> g(picture_cb_mutex_);
    if (picture_cb_ != nullptr) picture_cb_(index_, picture_user_);
  }
  lk.lock();
  return true;
}

void SembraPort::refill_frames() {
  for (;;) {
    streamfmt::Frame f;
    while (parser_.next(&f)) {
      Parsed p;
      p.header = f.header;
      p.bytes.assign(f.data, f.data + f.size);
      frames_bytes_ += f.size;
      frames_.push_back(std::move(p));
    }
    if (!frames_.empty()) return;
    const size_t avail = source_size();
    if (avail == 0) break;
    const size_t take = std::min(avail, kRefillChunk);
    parser_.push(source_.data() + source_head_, take);
    source_head_ += take;
    if (source_head_ == source_.size()) {
      source_.clear();
      source_head_ = 0;
    }
    feeder_cv_.notify_all();
  }
  // Nothing complete is left. At the end of a file the bytes held back can
  // never become a frame.
  if (mode_ == Mode::File && eof_ && parser_.buffered() > 0) {
    parser_.discardPending();
    feeder_cv_.notify_all();
  }
}

void SembraPort::finish_group() {
  for (auto it = group_.rbegin(); it != group_.rend(); ++it) {
    display_bytes_ += it->bytes;
    ++display_pictures_;
    display_.push_back(std::move(*it));
  }
  group_.clear();
  group_bytes_ = 0;
}

void SembraPort::add_pictures(std::vector<SembraDecoded>& out) {
  for (SembraDecoded& d : out) {
    Item item;
    auto it = tags_.find(d.tag);
    if (it != tags_.end()) {
      item.time = it->second.time;
      item.rate = it->second.rate;
      item.bytes = it->second.bytes;
      tags_.erase(it);
    } else {
      item.time = uint32_t(key_time_ + frames_since_key_ / std::max(1, key_rate_));
      item.rate = key_rate_;
    }
    item.frame = std::move(d.frame);
    item.sequence = decoded_count_++;
    if (reverse_) {
      group_bytes_ += item.bytes;
      group_.push_back(std::move(item));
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
  // Tags of packets that gave no picture (errors) are forgotten in time.
  while (tags_.size() > 64) tags_.erase(tags_.begin());
}

bool SembraPort::try_decode(std::unique_lock<std::mutex>& lk) {
  if (display_pictures_ >= size_t(display_buffers_)) return false;
  if (frames_.empty()) refill_frames();
  if (frames_.empty()) {
    if (reverse_ && !group_.empty() && in_flight_ == 0) {
      finish_group();
      return true;
    }
    if (mode_ == Mode::File && eof_ && !seek_pending_ && source_size() == 0 && in_flight_ == 0 &&
        !drained_) {
      drained_ = true;
      if (!decoder_.is_open()) return true;
      const uint64_t gen = gen_;
      lk.unlock();
      std::vector<SembraDecoded> out;
      decoder_.drain(&out);
      lk.lock();
      if (gen == gen_) add_pictures(out);
      return true;
    }
    return false;
  }

  Parsed frame = std::move(frames_.front());
  frames_.pop_front();
  frames_bytes_ -= frame.bytes.size();
  feeder_cv_.notify_all();
  const size_t header_size = frame.header.headerSize;
  const uint8_t* payload = frame.bytes.data() + header_size;
  const size_t payload_size = frame.bytes.size() - header_size;

  if (frame.header.isAudio()) {
    if (reverse_ || high_speed_ || need_key_ || payload_size == 0) return true;
    Item item;
    item.audio = true;
    item.audio_codec = frame.header.audio.codec;
    item.alaw.assign(payload, payload + payload_size);
    item.bytes = frame.bytes.size();
    display_bytes_ += item.bytes;
    ++display_audio_;
    display_.push_back(std::move(item));
    return true;
  }

  const bool key = frame.header.isKey();
  streamfmt::VideoCodec codec = codec_;
  if (key) {
    const streamfmt::VideoCodec seen = streamfmt::detectVideoCodec(payload, payload_size);
    if (seen != streamfmt::VideoCodec::Unknown) codec = seen;
    if (codec == streamfmt::VideoCodec::Unknown) return true;  // no decodable key frame yet
    codec_ = codec;
    need_key_ = false;
    key_time_ = packed_to_epoch(frame.header.key.time);
    key_rate_ = frame.header.key.frameRate != 0 ? frame.header.key.frameRate : 25;
    frames_since_key_ = 0;
    if (reverse_ && !group_.empty()) finish_group();
  } else {
    ++frames_since_key_;
  }
  if (need_key_) return true;
  if (high_speed_ && !key) return true;

  const int64_t tag = next_tag_++;
  Tag t;
  t.time = uint32_t(key_time_ + frames_since_key_ / key_rate_);
  t.rate = key_rate_;
  t.bytes = frame.bytes.size();
  tags_[tag] = t;
  ++in_flight_;
  in_flight_bytes_ += frame.bytes.size();
  const uint64_t gen = gen_;
  const SembraVideoDecoder::Threading threading = mode_ == Mode::File
                                                      ? SembraVideoDecoder::Threading::Frame
                                                      : SembraVideoDecoder::Threading::Slice;
  lk.unlock();

  std::vector<SembraDecoded> out;
  if (key && (!decoder_.is_open() || decoder_.codec() != codec)) decoder_.open(codec, threading);
  if (decoder_.is_open()) decoder_.decode(payload, payload_size, key, tag, &out);

  lk.lock();
  if (gen != gen_) return true;  // flushed meanwhile: these pictures are gone
  --in_flight_;
  in_flight_bytes_ -= frame.bytes.size();
  add_pictures(out);
  return true;
}

void SembraPort::check_file_end() {
  if (mode_ != Mode::File || !eof_ || seek_pending_ || end_notified_) return;
  if (source_size() != 0 || !frames_.empty() || in_flight_ != 0 || !display_.empty() ||
      !group_.empty() || presenting_ != 0 || !drained_) {
    return;
  }
  // Without a callback yet the end stays unreported: a callback set right
  // after open_file (a file that is empty or shorter than one read) still
  // hears of it.
  if (end_cb_ == nullptr) return;
  end_notified_ = true;
  SembraFileEndCallback cb = end_cb_;
  void* user = end_user_;
  const int port = index_;
  std::lock_guard<std::mutex> g(threads_mutex_);
  end_threads_.emplace_back([cb, user, port] {
    name_thread("sembra-e", port);
    cb(port, user);
  });
}

uint64_t SembraPort::idle_count() {
  std::lock_guard<std::mutex> g(mutex_);
  return idle_count_;
}

bool SembraPort::wait_idle(uint64_t after, int timeout_ms) {
  std::unique_lock<std::mutex> lk(mutex_);
  idle_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
    return mode_ == Mode::None || (worker_idle_ && idle_count_ > after);
  });
  return mode_ != Mode::None && worker_idle_ && idle_count_ > after;
}

bool SembraPort::wait_until_idle(int timeout_ms) {
  std::unique_lock<std::mutex> lk(mutex_);
  idle_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                    [&] { return mode_ == Mode::None || worker_idle_; });
  return mode_ != Mode::None && worker_idle_;
}

void SembraPort::wait_for_work(std::unique_lock<std::mutex>& lk) {
  ++idle_count_;
  worker_idle_ = true;
  idle_cv_.notify_all();
  struct Busy {
    bool& idle;
    ~Busy() { idle = false; }
  } busy{worker_idle_};
  const bool timed = playing_ && !paused_ && !step_mode_ && deadline_valid_ && !display_.empty() &&
                     !display_.front().audio;
  if (timed) {
    clock_.wait_until(cv_, lk, next_deadline_);
  } else {
    cv_.wait(lk);
  }
}

// ---------------------------------------------------------------- feeder

void SembraPort::feeder_main() {
  name_thread("sembra-f", index_);
  std::vector<uint8_t> buf(kFileBlock);
  std::unique_lock<std::mutex> lk(mutex_);
  std::FILE* f = file_;
  while (!quit_) {
    if (seek_pending_) {
      const int64_t off = seek_offset_;
      seek_pending_ = false;
      eof_ = false;
      lk.unlock();
      fseeko(f, off, SEEK_SET);
      lk.lock();
      continue;
    }
    if (eof_) {
      feeder_cv_.wait(lk);
      continue;
    }
    lk.unlock();
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    lk.lock();
    if (quit_) break;
    if (seek_pending_) continue;
    if (n == 0) {
      eof_ = true;
      cv_.notify_all();
      continue;
    }
    feeder_cv_.wait(lk, [&] { return quit_ || seek_pending_ || fits(n); });
    if (quit_ || seek_pending_) continue;
    append_source(buf.data(), n);
    cv_.notify_all();
    lk.unlock();
    {
      std::lock_guard<std::mutex> rec(rec_mutex_);
      record(buf.data(), n);
    }
    lk.lock();
  }
}
