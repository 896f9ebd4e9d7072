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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/record_calendar.h"
#include "recfs/src/adapt/recording_path.h"
#include "recfs/src/adapt/month_calendar.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/part/startup_notes.h"

namespace {

constexpr const char* kTool = "recfs-inspect";
constexpr unsigned kChannelFolders = 64;  // channel numbers of a recording: 0-63
constexpr uint32_t kCopyBlock = 32768;

// The one lock around the recording file system, as in the player.
std::recursive_mutex g_recfsMutex;

template <class F>
auto locked(F&& f) {
  std::lock_guard<std::recursive_mutex> hold(g_recfsMutex);
  return f();
}

FILE* g_out = nullptr;  // the real standard output

int fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int fail(const char* fmt, ...) {
  std::fprintf(stderr, "%s: ", kTool);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  return 1;
}

void print_usage(FILE* to) {
  std::fprintf(to,
               "usage: %s disks | calendar | list | cat PATH\n"
               "  drives: RECFS_DISKS=image:image:... (default: the machine's whole disks)\n",
               kTool);
}

int usage() {
  print_usage(stderr);
  return 2;
}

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

// Every drive of the list opens and gives its first sector; else the
// message for the first that does not.
bool drives_readable(std::string* error) {
  const std::vector<std::string> drives = locked([] { return vyr_host_drive_list(); });
  for (const std::string& path : drives) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      *error = "cannot read disk " + path + ": " + std::strerror(errno);
      return false;
    }
    char sector[512];
    ssize_t n = ::pread(fd, sector, sizeof sector, 0);
    int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof sector)) {
      *error = "cannot read disk " + path + ": " + (n < 0 ? std::strerror(err) : "shorter than one sector");
      return false;
    }
  }
  return true;
}

std::string time_text(PackedDateTime t) {
  if (t == 0) return "none";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 2000 + vyr_time_year(t), vyr_time_month(t),
                vyr_time_day(t), vyr_time_hour(t), vyr_time_minute(t), vyr_time_second(t));
  return buf;
}

std::string partition_folder(uint32_t disk, uint32_t part) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "/mnt/ide%s%u", recording_disk_name(disk).c_str(), part);
  return buf;
}

struct Partition {
  uint32_t disk, part;
};

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The mounted partitions, by disk and partition.
std::vector<Partition> mounted_partitions() {
  return locked([] {
    std::vector<Partition> out;
    for (uint32_t disk = 0; disk < VYR_MAX_DISKS; ++disk)
      for (uint32_t part = 0; part < VYR_MAX_PARTS; ++part)
        if (vyr_slot_used(get_pdp(static_cast<int>(disk), static_cast<int>(part)))) out.push_back({disk, part});
    return out;
  });
}

// What the last start-up could not read as usual (under the lock).
std::vector<VyrStartupNote> startup_notes() {
  return locked([] { return vyr_startup_notes(); });
}

// The note of a disk (part -1) or of one of its partitions; null when none.
const VyrStartupNote* note_of(const std::vector<VyrStartupNote>& notes, int disk, int part) {
  for (const VyrStartupNote& n : notes)
    if (n.disk == disk && n.part == part) return &n;
  return nullptr;
}

// The drives of the list on which the scan mounted no partition, each
// named as often as it is listed without one; the recorder disks past the
// 32nd (named by the library) and the disks that start-up named (notes)
// are not among them.
std::vector<std::string> drives_without_recorder_fs(const std::vector<VyrStartupNote>& notes) {
  return locked([&] {
    std::vector<std::string> left = vyr_host_drive_list();
    for (const std::string& past : vyr_host_disks_left_out()) {
      auto it = std::find(left.begin(), left.end(), past);
      if (it != left.end()) left.erase(it);
    }
    VyrIdeInfo info = {};
    ide_get_info(&info);
    for (int disk = 0; disk < info.ide_num && disk < VYR_MAX_DISKS; ++disk) {
      bool mounted = false;
      for (const VyrStartupNote& n : notes) mounted = mounted || n.disk == disk;
      for (int part = 0; part < VYR_MAX_PARTS; ++part) mounted = mounted || vyr_slot_used(get_pdp(disk, part));
      if (!mounted) continue;
      auto it = std::find(left.begin(), left.end(), vyr_host_disk_path(disk));
      if (it != left.end()) left.erase(it);
    }
    return left;
  });
}

