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
  return {o.ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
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

  std::vector<double> whole, split, steps, reference;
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
    const double t = run_timed(ref);
    if (t < 0) {
      std::printf("  FAILED: the reference failed: %s\n", command_text(ref).c_str());
      return false;
    }
    reference.push_back(t);
  }

  // What the command line costs before it does any work: the same job cut
  // to its first 40 ms.
  std::vector<std::string> startup =
      reference_convert(o, video, alaw, rate > 0 ? rate : 25, work.file("reference-startup.mp4"));
  startup.insert(startup.end() - 1, {"-t", "0.04"});
  std::vector<double> startups;
  for (int i = 0; i < o.runs; ++i) startups.push_back(run_timed(startup));

  const auto ref = reference_convert(o, video, alaw, rate > 0 ? rate : 25, work.file("reference.mp4"));
  std::printf("\nMP4 conversion: the same recording (%d s, %.1f MB; split: video %.1f MB, A-law %.1f kB)\n",
              o.seconds, double(r.bytes) / 1e6, double(file_size(video)) / 1e6, double(file_size(alaw)) / 1e3);
  std::printf("  ours:      convert_record_file (split, A-law decode + AAC encode 24 kbit/s, remux to MP4\n"
              "             with the video copied), one thread; and its AAC + remux steps alone\n");
  std::printf("  reference: %s\n", command_text(ref).c_str());
  std::printf("             (A-law decode + AAC encode with the same encoder and rate, remux, video copied;\n"
              "             from our split's files; process start included)\n");
  const double ref_s = median(reference);
  std::printf("\n  %-44s %10s %12s %8s\n", "", "ours", "reference", "ratio");
  std::printf("  %-44s %9.3f s %10.3f s %8.2f\n", "AAC encode + remux (same work both sides)", median(steps), ref_s,
              ref_s / median(steps));
  std::printf("  %-44s %9.3f s %10.3f s %8.2f\n", "whole conversion (ours includes the split)", median(whole),
              ref_s, ref_s / median(whole));
  std::printf("  %-44s %9.3f s\n", "  of which the split alone", median(split));
  std::printf("  ratio = reference time / our time (above 1: ours is faster)\n");
  const double start_s = median(startups);
  if (start_s > 0 && ref_s > start_s) {
    std::printf("  %-44s %9.3f s %10.3f s %8.2f\n", "same work, reference less its start-up (est.)",
                median(steps), ref_s - start_s, (ref_s - start_s) / median(steps));
    std::printf("  (start-up: %.3f s, the same command with -t 0.04 before the output)\n", start_s);
  }
  std::printf("  seconds, ours whole: %s; ours steps: %s; split: %s; reference: %s\n", join(whole, "%.3f").c_str(),
              join(steps, "%.3f").c_str(), join(split, "%.3f").c_str(), join(reference, "%.3f").c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace bench
