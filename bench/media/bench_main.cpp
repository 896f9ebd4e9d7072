// bench-media: decoding throughput through Sembra ports and MP4 conversion
// time, each beside the FFmpeg command line doing the same work, in one run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/media/bench_util.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {

// Prints the help text to standard output; parse_args calls it for --help or -h and then exits
// with status 0.
void usage() {
  std::printf(
      "usage: bench-media [options]\n"
      "Generates a recording (1920x1080 H.264 with A-law audio by default) and measures\n"
      "  - decoding through Sembra ports (1 port, then N at once) against\n"
      "    the FFmpeg command line decoding the same elementary stream;\n"
      "  - the MP4 conversion against the FFmpeg command line doing the same\n"
      "    AAC encode and remux.\n"
      "options:\n"
      "  --seconds N      length of the recording (default 60)\n"
      "  --size WxH       picture size (default 1920x1080)\n"
      "  --crf N          quality of the generated video (default 23; lower = more bits)\n"
      "  --h265           generate H.265 instead of H.264\n"
      "  --busy           camera-like content (a panning fine texture with noise) at a set bit\n"
      "                   rate instead of the stream writer's flat test pattern\n"
      "  --mbits N        bit rate of the --busy recording in Mbit/s (default 4)\n"
      "  --ports N        ports decoding at once in the second case (default 8)\n"
      "  --runs N         runs of the one-port and conversion cases, median shown (default 3)\n"
      "  --multi-runs N   runs of the many-ports case, median shown (default 1)\n"
      "  --threading WHAT our ports' decoders: planned (the default: the library's share of the\n"
      "                   processors), frame or slice (frame or slice threads, --threads of them)\n"
      "  --threads N      with --threading frame|slice: threads a decoder (default 0: automatic)\n"
      "  --only WHAT      decode or convert\n"
      "  --ffmpeg PATH    the FFmpeg command-line program (default ffmpeg, from PATH)\n"
      "  --keep DIR       work in DIR and keep the recording and outputs\n");
}

// Accepts only a whole decimal string within [lo, hi]: "12x" fails because end stops at 'x', and
// "" fails because end equals s; an out-of-range strtol result also fails the bounds test. *out is
// left untouched on failure.
bool parse_int(const char* s, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != 0 || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// Each valued option takes the next argument as its value and skips it at the bottom of the loop;
// --h265 and --busy take none and continue past that skip. The first bad option stops parsing and
// returns false, which main turns into exit status 2.
bool parse_args(int argc, char** argv, bench::Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    // v falls back to "" so the error message below can print it even when the option is the last
    // argument.
    const char* v = has_value ? argv[i + 1] : "";
    bool ok = true;
    if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else if (a == "--h265") {
      o->codec = streamwriter::Codec::H265;
      continue;
    } else if (a == "--busy") {
      o->busy = true;
      continue;
    } else if (!has_value) {
      ok = false;
    } else if (a == "--seconds") {
      ok = parse_int(v, 1, 3600, &o->seconds);
    } else if (a == "--mbits") {
      ok = parse_int(v, 1, 100, &o->busy_mbits);
    } else if (a == "--crf") {
      ok = parse_int(v, 0, 51, &o->crf);
    } else if (a == "--ports") {
      ok = parse_int(v, 1, 64, &o->ports);
    } else if (a == "--runs") {
      ok = parse_int(v, 1, 100, &o->runs);
    } else if (a == "--multi-runs") {
      ok = parse_int(v, 1, 100, &o->multi_runs);
    } else if (a == "--size") {
      int w = 0, h = 0;
      char x = 0;
      // "1280x720" gives w=1280, x='x', h=720 and three fields; both sides must be even and within
      // 16..4096, since the camera-like recording fills chroma planes of width/2 by height/2.
      ok = std::sscanf(v, "%d%c%d", &w, &x, &h) == 3 && x == 'x' && w >= 16 && h >= 16 && w <= 4096 &&
           h <= 4096 && w % 2 == 0 && h % 2 == 0;
      o->width = w;
      o->height = h;
    } else if (a == "--only") {
      // Sets exactly one of decode and convert, where the default runs both; if --only is given
      // twice, the last one wins.
      ok = std::strcmp(v, "decode") == 0 || std::strcmp(v, "convert") == 0;
      o->decode = std::strcmp(v, "decode") == 0;
      o->convert = std::strcmp(v, "convert") == 0;
    } else if (a == "--threading") {
      ok = std::strcmp(v, "planned") == 0 || std::strcmp(v, "frame") == 0 || std::strcmp(v, "slice") == 0;
      o->threading = v;
    } else if (a == "--threads") {
      ok = parse_int(v, 0, 64, &o->threads);
    } else if (a == "--ffmpeg") {
      o->ffmpeg = v;
    } else if (a == "--keep") {
      o->keep_dir = v;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "bench-media: bad option %s%s%s (see --help)\n", a.c_str(), has_value ? " " : "",
                   v);
      return false;
    }
    // Skips the value just consumed.
    ++i;
  }
  return true;
}

