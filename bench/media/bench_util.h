// Shared pieces of the media benchmarks: options, a private work folder,
// child processes for the reference command line, and timing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/streamwriter/stream_writer.h"

namespace bench {

struct Options {
  int seconds = 60;          // length of the generated recording
  int width = 1920;
  int height = 1080;
  int rate = 25;
  int crf = 23;              // of the generated recording
  streamwriter::Codec codec = streamwriter::Codec::H264;
  int ports = 8;             // the "many ports at once" case
  int runs = 3;              // single-port decode and conversion runs (median)
  int multi_runs = 1;        // runs of the many-ports case (median)
  bool decode = true;
  bool convert = true;
  std::string ffmpeg = "ffmpeg";
  std::string keep_dir;      // when set, the recording and outputs stay here
  bool busy = false;         // camera-like content instead of the writer's test pattern
  int busy_mbits = 4;        // its bit rate
  std::string threading = "planned";  // our decoders: planned, frame or slice
  int threads = 0;           // with frame or slice: the count (0: libavcodec's automatic count)
};

// A folder of its own (mkdtemp), removed at the end unless kept.
class WorkDir {
 public:
  explicit WorkDir(const std::string& keep);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool keep_ = false;
};

// One run of the reference command line.
struct RunResult {
  bool ok = false;
  double wall = 0;    // seconds from fork to exit, process start included
  double rtime = -1;  // its own "-benchmark" real time (the work alone), -1 when not printed
  int frames = -1;    // pictures it reports ("frame=" of its last report; the least of several)
  double cpu = -1;    // its own "-benchmark" utime + stime (the sum of several), -1 when not printed
  double waits = 0;    // voluntary context switches of its threads (the sum of several)
  double preempted = 0;  // involuntary ones
  std::string errors; // what it wrote to standard error that was not the timing line
};

// Runs argv[0] (searched in PATH) with the given arguments: fork and execvp,
// no shell, standard input from /dev/null, standard error read back.
RunResult run_timed(const std::vector<std::string>& argv);
// Several at once, started together: wall time until the last has ended,
// rtime the largest of theirs; ok when all of them exited with 0.
RunResult run_timed_parallel(const std::vector<std::vector<std::string>>& argvs);

// The command line as a person would type it (for the report).
std::string command_text(const std::vector<std::string>& argv);

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of the values (0 when there are none).
double median(std::vector<double> v);
// The load averages of the last 1, 5 and 15 minutes ("unknown" when unreadable).
std::string load_average_text();
std::string join(const std::vector<double>& v, const char* fmt);

bool copy_file(const std::string& from, const std::string& to);
int64_t file_size(const std::string& path);

const char* codec_name(streamwriter::Codec c);

// The generated recording both benchmarks work on.
struct Recording {
  std::string path;         // recorder stream (headers, video, A-law audio)
  std::string elementary;   // its video alone, for the reference decoder
  int video_frames = 0;
  int64_t bytes = 0;
};

// Writes the camera-like recording (see busy_recording.cpp).
bool write_busy_recording(const Options& options, const std::string& path, int* video_frames,
                          std::string* error);

// Each prints its table; false when a side failed (the reason is printed).
bool run_decode_bench(const Options& options, const Recording& recording, const WorkDir& work);
bool run_convert_bench(const Options& options, const Recording& recording, const WorkDir& work);

}  // namespace bench
