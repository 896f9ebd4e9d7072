// tools/recfs-inspect/inspect.cpp -- the tool's commands over one scan.
#include "tools/recfs-inspect/inspect.h"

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

namespace recfs_inspect {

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

}  // namespace

void print_usage(FILE* to) {
  std::fprintf(to,
               "usage: %s disks | calendar | list | cat PATH\n"
               "  drives: RECFS_DISKS=image:image:... (default: the machine's whole disks)\n",
               kTool);
}

bool known_command(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  const std::string& cmd = args[0];
  return (cmd == "disks" || cmd == "calendar" || cmd == "list") ? args.size() == 1
                                                                  : (cmd == "cat" && args.size() == 2);
}

int Session::fail(const char* fmt, ...) {
  std::fprintf(err_, "%s: ", kTool);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(err_, fmt, ap);
  va_end(ap);
  std::fputc('\n', err_);
  return 1;
}

Session::Session(FILE* out, FILE* err) : out_(out), err_(err) {
  std::string error;
  if (!drives_readable(&error)) {
    status_ = fail("%s", error.c_str());
    return;
  }
  mounted_ = locked([] { return disk_scan(); });
  for (const VyrStartupNote& n : startup_notes())
    if (n.kind == VYR_NOTE_DISK_UNREADABLE) {
      status_ = fail("%s", n.text.c_str());
      return;
    }
}

Session::~Session() {
  locked([] {
    vyr_host_reset();
    return 0;
  });
}

int Session::run(const std::vector<std::string>& args) {
  if (status_ != 0) return status_;
  if (!known_command(args)) {
    print_usage(err_);
    return 2;
  }
  const std::string& cmd = args[0];
  const std::vector<VyrStartupNote> notes = startup_notes();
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
    rc = cmd_disks();
  else if (cmd == "calendar")
    rc = cmd_calendar();
  else if (cmd == "list")
    rc = cmd_list();
  else
    rc = cmd_cat(args[1].c_str());
  if (rc == 0 && bare > 0 && (cmd == "calendar" || cmd == "list")) rc = 1;
  if (std::fflush(out_) != 0 && rc == 0) rc = fail("cannot write to standard output: %s", std::strerror(errno));
  return rc;
}

int Session::cmd_disks() {
  const std::vector<VyrStartupNote> notes = startup_notes();
  VyrIdeInfo info = {};
  locked([&] { return ide_get_info(&info); });
  std::fprintf(out_, "disks: %d\n", info.ide_num);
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
    std::fprintf(out_, "disk %s: drive %d %s, %" PRIu64 " sectors, file system at sector %u\n",
                 recording_disk_name(static_cast<unsigned>(disk)).c_str(), drive,
                 path.c_str(), info.capacity[disk], offset);
    if (const VyrStartupNote* n = note_of(notes, disk, -1); n && n->kind == VYR_NOTE_VERSION)
      std::fprintf(out_, "  %s: partitions read as found, not repaired\n", n->reason.c_str());
    VyrPartRange ranges[VYR_MAX_PARTS] = {};
    if (locked([&] { return vyr_read_partitions(disk, ranges, VYR_MAX_PARTS); }) != 0) {
      std::fprintf(out_, "  partition table unreadable\n");
      continue;
    }
    for (unsigned part = 0; part < VYR_MAX_PARTS; ++part) {
      if (ranges[part].sectors == 0) {
        // A valid entry with a descriptor behind it that reads with no sectors.
        const VyrStartupNote* n = note_of(notes, disk, static_cast<int>(part));
        if (n && n->kind == VYR_NOTE_EMPTY_ENTRY)
          std::fprintf(out_, "  ide%s%u: sectors %" PRIu64 " + 0, not mounted: %s\n",
                       recording_disk_name(static_cast<unsigned>(disk)).c_str(), part, ranges[part].start,
                       n->reason.c_str());
        continue;
      }
      if (locked([&] { return vyr_partition_past_end(disk, static_cast<int>(part)); }) == 1)
        std::fprintf(out_, "  partition %u ends past the end of the %s: it may be cut short\n", part,
                     is_regular_file(path) ? "image" : "disk");
      const int others = locked([&] { return vyr_partition_overlaps(disk, static_cast<int>(part)); });
      if (others > 0)
        std::fprintf(out_, "  partition %u overlaps %s: a table entry may be damaged\n", part,
                     vyr_partitions_text(others).c_str());
      const VyrStartupNote* note = note_of(notes, disk, static_cast<int>(part));
      const VyrNoteKind kind = note ? note->kind : VYR_NOTE_NOT_MOUNTED;
      std::fprintf(out_, "  ide%s%u: sectors %" PRIu64 " + %" PRIu64,
                   recording_disk_name(static_cast<unsigned>(disk)).c_str(), part, ranges[part].start,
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
        std::fprintf(out_, ", not mounted%s\n", why.c_str());
        continue;
      }
      std::string how;
      if (note && note->kind == VYR_NOTE_DISAGREES)
        how = " as found (" + note->reason + ")";
      else if (note || note_of(notes, disk, -1))
        how = " as found (not repaired)";
      std::fprintf(out_,
                   ", mounted%s: driver type %u, %u clusters of %u sectors, current cluster %u, error %u,"
                   " section 1 %s - %s, section 2 %s - %s\n",
                   how.c_str(), d.driver_type, d.total_clus, d.sec_per_clus, d.current_cluster, d.error,
                   time_text(d.start_time1).c_str(), time_text(d.end_time1).c_str(),
                   time_text(d.start_time2).c_str(), time_text(d.end_time2).c_str());
    }
  }
  std::fprintf(out_, "mounted partitions of driver type 0 without error: %d\n", mounted_);
  return 0;
}

int Session::cmd_calendar() {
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
            if (channels & (1u << c)) std::fprintf(out_, "idea%u/%04u-%02u-%02u/%03u\n", p, y, m, d, c + 1);
        }
  return 0;
}

namespace {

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

}  // namespace

// Every recording of every mounted partition.  A partition whose calendar
// cannot be read, a path that does not open and a disk on which a read
// failed (its recordings may be missing from the list) each get a line on
// standard error; the listing goes on with the rest and the result is 1.
int Session::cmd_list() {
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
          std::fprintf(out_, "%s\t%" PRId64 "\n", path.c_str(), length);
        }
      }
    name_failed_disks();
  }
  return rc;
}

// The bytes of the file; a recording that ends before its length (a disk
// cut short, or one that stops answering) fails after what was read.
int Session::cmd_cat(const char* path) {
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
    if (std::fwrite(buf.data(), 1, n, out_) != n) {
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

}  // namespace recfs_inspect
