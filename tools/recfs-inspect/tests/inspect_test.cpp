// recfs-inspect run as a program on built images with stamped data, and on
// an image attached as a read-only loop device where the machine allows it.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/disk_image_builder.h"
#include "recfs/tests/support/mounting_env.h"
#include "recfs/tests/support/two_disk_fixture.h"

using namespace orvane_test;
using namespace recfs_test;

namespace {

constexpr uint32_t kSpc = kTwoDiskSpc;
constexpr uint32_t kBig = kTwoDiskBig;
using Rec = StampedRec;

uint32_t may(int day, int h, int m, int s) { return packed_time(2014, 5, day, h, m, s); }

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool with RECFS_DISKS = disks; its output lands in files of `dir`.
Result RunTool(const std::string& dir, const std::string& disks, const std::vector<std::string>& args) {
  const std::string out = dir + "/out", err = dir + "/err";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("RECFS_DISKS", disks.c_str(), 1);
    ::unsetenv("RECFS_INSPECT_LOG");
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(RECFS_INSPECT_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RECFS_INSPECT_BIN, argv.data());
    ::_exit(127);
  }
  Result r;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// A one-line message of the tool on standard error.
bool OneLineMessage(const std::string& err) {
  return err.rfind("recfs-inspect: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

// Runs the tool with its standard output into a pipe of one page that is
// not read until it is full: the tool then waits in a write, and `pause`
// runs (e.g. cuts a disk) before the output is drained.  Standard error
// lands in a file of `dir`.  *paused tells whether the pipe filled before
// the tool ended.
Result RunToolPaused(const std::string& dir, const std::string& disks, const std::vector<std::string>& args,
                     const std::function<void()>& pause, bool* paused) {
  *paused = false;
  Result r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const std::string err = dir + "/err";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("RECFS_DISKS", disks.c_str(), 1);
    ::unsetenv("RECFS_INSPECT_LOG");
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e < 0 || ::dup2(fds[1], 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(RECFS_INSPECT_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RECFS_INSPECT_BIN, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0 || capacity <= 0) {
    ::close(fds[0]);
    return r;
  }
  // Only a hang reaches the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    int held = 0;
    if (::ioctl(fds[0], FIONREAD, &held) == 0 && held >= capacity) {
      *paused = true;
      break;
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    ::usleep(2000);
  }
  if (*paused) pause();
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
  ::close(fds[0]);
  if (!ended && ::waitpid(pid, &status, 0) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = Slurp(err);
  return r;
}

// The lines of `text` that do not contain `part`.
std::string LinesWithout(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.find(part) == std::string::npos) out += line + "\n";
  return out;
}

// A copy of `from` (sparse) named `to`, cut to `bytes`.
bool CutCopy(const std::string& from, const std::string& to, off_t bytes) {
  return std::system(("cp --sparse=always '" + from + "' '" + to + "'").c_str()) == 0 &&
         ::truncate(to.c_str(), bytes) == 0;
}

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recs_ = {
        {"video", 0, 0, 2, may(19, 10, 0, 0), may(19, 10, 10, 0)},
        {"behind a TQEN header", 0, 0, 2, may(19, 10, 30, 0), may(19, 10, 40, 0), kBig, 10, 1, 3 * 512 + 100},
        {"150 KB", 0, 0, 4, may(19, 11, 0, 0), may(19, 11, 10, 0), 19, 12},
        {"picture", 0, 0, 7, may(19, 14, 0, 0), may(19, 14, 0, 5), kBig, kSpc, 0},
        {"across midnight", 0, 0, 8, may(19, 23, 59, 58), may(20, 0, 10, 0)},
        {"dated 2063", 0, 0, 0, packed_time(2063, 1, 2, 10, 0, 0), packed_time(2063, 1, 2, 10, 10, 0)},
        {"driver type 2", 0, 1, 2, may(19, 15, 0, 0), may(19, 15, 10, 0)},
        {"second disk", 1, 0, 3, may(19, 10, 5, 0), may(19, 10, 15, 0)},
        // At the cluster of disk a's "behind a TQEN header", same channel and day.
        {"second disk, the cluster of one of the first's", 1, 0, 2, may(19, 15, 0, 0), may(19, 15, 10, 0)},
    };
    std::tie(d0_, d1_) = write_two_disks(recs_, env_);
    disks_ = d0_ + ":" + d1_;
  }

  Result Run(const std::vector<std::string>& args, const std::string& disks) {
    return RunTool(env_.dir(), disks, args);
  }

  // The list the tool should print for the recordings of the given disks:
  // by disk, partition, day, channel and start.
  std::string ExpectedList(int disks) const {
    std::vector<const Rec*> order;
    for (const Rec& r : recs_)
      if (r.disk < disks) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const Rec* a, const Rec* b) {
      return std::make_tuple(a->disk, a->part, a->start >> 17, a->channel, a->start) <
             std::make_tuple(b->disk, b->part, b->start >> 17, b->channel, b->start);
    });
    std::string out;
    for (const Rec* r : order) out += r->path() + "\t" + std::to_string(r->file_size() - r->header_len()) + "\n";
    return out;
  }

  MountingEnv env_;
  std::vector<Rec> recs_;
  std::string d0_, d1_, disks_;
};

const char kCalendar[] = "idea0/2014-05-19/003\nidea0/2014-05-19/009\n";

}  // namespace

