// Raw disk access on Linux: drive list, probe, disk table, sector reads with
// short reads as failures, the per-run write overlay, the read/write seam.
// Every image is made read-only (0444) and must keep its SHA-256.
#include "recfs/host/ide_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/disk_image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using namespace orvane_test;

constexpr uint64_t kTwoGiBSectors = 4194304;

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vyr_host_reset();
    vyr_host_overlay_clear_all();
    vyr_host_set_io(nullptr);
  }
  void TearDown() override {
    vyr_host_reset();
    vyr_host_overlay_clear_all();
    vyr_host_set_io(nullptr);
    unsetenv("RECFS_DISKS");
    for (const auto& [path, hash] : hashes_) EXPECT_EQ(sha256_file(path), hash) << path << " changed";
  }

  // Writes the image read-only and remembers its hash.
  std::string make(const DiskImage& img, const std::string& name) {
    std::string path = dir_.file(name);
    img.write(path);
    EXPECT_EQ(chmod(path.c_str(), 0444), 0);
    hashes_[path] = sha256_file(path);
    EXPECT_EQ(hashes_[path].size(), 64u);
    return path;
  }

  static void use(const std::vector<std::string>& paths) {
    std::string list;
    for (const auto& p : paths) list += (list.empty() ? "" : ":") + p;
    setenv("RECFS_DISKS", list.c_str(), 1);
  }

  // A small recorder disk: one partition with one 3-cluster recording.
  static DiskImage small_disk(uint64_t sectors = 20000, const std::string& version = "VYR0.4") {
    DiskImage img(sectors);
    img.version(version);
    PartitionSpec& p = img.partition(0, 0, sectors, 8);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 3, .channel = 1,
                 .start_time = packed_time(2014, 5, 6, 10, 0, 0), .end_time = packed_time(2014, 5, 6, 10, 3, 0),
                 .end_length = 8});
    return img;
  }

  static std::vector<uint8_t> read(int disk, uint64_t sector, uint16_t count, int* rc) {
    std::vector<uint8_t> buf(size_t(count) * 512, 0xCC);
    *rc = ide_read_sectors(uint16_t(disk), count, uint32_t(sector), uint32_t(sector >> 32), buf.data());
    return buf;
  }

  TempDir dir_;
  std::map<std::string, std::string> hashes_;
};

TEST_F(HostTest, PlainImageIsFoundAndReadByteForByte) {
  DiskImage img = small_disk();
  std::string path = make(img, "plain.img");
  use({path});
  EXPECT_EQ(countDisks(), 1);
  ASSERT_EQ(initDisks(), 0);
  VyrIdeInfo info{};
  ASSERT_EQ(ide_get_info(&info), 1);
  EXPECT_EQ(info.ide_port, 4);
  EXPECT_EQ(info.ide_msk, 0u);
  EXPECT_EQ(info.ide_bad, 0u);
  EXPECT_EQ(info.capacity[0], 20000u);
  EXPECT_EQ(s_diskOffset[0], 0u);
  EXPECT_EQ(s_diskNumber[0], 0);
  EXPECT_EQ(vyr_host_disk_path(0), path);

  // Opened read-only and close-on-exec.
  int fl = fcntl(s_diskHandle[0], F_GETFL);
  EXPECT_EQ(fl & O_ACCMODE, O_RDONLY);
  EXPECT_TRUE(fcntl(s_diskHandle[0], F_GETFD) & FD_CLOEXEC);

  int rc = -2;
  auto v = read(0, 0, 1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(memcmp(v.data(), "VYR0.4\0", 7), 0);
  EXPECT_EQ(v[510], 'Q');

  // Two data clusters in one read, compared with the stamps.
  const PartitionSpec& p = img.part(0);
  uint32_t c = p.layout().rev_clus;
  auto d = read(0, p.cluster_sector(c), 16, &rc);
  ASSERT_EQ(rc, 0);
  for (uint32_t s = 0; s < 16; ++s) {
    SectorBytes want = expected_data_sector(0, c + s / 8, s % 8);
    ASSERT_EQ(memcmp(d.data() + s * 512, want.data(), 512), 0) << s;
  }
  // Count 0 reads nothing.
  std::vector<uint8_t> untouched(512, 0x77);
  EXPECT_EQ(ide_read_sectors(0, 0, 0, 0, untouched.data()), 0);
  EXPECT_EQ(untouched[0], 0x77);
}

TEST_F(HostTest, MbrOffsetBeyondTwoGiBInASparseImage) {
  const uint32_t S = uint32_t(kTwoGiBSectors + 2048);
  DiskImage img(20000);
  img.mbr(S).version("VYR0.4");
  PartitionSpec& p = img.partition(0, 0, 20000, 8);
  p.recording({.first_cluster = p.layout().rev_clus + 5, .clusters = 2, .channel = 0,
               .start_time = packed_time(2015, 1, 1), .end_time = packed_time(2015, 1, 1, 0, 1, 0)});
  std::string path = make(img, "mbr.img");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_GT(uint64_t(st.st_size), 2ull << 30);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 8ull << 20);  // sparse

  use({path});
  EXPECT_EQ(countDisks(), 1);
  ASSERT_EQ(initDisks(), 0);
  ASSERT_EQ(s_ideInfo.ide_num, 1);
  EXPECT_EQ(s_diskOffset[0], S);
  EXPECT_EQ(s_ideInfo.capacity[0], uint64_t(S) + 20000);

  int rc = -2;
  auto v = read(0, 0, 1, &rc);  // the library's sector 0 is drive sector S
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(memcmp(v.data(), "VYR0.4\0", 7), 0);
  uint32_t c = p.layout().rev_clus + 6;
  auto d = read(0, p.cluster_sector(c) + 3, 1, &rc);
  ASSERT_EQ(rc, 0);
  SectorBytes want = expected_data_sector(0, c, 3);
  EXPECT_EQ(memcmp(d.data(), want.data(), 512), 0);
}

