// The local recorder of a port: writes the stream bytes the port takes
// (pushed or read from its file) to a file, whole frames only and from the
// first key frame on, exactly as they came.
//
// Thread-safe: its own lock guards the file, so that recording never waits
// for decoding. record_push() keeps the bytes of concurrent pushes in the
// order the port took them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/stream/frame_parser.h"
#include "platform/sembra/file_feeder.h"

class SembraLocalRecorder {
 public:
  // Starts a new recording (ending one in progress); false when the file
  // cannot be made.
  bool start(const char* path);
  // Ends the recording; false when none runs or its last bytes could not be
  // written.
  bool stop();
  // Ends the recording without a word (release, cleanup).
  void close();
  bool recording();

  // Records bytes the port took.
  void record(const uint8_t* data, size_t n);
  // Calls take() and records the bytes when it returns true, with the lock
  // held across both, so that the recording keeps the order of the pushes.
  template <class Take>
  bool record_push(const uint8_t* data, size_t n, Take&& take) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!take()) return false;
    write_locked(data, n);
    return true;
  }

 private:
  void write_locked(const uint8_t* data, size_t n);
  void close_locked();

  std::mutex mutex_;
  SembraFilePtr file_;
  streamfmt::FrameParser parser_;
  bool started_ = false;  // the first key frame was written
};
