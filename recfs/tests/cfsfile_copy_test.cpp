// CFSFile::CopyTo over built images: the bytes that reach the destination
// are the stream's bytes whichever way they go (kernel copy from the disk,
// or read and write), the position moves as a read would, the kernel copy
// starts where the stream's bytes lie on the drive, and the image is left
// as it was; a read that a cut disk stops short is told from the end.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/tests/support/mounting_env.h"
#include "tests/support/disk_image_builder.h"
#include "tests/support/test_files.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 400'000;
constexpr uint32_t kSpc = 16;  // 8 KiB clusters: a 32 KiB chunk spans four

uint32_t at(int h, int m, int s) { return packed_time(2014, 5, 19, h, m, s); }

// A recording of the fixture and the stream bytes it must deliver.
struct Rec {
  std::vector<uint32_t> chain;
  uint16_t end_length = kSpc;
  uint32_t header_sectors = 0;

  uint32_t sectors() const { return uint32_t(chain.size() - 1) * kSpc + end_length; }
  uint32_t file_size() const { return sectors() / 2 * 1024; }
  std::string stream(uint64_t part_start) const {
    std::string all;
    for (uint32_t c : chain)
      for (uint32_t s = 0; s < kSpc; ++s) {
        SectorBytes b = expected_data_sector(part_start, c, s);
        all.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    const uint32_t header = std::min(header_sectors * 512, file_size());
    return all.substr(header, file_size() - header);
  }
};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

class CopyToTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DiskImage d(kPart);
    d.version();
    PartitionSpec& p = d.partition(0, 0, kPart, kSpc);
    part_start_ = p.start();
    cluster_sector0_ = p.cluster_sector(0);
    const uint32_t c = p.layout().rev_clus;
    // 40 clusters one after another; 14 clusters spread with gaps between
    // them, with a second channel's recording in the gaps; a recording whose
    // header block makes its stream start inside a sector.
    contiguous_.chain.clear();
    for (uint32_t i = 0; i < 40; ++i) contiguous_.chain.push_back(c + i);
    contiguous_.end_length = 10;
    p.recording({.first_cluster = c, .clusters = 40, .channel = 2, .start_time = at(10, 0, 0),
                 .end_time = at(10, 29, 59), .end_length = 10});
    Rec gaps;
    for (uint32_t i = 0; i < 14; ++i) {
      fragmented_.chain.push_back(c + 40 + 3 * i);
      gaps.chain.push_back(c + 41 + 3 * i);
    }
    fragmented_.end_length = 7;
    p.recording({.chain = fragmented_.chain, .channel = 2, .start_time = at(11, 0, 0), .end_time = at(11, 29, 59),
                 .end_length = 7});
    p.recording({.chain = gaps.chain, .channel = 3, .start_time = at(11, 0, 0), .end_time = at(11, 29, 59),
                 .end_length = kSpc});
    for (uint32_t i = 0; i < 14; ++i) header_.chain.push_back(c + 90 + i);
    header_.header_sectors = 3;
    p.recording({.first_cluster = c + 90, .clusters = 14, .channel = 2, .start_time = at(12, 0, 0),
                 .end_time = at(12, 10, 0), .end_length = kSpc, .tqen_length = 3 * 512 + 100});
    image_ = env_.add(d, "d0.img");
    ASSERT_EQ(0, env_.start());
    mount_ops("/mnt", &vyr_fs_ops);
    out_dir_ = env_.dir() + "/out";
    std::filesystem::create_directories(out_dir_);
  }
  void TearDown() override {
    mount_ops("/mnt", nullptr);
    EXPECT_TRUE(env_.images_untouched());
  }

  std::string PathOf(const char* start, const char* end, const Rec& r, const char* channel = "003") const {
    return std::string("/mnt/idea0/2014-05-19/") + channel + "/" + start + "-" + end + "[R][@" + Hex(r.chain[0]) +
           "][0].h264";
  }

  // Copies the source from `seek` on in steps of `step` bytes into `dest`,
  // after reading `read_first` bytes the ordinary way; returns what the
  // destination holds then (the bytes read first included).
  static std::string copy(const std::string& source, const std::string& dest, int32_t seek, uint32_t read_first,
                          uint32_t step, uint32_t* steps = nullptr) {
    CFSFile in, out;
    EXPECT_TRUE(in.Open(source.c_str(), CFSFile::modeRead)) << source;
    EXPECT_TRUE(out.Open(dest.c_str(), CFSFile::modeWrite | CFSFile::modeCreate)) << dest;
    if (seek != 0) {
      EXPECT_EQ(in.Seek(seek, 0), uint32_t(seek));
    }
    if (read_first != 0) {
      std::vector<char> buf(read_first);
      EXPECT_EQ(in.Read(buf.data(), read_first), read_first);
      EXPECT_EQ(out.Write(buf.data(), read_first), read_first);
    }
    uint32_t count = 0;
    uint64_t total = uint64_t(seek) + read_first;
    for (;;) {
      bool write_failed = true;
      const uint32_t n = in.CopyTo(out, step, &write_failed);
      EXPECT_FALSE(write_failed);
      // A read in its place would have moved the position just as far.
      total += n;
      EXPECT_EQ(in.GetPosition(), total);
      if (n == 0) break;
      ++count;
      if (n < step) break;
    }
    if (steps) *steps = count;
    EXPECT_EQ(out.Flush(), 0);
    out.Close();
    in.Close();
    return read_text(dest);
  }

  MountingEnv env_;
  std::string image_, out_dir_;
  uint64_t part_start_ = 0, cluster_sector0_ = 0;
  Rec contiguous_, fragmented_, header_;
};

