/*
 * Public operations take mutex_ briefly, change the buffer, decoder or presenter state, and wake
 * the worker. Opening and releasing also go one at a time under ops_mutex_, and they join threads
 * only after letting mutex_ go. The worker loop presents, then decodes or reads the file, then
 * checks for the file's end, then sleeps. It drops mutex_ around each slow call and afterwards
 * checks whether a flush or seek happened meanwhile (file_epoch_, the decoder's generation,
 * taken_before_flush). idle_cv_ is signalled when a picture has been handed over, when the worker
 * goes idle and when it is released.
 */
#include "platform/sembra/port.h"

#include <pthread.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The name is cut to fit 16 bytes with its terminator, the limit pthread_setname_np has on Linux.
void name_thread(const char* prefix, int index) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%d", prefix, index);
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

SembraPort::SembraPort(int index, SembraShared* shared)
    : index_(index),
      shared_(shared),
      clock_(*shared->clock),
      presenter_(index, *shared->clock),
      sound_(index, shared->audio, shared->heard_port) {
  // After this, the clock reports its moves through clock_moved. The destructor detaches only
  // after the worker and end threads are gone.
  clock_.attach(this);
}

SembraPort::~SembraPort() {
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    release_locked();
  }
  // Joined outside ops_mutex_: an end callback still running may itself be calling release, which
  // takes ops_mutex_.
  join_end_threads();
  recorder_.close();
  clock_.detach(this);
}

void SembraPort::clock_moved() {
  std::lock_guard<std::mutex> g(mutex_);
  // A moved clock can make a picture due sooner or later, so the worker looks at its deadline
  // again.
  wake_worker();
}

// ---------------------------------------------------------------- set-up

int SembraPort::set_stream_mode(int mode) {
  // Only the two known modes are accepted. file_mode_ reads the mode only at open_stream, while
  // live_backlog reads stream_mode_ on every picture.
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
  // The count is clamped to 1..25. The worker is woken because picture_share depends on it and may
  // now let it decode more.
  display_buffers_ = std::clamp(count, 1, 25);
  wake_worker();
  return 1;
}

int SembraPort::open_stream(int buffer_size) {
  if (buffer_size <= 0) return 0;
  {
    std::lock_guard<std::mutex> ops(ops_mutex_);
    // The worker must not release itself: release_locked would join the very thread it runs on.
    if (on_own_thread()) return 0;
    release_locked();
  }
  // End threads are joined without ops_mutex_, since their callbacks may take it. Because the lock
  // was let go, another operation may have opened the port meanwhile, so it is released again
  // below.
  join_end_threads();
  std::lock_guard<std::mutex> ops(ops_mutex_);
  release_locked();
  std::lock_guard<std::mutex> g(mutex_);
  reset_session_state();
  file_mode_ = stream_mode_ == kSembraStreamFile;
  asked_capacity_ = size_t(buffer_size);
  buffer_.set_capacity(asked_capacity_);
  start_worker(Mode::Stream);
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
  std::lock_guard<std::mutex> ops(ops_mutex_);
  release_locked();
  // When the file cannot be opened, the port stays released and nothing is started.
  if (!feeder_.open(path)) return 0;
  std::lock_guard<std::mutex> g(mutex_);
  reset_session_state();
  // An end callback belongs to the file it was set for (its caller's data
  // may be gone now): this file's end is reported once one is set for it.
  end_cb_ = nullptr;
  end_user_ = nullptr;
  file_mode_ = true;
  // A file asks for the default stream size. fits() then shrinks it to the plan's share.
  asked_capacity_ = kSembraStreamBufferSize;
  buffer_.set_capacity(asked_capacity_);
  start_worker(Mode::File);
  return 1;
}