std::string load_average() { return bench::load_average_text(); }

// Returns the text after the colon of the first "model name" line, with leading blanks removed, or
// "unknown" when no such line is found or the file cannot be read.
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown";
}

}  // namespace

// Exits with 2 on bad options and 1 when the work folder or recording cannot be made or when any
// benchmark side failed; otherwise 0.
int main(int argc, char** argv) {
  bench::Options o;
  if (!parse_args(argc, argv, &o)) return 2;

  // Errors only, as the reference command line is run with.
  av_log_set_level(AV_LOG_ERROR);

  // Without --keep this is a fresh temporary folder, removed with everything in it when main
  // returns.
  bench::WorkDir work(o.keep_dir);
  if (!work.ok()) {
    std::fprintf(stderr, "bench-media: cannot make a work folder\n");
    return 1;
  }
  std::printf("bench-media: %ld processors online (%s), load average %s, FFmpeg libraries %s\n"
              "work folder %s\n",
              sysconf(_SC_NPROCESSORS_ONLN), cpu_model().c_str(), load_average().c_str(), av_version_info(),
              work.path().c_str());

  // The recording: the stream writer's test pattern, where a moving marker
  // makes every picture differ; or the camera-like one.
  streamwriter::Options w;
  // These writer options matter only without --busy; the camera-like path reads Options directly.
  w.width = o.width;
  w.height = o.height;
  w.frameRate = o.rate;
  w.durationSeconds = o.seconds;
  w.codec = o.codec;
  w.audio = true;
  w.movingMarker = true;
  w.threads = 0;
  w.crf = o.crf;
  bench::Recording rec;
  rec.path = work.file(o.codec == streamwriter::Codec::H265 ? "recording.h265" : "recording.h264");
  rec.elementary = work.file(o.codec == streamwriter::Codec::H265 ? "elementary.hevc" : "elementary.h264");
  std::vector<streamwriter::WrittenFrame> frames;
  std::string error;
  // Times generating the recording alone, which is reported as "made in".
  const auto t0 = std::chrono::steady_clock::now();
  // The busy writer counts video pictures itself; the stream writer instead fills frames, which
  // are counted below.
  const bool made = o.busy ? bench::write_busy_recording(o, rec.path, &rec.video_frames, &error)
                           : streamwriter::writeStreamFile(w, rec.path, &error, &frames);
  if (!made) {
    std::fprintf(stderr, "bench-media: cannot generate the recording: %s\n", error.c_str());
    return 1;
  }
  // Adds one for each frame that is not audio; in the busy case frames stays empty, so this adds
  // nothing.
  for (const auto& f : frames) rec.video_frames += f.type != streamfmt::FrameType::Audio;
  {
    // The whole recording is read into memory; its size gives rec.bytes for the report and the bit
    // rate.
    std::ifstream in(rec.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rec.bytes = int64_t(bytes.size());
    // The reference decoder gets the video alone, taken from the recorder stream.
    const std::vector<uint8_t> es = streamwriter::extractVideoElementaryStream(bytes.data(), bytes.size());
    std::ofstream out(rec.elementary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(es.data()), std::streamsize(es.size()));
    if (!out) {
      std::fprintf(stderr, "bench-media: cannot write %s\n", rec.elementary.c_str());
      return 1;
    }
  }
  // The bit rate is bytes × 8 / 1e6 / seconds: a 30 MB recording over 60 s gives 30e6 × 8 / 1e6 /
  // 60 = 4.0 Mbit/s.
  std::printf("recording: %s, %dx%d %s at %d/s, %d s, %d pictures, %.1f MB (%.1f Mbit/s), made in %.1f s\n",
              o.busy ? "camera-like (panning texture with noise)" : "stream writer's test pattern", o.width,
              o.height, bench::codec_name(o.codec), o.rate, o.seconds, rec.video_frames, double(rec.bytes) / 1e6,
              double(rec.bytes) * 8 / 1e6 / o.seconds, bench::seconds_since(t0));
  // Makes the recording line appear before the long benchmarks start.
  std::fflush(stdout);

  bool ok = true;
  // Each bench is called before && ok is tested, so the conversion still runs when decoding
  // failed.
  if (o.decode) ok = bench::run_decode_bench(o, rec, work) && ok;
  if (o.convert) ok = bench::run_convert_bench(o, rec, work) && ok;
  // Printed beside the opening load average to show whether other work disturbed the run.
  std::printf("\nload average at the end: %s\n", load_average().c_str());
  return ok ? 0 : 1;
}