TEST_F(CopyToTest, DeliversTheStreamsBytesWhateverTheWay) {
  const std::string pc_source = env_.dir() + "/pc.bin";
  std::string pc_bytes;
  for (int i = 0; i < 100001; ++i) pc_bytes.push_back(char(i * 7 + i / 251));
  std::ofstream(pc_source, std::ios::binary) << pc_bytes;
  const std::string shm = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : out_dir_;
  struct Case {
    const char* what;
    std::string source, expected, dest_dir;
    int32_t seek;
    uint32_t read_first, step;
  } cases[] = {
      {"contiguous", PathOf("10.00.00", "10.29.59", contiguous_), contiguous_.stream(part_start_), out_dir_, 0, 0,
       0x8000},
      {"clusters apart", PathOf("11.00.00", "11.29.59", fragmented_), fragmented_.stream(part_start_), out_dir_, 0,
       0, 0x8000},
      {"unaligned start after a seek", PathOf("10.00.00", "10.29.59", contiguous_),
       contiguous_.stream(part_start_).substr(1000), out_dir_, 1000, 0, 0x8000},
      {"steps not a multiple of a sector", PathOf("11.00.00", "11.29.59", fragmented_),
       fragmented_.stream(part_start_).substr(8191), out_dir_, 8191, 0, 5000},
      {"bytes buffered by a read first", PathOf("10.00.00", "10.29.59", contiguous_),
       contiguous_.stream(part_start_).substr(30000), out_dir_, 30000, 700, 0x8000},
      {"stream after a header block", PathOf("12.00.00", "12.10.00", header_), header_.stream(part_start_),
       out_dir_, 0, 0, 0x8000},
      {"PC source", pc_source, pc_bytes, out_dir_, 0, 0, 0x8000},
      {"PC source after a seek and a read", pc_source, pc_bytes.substr(333), out_dir_, 333, 10, 0x8000},
      {"destination in memory", PathOf("11.00.00", "11.29.59", fragmented_), fragmented_.stream(part_start_), shm,
       0, 0, 0x8000},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.expected.size(), 3u * 0x8000);
    const std::string dest = c.dest_dir + "/copyto-" + std::to_string(::getpid()) + "-" + std::to_string(i++);
    const std::string got = copy(c.source, dest, c.seek, c.read_first, c.step);
    std::remove(dest.c_str());
    ASSERT_EQ(got.size(), c.expected.size());
    EXPECT_TRUE(got == c.expected);
  }
}