int SembraPort::set_file_end_callback(SembraFileEndCallback cb, void* user) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    end_cb_ = cb;
    end_user_ = user;
    // An end that was reached earlier without a callback is reported now by check_file_end.
    wake_worker();  // the worker looks at the file's end again
  }
  // Clearing the callback also joins the end threads already started, so none is left running it
  // once this returns.
  if (cb == nullptr) join_end_threads();
  return 1;
}

int SembraPort::play(VideoSurface* surface) {
  // No surface: nobody looks at the pixels either.
  const bool wants_pixels = surface != nullptr && surface->wants_pixels();
  std::unique_lock<std::mutex> lk(mutex_);
  if (mode_ == Mode::None) return 0;
  std::shared_ptr<SembraSurfaceGate> gate = surface != nullptr ? surface->gate() : nullptr;
  // The worker skips the wait because it would be waiting on its own presentation.
  if (gate != presenter_.gate() && std::this_thread::get_id() != worker_id_) {
    // No picture goes to the old surface once play has returned.
    idle_cv_.wait(lk, [&] { return presenter_.presenting() == 0; });
  }
  presenter_.play(std::move(gate), wants_pixels);
  wake_worker();
  return 1;
}

// ---------------------------------------------------------------- stream data

int SembraPort::input_data(const uint8_t* data, int length) {
  // A length of 0 is accepted as a no-op, and so is a null pointer with it, and the worker is not
  // woken.
  if (length < 0 || (data == nullptr && length > 0)) return 0;
  std::lock_guard<std::mutex> g(mutex_);
  // Data is accepted only in stream mode and only whole: a chunk that does not fit is refused, and
  // none of it is kept.
  if (mode_ != Mode::Stream || (length > 0 && !fits(size_t(length)))) return 0;
  buffer_.append(data, size_t(length));
  if (length > 0) wake_worker();
  return 1;
}

int SembraPort::buffered_bytes() {
  std::lock_guard<std::mutex> g(mutex_);
  const size_t n = buffer_.waiting() + decoder_.in_flight_bytes() + presenter_.bytes();
  // The sum is clamped so that it fits the int the interface returns.
  return int(std::min<size_t>(n, INT32_MAX));
}

int SembraPort::buffered_count(int kind) {
  std::lock_guard<std::mutex> g(mutex_);
  switch (kind) {
    case kSembraBufferVideoSource: {
      const size_t n = buffer_.waiting() + decoder_.in_flight_bytes();
      return int(std::min<size_t>(n, INT32_MAX));
    }
    case kSembraBufferAudioSource: return 0;
    // Counts decoded pictures waiting plus frames still inside the decoder.
    case kSembraBufferPictures: return int(presenter_.pictures()) + decoder_.in_flight();
    case kSembraBufferAudioOut: return int(presenter_.queued_audio());
    default: return 0;
  }
}

bool SembraPort::fits(size_t n) {
  // The capacity is recomputed on every check, so it shrinks as more ports play or as the stream's
  // rate becomes known. For example, with 4 ports playing and 4 MiB asked, the share is 2 MiB, and
  // the rule for a known rate then limits it to 64 KiB until that rate is known.
  if (file_mode_) buffer_.set_capacity(shared_->plan.file_mode_buffer(asked_capacity_, decoder_.bytes_per_second()));
  return buffer_.fits(n);
}

void SembraPort::flush_source() { buffer_.clear(); }

void SembraPort::flush_pictures() {
  presenter_.flush();
  // Pictures being decoded now are dropped when they come out.
  decoder_.forget_in_flight();
  // The pictures in flight will never reach add_pictures, so their count goes too.
  decoding_ = 0;
  // What is shown next comes from elsewhere in the stream.
  recorder_.jump();
  // Waiters in play, stop and forget_picture look at presenting() again.
  idle_cv_.notify_all();
}

void SembraPort::flush_decoder() {
  decoder_.reset();
  decoding_ = 0;
  // The presenter's pace starts over, since the next picture comes from a fresh decoder.
  presenter_.restart_pace();
}

