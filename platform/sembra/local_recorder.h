// The local recorder of a port: writes what the pane shows to a file, whole
// frames exactly as they came, from a key frame on.
//
// The port hands over every frame as it takes it for decoding (take()), in
// stream order. A file plays ahead of what is shown (the decoder and the
// picture queue hold more), so the frames taken
// are ahead of the picture on screen by the pictures still on their way:
// the port says how many (`ahead`, video frames taken and not shown yet)
// when a recording starts and stops. The recorder keeps the frames taken
// since the key frame before the last one, so that a recording starts at
// the key frame at or before the picture shown, and a recording that stops
// ends with the picture shown.
//
// Thread-safe: its own lock guards the file and the kept frames, so that
// recording never waits for decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sembra/file_feeder.h"

// A copy (close-on-exec) of the caller's descriptor `fd` of a regular file
// open for writing, the file emptied and the copy at its start: what the
// port's writers write through. -1 when `fd` is no such file.
int sembra_writable_copy(int fd);

class SembraLocalRecorder {
 public:
  // The most bytes of frames kept for a recording's start (every port keeps
  // them, recording or not); the oldest go first beyond it, and a recording
  // started then begins at the next key frame.
  static constexpr size_t kMaxKeptBytes = size_t(8) << 20;

  // Starts a new recording (ending one in progress) into the caller's file
  // `fd` (written through a copy of the descriptor, its contents replaced)
  // at the key frame at or before the picture shown, `ahead` video frames
  // before the last frame taken; false when the file is not a regular file
  // open for writing or the first frames cannot be written.
  bool start(int fd, size_t ahead = 0);
  // Ends the recording with the picture shown, `ahead` video frames before
  // the last frame taken (what was written after it goes); false when none
  // runs or its bytes could not be written.
  bool stop(size_t ahead = 0);
  // Ends the recording without a word (release, cleanup).
  void close();
  bool recording();

  // A whole frame the port took, in stream order.
  void take(const uint8_t* data, size_t n, bool key, bool video);
  // The stream jumps (a seek, a reset): the frames kept belong to the old
  // place; a recording goes on at the next key frame.
  void jump();

 private:
  struct Kept {
    std::vector<uint8_t> bytes;
    bool key = false;
    bool video = false;
    int64_t offset = -1;  // where it starts in the file, -1 when not written
  };

  // The kept frame of the picture shown: the (ahead + 1)-th video frame
  // from the end; kept_.size() when none is kept.
  size_t shown_locked(size_t ahead) const;
  bool write_locked(Kept& k);
  void close_locked();

  std::mutex mutex_;
  SembraFilePtr file_;
  int64_t written_ = 0;      // bytes in the file
  bool started_ = false;     // a key frame was written since the start or the last jump
  std::deque<Kept> kept_;
  size_t kept_bytes_ = 0;
};
