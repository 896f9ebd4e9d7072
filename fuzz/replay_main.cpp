// fuzz/replay_main.cpp -- runs a fuzz target on given inputs, without libFuzzer.
//
//   fuzz_replay_<target> [--seeds] [--write-seeds DIR] [FILE|DIR]...
//
// Every FILE, and every regular file of every DIR (sorted by name, hidden
// files and README files left out), is handed once to
// LLVMFuzzerTestOneInput; --seeds hands it the target's own seeds as well;
// --write-seeds writes the seeds into DIR (seed-000, seed-001, ...) for the
// fuzzing run's corpus and does nothing else.  A fault shows as a sanitizer
// report and a non-zero exit; otherwise it prints how many inputs ran.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool listed(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.rfind("README", 0) != 0;
}

// The files named on the command line, directories expanded.
bool collect(const std::string& arg, std::vector<std::string>* files) {
  struct stat st {};
  if (stat(arg.c_str(), &st) != 0) {
    // A target without kept findings has no folder of them yet.
    std::fprintf(stderr, "fuzz replay: no %s, nothing kept to replay there\n", arg.c_str());
    return true;
  }
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(arg);
    return true;
  }
  std::vector<std::string> names;
  if (DIR* d = opendir(arg.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      struct stat fs {};
      if (listed(n) && stat((arg + "/" + n).c_str(), &fs) == 0 && S_ISREG(fs.st_mode)) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) files->push_back(arg + "/" + n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  bool seeds = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seeds") {
      seeds = true;
    } else if (a == "--write-seeds" && i + 1 < argc) {
      const std::string dir = argv[++i];
      mkdir(dir.c_str(), 0755);
      int n = 0;
      for (const auto& s : orvane_fuzz_seeds()) {
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%03d", n++);
        std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
        if (!out) {
          std::fprintf(stderr, "fuzz replay: cannot write %s%s\n", dir.c_str(), name);
          return 1;
        }
      }
      std::printf("fuzz replay: wrote %d seeds into %s\n", n, dir.c_str());
      return 0;
    } else if (!collect(a, &files)) {
      return 1;
    }
  }
  size_t ran = 0;
  if (seeds) {
    for (const auto& s : orvane_fuzz_seeds()) {
      LLVMFuzzerTestOneInput(s.data(), s.size());
      ++ran;
    }
  }
  for (const std::string& f : files) {
    std::vector<uint8_t> bytes;
    if (!read_file(f, &bytes)) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", f.c_str());
      return 1;
    }
    std::fprintf(stderr, "fuzz replay: %s (%zu bytes)\n", f.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++ran;
  }
  std::printf("fuzz replay: %zu inputs ran without a fault\n", ran);
  return 0;
}