int cmd_disks(int mounted, const std::vector<VyrStartupNote>& notes) {
  VyrIdeInfo info = {};
  locked([&] { return ide_get_info(&info); });
  std::fprintf(g_out, "disks: %d\n", info.ide_num);
  for (int disk = 0; disk < info.ide_num && disk < VYR_MAX_DISKS; ++disk) {
    std::string path;
    int32_t drive = 0;
    uint32_t offset = 0;
    locked([&] {
      path = vyr_host_disk_path(disk);
      drive = s_diskNumber[disk];
      offset = s_diskOffset[disk];
      return 0;
    });
    std::fprintf(g_out, "disk %s: drive %d %s, %" PRIu64 " sectors, file system at sector %u\n",
                 recording_disk_name(static_cast<unsigned>(disk)).c_str(), drive,
                 path.c_str(), info.capacity[disk], offset);
    if (const VyrStartupNote* n = note_of(notes, disk, -1); n && n->kind == VYR_NOTE_VERSION)
      std::fprintf(g_out, "  %s: partitions read as found, not repaired\n", n->reason.c_str());
    VyrPartRange ranges[VYR_MAX_PARTS] = {};
    if (locked([&] { return vyr_read_partitions(disk, ranges, VYR_MAX_PARTS); }) != 0) {
      std::fprintf(g_out, "  partition table unreadable\n");
      continue;
    }
    for (unsigned part = 0; part < VYR_MAX_PARTS; ++part) {
      if (ranges[part].sectors == 0) continue;
      if (locked([&] { return vyr_partition_past_end(disk, static_cast<int>(part)); }) == 1)
        std::fprintf(g_out, "  partition %u ends past the end of the %s: it may be cut short\n", part,
                     is_regular_file(path) ? "image" : "disk");
      const int others = locked([&] { return vyr_partition_overlaps(disk, static_cast<int>(part)); });
      if (others > 0)
        std::fprintf(g_out, "  partition %u overlaps %s: a table entry may be damaged\n", part,
                     vyr_partitions_text(others).c_str());
      const VyrStartupNote* note = note_of(notes, disk, static_cast<int>(part));
      const VyrNoteKind kind = note ? note->kind : VYR_NOTE_NOT_MOUNTED;
      std::fprintf(g_out, "  ide%s%u: sectors %" PRIu64 " + %" PRIu64, recording_disk_name(static_cast<unsigned>(disk)).c_str(), part, ranges[part].start,
                   ranges[part].sectors);
      VyrPdp d = {};
      bool used = locked([&] {
        const VyrPdp* p = get_pdp(disk, static_cast<int>(part));
        if (!vyr_slot_used(p)) return false;
        d = *p;
        return true;
      });
      if (!used) {
        // A partition past the end has its own line above.
        std::string why;
        if (kind == VYR_NOTE_NO_SLOT || kind == VYR_NOTE_DESCRIPTOR) why = ": " + note->reason;
        if (kind == VYR_NOTE_OVERLAP) why = ": it overlaps another partition";
        std::fprintf(g_out, ", not mounted%s\n", why.c_str());
        continue;
      }
      std::string how;
      if (note && note->kind == VYR_NOTE_DISAGREES)
        how = " as found (" + note->reason + ")";
      else if (note || note_of(notes, disk, -1))
        how = " as found (not repaired)";
      std::fprintf(g_out,
                   ", mounted%s: driver type %u, %u clusters of %u sectors, current cluster %u, error %u,"
                   " section 1 %s - %s, section 2 %s - %s\n",
                   how.c_str(), d.driver_type, d.total_clus, d.sec_per_clus, d.current_cluster, d.error,
                   time_text(d.start_time1).c_str(), time_text(d.end_time1).c_str(),
                   time_text(d.start_time2).c_str(), time_text(d.end_time2).c_str());
    }
  }
  std::fprintf(g_out, "mounted partitions of driver type 0 without error: %d\n", mounted);
  return 0;
}

