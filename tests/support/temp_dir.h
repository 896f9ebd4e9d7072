// tests/support/temp_dir.h -- a private temporary folder for one test.
//
//   orvane_test::TempDir dir;              // mkdtemp under $TMPDIR (or /tmp)
//   std::string img = dir.file("a.img");   // dir.path() + "/a.img"
//   std::string base = dir.dir();           // dir.path() + "/"
//
// The folder and everything in it (read-only files too) is removed when the
// object dies.  A folder that cannot be made throws std::runtime_error, so a
// test never writes next to an empty path.
#pragma once

#include <string>

namespace orvane_test {

class TempDir {
 public:
  // `prefix` names the folder (PREFIX-XXXXXX) so that a leftover shows
  // whose it was.
  explicit TempDir(const std::string& prefix = "orvane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a final "/".
  const std::string& path() const { return path_; }
  // The folder with a final "/" (where a program looks for its files).
  std::string dir() const { return path_ + "/"; }
  // A name inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Leaves the folder in place when the object dies (to look into after a
  // failed run).
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace orvane_test