TEST_F(HostTest, MagicTestCases) {
  struct Case {
    const char* name;
    DiskImage img;
    bool accepted;
    uint32_t offset;
  };
  // "VYR" only in the second MBR entry's partition: refused.
  DiskImage second(20000);
  second.mbr_entry(0, 2048, 4096).mbr_entry(1, 10000, 10000).area_at(10000).version("VYR0.4");
  // The previous version of the format passes the test.
  DiskImage v03(20000);
  v03.version("VYR0.3", 'x', 'y');
  // No version block at all.
  DiskImage none(20000);
  none.partition(0, 0, 20000, 8);
  // "VYR" without the rest still passes (only 3 bytes are compared).
  DiskImage bare(1000);
  bare.put(0, 0, "VYRx", 4);
  // An MBR whose first entry points past the end of the image.
  DiskImage past(1000);
  past.mbr_entry(0, 5000, 100).version();

  std::vector<Case> cases = {{"second", second, false, 0}, {"v03", v03, true, 0}, {"none", none, false, 0},
                             {"bare", bare, true, 0},      {"past", past, false, 0}};
  std::vector<std::string> paths;
  for (auto& c : cases) paths.push_back(make(c.img, std::string(c.name) + ".img"));
  use(paths);
  ASSERT_EQ(initDisks(), 0);
  int expected = 0;
  for (size_t n = 0; n < cases.size(); ++n) {
    int fd = open(paths[n].c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(checkMagic(fd), cases[n].accepted) << cases[n].name;
    close(fd);
    if (!cases[n].accepted) continue;
    ASSERT_LT(expected, s_ideInfo.ide_num);
    EXPECT_EQ(s_diskNumber[expected], int(n)) << cases[n].name;
    EXPECT_EQ(s_diskOffset[expected], cases[n].offset);
    ++expected;
  }
  EXPECT_EQ(s_ideInfo.ide_num, expected);
  EXPECT_EQ(countDisks(), expected);
  for (size_t n = 0; n < cases.size(); ++n)
    EXPECT_EQ(open_fd_count(paths[n]), cases[n].accepted ? 1 : 0) << cases[n].name;
}

TEST_F(HostTest, OtherEntriesArePassedOverButKeepTheirNumber) {
  std::string a = make(small_disk(), "a.img");
  std::string junk = dir_.file("junk.img");
  std::ofstream(junk) << "not a recorder disk";
  std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // would block an ordinary open
  use({dir_.file("missing.img"), junk, fifo, dir_.path(), "/dev/zero", a});
  EXPECT_EQ(countDisks(), 1);
  ASSERT_EQ(initDisks(), 0);
  ASSERT_EQ(s_ideInfo.ide_num, 1);
  EXPECT_EQ(s_diskNumber[0], 5);
  EXPECT_EQ(open_fd_count(junk), 0);
}

TEST_F(HostTest, ThirtyThreeImagesGiveThirtyTwoDisksAndOneHandleEach) {
  std::vector<std::string> paths;
  DiskImage img = small_disk(8000);
  for (int i = 0; i < 33; ++i) paths.push_back(make(img, "d" + std::to_string(i) + ".img"));
  use(paths);
  for (int probe = 0; probe < 2; ++probe) {
    ASSERT_EQ(initDisks(), 0);
    ASSERT_EQ(s_ideInfo.ide_num, 32);
  }
  EXPECT_EQ(countDisks(), 32);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(s_diskNumber[i], i);
    EXPECT_EQ(open_fd_count(paths[i]), 1) << i;
  }
  EXPECT_EQ(open_fd_count(paths[32]), 0);
  vyr_host_reset();
  for (const auto& p : paths) EXPECT_EQ(open_fd_count(p), 0);
}