int cmd_calendar() {
  auto cal = std::make_unique<RecordCalendar>();
  locked([&] {
    *cal = g_calendar;
    return 0;
  });
  // Every date the fields of a packed date-time can carry, in their order:
  // a damaged month 0 or 13-15, or day 0, stands where it sorts.
  for (unsigned p = 0; p < kCalendarPartitions; ++p)
    for (unsigned y = 2000; y < 2000 + kCalendarYears; ++y)
      for (unsigned m = 0; m <= 15; ++m)
        for (unsigned d = 0; d <= 31; ++d) {
          const uint32_t channels = record_calendar_channels(*cal, p, y, m, d);
          for (unsigned c = 0; c < kCalendarChannels; ++c)
            if (channels & (1u << c)) std::fprintf(g_out, "idea%u/%04u-%02u-%02u/%03u\n", p, y, m, d, c + 1);
        }
  return 0;
}

// The days on which recordings of the partition start, as packed dates
// (00:00:00 of each): those of its calendar of recording days (the mount's
// pseudo-file of the partition folder, calendar_path_build), and the dates
// no calendar holds (a damaged month 0 or 13-15, or day 0), which the
// partition's recording starts give.  False when the calendar cannot be
// read.
bool recording_days(uint32_t disk, uint32_t part, std::set<PackedDateTime>* days) {
  return locked([&] {
    CFSFile f;
    if (!f.Open(calendar_path_build(disk, part).c_str(), CFSFile::modeRead)) return false;
    uint8_t bytes[kVyrMonthCalendarBytes];
    const bool ok = f.Read(bytes, sizeof bytes) == sizeof bytes;
    f.Close();
    if (!ok) return false;
    VyrMonthCalendar cal;
    vyr_calendar_decode(bytes, &cal);
    for (unsigned y = 0; y < kVyrCalendarYears; ++y)
      for (unsigned m = 1; m < kVyrCalendarMonths; ++m)
        for (unsigned d = 1; d <= 31; ++d)
          if (cal.days[y][m] & (1u << d)) days->insert(vyr_time_make(y, m, d, 0, 0, 0));
    for (const VyrRecordingStart& s : vyr_recording_starts(get_pdp(static_cast<int>(disk), static_cast<int>(part))))
      if (vyr_date_off_calendar(s.start))
        days->insert(vyr_time_make(vyr_time_year(s.start), vyr_time_month(s.start), vyr_time_day(s.start), 0, 0, 0));
    return true;
  });
}

// Every recording of every mounted partition.  A partition whose calendar
// cannot be read, a path that does not open and a disk on which a read
// failed (its recordings may be missing from the list) each get a line on
// standard error; the listing goes on with the rest and the result is 1.
int cmd_list() {
  int rc = 0;
  uint32_t named = 0;  // disks already named for a failed read
  auto name_failed_disks = [&] {
    const uint32_t now = locked([] { return vyr_failed_read_mask(); }) & ~named;
    for (int disk = 0; disk < VYR_MAX_DISKS; ++disk)
      if (now & (1u << disk))
        rc = fail("cannot read disk %s: recordings of it may be missing",
                  locked([&] { return vyr_host_disk_path(disk); }).c_str());
    named |= now;
  };
  for (const Partition& p : mounted_partitions()) {
    const std::string folder = partition_folder(p.disk, p.part);
    std::set<PackedDateTime> days;
    if (!recording_days(p.disk, p.part, &days)) {
      rc = fail("cannot read the calendar of recording days of %s", folder.c_str());
      name_failed_disks();
      continue;
    }
    for (const PackedDateTime t : days)
      for (unsigned ch = 1; ch <= kChannelFolders; ++ch) {
        char day[64];
        std::snprintf(day, sizeof day, "%s/%04u-%02u-%02u/%03u/", folder.c_str(), 2000 + vyr_time_year(t),
                      vyr_time_month(t), vyr_time_day(t), ch);
        std::vector<std::string> names;
        locked([&] {
          CFSFileFind find;
          for (bool ok = find.FindFile((std::string(day) + "*").c_str()); ok; ok = find.FindNextFile())
            names.push_back(find.GetFileName());
          find.Close();
          return 0;
        });
        for (const std::string& name : names) {
          const std::string path = day + name;
          int64_t length = locked([&] {
            CFSFile f;
            if (!f.Open(path.c_str(), CFSFile::modeRead)) return int64_t{-1};
            int64_t n = f.GetLength();
            f.Close();
            return n;
          });
          if (length < 0) {
            rc = fail("cannot open %s", path.c_str());
            continue;
          }
          std::fprintf(g_out, "%s\t%" PRId64 "\n", path.c_str(), length);
        }
      }
    name_failed_disks();
  }
  return rc;
}

