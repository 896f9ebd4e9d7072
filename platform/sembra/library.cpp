/*
 * Owns the clock, the audio sink, the state every port shares and a fixed set of ports, each made
 * once in the constructor and kept until destruction. Each per-port entry point finds the port by
 * index and forwards through call_or_zero, answering 0 for an index outside the range. One port at
 * a time is heard: heard_port in the shared state names it, and switching flushes the sink and
 * tells the ports that lost and gained sound. AVI conversions run on threads of their own, kept by
 * id under conversions_mutex_; finished ones are joined and their results parked in finished_
 * until waited for or cancelled.
 */
#include "platform/sembra/library.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/call_or_zero.h"
#include "platform/sembra/file_feeder.h"

namespace {

// Every port's worker allocates the pictures it decodes and converts. glibc
// gives each thread an arena of its own, up to eight per processor, and each
// arena keeps what was freed in it: with 64 ports playing that kept about
// 0.4 MB a pane more resident than one arena per processor (measured with
// bench/panes/orvane-footprint.sh). The limit is process-wide and set once,
// before the ports' threads exist.
void limit_malloc_arenas() {
  static std::once_flag once;
  // hardware_concurrency() may answer 0 when unknown, so at least one arena is kept; with 8
  // processors the limit is 8.
  std::call_once(once, [] { mallopt(M_ARENA_MAX, int(std::max(1u, std::thread::hardware_concurrency()))); });
}

}  // namespace

SembraLibrary::SembraLibrary(std::shared_ptr<SembraClock> clock, std::shared_ptr<SembraAudioSink> audio)
    : clock_(clock ? std::move(clock) : std::make_shared<SembraSteadyClock>()),
      audio_(audio ? std::move(audio) : std::shared_ptr<SembraAudioSink>(sembra_make_audio_sink())) {
  limit_malloc_arenas();
  // The ports see the clock and sink only through these raw pointers; clock_ and audio_ are
  // declared before ports_, so they outlive every port even without the explicit clear in the
  // destructor.
  shared_.clock = clock_.get();
  shared_.audio = audio_.get();
  ports_.reserve(kSembraPortCount);
  // Each port is on the heap, so its address, handed out by port(), stays fixed while the vector
  // holds it.
  for (int i = 0; i < kSembraPortCount; ++i) ports_.push_back(std::make_unique<SembraPort>(i, &shared_));
}

SembraLibrary::~SembraLibrary() {
  // Ids are copied under the lock and cancelled outside it, because cancel_conversion takes the
  // same non-recursive mutex and then joins the thread.
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> g(conversions_mutex_);
    for (auto& kv : conversions_) ids.push_back(kv.first);
  }
  for (int id : ids) cancel_conversion(id);
  // Every port ends its threads (and end callbacks, which may still call
  // into this library) while all ports still exist; then they go.
  for (auto& p : ports_) {
    p->set_file_end_callback(nullptr, nullptr);
    p->release();
  }
  ports_.clear();
}

SembraPort* SembraLibrary::port(int index) {
  // For example index kSembraPortCount gives nullptr, which call_or_zero turns into 0.
  if (index < 0 || index >= kSembraPortCount) return nullptr;
  return ports_[size_t(index)].get();
}

// Each port call: what the port answers; 0 for an index that names no port.
int SembraLibrary::set_stream_mode(int index, int mode) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_stream_mode(mode); });
}

// Nothing to set up: the constructor already made every port, so this always answers 1.
int SembraLibrary::init_library() { return 1; }

int SembraLibrary::set_picture_callback(int index, SembraPictureCallback cb, void* user) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_picture_callback(cb, user); });
}

// The header bytes and their size are not used; only buffer_size reaches the port.
int SembraLibrary::open_stream(int index, const uint8_t*, int, int buffer_size) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.open_stream(buffer_size); });
}

int SembraLibrary::set_display_buffers(int index, int count) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_display_buffers(count); });
}

int SembraLibrary::open_file(int index, const char* path) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.open_file(path); });
}

int SembraLibrary::set_file_end_callback(int index, SembraFileEndCallback cb, void* user) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_file_end_callback(cb, user); });
}

int SembraLibrary::play(int index, VideoSurface* surface) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.play(surface); });
}

int SembraLibrary::input_data(int index, const uint8_t* data, int length) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.input_data(data, length); });
}

int SembraLibrary::buffered_bytes(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.buffered_bytes(); });
}

int SembraLibrary::buffered_count(int index, int kind) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.buffered_count(kind); });
}

int SembraLibrary::reset_buffer(int index, int kind) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.reset_buffer(kind); });
}

int SembraLibrary::reset_source_buffer(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.reset_source_buffer(); });
}

int SembraLibrary::reset_decoder(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.reset_decoder(); });
}

int SembraLibrary::toggle_reverse(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.toggle_reverse(); });
}

int SembraLibrary::pause(int index, int on) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.pause(on); });
}

int SembraLibrary::fast(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.fast(); });
}

int SembraLibrary::slow(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.slow(); });
}

int SembraLibrary::set_high_speed(int index, int on) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_high_speed(on); });
}

int SembraLibrary::next_frame(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.next_frame(); });
}

int SembraLibrary::prev_frame(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.prev_frame(); });
}

int SembraLibrary::set_play_position(int index, float fraction) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_play_position(fraction); });
}

uint32_t SembraLibrary::picture_time(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.picture_time(); });
}

int SembraLibrary::refresh(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.refresh(); });
}

int SembraLibrary::forget_picture(int index, int clear) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.forget_picture(clear != 0); });
}