TEST_F(HostTest, TruncatedImageReadsAsFailureNotStaleData) {
  DiskImage img = small_disk();
  const PartitionSpec& p = img.part(0);
  uint32_t c = p.layout().rev_clus;
  uint64_t cut = p.cluster_sector(c) + 4;  // the image ends inside the first data cluster
  img.image_sectors(cut);
  std::string path = make(img, "truncated.img");
  use({path});
  ASSERT_EQ(initDisks(), 0);
  ASSERT_EQ(s_ideInfo.ide_num, 1);
  EXPECT_EQ(s_ideInfo.capacity[0], cut);

  int rc = -2;
  auto ok = read(0, cut - 4, 4, &rc);  // fully inside: good
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memcmp(ok.data(), expected_data_sector(0, c, 0).data(), 512), 0);
  read(0, cut - 2, 4, &rc);  // crosses the end: short
  EXPECT_EQ(rc, -1);
  read(0, cut, 1, &rc);  // wholly past the end
  EXPECT_EQ(rc, -1);
  read(0, uint64_t(1) << 40, 1, &rc);  // far beyond, 64-bit offset
  EXPECT_EQ(rc, -1);
  read(0, ~uint64_t(0) - 1, 2, &rc);  // offset overflow
  EXPECT_EQ(rc, -1);
}

TEST_F(HostTest, DiskNumberBeyondTheTableFails) {
  std::string path = make(small_disk(), "one.img");
  uint8_t buf[512] = {};
  EXPECT_EQ(ide_read_sectors(0, 1, 0, 0, buf), -1);  // empty table
  use({path});
  ASSERT_EQ(initDisks(), 0);
  EXPECT_EQ(ide_read_sectors(0, 1, 0, 0, buf), 0);
  EXPECT_EQ(ide_read_sectors(1, 1, 0, 0, buf), -1);
  EXPECT_EQ(ide_read_sectors(1, 0, 0, 0, buf), -1);
  EXPECT_EQ(ide_read_sectors(40, 1, 0, 0, buf), -1);
  EXPECT_EQ(ide_write_sectors(1, 1, 0, 0, buf), -1);
  EXPECT_EQ(vyr_host_overlay(1), nullptr);
}

