// bench-panel: the copy to the PC and the cut to MP4 of the recordings
// panel, each beside the command-line tool doing the same work, in one run.
//
// Copy: a recorder disk image (built with the test-support image builder)
// holds one day of recordings on several channels, their data filled with a
// pattern. Ours is the copy job of a day node: collect_copy_job collects the
// day's recordings and copy_one_file copies each one to the destination the
// job names, copied by CFSFile::CopyTo under the recorder-file lock in chunks
// of kCopyChunk, with the KB count the progress dialog shows. `cp` cannot name
// a recording inside an image, so the recordings' bytes are first read out
// of the image (pread of their clusters) into plain files of the same tree
// on the same file system; `cp -r` then copies that tree. Both read from
// the page cache (the image and the extracted files are read once before
// timing), both write the same bytes to the same file system, a sync (not
// timed) precedes every turn, and the two take turns in going first.
//
// Cut: the sample-disk tool records one channel of test pattern with A-law
// sound; ours cuts 10 minutes of it to MP4 as the cut dialog's worker does
// (cut_by_time from the image into a temporary recorder stream, then
// convert_record_file: video copied, A-law to AAC 24 kbit/s, MP4). FFmpeg's
// command line cannot read the recorder stream, so the recording is read
// out and split into its H.264 elementary stream and its A-law sound before
// timing (the time of that split is printed, not counted); ffmpeg then
// makes the same span: `-ss` and `-t` after the inputs, video copied from
// its first key frame, AAC 24 kbit/s.
//
//   bench-panel [--only copy|cut] [--runs N] [--channels N] [--per-channel N]
//               [--recording-mib N] [--cut-minutes N] [--dest FOLDER] [--keep FOLDER]
//
// --dest puts the copies and cp's source tree in a folder of their own below
// FOLDER (say /dev/shm, to leave the disk's write-back out of the figures).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "bench/media/bench_util.h"
#include "player/convert/convert.h"
#include "player/copy/copy_job.h"
#include "player/cut/cut_worker.h"
#include "player/stream/stream_frame.h"
#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/record_calendar.h"
#include "tests/support/disk_image_builder.h"
#include "tools/recfs-mksample/mksample.h"

namespace fs = std::filesystem;

namespace {

FILE* g_out = stdout;

struct Options {
  bool copy = true;
  bool cut = true;
  int runs = 3;
  int channels = 4;
  int per_channel = 2;      // recordings of the day on each channel
  int recording_mib = 128;  // size of each recording
  int cut_minutes = 10;
  std::string keep;
  std::string dest;  // where the copies (and cp's source tree) go; "" = the work folder
};

int usage() {
  std::fprintf(stderr,
               "usage: bench-panel [--only copy|cut] [--runs N] [--channels N] [--per-channel N]\n"
               "                   [--recording-mib N] [--cut-minutes N] [--dest FOLDER] [--keep FOLDER]\n");
  return 2;
}

// Mounts the one image (the program's disk scan, under the recorder-file lock).
bool mount_image(const std::string& image) {
  std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
  vyr_host_reset();
  ::setenv("RECFS_DISKS", image.c_str(), 1);
  return disk_scan() == 1;
}

void pattern(uint64_t offset, uint8_t* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = (offset + i) ^ 0x5a5aa5a5c3c33c3cull;
    std::memcpy(p + i, &v, 8);
  }
}

// Copies [start, start + length) of fd to a new file (pread and write in 1 MiB).
bool extract(int fd, uint64_t start, uint64_t length, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  std::vector<uint8_t> buf(1 << 20);
  bool ok = true;
  for (uint64_t at = 0; ok && at < length;) {
    const size_t n = size_t(std::min<uint64_t>(buf.size(), length - at));
    ok = ::pread(fd, buf.data(), n, off_t(start + at)) == ssize_t(n) && ::write(out, buf.data(), n) == ssize_t(n);
    at += n;
  }
  return ::close(out) == 0 && ok;
}

