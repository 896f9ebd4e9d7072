// A recording fake of the Sembra interface for the players' tests: every
// call is recorded in order with its arguments, results are configurable per
// operation, pushed bytes are kept per port, and the callbacks the code under
// test registered can be fired on demand. Thread-safe; callbacks are fired
// without the fake's lock held.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sembra/sembra.h"

struct SembraCall {
  std::string name;           // the sembra_* name, e.g. "sembra_open_stream"
  int port = -1;              // -1 for calls without a port (init, conversion)
  std::vector<int64_t> args;  // the integer arguments after the port
  std::string text;           // path arguments, joined by '|'
  // "sembra_open_stream(3, 1, 2048000)"; paths in quotes.
  std::string describe() const;
};

class FakeSembra : public Sembra {
 public:
  FakeSembra();

  // --- what was called
  std::vector<SembraCall> calls() const;
  std::vector<std::string> call_names() const;
  std::vector<std::string> described_calls() const;
  // Calls of one port (or of none: -1), in order.
  std::vector<std::string> described_calls(int port) const;
  size_t count(const std::string& name) const;
  void clear_calls();

  // --- what it answers
  // Result of an operation by its sembra_* name. Defaults: 1, except
  // sembra_buffered_bytes, sembra_buffered_count and sembra_picture_time (0).
  void set_result(const std::string& name, int64_t value);
  // The next n pushes are refused (0) as if the buffer were full.
  void refuse_inputs(int n);
  // Bytes taken by input_data on a port.
  std::vector<uint8_t> pushed(int port) const;
  size_t pushes(int port) const;
  VideoSurface* surface(int port) const;
  int conversions_started() const;

  // --- firing what the code under test registered
  bool fire_file_end(int port);
  bool fire_picture(int port);
  bool fire_progress(int conversion_id, uint32_t position, uint32_t total);

  // Sembra
  int set_stream_mode(int port, int mode) override;
  int init_library() override;
  int set_picture_callback(int port, SembraPictureCallback cb, void* user) override;
  int open_stream(int port, const uint8_t* header, int header_size, int buffer_size) override;
  int set_display_buffers(int port, int count) override;
  int open_file(int port, const char* path) override;
  int set_file_end_callback(int port, SembraFileEndCallback cb, void* user) override;
  int play(int port, VideoSurface* surface) override;
  int input_data(int port, const uint8_t* data, int length) override;
  int buffered_bytes(int port) override;
  int buffered_count(int port, int kind) override;
  int reset_buffer(int port, int kind) override;
  int reset_source_buffer(int port) override;
  int reset_decoder(int port) override;
  int toggle_reverse(int port) override;
  int pause(int port, int on) override;
  int fast(int port) override;
  int slow(int port) override;
  int set_high_speed(int port, int on) override;
  int next_frame(int port) override;
  int prev_frame(int port) override;
  int set_play_position(int port, float fraction) override;
  uint32_t picture_time(int port) override;
  int refresh(int port) override;
  int forget_picture(int port, int clear) override;
  int sound_on(int port) override;
  int sound_off(int port) override;
  int set_display_region(int port, int region, const SembraRect* rect, void* window, int on) override;
  // Noted with the name of the file the descriptor is open on.
  int snapshot_bmp(int port, int fd, int format) override;
  int start_local_record(int port, int fd, int flag) override;
  int stop_local_record(int port) override;
  int convert_to_avi(const char* source, const char* destination, int kind,
                     SembraProgressCallback progress, void* user) override;
  bool wait_conversion(int id) override;
  void cancel_conversion(int id) override;
  int stop(int port) override;
  int close_file(int port) override;
  int release(int port) override;
  int cleanup_port(int port) override;

 private:
  int64_t note(const char* name, int port, std::vector<int64_t> args = {}, std::string text = {});

  struct PortCallbacks {
    SembraPictureCallback picture = nullptr;
    void* picture_user = nullptr;
    SembraFileEndCallback end = nullptr;
    void* end_user = nullptr;
    VideoSurface* surface = nullptr;
    std::vector<uint8_t> pushed;
    size_t pushes = 0;
  };
  struct ConversionCallback {
    SembraProgressCallback progress = nullptr;
    void* user = nullptr;
  };

  mutable std::mutex mutex_;
  std::vector<SembraCall> calls_;
  std::map<std::string, int64_t> results_;
  std::map<int, PortCallbacks> ports_;
  std::map<int, ConversionCallback> conversions_;
  int next_conversion_ = 1;
  int refuse_ = 0;
};
