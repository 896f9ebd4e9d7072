// recfs-inspect run as a program on built images with stamped data, and on
// an image attached as a read-only loop device where the machine allows it.
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