TEST_F(InspectTest, Disks) {
  Result r = Run({"disks"}, disks_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("disks: 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("disk a: drive 0 " + d0_ + ", 2000000 sectors"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("disk b: drive 1 " + d1_ + ", 1000000 sectors"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  idea1: sectors 1000000 + 1000000, mounted: driver type 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ideb0: sectors 0 + 1000000, mounted: driver type 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("mounted partitions of driver type 0 without error: 2\n"), std::string::npos) << r.out;
  // Nothing of the library's own log reaches standard output.
  EXPECT_EQ(r.out.find("vyr_file_sys_init"), std::string::npos);
}

TEST_F(InspectTest, CalendarListAndCat) {
  Result cal = Run({"calendar"}, disks_);
  ASSERT_EQ(cal.status, 0) << cal.err;
  EXPECT_EQ(cal.out, kCalendar);
  Result list = Run({"list"}, disks_);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, ExpectedList(2));
  for (const Rec& r : recs_) {
    Result cat = Run({"cat", r.path()}, disks_);
    ASSERT_EQ(cat.status, 0) << r.path() << ": " << cat.err;
    EXPECT_TRUE(cat.out == r.stream()) << r.path() << ": " << cat.out.size() << " bytes";
  }
  EXPECT_TRUE(env_.images_untouched());
}

TEST_F(InspectTest, FailuresExitNonZeroWithOneLine) {
  const std::string missing = env_.dir() + "/missing.img";
  // Disk b's recording named with disk a's letter: disk a holds another
  // recording at that cluster.
  Rec b_under_a = recs_.back();
  ASSERT_EQ(b_under_a.first, recs_[1].first);
  b_under_a.disk = 0;
  struct Case {
    std::vector<std::string> args;
    std::string disks;
    int status;
  } cases[] = {
      {{"cat", "/mnt/idea0/2014-05-19/003/10.00.00-10.10.00[R][@7ffff][0].h264"}, disks_, 1},
      {{"cat", env_.dir() + "/no-such-file"}, disks_, 1},
      {{"cat", b_under_a.path()}, disks_, 1},
      {{"calendar"}, d0_ + ":" + missing, 1},
      {{"list"}, d0_ + ":" + env_.dir(), 1},  // a folder is no disk
      {{"cat"}, disks_, 2},
      {{"frobnicate"}, disks_, 2},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args, c.disks);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << " " << c.disks;
    EXPECT_EQ(r.out, "") << c.args[0];
    if (c.status == 1) {
      EXPECT_TRUE(OneLineMessage(r.err)) << r.err;
    }
  }
  Result r = Run({"calendar"}, d0_ + ":" + missing);
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

// A drive without a recorder file system is named on standard error:
// calendar and list print what the other drive holds and fail, disks
// reports the table and succeeds.
TEST_F(InspectTest, ADriveWithoutARecorderFileSystemIsNamed) {
  const std::string blank = env_.dir() + "/blank.img";
  {
    std::ofstream f(blank, std::ios::binary);
  }
  ASSERT_EQ(::truncate(blank.c_str(), off_t(64) << 20), 0);
  const std::string said = "recfs-inspect: no recorder file system on " + blank + "\n";
  struct Case {
    const char* command;
    int status;
  } cases[] = {{"calendar", 1}, {"list", 1}, {"disks", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Result r = Run({c.command}, d0_ + ":" + blank);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, said);
    if (std::string(c.command) == "list") {
      EXPECT_EQ(r.out, ExpectedList(1));
    }
    if (std::string(c.command) == "disks") {
      EXPECT_NE(r.out.find("disks: 1\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("WorkDirectory"), std::string::npos) << r.out;
  }
  Result alone = Run({"list"}, blank);
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, said);

  Result help = Run({"--help"}, blank);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: recfs-inspect disks | calendar | list | cat PATH\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

// 33 recorder disks (one partition each: the library has 32 partition
// slots): the 33rd is named as a disk past the 32nd that is not used (not
// as a drive without a recorder file system); the others are listed, the
// 32nd as "af".
TEST_F(InspectTest, ARecorderDiskPastThe32ndIsNamedAsNotUsed) {
  std::string disks = d1_;
  for (int i = 1; i < 33; ++i) disks += ":" + d1_;
  const std::string said = "recfs-inspect: " + d1_ + ": recorder disk past the 32nd: not used\n";
  const std::string one = ExpectedList(2).substr(ExpectedList(1).size());  // the second disk's recordings
  ASSERT_EQ(0u, one.find("/mnt/ideb0/")) << one;
  for (const char* command : {"list", "calendar"}) {
    SCOPED_TRACE(command);
    Result r = Run({command}, disks);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, said);
    if (std::string(command) == "list") {
      EXPECT_EQ(32 * std::count(one.begin(), one.end(), '\n'), std::count(r.out.begin(), r.out.end(), '\n'));
      std::string last = one;
      for (size_t at = 0; (at = last.find("/mnt/ideb", at)) != std::string::npos; at += 10)
        last.replace(at, 9, "/mnt/ideaf");
      EXPECT_NE(r.out.find(last), std::string::npos) << r.out;
    }
  }
  Result d = Run({"disks"}, disks);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, said);
  EXPECT_NE(d.out.find("disks: 32\n"), std::string::npos) << d.out;
}

// An image cut short: the partition that now runs past its end is
// reported, the one wholly inside is not.
TEST_F(InspectTest, DisksReportsAPartitionPastTheEndOfTheImage) {
  const std::string cut = env_.dir() + "/cut.img";
  ASSERT_EQ(std::system(("cp --sparse=always '" + d0_ + "' '" + cut + "'").c_str()), 0);
  ASSERT_EQ(::truncate(cut.c_str(), off_t(1'600'000) * 512), 0);
  Result r = Run({"disks"}, cut);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  partition 1 ends past the end of the image: it may be cut short\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("partition 0 ends past"), std::string::npos) << r.out;
  Result whole = Run({"disks"}, d0_);
  EXPECT_EQ(whole.out.find("ends past the end"), std::string::npos) << whole.out;
}

// One disk, two partitions of 60,000 sectors with a recording each, and a
// damaged table: entry 0 moved inside partition 1 (20,000) or over its
// directory (59,990), or grown over it with its descriptor still sound.
// Partition 1 lists and reads the disk's bytes as on the undamaged disk;
// the partition that overlaps is named, list and calendar fail, disks says
// which partitions overlap.
TEST_F(InspectTest, PartitionsOverEachOtherAreNamedAndTheOtherReadsItsOwnBytes) {
  constexpr uint64_t kPart = 60'000;
  constexpr uint32_t kSpc32 = 32;
  DiskImage good(2 * kPart);
  good.version();
  for (int i = 0; i < 2; ++i) {
    PartitionSpec& p = good.partition(i, kPart * i, kPart, kSpc32);
    p.recording({.first_cluster = p.layout().rev_clus, .clusters = 16, .channel = uint8_t(i),
                 .start_time = may(20, 10, 0, 0), .end_time = may(20, 10, 10, 0), .end_length = kSpc32});
  }
  const std::string undamaged = env_.add(good, "undamaged.img");
  const Result list = Run({"list"}, undamaged), cal = Run({"calendar"}, undamaged);
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(cal.status, 0) << cal.err;
  const std::string path1 = list.out.substr(list.out.find("/mnt/idea1/"), list.out.find('\t', list.out.find("/mnt/idea1/")) -
                                                                           list.out.find("/mnt/idea1/"));
  const Result cat = Run({"cat", path1}, undamaged);
  ASSERT_EQ(cat.status, 0) << cat.err;
  ASSERT_EQ(cat.out.size(), 16u * kSpc32 * 512);
  const struct {
    uint64_t start, sectors;
    std::string said;      // what list and calendar say on standard error
    std::string disks;     // lines of disks
    bool lists_partition0;
  } cases[] = {
      {20'000, kPart, "overlaps partition 1: not mounted",
       "  partition 0 overlaps partition 1: a table entry may be damaged\n"
       "  idea0: sectors 20000 + 60000, not mounted: it overlaps another partition\n"
       "  partition 1 overlaps partition 0: a table entry may be damaged\n"
       "  idea1: sectors 60000 + 60000, mounted: driver type 0",
       false},
      {59'990, kPart, "overlaps partition 1: not mounted",
       "  idea0: sectors 59990 + 60000, not mounted: it overlaps another partition\n", false},
      {0, kPart + 1'000, "overlaps partition 1: mounted as found, not repaired",
       "  idea0: sectors 0 + 61000, mounted as found (not repaired): driver type 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("entry 0: " + std::to_string(c.start) + " + " + std::to_string(c.sectors));
    DiskImage bad = good;
    bad.table_entry(0, c.start, c.sectors);
    const std::string disk = env_.add(bad, "damaged-" + std::to_string(c.start) + ".img");
    std::string said = "recfs-inspect: partition 0 of " + disk + " " + c.said + "\n";
    if (c.lists_partition0)
      said += "recfs-inspect: partition 1 of " + disk + " overlaps partition 0: mounted as found, not repaired\n";
    const Result l = Run({"list"}, disk);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said);
    EXPECT_EQ(l.out, c.lists_partition0 ? list.out : LinesWithout(list.out, "/mnt/idea0/"));
    const Result k = Run({"calendar"}, disk);
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.err, said);
    EXPECT_EQ(k.out, c.lists_partition0 ? cal.out : LinesWithout(cal.out, "idea0/"));
    const Result r = Run({"cat", path1}, disk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == cat.out) << "partition 1's recording differs from the disk's bytes";
    const Result d = Run({"disks"}, disk);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "");
    EXPECT_NE(d.out.find(c.disks), std::string::npos) << d.out;
  }
  EXPECT_TRUE(env_.images_untouched());
}

