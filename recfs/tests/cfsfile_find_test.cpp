// CFSFileFind over PC folders, and its life cycle over a counting table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <string>
#include <vector>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

class CFSFileFindPc : public ::testing::Test {
 protected:
  // dir_ is built from tmp_, which is declared first, so the folder exists before dir_ is read.
  CFSFileFindPc() : dir_(tmp_.path()) {}

  void Put(const std::string& name, size_t size) const {
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // search starts.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << std::string(size, 'b');
  }

  // Gathers names in the order the search yields them, then closes the search explicitly.
  std::vector<std::string> List(const std::string& pattern) const {
    std::vector<std::string> names;
    CFSFileFind find;
    for (bool ok = find.FindFile(pattern.c_str()); ok; ok = find.FindNextFile())
      names.push_back(find.GetFileName());
    find.Close();
    return names;
  }

  orvane_test::TempDir tmp_;
  const std::string dir_;
};

}  // namespace

TEST_F(CFSFileFindPc, ListsAFolderInNameOrder) {
  // The files are created out of name order, so the expected list can only come from sorting.
  Put("10.30.00-10.59.59[R][@2][0].h264", 10);
  Put("10.00.00-10.29.59[R][@1][0].h264", 10);
  Put("09.00.00-09.29.59[A][@3][0].h264", 10);
  EXPECT_EQ(List(dir_ + "/*"),
            (std::vector<std::string>{"09.00.00-09.29.59[A][@3][0].h264",
                                      "10.00.00-10.29.59[R][@1][0].h264",
                                      "10.30.00-10.59.59[R][@2][0].h264"}));
}

TEST_F(CFSFileFindPc, MatchesTheMaskWithFnmatch) {
  Put("a.h264", 1);
  Put("b.jpg", 1);
  Put("c.h264", 1);
  EXPECT_EQ(List(dir_ + "/*.h264"), (std::vector<std::string>{"a.h264", "c.h264"}));
  EXPECT_EQ(List(dir_ + "/b.*"), (std::vector<std::string>{"b.jpg"}));
  EXPECT_TRUE(List(dir_ + "/*.avi").empty());
}

TEST_F(CFSFileFindPc, EntryFields) {
  Put("big", 3 * 1024 * 1024 + 5);
  ::mkdir((dir_ + "/sub").c_str(), 0755);
  Put(".hidden", 1);
  Put("ro", 2);
  ::chmod((dir_ + "/ro").c_str(), 0444);
  // Only the modification time of "big" is changed; no field checked below depends on it.
  struct utimbuf t = {1400000000, 1400000000};
  ::utime((dir_ + "/big").c_str(), &t);

  CFSFileFind find;
  ASSERT_TRUE(find.FindFile((dir_ + "/big").c_str()));
  EXPECT_EQ(find.GetFileName(), "big");
  EXPECT_EQ(find.GetRoot(), dir_ + "/");
  // 3 MiB + 5 bytes gives 3072 KB, so the 5 extra bytes are dropped.
  EXPECT_EQ(find.GetLengthKB(), 3u * 1024);
  EXPECT_TRUE(find.IsNormal());
  EXPECT_FALSE(find.IsDirectory());
  EXPECT_FALSE(find.IsReadOnly());
  EXPECT_FALSE(find.IsHidden());
  // A pattern naming exactly one file yields that file and nothing more.
  EXPECT_FALSE(find.FindNextFile());

  ASSERT_TRUE(find.FindFile((dir_ + "/sub").c_str()));  // closes the previous search
  EXPECT_TRUE(find.IsDirectory());
  EXPECT_FALSE(find.IsNormal());
  EXPECT_EQ(find.GetLengthKB(), 0u);
  ASSERT_TRUE(find.FindFile((dir_ + "/.hidden").c_str()));
  EXPECT_TRUE(find.IsHidden());
  ASSERT_TRUE(find.FindFile((dir_ + "/ro").c_str()));
  EXPECT_TRUE(find.IsReadOnly());
  find.Close();
}

TEST_F(CFSFileFindPc, LeavesOutDotEntries) {
  Put("only", 1);
  EXPECT_EQ(List(dir_ + "/*"), (std::vector<std::string>{"only"}));
}

TEST_F(CFSFileFindPc, NothingFound) {
  CFSFileFind find;
  EXPECT_FALSE(find.FindFile((dir_ + "/*").c_str()));  // empty folder
  EXPECT_FALSE(find.FindNextFile());
  EXPECT_FALSE(find.FindFile((dir_ + "/missing/*").c_str()));
  // The root is taken from the pattern even when the folder does not exist.
  EXPECT_EQ(find.GetRoot(), dir_ + "/missing/");
  find.Close();  // harmless without a search
}

