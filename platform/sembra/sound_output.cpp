/*
 * Decodes one port's A-law sound blocks into 16-bit samples and writes them to its audio sink.
 */
#include "platform/sembra/sound_output.h"

#include "base/stream/frame_header.h"

void SembraSoundOutput::play(uint8_t codec, const std::vector<uint8_t>& payload) {
  if (sink_ == nullptr || codec != streamfmt::kAudioCodecAlaw || payload.empty()) return;
  // One sample per A-law byte; pcm_ is reused from call to call, so it keeps its memory between
  // blocks.
  pcm_.resize(payload.size());
  sembra_alaw_decode(payload.data(), payload.size(), pcm_.data());
  sink_->write(port_, pcm_.data(), pcm_.size());
}
