// tools/recfs-inspect/inspect.h -- the commands of recfs-inspect (main.cpp
// says what each prints and when it fails).
//
// A Session is one run of the tool over the host's drive list: it checks
// that every drive can be read and scans them (disk_scan) once; each
// command then answers as the tool does when it runs alone after that
// scan, its result on `out` and every line naming a failure on `err`, and
// gives the tool's exit status.  The program runs one command; a test may
// run several on one scan (a listing first: it names the disks whose reads
// failed since the scan).  Like the player, the session takes one lock
// around every call into the recording file system; the library's own
// text lines go where standard output goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace recfs_inspect {

void print_usage(FILE* to);
// Whether the arguments (without the program name) name a command.
bool known_command(const std::vector<std::string>& args);

class Session {
 public:
  Session(FILE* out, FILE* err);
  ~Session();  // closes the disks (vyr_host_reset)
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // 0, or 1 when a drive cannot be read (a line on `err` said which):
  // then no command runs.
  int status() const { return status_; }
  // disks | calendar | list | cat PATH: the exit status (2 for an unknown
  // command).
  int run(const std::vector<std::string>& args);

 private:
  int fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int cmd_disks();
  int cmd_calendar();
  int cmd_list();
  int cmd_cat(const char* path);

  FILE* out_;
  FILE* err_;
  int status_ = 0;
  int mounted_ = 0;  // what the scan gave: mounted partitions of driver type 0 without error
};

}  // namespace recfs_inspect
