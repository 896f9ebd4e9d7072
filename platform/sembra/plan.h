// What each playing port of one library gets of the machine: the threads of
// its libavcodec decoder and, in file mode, the bytes it holds ahead of
// decoding. A port counts as playing from open_stream or open_file until it
// is released.
//
// Threads: a decoder opened while its port plays alone gets libavcodec's
// automatic count (about one per processor); with more playing, the
// processors are shared out, down to one thread (no decoding thread besides
// the port's worker) once as many ports play as there are processors.
// libavcodec cannot change the count of an open decoder, so a port whose
// share changed opens its decoder again at its next key frame
// (stream_decoder.h), after taking the pictures the old one held.
//
// Bytes: in file mode (a file, or a stream whose caller pushes it as fast as
// the port takes it) a port needs to run only a little ahead of the picture
// shown: kFileModeBudget (8 MiB) shared out among the playing ports, at least
// kMinFileModeBuffer (a second of a 2 Mbit/s recording), at most what the
// caller asked for. Once the budget is shared out (the share below what the
// caller asked for), a port holds no more than kRateSeconds of its own
// stream at the rate it came so far, at least kMinRateBuffer (and only that
// until a second of it was taken): a recording of a few hundred kbit/s
// needs far less than a second of a 2 Mbit/s one.
// A live stream keeps its caller's size.
//
// Pictures waiting for their turn: every decoded picture held is a buffer of
// the decoder's (about 0.7 MB at 704x576), so the ports share out
// kPictureBudget of them, at least kMinPictures each, never more than the
// port's display buffers (sembra_set_display_buffers).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

class SembraPlan {
 public:
  // How decoders thread: planned from the playing ports, or fixed (for
  // benchmarks that compare ways of threading).
  enum class Kind {
    Planned,  // frame threads for files, slice threads for pushed streams
    Frame,
    Slice,
  };

  static constexpr size_t kFileModeBudget = 8u << 20;
  static constexpr size_t kMinFileModeBuffer = 256u << 10;
  static constexpr size_t kRateSeconds = 2;
  static constexpr size_t kMinRateBuffer = 64u << 10;
  static constexpr int kPictureBudget = 128;
  static constexpr int kMinPictures = 2;

  // processors 0: the machine's.
  explicit SembraPlan(int processors = 0) { set_processors(processors); }

  // The thread count for a decoder opened while `playing` ports play on
  // `processors`: 0 (libavcodec's automatic count) for one alone, otherwise
  // the processors shared out evenly, at least 1.
  static int choose_threads(int playing, int processors);
  // The bytes a port in file mode holds while `playing` ports play, for a
  // caller that asked for `asked`, on a stream of `bytes_per_second` (0:
  // not known yet).
  static size_t choose_buffer(int playing, size_t asked, size_t bytes_per_second = 0);
  // The pictures a port lets wait while `playing` ports play, for a port
  // whose display buffers are `asked`.
  static int choose_pictures(int playing, int asked);

  void port_started();
  void port_stopped();
  int playing() const { return playing_.load(); }
  int processors() const { return processors_.load(); }
  // The processors shared out (0: the machine's), for decoders opened from
  // now on.
  void set_processors(int processors);

  // The count for a decoder opened now (0: libavcodec's automatic count) and
  // whether it uses frame threads (else slice threads). `file`: the port
  // plays a file (frame threads allowed: pictures may come out a few packets
  // late).
  int threads(bool file, bool* frame_threads) const;
  size_t file_mode_buffer(size_t asked, size_t bytes_per_second = 0) const {
    return choose_buffer(playing_.load(), asked, bytes_per_second);
  }
  int picture_share(int asked) const { return choose_pictures(playing_.load(), asked); }

  // A fixed count (0: automatic) and kind for every decoder opened from now
  // on; Kind::Planned plans again (count ignored).
  void fix(Kind kind, int count);

 private:
  std::atomic<int> processors_{1};
  std::atomic<int> playing_{0};
  mutable std::mutex mutex_;
  Kind kind_ = Kind::Planned;
  int fixed_count_ = 0;
};
