// recfs-mksample: makes a recorder disk image with real video recordings.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/recfs-mksample/mksample.h"

int main(int argc, char** argv) {
  mksample::Options options;
  bool help = false;
  std::string error;
  if (!mksample::parse_command_line(argc, argv, &options, &help, &error)) {
    std::fprintf(stderr, "recfs-mksample: %s\n%s", error.c_str(), mksample::usage_text(argv[0]).c_str());
    return 2;
  }
  if (help) {
    std::printf("%s", mksample::usage_text(argv[0]).c_str());
    return 0;
  }
  av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are of no use here
  // The library logs to standard output; only --verbose keeps it.
  if (!options.verbose) {
    std::fflush(stdout);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDOUT_FILENO);
      ::close(null_fd);
    }
  }
  std::vector<mksample::Recording> recordings;
  if (!mksample::make_sample(options, &recordings, &error)) {
    std::fprintf(stderr, "recfs-mksample: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "recfs-mksample: %zu recordings in %s, manifest %s\n", recordings.size(), options.image.c_str(),
               (options.manifest.empty() ? options.image + ".manifest" : options.manifest).c_str());
  return 0;
}
