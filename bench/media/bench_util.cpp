#include "bench/media/bench_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace bench {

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
  if (path_.empty() || keep_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

pid_t start_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      close(devnull);
    }
    execvp(args[0], args.data());
    std::fprintf(stderr, "bench-media: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  return pid;
}

int wait_process(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double run_timed(const std::vector<std::string>& argv) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = start_process(argv);
  if (pid < 0) return -1;
  const int status = wait_process(pid);
  const double s = seconds_since(t0);
  return status == 0 ? s : -1;
}

double run_timed_parallel(const std::vector<std::vector<std::string>>& argvs) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  bool ok = true;
  for (const auto& argv : argvs) {
    const pid_t pid = start_process(argv);
    if (pid < 0) ok = false;
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    if (pid > 0 && wait_process(pid) != 0) ok = false;
  }
  const double s = seconds_since(t0);
  return ok ? s : -1;
}

std::string command_text(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) {
    if (!out.empty()) out += ' ';
    const bool plain = !a.empty() && a.find_first_of(" \t'\"\\$*?") == std::string::npos;
    out += plain ? a : "'" + a + "'";
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string join(const std::vector<double>& v, const char* fmt) {
  std::string out;
  char buf[64];
  for (double x : v) {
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
  return ec ? -1 : int64_t(n);
}

const char* codec_name(streamwriter::Codec c) { return c == streamwriter::Codec::H265 ? "H.265" : "H.264"; }

}  // namespace bench
