// The real Sembra: kSembraPortCount ports (platform/sembra/port.h), the
// heard port, and the AVI conversions on their own threads.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/avi_convert.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/port.h"
#include "platform/sembra/sembra.h"

class SembraLibrary : public Sembra {
 public:
  // A null clock is the steady clock; a null sink is the machine's audio
  // output, or a null sink where there is none.
  explicit SembraLibrary(std::shared_ptr<SembraClock> clock = nullptr,
                         std::shared_ptr<SembraAudioSink> audio = nullptr);
  // Releases every port and cancels every conversion, joining their threads.
  ~SembraLibrary() override;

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

  // For tests and diagnostics.
  SembraPort* port(int index);
  // What each playing port gets of the machine (plan.h).
  SembraPlan& plan() { return shared_.plan; }
  int heard_port() const { return shared_.heard_port.load(); }
  SembraAudioSink* audio_sink() const { return audio_.get(); }
  SembraClock* clock() const { return clock_.get(); }

 private:
  struct Conversion {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    SembraAviResult result;
  };

  void reap_finished_conversions();

  std::shared_ptr<SembraClock> clock_;
  std::shared_ptr<SembraAudioSink> audio_;
  SembraShared shared_;
  std::vector<std::unique_ptr<SembraPort>> ports_;

  std::mutex conversions_mutex_;
  int next_conversion_ = 1;
  std::map<int, std::unique_ptr<Conversion>> conversions_;
  std::map<int, bool> finished_;  // results of conversions reaped unawaited
};
