// pcm_alaw_to_aac: A-law to AAC (ADTS) with FFmpeg's own AAC encoder.
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "player/convert/convert.h"
#include "player/convert/convert_internal.h"

namespace {

// A-law uses one byte per sample, so a 160-byte chunk is 160 samples, which is 20 ms at 8000 Hz.
constexpr int kSampleRate = 8000;
constexpr int kReadChunk = 160;  // bytes of A-law per read

// Owns the encoder, the ADTS muxer and one reused frame and packet. The destructor frees whatever
// open() got to, so an early failure return leaks nothing.
struct AacWriter {
  AVCodecContext* enc = nullptr;
  AVFormatContext* out = nullptr;
  AVStream* st = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  bool headerWritten = false;

  ~AacWriter() {
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (out) {
      // The file is closed only if avio_open succeeded and finish() has not already closed it.
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
  }

  // Returns 1 on success, -1 when the output cannot be created or opened, and -2 for encoder or
  // muxer failures. The header is written here, so later calls only add packets.
  int open(const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return -2;
    enc = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    if (!enc || !frame || !pkt) return -2;
    enc->sample_rate = kSampleRate;
    // The encoder takes planar float, so encode() converts the int16 samples. With one channel,
    // plane 0 holds every sample.
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&enc->ch_layout, 1);
    enc->bit_rate = 24000;
    enc->time_base = AVRational{1, kSampleRate};
    if (avcodec_open2(enc, codec, nullptr) < 0) return -2;

    if (avformat_alloc_output_context2(&out, nullptr, "adts", path.c_str()) < 0 || !out) return -1;
    st = avformat_new_stream(out, nullptr);
    if (!st) return -2;
    if (avcodec_parameters_from_context(st->codecpar, enc) < 0) return -2;
    st->time_base = enc->time_base;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return -1;
    if (avformat_write_header(out, nullptr) < 0) return -2;
    headerWritten = true;

    frame->format = enc->sample_fmt;
    frame->sample_rate = kSampleRate;
    frame->nb_samples = enc->frame_size;  // 1024
    if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0) return -2;
    if (av_frame_get_buffer(frame, 0) < 0) return -2;
    return 1;
  }

  int frameSize() const { return enc->frame_size; }

  // Writes every packet the encoder has ready. EAGAIN (more input needed) and EOF (fully flushed)
  // both count as success.
  bool drain() {
    for (;;) {
      int r = avcodec_receive_packet(enc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      pkt->stream_index = st->index;
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      r = av_write_frame(out, pkt);
      av_packet_unref(pkt);
      if (r < 0) return false;
    }
  }

  // Encodes one frame of frameSize() samples.
  bool encode(const int16_t* samples, int64_t pts) {
    // The encoder may still hold a reference to the last frame's buffer; writing into it without
    // this call could corrupt that data.
    if (av_frame_make_writable(frame) < 0) return false;
    float* dst = reinterpret_cast<float*>(frame->data[0]);
    // Maps the int16 range onto [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
    for (int i = 0; i < frame->nb_samples; ++i) dst[i] = float(samples[i]) / 32768.0f;
    frame->pts = pts;
    if (avcodec_send_frame(enc, frame) < 0) return false;
    return drain();
  }

  bool finish() {
    // A null frame puts the encoder into flush mode, and drain() then writes its delayed packets
    // before the trailer.
    if (avcodec_send_frame(enc, nullptr) < 0) return false;
    if (!drain()) return false;
    if (av_write_trailer(out) < 0) return false;
    return avio_closep(&out->pb) >= 0;
  }
};

}  // namespace

// Returns 1 on success, including a missing or empty A-law file (the result is an empty AAC file),
// -1 when the AAC file cannot be created, -2 on encode failure and -3 on cancel.
int pcm_alaw_to_aac(const std::string& alawFile, const std::string& aacFile, int* primingSamples,
                    const ConvertCancel& cancel) {
  if (primingSamples) *primingSamples = 0;
  // Created before any input is checked, so the output file exists even when there is no audio.
  FILE* aac = std::fopen(aacFile.c_str(), "wb");  // created or emptied
  if (!aac) return -1;
  std::fclose(aac);

  FILE* in = std::fopen(alawFile.c_str(), "rb");
  if (!in) return 1;  // without an A-law file the conversion goes on without audio

  uint8_t chunk[kReadChunk];
  int16_t decoded[kReadChunk];
  size_t n = std::fread(chunk, 1, sizeof chunk, in);
  if (n == 0) {
    std::fclose(in);
    return 1;  // no audio: an empty AAC file
  }

  AacWriter w;
  int r = w.open(aacFile);
  if (r != 1) {
    std::fclose(in);
    return r;
  }
  const int fs = w.frameSize();
  std::vector<int16_t> frame(size_t(fs), 0);
  // Samples pile up across reads. With a 1024-sample frame, six chunks give fill 960; the seventh
  // contributes 64 samples, the frame is encoded, and its other 96 samples start the next frame.
  int fill = 0;
  // pts counts samples, which matches the 1/8000 time base.
  int64_t pts = 0;
  bool ok = true;
  bool cancelled = false;
  while (n > 0 && ok) {
    // Cancellation is checked once per chunk.
    if (cancel && cancel()) {
      cancelled = true;
      break;
    }
    alaw_to_pcm16(decoded, chunk, int(n));
    size_t used = 0;
    while (used < n && ok) {
      const size_t take = std::min(n - used, size_t(fs - fill));
      std::copy(decoded + used, decoded + used + take, frame.begin() + fill);
      fill += int(take);
      used += take;
      if (fill == fs) {
        ok = w.encode(frame.data(), pts);
        pts += fs;
        fill = 0;
      }
    }
    n = std::fread(chunk, 1, sizeof chunk, in);
  }
  // A read error ends the loop like end of file; ferror tells the two apart.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // On cancel no trailer is written; the writer's destructor only closes the partial file.
  if (cancelled) return -3;
  if (ok && fill > 0) {
    // The last partial frame, padded with silence.
    std::fill(frame.begin() + fill, frame.end(), int16_t(0));
    ok = w.encode(frame.data(), pts);
  }
  if (ok) ok = w.finish();
  if (!ok) return -2;
  // Read after finish() while the encoder still exists, so the caller can trim the encoder's
  // leading padding.
  if (primingSamples) *primingSamples = w.enc->initial_padding;
  return 1;
}
