// AVI conversion of recorder-stream files on the library's background worker.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "platform/sembra/tests/sembra_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace sembra_test;

namespace {

// Each (position, total) pair the conversion reports is recorded here. The mutex is needed because
// the callback runs on the library's background worker while the test thread reads the calls.
struct Progress {
  std::mutex m;
  std::vector<std::pair<uint32_t, uint32_t>> calls;
};

// This is the callback handed to convert_to_avi, with a Progress as the user pointer. It only
// appends, so the checks below see the calls in the order they were made.
void on_progress(uint32_t position, uint32_t total, void* user) {
  auto* p = static_cast<Progress*>(user);
  std::lock_guard<std::mutex> g(p->m);
  p->calls.emplace_back(position, total);
}

// This holds what libavformat finds in the written AVI: one codec ID per stream in stream order,
// the video size and audio format, each video packet kept apart, and all audio packets joined, so
// the audio check ignores how the muxer cut it into chunks.
struct AviContent {
  std::vector<AVCodecID> codecs;
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
  std::vector<std::vector<uint8_t>> video;
  std::vector<uint8_t> audio;
  bool first_video_key = false;
};

AviContent read_avi(const std::string& path) {
  AviContent c;
  AVFormatContext* fc = nullptr;
  // If the file cannot be opened, a failure is recorded and an empty result is returned, so the
  // callers' size assertions fail instead of touching null data.
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "libavformat cannot open " << path;
    return c;
  }
  EXPECT_STREQ(fc->iformat->name, "avi");
  EXPECT_GE(avformat_find_stream_info(fc, nullptr), 0);
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVCodecParameters* par = fc->streams[i]->codecpar;
    c.codecs.push_back(par->codec_id);
    // Any stream that is not video is taken as the audio stream; if there are several streams of
    // one kind, the last one's values stay.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      c.width = par->width;
      c.height = par->height;
    } else {
      c.sample_rate = par->sample_rate;
      c.channels = par->ch_layout.nb_channels;
    }
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fc, pkt) >= 0) {
    if (fc->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Only the first video packet's key flag is kept, because the AVI must begin at a key frame.
      if (c.video.empty()) c.first_video_key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      c.video.emplace_back(pkt->data, pkt->data + pkt->size);
    } else {
      c.audio.insert(c.audio.end(), pkt->data, pkt->data + pkt->size);
    }
    // The packet is unreferenced before it is reused, so each av_read_frame starts with an empty
    // packet.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fc);
  return c;
}

// Progress as promised: (0, total) first, then below total, (total, total)
// exactly once at the end.
void expect_progress_of_success(Progress& p, uint32_t total) {
  std::lock_guard<std::mutex> g(p.m);
  // At least two calls are needed: the (0, total) start and the (total, total) end.
  ASSERT_GE(p.calls.size(), 2u);
  EXPECT_EQ(p.calls.front(), std::make_pair(0u, total));
  EXPECT_EQ(p.calls.back(), std::make_pair(total, total));
  uint32_t last = 0;
  // Every call but the last must carry the same total, stay below it and never go back. With total
  // 5000, the calls (0,5000), (1200,5000), (5000,5000) pass, but 1200 followed by 800 fails.
  for (size_t i = 0; i + 1 < p.calls.size(); ++i) {
    EXPECT_EQ(p.calls[i].second, total);
    EXPECT_LT(p.calls[i].first, total);
    EXPECT_GE(p.calls[i].first, last);
    last = p.calls[i].first;
  }
}

void expect_no_completion(Progress& p) {
  std::lock_guard<std::mutex> g(p.m);
  // A call counts as completion only when position equals a nonzero total, so (0, 0) is not taken
  // as completion.
  for (const auto& c : p.calls) EXPECT_FALSE(c.second != 0 && c.first == c.second);
}

}  // namespace

TEST(SembraAvi, ConversionReopensWithOneVideoAndOneAlawStreamAndEveryFrame) {
  struct Case {
    streamwriter::Codec codec;
    AVCodecID want;
  };
  // The same checks run for an H.264 and an H.265 recording; want is the codec ID libavformat
  // should report for each.
  for (const Case& k : {Case{streamwriter::Codec::H264, AV_CODEC_ID_H264},
                        Case{streamwriter::Codec::H265, AV_CODEC_ID_HEVC}}) {
    SCOPED_TRACE(avcodec_get_name(k.want));
    TempDir dir;
    const std::vector<uint8_t> stream = make_stream(k.codec, 3, true);
    const std::string src = dir.file("rec.h264");
    const std::string dst = dir.file("rec.avi");
    ASSERT_TRUE(write_file(src, stream));
    std::vector<std::vector<uint8_t>> video;
    std::vector<uint8_t> alaw;
    // The expected content is each frame's bytes after its header: video payloads one per packet,
    // A-law payloads joined into one buffer.
    for (const ParsedFrame& f : parse_all(stream)) {
      std::vector<uint8_t> payload(f.bytes.begin() + std::ptrdiff_t(f.header.headerSize), f.bytes.end());
      if (f.header.isVideo()) {
        video.push_back(payload);
      } else {
        alaw.insert(alaw.end(), payload.begin(), payload.end());
      }
    }

    Rig rig;
    Progress progress;
    const int id = rig.lib->convert_to_avi(src.c_str(), dst.c_str(), 2, on_progress, &progress);
    // An id above zero means the conversion started; a source that cannot be used gives 0, as the
    // failure test shows.
    ASSERT_GT(id, 0);
    ASSERT_TRUE(rig.lib->wait_conversion(id));
    // The total the progress reports is the size of the source file in bytes.
    expect_progress_of_success(progress, uint32_t(stream.size()));

    const AviContent avi = read_avi(dst);
    ASSERT_EQ(avi.codecs.size(), 2u);
    EXPECT_EQ(avi.codecs[0], k.want);
    EXPECT_EQ(avi.codecs[1], AV_CODEC_ID_PCM_ALAW);
    EXPECT_EQ(avi.width, 176);
    EXPECT_EQ(avi.height, 144);
    EXPECT_EQ(avi.sample_rate, 8000);
    EXPECT_EQ(avi.channels, 1);
    EXPECT_TRUE(avi.first_video_key);
    // There are 75 packets, three seconds at 25 pictures a second.
    ASSERT_EQ(avi.video.size(), 75u);
    EXPECT_EQ(avi.video, video);  // every frame, unchanged, in order
    EXPECT_EQ(avi.audio, alaw);
  }
}