// The bytes of the file; a recording that ends before its length (a disk
// cut short, or one that stops answering) fails after what was read.
int cmd_cat(const char* path) {
  CFSFile f;
  if (!locked([&] { return f.Open(path, CFSFile::modeRead); })) return fail("cannot open %s", path);
  const uint64_t length = locked([&] { return f.GetLength(); });
  std::vector<uint8_t> buf(kCopyBlock);
  uint64_t total = 0;
  int rc = 0;
  for (;;) {
    uint32_t n = locked([&] { return f.Read(buf.data(), kCopyBlock); });
    if (n == 0) break;
    total += n;
    if (std::fwrite(buf.data(), 1, n, g_out) != n) {
      rc = fail("cannot write to standard output: %s", std::strerror(errno));
      break;
    }
  }
  const bool failed = locked([&] {
    const bool short_read = f.ReadFailed();
    f.Close();
    return short_read;
  });
  if (rc == 0 && (failed || total < length))
    rc = fail("%s: read %" PRIu64 " of %" PRIu64 " bytes", path, total, length);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (argc == 2 && (cmd == "--help" || cmd == "-h")) {
    print_usage(stdout);
    return 0;
  }
  const bool known = (cmd == "disks" || cmd == "calendar" || cmd == "list") ? argc == 2 : (cmd == "cat" && argc == 3);
  if (!known) return usage();
  if (!divert_library_output()) return fail("cannot set up standard output: %s", std::strerror(errno));

  std::string error;
  if (!drives_readable(&error)) return fail("%s", error.c_str());
  const int mounted = locked([] { return disk_scan(); });
  const std::vector<VyrStartupNote> notes = startup_notes();
  for (const VyrStartupNote& n : notes)
    if (n.kind == VYR_NOTE_DISK_UNREADABLE) return fail("%s", n.text.c_str());

  // Drives without a mounted partition hold no recorder file system, or
  // are recorder disks the table has no room for.
  int bare = 0;
  for (const std::string& drive : drives_without_recorder_fs(notes)) {
    fail("no recorder file system on %s", drive.c_str());
    ++bare;
  }
  for (const VyrStartupNote& n : notes)
    if (n.kind == VYR_NOTE_NO_SLOT) {
      fail("%s", n.text.c_str());
      ++bare;
    }
  // What start-up left out or read as found: list and calendar name it
  // (disks shows each on its line).
  if (cmd == "calendar" || cmd == "list")
    for (const VyrStartupNote& n : notes)
      if (n.kind != VYR_NOTE_NO_SLOT) {
        fail("%s", n.text.c_str());
        ++bare;
      }
  for (const std::string& drive : locked([] { return vyr_host_disks_left_out(); })) {
    fail("%s: recorder disk past the 32nd: not used", drive.c_str());
    ++bare;
  }

  int rc;
  if (cmd == "disks")
    rc = cmd_disks(mounted, notes);
  else if (cmd == "calendar")
    rc = cmd_calendar();
  else if (cmd == "list")
    rc = cmd_list();
  else
    rc = cmd_cat(argv[2]);
  if (rc == 0 && bare > 0 && (cmd == "calendar" || cmd == "list")) rc = 1;
  if (std::fflush(g_out) != 0 && rc == 0) rc = fail("cannot write to standard output: %s", std::strerror(errno));
  locked([] {
    vyr_host_reset();
    return 0;
  });
  return rc;
}
