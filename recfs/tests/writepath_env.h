// recfs/tests/writepath_env.h -- a recorder disk that the write path can
// record into: an image built byte by byte in a temporary folder, probed
// and started with the settable clock, optionally behind the writable
// image backend (otherwise the writes stay in the host's overlay).
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/writable/writable_image.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/file/write_path.h"
#include "recfs/src/log/vyr_log.h"
#include "recfs/src/part/drivers.h"
#include "recfs/src/part/mount_fs.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace recfs_test {

class WriteEnv {
 public:
  explicit WriteEnv(const orvane_test::DiskImage& img, PackedDateTime now, bool writable = false) {
    path_ = dir_.file("disk.img");
    img.write(path_);
    ::setenv("RECFS_DISKS", path_.c_str(), 1);
    vyr_set_sector_io(nullptr, nullptr);
    vyr_host_reset();
    vyr_host_overlay_clear_all();
    initDisks();
    if (writable) installed_ = vyr_writable_image_install() == 0;
    vyr_clock_install(now);
    PackedDateTime shutdown = 0;
    start_rc_ = vyr_file_sys_init(&count_, &shutdown);
  }
  ~WriteEnv() {
    vyr_writable_image_remove();
    vyr_clock_remove();
    vyr_set_sector_io(nullptr, nullptr);
    vyr_set_event_hook(nullptr);
    vyr_host_reset();
    vyr_host_overlay_clear_all();
    ::unsetenv("RECFS_DISKS");
  }
  WriteEnv(const WriteEnv&) = delete;
  WriteEnv& operator=(const WriteEnv&) = delete;

  const std::string& path() const { return path_; }
  bool installed() const { return installed_; }
  int start_rc() const { return start_rc_; }
  int32_t count() const { return count_; }

  static VyrDirItem item(VyrPdp* d, uint32_t c) {
    VyrDirItem it{};
    get_dir_item_info(d, c, &it);
    return it;
  }
  static uint8_t index_byte(VyrPdp* d, uint32_t c) {
    uint8_t b = 0;
    get_index_item_info(d, c, &b);
    return b;
  }

 private:
  orvane_test::TempDir dir_{"recfs-write"};
  std::string path_;
  bool installed_ = false;
  int start_rc_ = -1;
  int32_t count_ = 0;
};

// n sectors of data in which every sector differs.
inline std::vector<uint8_t> sector_pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(n) * 512);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i / 512 * 7 + i % 251);
  return v;
}

}  // namespace recfs_test
