// The file of a port in file mode, read in blocks of 32768 bytes by the
// port's worker itself whenever the bytes it holds give no complete frame:
// no thread of its own and no hand-over of blocks between threads.
//
// A seek is only noted (under the port's lock); the worker moves there
// before its next read. Not thread-safe: the port calls open() and close()
// with no worker running, everything else under its lock, except read(),
// which the worker alone calls without the lock (the port drops what it
// read when a seek came meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

struct SembraFileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using SembraFilePtr = std::unique_ptr<std::FILE, SembraFileClose>;

class SembraFileFeeder {
 public:
  static constexpr size_t kBlock = 32768;

  // Opens the file for reading, learns its size and reads from its start;
  // false when it cannot. A file opened before is closed first.
  bool open(const char* path);
  void close();
  int64_t size() const { return size_; }
  bool is_open() const { return file_ != nullptr; }

  // The next read() starts at `offset` (the last seek asked for counts).
  void seek(int64_t offset) { seek_to_ = offset; }
  // Takes the seek asked for, if any: read() moves there first.
  std::optional<int64_t> take_seek() {
    const std::optional<int64_t> s = seek_to_;
    seek_to_.reset();
    return s;
  }

  // Reads the next block (at `seek` first, when given) into block(); its
  // size, 0 at the end of the file or on a read error.
  size_t read(std::optional<int64_t> seek);
  const uint8_t* block() const { return block_.data(); }

 private:
  SembraFilePtr file_;
  int64_t size_ = 0;
  std::optional<int64_t> seek_to_;
  std::vector<uint8_t> block_;
};
