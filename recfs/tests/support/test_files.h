// recfs/tests/support/test_files.h -- temporary folders, file hashes, open descriptors.
//
//   TempDir dir;                          // mkdtemp under $TMPDIR (or /tmp), removed with its contents
//   std::string img = dir.file("a.img");
//   std::string h = sha256_file(img);     // lower-case hex SHA-256 of the whole file ("" when unreadable)
//   int n = open_fd_count(img);           // descriptors of this process open on that file
//   bool b = fd_is_under(fd, "/tmp/x/");  // descriptor fd names a file whose path begins so
#pragma once

#include <string>

namespace recfs_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string sha256_file(const std::string& path);
int open_fd_count(const std::string& path);
// Safe to call from wrappers of the C library's I/O entry points: it only
// reads the descriptor's link under /proc.
bool fd_is_under(int fd, const char* prefix);

}  // namespace recfs_test