TEST_F(HostTest, WritesLandInTheOverlayNeverOnTheDisk) {
  DiskImage img = small_disk();
  std::string path = make(img, "overlay.img");
  use({path});
  ASSERT_EQ(initDisks(), 0);
  int rc = -2;
  auto original = read(0, 20, 4, &rc);
  ASSERT_EQ(rc, 0);

  std::vector<uint8_t> block(2 * 512);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
  ASSERT_EQ(ide_write_sectors(0, 2, 21, 0, block.data()), 0);
  auto mixed = read(0, 20, 4, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(memcmp(mixed.data(), original.data(), 512), 0);            // sector 20 from the disk
  EXPECT_EQ(memcmp(mixed.data() + 512, block.data(), 1024), 0);        // 21-22 from the overlay
  EXPECT_EQ(memcmp(mixed.data() + 1536, original.data() + 1536, 512), 0);

  // A later write of the same sector replaces the earlier one.
  std::vector<uint8_t> again(512, 0x42);
  ASSERT_EQ(ide_write_sectors(0, 1, 22, 0, again.data()), 0);
  auto s22 = read(0, 22, 1, &rc);
  EXPECT_EQ(s22, again);

  // Re-probing keeps the drive's writes with the drive.
  ASSERT_EQ(initDisks(), 0);
  auto after = read(0, 21, 1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(memcmp(after.data(), block.data(), 512), 0);

  // countDisks and the magic test read the drive itself, not the overlay.
  std::vector<uint8_t> wipe(512, 0);
  ASSERT_EQ(ide_write_sectors(0, 1, 0, 0, wipe.data()), 0);
  EXPECT_EQ(countDisks(), 1);
  ASSERT_EQ(initDisks(), 0);
  EXPECT_EQ(s_ideInfo.ide_num, 1);
  auto v = read(0, 0, 1, &rc);
  EXPECT_EQ(v, wipe);  // while the library sees its own write
}

TEST_F(HostTest, ClearingTensOfThousandsOfSectorsStaysCompact) {
  // A recording far enough into the partition that 40,000 sectors before it
  // are data sectors too.
  DiskImage img(60000);
  img.version();
  PartitionSpec& p = img.partition(0, 0, 60000, 8);
  p.recording({.first_cluster = 5000, .clusters = 3, .start_time = packed_time(2014, 5, 6),
               .end_time = packed_time(2014, 5, 6, 0, 3, 0)});
  std::string path = make(img, "format.img");
  use({path});
  ASSERT_EQ(initDisks(), 0);
  uint64_t data = p.cluster_sector(5000);
  std::vector<uint8_t> zeros(16 * 512, 0);
  // Clear 40,000 sectors in 16-sector blocks, as formatting does, up to the
  // middle of the recording's second cluster.
  for (uint64_t s = data + 10 - 40000; s < data + 10; s += 16)
    ASSERT_EQ(ide_write_sectors(0, 16, uint32_t(s), 0, zeros.data()), 0);
  VyrOverlayStats st = vyr_host_overlay_stats(0);
  EXPECT_EQ(st.data_sectors, 0u);
  EXPECT_EQ(st.zero_runs, 1u);
  EXPECT_EQ(st.zero_sectors, 40000u);

  // One non-zero sector in the middle splits the run; clearing it again merges.
  std::vector<uint8_t> one(512, 0x5A);
  ASSERT_EQ(ide_write_sectors(0, 1, uint32_t(data + 3), 0, one.data()), 0);
  st = vyr_host_overlay_stats(0);
  EXPECT_EQ(st.data_sectors, 1u);
  EXPECT_EQ(st.zero_runs, 2u);
  EXPECT_EQ(st.zero_sectors, 39999u);
  int rc = -2;
  auto d = read(0, data + 2, 3, &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(d[i], 0);  // stamped data reads as cleared
  EXPECT_EQ(memcmp(d.data() + 512, one.data(), 512), 0);
  ASSERT_EQ(ide_write_sectors(0, 1, uint32_t(data + 3), 0, zeros.data()), 0);
  st = vyr_host_overlay_stats(0);
  EXPECT_EQ(st.data_sectors, 0u);
  EXPECT_EQ(st.zero_runs, 1u);
  EXPECT_EQ(st.zero_sectors, 40000u);
  // Just past the cleared range the disk shows through.
  auto past = read(0, data + 10, 1, &rc);
  ASSERT_EQ(rc, 0);
  SectorBytes want = expected_data_sector(0, 5001, 2);
  EXPECT_EQ(memcmp(past.data(), want.data(), 512), 0);
}

// Two partitions with a recording each, for the tests of what tells one
// disk from another.
DiskImage two_partition_disk() {
  DiskImage img(40000);
  img.version();
  for (int i = 0; i < 2; ++i) {
    PartitionSpec& p = img.partition(i, 20000 * uint64_t(i), 20000, 8);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 3, .channel = uint8_t(i),
                 .start_time = packed_time(2014, 5, 6, 10, 0, 0), .end_time = packed_time(2014, 5, 6, 10, 3, 0),
                 .end_length = 8});
  }
  return img;
}

// A print without the image file's change time: what a block device's print
// holds.
VyrDrivePrint held_only(VyrDrivePrint p) {
  p.changed_sec = p.changed_nsec = 0;
  return p;
}

TEST_F(HostTest, ADrivesPrintTellsAnotherDiskByItsSizeStartVersionTableAndDescriptors) {
  const DiskImage base = two_partition_disk();
  const uint8_t ff = 0xFF;
  const PartitionLayout& l = base.part(0).layout();
  const struct {
    const char* what;
    DiskImage img;
    bool another;  // held_only differs from the base's
  } cases[] = {
      {"the same bytes in another file", base, false},
      {"one sector longer", DiskImage(base).image_sectors(base.total_sectors() + 1), true},
      {"behind an MBR", DiskImage(base).mbr(2048), true},
      {"a byte of the version block", DiskImage(base).put(0, 100, &ff, 1), true},
      {"a byte of the table", DiskImage(base).put(20, 400, &ff, 1), true},
      {"a byte of partition 0's descriptor", DiskImage(base).put(24, 400, &ff, 1), true},
      {"a byte of partition 1's descriptor", DiskImage(base).put(20000 + 24, 400, &ff, 1), true},
      // Not read: the print reads a few sectors, not the disk.
      {"a byte of partition 0's directory", DiskImage(base).put(l.dir_off + 1, 0, &ff, 1), false},
      {"a byte of a recording", DiskImage(base).put(base.part(0).cluster_sector(l.rev_clus), 0, &ff, 1), false},
  };
  std::vector<std::string> paths = {make(base, "base.img")};
  for (size_t i = 0; i < std::size(cases); ++i)
    paths.push_back(make(cases[i].img, "case" + std::to_string(i) + ".img"));
  use(paths);
  ASSERT_EQ(initDisks(), 0);
  ASSERT_EQ(s_ideInfo.ide_num, int(paths.size()));
  const VyrDrivePrint p0 = vyr_host_drive_print(0);
  EXPECT_EQ(p0.held.size(), 4u * 512) << "version block, table, two descriptors";
  EXPECT_EQ(p0.unread, 0u);
  EXPECT_NE(p0.changed_sec, 0) << "an image file's change time";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const VyrDrivePrint p = vyr_host_drive_print(int(i) + 1);
    EXPECT_EQ(held_only(p) == held_only(p0), !cases[i].another);
  }
  EXPECT_EQ(vyr_host_drive_print(int(paths.size())), VyrDrivePrint{}) << "not in the table";
}

