// Raw disk access on Linux: drive list, probe, disk table, sector access, overlay.
#include "recfs/host/ide_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "recfs/src/common/vyr_le.h"
#include "recfs/src/log/vyr_log.h"

// The disk table: ide_num counts the disks that passed the magic test, and capacity holds each
// one's whole-drive size in sectors. It is zeroed by clear_table and filled by initDisks.
VyrIdeInfo s_ideInfo;
// Per disk, the file-system start sector found by the magic test; every library sector is shifted
// by it before it reaches the drive.
uint32_t s_diskOffset[VYR_MAX_DISKS];
// Per disk, the index in the drive list it came from, or -1 for an empty slot.
int32_t s_diskNumber[VYR_MAX_DISKS];
// Per disk, the open descriptor or -1; disk_in_table refuses any slot whose handle is negative.
int s_diskHandle[VYR_MAX_DISKS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

constexpr uint32_t kSector = 512;
constexpr unsigned kMbrFirstStart = 454;  // start sector of the first MBR partition entry

// Drives open read-only, reads pass through the overlay, and writes and clears land in the
// overlay, so with these defaults the drive itself is never written.
const VyrHostIo kDefaultIo = {O_RDONLY | O_CLOEXEC, vyr_host_overlay_read, vyr_host_overlay_write,
                               vyr_host_overlay_clear};
VyrHostIo s_io = kDefaultIo;

// The path of each disk in the table; vyr_host_disk_path returns it.
std::string s_diskPath[VYR_MAX_DISKS];
// When set, this list replaces both RECFS_DISKS and the /sys/block scan.
std::unique_ptr<std::vector<std::string>> s_listOverride;  // vyr_host_set_drive_list
// Rebuilt by each initDisks; vyr_host_disks_left_out returns a copy.
std::vector<std::string> s_leftOut;                        // recorder drives past the 32nd
// Borrowed pointers into the overlays() map, which owns the overlays; clear_table drops the
// pointers, but the overlays live on until vyr_host_reset.
VyrSectorOverlay* s_diskOverlay[VYR_MAX_DISKS];

// Overlays by drive identity, each with the print of the disk it was made
// for, until vyr_host_reset.
struct OverlayEntry {
  std::unique_ptr<VyrSectorOverlay> overlay;
  VyrDrivePrint print;
};
std::mutex s_overlay_mu;
// A function-local static, so the map exists before the first use from any caller.
std::map<std::string, OverlayEntry>& overlays() {
  static std::map<std::string, OverlayEntry> m;
  return m;
}

// The probe's traces go to standard error when RECFS_HOST_TRACE is set.
void host_trace(const char* fmt, ...) {
  // The variable is checked once, at the first trace; setting it later in the run has no effect.
  static const bool on = getenv("RECFS_HOST_TRACE") != nullptr;
  if (!on) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// A block device is keyed by its device number, a regular file by device and inode, so two paths
// to the same drive or image share one key; only a failed fstat falls back to the path text.
std::string drive_identity(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    char buf[96];
    if (S_ISBLK(st.st_mode)) {
      snprintf(buf, sizeof buf, "b:%llu", static_cast<unsigned long long>(st.st_rdev));
      return buf;
    }
    snprintf(buf, sizeof buf, "f:%llu:%llu", static_cast<unsigned long long>(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    return buf;
  }
  return "p:" + path;
}

// The overlay of the drive `key` for the disk it holds now.  An overlay made
// for another disk (another print under the same identity: another disk in
// the same dock, another image at the same inode) is emptied first, so the
// disk is read as it is; the same disk keeps its writes of the run.
VyrSectorOverlay* overlay_for(const std::string& key, VyrDrivePrint print, int drive, const std::string& path) {
  std::lock_guard<std::mutex> lock(s_overlay_mu);
  // operator[] creates an empty entry the first time a key is seen, which the branch below then
  // fills.
  OverlayEntry& e = overlays()[key];
  if (!e.overlay) {
    e.overlay = std::make_unique<VyrSectorOverlay>();
  } else if (!(e.print == print)) {
    if (!e.overlay->empty())
      fs_print("drive %d (%s) holds another disk than the one read before: read afresh\n", drive, path.c_str());
    e.overlay->clear();
  }
  // The print is stored even for the same disk, so the entry always holds the newest one.
  e.print = std::move(print);
  return e.overlay.get();
}

// The size in whole sectors, with any remainder dropped: a 1000-byte image gives 1. Types other
// than block devices and regular files, or a failed fstat, give 0.
uint64_t drive_sectors(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes / kSector;
    // A device that does not answer the size query: its end, as seeking finds it.
    off_t end = lseek(fd, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) / kSector : 0;
  }
  if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size) / kSector;
  return 0;
}

// What drive `fd` holds underneath any overlay (see VyrDrivePrint): a few
// sectors, read from the drive itself.
VyrDrivePrint drive_print(int fd, uint32_t fs_start, uint64_t sectors) {
  VyrDrivePrint p;
  p.sectors = sectors;
  p.fs_start = fs_start;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    p.changed_sec = static_cast<int64_t>(st.st_ctim.tv_sec);
    p.changed_nsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
  }
  auto take = [&](uint64_t sector) {
    const size_t at = p.held.size();
    p.held.resize(at + kSector);
    // A sector past the 64-bit range or one that fails to read is kept as zeros, and its bit in
    // unread is its place in held: bit 0 the version sector, bit 1 the table, bits 2 up the
    // descriptors.
    if (sector > UINT64_MAX - fs_start || vyr_host_pread_sectors(fd, fs_start + sector, 1, &p.held[at]) != 0) {
      std::fill(p.held.begin() + static_cast<long>(at), p.held.end(), 0);
      p.unread |= 1u << (at / kSector);
    }
  };
  take(VYR_VERSION_SECTOR);
  take(VYR_PART_TABLE_SECTOR);
  // The descriptor of each entry the table holds, where start-up reads it.
  VyrPartRange ranges[VYR_MAX_PARTS];
  // The ranges are parsed from the table sector, which is the second sector in held.
  vyr_pt_read_ranges(&p.held[kSector], ranges);
  for (const VyrPartRange& r : ranges) {
    // An entry with zero start and zero size is treated as unused and gets no descriptor read.
    if (r.start == 0 && r.sectors == 0) continue;
    if (r.start <= UINT64_MAX - VYR_TEMP_OFF) take(r.start + VYR_TEMP_OFF);
  }
  return p;
}

