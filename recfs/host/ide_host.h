// recfs/host/ide_host.h -- raw disk access and the disk table (Linux).
//
// The host layer beneath the recording file system library.  It finds the
// recorder disks among the machine's drives, keeps one open read handle and
// one file-system start sector (the MBR offset) for each in the disk table,
// and gives the library its sector read / write and power operations.
//
// Drives (DESIGN.md): drive number n is the n-th entry of the drive list
// (vyr_host_drive_list): the colon-separated RECFS_DISKS list of block
// devices and image files when that variable is set, else the machine's whole
// disks from /sys/block (sd*, vd*, xvd*, nvme*n*, mmcblk*) sorted by name, as
// /dev/<name>.  Each drive is opened O_RDONLY | O_CLOEXEC; its size comes from
// BLKGETSIZE64 or the file size; reads use pread at 64-bit byte offsets.
// Entries that are neither block devices nor regular files (folders, FIFOs,
// character devices) are passed over without blocking.
//
// Probe (initDisks): closes the previous handles, then walks drive numbers
// 0-255; the first 32 recorder disks are accepted, and any further recorder
// disk is reported (vyr_host_disks_left_out) instead of passed over.  A drive is accepted when the sector at
// the first MBR entry's start (u32 at byte 454 of sector 0; 0 on a bare disk)
// begins with "VYR" (any version, "VYR0.3" included).  countDisks runs the
// same test on handles of its own and keeps none, so it returns the ide_num
// that a probe made at the same moment would find.  The magic test always
// reads the drive itself, never the overlay.
//
// Reads (ide_read_sectors): disk sector numbers are relative to the disk's
// file-system start (s_diskOffset).  A read fails (-1) when the disk number
// is not in the table or when fewer than count x 512 bytes could be read
// (past the end of an image, a truncated image, an I/O error); a read of
// count 0 of a disk in the table returns 0.  Sectors written earlier in the
// run come from the overlay.
//
// Writes (ide_write_sectors) never reach the drive: they land in the
// in-memory overlay of the disk in that drive (sector_overlay.h; below),
// which later reads see (a drive listed twice is two disks with an overlay
// each); 0, or -1
// for a disk number not in the table.  The power calls do nothing and return
// 0; no ATA command or ioctl is ever issued.
//
// Seam: vyr_host_set_io installs another read/write pair and open mode (for
// instance a writable image backend for tools and tests); the default is
// {O_RDONLY | O_CLOEXEC, vyr_host_overlay_read, vyr_host_overlay_write}.
//
// Concurrency: like the library, the table is used under the program's
// recorder-file lock; countDisks touches no table and may run on any thread;
// the overlays lock themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recfs/host/sector_overlay.h"
#include "recfs/src/common/vyr_format.h"

// ---- the disk table ----
struct VyrIdeInfo {
  int32_t ide_num;                     // accepted recorder disks, numbered 0 .. ide_num - 1
  int32_t ide_port;                    // 4 after every probe
  uint32_t ide_msk;                    // 0 (the host leaves it)
  uint32_t ide_bad;                    // 0 (the host leaves it)
  uint64_t capacity[VYR_MAX_DISKS];    // size of each disk in 512-byte sectors (whole drive)
};

enum { VYR_HOST_MAX_DRIVES = 256 };    // drive numbers probed: 0-255

extern VyrIdeInfo s_ideInfo;
extern uint32_t s_diskOffset[VYR_MAX_DISKS];  // drive sector where the file system begins
extern int32_t s_diskNumber[VYR_MAX_DISKS];   // drive number n (index in the drive list)
extern int s_diskHandle[VYR_MAX_DISKS];       // open file descriptor; -1 = none

// ---- host operations ----
int initDisks(void);                           // probe; rebuilds the tables; returns 0
int countDisks(void);                          // drives passing the magic test now (at most 32)
bool checkMagic1(int disk);                    // test table entry `disk`; sets s_diskOffset on success
bool checkMagic(int fd);                       // the same test on an open descriptor; records nothing
int ide_get_info(VyrIdeInfo* info);            // copies the table; returns ide_num
// Sectors of accepted disk `disk` from its file-system start (s_diskOffset)
// to the end of the drive: what the library may address; 0 for a disk not
// in the table.
uint64_t ide_disk_sectors(int disk);
int ide_read_sectors(uint16_t disk, uint16_t count, uint32_t sector_lo, uint32_t sector_hi, void* buf);
int ide_write_sectors(uint16_t disk, uint16_t count, uint32_t sector_lo, uint32_t sector_hi, const void* buf);
// Where `count` sectors from library sector `sector` of accepted disk
// `disk` lie on the drive, for a copy that the kernel makes from the drive's
// read-only descriptor: the descriptor and the byte offset.  False when a
// read of them would not come from the drive as it is: another read
// function installed (vyr_host_set_io), any of them held in the overlay, a
// range past the drive's end, a disk not in the table.
bool ide_direct_extent(int disk, uint64_t sector, uint32_t count, int* fd, uint64_t* offset);
// Zeroes `count` sectors from `sector` (clearing an area when formatting):
// like a write of zeros, never reaching the drive; the overlay holds the
// range as one run, so the cost does not grow with the count.  0, or -1 for
// a disk not in the table or a range past 64 bits.
int ide_clear_sectors(uint16_t disk, uint64_t sector, uint64_t count);
int ide_setstabdby_multi(uint32_t disk_mask, int minutes);  // does nothing; 0
int ide_set_standby(int disk, int minutes);                 // does nothing; 0
int ide_wakeup(int disk);                                   // does nothing; 0
void dumpSector(const void* sector);           // hex and character dump of 512 bytes to stdout