// A partition of the table that start-up leaves unmounted beside a mounted
// one (an entry past the end of the image with nothing behind it, one too
// small to format): list and calendar name it and fail, the other's
// recordings are listed.
TEST_F(InspectTest, APartitionLeftUnmountedBesideAMountedOneIsNamed) {
  constexpr uint64_t kPart = 60'000;
  DiskImage good(2 * kPart);
  good.version();
  PartitionSpec& p = good.partition(0, 0, kPart, 32);
  p.recording({.first_cluster = p.layout().rev_clus, .clusters = 16, .channel = 0, .start_time = may(20, 10, 0, 0),
               .end_time = may(20, 10, 10, 0), .end_length = 32});
  const std::string alone = env_.add(good, "alone.img");
  const Result list = Run({"list"}, alone), cal = Run({"calendar"}, alone);
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(cal.status, 0) << cal.err;
  ASSERT_NE(list.out, "");
  // An entry that starts past the end of the disk is named once: the
  // descriptor read it asks for lies past the end, which is no read of the
  // disk that failed ("cannot read disk").
  const struct {
    uint64_t start, sectors;
    const char* said;
  } cases[] = {
      {kPart, uint64_t(1) << 40, " ends past the end of the disk: not mounted"},
      {10 * kPart, kPart, " ends past the end of the disk: not mounted"},
      {kPart, 100, ": not mounted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.sectors));
    DiskImage bad = good;
    bad.table_entry(1, c.start, c.sectors);
    const std::string disk =
        env_.add(bad, "entry-" + std::to_string(c.start) + "-" + std::to_string(c.sectors) + ".img");
    const std::string said = "recfs-inspect: partition 1 of " + disk + c.said + "\n";
    const Result l = Run({"list"}, disk);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said);
    EXPECT_EQ(l.out, list.out);
    const Result k = Run({"calendar"}, disk);
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.err, said);
    EXPECT_EQ(k.out, cal.out);
    const Result d = Run({"disks"}, disk);
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(d.out.find("  idea1: sectors " + std::to_string(c.start) + " + " + std::to_string(c.sectors) +
                         ", not mounted\n"),
              std::string::npos)
        << d.out;
  }
  EXPECT_TRUE(env_.images_untouched());
}

