// The recorder mount's file operations over built images: opening by
// cluster and by time, the byte stream behind the header block, buffered
// and direct reads, seeks, the day listing (this partition only, midnight),
// the calendar pseudo-file, renaming, free space, writing, and streams kept
// across a restart of the library.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "recfs/src/adapt/fs_adapter.h"
#include "recfs/src/adapt/month_calendar.h"
#include "recfs/src/cache/buf_cache.h"
#include "recfs/src/dir/dir_area.h"
#include "recfs/src/file/file_read.h"
#include "recfs/src/part/mount_fs.h"
#include "recfs/src/common/vyr_layout.h"
#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint64_t kPart = 1'000'000;
constexpr uint32_t kSpc = 16;
constexpr uint32_t kClusterBytes = kSpc * 512;

uint32_t at(int day, int h, int m, int s) { return packed_time(2014, 5, day, h, m, s); }

// A recording of the fixture: where it lies and how long its stream is.
struct Rec {
  uint64_t part_start = 0;
  uint32_t first = 0;
  uint32_t clusters = 0;
  uint16_t end_length = 0;
  uint32_t header_sectors = 0;
  uint64_t first_sector = 0;  // of the first cluster, as the library numbers the disk's sectors

  uint32_t sectors() const { return (clusters - 1) * kSpc + end_length; }
  uint32_t file_size() const { return sectors() / 2 * 1024; }  // whole KB
  uint32_t header_len() const { return std::min(header_sectors * 512, file_size()); }
  // The bytes the stream delivers: the data area from the header on.
  std::string stream() const {
    std::string all;
    for (uint32_t k = 0; k < clusters; ++k)
      for (uint32_t s = 0; s < kSpc; ++s) {
        SectorBytes b = expected_data_sector(part_start, first + k, s);
        all.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    return all.substr(header_len(), file_size() - header_len());
  }
};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    DiskImage d0(2 * kPart);
    d0.version();
    PartitionSpec& p0 = d0.partition(0, 0, kPart, kSpc);
    PartitionSpec& p1 = d0.partition(1, kPart, kPart, kSpc);
    p1.driver_type(1);
    uint32_t c = p0.layout().rev_clus;
    rev0_ = c;
    auto add = [&](PartitionSpec& p, uint32_t& next, Rec& rec, Recording r) {
      r.first_cluster = next;
      p.recording(r);
      rec = {p.start(), next, r.clusters, r.end_length, r.tqen_length / 512, p.cluster_sector(next)};
      next += r.clusters;
    };
    // In cluster order, as a recorder writes them.
    add(p0, c, a_, {.clusters = 10, .channel = 2, .start_time = at(19, 10, 0, 0), .end_time = at(19, 10, 29, 59),
                    .end_length = 10});
    add(p0, c, b_, {.clusters = 3, .channel = 2, .start_time = at(19, 10, 30, 0), .end_time = at(19, 10, 40, 0),
                    .end_length = 16, .tqen_length = 3 * 512 + 100});
    add(p0, c, other_channel_, {.clusters = 2, .channel = 0, .start_time = at(19, 11, 0, 0),
                                .end_time = at(19, 11, 5, 0), .end_length = 16});
    add(p0, c, all_header_, {.clusters = 1, .channel = 2, .alarm = 1, .start_time = at(19, 12, 0, 0),
                             .end_time = at(19, 12, 1, 0), .end_length = 4, .tqen_length = 0xFFFFFFFFu});
    add(p0, c, picture_, {.clusters = 1, .channel = 2, .av = 0, .start_time = at(19, 13, 0, 0),
                          .end_time = at(19, 13, 0, 5), .end_length = 2});
    add(p0, c, night_, {.clusters = 2, .channel = 2, .start_time = at(19, 23, 50, 0),
                        .end_time = at(20, 0, 10, 0), .end_length = 16});
    Rec month13;
    add(p0, c, month13, {.clusters = 1, .channel = 5, .start_time = packed_time(2014, 13, 1, 10, 0, 0),
                         .end_time = packed_time(2014, 13, 1, 10, 5, 0), .end_length = 16});
    uint32_t c1 = p1.layout().rev_clus;
    add(p1, c1, p1_rec_, {.clusters = 2, .channel = 2, .start_time = at(19, 10, 15, 0),
                          .end_time = at(19, 10, 20, 0), .end_length = 16});
    env_.add(d0, "d0.img");

