// Recording through the "/mnt" mount into an image with the writable
// backend: the header area that the first write reserves holds zeros, the
// data follows it, and the recording reads back through CFSFile after a
// fresh read-only start.
#include <gtest/gtest.h>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/file/file_read.h"
#include "recfs/tests/writepath_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kSectors = 4'000'000;
const PackedDateTime kStart = vyr_time_make(24, 3, 5, 10, 0, 0);

struct MountSlot {
  MountSlot() { mount_ops("/mnt", &vyr_fs_ops); }
  ~MountSlot() { mount_ops("/mnt", nullptr); }
};

TEST(WriteThroughMount, HeaderAreaIsZeroAndTheStreamReadsBack) {
  DiskImage img(kSectors);
  img.version();
  img.partition(0, 0, kSectors, 4096);
  WriteEnv env(img, kStart, true);
  ASSERT_TRUE(env.installed());
  MountSlot slot;

  std::vector<uint8_t> stream(300'000);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 13 + 5);
  const char* path = "/mnt/idea0/2024-03-05/002/10.00.00-10.00.00[R][@0][0].h264";
  {
    CFSFile f;
    ASSERT_TRUE(f.Open(path, CFSFile::modeWrite | CFSFile::modeCreate));
    ASSERT_EQ(f.Write(stream.data(), 100'000), 100'000u);
    vyr_clock_set(vyr_time_add(kStart, 5));
    ASSERT_EQ(f.Write(stream.data() + 100'000, 200'000), 200'000u);
    f.Close();
  }
  ASSERT_EQ(buf_sync_all(), 0);
  VyrPdp* d = get_pdp(0, 0);
  const uint32_t first = d->rev_clus;
  const VyrDirItem it = WriteEnv::item(d, first);
  ASSERT_EQ(it.dir_flag, VYR_DIR_FLAG_NEW);
  EXPECT_EQ(it.header_sectors, 512);
  EXPECT_EQ(vyr_dir_item_channel(&it), 1);

  // The reserved header: 256 KB of zeros ahead of the data.
  VyrHandle rd = VYR_NO_HANDLE;
  ASSERT_EQ(vyr_file_open(&rd), 0);
  ASSERT_EQ(load_clus_item(rd, first), 0);
  std::vector<uint8_t> head(512 * 512 + 1024);
  ASSERT_EQ(vyr_file_read(rd, head.data(), static_cast<uint32_t>(head.size() / 512)), 0);
  vyr_file_close(rd);
  size_t nonzero = 0;
  for (size_t i = 0; i < 512 * 512; ++i) nonzero += head[i] != 0;
  EXPECT_EQ(nonzero, 0u) << "the header area holds stale memory";
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 1024, head.begin() + 512 * 512));

  // A fresh read-only start finds the recording and reads it back whole.
  vyr_writable_image_remove();
  vyr_host_reset();
  vyr_host_overlay_clear_all();
  initDisks();
  int32_t n = 0;
  PackedDateTime none = 0;
  ASSERT_EQ(vyr_file_sys_init(&n, &none), 0);
  char name[96];
  std::snprintf(name, sizeof name, "/mnt/idea0/2024-03-05/002/10.00.00-10.00.05[R][@%x][0].h264", first);
  CFSFile f;
  ASSERT_TRUE(f.Open(name, CFSFile::modeRead));
  const uint32_t len = f.GetLength();
  EXPECT_GE(len, stream.size());
  EXPECT_LT(len, stream.size() + 1024) << "padded to whole sectors only";
  std::vector<uint8_t> back(len);
  ASSERT_EQ(f.Read(back.data(), len), len);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), back.begin()));
  for (size_t i = stream.size(); i < len; ++i) ASSERT_EQ(back[i], 0xFF) << "padding at " << i;
}

}  // namespace
