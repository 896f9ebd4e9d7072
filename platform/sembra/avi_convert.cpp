/*
 * Converts a recorder-stream file to AVI in two passes over the same FILE. The first pass finds
 * the first key frame with a recognised codec, its rate, and whether A-law audio follows it;
 * decoding that frame alone gives the picture size. After the streams and the header are written,
 * the second pass restarts at offset 0 and copies video and A-law frames from the key frame's
 * offset on as packets, unchanged.
 */
#include "platform/sembra/avi_convert.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/sembra/decoder.h"
#include "platform/sembra/file_feeder.h"
#include "base/stream/frame_parser.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr size_t kBlock = 65536;

struct OutputCloser {
  void operator()(AVFormatContext* oc) const {
    if (oc == nullptr) return;
    if (oc->pb != nullptr && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

// Reads the whole file through the shared parser, frame by frame.
class FrameReader {
 public:
  FrameReader(std::FILE* f, const std::atomic<bool>* cancel) : f_(f), cancel_(cancel), buf_(kBlock) {}
  // False at the end of the file (or on a cancel).
  bool next(streamfmt::Frame* out) {
    // Frames the parser already holds come out before the cancel flag is checked. A read of 0
    // bytes, at the end of the file or on an error, ends the loop.
    for (;;) {
      if (parser_.next(out)) return true;
      if (cancel_ != nullptr && cancel_->load()) return false;
      const size_t n = std::fread(buf_.data(), 1, buf_.size(), f_);
      if (n == 0) return false;
      read_ += n;
      parser_.push(buf_.data(), n);
    }
  }
  uint64_t bytes_read() const { return read_; }

 private:
  std::FILE* f_;
  const std::atomic<bool>* cancel_;
  std::vector<uint8_t> buf_;
  streamfmt::FrameParser parser_;
  uint64_t read_ = 0;
};

bool fail(SembraAviResult* r, const char* what) {
  r->ok = false;
  r->error = what;
  return false;
}

}  // namespace

SembraAviResult sembra_convert_stream_to_avi(const std::string& source, const std::string& destination,
                                             const std::function<void(uint32_t, uint32_t)>& progress,
                                             const std::atomic<bool>* cancel) {
  SembraAviResult result;
  auto failed = [&](const char* what) {
    fail(&result, what);
    return result;
  };
  auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

  SembraFilePtr in(std::fopen(source.c_str(), "rb"));
  if (!in) return failed("cannot open the source");
  if (fseeko(in.get(), 0, SEEK_END) != 0) return failed("cannot size the source");
  const int64_t size = ftello(in.get());
  if (size <= 0 || fseeko(in.get(), 0, SEEK_SET) != 0) return failed("empty source");
  // Shifts the size down until it fits in 32 bits. A 6 GiB file (6442450944 bytes) needs shift 1,
  // giving a total of 3221225472 units of 2 bytes; files under 4 GiB keep shift 0 and count bytes.
  int shift = 0;
  while ((size >> shift) > int64_t(UINT32_MAX)) ++shift;
  const uint32_t total = uint32_t(size >> shift);
  auto report = [&](uint64_t pos) {
    if (!progress) return;
    uint32_t p = uint32_t(int64_t(pos) >> shift);
    // Clamped below total, so only the final call after success reports (total, total).
    if (p >= total) p = total - 1;
    progress(p, total);
  };
  report(0);

  // Pass 1: the first decodable key frame (codec, rate, size) and whether
  // A-law audio follows it.
  streamfmt::VideoCodec codec = streamfmt::VideoCodec::Unknown;
  int rate = 25;
  bool has_audio = false;
  std::vector<uint8_t> first_key;
  uint64_t first_offset = 0;
  {
    // Frames before the first recognised key frame are skipped. After it, the scan stops at the
    // first non-empty A-law audio frame, so only a file without such audio is read to its end
    // here.
    FrameReader reader(in.get(), cancel);
    streamfmt::Frame f;
    while (reader.next(&f)) {
      if (codec == streamfmt::VideoCodec::Unknown) {
        if (!f.isKey()) continue;
        codec = streamfmt::detectVideoCodec(f.payload, f.payloadSize);
        if (codec == streamfmt::VideoCodec::Unknown) continue;
        rate = f.header.key.frameRate != 0 ? f.header.key.frameRate : 25;
        first_key.assign(f.payload, f.payload + f.payloadSize);
        first_offset = f.streamOffset;
      } else if (f.isAudio() && f.header.audio.codec == streamfmt::kAudioCodecAlaw && f.payloadSize > 0) {
        has_audio = true;
        break;
      }
    }
    // next() returns false both at the end and on a cancel, so the flag is checked again here.
    if (cancelled()) return failed("cancelled");
  }
  if (codec == streamfmt::VideoCodec::Unknown) return failed("no key frame");

  int width = 0;
  int height = 0;
  {
    // A fresh decoder sees only the first key frame, and drain pushes out a picture the decoder
    // may still hold. A decoder that fails to open leaves out empty, which ends in the failure
    // below.
    SembraVideoDecoder dec;
    std::vector<SembraDecoded> out;
    if (dec.open(codec)) {
      dec.decode(first_key.data(), first_key.size(), true, 0, &out);
      dec.drain(&out);
    }
    if (!out.empty()) {
      width = out.front().frame->width;
      height = out.front().frame->height;
    }
  }
  if (width <= 0 || height <= 0) return failed("the first key frame does not decode");
  result.width = width;
  result.height = height;
  result.rate = rate;

  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "avi", destination.c_str()) < 0 || raw == nullptr) {
    return failed("cannot create the AVI context");
  }
  OutputPtr oc(raw);
  AVStream* vs = avformat_new_stream(oc.get(), nullptr);
  if (vs == nullptr) return failed("cannot add the video stream");
  vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  // Only H265 maps to HEVC; every other recognised codec is written as H.264.
  vs->codecpar->codec_id = codec == streamfmt::VideoCodec::H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  // The AVI muxer knows no tag of its own for H.265.
  vs->codecpar->codec_tag =
      codec == streamfmt::VideoCodec::H265 ? MKTAG('H', 'E', 'V', 'C') : MKTAG('H', '2', '6', '4');
  vs->codecpar->width = width;
  vs->codecpar->height = height;
  vs->codecpar->format = AV_PIX_FMT_YUV420P;
  // The muxer may change these time bases when it writes the header, which is why each packet's
  // times are rescaled from their own base below.
  vs->time_base = AVRational{1, rate};
  vs->avg_frame_rate = AVRational{rate, 1};
  vs->r_frame_rate = AVRational{rate, 1};
  AVStream* as = nullptr;
  // The audio stream is added only when pass 1 saw A-law audio. At one byte per sample, 8000
  // samples/s make 64000 bit/s with a block_align of 1.
  if (has_audio) {
    as = avformat_new_stream(oc.get(), nullptr);
    if (as == nullptr) return failed("cannot add the audio stream");
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = AV_CODEC_ID_PCM_ALAW;
    as->codecpar->sample_rate = 8000;
    av_channel_layout_default(&as->codecpar->ch_layout, 1);
    as->codecpar->bits_per_coded_sample = 8;
    as->codecpar->block_align = 1;
    as->codecpar->bit_rate = 64000;
    as->time_base = AVRational{1, 8000};
  }
  auto remove_output = [&] {
    oc.reset();
    std::remove(destination.c_str());
  };
  if (avio_open(&oc->pb, destination.c_str(), AVIO_FLAG_WRITE) < 0) {
    oc.reset();
    return failed("cannot open the destination");
  }
  if (avformat_write_header(oc.get(), nullptr) < 0) {
    remove_output();
    return failed("cannot write the AVI header");
  }

