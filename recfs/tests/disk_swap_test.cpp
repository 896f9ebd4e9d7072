// One dock, several disks: the same drive (here one image file rewritten in
// place, so the same device and inode) holds a blank disk or one left open
// by a power loss, then a sound disk, scanned in one run as the hot plug
// scans them.  Each disk is read as itself: the sound disk lists every
// recording and nothing is named, whatever was formatted or repaired in
// memory for the disk before it; the open disk is repaired each time it
// comes back, and a rescan of it finds the repair in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/disk_scan.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/recording_starts.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/part/startup_notes.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/disk_image_builder.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 60'000;
constexpr uint32_t kSpc = 32;

// (partition, channel, start) of a recording.
using Listed = std::set<std::tuple<int, int, uint32_t>>;

uint32_t may20(int h, int m) { return packed_time(2014, 5, 20, h, m, 0); }

// Two partitions of the same layout on every disk; partition 0 holds
// `first` recordings of channels 0, 1, 2..., partition 1 one of channel 5.
DiskImage two_partitions(int first, Listed* listed) {
  DiskImage img(2 * kPart);
  img.version();
  for (int i = 0; i < 2; ++i) {
    PartitionSpec& p = img.partition(i, kPart * i, kPart, kSpc);
    const int count = i == 0 ? first : 1;
    for (int r = 0; r < count; ++r) {
      const uint8_t channel = uint8_t(i == 0 ? r : 5);
      const uint32_t start = may20(10 + r, 0);
      p.recording({.first_cluster = p.layout().rev_clus + uint32_t(r) * 4, .clusters = 4, .channel = channel,
                   .start_time = start, .end_time = may20(10 + r, 10), .end_length = 16, .stamp = false});
      if (listed) listed->insert({i, channel, start});
    }
  }
  return img;
}

// The sound disk: three recordings on partition 0, one on partition 1.
DiskImage sound(Listed* listed) { return two_partitions(3, listed); }

// A disk left open by a power loss: partition 0's second recording was
// still being written, its descriptor last saved in the first and not
// marked clean.
DiskImage left_open(Listed* listed) {
  DiskImage img = two_partitions(1, listed);
  PartitionSpec& p = img.part(0);
  const uint32_t rev = p.layout().rev_clus;
  p.recording({.first_cluster = rev + 4, .clusters = 3, .channel = 1, .start_time = may20(11, 0),
               .end_time = may20(11, 5), .open = true, .stamp = false})
      .status(0)
      .current_cluster(rev + 1)
      .desc_u32(desc::index_synced_cluster, rev + 1);
  if (listed) listed->insert({0, 1, may20(11, 0)});
  return img;
}

// A blank disk: a version block of three letters and nothing else, which
// start-up re-initialises in memory.
DiskImage blank() {
  DiskImage img(2 * kPart);
  img.version("VYR", '\0', '\0');
  return img;
}

class DiskSwap : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int i = 0; i < kMountSlots; ++i) mount_ops("/mnt", nullptr);
  }

  // Puts the disk into the dock: the one image file, rewritten in place.
  void dock(const DiskImage& img) {
    if (path_.empty()) {
      path_ = env_.add(img, "dock.img");
    } else {
      img.write(path_);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    if (inode_ == 0) inode_ = st.st_ino;
    ASSERT_EQ(st.st_ino, inode_) << "the same drive throughout";
  }

  // Scans as the hot plug does and gives every recording of the disk.
  static Listed scan() {
    ::testing::internal::CaptureStdout();
    disk_scan();
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    Listed out;
    for (int p = 0; p < 4; ++p) {
      VyrPdp* d = get_pdp(0, p);
      if (d == nullptr) continue;
      for (const VyrRecordingStart& s : vyr_recording_starts(d)) out.insert({p, s.channel, s.start});
    }
    return out;
  }

  static std::string notes() {
    std::string out;
    for (const VyrStartupNote& n : vyr_startup_notes()) out += n.text + "\n";
    return out;
  }

  MountingEnv env_;
  std::string path_;
  ino_t inode_ = 0;
};

TEST_F(DiskSwap, ASoundDiskAfterABlankOrAnOpenOneUnderTheSameIdentityListsAllItsRecordings) {
  Listed sound_listed, open_listed;
  const DiskImage sound_disk = sound(&sound_listed);
  const DiskImage open_disk = left_open(&open_listed);
  ::setenv("RECFS_DISKS", (env_.dir() + "/dock.img").c_str(), 1);

  // Open, then sound; blank, then sound; open again, then sound: one run.
  const struct {
    const char* what;
    const DiskImage* disk;  // null: the blank disk
    const Listed* listed;
  } steps[] = {
      {"the open disk", &open_disk, &open_listed},
      {"the sound disk after the open one", &sound_disk, &sound_listed},
      {"the blank disk", nullptr, nullptr},
      {"the sound disk after the blank one", &sound_disk, &sound_listed},
      {"the open disk again", &open_disk, &open_listed},
      {"the sound disk again", &sound_disk, &sound_listed},
  };
  const Listed none;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    dock(s.disk ? *s.disk : blank());
    EXPECT_EQ(scan(), s.listed ? *s.listed : none);
    EXPECT_EQ(notes(), "");
    if (s.disk == &sound_disk) {
      const VyrOverlayStats st = vyr_host_overlay_stats(0);
      EXPECT_EQ(st.data_sectors + st.zero_sectors, 0u) << "a sound disk is read as it is";
    }
  }
  EXPECT_TRUE(env_.images_open_read_only());
}

TEST_F(DiskSwap, ARescanOfADiskRepairedInMemoryReadsThroughItsRepair) {
  Listed listed;
  dock(left_open(&listed));
  ::setenv("RECFS_DISKS", path_.c_str(), 1);
  ASSERT_EQ(scan(), listed);
  const VyrOverlayStats repaired = vyr_host_overlay_stats(0);
  ASSERT_GT(repaired.data_sectors, 0u) << "the repair is held in memory";
  // A sector of the run that no scan writes: it stays as long as the
  // overlay does.
  std::vector<uint8_t> mark(512, 0x6D);
  const uint64_t far = 2 * kPart - 1;
  ASSERT_EQ(ide_write_sectors(0, 1, uint32_t(far), 0, mark.data()), 0);
  for (int rescan = 0; rescan < 3; ++rescan) {
    SCOPED_TRACE(rescan);
    EXPECT_EQ(scan(), listed);
    EXPECT_EQ(notes(), "");
    std::vector<uint8_t> back(512);
    ASSERT_EQ(ide_read_sectors(0, 1, uint32_t(far), 0, back.data()), 0);
    EXPECT_EQ(back, mark) << "the overlay of the run was kept";
  }
  EXPECT_TRUE(env_.images_untouched());
}

}  // namespace
