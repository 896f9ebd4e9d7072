// The mount table: registration, lookup, the recorder-path rule, slot limits.
#include <gtest/gtest.h>

#include <string>

#include "recfs/mount/mount_table.h"

namespace {

// A table whose operations only record that they were reached.
std::string g_last;

// It never opens anything. It only writes the path to g_last, so a test can tell that this table
// was reached.
void* fake_fopen(const char* path, const char*) {
  g_last = std::string("fopen ") + path;
  return nullptr;
}
int fake_path_op(const char* path) {
  g_last = std::string("path ") + path;
  return 0;
}
// Both reduce to fake_path_op: rename records only the source path.
int fake_access(const char* path, int) { return fake_path_op(path); }
int fake_rename(const char* from, const char*) { return fake_path_op(from); }
int fake_diskfree(const char* path, uint64_t* a, uint64_t* b, uint64_t* c) {
  *a = 1;
  *b = 2;
  *c = 3;
  return fake_path_op(path);
}

FileOps FakeOps() {
  FileOps ops = default_fs_ops;
  ops.fopen = fake_fopen;
  ops.access = fake_access;
  ops.rename = fake_rename;
  ops.remove = fake_path_op;
  ops.mkdir = fake_path_op;
  ops.rmdir = fake_path_op;
  ops.diskfree = fake_diskfree;
  return ops;
}

const FileOps kFake = FakeOps();
// Not const, because a test changes its fopen.
FileOps g_other = FakeOps();  // a second, distinct table

// The check compares the fopen pointer, not the table address. Registration stores a copy, so
// lookup never returns &kFake itself.
bool Claimed(const char* path) { return lookup_mount_ops(path)->fopen == fake_fopen; }

class MountTable : public ::testing::Test {
 protected:
  // One mount_ops(p, nullptr) frees only one slot for that prefix, and a test can register "/mnt"
  // up to 32 times. So the removals repeat kMountSlots times.
  void TearDown() override {
    // Free every slot the test took.
    for (int i = 0; i < kMountSlots; ++i) {
      for (const char* p : {"/mnt", "/mnt/ide", "/fake", "/other", "/m"}) mount_ops(p, nullptr);
    }
  }
};

}  // namespace

// With nothing registered, lookup returns the address of default_fs_ops itself, even for the empty
// path.
TEST_F(MountTable, BeforeAnyMountEveryPathIsAPcFile) {
  EXPECT_EQ(lookup_mount_ops("/mnt/idea0/2014-05-19/001/x.h264"), &default_fs_ops);
  EXPECT_EQ(lookup_mount_ops("/home/user/file"), &default_fs_ops);
  EXPECT_EQ(lookup_mount_ops(""), &default_fs_ops);
}

// "/mnt" claims only paths whose next component is "ide", then one lowercase letter, then one
// digit, ending there or at a slash. "/mnt" alone, "ideA0" and "idea0x" are not claimed.
TEST_F(MountTable, MntClaimsRecorderPathsOnly) {
  mount_ops("/mnt", &kFake);
  EXPECT_TRUE(Claimed("/mnt/idea0/2014-05-19/001/10.00.00-10.29.59[R][@1a2b][0].h264"));
  EXPECT_TRUE(Claimed("/mnt/idea0/WorkDirectory"));
  EXPECT_TRUE(Claimed("/mnt/ideb3/2014-05-19/001/*"));
  // Ordinary Linux mounts and look-alikes under /mnt stay PC files.
  EXPECT_FALSE(Claimed("/mnt/usb/video.h264"));
  EXPECT_FALSE(Claimed("/mnt/ideA0/x"));
  EXPECT_FALSE(Claimed("/mnt/idea0x/x"));
  EXPECT_FALSE(Claimed("/mnt"));
  EXPECT_FALSE(Claimed("/mntx/idea0/x"));
  EXPECT_FALSE(Claimed("/home/user/idea0/x"));
}

// Other prefixes are matched character by character with no separator check, so "/fakery" falls
// under "/fake" while the shorter "/fak" does not.
TEST_F(MountTable, OtherPrefixesArePlainPrefixes) {
  mount_ops("/fake", &kFake);
  EXPECT_TRUE(Claimed("/fake/a"));
  EXPECT_TRUE(Claimed("/fakery"));  // a plain character comparison
  EXPECT_FALSE(Claimed("/fak"));
}