    DiskImage d1(kPart);
    d1.version();
    PartitionSpec& q0 = d1.partition(0, 0, kPart, kSpc);
    uint32_t cd = q0.layout().rev_clus;
    add(q0, cd, disk1_rec_, {.clusters = 2, .channel = 2, .start_time = at(19, 10, 5, 0),
                             .end_time = at(19, 10, 10, 0), .end_length = 16});
    env_.add(d1, "d1.img");
    ASSERT_EQ(0, env_.start());
  }

  void TearDown() override { mount_ops("/mnt", nullptr); }

  std::string PathOf(const char* disk_part, const char* name, const Rec& r, const char* ch = "003") {
    return std::string("/mnt/") + disk_part + "/2014-05-19/" + ch + "/" + name + "[R][@" + Hex(r.first) +
           "][0].h264";
  }
  std::string PathA() { return PathOf("idea0", "10.00.00-10.29.59", a_); }

  // Reads the whole stream in pieces of `piece` bytes.
  static std::string ReadAll(void* s, size_t piece) {
    std::string out, buf(piece, '\0');
    for (;;) {
      size_t n = fs_fread(buf.data(), 1, piece, s);
      out.append(buf.data(), n);
      if (n < piece) break;
    }
    return out;
  }

  MountingEnv env_;
  uint32_t rev0_ = 0;
  Rec a_, b_, night_, other_channel_, all_header_, picture_, p1_rec_, disk1_rec_;
};

std::vector<std::string> ListDay(const std::string& pattern, std::vector<uint64_t>* sizes = nullptr) {
  std::vector<std::string> names;
  FsFindData e = {};
  intptr_t h = fs_findfirst(pattern.c_str(), &e);
  if (h == -1) return names;
  do {
    names.push_back(e.name);
    if (sizes) sizes->push_back(e.size);
  } while (fs_findnext(h, &e) == 0);
  EXPECT_EQ(fs_findclose(h), 0);
  return names;
}

}  // namespace

TEST_F(AdapterTest, OpensByClusterAndReadsTheWholeStream) {
  void* s = fs_fopen(PathA().c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fs_ftell(s), 0);
  const std::string want = a_.stream();
  ASSERT_EQ(want.size(), a_.file_size());
  EXPECT_EQ(ReadAll(s, 1000), want);  // buffered, across buffer loads
  EXPECT_EQ(fs_ftell(s), static_cast<int32_t>(want.size()));
  EXPECT_EQ(fs_fclose(s), 0);
}

TEST_F(AdapterTest, DirectAndBufferedReadsAgree) {
  const std::string want = a_.stream();
  void* s = fs_fopen(PathA().c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadAll(s, 32768), want);  // straight into the caller's memory
  ASSERT_EQ(fs_fseek(s, 0, 0), 0);
  EXPECT_EQ(ReadAll(s, 17000), want);  // more than half the buffer, not aligned
  ASSERT_EQ(fs_fseek(s, 513, 0), 0);
  EXPECT_EQ(ReadAll(s, 8192), want.substr(513));
  fs_fclose(s);
}

// One step of a reading: a seek first (unless `seek` is -1), then a read of
// `n` bytes, which must deliver the stream's bytes from there and leave the
// position after them.
struct ReadStep {
  int32_t seek;
  uint32_t n;
};

