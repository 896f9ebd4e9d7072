/*
 * Records every call of a fake Sembra library and answers it from a per-name result table. Each
 * interface method takes `mutex_`, then hands its name, port and integer arguments to `note`,
 * which logs the call and returns the configured result or 1. Per-port state in `ports_` keeps
 * registered callbacks, the play surface and the bytes taken by `input_data`. Conversion ids map
 * to their progress callbacks. The `fire_*` methods copy a callback out under the lock and invoke
 * it after releasing it, so a callback may call back into the fake without deadlocking on the
 * non-recursive mutex.
 */
#include "platform/sembra/tests/support/fake_sembra.h"

#include <cmath>
#include <sstream>

#include "tests/support/test_files.h"

// Builds "name(port, "text", args...)", leaving out a port of -1 and empty text; for example,
// `init_library` gives "sembra_init_library()" and `open_stream(3, ..., 1, 2048000)` gives
// "sembra_open_stream(3, 1, 2048000)".
std::string SembraCall::describe() const {
  std::ostringstream s;
  s << name << '(';
  bool first = true;
  // Writes ", " before every item except the first, whichever of port, text or arguments comes
  // first.
  auto sep = [&] {
    if (!first) s << ", ";
    first = false;
  };
  if (port >= 0) {
    sep();
    s << port;
  }
  if (!text.empty()) {
    sep();
    s << '"' << text << '"';
  }
  for (int64_t a : args) {
    sep();
    s << a;
  }
  s << ')';
  return s.str();
}

// These three queries answer 0 by default; every other name missing from `results_` answers 1
// through `note`.
FakeSembra::FakeSembra() {
  results_["sembra_buffered_bytes"] = 0;
  results_["sembra_buffered_count"] = 0;
  results_["sembra_picture_time"] = 0;
}

// Callers must already hold `mutex_`. The call is logged before its result is looked up, so
// refused or failing calls still appear in the record.
int64_t FakeSembra::note(const char* name, int port, std::vector<int64_t> args, std::string text) {
  SembraCall c;
  c.name = name;
  c.port = port;
  c.args = std::move(args);
  c.text = std::move(text);
  calls_.push_back(std::move(c));
  auto it = results_.find(name);
  return it == results_.end() ? 1 : it->second;
}

// Returns a copy taken under the lock, so the caller may keep it while other threads go on
// calling.
std::vector<SembraCall> FakeSembra::calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

std::vector<std::string> FakeSembra::call_names() const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(c.name);
  return out;
}

std::vector<std::string> FakeSembra::described_calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(c.describe());
  return out;
}

std::vector<std::string> FakeSembra::described_calls(int port) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::string> out;
  for (const auto& c : calls_) {
    if (c.port == port) out.push_back(c.describe());
  }
  return out;
}

// Counts exact name matches only, such as "sembra_input_data".
size_t FakeSembra::count(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  size_t n = 0;
  for (const auto& c : calls_) n += c.name == name;
  return n;
}

void FakeSembra::clear_calls() {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.clear();
}

void FakeSembra::set_result(const std::string& name, int64_t value) {
  std::lock_guard<std::mutex> g(mutex_);
  results_[name] = value;
}

void FakeSembra::refuse_inputs(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  refuse_ = n;
}

// A port that never received a call touching `ports_` gives an empty vector rather than creating
// an entry.
std::vector<uint8_t> FakeSembra::pushed(int port) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? std::vector<uint8_t>{} : it->second.pushed;
}

size_t FakeSembra::pushes(int port) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second.pushes;
}

VideoSurface* FakeSembra::surface(int port) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : it->second.surface;
}

// Ids start at 1 and only successful `convert_to_avi` calls take one, so this counts the ids
// handed out. Cancelling does not lower it.
int FakeSembra::conversions_started() const {
  std::lock_guard<std::mutex> g(mutex_);
  return next_conversion_ - 1;
}

// Returns false when the port has no entry or its callback was cleared with null. Otherwise it
// runs the callback on the calling thread after the lock is released.
bool FakeSembra::fire_file_end(int port) {
  SembraFileEndCallback cb = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end() || it->second.end == nullptr) return false;
    cb = it->second.end;
    user = it->second.end_user;
  }
  cb(port, user);
  return true;
}

bool FakeSembra::fire_picture(int port) {
  SembraPictureCallback cb = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end() || it->second.picture == nullptr) return false;
    cb = it->second.picture;
    user = it->second.picture_user;
  }
  cb(port, user);
  return true;
}

// The whole struct is copied under the lock. A conversion erased by `cancel_conversion` makes this
// return false.
bool FakeSembra::fire_progress(int id, uint32_t position, uint32_t total) {
  ConversionCallback c;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = conversions_.find(id);
    if (it == conversions_.end() || it->second.progress == nullptr) return false;
    c = it->second;
  }
  c.progress(position, total, c.user);
  return true;
}