TEST_F(MountTable, FirstRegistrationWinsAndRemovalFreesIt) {
  // g_other gets the default fopen, so Claimed is false for it while its slot copy still has an
  // address other than &default_fs_ops.
  g_other.fopen = default_fs_ops.fopen;
  mount_ops("/fake", &kFake);
  mount_ops("/fake", &g_other);
  EXPECT_TRUE(Claimed("/fake/a"));
  // Removal frees the first slot found with that prefix. The second registration then becomes the
  // one that answers.
  mount_ops("/fake", nullptr);  // frees the first
  EXPECT_FALSE(Claimed("/fake/a"));
  EXPECT_EQ(lookup_mount_ops("/fake/a")->fopen, default_fs_ops.fopen);
  EXPECT_NE(lookup_mount_ops("/fake/a"), &default_fs_ops);  // the second slot
  mount_ops("/fake", nullptr);
  EXPECT_EQ(lookup_mount_ops("/fake/a"), &default_fs_ops);
}

TEST_F(MountTable, RegistrationCopiesTheTable) {
  FileOps ops = kFake;
  mount_ops("/fake", &ops);
  ops.fopen = default_fs_ops.fopen;  // changing the caller's table changes nothing
  EXPECT_TRUE(Claimed("/fake/a"));
  // Returns the table by value, so the caller can keep it after the slot changes.
  FileOps copy = lookup_mount_ops_copy("/fake/a");
  EXPECT_EQ(copy.fopen, fake_fopen);
}

TEST_F(MountTable, ThirtyTwoScansFillTheTableAndMntStillWorks) {
  for (int scan = 0; scan < 32; ++scan) mount_ops("/mnt", &kFake);
  // Slots 1-31 are taken; the 32nd registration found no slot.
  mount_ops("/other", &kFake);
  // The table is full, so "/other" gets no slot.
  EXPECT_FALSE(Claimed("/other/a"));
  EXPECT_TRUE(Claimed("/mnt/idea0/WorkDirectory"));
  // One "/mnt" slot is freed, while the other 30 registrations still claim recorder paths.
  mount_ops("/mnt", nullptr);
  mount_ops("/other", &kFake);  // a freed slot takes it
  EXPECT_TRUE(Claimed("/other/a"));
}

TEST_F(MountTable, RefusesBadRegistrations) {
  mount_ops("", &kFake);
  EXPECT_FALSE(Claimed("/a"));
  std::string longest(kMountPrefixMax, 'm');
  longest[0] = '/';
  mount_ops((longest + "x").c_str(), &kFake);  // 32 characters: refused, not cut
  EXPECT_FALSE(Claimed((longest + "x/a").c_str()));
  EXPECT_FALSE(Claimed((longest + "/a").c_str()));
  mount_ops(longest.c_str(), &kFake);  // 31 characters fit
  EXPECT_TRUE(Claimed((longest + "/a").c_str()));
  mount_ops(longest.c_str(), nullptr);
  FileOps incomplete = kFake;
  incomplete.findclose = nullptr;
  mount_ops("/m", &incomplete);
  // An incomplete table is not registered, so the path falls back to default_fs_ops.
  EXPECT_EQ(lookup_mount_ops("/m/a"), &default_fs_ops);
  mount_ops("/nothing-registered", nullptr);  // removing an unknown prefix is harmless
}

TEST_F(MountTable, PathOperationsGoToTheResponsibleTable) {
  mount_ops("/mnt", &kFake);
  // The ops_ helpers return true when the operation returned 0, and each forwards the path to the
  // table that claims it.
  EXPECT_TRUE(ops_access("/mnt/idea0/x", 0));
  EXPECT_EQ(g_last, "path /mnt/idea0/x");
  EXPECT_TRUE(ops_rename("/mnt/idea0/a", "/mnt/idea0/b"));
  EXPECT_EQ(g_last, "path /mnt/idea0/a");
  EXPECT_TRUE(ops_remove("/mnt/idea1/r"));
  EXPECT_EQ(g_last, "path /mnt/idea1/r");
  EXPECT_TRUE(ops_mkdir("/mnt/idea1/m"));
  EXPECT_EQ(g_last, "path /mnt/idea1/m");
  EXPECT_TRUE(ops_rmdir("/mnt/idea1/d"));
  EXPECT_EQ(g_last, "path /mnt/idea1/d");
  uint64_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(ops_diskfree("/mnt/idea0", &a, &b, &c));
  EXPECT_EQ(a + b + c, 6u);
  // A PC path reaches the PC operations.
  g_last.clear();
  // The PC access fails on a missing folder, and the fake never runs, so g_last stays empty.
  EXPECT_FALSE(ops_access("/nonexistent-folder-for-mount-test/x", 0));
  EXPECT_TRUE(g_last.empty());
}
