// recfs/writable/writable_image.cpp -- writable image backend and settable clock.
#include "recfs/writable/writable_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "recfs/host/ide_host.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/cache/disk_power.h"
#include "recfs/src/part/drivers.h"

namespace {

// One slot per disk number used by the sector callbacks; an fd of -1 marks a disk that is not
// open, and drive_range refuses any transfer to it.
struct ImageDisk {
  int fd = -1;
  uint64_t offset = 0;   // drive sector where the file system begins
  uint64_t sectors = 0;  // whole sectors in the file
};

ImageDisk s_disks[VYR_MAX_DISKS];
bool s_installed = false;

void close_all() {
  for (ImageDisk& d : s_disks) {
    if (d.fd >= 0) ::close(d.fd);
    // Each slot is reset to its defaults, so an fd of -1 makes every later transfer to that disk
    // fail.
    d = ImageDisk{};
  }
}

// The drive range of a transfer, or false when it leaves the file.
bool drive_range(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, uint64_t* first) {
  if (disk >= VYR_MAX_DISKS || s_disks[disk].fd < 0) return false;
  const ImageDisk& d = s_disks[disk];
  const uint64_t sector = (static_cast<uint64_t>(hi) << 32) | lo;
  // The bounds are checked by subtraction so that offset + sector cannot overflow; with sectors
  // 1000 and offset 100, sector 900 gives at = 1000, which passes only when count is 0.
  if (sector > d.sectors || d.offset > d.sectors - sector) return false;
  const uint64_t at = d.offset + sector;
  // With sectors 1000 and at 999, a count of 1 is accepted and a count of 2 fails because 2 > 1.
  if (at > d.sectors || count > d.sectors - at) return false;
  *first = at;
  return true;
}

int image_read(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  uint64_t at = 0;
  if (!drive_range(disk, count, lo, hi, &at)) return -1;
  // A transfer of zero sectors succeeds once its range checks pass, without touching the file.
  if (count == 0) return 0;
  return vyr_host_pread_sectors(s_disks[disk].fd, at, count, buf);
}

bool all_zero(const void* buf, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

int image_write(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  uint64_t at = 0;
  if (!drive_range(disk, count, lo, hi, &at)) return -1;
  if (count == 0) return 0;
  const int fd = s_disks[disk].fd;
  const size_t bytes = static_cast<size_t>(count) * VYR_SECTOR_SIZE;
  // A punched hole reads back as zeros and KEEP_SIZE leaves the file length unchanged; if
  // fallocate fails, the zeros are written out normally.
  if (all_zero(buf, bytes) &&
      ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at * VYR_SECTOR_SIZE),
                  static_cast<off_t>(bytes)) == 0)
    return 0;
  return vyr_host_pwrite_sectors(fd, at, count, buf);
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// ---- clock ----
PackedDateTime s_clock = 0;

PackedDateTime clock_now() { return s_clock; }
// The multiplication is done in 64 bits and only then truncated to 32.
uint32_t clock_tick() { return static_cast<uint32_t>(static_cast<int64_t>(vyr_time_seconds(s_clock)) * 1000); }

}  // namespace

int vyr_writable_image_install(std::string* error) {
  // Any earlier installation is removed first, so its descriptors are closed and its callbacks are
  // gone.
  vyr_writable_image_remove();
  VyrIdeInfo info{};
  const int n = ide_get_info(&info);
  if (n <= 0) {
    set_error(error, "no disk in the disk table");
    return -1;
  }
  for (int i = 0; i < n && i < static_cast<int>(VYR_MAX_DISKS); ++i) {
    const std::string path = vyr_host_disk_path(i);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    // One disk that fails closes every disk opened so far and installs no callbacks, so the
    // backend is used for all disks or for none.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      close_all();
      set_error(error, "not a writable image file: " + path);
      return -1;
    }
    s_disks[i].fd = fd;
    s_disks[i].offset = s_diskOffset[i];
    // Integer division drops a trailing partial sector, which no transfer can then reach.
    s_disks[i].sectors = static_cast<uint64_t>(st.st_size) / VYR_SECTOR_SIZE;
  }
  vyr_set_sector_io(image_read, image_write);
  s_installed = true;
  return 0;
}

int vyr_writable_image_sync(void) {
  int rc = 0;
  for (ImageDisk& d : s_disks)
    if (d.fd >= 0 && ::fsync(d.fd) != 0) rc = -1;
  return rc;
}

void vyr_writable_image_remove(void) {
  // The callbacks are cleared only when this backend installed them, so a removal without an
  // installation leaves sector I/O that someone else set untouched.
  if (s_installed) vyr_set_sector_io(nullptr, nullptr);
  s_installed = false;
  close_all();
}

bool vyr_writable_image_installed(void) { return s_installed; }

void vyr_clock_install(PackedDateTime now) {
  s_clock = now;
  vyr_set_now_source(clock_now);
  vyr_set_tick_source(clock_tick);
}

void vyr_clock_set(PackedDateTime now) { s_clock = now; }
void vyr_clock_advance(int seconds) { s_clock = vyr_time_add(s_clock, seconds); }
PackedDateTime vyr_clock_now(void) { return s_clock; }

void vyr_clock_remove(void) {
  // s_clock keeps its value; vyr_clock_set and vyr_clock_now still work on it, but the library no
  // longer reads it.
  vyr_set_now_source(nullptr);
  vyr_set_tick_source(nullptr);
}
