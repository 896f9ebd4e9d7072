// The writable image backend: what the write path records reaches the image
// file and survives a fresh start-up; without the backend the image stays
// untouched; only regular files are opened for writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "recfs/src/file/file_read.h"
#include "recfs/tests/support/mounting_env.h"
#include "recfs/tests/writepath_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kSectors = 4'000'000;
constexpr uint32_t kSpc = 4096;
const PackedDateTime kStart = vyr_time_make(23, 7, 1, 8, 0, 0);

DiskImage image() {
  DiskImage img(kSectors);
  img.version();
  img.partition(0, 0, kSectors, kSpc);
  return img;
}

// Records 6000 sectors on channel 5 and closes the recording at kStart + 90 s.
uint32_t record(const std::vector<uint8_t>& data) {
  VyrHandle h = VYR_NO_HANDLE;
  EXPECT_EQ(vyr_file_create(5, 2, 0, 0, kStart, 0, 0, &h), 0);
  EXPECT_EQ(vyr_file_write(h, data.data(), static_cast<uint32_t>(data.size() / 512)), 0);
  const uint32_t first = vyr_handle_record(h)->first_cluster;
  vyr_clock_set(vyr_time_add(kStart, 90));
  EXPECT_EQ(vyr_file_close(h), 0);
  EXPECT_EQ(buf_sync_all(), 0);
  return first;
}

TEST(WritableImage, RecordingSurvivesAFreshStartWithoutTheBackend) {
  const std::vector<uint8_t> data = sector_pattern(6000, 42);
  WriteEnv env(image(), kStart, true);
  ASSERT_TRUE(env.installed());
  ASSERT_EQ(env.start_rc(), 0);
  const uint32_t first = record(data);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(vyr_writable_image_sync(), 0);

  // Start again from the file alone: read-only host, empty overlay.
  vyr_writable_image_remove();
  vyr_host_reset();
  vyr_host_overlay_clear_all();
  initDisks();
  int32_t n = 0;
  PackedDateTime none = 0;
  ASSERT_EQ(vyr_file_sys_init(&n, &none), 0);
  VyrPdp* d = get_pdp(0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_GE(d->current_cluster, first + 1) << "the write position was saved";
  const VyrDirItem it = WriteEnv::item(d, first);
  EXPECT_EQ(it.dir_flag, VYR_DIR_FLAG_NEW);
  EXPECT_EQ(vyr_dir_item_channel(&it), 5);
  EXPECT_EQ(it.item_num, 1);
  EXPECT_EQ(it.end_length, 6000 - kSpc);
  EXPECT_EQ(it.start_time, kStart);
  EXPECT_EQ(it.end_time, vyr_time_add(kStart, 90));

  VyrHandle rd = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_open(&rd), 0);
  ASSERT_EQ(load_clus_item(rd, first), 0);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(vyr_file_read(rd, back.data(), 6000), 0);
  EXPECT_TRUE(back == data);
  vyr_file_close(rd);
}

TEST(WritableImage, WithoutTheBackendTheImageIsUnchanged) {
  WriteEnv env(image(), kStart, false);
  const std::string before = image_digest(env.path());
  record(sector_pattern(100, 1));
  EXPECT_EQ(image_digest(env.path()), before);
  EXPECT_GT(vyr_host_overlay_stats(0).data_sectors, 0u) << "the writes went to the overlay";
}

TEST(WritableImage, RefusesAnythingButARegularFileAndTransfersOutsideTheFile) {
  WriteEnv env(image(), kStart, true);
  ASSERT_TRUE(env.installed());
  uint8_t sector[512] = {};
  EXPECT_NE(disk_read_sectors(0, 1, kSectors, sector), 0) << "past the end of the image";
  EXPECT_NE(disk_write_sectors(0, 1, kSectors, sector), 0);
  EXPECT_EQ(disk_read_sectors(0, 1, kSectors - 1, sector), 0);

  // The disk's path now names a character device: never opened for writing.
  ASSERT_EQ(::unlink(env.path().c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", env.path().c_str()), 0);
  std::string error;
  EXPECT_EQ(vyr_writable_image_install(&error), -1);
  EXPECT_NE(error.find("not a writable image file"), std::string::npos);
  EXPECT_FALSE(vyr_writable_image_installed());
}

}  // namespace