TEST_F(CopyToTest, TheKernelCopyStartsWhereTheBytesLieOnTheDrive) {
  const std::string path = PathOf("11.00.00", "11.29.59", fragmented_);
  // Through the mount's stream: the byte `pos` of the stream lies in cluster
  // chain[pos / 8192] at pos % 8192 (no header block here).
  void* stream = fs_fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  const struct {
    int32_t pos;
    uint32_t n, bytes;
  } cases[] = {
      {0, 0x8000, 8192},      // the run ends with the cluster
      {100, 0x8000, 8092},    // inside a sector
      {8192, 1000, 1000},     // the whole request in the second cluster
      {3 * 8192 - 1, 5, 1},   // one byte before the gap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    ASSERT_EQ(fs_fseek(stream, c.pos, 0), 0);
    int fd = -1;
    uint64_t offset = 0;
    uint32_t bytes = 0;
    ASSERT_TRUE(fs_fextent(stream, c.n, &fd, &offset, &bytes));
    EXPECT_EQ(bytes, c.bytes);
    const uint32_t cluster = fragmented_.chain[c.pos / 8192];
    EXPECT_EQ(offset, (cluster_sector0_ + uint64_t(cluster) * kSpc) * 512 + c.pos % 8192);
    EXPECT_EQ(fs_ftell(stream), c.pos);  // asking moves nothing
    // The descriptor is the disk's own, open read-only.
    EXPECT_EQ(fd, s_diskHandle[0]);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  }
  // Bytes the stream holds in its buffer, and the end of the recording, are
  // for reads.
  ASSERT_EQ(fs_fseek(stream, 0, 0), 0);
  char buf[10];
  ASSERT_EQ(fs_fread(buf, 1, sizeof buf, stream), sizeof buf);
  int fd = -1;
  uint64_t offset = 0;
  uint32_t bytes = 0;
  EXPECT_FALSE(fs_fextent(stream, 0x8000, &fd, &offset, &bytes));
  ASSERT_EQ(fs_fseek(stream, 0, 2), 0);
  ASSERT_EQ(fs_fseek(stream, -100, 1), 0);
  EXPECT_FALSE(fs_fextent(stream, 0x8000, &fd, &offset, &bytes));
  fs_fclose(stream);
}

TEST_F(CopyToTest, SectorsTheRunHasWrittenAreCopiedAsTheyReadNotFromTheDrive) {
  // A sector of the recording rewritten during the run (it lands in the
  // host's overlay, never in the image): the copy carries what a read sees.
  const uint64_t sector = cluster_sector0_ + uint64_t(contiguous_.chain[5]) * kSpc + 3;
  std::vector<uint8_t> marked(512, 0xA5);
  ASSERT_EQ(ide_write_sectors(0, 1, uint32_t(sector), uint32_t(sector >> 32), marked.data()), 0);
  std::string expected = contiguous_.stream(part_start_);
  expected.replace(5 * 8192 + 3 * 512, 512, std::string(512, char(0xA5)));
  const std::string path = PathOf("10.00.00", "10.29.59", contiguous_);
  EXPECT_TRUE(copy(path, out_dir_ + "/overlay.bin", 0, 0, 0x8000) == expected);
  vyr_host_overlay_clear_all();
}