int SembraLibrary::sound_on(int index) {
  SembraPort* p = port(index);
  if (p == nullptr) return 0;
  // exchange sets the heard port and gives the one before; with 3 heard, sound_on(5) flushes the
  // sink's queued sound and tells ports 3 and 5. When none was heard, before is -1, port(-1) is
  // null and only the new port is told.
  const int before = shared_.heard_port.exchange(index);
  if (before != index) {
    audio_->flush();
    if (SembraPort* old = port(before)) old->sound_changed();
    p->sound_changed();
  }
  return 1;
}

int SembraLibrary::sound_off(int index) {
  SembraPort* p = port(index);
  if (p == nullptr) return 0;
  int expected = index;
  // Clears only when this port is the heard one: sound_off(2) while 5 is heard changes nothing yet
  // still answers 1.
  if (shared_.heard_port.compare_exchange_strong(expected, -1)) {
    audio_->flush();
    p->sound_changed();
  }
  return 1;
}

// The window pointer is not used.
int SembraLibrary::set_display_region(int index, int region, const SembraRect* rect, void*, int on) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.set_display_region(region, rect, on); });
}

int SembraLibrary::snapshot_bmp(int index, int fd, int) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.snapshot_bmp(fd); });
}

int SembraLibrary::start_local_record(int index, int fd, int) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.start_local_record(fd); });
}

int SembraLibrary::stop_local_record(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.stop_local_record(); });
}

int SembraLibrary::stop(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.stop(); });
}

int SembraLibrary::close_file(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.close_file(); });
}

int SembraLibrary::release(int index) {
  return base::call_or_zero(port(index), [&](SembraPort& p) { return p.release(); });
}

int SembraLibrary::cleanup_port(int index) {
  SembraPort* p = port(index);
  if (p == nullptr) return 0;
  const int r = p->cleanup();
  // The sink is flushed whether or not this port was the heard one.
  audio_->flush();
  return r;
}

// ---------------------------------------------------------------- conversions

void SembraLibrary::reap_finished_conversions() {
  // conversions_mutex_ held.
  for (auto it = conversions_.begin(); it != conversions_.end();) {
    // done is stored as the thread's last step, after result, so a thread seen done is past its
    // work and join returns at once.
    if (it->second->done.load()) {
      it->second->thread.join();
      // The result is parked so that a later wait_conversion on this id still gets it.
      finished_[it->first] = it->second->result.ok;
      it = conversions_.erase(it);
    } else {
      ++it;
    }
  }
}

int SembraLibrary::convert_to_avi(const char* source, const char* destination, int,
                                  SembraProgressCallback progress, void* user) {
  // 0 means no conversion started; real ids begin at 1.
  if (source == nullptr || destination == nullptr || *source == 0 || *destination == 0) return 0;
  // It starts only for a source that opens and is not empty.
  {
    // The probe file is closed when f leaves this block, before the thread opens the source again.
    const SembraFilePtr f(std::fopen(source, "rb"));
    if (f == nullptr) return 0;
    if (fseeko(f.get(), 0, SEEK_END) != 0 || ftello(f.get()) <= 0) return 0;
  }

  std::lock_guard<std::mutex> g(conversions_mutex_);
  // Finished threads are joined only here, in wait_conversion and in cancel_conversion.
  reap_finished_conversions();
  const int id = next_conversion_++;
  auto conv = std::make_unique<Conversion>();
  Conversion* c = conv.get();
  std::string src(source);
  std::string dst(destination);
  // The lambda holds copies of the paths, since the caller's strings may be gone when it runs. c
  // stays valid: its Conversion leaves the map only after its thread is joined, or is moved out
  // and joined by wait_conversion.
  c->thread = std::thread([c, src, dst, progress, user] {
    pthread_setname_np(pthread_self(), "sembra-avi");
    std::function<void(uint32_t, uint32_t)> report;
    // With no progress callback, report stays empty.
    if (progress != nullptr) report = [progress, user](uint32_t p, uint32_t t) { progress(p, t, user); };
    c->result = sembra_convert_stream_to_avi(src, dst, report, &c->cancel);
    c->done.store(true);
  });
  conversions_[id] = std::move(conv);
  return id;
}

bool SembraLibrary::wait_conversion(int id) {
  std::unique_ptr<Conversion> c;
  {
    std::lock_guard<std::mutex> g(conversions_mutex_);
    auto it = conversions_.find(id);
    if (it == conversions_.end()) {
      auto f = finished_.find(id);
      // A parked result is handed out once; a second wait on the same id answers false.
      if (f == finished_.end()) return false;
      const bool ok = f->second;
      finished_.erase(f);
      return ok;
    }
    // Joining the calling thread itself would throw std::system_error, so a wait from the
    // conversion's own progress callback answers false instead.
    if (it->second->thread.get_id() == std::this_thread::get_id()) return false;  // from its own callback
    // The entry leaves the map under the lock and is joined outside it, so other calls are not
    // blocked for the length of a conversion.
    c = std::move(it->second);
    conversions_.erase(it);
  }
  c->thread.join();
  return c->result.ok;
}

void SembraLibrary::cancel_conversion(int id) {
  {
    std::lock_guard<std::mutex> g(conversions_mutex_);
    auto it = conversions_.find(id);
    if (it == conversions_.end()) {
      // Already reaped: its parked result is dropped and nothing is left to stop.
      finished_.erase(id);
      return;
    }
    // The flag is set under the lock so the entry cannot be moved out meanwhile; wait_conversion
    // then joins the thread once it sees the flag and returns.
    it->second->cancel.store(true);
  }
  wait_conversion(id);
}