// Reads every file below a folder once (page cache warm).
void warm(const std::string& folder) {
  std::vector<char> buf(1 << 20);
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::FILE* f = std::fopen(e.path().c_str(), "rb");
    if (!f) continue;
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    std::fclose(f);
  }
}

bool same_file(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> x(1 << 20), y(1 << 20);
  while (same) {
    const size_t n = std::fread(x.data(), 1, x.size(), fa), m = std::fread(y.data(), 1, y.size(), fb);
    same = n == m && std::memcmp(x.data(), y.data(), n) == 0;
    if (n < x.size()) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

uint64_t tree_bytes(const std::string& folder, int* files) {
  uint64_t total = 0;
  *files = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) {
      total += e.file_size();
      ++*files;
    }
  return total;
}

void sync_all() { ::sync(); }

// Processor seconds (user + system) of this process or of its ended children.
double cpu_seconds(int who) {
  struct rusage u {};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---------------------------------------------------------------- copy

int bench_copy(const Options& o, const bench::WorkDir& work) {
  using namespace orvane_test;
  constexpr uint32_t kSpc = 1024;  // 512 KiB clusters
  const uint32_t clusters = uint32_t(o.recording_mib) * 2;
  const int count = o.channels * o.per_channel;
  const uint64_t part_sectors = uint64_t(count) * clusters * kSpc + 400'000;
  const std::string image = work.file("copy.img");

  DiskImage img(part_sectors);
  img.version();
  PartitionSpec& p = img.partition(0, 0, part_sectors, kSpc);
  struct Placed {
    uint32_t first;
    int channel;
    int hour;
  };
  std::vector<Placed> placed;
  uint32_t next = p.layout().rev_clus + 1;
  for (int c = 0; c < o.channels; ++c)
    for (int r = 0; r < o.per_channel; ++r) {
      const int hour = 8 + r;
      p.recording({.first_cluster = next, .clusters = clusters, .channel = uint8_t(c),
                   .start_time = packed_time(2014, 5, 19, hour, 0, 0),
                   .end_time = packed_time(2014, 5, 19, hour, 59, 59), .end_length = uint16_t(kSpc), .stamp = false});
      placed.push_back({next, c, hour});
      next += clusters;
    }
  img.write(image);
  const uint64_t length = uint64_t(clusters) * kSpc * kSectorSize;
  {
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    std::vector<uint8_t> buf(1 << 20);
    bool ok = true;
    for (const Placed& pl : placed) {
      const uint64_t start = p.cluster_sector(pl.first) * kSectorSize;
      for (uint64_t at = 0; ok && at < length; at += buf.size()) {
        pattern(start + at, buf.data(), buf.size());
        ok = ::pwrite(fd, buf.data(), buf.size(), off_t(start + at)) == ssize_t(buf.size());
      }
    }
    ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "bench-panel: cannot fill %s\n", image.c_str());
      return 1;
    }
  }
  if (!mount_image(image)) {
    std::fprintf(stderr, "bench-panel: the copy image did not mount\n");
    return 1;
  }

  // The job of the day node, as the panel collects it.
  auto calendar = std::make_unique<RecordCalendar>();
  record_calendar_clear(calendar.get());
  COPY_FILE_JOB job;
  collect_copy_job(2, "idea0/2014-05-19", *calendar, &job);
  if (int(job.paths.size()) != count) {
    std::fprintf(stderr, "bench-panel: the day's job holds %zu recordings, %d expected\n", job.paths.size(), count);
    return 1;
  }

  // The copies, and cp's source tree, go to a folder of their own below
  // --dest (for instance a memory file system, to leave the disk out), else
  // to the work folder.
  std::string dest = work.path();
  if (!o.dest.empty()) {
    std::string tmpl = o.dest + "/bench-panel-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      std::fprintf(stderr, "bench-panel: cannot make a folder in %s\n", o.dest.c_str());
      return 1;
    }
    dest = tmpl;
  }
  struct RemoveDest {
    std::string path;
    bool remove;
    ~RemoveDest() {
      std::error_code ec;
      if (remove) fs::remove_all(path, ec);
    }
  } remove_dest{dest, !o.dest.empty() && o.keep.empty()};

  // The same bytes as plain files, in the tree the job makes, for cp.
  const std::string source = dest + "/extracted";
  {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (size_t i = 0; ok && i < job.paths.size(); ++i) {
      // The path names the first cluster ("[@<hex>]").
      const size_t at = job.paths[i].find("[@");
      const uint32_t first = uint32_t(std::strtoul(job.paths[i].c_str() + at + 2, nullptr, 16));
      ok = at != std::string::npos &&
           extract(fd, p.cluster_sector(first) * kSectorSize, length, copy_destination(source, job.paths[i], nullptr));
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "bench-panel: cannot extract the recordings\n");
      return 1;
    }
  }
  const std::string ours_dir = dest + "/ours", cp_dir = dest + "/cp";
  int files = 0;
  const uint64_t total = tree_bytes(source, &files);
  warm(source);
  {
    // Warm the image's pages through the mount, and check the job copies
    // exactly the extracted bytes.
    for (const std::string& src : job.paths)
      if (copy_one_file(src, copy_destination(ours_dir, src, nullptr), nullptr, nullptr) != CopyOutcome::kOk) {
        std::fprintf(stderr, "bench-panel: the copy of %s failed\n", src.c_str());
        return 1;
      }
    for (const std::string& src : job.paths)
      if (!same_file(copy_destination(ours_dir, src, nullptr), copy_destination(source, src, nullptr))) {
        std::fprintf(stderr, "bench-panel: the copy of %s differs from the image's bytes\n", src.c_str());
        return 1;
      }
    fs::remove_all(ours_dir);
  }

  std::fprintf(g_out, "\n== copy of one day's recordings to the PC ==\n");
  std::fprintf(g_out,
               "image %s: one day, %d channels x %d recordings of %d MiB = %d files, %.2f GiB (data a pattern)\n",
               image.c_str(), o.channels, o.per_channel, o.recording_mib, files, total / 1073741824.0);
  std::fprintf(g_out,
               "ours: the copy job of the day node (collect_copy_job, copy_one_file: CFSFile::CopyTo chunks of %u "
               "bytes under the recorder-file lock, with the KB count)\n",
               kCopyChunk);
  const std::vector<std::string> cp_argv = {"cp", "-r", source + "/idea0", cp_dir + "/"};
  std::fprintf(g_out,
               "reference: %s -- the recordings' bytes read out of the same image into plain files of the same tree "
               "before timing (cp cannot name a recording inside an image)\n",
               bench::command_text(cp_argv).c_str());
  std::fprintf(g_out,
               "both read from the page cache (image and extracted files read once before), write to the same file "
               "system (%s), sync before each turn (not timed), take turns in going first\n",
               dest.c_str());
  std::fprintf(g_out, "load average at start: %s\n", bench::load_average_text().c_str());
  std::fprintf(g_out, "%-4s %12s %12s %8s %12s %12s %8s\n", "run", "ours MiB/s", "cp MiB/s", "ratio", "ours cpu s",
               "cp cpu s", "cpu ratio");

  std::vector<double> ours_rate, cp_rate, ratio, cpu_ratio;
  for (int run = 1; run <= o.runs; ++run) {
    double t_ours = 0, t_cp = 0, c_ours = 0, c_cp = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours_turn = (turn == 0) == (run % 2 == 1);
      fs::remove_all(ours_dir);
      fs::remove_all(cp_dir);
      fs::create_directories(cp_dir);
      sync_all();
      if (ours_turn) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_seconds(RUSAGE_SELF);
        int64_t kb = 0;
        bool ok = true;
        for (const std::string& src : job.paths)
          ok = ok && copy_one_file(src, copy_destination(ours_dir, src, nullptr),
                                   [&](uint32_t bytes) { kb += bytes / 1024; }, nullptr) == CopyOutcome::kOk;
        t_ours = bench::seconds_since(t0);
        c_ours = cpu_seconds(RUSAGE_SELF) - c0;
        if (!ok || kb != copy_total_kb(job)) {
          std::fprintf(stderr, "bench-panel: run %d: the copy job failed\n", run);
          return 1;
        }
      } else {
        const double c0 = cpu_seconds(RUSAGE_CHILDREN);
        const bench::RunResult r = bench::run_timed(cp_argv);
        c_cp = cpu_seconds(RUSAGE_CHILDREN) - c0;
        if (!r.ok) {
          std::fprintf(stderr, "bench-panel: cp failed: %s\n", r.errors.c_str());
          return 1;
        }
        t_cp = r.wall;
        int n = 0;
        if (tree_bytes(cp_dir, &n) != total || n != files) {
          std::fprintf(stderr, "bench-panel: cp did not copy the whole tree\n");
          return 1;
        }
      }
    }
    const double a = total / 1048576.0 / t_ours, b = total / 1048576.0 / t_cp;
    ours_rate.push_back(a);
    cp_rate.push_back(b);
    ratio.push_back(a / b);
    cpu_ratio.push_back(c_cp / c_ours);
    std::fprintf(g_out, "%-4d %12.0f %12.0f %8.2f %12.2f %12.2f %8.2f  (%s first)\n", run, a, b, a / b, c_ours, c_cp,
                 c_cp / c_ours, run % 2 ? "ours" : "cp");
  }
  fs::remove_all(ours_dir);
  fs::remove_all(cp_dir);
  std::fprintf(g_out,
               "median: ours %.0f MiB/s, cp %.0f MiB/s, ours at %.2f of cp's speed (%.2f of its processor time per "
               "byte: cp's processor seconds / ours); load average at end: %s\n",
               bench::median(ours_rate), bench::median(cp_rate), bench::median(ratio), bench::median(cpu_ratio),
               bench::load_average_text().c_str());
  std::fflush(g_out);
  return 0;
}