TEST_F(CopyToTest, AFailedReadStopsTheCopyShort) {
  // The disk's descriptor comes to read a copy of the image that ends inside
  // the seventh cluster of the recording: the kernel copy finds nothing
  // there, and the read in its place fails.  The image itself stays as it is.
  const std::string path = PathOf("11.00.00", "11.29.59", fragmented_);
  const uint64_t cut = (cluster_sector0_ + uint64_t(fragmented_.chain[6]) * kSpc) * 512 + 700;
  {
    ShortenedDisk shortened(0, image_, cut, env_.dir() + "/short.img");
    ASSERT_TRUE(shortened.ok());
    const std::string got = copy(path, out_dir_ + "/short.bin", 0, 0, 0x8000);
    EXPECT_GE(got.size(), 6u * 8192);
    EXPECT_LE(got.size(), 6u * 8192 + 700);
    EXPECT_TRUE(got == fragmented_.stream(part_start_).substr(0, got.size()));
  }
  // With the image back in place the whole recording copies.
  EXPECT_TRUE(copy(path, out_dir_ + "/whole.bin", 0, 0, 0x8000) == fragmented_.stream(part_start_));
}

// A recording whose disk ends inside it (an image cut short, or cut while
// it is read): Read delivers the bytes up to the cut and then nothing, and
// ReadFailed tells that from the end of the recording; the log names the
// recording and the short read.  Read to its end on the whole image,
// ReadFailed stays false.
TEST_F(CopyToTest, ReadFailedTellsACutFromTheEnd) {
  const std::string path = PathOf("10.00.00", "10.29.59", contiguous_);
  const std::string whole = contiguous_.stream(part_start_);
  auto read_all = [&](bool cut_after_first_read, bool* failed) {
    CFSFile f;
    std::string got;
    if (!f.Open(path.c_str(), CFSFile::modeRead)) return got;
    EXPECT_EQ(whole.size(), f.GetLength());
    std::vector<char> buf(0x8000);
    std::unique_ptr<ShortenedDisk> shortened;
    if (!cut_after_first_read) {
      // The disk ends in the middle of the recording's seventh cluster.
      const uint64_t cut = (cluster_sector0_ + uint64_t(contiguous_.chain[6]) * kSpc) * 512 + 700;
      shortened = std::make_unique<ShortenedDisk>(0, image_, cut, env_.dir() + "/short.img");
    }
    for (bool first = true;; first = false) {
      const uint32_t n = f.Read(buf.data(), uint32_t(buf.size()));
      if (first && cut_after_first_read) {
        // Cut while it is read: the disk now ends where the first read stopped.
        const uint64_t cut = (cluster_sector0_ + uint64_t(contiguous_.chain[0]) * kSpc) * 512 + n;
        shortened = std::make_unique<ShortenedDisk>(0, image_, cut, env_.dir() + "/short.img");
      }
      if (n == 0) break;
      got.append(buf.data(), n);
    }
    *failed = f.ReadFailed();
    f.Close();
    return got;
  };
  for (bool while_reading : {false, true}) {
    SCOPED_TRACE(while_reading ? "cut while it is read" : "cut before");
    bool failed = false;
    ::testing::internal::CaptureStdout();
    const std::string got = read_all(while_reading, &failed);
    fflush(stdout);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed);
    EXPECT_GE(got.size(), 0x8000u);
    EXPECT_LE(got.size(), while_reading ? 0x8000u : 6u * 8192 + 700);
    EXPECT_TRUE(got == whole.substr(0, got.size()));
    EXPECT_NE(log.find("FSError recording at cluster " + std::to_string(contiguous_.chain[0]) +
                       " of disk 0 partition 0: read "),
              std::string::npos)
        << log;
  }
  // Without a cut: the whole recording, and no failure.
  CFSFile f;
  ASSERT_TRUE(f.Open(path.c_str(), CFSFile::modeRead));
  std::string all;
  std::vector<char> buf(0x8000);
  while (const uint32_t n = f.Read(buf.data(), uint32_t(buf.size()))) all.append(buf.data(), n);
  EXPECT_FALSE(f.ReadFailed());
  EXPECT_TRUE(all == whole);
  f.Close();
}

}  // namespace
