// recfs-inspect: looks into recorder disks the way the disk player does.
//
//   recfs-inspect disks       the disk table and the mounted partitions
//   recfs-inspect calendar    the recording calendar, one line per partition, day and channel
//                             (a damaged date no calendar holds, month 0 or 13-15 or day 0,
//                             where it sorts among the others)
//   recfs-inspect list        every recording of every partition: path, a tab, its length
//                             (each under the date its own directory item carries)
//   recfs-inspect cat PATH    the bytes of PATH to standard output
//
// The drives are those of RECFS_DISKS (colon-separated images or block
// devices) or, without it, the machine's whole disks.  Every command first
// checks that each drive can be read, then runs the disk scan.  Like the
// player, the tool takes one lock around every call into the recording file
// system.  The library's own text lines go to /dev/null, or to standard
// error when RECFS_INSPECT_LOG is set; standard output carries only the
// command's result.  A drive on which no recorder file system is found is
// named on standard error ("no recorder file system on DISK"), and so is a
// recorder disk past the 32nd, which the library leaves out ("DISK:
// recorder disk past the 32nd: not used"), and a partition that found all
// 32 partition slots of the library in use ("partition N of DISK: all 32
// partition slots are in use: not used").  What else start-up left out,
// mounted as found or read as found (the library's notes: a version block
// not valid on a disk that is not blank, a partition whose descriptor is
// not valid, one whose descriptor does not agree with its directory, one
// whose entry overlaps another's or runs past the end of the disk, any
// other partition of the table left unmounted beside mounted ones) is
// named by `calendar` and `list` only, one line each, and shown by `disks`
// on the disk's or partition's own line; calendar and list then exit 1
// after printing what the other drives and partitions hold.  `list` goes
// on past a path that does not open and past a disk that stops answering,
// with a line for each ("cannot read disk DISK: recordings of it may be
// missing", only when a read inside the disk failed).  `cat` fails when
// the recording ends before its length ("PATH: read N of M bytes"), after
// writing what it read.  Exit status: 0, 1 when a disk cannot be read,
// holds no recorder file system or has something named (calendar, list),
// a path cannot be opened or read whole (with one line on standard error
// for each), 2 for a bad command;
// --help prints the usage and exits 0.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/recfs-inspect/inspect.h"

namespace {

FILE* g_out = nullptr;  // the real standard output

// Keeps the library's lines off standard output: the command's result
// goes to a copy of the original descriptor.
bool divert_library_output() {
  int out = ::dup(STDOUT_FILENO);
  if (out < 0) return false;
  ::fcntl(out, F_SETFD, FD_CLOEXEC);
  g_out = ::fdopen(out, "w");
  if (!g_out) return false;
  int sink = std::getenv("RECFS_INSPECT_LOG") ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) return false;
  std::fflush(stdout);
  bool ok = ::dup2(sink, STDOUT_FILENO) >= 0;
  ::close(sink);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    recfs_inspect::print_usage(stdout);
    return 0;
  }
  if (!recfs_inspect::known_command(args)) {
    recfs_inspect::print_usage(stderr);
    return 2;
  }
  if (!divert_library_output()) {
    std::fprintf(stderr, "recfs-inspect: cannot set up standard output: %s\n", std::strerror(errno));
    return 1;
  }
  recfs_inspect::Session session(g_out, stderr);
  return session.status() != 0 ? session.status() : session.run(args);
}