// The image that crashed start-up: byte 510 of the version block cleared
// and the descriptor left on it with collision_cur 0xFFFFFFFF, the image
// cut to 194 sectors.  The disk holds something, so it is read as found,
// not re-initialised: its one partition runs past the end of the image and
// its descriptor is refused.  Every command answers without a fault: disks
// shows the version block and the partition as not mounted, list and
// calendar name both and fail, cat finds no file.
TEST_F(InspectTest, TheTwoByteImageStartsListsAndReads) {
  DiskImage img(kTwoDiskPart);
  img.version("VYR0.4", '\0', 'Y');
  PartitionSpec& p = img.partition(0, 0, kTwoDiskPart, kSpc);
  p.recording({.first_cluster = p.layout().rev_clus, .clusters = 3, .channel = 2, .start_time = may(19, 10, 0, 0),
               .end_time = may(19, 10, 1, 0)})
      .desc_u32(desc::collision_cur, 0xFFFFFFFFu);
  img.image_sectors(194);
  const std::string two = env_.add(img, "two-byte.img");
  const std::string found = "(\"VYR0.4\", flag bytes 0x00 0x59)";
  const std::string named = "recfs-inspect: the version block of " + two + " is not valid " + found +
                            ": its partitions are read as found, not repaired\n" + "recfs-inspect: partition 0 of " +
                            two + " ends past the end of the disk: not mounted\n";
  Result disks = Run({"disks"}, two);
  EXPECT_EQ(disks.status, 0);
  EXPECT_EQ(disks.err, "");
  EXPECT_NE(
      disks.out.find("\n  its version block is not valid " + found + ": partitions read as found, not repaired\n"),
      std::string::npos)
      << disks.out;
  EXPECT_NE(disks.out.find("\n  idea0: sectors 0 + 1000000, not mounted\n"), std::string::npos) << disks.out;
  EXPECT_NE(disks.out.find("mounted partitions of driver type 0 without error: 0\n"), std::string::npos) << disks.out;
  for (const char* command : {"list", "calendar"}) {
    Result r = Run({command}, two);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, named) << command;
  }
  const std::string path = "/mnt/idea0/2014-05-19/003/10.00.00-10.01.00[R][@" + [&] {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", p.layout().rev_clus);
    return std::string(hex);
  }() + "][0].h264";
  Result cat = Run({"cat", path}, two);
  EXPECT_EQ(cat.status, 1);
  EXPECT_EQ(cat.out, "");
  EXPECT_EQ(cat.err, "recfs-inspect: cannot open " + path + "\n");
  EXPECT_TRUE(env_.images_untouched());
}

