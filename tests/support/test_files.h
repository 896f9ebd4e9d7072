// tests/support/test_files.h -- whole-file reads and writes, hashes and
// open descriptors, for tests.
//
//   std::vector<uint8_t> b = orvane_test::read_file(path);   // empty when unreadable
//   bool ok = orvane_test::write_file(path, b);               // false on any error
//   orvane_test::write_text(dir.file("Skin/a.ini"), "[x]\n");  // makes the folders above it too
//   std::string t = orvane_test::read_text(path);             // empty when unreadable
//   std::string h = orvane_test::sha256_file(img);            // lower-case hex ("" when unreadable)
//   int n = orvane_test::open_fd_count(img);                  // descriptors of this process on that file
//   bool u = orvane_test::fd_is_under(fd, "/tmp/x/");         // descriptor fd names a file below that
//   std::string f = orvane_test::fd_path(fd);                 // the name of fd's file ("" when none)
//   std::string g = orvane_test::mapped_gl_driver(pid);       // GL driver files a process maps ("" when none)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_test {

std::vector<uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Text files; write_text makes the folders above the file first.
std::string read_text(const std::string& path);
bool write_text(const std::string& path, const std::string& text);

std::string sha256_file(const std::string& path);
int open_fd_count(const std::string& path);
// Safe to call from wrappers of the C library's I/O entry points: it only
// reads the descriptor's link under /proc.
bool fd_is_under(int fd, const char* prefix);
// The name the descriptor's file has now ("... (deleted)" once it has
// none); empty for a descriptor that is not open.
std::string fd_path(int fd);

// The files of a GL driver that the running process `pid` has mapped (the
// toolkit's GL integration, a vendor's GLX or EGL library, a DRI driver,
// the compiler library such drivers bring), one per line; empty when none.
// The programs choose no GL integration for their windows, so a started
// Orvane or Quillet maps none of them. An unreadable map (no such process)
// answers "no map of process PID".
std::string mapped_gl_driver(long pid);

}  // namespace orvane_test
