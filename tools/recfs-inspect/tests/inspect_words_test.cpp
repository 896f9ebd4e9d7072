// recfs-inspect's commands run in this process on recorder disks held in
// memory: every 32-bit word of a partition's descriptor, of its table entry
// and of the version block damaged in turn; and sound disks of every kind
// the test images come in.  The rule for a damaged disk is one for every
// field: either it reads as the undamaged disk does, or what it cannot read
// is named and list and calendar fail.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recfs/host/ide_host.h"
#include "tests/support/disk_image_builder.h"
#include "tools/recfs-inspect/inspect.h"

using namespace orvane_test;

namespace {

uint32_t may(int day, int h, int m, int s) { return packed_time(2014, 5, day, h, m, s); }

// A recorder disk in a memfd, handed to the host as its only drive
// ("/proc/self/fd/N"); the image is written into it whole.
class MemoryDisk {
 public:
  explicit MemoryDisk(const DiskImage& img) {
    fd_ = ::memfd_create("recorder-disk", MFD_CLOEXEC);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    img.write(path_);
    const std::vector<std::string> drives = {path_};
    vyr_host_set_drive_list(&drives);
  }
  ~MemoryDisk() {
    vyr_host_set_drive_list(nullptr);
    vyr_host_overlay_clear_all();
    ::close(fd_);
  }
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  const std::string& path() const { return path_; }
  uint32_t u32(uint64_t sector, unsigned offset) const {
    uint8_t b[4] = {};
    if (::pread(fd_, b, 4, static_cast<off_t>(sector * kSectorSize + offset)) != 4) return 0;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  void put_u32(uint64_t sector, unsigned offset, uint32_t v) const {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (::pwrite(fd_, b, 4, static_cast<off_t>(sector * kSectorSize + offset)) != 4) std::abort();
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// One command's result as the tool gives it.  A cat compared with what
// the undamaged disk gave keeps only whether it gave the same bytes.
struct Outcome {
  int status = -1;
  std::string out, err;
  bool same = false;
};

// What the tool gives for a disk: list, calendar and disks, then cat of
// each path.
struct Reading {
  Outcome list, calendar, disks;
  std::vector<Outcome> cats;
};

// A stream that keeps what is written to it, or compares it with given
// bytes as it comes (a cat's megabytes are never copied).
struct Sink {
  std::string kept;
  const std::string* expected = nullptr;
  size_t at = 0;
  bool differs = false;
};

ssize_t sink_write(void* cookie, const char* buf, size_t n) {
  Sink* s = static_cast<Sink*>(cookie);
  if (!s->expected) {
    s->kept.append(buf, n);
  } else {
    if (s->at + n > s->expected->size() || std::memcmp(s->expected->data() + s->at, buf, n) != 0) s->differs = true;
    s->at += n;
  }
  return static_cast<ssize_t>(n);
}

FILE* open_sink(Sink* s) {
  cookie_io_functions_t io{};
  io.write = sink_write;
  FILE* f = ::fopencookie(s, "w", io);
  if (!f) std::abort();
  return f;
}

// The commands run on one scan of the drive list (a scan reads the disk
// afresh: no write of an earlier run stays in memory).  The cats of
// `paths` are compared with `cats` when given, else kept.  The library's
// own lines are kept off standard output meanwhile.
Reading read_disk(const std::vector<std::string>& paths, const std::vector<Outcome>* cats = nullptr) {
  vyr_host_overlay_clear_all();
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  Reading r;
  {
    Sink out_sink, err_sink;
    FILE* out = open_sink(&out_sink);
    FILE* err = open_sink(&err_sink);
    {
      recfs_inspect::Session session(out, err);
      // A drive that cannot be read is named once, before any command:
      // as the program, every command says it.
      std::fflush(err);
      const std::string opening = std::move(err_sink.kept);
      auto run = [&](const std::vector<std::string>& args, const std::string* expected) {
        out_sink = Sink{};
        err_sink = Sink{};
        out_sink.expected = expected;
        Outcome o;
        o.status = session.status() != 0 ? session.status() : session.run(args);
        std::fflush(out);
        std::fflush(err);
        o.out = std::move(out_sink.kept);
        o.err = opening + err_sink.kept;
        o.same = expected && !out_sink.differs && out_sink.at == expected->size();
        return o;
      };
      r.list = run({"list"}, nullptr);
      r.calendar = run({"calendar"}, nullptr);
      r.disks = run({"disks"}, nullptr);
      for (size_t i = 0; i < paths.size(); ++i)
        r.cats.push_back(run({"cat", paths[i]}, cats ? &(*cats)[i].out : nullptr));
    }
    std::fclose(out);
    std::fclose(err);
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

namespace {

// The recordings of the word table's disk: partition 1 as in the issue's
// base disk (from rev_clus 0x12: 0x12, 0x1c, 0x25, up to 0x30), partition 2
// five more; partitions 0 and 3 hold none.
struct Rec {
  int part;
  uint32_t first, clusters;
  uint8_t channel;
  uint32_t start, end;
};
constexpr uint64_t kPart = 60'000;
constexpr uint32_t kSpc = 64;
const Rec kRecs[] = {
    {1, 0x12, 10, 0, may(20, 10, 0, 0), may(20, 10, 10, 0)},  {1, 0x1c, 9, 1, may(20, 12, 0, 0), may(20, 12, 9, 0)},
    {1, 0x25, 12, 0, may(21, 9, 0, 0), may(21, 9, 12, 0)},    {2, 0x12, 8, 2, may(20, 8, 0, 0), may(20, 8, 8, 0)},
    {2, 0x1a, 8, 3, may(20, 9, 0, 0), may(20, 9, 8, 0)},      {2, 0x22, 8, 2, may(21, 7, 0, 0), may(21, 7, 8, 0)},
    {2, 0x2a, 8, 2, may(21, 14, 0, 0), may(21, 14, 8, 0)},    {2, 0x32, 8, 3, may(22, 6, 0, 0), may(22, 6, 8, 0)},
};

DiskImage word_table_disk() {
  DiskImage img(4 * kPart);
  img.version();
  for (int i = 0; i < 4; ++i) img.partition(i, kPart * i, kPart, kSpc);
  for (const Rec& r : kRecs)
    img.part(r.part).recording({.first_cluster = r.first, .clusters = r.clusters, .channel = r.channel,
                                .start_time = r.start, .end_time = r.end, .end_length = kSpc});
  return img;
}

// The descriptor's fields by byte offset; the rest are words the format
// does not use (or run-time words).
const std::map<unsigned, const char*> kFieldNames = {
    {desc::alt_cluster, "alt_cluster"}, {desc::wrap_count, "wrap_count"}, {desc::status, "status"},
    {desc::start_time1, "start_time1"}, {desc::end_time1, "end_time1"}, {desc::current_cluster, "current_cluster"},
    {desc::start_cluster2, "start_cluster2"}, {desc::end_cluster2, "end_cluster2"},
    {desc::start_time2, "start_time2"}, {desc::end_time2, "end_time2"}, {desc::bytes_per_sector, "bytes_per_sector"},
    {desc::sec_per_clus, "sec_per_clus"}, {desc::rev_clus, "rev_clus"}, {desc::index_off, "index_off"},
    {desc::temp_off, "temp_off"}, {desc::dir_off, "dir_off"}, {desc::data_off, "data_off"},
    {desc::total_clus, "total_clus"}, {desc::error_clusters, "error_clusters"}, {desc::driver_type, "driver_type"},
    {desc::ud_off, "ud_off"}, {desc::ud_item_size, "ud_item_size"}, {desc::ud_capacity, "ud_capacity"},
    {desc::ud_first_item, "ud_first_item"}, {desc::ud_last_item, "ud_last_item"}, {desc::disk_no, "disk_no"},
    {desc::saved_cluster, "saved_cluster"}, {desc::index_synced_cluster, "index_synced_cluster"},
    {desc::second_dir, "second_dir"}, {desc::part, "part"}, {desc::region1_start, "region1_start"},
    {desc::region1_size, "region1_size"}, {desc::error, "error"}, {desc::collision_sec, "collision_sec"},
    {desc::collision_num, "collision_num"}, {desc::collision_cur, "collision_cur"},
    {desc::region2_start, "region2_start"}, {desc::region2_size, "region2_size"},
    {desc::start_sector, "start_sector (low)"}, {desc::start_sector + 4, "start_sector (high)"},
    {desc::magic, "magic"},
};
// Descriptor words that are sector offsets from the partition's start.
const std::set<unsigned> kOffsetWords = {desc::index_off,  desc::temp_off,      desc::dir_off,
                                         desc::data_off,   desc::ud_off,        desc::second_dir,
                                         desc::collision_sec, desc::region1_start, desc::region2_start};

// One damaged word: where it lies on the disk and the values it takes.
struct Word {
  std::string name;
  uint64_t sector;
  unsigned offset;
  std::vector<uint32_t> values;
};

// 0, 1, the value +-1, 0x80000000 and 0xFFFFFFFF, and the extra values
// given (a sector past the disk's end, one inside another partition);
// never the value itself.
std::vector<uint32_t> damaged_values(uint32_t v, std::vector<uint32_t> extra = {}) {
  std::set<uint32_t> all = {0u, 1u, v - 1, v + 1, 0x80000000u, 0xFFFFFFFFu};
  all.insert(extra.begin(), extra.end());
  all.erase(v);
  return {all.begin(), all.end()};
}

// Whether the damage is named on standard error for partition `part`:
// the partition itself, or the whole disk.
bool names(const std::string& err, const std::string& disk, int part) {
  return err.find("partition " + std::to_string(part) + " of " + disk) != std::string::npos ||
         err.find("the version block of " + disk) != std::string::npos ||
         err.find("no recorder file system on " + disk) != std::string::npos ||
         err.find("cannot read disk " + disk) != std::string::npos;
}

// The partition a line of list ("/mnt/idea1/...") or calendar ("idea1/...") is of.
int partition_of(const std::string& line) {
  const size_t at = line.find("idea");
  return at == std::string::npos || at + 4 >= line.size() ? -1 : line[at + 4] - '0';
}

// What is wrong with the outcome of list or calendar against the undamaged
// disk's lines; empty when nothing is.
std::string judge_lines(const char* what, const Outcome& got, const Outcome& want, const std::string& disk) {
  std::ostringstream bad;
  for (const std::string& line : lines_of(got.err))
    if (line.rfind("recfs-inspect: ", 0) != 0) bad << what << " printed a line not the tool's: " << line << "; ";
  if (got.status == 0) {
    if (!got.err.empty()) bad << what << " exit 0 with: " << got.err << "; ";
    if (got.out != want.out) bad << what << " exit 0 gave other lines; ";
    return bad.str();
  }
  if (got.status != 1) return bad.str() + what + " exit " + std::to_string(got.status) + "; ";
  if (got.err.empty()) bad << what << " exit 1 naming nothing; ";
  const std::vector<std::string> given = lines_of(got.out);
  const std::set<std::string> have(given.begin(), given.end());
  for (const std::string& line : lines_of(want.out))
    if (!have.count(line) && !names(got.err, disk, partition_of(line)))
      bad << what << " lost " << line.substr(0, line.find('\t')) << ", partition unnamed; ";
  return bad.str();
}

// What is wrong with the lines of disks for the partitions that list names
// ("partition P of DISK"): each has its line, saying it is not mounted or
// mounted as found.
std::string judge_disks(const Outcome& disks, const Outcome& list, const std::string& disk) {
  if (disks.status != 0) return "disks exit " + std::to_string(disks.status) + "; ";
  std::string bad;
  for (int p = 0; p < 4; ++p) {
    if (list.err.find("partition " + std::to_string(p) + " of " + disk) == std::string::npos) continue;
    bool shown = false;
    for (const std::string& line : lines_of(disks.out))
      if (line.rfind("  idea" + std::to_string(p) + ": ", 0) == 0 &&
          (line.find("not mounted") != std::string::npos || line.find(" as found (") != std::string::npos))
        shown = true;
    if (!shown) bad += "disks shows partition " + std::to_string(p) + " as mounted or not at all; ";
  }
  return bad;
}

}  // namespace

// Partition 1's descriptor (each of its 84 words), its table entry (each of
// 16 words: each half of the 64-bit start and size) and the version block
// (each of 128 words), one word at a time set to 0, 1, its value +-1,
// 0x80000000 and 0xFFFFFFFF, and an offset also to a sector past the end of
// the disk and to one inside partition 2.  Either list and calendar give
// every line of the undamaged disk with exit 0, or they exit 1 and every
// line they do not give is of a partition (or a disk) they name; every cat
// of an undamaged recording gives its bytes or exits 1; disks shows each
// partition list names on its line.
TEST(InspectWords, EveryWordDamagedReadsAsBeforeOrIsNamed) {
  const DiskImage img = word_table_disk();
  MemoryDisk disk(img);
  std::vector<std::string> paths;
  Reading want;
  {
    const Reading probe = read_disk({});
    ASSERT_EQ(probe.list.status, 0) << probe.list.err;
    ASSERT_EQ(probe.list.err, "");
    ASSERT_EQ(probe.calendar.status, 0) << probe.calendar.err;
    for (const std::string& line : lines_of(probe.list.out)) paths.push_back(line.substr(0, line.find('\t')));
    ASSERT_EQ(paths.size(), std::size(kRecs));
    ASSERT_EQ(lines_of(probe.calendar.out).size(), 7u) << probe.calendar.out;
    want = read_disk(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
      ASSERT_EQ(want.cats[i].status, 0) << paths[i] << ": " << want.cats[i].err;
      ASSERT_GT(want.cats[i].out.size(), 0u);
    }
  }

  const uint64_t disk_end = 4 * kPart;
  const uint64_t desc1 = kPart + 24;  // partition 1's descriptor
  std::vector<Word> words;
  for (unsigned off = 0; off < 336; off += 4) {
    const uint32_t v = disk.u32(desc1, off);
    std::vector<uint32_t> extra;
    if (kOffsetWords.count(off)) extra = {uint32_t(disk_end - kPart), uint32_t(kPart + v)};
    const auto field = kFieldNames.find(off);
    const std::string name = field != kFieldNames.end() ? std::string(" ") + field->second : "";
    words.push_back({"descriptor +" + std::to_string(off) + name, desc1, off, damaged_values(v, extra)});
  }
  const char* const entry_words[16] = {"start (low)", "start (high)", "sectors (low)", "sectors (high)",
                                       "+16", "+20", "+24", "desc", "+32", "+36", "+40", "+44", "+48", "+52",
                                       "valid", "+60"};
  for (unsigned w = 0; w < 16; ++w) {
    const unsigned off = 56 + 64 + 4 * w;
    const uint32_t v = disk.u32(20, off);
    std::vector<uint32_t> extra;
    if (w == 0) extra = {uint32_t(disk_end), uint32_t(2 * kPart + 1000)};
    if (w == 7) extra = {uint32_t(disk_end), uint32_t(2 * kPart + 24)};
    words.push_back({std::string("table entry 1 ") + entry_words[w], 20, off, damaged_values(v, extra)});
  }
  for (unsigned off = 0; off < 512; off += 4)
    words.push_back({"version block +" + std::to_string(off), 0, off, damaged_values(disk.u32(0, off))});

  std::vector<std::string> failures;
  size_t cases = 0;
  for (const Word& w : words) {
    const uint32_t original = disk.u32(w.sector, w.offset);
    for (const uint32_t value : w.values) {
      ++cases;
      disk.put_u32(w.sector, w.offset, value);
      const Reading got = read_disk(paths, &want.cats);
      std::string bad = judge_lines("list", got.list, want.list, disk.path()) +
                        judge_lines("calendar", got.calendar, want.calendar, disk.path()) +
                        judge_disks(got.disks, got.list, disk.path());
      for (size_t i = 0; i < paths.size(); ++i) {
        const Outcome& c = got.cats[i];
        if (c.status == 0 && !c.same)
          bad += "cat " + paths[i] + " gave other bytes with exit 0; ";
        else if (c.status != 0 && c.status != 1)
          bad += "cat " + paths[i] + " exit " + std::to_string(c.status) + "; ";
      }
      if (!bad.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", value);
        failures.push_back(w.name + " = " + hex + ": " + bad);
      }
    }
    disk.put_u32(w.sector, w.offset, original);
  }
  std::string report;
  for (const std::string& f : failures) report += f + "\n";
  ::testing::Test::RecordProperty("damaged_disks", static_cast<int>(cases));
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " damaged disks:\n" << report;
  EXPECT_GT(cases, 700u);
}

namespace {

// The cluster a listed path names ("...[@1a2][0].h264") and its partition.
bool cluster_of(const std::string& path, int* part, uint32_t* cluster) {
  const size_t at = path.find("[@");
  if (at == std::string::npos || path.rfind("/mnt/idea", 0) != 0) return false;
  *part = path[9] - '0';
  *cluster = uint32_t(std::stoul(path.substr(at + 2), nullptr, 16));
  return *part >= 0 && *part < 4;
}

}  // namespace

// Sound disks as the tests build them: sizes from 60,000 sectors to 1.5
// TB, 8 to 4096 sectors a cluster, one to four partitions, partitions that
// never wrapped and one in its second lap, a clock jump, a converted disk,
// a disk behind an MBR, one left open by a power loss, recordings apart
// with free clusters between them.  None is named: list, calendar and disks
// exit 0 with nothing on standard error, no partition is mounted as found,
// every recording is listed, and each listed path reads its own clusters.
TEST(InspectWords, SoundDisksOfEveryKindNameNothing) {
  const uint32_t t10 = may(19, 10, 0, 0);
  struct Case {
    const char* what;
    DiskImage img;
    size_t recordings;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, uint64_t sectors, int parts, uint32_t spc, uint32_t per_part) {
    DiskImage img(sectors);
    img.version();
    const uint64_t each = sectors / parts;
    for (int i = 0; i < parts; ++i) {
      PartitionSpec& p = img.partition(i, each * i, each, spc);
      for (uint32_t k = 0; k < per_part; ++k)
        p.recording({.first_cluster = p.layout().rev_clus + 3 * k, .clusters = 3, .channel = uint8_t(i + k % 2),
                     .start_time = packed_time_add(t10, 600 * k), .end_time = packed_time_add(t10, 600 * k + 300),
                     .end_length = uint16_t(spc)});
    }
    cases.push_back({what, img, size_t(parts) * per_part});
    return &cases.back().img;
  };
  add("one partition of 60,000 sectors, 64 a cluster", 60'000, 1, 64, 3);
  add("four partitions of 60,000 sectors, 32 a cluster", 240'000, 4, 32, 2);
  add("two partitions of 1,000,000 sectors, 16 a cluster", 2'000'000, 2, 16, 4)->part(1).driver_type(2);
  add("one partition of 2,000,000 sectors, 8 a cluster", 2'000'000, 1, 8, 5);
  add("one partition of 7,000,000 sectors, 4096 a cluster", 7'000'000, 1, 4096, 2);
  add("one partition of 1.5 TB, 4096 a cluster", 3'000'000'000ull, 1, 4096, 2);
  add("a converted disk", 60'000, 1, 32, 3)->version("VYR0.3");
  add("behind an MBR", 400'000, 2, 128, 2)->mbr(2048);
  {
    // Left open by a power loss: repaired in memory.
    DiskImage* img = add("left open", 400'000, 1, 128, 0);
    PartitionSpec& p = img->part(0);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 4, .channel = 3, .start_time = t10,
                 .end_time = packed_time_add(t10, 80), .end_length = 128, .open = true})
        .status(0);
    cases.back().recordings = 1;
  }
  {
    // Recordings apart, free clusters between them, and a clock jump.
    DiskImage* img = add("recordings apart, a clock jump", 2'000'000, 1, 8, 0);
    PartitionSpec& p = img->part(0);
    const uint32_t rev = p.layout().rev_clus;
    p.recording({.first_cluster = rev, .clusters = 2, .channel = 0, .start_time = t10,
                 .end_time = packed_time_add(t10, 60), .end_length = 8})
        .recording({.first_cluster = rev + 100, .clusters = 2, .channel = 0, .start_time = packed_time_add(t10, -3600),
                    .end_time = packed_time_add(t10, -3540), .end_length = 8})
        .collisions({rev + 100});
    cases.back().recordings = 2;
  }
  {
    // In its second lap: what is left of the first lies above the write
    // position.
    DiskImage* img = add("in its second lap", 2'000'000, 1, 8, 0);
    PartitionSpec& p = img->part(0);
    const uint32_t rev = p.layout().rev_clus, old = rev + 3 + 256;
    for (uint32_t first : {rev, rev + 2, old, old + 2})
      p.recording({.first_cluster = first, .clusters = 2, .channel = 1,
                   .start_time = packed_time_add(t10, first < old ? 7200 + 60 * (first - rev) : 60 * (first - old)),
                   .end_time = packed_time_add(t10, first < old ? 7230 + 60 * (first - rev) : 60 * (first - old) + 30),
                   .end_length = 8});
    p.current_cluster(rev + 3)
        .desc_u8(desc::wrap_count, 1)
        .desc_u32(desc::start_time1, packed_time_add(t10, 7200))
        .desc_u32(desc::start_cluster2, old)
        .desc_u32(desc::end_cluster2, old + 3)
        .desc_u32(desc::start_time2, t10)
        .desc_u32(desc::end_time2, packed_time_add(t10, 150));
    cases.back().recordings = 4;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk disk(c.img);
    const Reading r = read_disk({});
    EXPECT_EQ(r.list.status, 0) << r.list.err;
    EXPECT_EQ(r.list.err, "");
    EXPECT_EQ(r.calendar.status, 0) << r.calendar.err;
    EXPECT_EQ(r.calendar.err, "");
    EXPECT_EQ(r.disks.status, 0);
    EXPECT_EQ(r.disks.out.find(" as found"), std::string::npos) << r.disks.out;
    EXPECT_EQ(r.disks.out.find("not mounted"), std::string::npos) << r.disks.out;
    std::vector<std::string> paths;
    for (const std::string& line : lines_of(r.list.out)) paths.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(paths.size(), c.recordings) << r.list.out;
    const Reading cats = read_disk(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      int part = -1;
      uint32_t cluster = 0;
      ASSERT_TRUE(cluster_of(paths[i], &part, &cluster));
      EXPECT_EQ(cats.cats[i].status, 0) << cats.cats[i].err;
      const SectorBytes first = expected_data_sector(c.img.part(part).start(), cluster, 0);
      EXPECT_EQ(cats.cats[i].out.compare(0, kSectorSize, reinterpret_cast<const char*>(first.data()), kSectorSize), 0)
          << "not the recording's first sector";
    }
  }
}