// More partitions than the library's 32 slots: each partition left out is
// named, calendar and list print what the others hold and fail, and the
// disk is not called one without a recorder file system.
TEST_F(InspectTest, APartitionWithoutAFreeSlotIsNamed) {
  const std::string one = ExpectedList(2).substr(ExpectedList(1).size());  // the second disk's recordings
  const std::string both = ExpectedList(1);  // the first disk's two partitions
  const std::string first_part = LinesWithout(both, "/mnt/idea1/");
  const struct {
    const char* what;
    int one_partition, two_partitions;  // disks of each kind, in this order
    std::string said;
    size_t lines;  // of list
  } cases[] = {
      {"31 one-partition disks and a two-partition disk", 31, 1,
       "recfs-inspect: partition 1 of " + d0_ + ": all 32 partition slots are in use: not used\n",
       31 * size_t(std::count(one.begin(), one.end(), '\n')) +
           size_t(std::count(first_part.begin(), first_part.end(), '\n'))},
      {"17 two-partition disks", 0, 17,
       "recfs-inspect: partition 0 of " + d0_ + ": all 32 partition slots are in use: not used\n" +
           "recfs-inspect: partition 1 of " + d0_ + ": all 32 partition slots are in use: not used\n",
       16 * size_t(std::count(both.begin(), both.end(), '\n'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> drives(size_t(c.one_partition), d1_);
    drives.insert(drives.end(), size_t(c.two_partitions), d0_);
    std::string disks;
    for (const std::string& d : drives) disks += (disks.empty() ? "" : ":") + d;
    for (const char* command : {"list", "calendar"}) {
      SCOPED_TRACE(command);
      Result r = Run({command}, disks);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.said);
      if (std::string(command) == "list") {
        EXPECT_EQ(c.lines, size_t(std::count(r.out.begin(), r.out.end(), '\n'))) << r.out;
      }
    }
    Result d = Run({"disks"}, disks);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, c.said);
    EXPECT_NE(d.out.find(", not mounted: all 32 partition slots are in use\n"), std::string::npos) << d.out;
  }
}

// A recording that ends before its length: on an image cut inside it, and
// on an image cut while cat reads it.  cat writes what it read, says how
// much of how much, and fails.
TEST_F(InspectTest, CatOfARecordingCutShortFails) {
  const Rec& r = recs_[0];
  const std::string whole = r.stream();
  const uint64_t data = r.part_start + format_layout(kTwoDiskPart, kSpc).data_off;
  const std::string cut = env_.dir() + "/cut.img";
  auto said = [&](size_t n) {
    return "recfs-inspect: " + r.path() + ": read " + std::to_string(n) + " of " + std::to_string(whole.size()) +
           " bytes\n";
  };
  {
    SCOPED_TRACE("cut inside the recording");
    ASSERT_TRUE(CutCopy(d0_, cut, off_t((data + uint64_t(r.first + 5) * kSpc) * 512 + 700)));
    Result c = Run({"cat", r.path()}, cut);
    EXPECT_EQ(c.status, 1);
    EXPECT_LT(c.out.size(), whole.size());
    EXPECT_TRUE(c.out == whole.substr(0, c.out.size()));
    EXPECT_EQ(c.err, said(c.out.size()));
  }
  {
    SCOPED_TRACE("cut while cat runs");
    ASSERT_TRUE(CutCopy(d0_, cut, off_t(std::filesystem::file_size(d0_))));
    bool paused = false;
    Result c = RunToolPaused(
        env_.dir(), cut, {"cat", r.path()},
        [&] { ASSERT_EQ(::truncate(cut.c_str(), off_t((data + uint64_t(r.first) * kSpc) * 512)), 0); }, &paused);
    ASSERT_TRUE(paused);
    EXPECT_EQ(c.status, 1);
    EXPECT_GE(c.out.size(), 4096u);
    EXPECT_LT(c.out.size(), whole.size());
    EXPECT_TRUE(c.out == whole.substr(0, c.out.size()));
    EXPECT_EQ(c.err, said(c.out.size()));
  }
  Result c = Run({"cat", r.path()}, d0_);
  EXPECT_EQ(c.status, 0);
  EXPECT_TRUE(c.out == whole);
}

// Three disks listed; the second is cut to nothing while list writes the
// first one's recordings.  list names the second disk, still lists the
// first and the third whole, and fails.
TEST_F(InspectTest, ListGoesOnPastADiskThatStopsAnswering) {
  // Recordings of 16 clusters: listing the first disk reads a directory
  // sector for each, more than the library's cache holds, so nothing of the
  // second disk is left in it when its turn comes.
  auto disk = [&](const std::string& name, int recordings) {
    DiskImage img(kTwoDiskPart);
    img.version();
    PartitionSpec& p = img.partition(0, 0, kTwoDiskPart, kSpc);
    for (int i = 0; i < recordings; ++i) {
      const uint32_t start = packed_time_add(may(19, 8, 0, 0), 60 * i);
      p.recording({.first_cluster = p.layout().rev_clus + 16 * uint32_t(i), .clusters = 16, .channel = 1,
                   .start_time = start, .end_time = packed_time_add(start, 50), .end_length = kSpc,
                   .stamp = false});
    }
    return env_.add(img, name);
  };
  const std::string a = disk("a.img", 300), b = disk("b.img", 40), c = disk("c.img", 5);
  const std::string disks = a + ":" + b + ":" + c;
  Result whole = Run({"list"}, disks);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The first disk's lines alone fill the pipe and the tool's buffer several times over.
  ASSERT_GT(LinesWithout(LinesWithout(whole.out, "/mnt/ideb0/"), "/mnt/idec0/").size(), 4u * 4096);
  ASSERT_NE(whole.out.find("/mnt/ideb0/"), std::string::npos);
  ASSERT_NE(whole.out.find("/mnt/idec0/"), std::string::npos);

  const std::string cut = env_.dir() + "/b-cut.img";
  ASSERT_TRUE(CutCopy(b, cut, off_t(std::filesystem::file_size(b))));
  bool paused = false;
  Result r = RunToolPaused(
      env_.dir(), a + ":" + cut + ":" + c, {"list"}, [&] { ASSERT_EQ(::truncate(cut.c_str(), 0), 0); }, &paused);
  ASSERT_TRUE(paused);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(LinesWithout(r.out, "/mnt/ideb0/"), LinesWithout(whole.out, "/mnt/ideb0/"));
  const std::string named = "recfs-inspect: cannot read disk " + cut + ": recordings of it may be missing\n";
  EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  // Every other line names a path of that disk that did not open, or its calendar.
  std::string rest = LinesWithout(r.err, "/mnt/ideb0");
  EXPECT_EQ(rest, named) << r.err;
}

// Damage of a few bytes, each beside sound recordings: the first recording
// of a day whose start says month 13 (its end does not), a recording dated
// month 13 throughout, and a recording whose chain ends in the middle (a
// continuation item says the recording ends there).  list names every
// recording under the date its own fields give (2014-13-19, 2014-13-20) and
// hides none of the day's after the damaged one; calendar names the day no
// calendar holds among the others; every listed path opens, and cat of the
// chain cut short writes the part before its end and says how much of the
// length list gives.
TEST_F(InspectTest, DamagedDatesAndChainsAreListedAndReadAsTheyStand) {
  DiskImage img(kTwoDiskPart);
  img.version();
  PartitionSpec& p = img.partition(0, 0, kTwoDiskPart, kSpc);
  struct Made {
    uint32_t first;
    uint8_t channel;
    uint32_t start, end;  // as listed (the damaged start included)
  };
  std::vector<Made> made;
  uint32_t next = p.layout().rev_clus;
  auto add = [&](uint8_t channel, uint32_t start, uint32_t end) {
    p.recording({.first_cluster = next, .clusters = kBig, .channel = channel, .start_time = start, .end_time = end,
                 .end_length = kSpc});
    made.push_back({next, channel, start, end});
    next += kBig;
  };
  add(1, may(19, 10, 0, 0), may(19, 10, 5, 0));
  add(1, may(19, 10, 10, 0), may(19, 10, 15, 0));
  add(1, may(19, 10, 20, 0), may(19, 10, 25, 0));
  add(2, packed_time(2014, 13, 20, 10, 30, 0), packed_time(2014, 13, 20, 10, 40, 0));
  add(3, may(19, 11, 0, 0), may(19, 11, 10, 0));
  const uint64_t dir = format_layout(kTwoDiskPart, kSpc).dir_off;
  // The first recording starts in month 13.
  made[0].start = packed_time(2014, 13, 19, 10, 0, 0);
  uint8_t bytes[4] = {uint8_t(made[0].start), uint8_t(made[0].start >> 8), uint8_t(made[0].start >> 16),
                      uint8_t(made[0].start >> 24)};
  img.put(dir + made[0].first / 16, (made[0].first % 16) * 32 + 12, bytes, 4);
  // The last one's chain ends after its eleventh cluster.
  const uint32_t ends = made[4].first + 10;
  const uint8_t open[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  img.put(dir + ends / 16, (ends % 16) * 32 + 8, open, 4);
  const std::string disk = env_.add(img, "damaged.img");

  auto path_of = [&](const Made& m) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "/mnt/idea0/%04u-%02u-%02u/%03u/%02u.%02u.%02u-%02u.%02u.%02u[R][@%x][0].h264",
                  2000 + (m.start >> 26), (m.start >> 22) & 15, (m.start >> 17) & 31, m.channel + 1u,
                  (m.start >> 12) & 31, (m.start >> 6) & 63, m.start & 63, (m.end >> 12) & 31, (m.end >> 6) & 63,
                  m.end & 63, m.first);
    return std::string(buf);
  };
  auto stream_of = [&](const Made& m, uint32_t clusters) {
    std::string all;
    for (uint32_t k = 0; k < clusters; ++k)
      for (uint32_t sec = 0; sec < kSpc; ++sec) {
        const SectorBytes b = expected_data_sector(p.start(), m.first + k, sec);
        all.append(reinterpret_cast<const char*>(b.data()), b.size());
      }
    return all;
  };
  const std::string length = std::to_string(kBig * kSpc * 512);
  Result list = Run({"list"}, disk);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, path_of(made[1]) + "\t" + length + "\n" + path_of(made[2]) + "\t" + length + "\n" +
                          path_of(made[4]) + "\t" + length + "\n" + path_of(made[0]) + "\t" + length + "\n" +
                          path_of(made[3]) + "\t" + length + "\n");
  Result cal = Run({"calendar"}, disk);
  EXPECT_EQ(cal.status, 0) << cal.err;
  EXPECT_EQ(cal.out, "idea0/2014-05-19/002\nidea0/2014-05-19/004\nidea0/2014-13-20/003\n");
  for (size_t i = 0; i < 4; ++i) {
    Result cat = Run({"cat", path_of(made[i])}, disk);
    EXPECT_EQ(cat.status, 0) << path_of(made[i]) << ": " << cat.err;
    EXPECT_TRUE(cat.out == stream_of(made[i], kBig)) << path_of(made[i]);
  }
  Result cut = Run({"cat", path_of(made[4])}, disk);
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(cut.out == stream_of(made[4], 11)) << cut.out.size() << " bytes";
  EXPECT_EQ(cut.err, "recfs-inspect: " + path_of(made[4]) + ": read " + std::to_string(11 * kSpc * 512) + " of " +
                         length + " bytes\n");
  EXPECT_TRUE(env_.images_untouched());
}