// ---------------------------------------------------------------- cut

double media_seconds(const std::string& file, int* streams) {
  AVFormatContext* ctx = nullptr;
  *streams = 0;
  if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) return -1;
  double d = -1;
  if (avformat_find_stream_info(ctx, nullptr) >= 0) {
    d = ctx->duration > 0 ? ctx->duration / double(AV_TIME_BASE) : -1;
    *streams = int(ctx->nb_streams);
  }
  avformat_close_input(&ctx);
  return d;
}

int bench_cut(const Options& o, const bench::WorkDir& work) {
  const int before = 60;                  // seconds recorded before the span
  const int span = o.cut_minutes * 60;
  mksample::Options mk;
  mk.image = work.file("cut.img");
  mk.channels = 1;
  mk.seconds = before + span + 60;
  mk.start = vyr_time_make(24, 5, 19, 10, 0, 0);
  std::vector<mksample::Recording> recordings;
  std::string error;
  const auto t_make = std::chrono::steady_clock::now();
  if (!mksample::make_sample(mk, &recordings, &error) || recordings.size() != 1) {
    std::fprintf(stderr, "bench-panel: the sample disk: %s (%zu recordings)\n", error.c_str(), recordings.size());
    return 1;
  }
  const double make_s = bench::seconds_since(t_make);
  if (!mount_image(mk.image)) {
    std::fprintf(stderr, "bench-panel: the sample disk did not mount\n");
    return 1;
  }
  const mksample::Recording& rec = recordings[0];

  // FFmpeg's inputs: the recording read out through CFSFile and split.
  const std::string whole = work.file("recording.h264"), video = work.file("video.h264"),
                    audio = work.file("audio.alaw");
  const auto t_split = std::chrono::steady_clock::now();
  {
    CFSFile in;
    std::FILE* out = std::fopen(whole.c_str(), "wb");
    bool ok = out && in.Open(rec.path.c_str(), CFSFile::modeRead);
    std::vector<uint8_t> buf(kCutReadBlock);
    uint64_t got = 0;
    for (uint32_t n; ok && (n = in.Read(buf.data(), kCutReadBlock)) > 0; got += n)
      ok = std::fwrite(buf.data(), 1, n, out) == n;
    if (out) ok = std::fclose(out) == 0 && ok;
    int rate = 0;
    if (!ok || got != rec.length || H264ToG711A(whole, audio, video, &rate) != 0) {
      std::fprintf(stderr, "bench-panel: cannot read out and split %s\n", rec.path.c_str());
      return 1;
    }
  }
  const double split_s = bench::seconds_since(t_split);

  const PackedDateTime start = vyr_time_add(mk.start, before), end = vyr_time_add(start, span);
  const std::string ours_mp4 = work.file("ours.mp4"), ff_mp4 = work.file("ffmpeg.mp4");
  // Our span holds the key frames of start..end inclusive: span + 1 seconds.
  const std::vector<std::string> ff_argv = {
      "ffmpeg", "-nostdin", "-y",  "-v",     "error", "-f",   "h264", "-framerate", "25",   "-i",
      video,    "-f",       "alaw", "-ar",   "8000",  "-ac",  "1",    "-i",         audio,  "-ss",
      std::to_string(before), "-t", std::to_string(span + 1), "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy",
      "-c:a", "aac", "-b:a", "24k", ff_mp4};

  std::fprintf(g_out, "\n== cut of %d minutes to MP4 ==\n", o.cut_minutes);
  std::fprintf(g_out,
               "sample disk %s (made in %.0f s): %s, %" PRIu64 " bytes, %d s of %dx%d test pattern with A-law sound\n",
               mk.image.c_str(), make_s, rec.path.c_str(), rec.length, mk.seconds, mk.width, mk.height);
  std::fprintf(g_out,
               "span: %d s from the recording's start to %d s later (key frames of both ends included)\n", before,
               span);
  std::fprintf(g_out,
               "ours: as the cut dialog's worker does: cut_by_time from the image into a temporary recorder stream, "
               "then convert_record_file (split, A-law to AAC 24 kbit/s, video copied, MP4)\n");
  std::fprintf(g_out,
               "reference: %s\n  on the recording read out of the image and split into H.264 and A-law before "
               "timing (%.1f s, not counted)\n",
               bench::command_text(ff_argv).c_str(), split_s);
  std::fprintf(g_out, "load average at start: %s\n", bench::load_average_text().c_str());
  std::fprintf(g_out, "%-4s %10s %10s %12s %12s %8s\n", "run", "ours s", "  cut s", "  convert s", "ffmpeg s",
               "ratio");

  std::vector<double> ours_t, ff_t, ratio;
  double ours_len = -1, ff_len = -1;
  int ours_streams = 0, ff_streams = 0;
  for (int run = 1; run <= o.runs; ++run) {
    double t_ours = 0, t_cut = 0, t_ff = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours_turn = (turn == 0) == (run % 2 == 1);
      fs::remove(ours_turn ? ours_mp4 : ff_mp4);
      if (ours_turn) {
        const auto t0 = std::chrono::steady_clock::now();
        const ScopedTempFolder temp("orvane-cut-");
        CutJob job;
        job.recording = rec.path;
        job.start = start;
        job.end = end;
        job.output = temp.path() + "/Orvane.h264";
        const CutResult cut = cut_by_time(job, nullptr, nullptr);
        t_cut = bench::seconds_since(t0);
        const int r = cut.outcome == CutOutcome::kOk ? convert_record_file(job.output, ours_mp4) : 0;
        t_ours = bench::seconds_since(t0);
        if (r != CONVERT_OK) {
          std::fprintf(stderr, "bench-panel: run %d: our cut failed (cut %d, conversion %d)\n", run,
                       int(cut.outcome), r);
          return 1;
        }
      } else {
        const bench::RunResult r = bench::run_timed(ff_argv);
        if (!r.ok) {
          std::fprintf(stderr, "bench-panel: ffmpeg failed: %s\n", r.errors.c_str());
          return 1;
        }
        t_ff = r.wall;
      }
    }
    ours_t.push_back(t_ours);
    ff_t.push_back(t_ff);
    ratio.push_back(t_ff / t_ours);
    std::fprintf(g_out, "%-4d %10.2f %10.2f %12.2f %12.2f %8.2f  (%s first)\n", run, t_ours, t_cut, t_ours - t_cut,
                 t_ff, t_ff / t_ours, run % 2 ? "ours" : "ffmpeg");
    if (run == 1) {
      ours_len = media_seconds(ours_mp4, &ours_streams);
      ff_len = media_seconds(ff_mp4, &ff_streams);
    }
  }
  std::fprintf(g_out, "outputs: ours %.1f s, %d streams, %" PRIuMAX " bytes; ffmpeg %.1f s, %d streams, %" PRIuMAX
                      " bytes\n",
               ours_len, ours_streams, uintmax_t(fs::file_size(ours_mp4)), ff_len, ff_streams,
               uintmax_t(fs::file_size(ff_mp4)));
  std::fprintf(g_out,
               "median: ours %.2f s, ffmpeg %.2f s, ours at %.2f of ffmpeg's speed (ratio = ffmpeg time / ours); "
               "load average at end: %s\n",
               bench::median(ours_t), bench::median(ff_t), bench::median(ratio), bench::load_average_text().c_str());
  std::fflush(g_out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](int* v, int least) {
      if (i + 1 >= argc) return false;
      *v = std::max(least, std::atoi(argv[++i]));
      return true;
    };
    if (a == "--only" && i + 1 < argc) {
      const std::string w = argv[++i];
      o.copy = w == "copy";
      o.cut = w == "cut";
      if (!o.copy && !o.cut) return usage();
    } else if (a == "--runs") {
      if (!number(&o.runs, 1)) return usage();
    } else if (a == "--channels") {
      if (!number(&o.channels, 1) || o.channels > 32) return usage();
    } else if (a == "--per-channel") {
      if (!number(&o.per_channel, 1) || o.per_channel > 12) return usage();
    } else if (a == "--recording-mib") {
      if (!number(&o.recording_mib, 3)) return usage();
    } else if (a == "--cut-minutes") {
      if (!number(&o.cut_minutes, 1) || o.cut_minutes > 50) return usage();
    } else if (a == "--dest" && i + 1 < argc) {
      o.dest = argv[++i];
    } else if (a == "--keep" && i + 1 < argc) {
      o.keep = argv[++i];
    } else {
      return usage();
    }
  }
  av_log_set_level(AV_LOG_ERROR);
  // The libraries write their log lines to standard output: send them to
  // /dev/null and keep the results on the real standard output.
  std::fflush(stdout);
  const int out_fd = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (out_fd < 0 || null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0 || !(g_out = ::fdopen(out_fd, "w"))) {
    std::fprintf(stderr, "bench-panel: cannot set up standard output\n");
    return 1;
  }
  ::close(null_fd);
  std::fprintf(g_out, "bench-panel: %ld processors online\n", ::sysconf(_SC_NPROCESSORS_ONLN));

  bench::WorkDir work(o.keep);
  if (!work.ok()) {
    std::fprintf(stderr, "bench-panel: cannot make a work folder\n");
    return 1;
  }
  int rc = 0;
  if (o.copy) rc = bench_copy(o, work);
  if (rc == 0 && o.cut) rc = bench_cut(o, work);
  {
    std::lock_guard<std::recursive_mutex> lock(g_playerMutex);
    vyr_host_reset();
  }
  std::fflush(g_out);
  return rc;
}