  // Pass 2: every frame from the first key frame on.
  if (fseeko(in.get(), 0, SEEK_SET) != 0) {
    remove_output();
    return failed("cannot read the source again");
  }
  SembraPacketPtr pkt(av_packet_alloc());
  if (!pkt) {
    remove_output();
    return failed("out of memory");
  }
  FrameReader reader(in.get(), cancel);
  streamfmt::Frame f;
  int64_t video_index = 0;
  int64_t audio_samples = 0;
  uint64_t last_report = 0;
  bool ok = true;
  while (ok && reader.next(&f)) {
    // Pass 2 reads from offset 0 again, so everything before the first key frame's offset is
    // dropped here, audio included.
    if (f.streamOffset < first_offset) continue;
    AVStream* st = nullptr;
    int64_t pts = 0;
    int64_t duration = 0;
    AVRational tb{1, 1};
    if (f.isVideo()) {
      st = vs;
      // Video times are frame counts in units of 1/rate: the fifth frame gets pts 4 and lasts 1,
      // which is 160 ms at 25 frames per second.
      pts = video_index++;
      duration = 1;
      tb = AVRational{1, rate};
      ++result.video_frames;
    } else if (as != nullptr && f.header.audio.codec == streamfmt::kAudioCodecAlaw && f.payloadSize > 0) {
      st = as;
      // Audio times count samples, one per A-law byte: frames of 320 bytes get pts 0, 320 and 640,
      // that is 0, 40 and 80 ms.
      pts = audio_samples;
      duration = int64_t(f.payloadSize);
      audio_samples += duration;
      tb = AVRational{1, 8000};
      ++result.audio_frames;
      result.audio_bytes += f.payloadSize;
    } else {
      continue;
    }
    if (av_new_packet(pkt.get(), int(f.payloadSize)) < 0) {
      ok = fail(&result, "out of memory");
      break;
    }
    std::memcpy(pkt->data, f.payload, f.payloadSize);
    pkt->stream_index = st->index;
    pkt->pts = av_rescale_q(pts, tb, st->time_base);
    pkt->dts = pkt->pts;
    pkt->duration = av_rescale_q(duration, tb, st->time_base);
    if (f.isKey()) pkt->flags |= AV_PKT_FLAG_KEY;
    if (st == as) pkt->flags |= AV_PKT_FLAG_KEY;
    const int r = av_interleaved_write_frame(oc.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (r < 0) {
      ok = fail(&result, "a packet was not written");
      break;
    }
    if (reader.bytes_read() - last_report >= 256 * 1024) {
      last_report = reader.bytes_read();
      report(last_report);
    }
  }
  // These checks run in order and stop at the first failure; ferror separates a read error from
  // the end of the file.
  if (ok && cancelled()) ok = fail(&result, "cancelled");
  if (ok && std::ferror(in.get())) ok = fail(&result, "the source could not be read");
  if (ok && av_write_trailer(oc.get()) < 0) ok = fail(&result, "the AVI trailer was not written");
  if (ok && avio_closep(&oc->pb) < 0) ok = fail(&result, "the AVI file was not closed cleanly");
  if (!ok) {
    remove_output();
    return result;
  }
  oc.reset();
  result.ok = true;
  if (progress) progress(total, total);
  return result;
}