// The stamped bytes of `clusters` clusters of `spc` sectors from `first`,
// of the partition starting at area sector `part_start`.
std::string StampedClusters(uint64_t part_start, uint32_t first, uint32_t clusters, uint32_t spc) {
  std::string all;
  for (uint32_t k = 0; k < clusters; ++k)
    for (uint32_t sec = 0; sec < spc; ++sec) {
      const SectorBytes b = expected_data_sector(part_start, first + k, sec);
      all.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
  return all;
}

// The path of each line of a listing.
std::vector<std::string> ListedPaths(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find('\t')));
  return out;
}

// A converted disk ("VYR0.3") of one partition of 60,000 sectors, 32 a
// cluster, with one recording of 1,400 clusters from its first usable
// cluster: the user-data ring the conversion gives a partition lies from
// 40,960 sectors into the data area, over the recording's cluster 1,243 on.
// The partition gets no ring, and the whole recording reads the disk's
// bytes: as the first disk, behind an MBR, left open by a power loss (and
// repaired in memory), and as the second disk.
TEST_F(InspectTest, AConvertedDiskReadsItsRecordingsOwnBytesWhereARingWouldLie) {
  constexpr uint64_t kPart = 60'000;
  constexpr uint32_t kSpc32 = 32, kClusters = 1'400;
  struct Case {
    const char* what;
    uint32_t mbr;
    bool left_open;
  } cases[] = {{"plain", 0, false}, {"behind an MBR", 2048, false}, {"left open", 0, true}};
  std::string disks;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    DiskImage img(kPart);
    if (c.mbr) img.mbr(c.mbr);
    img.version("VYR0.3");
    PartitionSpec& p = img.partition(0, 0, kPart, kSpc32);
    const uint32_t first = p.layout().rev_clus;
    ASSERT_LT(p.layout().data_off + 40'960ull, p.cluster_sector(first + kClusters));
    p.recording({.first_cluster = first, .clusters = kClusters, .channel = 0, .start_time = may(19, 0, 0, 0),
                 .end_time = may(19, 1, 0, 0), .end_length = kSpc32, .open = c.left_open});
    if (c.left_open) p.status(0).current_cluster(first + kClusters - 10);
    disks += (disks.empty() ? "" : ":") + env_.add(img, std::string("v03-") + c.what + ".img");
    names.push_back(c.what);
  }
  // The plain disk once more, as the fourth (second recorder disk of its kind).
  disks += ":" + disks.substr(0, disks.find(':'));
  names.push_back("the plain disk as the fourth");
  const Result list = Run({"list"}, disks);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  const std::vector<std::string> paths = ListedPaths(list.out);
  ASSERT_EQ(paths.size(), names.size()) << list.out;
  const std::string whole = StampedClusters(0, format_layout(kPart, kSpc32).rev_clus, kClusters, kSpc32);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Result cat = Run({"cat", paths[i]}, disks);
    EXPECT_EQ(cat.status, 0) << cat.err;
    // A power loss closes the recording at its last cluster with no sectors
    // in it: one cluster fewer; every byte is the disk's.
    EXPECT_EQ(cat.out.size(), whole.size() - (i == 2 ? kSpc32 * 512 : 0));
    EXPECT_TRUE(cat.out == whole.substr(0, cat.out.size())) << "a recording reads other bytes than the disk's";
  }
  EXPECT_TRUE(env_.images_untouched());
}

