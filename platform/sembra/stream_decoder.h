// The decoder of a port: takes the recorder frames of a stream in order,
// waits for the first key frame, tells H.264 from H.265 by it, decodes video
// with libavcodec and dates every picture: the key frame's PackedDateTime as
// seconds since 1970 without a zone (vyr_time_to_epoch) plus the frames since
// it / its frame rate (25 when it gives 0).
// Pictures are numbered in decoding order from 0 on each open.
//
// Threads: the port calls everything under its own lock except decode() and
// drain(), which run on the port's worker without the lock. The libavcodec
// context is the worker's alone: decode(), drain(), close_if_reset() and
// close() run on the worker, or once it has ended. A reset or a flush of the
// pictures while a frame is being decoded makes finish() drop what that
// frame gave.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "base/stream/codec_detect.h"
#include "platform/sembra/decoder.h"
#include "platform/sembra/source_buffer.h"

class SembraStreamDecoder {
 public:
  // A decoded picture with its date and place in the stream.
  struct Picture {
    SembraFramePtr frame;
    uint32_t time = 0;      // seconds since 1970, no zone (vyr_time_to_epoch)
    int rate = 25;          // frames per second of its group
    // The frames of the stream from the picture before it: for a key frame
    // the length of the group before it (else the last one measured, else
    // its rate), 1 for any other picture. Key frames only come this far
    // apart.
    int span = 1;
    uint64_t sequence = 0;  // decoding order since the port was opened
    size_t bytes = 0;       // stream bytes it came from
  };

  // A video frame on its way through libavcodec.
  struct Job {
    const uint8_t* payload = nullptr;  // points into the frame given to take()
    size_t size = 0;
    bool key = false;
    streamfmt::VideoCodec codec = streamfmt::VideoCodec::Unknown;
    SembraVideoDecoder::Threading threading = SembraVideoDecoder::Threading::Slice;
    int threads = 0;  // for libavcodec, 0: its automatic count
    int64_t tag = 0;
    size_t bytes = 0;
    uint64_t generation = 0;
  };

  enum class Kind {
    Drop,   // nothing to show or hear (no key frame yet, key frames only, ...)
    Audio,  // an audio frame to hear
    Video,  // a video frame to decode: *job is filled in
  };

  struct Taken {
    Kind kind = Kind::Drop;
    bool group_start = false;  // a key frame that starts decoding a new group
  };

  // Under the lock: what becomes of the next frame of the stream. Audio is
  // dropped backward, at high speed and before the first key frame; at high
  // speed only key frames are decoded.
  Taken take(const SembraSourceBuffer::Frame& frame, bool reverse, bool high_speed, bool file_mode,
             Job* job);

  // Without the lock, on the worker alone: decodes the job's frame. The
  // decoder opens on a key frame with the job's threading and thread count
  // (frame threads for files, slice threads for live streams) and is closed
  // first when a reset asked for it. A key frame that asks for another
  // threading or count opens the decoder again, after taking the pictures
  // the old one still held into out (they come first).
  void decode(const Job& job, std::vector<SembraDecoded>* out);
  // Without the lock, on the worker alone: the pictures libavcodec still
  // holds at the end of a file.
  void drain(std::vector<SembraDecoded>* out);
  // On the worker, under the lock: closes the libavcodec context when a
  // reset asked for it; true when it did.
  bool close_if_reset();
  void close();
  bool is_open() const { return video_.is_open(); }
  // The threads the open decoder decodes with (1: only the worker; 0: no
  // decoder open). Any thread may ask.
  int threads() const { return threads_.load(); }

  // Under the lock: the pictures of a job, or false when the stream was
  // reset or its pictures flushed while it was decoded.
  bool finish(const Job& job, std::vector<SembraDecoded>& out, std::vector<Picture>* pictures);
  // Under the lock: the pictures of a drain begun at `generation`.
  bool finish_drain(uint64_t generation, std::vector<SembraDecoded>& out, std::vector<Picture>* pictures);

  // The pictures being decoded are dropped when they come out.
  void forget_in_flight();
  // A new position: references, codec and dates are forgotten, the next
  // picture comes from the next key frame; libavcodec's context is closed
  // by the worker before its next frame.
  void reset();
  // A new stream, with no worker running and the context closed: reset()
  // and dates and numbering from the start again.
  void restart();
  // Some stream bytes were dropped: decoding goes on at a key frame.
  void need_key() { need_key_ = true; }

  streamfmt::VideoCodec codec() const { return codec_; }
  // The stream's bytes a second (every frame taken, sound included, over
  // about its last ten seconds of pictures); 0 until a second of pictures
  // was taken.
  size_t bytes_per_second() const;
  int in_flight() const { return in_flight_; }
  size_t in_flight_bytes() const { return in_flight_bytes_; }
  uint64_t generation() const { return generation_; }
  // The end of a file was drained into pictures (reset() clears it).
  bool drained() const { return drained_; }
  void set_drained() { drained_ = true; }

 private:
  struct Tag {
    uint32_t time = 0;
    int rate = 25;
    int span = 1;
    size_t bytes = 0;
  };

  void add(std::vector<SembraDecoded>& out, std::vector<Picture>* pictures);

  // The worker's alone (see above).
  SembraVideoDecoder video_;
  std::atomic<int> threads_{0};

  bool close_pending_ = false;
  bool need_key_ = true;
  streamfmt::VideoCodec codec_ = streamfmt::VideoCodec::Unknown;
  int64_t key_time_ = 0;
  int key_rate_ = 25;
  int64_t frames_since_key_ = 0;
  // A key frame was taken since the last reset (so frames_since_key_ at the
  // next one is a whole group), and the last whole group's length (0: none
  // measured since the stream was opened).
  bool key_seen_ = false;
  int group_frames_ = 0;
  uint64_t generation_ = 0;
  int64_t next_tag_ = 0;
  std::map<int64_t, Tag> tags_;
  int in_flight_ = 0;
  size_t in_flight_bytes_ = 0;
  uint64_t decoded_ = 0;
  bool drained_ = false;
  uint64_t rate_bytes_ = 0;
  int64_t rate_pictures_ = 0;
};
