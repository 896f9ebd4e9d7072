// MP4 conversion time: convert_record_file on the recording beside the FFmpeg
// command line doing the same A-law decode, AAC encode (FFmpeg's encoder,
// 24 kbit/s, 8000 Hz mono) and remux with the video copied.
//
// The command line cannot read the recorder stream itself, so it is given the
// two files our split makes (video with the recorder's headers reduced, raw
// A-law audio). Our side is timed twice: the whole conversion as the
// program runs it (split included), and the same steps as the reference
// (AAC encode and remux from the split files).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/media/bench_util.h"
#include "player/convert/convert.h"

namespace bench {
namespace {

std::vector<std::string> reference_convert(const Options& o, const std::string& video, const std::string& alaw,
                                           int rate, const std::string& out) {
  return {o.ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "info", "-benchmark", "-y",
          "-f", o.codec == streamwriter::Codec::H265 ? "hevc" : "h264", "-framerate", std::to_string(rate),
          "-i", video,
          "-f", "alaw", "-ar", "8000", "-ac", "1", "-i", alaw,
          "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "24k", out};
}

}  // namespace

bool run_convert_bench(const Options& o, const Recording& r, const WorkDir& work) {
  const std::string video = work.file("split-video.h264");
  const std::string alaw = work.file("split-audio.pcm");
  const std::string aac = work.file("split-audio.aac");

  std::vector<double> whole, split, steps, ref_wall, ref_own;
  int rate = 0;
  for (int i = 0; i < o.runs; ++i) {
    // convert_record_file deletes its input on success: each run gets a copy.
    const std::string input = work.file("convert-in.h264");
    const std::string output = work.file("convert-ours.mp4");
    if (!copy_file(r.path, input)) {
      std::printf("  FAILED: cannot copy the recording to %s\n", input.c_str());
      return false;
    }
    auto t0 = std::chrono::steady_clock::now();
    int result = convert_record_file(input, output);
    whole.push_back(seconds_since(t0));
    if (result != CONVERT_OK || file_size(output) <= 0) {
      std::printf("  FAILED: convert_record_file gave %d\n", result);
      return false;
    }

    t0 = std::chrono::steady_clock::now();
    result = H264ToG711A(r.path, alaw, video, &rate);
    split.push_back(seconds_since(t0));
    if (result != 0) {
      std::printf("  FAILED: the split gave %d\n", result);
      return false;
    }

    t0 = std::chrono::steady_clock::now();
    int priming = 0;
    int remux_rate = rate;
    const int aac_result = pcm_alaw_to_aac(alaw, aac, &priming);
    const int remux_result =
        aac_result == 1 ? remux_to_container(video, aac, work.file("steps-ours.mp4"), &remux_rate, priming) : 0;
    steps.push_back(seconds_since(t0));
    if (aac_result != 1 || remux_result != 1) {
      std::printf("  FAILED: AAC gave %d, remux %d\n", aac_result, remux_result);
      return false;
    }

    const auto ref = reference_convert(o, video, alaw, rate > 0 ? rate : 25, work.file("reference.mp4"));
    const RunResult t = run_timed(ref);
    if (!t.ok || t.rtime < 0) {
      std::printf("  FAILED: the reference failed: %s\n%s", command_text(ref).c_str(), t.errors.c_str());
      return false;
    }
    ref_wall.push_back(t.wall);
    ref_own.push_back(t.rtime);
  }

  const auto ref = reference_convert(o, video, alaw, rate > 0 ? rate : 25, work.file("reference.mp4"));
  std::printf("\nMP4 conversion: the same recording (%d s, %.1f MB; split: video %.1f MB, A-law %.1f kB)\n",
              o.seconds, double(r.bytes) / 1e6, double(file_size(video)) / 1e6, double(file_size(alaw)) / 1e3);
  std::printf("  ours:      convert_record_file (split, A-law decode + AAC encode 24 kbit/s, remux to MP4\n"
              "             with the video copied), one thread; and its AAC + remux steps alone\n");
  std::printf("  reference: %s\n", command_text(ref).c_str());
  std::printf("             (A-law decode + AAC encode with the same encoder and rate, remux, video copied,\n"
              "             from our split's files; timed by its own -benchmark real time, which leaves out\n"
              "             opening and probing the inputs, and by the wall clock, process start included)\n");
  const double own = median(ref_own);
  const double wall = median(ref_wall);
  std::printf("\n  %-42s %9s %12s %6s %12s %6s\n", "", "ours", "reference", "ratio", "reference", "ratio");
  std::printf("  %-42s %9s %12s %6s %12s %6s\n", "", "", "(own time)", "", "(wall)", "");
  const auto row = [&](const char* label, double ours) {
    std::printf("  %-42s %7.3f s %10.3f s %6.2f %10.3f s %6.2f\n", label, ours, own, own / ours, wall, wall / ours);
  };
  row("AAC encode + remux (the same work)", median(steps));
  row("whole conversion (ours with the split)", median(whole));
  std::printf("  %-42s %7.3f s\n", "  of which the split alone", median(split));
  std::printf("  ratio = reference time / our time (above 1: ours is faster)\n");
  std::printf("  seconds, ours whole %s; ours AAC + remux %s; split %s; reference own %s, wall %s\n",
              join(whole, "%.3f").c_str(), join(steps, "%.3f").c_str(), join(split, "%.3f").c_str(),
              join(ref_own, "%.3f").c_str(), join(ref_wall, "%.3f").c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace bench