// Reads one sector for the magic test; a failed or short read leaves zeros.
// Returns the bytes read (or -1) for the trace.
long magic_read(int fd, uint64_t sector, uint8_t* buf) {
  // Zeroing first means a failed read still leaves a defined buffer for the magic check.
  memset(buf, 0, kSector);
  if (sector > UINT64_MAX / kSector) return -1;
  if (vyr_host_pread_sectors(fd, sector, 1, buf) != 0) {
    memset(buf, 0, kSector);
    return -1;
  }
  return kSector;
}

// The magic test; on a pass stores the file-system start in *start.
bool magic_test(int fd, uint32_t* start, long* first_len, int* first_errno) {
  uint8_t buf[kSector];
  errno = 0;
  long n = magic_read(fd, 0, buf);
  if (first_len) *first_len = n;
  if (first_errno) *first_errno = errno;
  // The second sector read is taken from the 32-bit value at byte 454 of sector 0; if sector 0
  // failed to read, the buffer is zeros and sector 0 itself is tested.
  uint32_t s = vyr_get_u32(buf, kMbrFirstStart);
  magic_read(fd, s, buf);
  if (!vyr_sector_has_magic(buf)) return false;
  if (start) *start = s;
  return true;
}

// Opens a drive of the list: only block devices and regular files count.  The
// open does not block (a FIFO or a terminal named by mistake would), and the
// descriptor returns to blocking mode once the type is known.
int open_drive(const std::string& path, int flags) {
  // O_NONBLOCK keeps the open itself from waiting on a device that is not a disk.
  int fd = open(path.c_str(), flags | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  // Any other file type, a failed fstat or a failed switch back to blocking mode closes the
  // descriptor and counts as no drive.
  if (fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Only whole disks pass: "sda" and "nvme0n1" do, while "sda1", "nvme0n1p1", "mmcblk0boot0" and a
// bare "sd" do not.
bool is_whole_disk_name(const std::string& n) {
  auto digits = [](const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  auto letters = [](const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
      if (s[i] < 'a' || s[i] > 'z') return false;
    return true;
  };
  if (n.rfind("sd", 0) == 0) return letters(n, 2);
  if (n.rfind("vd", 0) == 0) return letters(n, 2);
  if (n.rfind("xvd", 0) == 0) return letters(n, 3);
  if (n.rfind("nvme", 0) == 0) {  // nvme<ctrl>n<ns>, no partition or controller path
    // The search starts past the "nvme" prefix, so the 'n' found is the one that separates
    // controller and namespace.
    size_t p = n.find('n', 4);
    return p != std::string::npos && digits(n, 4, p) && digits(n, p + 1, n.size());
  }
  if (n.rfind("mmcblk", 0) == 0) return digits(n, 6, n.size());  // not mmcblkNbootM / rpmb
  return false;
}

void close_table() {
  for (int i = 0; i < VYR_MAX_DISKS; ++i) {
    if (s_diskHandle[i] >= 0) close(s_diskHandle[i]);
    s_diskHandle[i] = -1;
  }
}

// Handles are not touched here; close_table must run first or the descriptors would be left open.
void clear_table() {
  memset(&s_ideInfo, 0, sizeof s_ideInfo);
  for (int i = 0; i < VYR_MAX_DISKS; ++i) {
    s_diskOffset[i] = 0;
    s_diskNumber[i] = -1;
    s_diskPath[i].clear();
    s_diskOverlay[i] = nullptr;
  }
}

// Checks both the count of filled slots and the array bound, so a slot past ide_num is refused
// even if a stale handle were left there.
bool disk_in_table(unsigned disk) {
  return disk < static_cast<unsigned>(s_ideInfo.ide_num) && disk < VYR_MAX_DISKS && s_diskHandle[disk] >= 0;
}

// The absolute drive sector of a library sector; false on 64-bit overflow.
bool drive_sector(unsigned disk, uint32_t lo, uint32_t hi, uint16_t count, uint64_t* out) {
  // The library passes the sector split into halves: hi = 1, lo = 5 gives 4294967301.
  uint64_t s = (static_cast<uint64_t>(hi) << 32) | lo;
  uint64_t abs = s + s_diskOffset[disk];
  if (abs < s) return false;
  // The end of the run must also fit, as a byte offset, into 64 bits.
  if (abs + count < abs || abs + count > UINT64_MAX / kSector) return false;
  *out = abs;
  return true;
}

}  // namespace

// ---- drive list ----

std::vector<std::string> vyr_host_block_dir_drives(const char* dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir);
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (is_whole_disk_name(n)) names.push_back(n);
  }
  closedir(d);
  // Sorting the bare names gives a stable order, so the same drives get the same table slots from
  // run to run.
  std::sort(names.begin(), names.end());
  for (auto& n : names) n = "/dev/" + n;
  if (names.size() > VYR_HOST_MAX_DRIVES) names.resize(VYR_HOST_MAX_DRIVES);
  return names;
}

void vyr_host_set_drive_list(const std::vector<std::string>* drives) {
  // The list is copied; passing null removes the override.
  s_listOverride.reset(drives ? new std::vector<std::string>(*drives) : nullptr);
}

std::vector<std::string> vyr_host_drive_list(void) {
  if (s_listOverride) {
    std::vector<std::string> list = *s_listOverride;
    if (list.size() > VYR_HOST_MAX_DRIVES) list.resize(VYR_HOST_MAX_DRIVES);
    return list;
  }
  // RECFS_DISKS is a colon-separated list in which empty parts are skipped: "a::b:" gives a and b.
  // Because pos passes the end after the last part, the loop stops.
  const char* env = getenv("RECFS_DISKS");
  if (!env) return vyr_host_block_dir_drives("/sys/block");
  std::vector<std::string> list;
  std::string s = env;
  size_t pos = 0;
  while (pos <= s.size() && list.size() < VYR_HOST_MAX_DRIVES) {
    size_t colon = s.find(':', pos);
    if (colon == std::string::npos) colon = s.size();
    if (colon > pos) list.push_back(s.substr(pos, colon - pos));
    pos = colon + 1;
  }
  return list;
}

std::vector<std::string> vyr_host_disks_left_out(void) { return s_leftOut; }

std::string vyr_host_disk_path(int disk) {
  if (disk < 0 || !disk_in_table(static_cast<unsigned>(disk))) return "";
  return s_diskPath[disk];
}

// ---- probe and count ----

bool checkMagic1(int i) {
  // Only a slot with an open handle is tested; on a pass its file-system start goes into
  // s_diskOffset.
  if (i < 0 || i >= VYR_MAX_DISKS || s_diskHandle[i] < 0) return false;
  uint32_t start = 0;
  long len = 0;
  int err = 0;
  bool ok = magic_test(s_diskHandle[i], &start, &len, &err);
  host_trace("checkMagic1 readFile1 dev=%d,hand=%x,bcheck=%d,leng=%ld,GetLastError returns 0x%8.8X\n", i,
             static_cast<unsigned>(s_diskHandle[i]), len == static_cast<long>(kSector) ? 1 : 0, len,
             static_cast<unsigned>(err));
  // A failed test leaves the offset as initDisks set it, at 0.
  if (ok) s_diskOffset[i] = start;
  return ok;
}

bool checkMagic(int fd) {
  if (fd < 0) return false;
  return magic_test(fd, nullptr, nullptr, nullptr);
}

int initDisks(void) {
  // Closing first matters: clear_table does not touch handles, so the reverse order would leave
  // descriptors open.
  close_table();
  clear_table();
  s_ideInfo.ide_port = 4;
  s_leftOut.clear();
  std::vector<std::string> drives = vyr_host_drive_list();
  std::vector<std::string> identities;
  for (size_t n = 0; n < drives.size() && n < VYR_HOST_MAX_DRIVES; ++n) {
    // Once 32 disks are in the table, further drives are opened read-only whatever s_io says,
    // tested, listed in s_leftOut and closed again.
    if (s_ideInfo.ide_num >= VYR_MAX_DISKS) {
      // The table is full: a further recorder disk is reported, not
      // passed over in silence.
      int fd = open_drive(drives[n], O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (checkMagic(fd)) {
        s_leftOut.push_back(drives[n]);
        fs_warn("drive %d (%s) holds a recorder disk past the 32nd: not used\n", static_cast<int>(n),
                drives[n].c_str());
      }
      close(fd);
      continue;
    }
    int fd = open_drive(drives[n], s_io.open_flags);
    if (fd < 0) continue;
    // A drive takes the next free slot, which is kept only if the magic test passes; otherwise the
    // next drive reuses it.
    int i = s_ideInfo.ide_num;
    s_diskHandle[i] = fd;
    s_diskOffset[i] = 0;
    host_trace("Init %s,ide_num=%d,hand= %d,s_diskOffset=%d\n", drives[n].c_str(), i, fd, 0);
    if (checkMagic1(i)) {
      // The list index can exceed the slot number when earlier drives were skipped.
      s_diskNumber[i] = static_cast<int32_t>(n);
      s_ideInfo.capacity[i] = drive_sectors(fd);
      s_diskPath[i] = drives[n];
      // The same drive or image listed twice is two disks of the table, each
      // with its own writes: the overlay key counts earlier occurrences.
      const std::string id = drive_identity(fd, drives[n]);
      // The first occurrence is keyed by the bare identity and the second by identity "#1", so
      // each gets its own overlay.
      const long seen = std::count(identities.begin(), identities.end(), id);
      identities.push_back(id);
      // The print is taken after checkMagic1 has set the offset, because drive_print reads
      // relative to it.
      s_diskOverlay[i] = overlay_for(seen == 0 ? id : id + "#" + std::to_string(seen),
                                     drive_print(fd, s_diskOffset[i], s_ideInfo.capacity[i]), static_cast<int>(n),
                                     drives[n]);
      s_ideInfo.ide_num++;
    } else {
      close(fd);
      s_diskHandle[i] = -1;
      s_diskOffset[i] = 0;
    }
  }
  // Always returns 0; the result is the table itself.
  return 0;
}

// Counts recorder disks up to the table limit without touching the table or the overlays.
int countDisks(void) {
  int count = 0;
  std::vector<std::string> drives = vyr_host_drive_list();
  for (size_t n = 0; n < drives.size() && n < VYR_HOST_MAX_DRIVES && count < VYR_MAX_DISKS; ++n) {
    int fd = open_drive(drives[n], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (checkMagic(fd)) ++count;
    close(fd);
  }
  return count;
}

int ide_get_info(VyrIdeInfo* info) {
  *info = s_ideInfo;
  return s_ideInfo.ide_num;
}

uint64_t ide_disk_sectors(int disk) {
  if (disk < 0 || !disk_in_table(static_cast<unsigned>(disk))) return 0;
  const uint64_t cap = s_ideInfo.capacity[disk];
  // The sectors after the file-system start, e.g. capacity 1000 and offset 63 give 937; an offset
  // at or past the end gives 0.
  return cap > s_diskOffset[disk] ? cap - s_diskOffset[disk] : 0;
}

// Unlike initDisks, this also drops every overlay and its writes.
void vyr_host_reset(void) {
  close_table();
  clear_table();
  std::lock_guard<std::mutex> lock(s_overlay_mu);
  overlays().clear();
}

// ---- sector access ----

int vyr_host_pread_sectors(int fd, uint64_t sector, uint32_t count, void* buf) {
  if (sector > UINT64_MAX / kSector || sector + count > static_cast<uint64_t>(INT64_MAX) / kSector) return -1;
  // Each read is one whole-sector request; over 32-bit bytes so the off_t sums below stay in
  // range.
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t want = static_cast<size_t>(count) * kSector;
  off_t off = static_cast<off_t>(sector * kSector);
  size_t got = 0;
  while (got < want) {
    // pread may return fewer bytes than asked, so the loop continues at the next byte, and an
    // interrupted call is retried.
    ssize_t n = pread(fd, p + got, want - got, off + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -1;  // end of the drive or image: short
    got += static_cast<size_t>(n);
  }
  return 0;
}

int vyr_host_pwrite_sectors(int fd, uint64_t sector, uint32_t count, const void* buf) {
  if (sector > UINT64_MAX / kSector || sector + count > static_cast<uint64_t>(INT64_MAX) / kSector) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  size_t want = static_cast<size_t>(count) * kSector;
  off_t off = static_cast<off_t>(sector * kSector);
  size_t put = 0;
  while (put < want) {
    ssize_t n = pwrite(fd, p + put, want - put, off + static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -1;
    put += static_cast<size_t>(n);
  }
  return 0;
}

// With no overlay, or an empty one, the drive is read directly; otherwise read_held is given the
// buffer and returns the (sector, count) ranges still to read, and each is read into its own place
// in buf.
int vyr_host_overlay_read(int disk, int fd, uint64_t sector, uint32_t count, void* buf) {
  VyrSectorOverlay* ov = (disk >= 0 && disk < VYR_MAX_DISKS) ? s_diskOverlay[disk] : nullptr;
  if (!ov || ov->empty()) return vyr_host_pread_sectors(fd, sector, count, buf);
  uint8_t* p = static_cast<uint8_t*>(buf);
  for (const auto& gap : ov->read_held(sector, count, buf)) {
    if (vyr_host_pread_sectors(fd, gap.first, gap.second, p + (gap.first - sector) * kSector) != 0) return -1;
  }
  return 0;
}

// The descriptor is unused: the data goes only to the overlay.
int vyr_host_overlay_write(int disk, int fd, uint64_t sector, uint32_t count, const void* buf) {
  (void)fd;
  VyrSectorOverlay* ov = (disk >= 0 && disk < VYR_MAX_DISKS) ? s_diskOverlay[disk] : nullptr;
  if (!ov) return -1;
  ov->write(sector, count, buf);
  return 0;
}

int vyr_host_overlay_clear(int disk, int fd, uint64_t sector, uint64_t count) {
  (void)fd;
  VyrSectorOverlay* ov = (disk >= 0 && disk < VYR_MAX_DISKS) ? s_diskOverlay[disk] : nullptr;
  if (!ov) return -1;
  ov->zero(sector, count);
  return 0;
}

// An unknown disk is refused even when the count is 0.
int ide_read_sectors(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  if (!disk_in_table(disk)) return -1;
  if (count == 0) return 0;
  uint64_t abs = 0;
  if (!drive_sector(disk, lo, hi, count, &abs)) return -1;
  return s_io.read(disk, s_diskHandle[disk], abs, count, buf) == 0 ? 0 : -1;
}

int ide_write_sectors(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, const void* buf) {
  if (!disk_in_table(disk)) return -1;
  if (count == 0) return 0;
  uint64_t abs = 0;
  if (!drive_sector(disk, lo, hi, count, &abs)) return -1;
  return s_io.write(disk, s_diskHandle[disk], abs, count, buf) == 0 ? 0 : -1;
}

// A caller may read the drive itself only when the default read path is in use, the range ends
// within capacity and no overlay sector lies in it; the offset returned is in bytes.
bool ide_direct_extent(int disk, uint64_t sector, uint32_t count, int* fd, uint64_t* offset) {
  if (disk < 0 || !disk_in_table(static_cast<unsigned>(disk)) || count == 0) return false;
  if (s_io.read != vyr_host_overlay_read) return false;
  const uint64_t abs = sector + s_diskOffset[disk];
  if (abs < sector || abs + count < abs || abs + count > s_ideInfo.capacity[disk]) return false;
  if (abs + count > UINT64_MAX / kSector) return false;
  const VyrSectorOverlay* ov = s_diskOverlay[disk];
  if (ov && ov->holds_any(abs, count)) return false;
  *fd = s_diskHandle[disk];
  *offset = abs * kSector;
  return true;
}

int ide_clear_sectors(uint16_t disk, uint64_t sector, uint64_t count) {
  if (!disk_in_table(disk)) return -1;
  if (count == 0) return 0;
  const uint64_t abs = sector + s_diskOffset[disk];
  if (abs < sector || abs + count < abs || abs + count > UINT64_MAX / kSector) return -1;
  // Without a clear hook the range is written with zeros in runs of at most 128 sectors: 300
  // sectors go as 128, 128 and 44.
  if (s_io.clear) return s_io.clear(disk, s_diskHandle[disk], abs, count) == 0 ? 0 : -1;
  static const uint8_t zeros[128 * kSector] = {};
  for (uint64_t done = 0; done < count;) {
    const uint32_t n = static_cast<uint32_t>(count - done < 128 ? count - done : 128);
    if (s_io.write(disk, s_diskHandle[disk], abs + done, n, zeros) != 0) return -1;
    done += n;
  }
  return 0;
}

// Passing null restores the defaults.
void vyr_host_set_io(const VyrHostIo* io) { s_io = io ? *io : kDefaultIo; }

const VyrHostIo* vyr_host_get_io(void) { return &s_io; }

// ---- overlay access ----

VyrSectorOverlay* vyr_host_overlay(int disk) {
  if (disk < 0 || !disk_in_table(static_cast<unsigned>(disk))) return nullptr;
  return s_diskOverlay[disk];
}

VyrOverlayStats vyr_host_overlay_stats(int disk) {
  VyrSectorOverlay* ov = vyr_host_overlay(disk);
  // A disk not in the table reports all-zero statistics.
  return ov ? ov->stats() : VyrOverlayStats{0, 0, 0};
}

VyrDrivePrint vyr_host_drive_print(int disk) {
  if (disk < 0 || !disk_in_table(static_cast<unsigned>(disk))) return VyrDrivePrint{};
  // Read from the drive as it is now, so the result can be compared with the print stored when its
  // overlay was chosen.
  return drive_print(s_diskHandle[disk], s_diskOffset[disk], s_ideInfo.capacity[disk]);
}

void vyr_host_overlay_clear_all(void) {
  std::lock_guard<std::mutex> lock(s_overlay_mu);
  // Empties every overlay in the map, including those of drives no longer in the table, but keeps
  // the entries and their prints.
  for (auto& e : overlays()) e.second.overlay->clear();
}

// ---- power: never touches the drive ----

int ide_setstabdby_multi(uint32_t disk_mask, int minutes) {
  (void)disk_mask;
  (void)minutes;
  // The power calls change nothing and always report success.
  return 0;
}

int ide_set_standby(int disk, int minutes) {
  (void)disk;
  (void)minutes;
  return 0;
}

int ide_wakeup(int disk) {
  (void)disk;
  return 0;
}

// ---- dump ----

void dumpSector(const void* sector) {
  // 32 lines of 16 bytes cover one 512-byte sector; the address column shows the buffer's memory
  // address cut to 32 bits, not a drive offset.
  const uint8_t* p = static_cast<const uint8_t*>(sector);
  for (int line = 0; line < 32; ++line) {
    const uint8_t* l = p + line * 16;
    printf("%08x: ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(l)));
    for (int i = 0; i < 16; ++i) printf("%02x ", l[i]);
    printf("  ");
    // Bytes below 32 or above 122 are shown as dots.
    for (int i = 0; i < 16; ++i) putchar((l[i] < 32 || l[i] > 122) ? '.' : l[i]);
    putchar('\n');
  }
  printf("\n\n");
}