TEST_F(CFSFileFindPc, PatternWithoutFolderSearchesTheCurrentFolder) {
  Put("cwd-entry", 1);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  CFSFileFind find;
  // The results are copied and the search closed before the folder is restored, so a failed
  // assertion cannot leave the process in the temp folder.
  bool found = find.FindFile("cwd-*");
  std::string name = find.GetFileName();
  std::string root = find.GetRoot();
  find.Close();
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(name, "cwd-entry");
  EXPECT_EQ(root, "");
}

TEST_F(CFSFileFindPc, LongNamesAreCutTo107Characters) {
  std::string name(200, 'L');
  Put(name, 1);
  CFSFileFind find;
  ASSERT_TRUE(find.FindFile((dir_ + "/L*").c_str()));
  // A 200-character name comes back as its first 107 characters.
  EXPECT_EQ(find.GetFileName(), std::string(107, 'L'));
}

TEST(CFSFileFindHandles, StaleAndUnknownHandlesAreRefused) {
  FsFindData entry = {};
  // Handles that no findfirst returned are refused with -1 by both findnext and findclose.
  EXPECT_EQ(default_findnext(12345, &entry), -1);
  EXPECT_EQ(default_findclose(12345), -1);
  EXPECT_EQ(default_findclose(-1), -1);
}

namespace {

// A table that counts its searches, to watch CFSFileFind's life cycle.
int g_open_searches = 0;
// g_open_searches counts searches opened minus searches closed. g_next_calls counts every findnext
// given the right handle.
int g_next_calls = 0;

intptr_t count_findfirst(const char*, FsFindData* entry) {
  fs_find_data_set_name(entry, "first");
  ++g_open_searches;
  // Every search succeeds and gets handle 7, which the other two functions require.
  return 7;
}
int count_findnext(intptr_t handle, FsFindData* entry) {
  if (handle != 7) return -1;
  ++g_next_calls;
  fs_find_data_set_name(entry, "next");
  // Calls 1 and 2 yield an entry; call 3 and later report the end.
  return g_next_calls < 3 ? 0 : -1;
}
int count_findclose(intptr_t handle) {
  if (handle != 7) return -1;
  --g_open_searches;
  return 0;
}

FileOps CountingOps() {
  // Starts from the default table so that only the three search entries differ.
  FileOps ops = default_fs_ops;
  ops.findfirst = count_findfirst;
  ops.findnext = count_findnext;
  ops.findclose = count_findclose;
  return ops;
}

class CFSFileFindLife : public ::testing::Test {
 protected:
  void SetUp() override {
    g_open_searches = 0;
    g_next_calls = 0;
    // Static, because mount_ops keeps the pointer to the table after SetUp returns.
    static const FileOps ops = CountingOps();
    mount_ops("/count", &ops);
  }
  void TearDown() override { mount_ops("/count", nullptr); }
};

}  // namespace

TEST_F(CFSFileFindLife, DestructorClosesAnOpenSearch) {
  {
    CFSFileFind find;
    ASSERT_TRUE(find.FindFile("/count/x/*"));
    EXPECT_EQ(g_open_searches, 1);
  }
  EXPECT_EQ(g_open_searches, 0);
}

TEST_F(CFSFileFindLife, CloseEndsTheSearchOnce) {
  CFSFileFind find;
  ASSERT_TRUE(find.FindFile("/count/x/*"));
  find.Close();
  find.Close();
  EXPECT_EQ(g_open_searches, 0);
  // After Close the search is gone, so FindNextFile fails without reaching the table and
  // g_next_calls stays 0.
  EXPECT_FALSE(find.FindNextFile());  // no search: the table is not called
  EXPECT_EQ(g_next_calls, 0);
}

TEST_F(CFSFileFindLife, ANewSearchClosesTheRunningOne) {
  CFSFileFind find;
  ASSERT_TRUE(find.FindFile("/count/x/*"));
  ASSERT_TRUE(find.FindFile("/count/y/*"));
  // Two FindFile calls but one open search: the first search was closed before the second opened.
  EXPECT_EQ(g_open_searches, 1);
}

TEST_F(CFSFileFindLife, TheRootIsCopiedBeforeEachCall) {
  CFSFileFind find;
  ASSERT_TRUE(find.FindFile("/count/x/*"));
  EXPECT_EQ(find.GetFileName(), "first");
  EXPECT_EQ(find.GetRoot(), "/count/x/");
  ASSERT_TRUE(find.FindNextFile());
  EXPECT_EQ(find.GetFileName(), "next");
  ASSERT_TRUE(find.FindNextFile());
  // The third FindNextFile is count_findnext's third call, which reports the end.
  EXPECT_FALSE(find.FindNextFile());
}