void SembraPort::seek_file(int64_t offset) {
  // A block being read now is dropped when the read ends.
  ++file_epoch_;
  eof_ = false;
  // The offset is kept by the feeder until read_file takes it with take_seek.
  feeder_.seek(offset);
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
        const bool dropped = buffer_.held() > 0;
        flush_source();
        if (dropped) decoder_.need_key();
      }
      break;
    case kSembraBufferAudioSource:
    // Both audio kinds drop the same queued sound. An unknown kind returns 0 without waking the
    // worker.
    case kSembraBufferAudioOut: presenter_.drop_audio(); break;
    default: return 0;
  }
  wake_worker();
  return 1;
}

int SembraPort::reset_source_buffer() {
  std::lock_guard<std::mutex> g(mutex_);
  flush_source();
  wake_worker();
  return 1;
}

int SembraPort::reset_decoder() {
  std::lock_guard<std::mutex> g(mutex_);
  flush_decoder();
  wake_worker();
  return 1;
}

// ---------------------------------------------------------------- play control

int SembraPort::toggle_reverse() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  presenter_.toggle_reverse();
  wake_worker();
  return 1;
}

int SembraPort::pause(int on) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  presenter_.pause(on != 0);
  wake_worker();
  return 1;
}

int SembraPort::fast() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || !presenter_.faster()) return 0;
  wake_worker();
  return 1;
}

int SembraPort::slow() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || !presenter_.slower()) return 0;
  wake_worker();
  return 1;
}

int SembraPort::set_high_speed(int on) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  presenter_.set_high_speed(on != 0);
  wake_worker();
  return 1;
}

int SembraPort::next_frame() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || !presenter_.step()) return 0;
  wake_worker();
  return 1;
}

int SembraPort::prev_frame() {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None || !presenter_.step_back()) return 0;
  wake_worker();
  return 1;
}

int SembraPort::set_play_position(float fraction) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ != Mode::File || !std::isfinite(fraction)) return 0;
  // For example, 0.5 on a 10,000,000-byte file seeks to byte 5,000,000, and fractions outside 0..1
  // are clamped first. Source, pictures and decoder are emptied before the seek, so nothing from
  // the old position remains.
  const double f = std::clamp(double(fraction), 0.0, 1.0);
  flush_source();
  flush_pictures();
  flush_decoder();
  seek_file(int64_t(f * double(feeder_.size())));
  wake_worker();
  return 1;
}

uint32_t SembraPort::picture_time() {
  std::lock_guard<std::mutex> g(mutex_);
  return presenter_.shown_time();
}

// The presenter takes mutex_ itself for as long as it needs it.
int SembraPort::refresh() { return presenter_.redraw(mutex_) ? 1 : 0; }

int SembraPort::forget_picture(bool clear) {
  std::shared_ptr<SembraSurfaceGate> gate;
  {
    std::unique_lock<std::mutex> lk(mutex_);
    if (mode_ == Mode::None) return 0;
    // A picture being handed to the surface now comes before the clear.
    if (std::this_thread::get_id() != worker_id_) {
      idle_cv_.wait(lk, [&] { return presenter_.presenting() == 0; });
    }
    presenter_.forget_shown();
    gate = presenter_.gate();
  }
  // The surface is cleared through the gate copied under the lock, so the clear runs without
  // mutex_.
  if (clear && gate) gate->clear();
  return 1;
}

int SembraPort::set_display_region(int region, const SembraRect* rect, int on) {
  if (region != 0) return 0;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (on != 0 && rect != nullptr) {
      const SembraRect& r = *rect;
      // Only region 0 exists. A rectangle must be non-empty and lie within 0..8192 on both axes,
      // and turning zoom on without a rectangle fails.
      if (r.left < 0 || r.top < 0 || r.right > 8192 || r.bottom > 8192 || r.left >= r.right ||
          r.top >= r.bottom) {
        return 0;
      }
      presenter_.set_zoom(r);
    } else if (on != 0) {
      return 0;
    } else {
      presenter_.set_zoom(std::nullopt);
    }
  }
  // Called after mutex_ is let go, because refresh takes it through the presenter.
  refresh();
  return 1;
}

