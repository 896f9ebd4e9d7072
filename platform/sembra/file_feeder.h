// The file feeder of a port in file mode: a thread ("sembra-fN") that reads
// the file in blocks of 32768 bytes and hands them to the port as a caller
// of input_data would push them, waiting while the port's buffer is full.
//
// Every block carries the epoch of the position it was read from: seek()
// starts a new epoch, and the port drops what it is handed from an older
// one, so that nothing read before a seek reaches the new position. The
// feeder never holds its own lock while it calls the port.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

// Where the blocks go, called on the feeder's thread.
class SembraFeedTarget {
 public:
  virtual ~SembraFeedTarget() = default;
  // Takes a block read in `epoch`, waiting while it does not fit; false when
  // it was not taken (a seek or the end of the session came first).
  virtual bool feed(const uint8_t* data, size_t n, uint64_t epoch) = 0;
  // The file has no bytes after those handed over in `epoch`.
  virtual void feed_ended(uint64_t epoch) = 0;
};

struct SembraFileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using SembraFilePtr = std::unique_ptr<std::FILE, SembraFileClose>;

class SembraFileFeeder {
 public:
  static constexpr size_t kBlock = 32768;

  SembraFileFeeder() = default;
  ~SembraFileFeeder() { stop(); }
  SembraFileFeeder(const SembraFileFeeder&) = delete;
  SembraFileFeeder& operator=(const SembraFileFeeder&) = delete;

  // Opens the file for reading and learns its size; false when it cannot.
  // Any file opened before is closed (its thread stopped) first.
  bool open(const char* path);
  int64_t size() const { return size_; }
  bool is_open() const { return file_ != nullptr; }

  // Starts reading from the start, in `epoch`, on a thread named
  // "sembra-f<index>". The target must outlive stop().
  void start(SembraFeedTarget* target, int index, uint64_t epoch);
  // Goes on reading at `offset` in `epoch`.
  void seek(int64_t offset, uint64_t epoch);
  // Ends the thread (the target must meanwhile refuse or stop waiting in
  // feed()), joins it and closes the file.
  void stop();
  // Whether the caller is the feeder's thread.
  bool on_thread() const;

 private:
  void run(SembraFeedTarget* target, int index, uint64_t epoch);

  SembraFilePtr file_;
  int64_t size_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool quit_ = false;
  bool at_end_ = false;
  bool seek_pending_ = false;
  int64_t seek_offset_ = 0;
  uint64_t seek_epoch_ = 0;
  std::thread thread_;
  std::thread::id thread_id_;
};
