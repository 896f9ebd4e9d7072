/*
 * File and descriptor helpers for tests: whole-file reads and writes, a SHA-256 of a file through
 * libsodium, and lookups in /proc. Readers answer empty on any failure instead of reporting it;
 * writers answer false. The descriptor helpers share fd_link, which reads one /proc/self/fd link
 * into the caller's buffer. mapped_gl_driver scans a process's map lines for driver file names.
 */
#include "tests/support/test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace orvane_test {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that did not open yields no bytes, so a missing file and an empty one read the same.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An empty vector skips fwrite; the fclose result also counts, since buffered bytes may fail
  // only when flushed.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_text(const std::string& path, const std::string& text) {
  std::error_code ec;
  // A failure here is not checked on its own: it shows as the stream failing to open below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return !out.fail();
}

std::string sha256_file(const std::string& path) {
  // sodium_init answers 1 when already set up, so only a negative result is a failure.
  if (sodium_init() < 0) return "";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  // The file is hashed in 1 MiB chunks, so a large image never has to fit in memory.
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) {
      close(fd);
      return "";
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&st, buf.data(), static_cast<unsigned long long>(n));
  }
  close(fd);
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, out);
  // 32 hash bytes become 64 hex digits plus the terminator.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

int open_fd_count(const std::string& path) {
  std::error_code ec;
  // /proc links name resolved absolute paths, so the wanted name is resolved too; a file that does
  // not exist counts 0.
  std::string want = std::filesystem::canonical(path, ec).string();
  if (ec) return 0;
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return 0;
  while (struct dirent* e = readdir(d)) {
    // Skips "." and "..".
    if (e->d_name[0] == '.') continue;
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (want == target) ++count;
  }
  closedir(d);
  return count;
}

namespace {

// The name of the descriptor's file, as a terminated text in `target`;
// false when it has none. Reads only the descriptor's link under /proc.
bool fd_link(int fd, char* target, size_t size) {
  if (fd < 0 || size == 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, size - 1);
  if (n <= 0) return false;
  target[n] = 0;
  return true;
}

}  // namespace

bool fd_is_under(int fd, const char* prefix) {
  if (!prefix || !prefix[0]) return false;
  char target[512];
  // A plain text prefix: "/tmp/x/" matches "/tmp/x/a", while "/tmp/x" would also match
  // "/tmp/xy/a".
  return fd_link(fd, target, sizeof target) && std::strncmp(target, prefix, std::strlen(prefix)) == 0;
}

std::string fd_path(int fd) {
  char target[4096];
  return fd_link(fd, target, sizeof target) ? std::string(target) : std::string();
}

std::string mapped_gl_driver(long pid) {
  const std::string maps = read_text("/proc/" + std::to_string(pid) + "/maps");
  if (maps.empty()) return "no map of process " + std::to_string(pid);
  // libGLX.so and libEGL.so themselves are only the dispatchers that the
  // toolkit's GUI library links; the vendor libraries are libGLX_<vendor>.
  static const char* const kDriverFiles[] = {"libqxcb-glx-integration", "libqxcb-egl-integration", "/libGLX_",
                                             "/libEGL_", "_dri.so", "/libLLVM"};
  std::set<std::string> found;
  size_t start = 0;
  while (start < maps.size()) {
    size_t end = maps.find('\n', start);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(start, end - start);
    start = end + 1;
    // The mapped file's name starts at the line's first '/'; lines without one (anonymous or
    // "[stack]") are skipped, and searching from there keeps addresses out of the match.
    const size_t path = line.find('/');
    if (path == std::string::npos) continue;
    for (const char* name : kDriverFiles)
      if (line.find(name, path) != std::string::npos) found.insert(line.substr(path));
  }
  std::string out;
  for (const std::string& f : found) out += f + "\n";
  return out;
}

}  // namespace orvane_test