int SembraPort::snapshot_bmp(int fd) {
  const QImage image = presenter_.shown_image(mutex_);
  if (image.isNull()) return 0;
  // The copy is closed on every path: by QFile's AutoCloseHandle once opened, or by ::close when
  // opening fails.
  const int copy = sembra_writable_copy(fd);
  if (copy < 0) return 0;
  QFile file;
  if (!file.open(copy, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(copy);
    return 0;
  }
  // Qt writes 32-bit images as 24-bit BMPs; RGB888 makes it explicit.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  // Success needs the encode, the flush and a device without error.
  const bool ok = rgb.save(&file, "BMP") && file.flush() && file.error() == QFileDevice::NoError;
  file.close();
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------- recording

int SembraPort::start_local_record(int fd) {
  std::lock_guard<std::mutex> g(mutex_);
  if (mode_ == Mode::None) return 0;
  // Under the port's lock: no frame is taken meanwhile.
  return recorder_.start(fd, frames_ahead()) ? 1 : 0;
}

int SembraPort::stop_local_record() {
  std::lock_guard<std::mutex> g(mutex_);
  // The count of frames ahead lets the recorder line its cut up with the picture shown.
  return recorder_.stop(frames_ahead()) ? 1 : 0;
}

size_t SembraPort::frames_ahead() const {
  // Clamped at 0, so a negative decoding_ never wraps around in the size_t.
  return size_t(std::max<int64_t>(decoding_, 0)) + presenter_.queued_pictures();
}

// ---------------------------------------------------------------- ending

int SembraPort::stop() {
  std::shared_ptr<SembraSurfaceGate> gate;
  {
    std::unique_lock<std::mutex> lk(mutex_);
    // This runs even on a closed port: the presenter stops and its surface is still cleared.
    presenter_.stop();
    if (mode_ != Mode::None) {
      flush_pictures();
      if (mode_ == Mode::File) {
        // A file plays again from its start.
        flush_source();
        flush_decoder();
        // A stream keeps its source bytes, but a file goes back to byte 0.
        seek_file(0);
      }
    }
    if (std::this_thread::get_id() != worker_id_) {
      idle_cv_.wait(lk, [&] { return presenter_.presenting() == 0; });
    }
    // The gate is taken so the surface is cleared outside mutex_ and gets no more pictures.
    gate = presenter_.take_gate();
    wake_worker();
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
    // Only a port playing a file is released. For a stream or a closed port the result is 0, but
    // end threads are still joined.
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
  recorder_.close();
  std::lock_guard<std::mutex> g(mutex_);
  // These are the settings kept across opens. They go back to their defaults here, and the picture
  // and end callbacks are cleared above.
  stream_mode_ = kSembraStreamRealtime;
  display_buffers_ = kDefaultDisplayBuffers;
  presenter_.set_zoom(std::nullopt);
  presenter_.reset_play_state();
  presenter_.forget_shown();
  int me = index_;
  // The heard port is reset to -1 only if it is this port.
  shared_->heard_port.compare_exchange_strong(me, -1);
  return 1;
}

void SembraPort::start_worker(Mode mode) {
  mode_ = mode;
  quit_ = false;
  // Counted once per start, paired with the port_stopped in release_locked, which runs only while
  // mode_ is not None.
  shared_->plan.port_started();
  worker_ = std::thread([this] { worker_main(); });
  // The caller holds mutex_, and the worker's first step takes it, so worker_id_ is set before the
  // worker can compare itself with it.
  worker_id_ = worker_.get_id();
}

bool SembraPort::on_own_thread() const {
  std::lock_guard<std::mutex> g(mutex_);
  return std::this_thread::get_id() == worker_id_;
}

void SembraPort::release_locked() {
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Nothing is open, so there is nothing to stop or count down.
    if (mode_ == Mode::None && !worker_.joinable() && !feeder_.is_open()) return;
    quit_ = true;
    wake_worker();
    idle_cv_.notify_all();
    worker.swap(worker_);
  }
  // Joined outside mutex_, because the worker needs mutex_ to see quit_ and leave its loop.
  if (worker.joinable()) worker.join();
  std::shared_ptr<SembraSurfaceGate> gate;
  {
    std::lock_guard<std::mutex> g(mutex_);
    feeder_.close();
    decoder_.close();
    reset_session_state();
    if (mode_ != Mode::None) shared_->plan.port_stopped();
    mode_ = Mode::None;
    quit_ = false;
    worker_id_ = std::thread::id();
    presenter_.stop();
    gate = presenter_.take_gate();
    // Whoever waits for the worker to become idle learns that it is gone.
    idle_cv_.notify_all();
  }
  recorder_.close();
}

void SembraPort::reset_session_state() {
  flush_source();
  flush_pictures();
  decoder_.restart();
  presenter_.reset_play_state();
  presenter_.forget_shown();
  // Bumping the epoch drops any block being read for the old session, and clearing end_notified_
  // lets the new file report its end.
  ++file_epoch_;
  eof_ = false;
  end_notified_ = false;
}

void SembraPort::join_end_threads() {
  std::vector<std::thread> joinable;
  {
    // Threads are moved out under threads_mutex_ and joined after it is let go, so check_file_end
    // can still add one meanwhile.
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

// ---------------------------------------------------------------- worker

void SembraPort::worker_main() {
  name_thread("sembra-w", index_);
  std::unique_lock<std::mutex> lk(mutex_);
  while (!quit_) {
    // Each step that did something starts the loop over, so quit_ is checked between steps, and
    // presenting always goes before decoding.
    if (decoder_.close_if_reset()) continue;
    if (try_present(lk)) continue;
    if (try_decode(lk)) continue;
    check_file_end();
    wait_for_work(lk);
  }
}

bool SembraPort::live_backlog() const {
  return mode_ == Mode::Stream && stream_mode_ == kSembraStreamRealtime &&
         buffer_.waiting() > buffer_.capacity() / 4;
}

bool SembraPort::try_present(std::unique_lock<std::mutex>& lk) {
  SembraPresenter::Item audio;
  if (presenter_.next_audio(&audio)) {
    if (sound_.audible(presenter_.normal_play())) {
      lk.unlock();
      sound_.play(audio.audio_codec, audio.alaw);
      lk.lock();
    }
    // Sound is taken off the queue even when this port is not audible, so it never piles up.
    return true;
  }

  SembraPresenter::Shot shot;
  if (!presenter_.next_picture(live_backlog(), &shot)) return false;
  const size_t bytes = shot.item.bytes;
  lk.unlock();
  // Converting runs without the lock, so a flush may empty the queue meanwhile. That is why
  // staleness is checked once the lock is back.
  SembraPresenter::Rendered rendered = presenter_.render(shot);
  if (rendered.ok) {
    // The shown picture is known (snapshot, time, redraw) before anyone
    // can see it. A picture of the place before a re-seek (emptied while
    // it was converted) is not shown.
    lk.lock();
    const bool stale = presenter_.taken_before_flush(shot);
    if (!stale) presenter_.remember(shot, rendered);
    lk.unlock();
    if (shot.gate && !stale) shot.gate->present(rendered.picture);
  }
  lk.lock();
  presenter_.presented(bytes);
  // With presented() done, waiters in play, stop and forget_picture may go on.
  idle_cv_.notify_all();
  lk.unlock();
  {
    // Called without mutex_, so the callback may call port operations. The recursive lock lets it
    // change the callback from inside.
    std::lock_guard<std::recursive_mutex> g(picture_cb_mutex_);
    if (picture_cb_ != nullptr) picture_cb_(index_, picture_user_);
  }
  lk.lock();
  return true;
}

void SembraPort::add_pictures(std::vector<SembraStreamDecoder::Picture>& pictures) {
  // Only pictures that came out count down the frames taken. Frames a flush forgot were already
  // zeroed in flush_pictures.
  decoding_ -= int64_t(pictures.size());
  for (SembraStreamDecoder::Picture& p : pictures) presenter_.add_picture(std::move(p));
}

bool SembraPort::try_decode(std::unique_lock<std::mutex>& lk) {
  // For example, 6 display buffers with 64 ports playing gives a share of 128/64 = 2, so at most 2
  // pictures wait.
  if (presenter_.queued_pictures() >= size_t(shared_->plan.picture_share(display_buffers_))) return false;
  SembraSourceBuffer::Frame frame;
  const bool have = buffer_.next(&frame);
  // Every complete frame goes to the local recorder before it is decoded, dropped or queued as
  // sound.
  if (have) recorder_.take(frame.bytes.data(), frame.bytes.size(), frame.header.isKey(), frame.header.isVideo());
  if (!have) {
    // Nothing complete is left: a file gives its next block.
    if (mode_ == Mode::File && !eof_ && read_file(lk)) return true;
    // At the end of a file the bytes held back can never become a frame.
    if (mode_ == Mode::File && eof_) buffer_.discard_partial();
    // In reverse play, a group is finished only once the decoder holds no frame of it.
    if (presenter_.reverse() && presenter_.has_group() && decoder_.in_flight() == 0) {
      presenter_.finish_group();
      return true;
    }
    if (mode_ == Mode::File && eof_ && buffer_.unparsed() == 0 && decoder_.in_flight() == 0 &&
        !decoder_.drained()) {
      // The decoder is marked drained before the lock is let go, so the drain happens once per
      // end. The generation later rejects pictures of a decoder reset meanwhile.
      decoder_.set_drained();
      if (!decoder_.is_open()) return true;
      const uint64_t generation = decoder_.generation();
      lk.unlock();
      std::vector<SembraDecoded> out;
      decoder_.drain(&out);
      lk.lock();
      std::vector<SembraStreamDecoder::Picture> pictures;
      if (decoder_.finish_drain(generation, out, &pictures)) add_pictures(pictures);
      return true;
    }
    return false;
  }

  SembraStreamDecoder::Job job;
  const SembraStreamDecoder::Taken taken =
      decoder_.take(frame, presenter_.reverse(), presenter_.high_speed(), mode_ == Mode::File, &job);
  if (taken.group_start) presenter_.group_started();
  if (taken.kind == SembraStreamDecoder::Kind::Video) {
    bool frame_threads = false;
    // The thread count is asked of the plan for each video frame, because a share can change while
    // the port plays.
    job.threads = shared_->plan.threads(mode_ == Mode::File, &frame_threads);
    job.threading = frame_threads ? SembraVideoDecoder::Threading::Frame : SembraVideoDecoder::Threading::Slice;
  }
  switch (taken.kind) {
    case SembraStreamDecoder::Kind::Drop: return true;
    case SembraStreamDecoder::Kind::Audio: {
      std::vector<uint8_t> alaw(frame.payload(), frame.payload() + frame.payload_size());
      presenter_.add_audio(std::move(alaw), frame.header.audio.codec, frame.bytes.size());
      return true;
    }
    case SembraStreamDecoder::Kind::Video: ++decoding_; break;
  }

  lk.unlock();
  std::vector<SembraDecoded> out;
  decoder_.decode(job, &out);
  lk.lock();
  std::vector<SembraStreamDecoder::Picture> pictures;
  if (decoder_.finish(job, out, &pictures)) add_pictures(pictures);
  return true;
}

bool SembraPort::read_file(std::unique_lock<std::mutex>& lk) {
  // A block is read only when a whole kFileBlock fits in the buffer.
  if (!feeder_.is_open() || !fits(kFileBlock)) return false;
  const uint64_t epoch = file_epoch_;
  const std::optional<int64_t> seek = feeder_.take_seek();
  lk.unlock();
  const size_t n = feeder_.read(seek);
  lk.lock();
  // A seek or flush of the whole session meanwhile: the block belongs to the
  // old position (the seek asked for is taken by the next read).
  if (epoch != file_epoch_) return true;
  if (n == 0) {
    eof_ = true;  // also on a read error: the file ends there
  } else {
    buffer_.append(feeder_.block(), n);
  }
  return true;
}

void SembraPort::check_file_end() {
  if (mode_ != Mode::File || !eof_ || end_notified_) return;
  // The end is reported only when nothing is left anywhere: source bytes, frames in the decoder,
  // pictures waiting, and the final drain.
  if (buffer_.waiting() != 0 || decoder_.in_flight() != 0 || !presenter_.idle() || !decoder_.drained()) {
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
  // threads_mutex_ is taken while mutex_ is held. join_end_threads takes only threads_mutex_, so
  // the two never wait on each other.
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
  // After the wait, false on time-out, and also when the port was released meanwhile.
  return mode_ != Mode::None && worker_idle_ && idle_count_ > after;
}

bool SembraPort::wait_until_idle(int timeout_ms) {
  std::unique_lock<std::mutex> lk(mutex_);
  idle_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                    [&] { return mode_ == Mode::None || worker_idle_; });
  return mode_ != Mode::None && worker_idle_;
}

bool SembraPort::wait_until_idle_or_closed(int timeout_ms) {
  std::unique_lock<std::mutex> lk(mutex_);
  // A closed port satisfies the predicate, so this is false only on time-out.
  return idle_cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                           [&] { return mode_ == Mode::None || worker_idle_; });
}

void SembraPort::wake_worker() {
  // Whatever woke the worker is not dealt with until it has looked again:
  // until then it does not count as idle, even before it gets the lock back.
  worker_idle_ = false;
  cv_.notify_all();
}

void SembraPort::wait_for_work(std::unique_lock<std::mutex>& lk) {
  // Each idle moment gets a new count, so wait_idle(e) is satisfied by the first idle moment after
  // e.
  ++idle_count_;
  worker_idle_ = true;
  idle_cv_.notify_all();
  struct Busy {
    bool& idle;
    ~Busy() { idle = false; }
  } busy{worker_idle_};
  if (const std::optional<int64_t> deadline = presenter_.waiting_until()) {
    // When a picture is due, the worker sleeps only until its time on the library's clock.
    // Otherwise it sleeps until it is woken.
    clock_.wait_until(cv_, lk, *deadline);
  } else {
    cv_.wait(lk);
  }
}

// ---------------------------------------------------------------- sound

void SembraPort::sound_changed() {
  std::lock_guard<std::mutex> g(mutex_);
  // A change of the heard port makes try_present decide again whether its sound plays.
  wake_worker();
}

// ---------------------------------------------------------------- diagnostics

int SembraPort::speed_level() {
  std::lock_guard<std::mutex> g(mutex_);
  return presenter_.speed_level();
}

bool SembraPort::is_open() {
  std::lock_guard<std::mutex> g(mutex_);
  return mode_ != Mode::None;
}

streamfmt::VideoCodec SembraPort::codec() {
  std::lock_guard<std::mutex> g(mutex_);
  return decoder_.codec();
}

int SembraPort::decoder_threads() { return decoder_.threads(); }

uint64_t SembraPort::pictures_shown() {
  std::lock_guard<std::mutex> g(mutex_);
  return presenter_.shown_count();
}