// A table entry's descriptor past the drive's end, or at a sector number the
// 64-bit arithmetic would wrap, is held as unread, not read elsewhere.
TEST_F(HostTest, ADrivesPrintHoldsADescriptorItCannotReadAsUnread) {
  DiskImage img = two_partition_disk();
  img.table_entry(2, 1'000'000, 20000).table_entry(3, ~uint64_t(0) - 10, 20000);
  use({make(img, "far.img")});
  ASSERT_EQ(initDisks(), 0);
  ASSERT_EQ(s_ideInfo.ide_num, 1);
  const VyrDrivePrint p = vyr_host_drive_print(0);
  EXPECT_EQ(p.held.size(), 5u * 512);
  EXPECT_EQ(p.unread, 1u << 4);
}

// An overlay belongs to the disk it was made for: a rescan of the same disk
// keeps it (a repair in memory stays), another disk under the same identity
// (the image rewritten in place: the same inode) is read as it is, and so is
// every disk after a reset.
TEST_F(HostTest, ARescanKeepsTheOverlayOfTheSameDiskAndDropsItForAnother) {
  const DiskImage base = two_partition_disk();
  const std::string path = dir_.file("dock.img");
  base.write(path);
  use({path});
  struct stat first {};
  ASSERT_EQ(stat(path.c_str(), &first), 0);
  const uint32_t far = 30000;  // a sector that no variant below changes
  std::vector<uint8_t> mark(512, 0x6D);
  int rc = -2;
  auto marked = [&] {
    auto v = read(0, far, 1, &rc);
    EXPECT_EQ(rc, 0);
    return v == mark;
  };
  auto write_mark = [&] {
    ASSERT_EQ(initDisks(), 0);
    ASSERT_EQ(s_ideInfo.ide_num, 1);
    ASSERT_EQ(ide_write_sectors(0, 1, far, 0, mark.data()), 0);
    ASSERT_TRUE(marked());
  };

  write_mark();
  for (int rescan = 0; rescan < 3; ++rescan) {
    ASSERT_EQ(initDisks(), 0);
    EXPECT_TRUE(marked()) << "the same disk, rescan " << rescan;
  }

  const uint8_t ff = 0xFF;
  const struct {
    const char* what;
    DiskImage img;
  } others[] = {
      {"another descriptor", DiskImage(base).put(24, 400, &ff, 1)},
      {"another version block", DiskImage(base).put(0, 100, &ff, 1)},
      {"the same bytes written again", base},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.what);
    base.write(path);
    write_mark();
    const VyrDrivePrint before = vyr_host_drive_print(0);
    // Rewritten in place until the file's change time moved (its clock
    // advances in ticks): the same bytes differ by that alone.
    for (int i = 0; i < 1000 && vyr_host_drive_print(0) == before; ++i) {
      o.img.write(path);
      if (vyr_host_drive_print(0) == before) usleep(2000);
    }
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, first.st_ino) << "the same identity";
    ASSERT_NE(vyr_host_drive_print(0), before);
    ASSERT_EQ(initDisks(), 0);
    EXPECT_FALSE(marked());
    EXPECT_EQ(vyr_host_overlay_stats(0).data_sectors, 0u);
  }

  write_mark();
  vyr_host_reset();
  ASSERT_EQ(initDisks(), 0);
  EXPECT_FALSE(marked()) << "after a reset";
}

