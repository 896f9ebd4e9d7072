// remux_to_container: video and audio files into MP4 (or the output's container).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "player/convert/convert.h"
#include "player/convert/convert_internal.h"

namespace convert_detail {

// Reads the environment on every call; an unset variable, "" and "0" all mean off.
bool tracing() {
  const char* v = std::getenv("ORVANE_CONVERT_TRACE");
  return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

void debugOutput(const char* text) {
  if (tracing()) std::fputs(text, stderr);
}

// Flushes after every text so the printed lines keep their order with other output.
void print(bool always, const char* fmt, ...) {
  if (!always && !tracing()) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

}  // namespace convert_detail

using convert_detail::print;

namespace {

// One opened input file and the read state of the one stream taken from it; the write loop
// compares the two inputs' lastTs to choose which to read next, and the destructor closes the
// context on every early return.
struct Input {
  AVFormatContext* ctx = nullptr;
  int streamIndex = -1;      // the chosen input stream
  int outIndex = -1;         // its output stream
  int64_t lastTs = 0;        // last pts, in the input stream's time base
  int64_t counter = 0;       // packets given time stamps (one counter per input)
  int64_t shift = 0;         // added to pts and dts (audio priming), input time base
  // Set at end of file, on a read error, or at once when there is no audio stream to take.
  bool done = false;

  ~Input() {
    if (ctx) avformat_close_input(&ctx);
  }
  // Valid only once addStream has set streamIndex.
  AVStream* stream() const { return ctx->streams[streamIndex]; }
};

// FFmpeg's interrupt callback over the caller's cancel check: FFmpeg asks it
// while it reads, so a cancel also ends the probe of an input.
int interrupted(void* cancel) {
  // opaque is the caller's ConvertCancel, which must outlive the context; a non-zero return makes
  // FFmpeg's blocking reads fail with AVERROR_EXIT.
  const ConvertCancel& c = *static_cast<const ConvertCancel*>(cancel);
  return c && c() ? 1 : 0;
}

int openInput(Input* in, const std::string& name, const ConvertCancel& cancel) {
  in->ctx = avformat_alloc_context();
  if (!in->ctx) return AVERROR(ENOMEM);
  in->ctx->interrupt_callback.callback = interrupted;
  // Set before avformat_open_input so that the open and the probe can be interrupted too.
  in->ctx->interrupt_callback.opaque = const_cast<ConvertCancel*>(&cancel);
  // On failure avformat_open_input frees the context and sets in->ctx to null, so the destructor
  // has nothing left to close.
  int r = avformat_open_input(&in->ctx, name.c_str(), nullptr, nullptr);
  if (r < 0) {
    print(true, "Could not open input file.");
    return r;
  }
  r = avformat_find_stream_info(in->ctx, nullptr);
  if (r < 0) {
    print(true, "Failed to retrieve input stream information");
    return r;
  }
  return 0;
}

// Creates the output stream for one input stream (parameters copied).
int addStream(AVFormatContext* out, Input* in, int index) {
  AVStream* ist = in->ctx->streams[index];
  AVStream* ost = avformat_new_stream(out, nullptr);
  if (!ost) {
    print(true, "Failed allocating output stream\n");
    return AVERROR_UNKNOWN;
  }
  in->streamIndex = index;
  in->outIndex = ost->index;
  int r = avcodec_parameters_copy(ost->codecpar, ist->codecpar);
  if (r < 0) {
    print(true, "Failed to copy context from input to output stream codec context\n");
    return r;
  }
  // A zero tag lets the output muxer choose its own tag for the codec instead of keeping the input
  // format's.
  ost->codecpar->codec_tag = 0;
  // Only a request: avformat_write_header may change it, which is why every packet is rescaled to
  // ost->time_base when it is written.
  ost->time_base = ist->time_base;
  ost->r_frame_rate = ist->r_frame_rate;
  // The average rate also takes r_frame_rate, which the caller may have replaced with the
  // recorder's rate.
  ost->avg_frame_rate = ist->r_frame_rate;
  return 0;
}

}  // namespace

int remux_to_container(const std::string& videoFile, const std::string& audioFile, const std::string& output,
                       int* frameRate, int audioPrimingSamples, const ConvertCancel& cancel) {
  auto cancelled = [&] { return cancel && cancel(); };
  if (videoFile.empty()) return -1;
  const bool useAudio = !audioFile.empty();
  int rate = frameRate ? *frameRate : 0;
  // e.g. 50 becomes 0 and is written back, so the caller sees that no rate was used.
  if (rate < 1 || rate > 30) rate = 0;
  if (frameRate) *frameRate = rate;

  Input video, audio;
  int r = openInput(&video, videoFile, cancel);
  // An open that failed while the check says stop counts as a cancel, since the interrupt is what
  // ended the probe.
  if (r < 0) return cancelled() ? AVERROR_EXIT : r;
  if (useAudio) {
    r = openInput(&audio, audioFile, cancel);
    if (r < 0) return cancelled() ? AVERROR_EXIT : r;
  }
  if (convert_detail::tracing()) {
    print(false, "===========Input Information==========\n");
    av_dump_format(video.ctx, 0, videoFile.c_str(), 0);
    if (useAudio) av_dump_format(audio.ctx, 0, audioFile.c_str(), 0);
    print(false, "======================================\n");
  }

  AVFormatContext* out = nullptr;
  // The container comes from the output's name; an unknown extension leaves out null.
  avformat_alloc_output_context2(&out, nullptr, nullptr, output.c_str());
  if (!out) {
    print(true, "Could not create output context\n");
    return AVERROR_UNKNOWN;
  }
  // Closes the output file and frees the context on every return below, cancel and write failures
  // included; it never writes a trailer.
  struct OutGuard {
    AVFormatContext* ctx;
    ~OutGuard() {
      if (ctx) {
        if (!(ctx->oformat->flags & AVFMT_NOFILE) && ctx->pb) avio_closep(&ctx->pb);
        avformat_free_context(ctx);
      }
    }
  } guard{out};

  print(false, "ifmt_ctx_v->nb_streams=%d\n", int(video.ctx->nb_streams));
  for (unsigned i = 0; i < video.ctx->nb_streams; ++i) {
    AVStream* ist = video.ctx->streams[i];
    // A rate of 1..30 replaces the probed rate before addStream copies it; each stream is added in
    // turn, so the last one is the stream whose packets are read.
    if (rate != 0) ist->r_frame_rate = AVRational{rate, 1};
    r = addStream(out, &video, int(i));
    if (r < 0) return r;
  }
  // A video file with no streams leaves streamIndex at -1.
  if (video.streamIndex < 0) return -1;
  if (useAudio) {
    for (unsigned i = 0; i < audio.ctx->nb_streams; ++i) {
      if (audio.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        r = addStream(out, &audio, int(i));
        if (r < 0) return r;
        // Only the first audio stream of the audio file is taken.
        break;
      }
    }
    if (audio.streamIndex < 0) {
      audio.done = true;  // nothing to take from it
    } else if (audioPrimingSamples > 0) {
      const AVStream* as = audio.stream();
      const int sr = as->codecpar->sample_rate > 0 ? as->codecpar->sample_rate : 8000;
      // Moves the audio earlier by the priming: 1024 samples at 8000 Hz give -1024 in a 1/8000
      // base and -11520 in a 1/90000 base.
      audio.shift = -av_rescale_q(audioPrimingSamples, AVRational{1, sr}, as->time_base);
    }
  } else {
    audio.done = true;
  }
  if (convert_detail::tracing()) {
    print(false, "==========Output Information==========\n");
    av_dump_format(out, 0, output.c_str(), 1);
    print(false, "======================================\n");
  }

  if (!(out->oformat->flags & AVFMT_NOFILE)) {
    r = avio_open(&out->pb, output.c_str(), AVIO_FLAG_READ_WRITE);
    if (r < 0 || !out->pb) {
      print(true, "Could not open output file '%s'", output.c_str());
      return r < 0 ? r : -1;
    }
  }
  r = avformat_write_header(out, nullptr);
  if (r < 0) {
    char text[500];
    av_strerror(r, text, sizeof text - 1);
    print(true, "Error occurred when opening output file\n");
    return r;
  }

  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return AVERROR(ENOMEM);
  // Stays 1 unless a cancel, a write error, the trailer or the close replaces it.
  int result = 1;
  for (;;) {
    if (cancelled()) {
      result = AVERROR_EXIT;
      break;
    }
    Input* in;
    // Reads whichever input is behind: audio when the video's last pts is later, video on ties;
    // once one input is done the other runs to its end.
    if (!audio.done && (video.done || av_compare_ts(video.lastTs, video.stream()->time_base, audio.lastTs,
                                                    audio.stream()->time_base) > 0)) {
      in = &audio;
    } else if (!video.done) {
      in = &video;
    } else {
      break;
    }
    // The next packet of the chosen stream.
    bool got = false;
    // Packets of other streams in the same file are dropped; the loop ends on end of file, an
    // error or an interrupt.
    while ((r = av_read_frame(in->ctx, pkt)) >= 0) {
      if (in == &video) {
        print(false, "stream_index==%d,pkt.stream_index==%d,videoindex_v=%d\n", video.outIndex, pkt->stream_index,
              video.streamIndex);
      }
      if (pkt->stream_index == in->streamIndex) {
        got = true;
        break;
      }
      av_packet_unref(pkt);
    }
    if (!got) {
      // An interrupt during the read ends the remux as a cancel instead of only marking this input
      // done.
      if (r == AVERROR_EXIT) {
        result = r;  // cancelled while reading
        break;
      }
      // Any other read error ends only this input and leaves result unchanged.
      if (r != AVERROR_EOF) print(true, "Read error on input %s\n", in == &video ? "video" : "audio");
      in->done = true;
      continue;
    }
    AVStream* ist = in->stream();
    AVStream* ost = out->streams[in->outIndex];
    // Raw streams carry no time stamps: at 25 fps in a 1/90000 base frameTime is 40000 µs, so
    // packet n gets pts n*3600 and duration 3600.
    if (pkt->pts == AV_NOPTS_VALUE) {
      // 1/rate apart, counted per input.
      const double fps = av_q2d(ist->r_frame_rate);
      const double tb = av_q2d(ist->time_base);
      // Without a rate or a time base the packet stays without pts and the counter does not
      // advance.
      if (fps > 0 && tb > 0) {
        const double frameTime = 1000000.0 / fps;  // microseconds
        if (in == &video) print(false, "frame_index==%d\n", int(in->counter));
        pkt->pts = int64_t(double(in->counter) * frameTime / (tb * 1000000.0));
        pkt->dts = pkt->pts;
        pkt->duration = int64_t(frameTime / (tb * 1000000.0));
        ++in->counter;
      }
    }
    // Taken before the shift, so the choice between inputs compares unshifted times.
    if (pkt->pts != AV_NOPTS_VALUE) in->lastTs = pkt->pts;
    if (in->shift != 0) {
      // With priming the first audio times become negative.
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += in->shift;
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += in->shift;
    }
    pkt->pts = av_rescale_q_rnd(pkt->pts, ist->time_base, ost->time_base,
                                AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    pkt->dts = av_rescale_q_rnd(pkt->dts, ist->time_base, ost->time_base,
                                AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    pkt->duration = av_rescale_q(pkt->duration, ist->time_base, ost->time_base);
    // -1 marks the position as unknown; a byte offset in the input means nothing in the output.
    pkt->pos = -1;
    pkt->stream_index = in->outIndex;
    print(false, "Write 1 Packet. size:%5d\tpts:%lld\n", pkt->size, static_cast<long long>(pkt->pts));
    // The muxer orders packets of both streams by dts before writing; it leaves pkt blank, and the
    // unref keeps it ready for the next read either way.
    r = av_interleaved_write_frame(out, pkt);
    av_packet_unref(pkt);
    if (r < 0) {
      print(true, "Error muxing packet\n");
      result = r;
      break;
    }
  }
  av_packet_free(&pkt);
  if (result == AVERROR_EXIT) return result;  // cancelled: the caller removes the output

  r = av_write_trailer(out);
  // The first failure is kept: a trailer or close error is reported only when the loop itself
  // succeeded.
  if (r < 0 && result == 1) result = r;
  if (!(out->oformat->flags & AVFMT_NOFILE) && out->pb) {
    // avio_closep flushes the last buffered bytes, so its failure can mean an incomplete file.
    r = avio_closep(&out->pb);
    if (r < 0 && result == 1) result = r;
  }
  if (result != 1) print(true, "Error occurred.\n");
  return result;
}