// Four partitions of 60,000 sectors with two recordings each (partition p
// on channel p + 1); the partition `blank` only as a table entry with
// nothing behind it.
struct FourPartitions {
  static constexpr uint64_t kPart = 60'000;
  DiskImage img{4 * kPart};
  explicit FourPartitions(int blank = -1) {
    img.version();
    for (int i = 0; i < 4; ++i) {
      if (i == blank) {
        img.table_entry(i, kPart * i, kPart);
        continue;
      }
      PartitionSpec& p = img.partition(i, kPart * i, kPart, 32);
      const uint32_t first = p.layout().rev_clus;
      p.recording({.first_cluster = first, .clusters = 16, .channel = uint8_t(i), .start_time = may(20, 10, 0, 0),
                   .end_time = may(20, 10, 10, 0), .end_length = 32})
          .recording({.first_cluster = first + 16, .clusters = 16, .channel = uint8_t(i),
                      .start_time = may(21, 10, 0, 0), .end_time = may(21, 10, 10, 0), .end_length = 32});
    }
  }
};

// One word of partition 1's descriptor damaged (0 or 0xFFFFFFFF): the
// partition is never formatted in memory, which made its recordings vanish
// in silence.  Either it reads as found, every recording listed as on the
// undamaged disk, or list and calendar name it and fail, with every
// recording of the other partitions listed.
TEST_F(InspectTest, ADamagedDescriptorWordIsReadAsFoundOrNamed) {
  const FourPartitions good;
  const std::string undamaged = env_.add(good.img, "four.img");
  const Result list = Run({"list"}, undamaged), cal = Run({"calendar"}, undamaged);
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(cal.status, 0) << cal.err;
  ASSERT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 8);
  const std::string not_valid = "its descriptor is not valid (";
  const std::string disagrees = "its descriptor does not agree with its partition (";
  const struct {
    const char* what;
    unsigned offset;
    uint32_t value;
    std::string said;  // empty: read as found
  } cases[] = {
      {"magic 0", desc::magic, 0, not_valid + "it lacks its mark 0x789abcde): not mounted"},
      {"current cluster past the end", desc::current_cluster, 0xFFFFFFFFu,
       not_valid + "current_cluster beyond total_clus): not mounted"},
      {"current cluster 0", desc::current_cluster, 0,
       disagrees + "it says nothing was written, its directory holds recordings): mounted as found, "
                   "recordings may be missing"},
      {"section 2 start", desc::start_cluster2, 0xFFFFFFFFu, not_valid + "section 2 beyond total_clus): not mounted"},
      {"bytes per sector 0", desc::bytes_per_sector, 0, not_valid + "bytes_per_sector not 512): not mounted"},
      {"sec_per_clus 0", desc::sec_per_clus, 0, not_valid + "sec_per_clus not a power of two): not mounted"},
      {"rev_clus", desc::rev_clus, 0xFFFFFFFFu, not_valid + "rev_clus beyond total_clus): not mounted"},
      {"total_clus", desc::total_clus, 0xFFFFFFFFu,
       not_valid + "its clusters do not fit its table entry): not mounted"},
      {"collision count", desc::collision_num, 0xFFFFFFFFu, not_valid + "collision_num above 128): not mounted"},
      {"collision cursor", desc::collision_cur, 0xFFFFFFFFu,
       not_valid + "collision_cur above collision_num): not mounted"},
      {"index_off 0", desc::index_off, 0, not_valid + "index_off 0, its layout's 6400): not mounted"},
      {"dir_off 0", desc::dir_off, 0, not_valid + "dir_off 0, its layout's 187): not mounted"},
      {"error clusters", desc::error_clusters, 0xFFFFFFFFu, ""},
      {"the other write position", desc::alt_cluster, 0xFFFFFFFFu, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FourPartitions bad;
    bad.img.part(1).desc_u32(c.offset, c.value);
    const std::string disk = env_.add(bad.img, std::string("word-") + std::to_string(c.offset) + "-" +
                                                   std::to_string(c.value) + ".img");
    const Result l = Run({"list"}, disk), k = Run({"calendar"}, disk), d = Run({"disks"}, disk);
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out.find(" of 4096 sectors"), std::string::npos) << "formatted in memory: " << d.out;
    if (c.said.empty()) {
      EXPECT_EQ(l.status, 0) << l.err;
      EXPECT_EQ(l.err, "");
      EXPECT_EQ(l.out, list.out);
      EXPECT_EQ(k.status, 0) << k.err;
      EXPECT_EQ(k.out, cal.out);
      continue;
    }
    const std::string said = "recfs-inspect: partition 1 of " + disk + ": " + c.said + "\n";
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said);
    EXPECT_EQ(LinesWithout(l.out, "/mnt/idea1/"), LinesWithout(list.out, "/mnt/idea1/"));
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.err, said);
    EXPECT_EQ(LinesWithout(k.out, "idea1/"), LinesWithout(cal.out, "idea1/"));
    const std::string reason = c.said.substr(0, c.said.find("): ") + 1);
    EXPECT_NE(d.out.find(c.said.find("not mounted") != std::string::npos
                             ? "  idea1: sectors 60000 + 60000, not mounted: " + reason + "\n"
                             : "  idea1: sectors 60000 + 60000, mounted as found (" + reason + "): "),
              std::string::npos)
        << d.out;
  }
  EXPECT_TRUE(env_.images_untouched());
}