TEST_F(HostTest, PowerCallsDoNothing) {
  std::string path = make(small_disk(), "power.img");
  use({path});
  ASSERT_EQ(initDisks(), 0);
  EXPECT_EQ(ide_setstabdby_multi(0xFFFFFFFFu, 10), 0);
  EXPECT_EQ(ide_set_standby(0, 10), 0);
  EXPECT_EQ(ide_wakeup(0), 0);
  EXPECT_EQ(ide_wakeup(31), 0);
  EXPECT_EQ(vyr_host_overlay_stats(0).data_sectors, 0u);
}

// A writable image backend, as a tool would install it: writes go to a copy
// of the image opened read-write.
int write_through(int, int fd, uint64_t sector, uint32_t count, const void* buf) {
  return vyr_host_pwrite_sectors(fd, sector, count, buf);
}
int read_through(int, int fd, uint64_t sector, uint32_t count, void* buf) {
  return vyr_host_pread_sectors(fd, sector, count, buf);
}

TEST_F(HostTest, ReadWriteSeamTakesAWritableBackend) {
  DiskImage img = small_disk();
  std::string scratch = dir_.file("scratch.img");
  img.write(scratch);  // writable: not one of the protected images
  use({scratch});
  VyrHostIo io{O_RDWR | O_CLOEXEC, read_through, write_through};
  vyr_host_set_io(&io);
  ASSERT_EQ(initDisks(), 0);
  ASSERT_EQ(s_ideInfo.ide_num, 1);
  std::vector<uint8_t> data(512, 0x99);
  ASSERT_EQ(ide_write_sectors(0, 1, 30, 0, data.data()), 0);
  EXPECT_EQ(vyr_host_overlay_stats(0).data_sectors, 0u);
  vyr_host_reset();
  vyr_host_set_io(nullptr);
  EXPECT_EQ(img.drive_sector(30), SectorBytes{});
  std::ifstream f(scratch, std::ios::binary);
  f.seekg(30 * 512);
  std::vector<char> got(512);
  f.read(got.data(), 512);
  EXPECT_EQ(memcmp(got.data(), data.data(), 512), 0);
}

TEST(HostDriveList, EnvironmentListAndSysBlockFilter) {
  setenv("RECFS_DISKS", "/a.img::/dev/sdz:", 1);
  EXPECT_EQ(vyr_host_drive_list(), (std::vector<std::string>{"/a.img", "/dev/sdz"}));
  setenv("RECFS_DISKS", "", 1);
  EXPECT_TRUE(vyr_host_drive_list().empty());
  unsetenv("RECFS_DISKS");

  TempDir dir;
  for (const char* n : {"sdb", "sda", "sda1", "vda", "xvdc", "nvme0n1", "nvme0n1p2", "nvme1c1n1", "mmcblk0",
                        "mmcblk0boot0", "mmcblk0rpmb", "loop0", "dm-0", "sr0", "zram0"}) {
    ASSERT_EQ(mkdir(dir.file(n).c_str(), 0755), 0);
  }
  EXPECT_EQ(vyr_host_block_dir_drives(dir.path().c_str()),
            (std::vector<std::string>{"/dev/mmcblk0", "/dev/nvme0n1", "/dev/sda", "/dev/sdb", "/dev/vda",
                                      "/dev/xvdc"}));
}

TEST(HostDump, SectorDumpLines) {
  uint8_t s[512];
  for (int i = 0; i < 512; ++i) s[i] = uint8_t(i);
  testing::internal::CaptureStdout();
  dumpSector(s);
  std::string out = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, 34u);
  size_t first = out.find(": ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out.substr(first + 2, 48), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
  EXPECT_NE(out.find("  0123456789:;<=>?\n"), std::string::npos);   // line 3: printable
  EXPECT_NE(out.find("  pqrstuvwxyz.....\n"), std::string::npos);  // above 122 shows as "."
}

}  // namespace