int FakeSembra::set_stream_mode(int port, int mode) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_set_stream_mode", port, {mode}));
}
int FakeSembra::init_library() {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_init_library", -1));
}
// The call is noted with 1 or 0 depending on whether a callback was given. Registering null clears
// what `fire_picture` would call.
int FakeSembra::set_picture_callback(int port, SembraPictureCallback cb, void* user) {
  std::lock_guard<std::mutex> g(mutex_);
  ports_[port].picture = cb;
  ports_[port].picture_user = user;
  return int(note("sembra_set_picture_callback", port, {cb != nullptr ? 1 : 0}));
}
int FakeSembra::open_stream(int port, const uint8_t*, int header_size, int buffer_size) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_open_stream", port, {header_size, buffer_size}));
}
int FakeSembra::set_display_buffers(int port, int count) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_set_display_buffers", port, {count}));
}
// A null path is noted as empty text, so `describe` shows no quoted part for it.
int FakeSembra::open_file(int port, const char* path) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_open_file", port, {}, path != nullptr ? path : ""));
}
int FakeSembra::set_file_end_callback(int port, SembraFileEndCallback cb, void* user) {
  std::lock_guard<std::mutex> g(mutex_);
  ports_[port].end = cb;
  ports_[port].end_user = user;
  return int(note("sembra_set_file_end_callback", port, {cb != nullptr ? 1 : 0}));
}
int FakeSembra::play(int port, VideoSurface* surface) {
  std::lock_guard<std::mutex> g(mutex_);
  ports_[port].surface = surface;
  return int(note("sembra_play", port, {surface != nullptr ? 1 : 0}));
}
// The push is logged before the refusal check, so refused pushes still count in the record. For
// example, after `refuse_inputs(2)`, the next two pushes return 0 and keep nothing, and the third
// is handled normally.
int FakeSembra::input_data(int port, const uint8_t* data, int length) {
  std::lock_guard<std::mutex> g(mutex_);
  int64_t r = note("sembra_input_data", port, {length});
  if (refuse_ > 0) {
    --refuse_;
    return 0;
  }
  // Bytes are kept only when the configured result is nonzero and there is data to copy. A
  // `set_result` of 0 therefore also refuses without storing.
  if (r != 0 && data != nullptr && length > 0) {
    ports_[port].pushed.insert(ports_[port].pushed.end(), data, data + length);
    ++ports_[port].pushes;
  }
  return int(r);
}
int FakeSembra::buffered_bytes(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_buffered_bytes", port));
}
int FakeSembra::buffered_count(int port, int kind) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_buffered_count", port, {kind}));
}
int FakeSembra::reset_buffer(int port, int kind) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_reset_buffer", port, {kind}));
}
int FakeSembra::reset_source_buffer(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_reset_source_buffer", port));
}
int FakeSembra::reset_decoder(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_reset_decoder", port));
}
int FakeSembra::toggle_reverse(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_toggle_reverse", port));
}
int FakeSembra::pause(int port, int on) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_pause", port, {on}));
}
int FakeSembra::fast(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_fast", port));
}
int FakeSembra::slow(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_slow", port));
}
int FakeSembra::set_high_speed(int port, int on) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_set_high_speed", port, {on}));
}
int FakeSembra::next_frame(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_next_frame", port));
}
int FakeSembra::prev_frame(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_prev_frame", port));
}
// For example, 0.25 is noted as 250 and 0.3337 as 334, since `lround` rounds to the nearest
// integer.
int FakeSembra::set_play_position(int port, float fraction) {
  std::lock_guard<std::mutex> g(mutex_);
  // The fraction is recorded in thousandths.
  return int(note("sembra_set_play_position", port, {int64_t(std::lround(double(fraction) * 1000.0))}));
}
// The stored 64-bit result is cut to 32 bits; it defaults to 0 per the constructor.
uint32_t FakeSembra::picture_time(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return uint32_t(note("sembra_picture_time", port));
}
int FakeSembra::refresh(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_refresh", port));
}
int FakeSembra::forget_picture(int port, int clear) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_forget_picture", port, {clear}));
}
int FakeSembra::sound_on(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_sound_on", port));
}
int FakeSembra::sound_off(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_sound_off", port));
}
// Arguments are region, then left, top, right and bottom only when a rect is given, then window
// presence and `on`. Three arguments mean no rect and seven mean one was given.
int FakeSembra::set_display_region(int port, int region, const SembraRect* rect, void* window, int on) {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<int64_t> args{region};
  if (rect != nullptr) {
    args.insert(args.end(), {rect->left, rect->top, rect->right, rect->bottom});
  }
  args.push_back(window != nullptr ? 1 : 0);
  args.push_back(on);
  return int(note("sembra_set_display_region", port, args));
}
int FakeSembra::snapshot_bmp(int port, int fd, int format) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_snapshot_bmp", port, {format}, orvane_test::fd_path(fd)));
}
int FakeSembra::start_local_record(int port, int fd, int flag) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_start_local_record", port, {flag}, orvane_test::fd_path(fd)));
}
int FakeSembra::stop_local_record(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_stop_local_record", port));
}
// Source and destination are joined with '|' into the text, each null side noted as empty.
int FakeSembra::convert_to_avi(const char* source, const char* destination, int kind,
                               SembraProgressCallback progress, void* user) {
  std::lock_guard<std::mutex> g(mutex_);
  std::string text = std::string(source != nullptr ? source : "") + "|" + (destination != nullptr ? destination : "");
  const int64_t r = note("sembra_convert_to_avi", -1, {kind}, text);
  // A configured result of 0 fails the conversion without taking an id or keeping the callback, so
  // `fire_progress` has nothing to fire for it.
  if (r == 0) return 0;
  const int id = next_conversion_++;
  conversions_[id] = ConversionCallback{progress, user};
  return id;
}
// Answers from the result table only, true by default, whether or not the id was ever handed out.
bool FakeSembra::wait_conversion(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  return note("sembra_wait_conversion", -1, {id}) != 0;
}
// Forgets the progress callback, so later `fire_progress` calls on this id return false.
void FakeSembra::cancel_conversion(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  note("sembra_cancel_conversion", -1, {id});
  conversions_.erase(id);
}
int FakeSembra::stop(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_stop", port));
}
int FakeSembra::close_file(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_close_file", port));
}
int FakeSembra::release(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_release", port));
}
int FakeSembra::cleanup_port(int port) {
  std::lock_guard<std::mutex> g(mutex_);
  return int(note("sembra_cleanup_port", port));
}
