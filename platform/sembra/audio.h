// Sound of a Sembra port: G.711 A-law (8000 samples/s, mono) decoded to
// 16-bit samples and played through Qt Multimedia, or into a null sink where
// the machine has no audio output. Only one port is heard at a time: the
// library keeps the heard port, and only that port writes to the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

constexpr int kSembraAudioRate = 8000;

// ITU-T G.711 A-law to linear, range -32256..32256.
int16_t sembra_alaw_sample(uint8_t byte);
void sembra_alaw_decode(const uint8_t* in, size_t n, int16_t* out);

class SembraAudioSink {
 public:
  virtual ~SembraAudioSink() = default;
  virtual bool is_null() const = 0;
  // 8000 Hz mono samples of the heard port, in the order they are heard.
  virtual void write(int port, const int16_t* samples, size_t n) = 0;
  // Drops what is queued (the heard port changed or stopped).
  virtual void flush() = 0;
};

// Takes every sample and keeps count of them per port; keeps the samples
// themselves when asked to (tests).
class SembraNullAudioSink : public SembraAudioSink {
 public:
  explicit SembraNullAudioSink(bool keep_samples = false) : keep_(keep_samples) {}
  bool is_null() const override { return true; }
  void write(int port, const int16_t* samples, size_t n) override;
  void flush() override;

  uint64_t samples_written(int port) const;
  uint64_t total_written() const;
  std::vector<int16_t> samples() const;
  uint64_t flushes() const;

 private:
  bool keep_;
  mutable std::mutex mutex_;
  std::map<int, uint64_t> per_port_;
  std::vector<int16_t> samples_;
  uint64_t flushes_ = 0;
};

// The machine's default audio output through Qt Multimedia (QAudioOutput on
// a thread of its own), or a null sink when there is none or no
// QCoreApplication runs.
std::unique_ptr<SembraAudioSink> sembra_make_audio_sink();
