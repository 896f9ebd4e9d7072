// The sound of a port: its A-law blocks decoded to 16-bit samples and
// written to the library's audio sink, while this port is the one heard and
// plays forward at normal speed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sembra/audio.h"

class SembraSoundOutput {
 public:
  // heard_port: the library's choice of the port that is heard (-1: none).
  SembraSoundOutput(int port, SembraAudioSink* sink, const std::atomic<int>& heard_port)
      : port_(port), sink_(sink), heard_port_(heard_port) {}

  // Whether this port is heard now, given that it plays forward at normal
  // speed (normal_play).
  bool audible(bool normal_play) const {
    return normal_play && sink_ != nullptr && heard_port_.load() == port_;
  }
  // Writes one block of sound (codec as in the frame header; only A-law is
  // played) to the sink. Called without the port's lock.
  void play(uint8_t codec, const std::vector<uint8_t>& payload);

 private:
  const int port_;
  SembraAudioSink* const sink_;
  const std::atomic<int>& heard_port_;
  std::vector<int16_t> pcm_;
};