// Reads through CFSFile that go straight into the caller's memory (whole
// sectors of more than half the 32 KB buffer), those that go through the
// buffer, and the reads after them, which must find the buffer and the
// position as the earlier reads left them.  Recording A: clusters of 8 KB,
// 78,848 bytes; recording B hides a header block.
TEST_F(AdapterTest, ReadsAfterStraightReadsFindTheRightBytes) {
  mount_ops("/mnt", &vyr_fs_ops);
  const int32_t a_end = static_cast<int32_t>(a_.file_size());
  struct Case {
    const char* what;
    bool recording_b;
    std::vector<ReadStep> steps;
  } cases[] = {
      {"aligned straight read, then short and long buffered ones", false, {{0, 32768}, {-1, 100}, {-1, 40000}}},
      {"unaligned, over several buffers, then on", false, {{1001, 70000}, {-1, 5000}, {-1, 10}}},
      {"from the byte before a cluster boundary over six clusters", false,
       {{8191, 6 * 8192 + 2}, {-1, 511}, {-1, 17000}}},
      {"from a cluster boundary, sizes not whole sectors", false, {{16384, 20000}, {-1, 20000}, {-1, 20000}}},
      {"whole sectors of just half a buffer, then just more", false, {{512, 16384}, {-1, 16385}, {-1, 16896}}},
      {"back into the tail and the head of a straight read", false,
       {{1001, 60000}, {60950, 400}, {600, 1000}, {-1, 33000}}},
      {"forward past the buffer after a straight read", false, {{1001, 60000}, {70001, 5000}, {-1, 3}}},
      {"to the end of the stream, and past it", false, {{a_end - 33000, 33000}, {-1, 10}, {a_end - 700, 50000}}},
      {"from the start in pieces of a sector and a byte", false, {{0, 513}, {-1, 513}, {-1, 33281}, {-1, 513}}},
      {"a recording behind a header block", true, {{1, 17000}, {-1, 3000}, {0, 24000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rec& rec = c.recording_b ? b_ : a_;
    const std::string want = rec.stream();
    CFSFile f;
    ASSERT_TRUE(f.Open((c.recording_b ? PathOf("idea0", "10.30.00-10.40.00", b_) : PathA()).c_str(),
                       CFSFile::modeRead));
    uint32_t pos = 0;
    for (const ReadStep& st : c.steps) {
      if (st.seek >= 0) {
        ASSERT_EQ(f.Seek(st.seek, 0), static_cast<uint32_t>(st.seek));
        pos = static_cast<uint32_t>(st.seek);
      }
      const size_t expect = std::min<size_t>(st.n, want.size() - std::min<size_t>(pos, want.size()));
      std::string got(st.n, '\0');
      ASSERT_EQ(f.Read(got.data(), st.n), expect) << "read of " << st.n << " at " << pos;
      ASSERT_TRUE(got.compare(0, expect, want, pos, expect) == 0) << "read of " << st.n << " at " << pos;
      pos += static_cast<uint32_t>(expect);
      ASSERT_EQ(f.GetPosition(), pos);
    }
  }
}

namespace {

// A sector of disk 0 that every read fails on, as a damaged disk would.
uint64_t g_bad_sector = 0;
int read_failing_bad_sector(uint16_t disk, uint16_t count, uint32_t lo, uint32_t hi, void* buf) {
  const uint64_t sector = (uint64_t{hi} << 32) | lo;
  if (disk == 0 && g_bad_sector >= sector && g_bad_sector < sector + count) return -1;
  return ide_read_sectors(disk, count, lo, hi, buf);
}

}  // namespace

// A read that meets a sector it cannot read delivers only sound bytes from
// before that sector (a short count), the next read answers 0 at the failing
// sectors before the recording's end, and the position never passes them:
// once the sector reads again, reading on delivers the right bytes.
TEST_F(AdapterTest, AReadFailureStopsBeforeTheBadSectorAndNeverSkipsIt) {
  struct Case {
    const char* what;
    uint32_t at, pre;   // a seek to `at` and a sound read of `pre` bytes first
    uint32_t n;         // then the read that meets the bad sector
    uint32_t bad_byte;  // stream byte whose sector fails
  } cases[] = {
      {"in the partial head sector", 1001, 0, 70000, 1100},
      {"in the straight middle", 1001, 0, 70000, 40000},
      {"in the straight middle, past a cluster boundary", 8191, 0, 6 * 8192 + 2, 6 * 8192 + 10},
      {"in the partial tail sector", 1001, 0, 70000, 71000},
      {"in the buffer load of a short read", 5000, 0, 3000, 7000},
      {"in the next buffer load, the first one read", 0, 100, 32700, 32768},
      {"in an aligned straight read", 0, 0, 32768, 32767},
      {"in the tail after a straight read from the buffer", 0, 100, 70000, 70050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string want = a_.stream();
    void* s = fs_fopen(PathA().c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(fs_fseek(s, static_cast<int32_t>(c.at), 0), 0);
    const uint32_t from = c.at + c.pre;
    std::string got(c.pre + c.n, '\0');
    ASSERT_EQ(fs_fread(got.data(), 1, c.pre, s), c.pre);
    g_bad_sector = a_.first_sector + c.bad_byte / 512;
    const uint32_t bad_sector_start = c.bad_byte / 512 * 512;
    vyr_set_sector_io(read_failing_bad_sector, nullptr);
    // Read on while the sector fails: short counts, then 0, never past it.
    uint32_t got_n = 0;
    size_t k = 0;
    int calls = 0;
    do {
      k = fs_fread(got.data() + got_n, 1, c.n - got_n, s);
      got_n += static_cast<uint32_t>(k);
      ASSERT_LE(from + got_n, bad_sector_start);
      ASSERT_EQ(fs_ftell(s), static_cast<int32_t>(from + got_n));
    } while (k != 0 && ++calls < 8);
    EXPECT_EQ(k, 0u) << "a read at the failing sector must answer 0";
    EXPECT_LT(got_n, c.n);
    vyr_set_sector_io(nullptr, nullptr);
    ASSERT_EQ(fs_fread(got.data() + got_n, 1, c.n - got_n, s), c.n - got_n);
    EXPECT_EQ(got.substr(0, c.n), want.substr(from, c.n));
    EXPECT_EQ(fs_ftell(s), static_cast<int32_t>(from + c.n));
    fs_fclose(s);
  }
}

TEST_F(AdapterTest, CalendarTimeNameWithoutClusterOpensTheRecordingThatStartsThen) {
  void* s = fs_fopen("/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@0][0].h264", "rb");
  ASSERT_NE(s, nullptr);
  char buf[64];
  ASSERT_EQ(fs_fread(buf, 1, sizeof buf, s), sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), a_.stream().substr(0, 64));
  fs_fclose(s);
  // The search from 10:20:00 finds B, the next recording of the channel,
  // which the name does not name: nothing starts at 10:20:00.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(fs_fopen("/mnt/idea0/2014-05-19/003/10.20.00-10.29.59[R][@0][0].h264", "rb"), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("No file /mnt/idea0/2014-05-19/003/10.20.00"),
            std::string::npos);
}

TEST_F(AdapterTest, AClusterOpensOnlyTheRecordingWhoseChannelAndTimesThePathNames) {
  void* s = fs_fopen(PathOf("idea0", "10.30.00-10.40.00", b_).c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadAll(s, 4096), b_.stream());
  fs_fclose(s);
  // The same cluster under other times or another channel names another
  // recording: no such file, although one starts at that cluster.
  EXPECT_EQ(fs_fopen(PathOf("idea0", "08.00.00-08.00.01", b_).c_str(), "rb"), nullptr);
  EXPECT_EQ(fs_fopen(PathOf("idea0", "10.30.00-10.40.00", b_, "004").c_str(), "rb"), nullptr);
  // A cluster inside a recording is not a recording.
  Rec inside = a_;
  inside.first = a_.first + 1;
  EXPECT_EQ(fs_fopen(PathOf("idea0", "10.00.00-10.29.59", inside).c_str(), "rb"), nullptr);
}

TEST_F(AdapterTest, RefusesWhatIsNotARecording) {
  EXPECT_EQ(fs_fopen("/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@0][0].avi", "rb"), nullptr);
  EXPECT_EQ(fs_fopen("/mnt/idea7/2014-05-19/003/10.00.00-10.29.59[R][@0][0].h264", "rb"), nullptr);
  EXPECT_EQ(fs_fopen("/mnt/idea0/2014-05-19/003/23.55.00-23.59.59[R][@0][0].h264", "rb"), nullptr);
  EXPECT_EQ(fs_fopen("/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[R][@fffff][0].h264", "rb"), nullptr);
}

TEST_F(AdapterTest, TqenHeaderIsHiddenAndRememberedOnce) {
  const std::string path = PathOf("idea0", "10.30.00-10.40.00", b_);
  void* s = fs_fopen(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fs_ftell(s), 0);
  ASSERT_EQ(fs_fseek(s, 0, 2), 0);
  EXPECT_EQ(fs_ftell(s), static_cast<int32_t>(b_.file_size() - 3 * 512));
  ASSERT_EQ(fs_fseek(s, 0, 0), 0);  // byte 1,536 of the data area
  EXPECT_EQ(ReadAll(s, 32768), b_.stream());
  fs_fclose(s);
  // The header block now lives in the directory item; the sector still
  // reads as it is on the disk (nothing written, not even to the overlay).
  VyrPdp* d = get_pdp(0, 0);
  uint8_t sector[512];
  ASSERT_EQ(disk_read_sectors(0, 1, vyr_cluster_sector(d, b_.first), sector), 0);
  EXPECT_EQ(std::memcmp(sector, "TQEN", 4), 0);
  s = fs_fopen(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReadAll(s, 1000), b_.stream());
  fs_fclose(s);
  EXPECT_TRUE(env_.images_untouched());
}

// Header lengths around one sector: below 512 bytes the header block is
// no whole sector and the stream starts at the recording's first byte,
// which must come back as it is on the disk, "TQEN" and all, on every
// open; from 512 bytes on the whole sectors of the header are skipped.
TEST(TqenHeader, ShortHeadersAreDeliveredAsOnTheDisk) {
  mount_ops("/mnt", &vyr_fs_ops);
  const uint32_t lengths[] = {0, 1, 300, 511, 512, 1024};
  DiskImage img(kPart);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kPart, kSpc);
  std::vector<Rec> recs;
  uint32_t next = p.layout().rev_clus;
  for (uint32_t i = 0; i < std::size(lengths); ++i) {
    const uint32_t start = at(19, 10, int(i), 0);
    p.recording({.first_cluster = next, .clusters = 2, .channel = 0, .start_time = start,
                 .end_time = packed_time_add(start, 30), .end_length = kSpc, .tqen_length = lengths[i]});
    recs.push_back({p.start(), next, 2, kSpc, lengths[i] / 512, p.cluster_sector(next)});
    next += 2;
  }
  MountingEnv env;
  env.add(img, "tqen.img");
  ASSERT_EQ(0, env.start());
  for (uint32_t i = 0; i < std::size(lengths); ++i) {
    const Rec& r = recs[i];
    // What the disk holds from the first byte after the header's whole sectors.
    std::string want;
    for (uint32_t s = 0; s < r.sectors(); ++s) {
      const SectorBytes b = img.drive_sector(r.first_sector + s);
      want.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    want = want.substr(r.header_len(), r.file_size() - r.header_len());
    ASSERT_EQ(lengths[i] != 0, want.rfind("TQEN", 0) == 0 || r.header_len() > 0) << lengths[i];
    char name[96];
    std::snprintf(name, sizeof name, "/mnt/idea0/2014-05-19/001/10.%02u.00-10.%02u.30[R][@%x][0].h264", i, i,
                  r.first);
    for (int open = 0; open < 2; ++open) {
      CFSFile f;
      ASSERT_TRUE(f.Open(name, 0)) << name;
      EXPECT_EQ(want.size(), f.GetLength()) << lengths[i];
      std::string got(want.size() + 512, '\0');
      got.resize(f.Read(got.data(), uint32_t(got.size())));
      f.Close();
      EXPECT_TRUE(got == want) << "header length " << lengths[i] << ", open " << open + 1;
    }
  }
  EXPECT_TRUE(env.images_untouched());
}

TEST_F(AdapterTest, AHeaderLongerThanTheRecordingIsClamped) {
  const std::string path = "/mnt/idea0/2014-05-19/003/12.00.00-12.01.00[A][@" + Hex(all_header_.first) + "][0].h264";
  void* s = fs_fopen(path.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fs_ftell(s), 0);
  char buf[16];
  EXPECT_EQ(fs_fread(buf, 1, sizeof buf, s), 0u);
  ASSERT_EQ(fs_fseek(s, 0, 2), 0);
  EXPECT_EQ(fs_ftell(s), 0);
  fs_fclose(s);
  // Listed with size 0, not a wrapped-around size.
  std::vector<uint64_t> sizes;
  std::vector<std::string> names = ListDay("/mnt/idea0/2014-05-19/003/*", &sizes);
  ASSERT_EQ(names.size(), sizes.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].rfind("12.00.00", 0) == 0) {
      EXPECT_EQ(sizes[i], 0u);
    }
  }
}

TEST_F(AdapterTest, SeeksStayInsideTheStream) {
  void* s = fs_fopen(PathA().c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fs_fseek(s, -1, 0), -1);
  EXPECT_EQ(fs_fseek(s, 1, 2), -1);
  EXPECT_EQ(fs_fseek(s, 0, 5), -1);
  EXPECT_EQ(fs_ftell(s), 0);
  ASSERT_EQ(fs_fseek(s, 100, 0), 0);
  ASSERT_EQ(fs_fseek(s, 50, 1), 0);
  EXPECT_EQ(fs_ftell(s), 150);
  ASSERT_EQ(fs_fseek(s, -10, 2), 0);
  EXPECT_EQ(fs_ftell(s), static_cast<int32_t>(a_.file_size() - 10));
  // A 10-byte read at the end gets what remains; 10-byte items get none.
  char buf[10];
  ASSERT_EQ(fs_fseek(s, -4, 2), 0);
  EXPECT_EQ(fs_fread(buf, 1, 10, s), 4u);
  ASSERT_EQ(fs_fseek(s, -4, 2), 0);
  EXPECT_EQ(fs_fread(buf, 10, 1, s), 0u);
  EXPECT_EQ(fs_fread(buf, 0, 10, s), 0u);  // item size 0
  fs_fclose(s);
}

TEST_F(AdapterTest, CFSFileOverTheMount) {
  mount_ops("/mnt", &vyr_fs_ops);
  CFSFile f;
  ASSERT_TRUE(f.Open(PathA().c_str(), CFSFile::modeRead));
  EXPECT_EQ(f.GetLength(), a_.file_size());
  EXPECT_EQ(f.GetPosition(), 0u);
  const std::string want = a_.stream();
  std::string got(32768, '\0');
  ASSERT_EQ(f.Read(got.data(), 32768), 32768u);
  EXPECT_EQ(got, want.substr(0, 32768));
  EXPECT_EQ(f.GetLength(), a_.file_size());
  EXPECT_EQ(f.GetPosition(), 32768u);  // GetLength left the position alone
  EXPECT_EQ(f.Seek(70000, 0), 70000u);
  EXPECT_EQ(f.Read(got.data(), 32768), want.size() - 70000);
  EXPECT_EQ(got.substr(0, want.size() - 70000), want.substr(70000));
  EXPECT_EQ(f.Seek(0, 0), 0u);
  f.Close();
  EXPECT_FALSE(f.Open("/mnt/idea0/2014-05-19/003/x.avi", CFSFile::modeRead));
}

TEST_F(AdapterTest, ListsTheDayOfThisPartitionOnly) {
  const std::vector<std::string> p0 = ListDay("/mnt/idea0/2014-05-19/003/*");
  EXPECT_EQ(p0, (std::vector<std::string>{
                    "10.00.00-10.29.59[R][@" + Hex(a_.first) + "][0].h264",
                    "10.30.00-10.40.00[R][@" + Hex(b_.first) + "][0].h264",
                    "12.00.00-12.01.00[A][@" + Hex(all_header_.first) + "][0].h264",
                    "13.00.00-13.00.05[R][@" + Hex(picture_.first) + "][0].jpg",
                    "23.50.00-00.10.00[R][@" + Hex(night_.first) + "][0].h264",
                }));
  EXPECT_EQ(ListDay("/mnt/idea1/2014-05-19/003/*"),
            (std::vector<std::string>{"10.15.00-10.20.00[R][@" + Hex(p1_rec_.first) + "][0].h264"}));
  EXPECT_EQ(ListDay("/mnt/ideb0/2014-05-19/003/*"),
            (std::vector<std::string>{"10.05.00-10.10.00[R][@" + Hex(disk1_rec_.first) + "][0].h264"}));
  // Every listed name opens the recording it names.
  for (const std::string& name : p0) {
    void* s = fs_fopen(("/mnt/idea0/2014-05-19/003/" + name).c_str(), "rb");
    EXPECT_NE(s, nullptr) << name;
    fs_fclose(s);
  }
}

TEST_F(AdapterTest, ListingEntries) {
  FsFindData e = {};
  e.attrib = 0x77;
  intptr_t h = fs_findfirst("/mnt/idea0/2014-05-19/003/*", &e);
  ASSERT_NE(h, -1);
  EXPECT_EQ(e.size, static_cast<uint64_t>(a_.sectors()) * 512);
  EXPECT_EQ(e.time, 1400493600);  // 2014-05-19 10:00:00 UTC
  EXPECT_EQ(e.attrib, 0x77u);     // left alone
  ASSERT_EQ(fs_findnext(h, &e), 0);
  // The header block counts once a reader has met it.
  EXPECT_EQ(e.size, static_cast<uint64_t>(b_.sectors()) * 512);
  EXPECT_EQ(fs_findclose(h), 0);
  EXPECT_EQ(fs_findnext(h, &e), -1);  // closed
  void* s = fs_fopen(PathOf("idea0", "10.30.00-10.40.00", b_).c_str(), "rb");
  ASSERT_NE(s, nullptr);
  fs_fclose(s);
  h = fs_findfirst("/mnt/idea0/2014-05-19/003/*", &e);
  ASSERT_NE(h, -1);
  ASSERT_EQ(fs_findnext(h, &e), 0);
  EXPECT_EQ(e.size, static_cast<uint64_t>(b_.sectors() - 3) * 512);
  EXPECT_EQ(fs_findclose(h), 0);
}

TEST_F(AdapterTest, RecordingAcrossMidnightBelongsToItsFirstDay) {
  for (const std::string& name : ListDay("/mnt/idea0/2014-05-20/003/*"))
    EXPECT_NE(name.rfind("23.50.00", 0), 0u) << name;
  FsFindData e = {};
  EXPECT_EQ(fs_findfirst("/mnt/idea0/2014-05-20/003/*", &e), -1);
  EXPECT_EQ(fs_findfirst("/mnt/idea0/2014-05-18/003/*", &e), -1);  // the day before: nothing
  EXPECT_EQ(fs_findfirst("/mnt/idea5/2014-05-19/003/*", &e), -1);  // no such partition
  EXPECT_EQ(fs_findfirst("/mnt/idea0/2014-05-19/*", &e), -1);      // no channel folder
}

TEST_F(AdapterTest, ListsOtherChannelsByTheirFolder) {
  EXPECT_EQ(ListDay("/mnt/idea0/2014-05-19/001/*"),
            (std::vector<std::string>{"11.00.00-11.05.00[R][@" + Hex(other_channel_.first) + "][0].h264"}));
}

TEST_F(AdapterTest, CFSFileFindOverTheMount) {
  mount_ops("/mnt", &vyr_fs_ops);
  std::vector<std::string> names;
  std::vector<uint64_t> kb;
  {
    CFSFileFind find;
    for (bool ok = find.FindFile("/mnt/idea0/2014-05-19/003/*"); ok; ok = find.FindNextFile()) {
      names.push_back(find.GetFileName());
      kb.push_back(find.GetLengthKB());
    }
    EXPECT_EQ(find.GetRoot(), "/mnt/idea0/2014-05-19/003/");
  }  // the destructor closes the search
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(kb[0], a_.sectors() * 512ull / 1024);
  CFSFile f;
  ASSERT_TRUE(f.Open(("/mnt/idea0/2014-05-19/003/" + names[0]).c_str(), CFSFile::modeRead));
  EXPECT_EQ(f.GetLength(), a_.file_size());
}

TEST_F(AdapterTest, CalendarPseudoFile) {
  void* s = fs_fopen("/mnt/idea0/WorkDirectory", "rb");
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> bytes(kVyrMonthCalendarBytes + 1);
  EXPECT_EQ(fs_fread(bytes.data(), 1, 100, s), 0u);  // only the exact size
  ASSERT_EQ(fs_fread(bytes.data(), 1, kVyrMonthCalendarBytes, s), kVyrMonthCalendarBytes);
  EXPECT_EQ(fs_fread(bytes.data(), 1, kVyrMonthCalendarBytes, s), 0u);  // once
  fs_fclose(s);
  VyrMonthCalendar cal;
  vyr_calendar_decode(bytes.data(), &cal);
  EXPECT_EQ(cal.days[14][5], (1u << 19));  // every recording of partition 0 starts on the 19th
  // The recording dated month 13 is skipped: it would spill into the next
  // year's row.
  for (unsigned y = 0; y < kVyrCalendarYears; ++y) {
    for (unsigned m = 0; m < kVyrCalendarMonths; ++m) {
      if (!(y == 14 && m == 5)) {
        EXPECT_EQ(cal.days[y][m], 0u) << y << " " << m;
      }
    }
  }

  s = fs_fopen("/mnt/ideb0/WorkDirectory", "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fs_fread(bytes.data(), kVyrMonthCalendarBytes, 1, s), 1u);
  fs_fclose(s);
  vyr_calendar_decode(bytes.data(), &cal);
  EXPECT_EQ(cal.days[14][5], (1u << 19));
  EXPECT_EQ(fs_fopen("/mnt/idea9/WorkDirectory", "rb"), nullptr);
}

TEST_F(AdapterTest, RenameSetsTheFileType) {
  ASSERT_EQ(fs_rename(PathA().c_str(), "/mnt/idea0/2014-05-19/003/10.00.00-10.29.59[M][@0][0].h264"), 0);
  std::vector<std::string> names = ListDay("/mnt/idea0/2014-05-19/003/*");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "10.00.00-10.29.59[M][@" + Hex(a_.first) + "][0].h264");
  EXPECT_EQ(fs_rename("/mnt/idea0/2014-05-19/003/x.avi", "/mnt/idea0/y.h264"), -1);
  EXPECT_TRUE(env_.images_untouched());
}

TEST_F(AdapterTest, FreeSpace) {
  VyrPdp* d = get_pdp(0, 1);
  ASSERT_NE(d, nullptr);
  uint64_t avail = 0, total = 0, total_free = 0;
  ASSERT_EQ(fs_diskfree("/mnt/idea1", &avail, &total, &total_free), 0);
  EXPECT_EQ(total, 512ull * d->total_clus * d->sec_per_clus);
  EXPECT_EQ(avail, 512ull * (d->total_clus - d->current_cluster) * d->sec_per_clus);
  EXPECT_EQ(total_free, avail);
  EXPECT_EQ(fs_diskfree("/mnt/usb", &avail, &total, &total_free), -1);
  EXPECT_EQ(fs_diskfree("/mnt/idea9", &avail, &total, &total_free), -1);
}

TEST_F(AdapterTest, OtherSlots) {
  char buf[8];
  EXPECT_EQ(vyr_fs_ops.fgets(buf, sizeof buf, nullptr), nullptr);
  EXPECT_EQ(vyr_fs_ops.fputs("x", nullptr), -1);
  EXPECT_EQ(vyr_fs_ops.access("/mnt/idea0/anything", 0), 0);
  EXPECT_EQ(vyr_fs_ops.remove(PathA().c_str()), -1);
  EXPECT_EQ(vyr_fs_ops.mkdir("/mnt/idea0/x"), -1);
  EXPECT_EQ(vyr_fs_ops.rmdir("/mnt/idea0/x"), -1);
}

TEST_F(AdapterTest, StreamsKeptAcrossARestartFailQuietly) {
  void* s = fs_fopen(PathA().c_str(), "rb");
  ASSERT_NE(s, nullptr);
  FsFindData e = {};
  intptr_t h = fs_findfirst("/mnt/idea0/2014-05-19/003/*", &e);
  ASSERT_NE(h, -1);
  char buf[16];
  ASSERT_EQ(fs_fread(buf, 1, sizeof buf, s), sizeof buf);
  ASSERT_EQ(0, env_.start());  // the disk scan starts the library again
  EXPECT_EQ(fs_fread(buf, 1, sizeof buf, s), 0u);
  EXPECT_EQ(fs_fseek(s, 0, 0), -1);
  EXPECT_EQ(fs_ftell(s), -1);
  EXPECT_EQ(fs_findnext(h, &e), -1);
  EXPECT_EQ(fs_findclose(h), -1);
  EXPECT_EQ(fs_fclose(s), 0);
  // A fresh open works.
  s = fs_fopen(PathA().c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fs_fclose(s), 0);
}

TEST_F(AdapterTest, WritingAppendsANewRecording) {
  void* w = fs_fopen("/mnt/idea0/2014-05-19/004/15.00.00-15.00.00[R][@0][0].h264", "wb");
  ASSERT_NE(w, nullptr);
  std::string data;
  for (int i = 0; i < 50000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  ASSERT_EQ(fs_fwrite(data.data(), 1, 1000, w), 1000u);          // buffered
  ASSERT_EQ(fs_fwrite(data.data() + 1000, 1, 49000, w), 49000u);  // more buffered, across loads
  FILEHANDLE* r = vyr_handle_record(static_cast<VyrHandle>(reinterpret_cast<uintptr_t>(w)));
  ASSERT_NE(r, nullptr);
  const uint32_t first = r->first_cluster;
  EXPECT_GT(first, 0u);
  ASSERT_EQ(fs_fclose(w), 0);

  // The reserved header area was written as zeros.
  VyrPdp* d = get_pdp(0, 0);
  std::vector<uint8_t> header(kFsWriteHeaderBytes);
  ASSERT_EQ(disk_read_sectors(0, static_cast<uint16_t>(kSpc), vyr_cluster_sector(d, first), header.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(kClusterBytes, 0), std::vector<uint8_t>(header.begin(), header.begin() + kClusterBytes));

  // Read back through the mount by the name of its date and times (the
  // clock's, when it was written): the header block is hidden.
  VyrDirItem item;
  ASSERT_EQ(get_dir_item_info(d, first, &item), 0);
  char name[64];
  std::snprintf(name, sizeof name, "%04u-%02u-%02u/004/%02u.%02u.%02u-%02u.%02u.%02u",
                2000 + vyr_time_year(item.start_time), vyr_time_month(item.start_time), vyr_time_day(item.start_time),
                vyr_time_hour(item.start_time), vyr_time_minute(item.start_time), vyr_time_second(item.start_time),
                vyr_time_hour(item.end_time), vyr_time_minute(item.end_time), vyr_time_second(item.end_time));
  void* s = fs_fopen(("/mnt/idea0/" + std::string(name) + "[R][@" + Hex(first) + "][0].h264").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  std::string got = ReadAll(s, 4096);
  ASSERT_GE(got.size(), data.size());
  EXPECT_EQ(got.substr(0, data.size()), data);
  fs_fclose(s);
  EXPECT_TRUE(env_.images_untouched());
}
