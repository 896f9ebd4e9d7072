// recfs/tests/support/mounting_env.h -- a per-test environment for start-up tests.
//
// Makes a private temporary folder (removed again), writes images built with
// DiskImage into it, points the host's drive list (RECFS_DISKS) at them,
// probes and starts the library.  It remembers a digest of every image it
// wrote (size, modification time and the bytes of every data extent of the
// sparse file) so that a test can prove the images were left untouched.
// Library seams (sector callbacks, hooks, event hook) are restored on exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/packed_datetime.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/temp_dir.h"

namespace recfs_test {

// Size, mtime and a hash over the data extents (SEEK_DATA / SEEK_HOLE).
std::string image_digest(const std::string& path);

class MountingEnv {
 public:
  MountingEnv();
  ~MountingEnv();
  MountingEnv(const MountingEnv&) = delete;
  MountingEnv& operator=(const MountingEnv&) = delete;

  const std::string& dir() const { return dir_.path(); }
  // Writes the image as dir()/name and adds it to the drive list.
  std::string add(const orvane_test::DiskImage& img, const std::string& name);
  // Adds an image file made elsewhere (by the sample-disk tool, say) to the
  // drive list; its digest is kept as for add.
  void add_file(const std::string& path);
  // initDisks + vyr_file_sys_init over the images added so far.
  int start(int32_t* count = nullptr, PackedDateTime shutdown = 0);
  // True when every image still has the digest it had when written.
  bool images_untouched() const;
  // True when this process holds at least one descriptor on an image of the
  // folder and every such descriptor is open read-only.
  bool images_open_read_only() const;

 private:
  orvane_test::TempDir dir_{"recfs-mounting"};
  std::vector<std::string> paths_;
  std::vector<std::string> digests_;
};

// While alive, accepted disk `disk` reads from a copy of its image that
// ends after `bytes` (written to `copy_path`): the host's descriptor for
// the disk is pointed at the copy, as if the disk failed there, and the
// image itself is left alone.  Destroy it before the environment.
class ShortenedDisk {
 public:
  ShortenedDisk(int disk, const std::string& image, uint64_t bytes, const std::string& copy_path);
  ~ShortenedDisk();
  ShortenedDisk(const ShortenedDisk&) = delete;
  ShortenedDisk& operator=(const ShortenedDisk&) = delete;
  bool ok() const { return saved_ >= 0; }

 private:
  int disk_;
  int saved_ = -1;  // the disk's own descriptor, kept aside
};

// While alive, a read of disk `disk` that touches one of the disk sectors
// [first, first + count) fails, as on a disk with bad sectors; every other
// read goes to the disk as usual.  Sectors are numbered as the sector cache
// numbers them (vyr_cluster_sector).  One may be alive at a time; destroy it
// before the environment.
class UnreadableSectors {
 public:
  UnreadableSectors(int disk, uint64_t first, uint64_t count);
  ~UnreadableSectors();
  UnreadableSectors(const UnreadableSectors&) = delete;
  UnreadableSectors& operator=(const UnreadableSectors&) = delete;
};

// Collects the event hook's calls while alive.
struct EventLog {
  EventLog();
  ~EventLog();
  std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace recfs_test