// ---- drive list ----
// The current drive list (RECFS_DISKS or /sys/block), at most 256 entries.
std::vector<std::string> vyr_host_drive_list(void);
// The whole disks named in a /sys/block-like folder, filtered and sorted by
// name, as "/dev/<name>" (exposed for tests).
std::vector<std::string> vyr_host_block_dir_drives(const char* sys_block_dir);
// Path of accepted disk `disk` ("" when not in the table).
std::string vyr_host_disk_path(int disk);
// The drives of the last probe that carry a recorder disk but found the
// table full (32 disks): the probe reports each with a warning line
// ("drive N (PATH) holds a recorder disk past the 32nd: not used").
std::vector<std::string> vyr_host_disks_left_out(void);
// Seam: a drive list of the caller's in place of RECFS_DISKS and /sys/block
// (tests and fuzzing hand in-memory disks, e.g. memfd descriptors named
// "/proc/self/fd/N"); null restores the usual list.  The list is copied.
void vyr_host_set_drive_list(const std::vector<std::string>* drives);

// ---- read / write seam ----
// `drive_sector` is the absolute sector on the drive (s_diskOffset added);
// `fd` is s_diskHandle[disk].  Both return 0 or -1.
typedef int (*VyrHostReadFn)(int disk, int fd, uint64_t drive_sector, uint32_t count, void* buf);
typedef int (*VyrHostWriteFn)(int disk, int fd, uint64_t drive_sector, uint32_t count, const void* buf);
typedef int (*VyrHostClearFn)(int disk, int fd, uint64_t drive_sector, uint64_t count);
struct VyrHostIo {
  int open_flags;        // flags of the probe's open (default O_RDONLY | O_CLOEXEC)
  VyrHostReadFn read;
  VyrHostWriteFn write;
  // Zeroes count sectors in one operation; null: `write` is called with
  // blocks of zeros instead.
  VyrHostClearFn clear = nullptr;
};
void vyr_host_set_io(const VyrHostIo* io);     // null restores the default
const VyrHostIo* vyr_host_get_io(void);
// Building blocks for backends: full-count pread / pwrite at 64-bit offsets
// (retrying on EINTR and partial transfers); 0, or -1 when short or failed.
int vyr_host_pread_sectors(int fd, uint64_t drive_sector, uint32_t count, void* buf);
int vyr_host_pwrite_sectors(int fd, uint64_t drive_sector, uint32_t count, const void* buf);
// The default pair: drive reads with the overlay laid over them; writes into the overlay.
int vyr_host_overlay_read(int disk, int fd, uint64_t drive_sector, uint32_t count, void* buf);
int vyr_host_overlay_write(int disk, int fd, uint64_t drive_sector, uint32_t count, const void* buf);
int vyr_host_overlay_clear(int disk, int fd, uint64_t drive_sector, uint64_t count);

// ---- overlay access ----
// The overlay of accepted disk `disk` (null when not in the table).  An
// overlay belongs to the disk it was made for: to a drive's identity (the
// device number of a block device; the device and inode of an image file;
// the path when neither can be had; a drive listed again counts its earlier
// listings) and to the drive's print (below) at the probe that made it.
// Each probe takes the print of every accepted drive anew: the same print
// keeps the overlay, so a disk formatted or repaired in memory reads through
// its own writes on every rescan; another print under the same identity (a
// disk swapped in the same dock, another image at the same inode) empties
// the overlay first, so that disk is read as it is.
VyrSectorOverlay* vyr_host_overlay(int disk);
VyrOverlayStats vyr_host_overlay_stats(int disk);
void vyr_host_overlay_clear_all(void);         // forget every write of the run (tests)

// What a drive holds underneath its overlay, as a probe compares it: its
// size, its file-system start, and the sectors that tell one recorder disk
// from another (the version block, the partition table and the descriptor of
// each entry the table holds, at most six sectors, read from the drive
// itself, never from the overlay); for an image file its change time too
// (a device node's says nothing of the disk in the dock).
struct VyrDrivePrint {
  uint64_t sectors = 0;
  uint32_t fs_start = 0;
  std::vector<uint8_t> held;  // 512 bytes a sector read, in the order above
  uint32_t unread = 0;        // bit k: the k-th of them could not be read (held as zeros)
  int64_t changed_sec = 0;    // the change time (st_ctim) of an image file; 0 for a device
  int64_t changed_nsec = 0;
  bool operator==(const VyrDrivePrint&) const = default;
};
// The print of accepted disk `disk` as its drive holds it now (empty for a
// disk not in the table).
VyrDrivePrint vyr_host_drive_print(int disk);

// Closes every handle, empties the table and forgets every overlay: the next
// probe reads every disk afresh (tests, program exit).
void vyr_host_reset(void);