// One damaged byte of the version block used to make the disk one empty
// partition.  Now the disk is read as found: every recording is listed and
// reads the disk's bytes, and list and calendar name the version block.
TEST_F(InspectTest, ADamagedVersionBlockIsReadAsFoundAndNamed) {
  const FourPartitions good;
  const std::string undamaged = env_.add(good.img, "four.img");
  const Result list = Run({"list"}, undamaged), cal = Run({"calendar"}, undamaged);
  ASSERT_EQ(list.status, 0) << list.err;
  const std::string path = ListedPaths(list.out).back();
  const Result cat = Run({"cat", path}, undamaged);
  ASSERT_EQ(cat.status, 0) << cat.err;
  const struct {
    const char* what;
    std::string text;
    char flag0, flag1;
    std::string found;
  } cases[] = {
      {"byte 510 0xFF", "VYR0.4", '\xFF', 'Y', "\"VYR0.4\", flag bytes 0xff 0x59"},
      {"byte 511 0", "VYR0.4", 'Q', '\0', "\"VYR0.4\", flag bytes 0x51 0x00"},
      {"VYR0.5", "VYR0.5", 'Q', 'Y', "\"VYR0.5\", flag bytes 0x51 0x59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FourPartitions bad;
    bad.img.version(c.text, c.flag0, c.flag1);
    const std::string disk = env_.add(bad.img, std::string("version-") + c.what + ".img");
    const std::string said =
        "recfs-inspect: the version block of " + disk + " is not valid (" + c.found +
        "): its partitions are read as found, not repaired\n";
    const Result l = Run({"list"}, disk), k = Run({"calendar"}, disk), d = Run({"disks"}, disk);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said);
    EXPECT_EQ(l.out, list.out);
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.err, said);
    EXPECT_EQ(k.out, cal.out);
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(
        d.out.find("\n  its version block is not valid (" + c.found + "): partitions read as found, not repaired\n"),
        std::string::npos)
        << d.out;
    EXPECT_NE(d.out.find("  idea3: sectors 180000 + 60000, mounted as found (not repaired): driver type 0"),
              std::string::npos)
        << d.out;
    const Result r = Run({"cat", path}, disk);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == cat.out);
  }
  EXPECT_TRUE(env_.images_untouched());
}

// What is blank is formatted (a partition, all zeros or all 0xFF as a new
// disk comes) or re-initialised (a disk: its version block holds nothing
// past the mark "VYR" that makes the drive a recorder disk) in memory as
// before: it mounts empty, nothing is named, and the commands succeed.  (A
// version block of 0xFF past its mark is not taken for a recorder disk: the
// drive probe reads an MBR's first start there.)
TEST_F(InspectTest, ABlankDiskAndABlankPartitionMountEmptyAndAreNotNamed) {
  constexpr uint64_t kPart = FourPartitions::kPart;
  const SectorBytes ones = [] {
    SectorBytes b;
    b.fill(0xFF);
    return b;
  }();
  struct Case {
    const char* what;
    DiskImage img;
    std::string listed;  // what list gives
    std::string mounted;  // a line of disks
  };
  std::vector<Case> cases;
  {
    DiskImage img(4 * kPart);
    img.version("VYR", '\0', '\0');
    cases.push_back({"a blank disk", img, "", "  idea0: sectors 0 + 240000, mounted: driver type 0, "});
  }
  FourPartitions four;
  const std::string all = Run({"list"}, env_.add(four.img, "four.img")).out;
  ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 8);
  const std::string three = LinesWithout(all, "/mnt/idea3/");
  for (bool ff : {false, true}) {
    FourPartitions blank(3);
    if (ff)
      for (uint64_t s : {24, 28, 187}) blank.img.put(3 * kPart + s, 0, ones.data(), ones.size());
    cases.push_back({ff ? "a blank partition of 0xFF" : "a blank partition", blank.img, three,
                     "  idea3: sectors 180000 + 60000, mounted: driver type 0, "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string disk = env_.add(c.img, std::string(c.what) + ".img");
    const Result l = Run({"list"}, disk), k = Run({"calendar"}, disk), d = Run({"disks"}, disk);
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.out, c.listed);
    EXPECT_EQ(k.status, 0) << k.err;
    EXPECT_EQ(k.err, "");
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_NE(d.out.find(c.mounted), std::string::npos) << d.out;
  }
  EXPECT_TRUE(env_.images_untouched());
}

// The same image attached as a read-only loop device reads the same.
TEST_F(InspectTest, LoopDevice) {
  std::string dev;
  if (FILE* p = ::popen(("losetup --find --show --read-only '" + d0_ + "' 2>/dev/null").c_str(), "r")) {
    char buf[128] = {};
    if (std::fgets(buf, sizeof buf, p)) dev = buf;
    int rc = ::pclose(p);
    while (!dev.empty() && (dev.back() == '\n' || dev.back() == ' ')) dev.pop_back();
    if (rc != 0) dev.clear();
  }
  if (dev.empty()) GTEST_SKIP() << "no loop device can be attached here";
  struct Detach {
    std::string dev;
    ~Detach() { (void)std::system(("losetup -d '" + dev + "' 2>/dev/null").c_str()); }
  } detach{dev};
  struct stat st {};
  ASSERT_EQ(::stat(dev.c_str(), &st), 0);
  ASSERT_TRUE(S_ISBLK(st.st_mode)) << dev;

  Result cal = Run({"calendar"}, dev);
  ASSERT_EQ(cal.status, 0) << cal.err;
  EXPECT_EQ(cal.out, kCalendar);
  Result list = Run({"list"}, dev);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, ExpectedList(1));
  const Rec& tqen = recs_[1];
  Result cat = Run({"cat", tqen.path()}, dev);
  ASSERT_EQ(cat.status, 0) << cat.err;
  EXPECT_TRUE(cat.out == tqen.stream());
  Result disks = Run({"disks"}, dev);
  ASSERT_EQ(disks.status, 0) << disks.err;
  EXPECT_NE(disks.out.find("disk a: drive 0 " + dev + ", 2000000 sectors"), std::string::npos) << disks.out;
  EXPECT_TRUE(env_.images_untouched());
}
