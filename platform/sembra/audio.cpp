/*
 * Decodes A-law bytes to 16-bit samples and provides two sinks for them. The null sink counts
 * samples per port under a mutex and keeps them when asked to. The Qt sink pushes samples into a
 * bounded queue, which a QAudioOutput on its own thread drains through a sequential pull device
 * that pads with silence. sembra_make_audio_sink picks the Qt sink only when a QCoreApplication
 * exists and the default device accepts 8000 Hz mono 16-bit PCM.
 */
#include "platform/sembra/audio.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "platform/post/post_queued.h"

// Segment 0 is linear in steps of 16, and each higher segment adds 0x108 and doubles the step. For
// example, 0xAA gives x = 0xFF, segment 7 and mantissa 15, so (240 + 264) << 6 = 32256, the top of
// the range.
int16_t sembra_alaw_sample(uint8_t byte) {
  const int x = byte ^ 0x55;
  const int mantissa = x & 0x0F;
  const int segment = (x >> 4) & 0x07;
  int value = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 0x108) << (segment - 1);
  return int16_t((x & 0x80) ? value : -value);
}

// The 256 results are computed once, on the first call (static initialization is thread-safe), and
// each byte then becomes one table lookup; out must have room for n samples.
void sembra_alaw_decode(const uint8_t* in, size_t n, int16_t* out) {
  static const auto table = [] {
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = sembra_alaw_sample(uint8_t(i));
    return t;
  }();
  for (size_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

void SembraNullAudioSink::write(int port, const int16_t* samples, size_t n) {
  std::lock_guard<std::mutex> g(mutex_);
  per_port_[port] += n;
  if (keep_) samples_.insert(samples_.end(), samples, samples + n);
}

void SembraNullAudioSink::flush() {
  std::lock_guard<std::mutex> g(mutex_);
  ++flushes_;
}

uint64_t SembraNullAudioSink::samples_written(int port) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = per_port_.find(port);
  return it == per_port_.end() ? 0 : it->second;
}

uint64_t SembraNullAudioSink::total_written() const {
  std::lock_guard<std::mutex> g(mutex_);
  uint64_t t = 0;
  for (const auto& kv : per_port_) t += kv.second;
  return t;
}

std::vector<int16_t> SembraNullAudioSink::samples() const {
  std::lock_guard<std::mutex> g(mutex_);
  return samples_;
}

uint64_t SembraNullAudioSink::flushes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return flushes_;
}

namespace {

// Samples waiting for the output, at most two seconds of them.
class SampleQueue {
 public:
  // Keeps the newest 2 * 8000 = 16000 samples (two seconds). With 16000 queued, pushing 800 more
  // erases the 800 oldest, so a stalled output loses old sound rather than growing without bound.
  void push(const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> g(mutex_);
    q_.insert(q_.end(), s, s + n);
    const size_t max = 2 * kSembraAudioRate;
    if (q_.size() > max) q_.erase(q_.begin(), q_.begin() + std::ptrdiff_t(q_.size() - max));
  }
  // Fills out with queued samples and silence after them.
  void pull(int16_t* out, size_t n) {
    std::lock_guard<std::mutex> g(mutex_);
    // For example, 1600 samples wanted with 500 queued copies the 500, empties the queue and
    // writes 1100 zeros, so the output never starves.
    const size_t k = std::min(n, q_.size());
    std::copy(q_.begin(), q_.begin() + std::ptrdiff_t(k), out);
    q_.erase(q_.begin(), q_.begin() + std::ptrdiff_t(k));
    std::fill(out + k, out + n, int16_t(0));
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    q_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<int16_t> q_;
};

// The device that QAudioOutput pulls from (its own thread).
class PullDevice : public QIODevice {
 public:
  explicit PullDevice(SampleQueue* q) : q_(q) {}
  bool isSequential() const override { return true; }
  // Always claims 3200 bytes, one 200 ms output buffer, beyond what QIODevice itself buffers;
  // since pull pads with silence, such a read can always be satisfied.
  qint64 bytesAvailable() const override { return 3200 + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxlen) override {
    // Reads whole 16-bit samples only: a maxlen of 7 reads 3 samples and returns 6 bytes.
    const size_t n = size_t(maxlen) / 2;
    if (n == 0) return 0;
    std::vector<int16_t> tmp(n);
    q_->pull(tmp.data(), n);
    std::memcpy(data, tmp.data(), n * 2);
    return qint64(n * 2);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  SampleQueue* q_;
};

class QtAudioSink : public SembraAudioSink {
 public:
  // The thread starts first and the context object moves to it, so the lambda run through
  // RunQueuedBlocking creates the device and the QAudioOutput there. The format repeats the one
  // that sembra_make_audio_sink checked.
  explicit QtAudioSink(const QAudioDeviceInfo& device) {
    thread_.setObjectName(QStringLiteral("sembra-audio"));
    thread_.start();
    context_ = std::make_unique<QObject>();
    context_->moveToThread(&thread_);
    QAudioFormat format;
    format.setSampleRate(kSembraAudioRate);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    RunQueuedBlocking(context_.get(), [this, device, format]() {
      device_ = std::make_unique<PullDevice>(&queue_);
      device_->open(QIODevice::ReadOnly);
      output_ = std::make_unique<QAudioOutput>(device, format);
      // 1600 samples of 2 bytes make 3200 bytes, which matches what PullDevice reports as
      // available.
      output_->setBufferSize(kSembraAudioRate / 5 * 2);  // 200 ms
      output_->start(device_.get());
    });
  }

  // The three objects live in thread_ and are deleted there, output first.
  ~QtAudioSink() override {
    RunQueuedBlocking(context_.get(), [this]() {
      if (output_ != nullptr) output_->stop();
      output_.reset();
      device_.reset();
      context_.reset();
    });
    thread_.quit();
    thread_.wait();
  }

  bool is_null() const override { return false; }
  void write(int, const int16_t* samples, size_t n) override { queue_.push(samples, n); }
  void flush() override { queue_.clear(); }

 private:
  QThread thread_;
  std::unique_ptr<QObject> context_;  // lives in thread_
  std::unique_ptr<PullDevice> device_;
  std::unique_ptr<QAudioOutput> output_;
  SampleQueue queue_;
};

}  // namespace

std::unique_ptr<SembraAudioSink> sembra_make_audio_sink() {
  if (QCoreApplication::instance() == nullptr) return std::make_unique<SembraNullAudioSink>();
  const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
  if (device.isNull()) return std::make_unique<SembraNullAudioSink>();
  QAudioFormat format;
  format.setSampleRate(kSembraAudioRate);
  format.setChannelCount(1);
  format.setSampleSize(16);
  format.setCodec(QStringLiteral("audio/pcm"));
  format.setByteOrder(QAudioFormat::LittleEndian);
  format.setSampleType(QAudioFormat::SignedInt);
  if (!device.isFormatSupported(format)) return std::make_unique<SembraNullAudioSink>();
  return std::make_unique<QtAudioSink>(device);
}
