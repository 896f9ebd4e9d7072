// Helpers shared by the Sembra test suites.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/sembra/audio.h"
#include "platform/sembra/clock.h"
#include "platform/sembra/library.h"
#include "platform/sembra/video_surface.h"
#include "base/stream/frame_parser.h"
#include "platform/streamwriter/stream_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace sembra_test {

inline std::vector<uint8_t> make_stream(streamwriter::Codec codec, int seconds, bool audio = true,
                                        bool marker = false, int width = 176, int height = 144,
                                        int rate = 25) {
  streamwriter::Options o;
  o.width = width;
  o.height = height;
  o.frameRate = rate;
  o.durationSeconds = seconds;
  o.codec = codec;
  o.audio = audio;
  o.movingMarker = marker;
  o.startTime = vyr_time_make(21, 2, 2, 12, 0, 0);
  std::vector<uint8_t> bytes;
  std::string err;
  EXPECT_TRUE(streamwriter::writeStream(o, &bytes, &err)) << err;
  return bytes;
}

// The picture time of 2021-02-02 12:00:00 + s on the recorder's clock.
inline uint32_t noon_plus(int s) { return uint32_t(vyr_time_to_epoch(vyr_time_make(21, 2, 2, 12, 0, 0)) + s); }

struct ParsedFrame {
  streamfmt::FrameHeader header;
  std::vector<uint8_t> bytes;
};

inline std::vector<ParsedFrame> parse_all(const std::vector<uint8_t>& stream) {
  streamfmt::FrameParser p;
  p.push(stream.data(), stream.size());
  std::vector<ParsedFrame> out;
  streamfmt::Frame f;
  while (p.next(&f)) out.push_back({f.header, std::vector<uint8_t>(f.data, f.data + f.size)});
  return out;
}

inline size_t count_video(const std::vector<uint8_t>& stream) {
  size_t n = 0;
  for (const auto& f : parse_all(stream)) n += f.header.isVideo();
  return n;
}

// The stream with what a recording must leave out in front of it: a
// dependent video frame, an audio frame and noise.
inline std::vector<uint8_t> with_lead_in(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> fed;
  const std::vector<ParsedFrame> frames = parse_all(stream);
  for (const bool video : {true, false}) {
    for (const ParsedFrame& f : frames) {
      if (video ? f.header.isVideo() && !f.header.isKey() : f.header.isAudio()) {
        fed.insert(fed.end(), f.bytes.begin(), f.bytes.end());
        break;
      }
    }
  }
  const uint8_t noise[] = {0x12, 0x00, 0x00, 0x07, 0x99, 0x00, 0x01, 0x33};
  fed.insert(fed.end(), std::begin(noise), std::end(noise));
  fed.insert(fed.end(), stream.begin(), stream.end());
  return fed;
}

using orvane_test::read_file;
using orvane_test::TempDir;
using orvane_test::write_file;

// A file opened for the port's writers as the programs open one (made new,
// for writing); closed with the object. fd() is -1 when it could not be made.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path, int flags = O_WRONLY | O_CREAT | O_TRUNC)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A library on a fake clock with a null audio sink.
struct Rig {
  std::shared_ptr<SembraFakeClock> clock = std::make_shared<SembraFakeClock>();
  std::shared_ptr<SembraNullAudioSink> audio = std::make_shared<SembraNullAudioSink>(true);
  std::unique_ptr<SembraLibrary> lib = std::make_unique<SembraLibrary>(clock, audio);

  SembraPort& port(int i) { return *lib->port(i); }

  // Pushes everything, in blocks; every refusal moves the clock one frame on
  // and waits for the port to deal with it.
  void push_all(int port_index, const std::vector<uint8_t>& bytes, size_t block = 32768,
                int64_t step_us = 40000) {
    size_t off = 0;
    while (off < bytes.size()) {
      const size_t n = std::min(block, bytes.size() - off);
      if (lib->input_data(port_index, bytes.data() + off, int(n)) != 0) {
        off += n;
        continue;
      }
      const uint64_t e = port(port_index).idle_count();
      clock->advance(step_us);
      ASSERT_TRUE(port(port_index).wait_idle(e));
    }
  }

  // Moves the clock a frame at a time until the port has shown everything.
  // Returns false when that did not happen within max_steps.
  bool play_out(int port_index, int64_t step_us = 40000, int max_steps = 100000) {
    for (int i = 0; i < max_steps; ++i) {
      if (!port(port_index).wait_until_idle()) return false;
      if (lib->buffered_bytes(port_index) == 0 && lib->buffered_count(port_index, 3) == 0) return true;
      const uint64_t e = port(port_index).idle_count();
      clock->advance(step_us);
      if (!port(port_index).wait_idle(e)) return false;
    }
    return false;
  }
};

inline void open_stream(SembraLibrary& lib, int port, VideoSurface* surface, int display_buffers = 1) {
  const uint8_t header = 0;
  ASSERT_EQ(lib.set_stream_mode(port, 2), 1);
  ASSERT_EQ(lib.init_library(), 1);
  ASSERT_EQ(lib.open_stream(port, &header, 1, kSembraStreamBufferSize), 1);
  ASSERT_EQ(lib.set_display_buffers(port, display_buffers), 1);
  ASSERT_EQ(lib.play(port, surface), 1);
}

}  // namespace sembra_test
