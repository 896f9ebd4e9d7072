/*
 * Runs the reference program as child processes whose standard error is piped back and parsed, and
 * keeps the private work folder plus small report helpers. run_timed_parallel starts every child
 * first, then finishes them in order. Each finish_process reads a child's standard error to the
 * end, reaps it with its resource usage, and merges its -benchmark figures into one RunResult. The
 * first child sets the figures; later ones add CPU time, keep the largest rtime and the smallest
 * frame count, and a -1 from any child makes that figure -1.
 */
#include "bench/media/bench_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace bench {

// With keep set, the folder is created and made absolute; on failure path_ stays empty, so ok() is
// false. Otherwise an empty or unset TMPDIR falls back to /tmp, and mkdtemp fills in the X's.
WorkDir::WorkDir(const std::string& keep) {
  if (!keep.empty()) {
    std::error_code ec;
    fs::create_directories(keep, ec);
    if (!ec) {
      path_ = fs::absolute(keep, ec).string();
      keep_ = true;
    }
    return;
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/bench-media-XXXXXX";
  if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

WorkDir::~WorkDir() {
  // Only folders made here are removed; kept folders and failed constructions are left alone.
  if (path_.empty() || keep_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

struct Child {
  pid_t pid = -1;
  int err_fd = -1;  // read end of its standard error
};

Child start_process(const std::vector<std::string>& argv) {
  Child c;
  if (argv.empty()) return c;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers point into argv's strings, which must live until execvp; this holds because
  // execvp runs in this call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of executed programs; dup2 below gives the child's standard
  // error a copy without the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  // Without these flushes, buffered report text could appear after the child's output.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return c;
  }
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    dup2(fds[1], STDERR_FILENO);
    execvp(args[0], args.data());
    const char* msg = "bench-media: cannot run the reference program\n";
    ssize_t ignored = write(STDERR_FILENO, msg, std::strlen(msg));
    (void)ignored;
    // 127 makes the parent see a failed exit, so RunResult.ok becomes false.
    _exit(127);
  }
  close(fds[1]);
  c.pid = pid;
  c.err_fd = fds[0];
  return c;
}

// Reads its standard error to the end, then waits for it.
void finish_process(Child& c, bool first, RunResult* r) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(c.err_fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, size_t(n));
      continue;
    }
    // Reading stops at end of file, once the child and everything it started have closed the pipe,
    // or on a real error.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(c.err_fd);
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t w = wait4(c.pid, &status, 0, &usage);
    // Retries wait4 when a signal interrupts it; usage then holds the child's context-switch
    // counts, which are added to the result.
    if (w == c.pid || (w < 0 && errno != EINTR)) break;
  }
  r->waits += double(usage.ru_nvcsw);
  r->preempted += double(usage.ru_nivcsw);
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // "bench: utime=0.123s stime=0.010s rtime=0.456s" (and "bench: maxrss=...").
  double rtime = -1;
  double cpu = -1;
  int frames = -1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t at = line.find("rtime=");
    if (line.rfind("bench:", 0) == 0) {
      // "bench: utime=0.123s stime=0.010s rtime=0.456s" gives rtime 0.456 and cpu 0.123 + 0.010 =
      // 0.133; atof stops at the 's'.
      if (at != std::string::npos) rtime = std::atof(line.c_str() + at + 6);
      const size_t u = line.find("utime=");
      const size_t k = line.find("stime=");
      if (u != std::string::npos && k != std::string::npos) {
        cpu = std::atof(line.c_str() + u + 6) + std::atof(line.c_str() + k + 6);
      }
      continue;
    }
    // The last "frame=" on a line wins, and the line is still kept in errors.
    const size_t f = line.rfind("frame=");
    if (f != std::string::npos) frames = std::atoi(line.c_str() + f + 6);
    if (!line.empty()) r->errors += line + "\n";
  }
  r->ok = r->ok && ok;
  if (first) {
    r->rtime = rtime;
    r->frames = frames;
    r->cpu = cpu;
  } else {
    r->cpu = r->cpu < 0 || cpu < 0 ? -1 : r->cpu + cpu;
    r->rtime = r->rtime < 0 || rtime < 0 ? -1 : std::max(r->rtime, rtime);
    r->frames = r->frames < 0 || frames < 0 ? -1 : std::min(r->frames, frames);
  }
}

}  // namespace

std::string load_average_text() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  // Three fields must be read; otherwise the result is "unknown".
  return in ? a + " " + b + " " + c : "unknown";
}

RunResult run_timed(const std::vector<std::string>& argv) { return run_timed_parallel({argv}); }

RunResult run_timed_parallel(const std::vector<std::vector<std::string>>& argvs) {
  RunResult r;
  r.ok = true;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Child> children;
  for (const auto& argv : argvs) {
    children.push_back(start_process(argv));
    // A child that could not start is skipped when finishing but still marks the whole run as
    // failed.
    if (children.back().pid < 0) r.ok = false;
  }
  bool first = true;
  for (Child& c : children) {
    if (c.pid < 0) continue;
    finish_process(c, first, &r);
    first = false;
  }
  r.wall = seconds_since(t0);
  return r;
}

std::string command_text(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) {
    if (!out.empty()) out += ' ';
    const bool plain = !a.empty() && a.find_first_of(" \t'\"\\$*?") == std::string::npos;
    // Arguments that are empty or contain blanks, quotes, backslashes, $, * or ? are wrapped in
    // single quotes.
    out += plain ? a : "'" + a + "'";
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // {3, 1, 2, 4} sorts to 1 2 3 4, so the median is (2 + 3) / 2 = 2.5.
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string join(const std::vector<double>& v, const char* fmt) {
  std::string out;
  char buf[64];
  for (double x : v) {
    // Each value is formatted separately and cut to 63 characters.
    std::snprintf(buf, sizeof buf, fmt, x);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

int64_t file_size(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  // -1 marks a missing or unreadable file.
  return ec ? -1 : int64_t(n);
}

const char* codec_name(streamwriter::Codec c) { return c == streamwriter::Codec::H265 ? "H.265" : "H.264"; }

}  // namespace bench