TEST(SembraAvi, RecordingWithoutAudioGivesVideoOnlyAndLeadingFramesAreDropped) {
  TempDir dir;
  std::vector<uint8_t> stream = make_stream(streamwriter::Codec::H264, 2, false);
  // A dependent frame in front of the first key frame is not part of the AVI.
  std::vector<uint8_t> lead;
  // The first dependent frame is copied to the front, so the file opens with a frame that cannot
  // be decoded on its own.
  for (const ParsedFrame& f : parse_all(stream)) {
    if (!f.header.isKey()) {
      lead = f.bytes;
      break;
    }
  }
  stream.insert(stream.begin(), lead.begin(), lead.end());
  ASSERT_TRUE(write_file(dir.file("in.h264"), stream));
  Rig rig;
  const int id = rig.lib->convert_to_avi(dir.file("in.h264").c_str(), dir.file("out.avi").c_str(), 2,
                                         nullptr, nullptr);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(rig.lib->wait_conversion(id));
  EXPECT_FALSE(rig.lib->wait_conversion(id));  // already collected
  const AviContent avi = read_avi(dir.file("out.avi"));
  ASSERT_EQ(avi.codecs.size(), 1u);
  EXPECT_EQ(avi.codecs[0], AV_CODEC_ID_H264);
  // Two seconds give 50 frames: the extra frame in front is not counted.
  EXPECT_EQ(avi.video.size(), 50u);
  EXPECT_TRUE(avi.first_video_key);
}

TEST(SembraAvi, FailuresNeverReportCompletion) {
  TempDir dir;
  Rig rig;
  // Not started: a source that does not open or is empty.
  Progress none;
  EXPECT_EQ(rig.lib->convert_to_avi(dir.file("missing.h264").c_str(), dir.file("a.avi").c_str(), 2,
                                    on_progress, &none),
            0);
  ASSERT_TRUE(write_file(dir.file("empty.h264"), {}));
  EXPECT_EQ(rig.lib->convert_to_avi(dir.file("empty.h264").c_str(), dir.file("a.avi").c_str(), 2,
                                    on_progress, &none),
            0);
  // No lock is taken here because neither refused conversion ever got a callback.
  EXPECT_TRUE(none.calls.empty());

  // Started, then failed: no key frame at all, or a destination that cannot
  // be written. The partial output is removed.
  std::vector<uint8_t> garbage(100000);
  // A fixed arithmetic pattern keeps the bytes the same from run to run.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7 + (i >> 8));
  ASSERT_TRUE(write_file(dir.file("garbage.h264"), garbage));
  ASSERT_TRUE(write_file(dir.file("good.h264"), make_stream(streamwriter::Codec::H264, 1, true)));
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("garbage.h264"), dir.file("garbage.avi")},
      {dir.file("good.h264"), dir.file("no/such/folder/good.avi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " -> " + c.second);
    Progress p;
    const int id = rig.lib->convert_to_avi(c.first.c_str(), c.second.c_str(), 2, on_progress, &p);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(rig.lib->wait_conversion(id));
    expect_no_completion(p);
    // After a failure the destination has to be absent or empty.
    EXPECT_TRUE(read_file(c.second).empty());
  }

  // A conversion nobody waits for is cancelled and joined with the library:
  // either it had finished (complete AVI, completion reported) or it ends as
  // a failure (no completion, no output).
  Progress late;
  EXPECT_GT(rig.lib->convert_to_avi(dir.file("good.h264").c_str(), dir.file("late.avi").c_str(), 2,
                                    on_progress, &late),
            0);
  // Destroying the library cancels and joins the worker, so no more callbacks can come after this
  // line.
  rig.lib.reset();
  std::lock_guard<std::mutex> g(late.m);
  // A started conversion has at least reported its start.
  ASSERT_FALSE(late.calls.empty());
  const bool completed = late.calls.back().first == late.calls.back().second;
  if (completed) {
    // The file holds one second of video, so 25 frames.
    EXPECT_EQ(read_avi(dir.file("late.avi")).video.size(), 25u);
  } else {
    EXPECT_TRUE(read_file(dir.file("late.avi")).empty());
  }
}
