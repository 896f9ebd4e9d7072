// CFSFile over PC files in a temporary folder (the default operations).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "recfs/mount/fs_file.h"
#include "recfs/mount/mount_table.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

// Each test gets a fresh temporary folder in dir_, and Path maps a bare name into it. Put and Get
// write and read whole files with standard streams, in binary mode, so CFSFile's results are
// checked against bytes it did not handle itself.
class CFSFilePc : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.file(name); }

  static void Put(const std::string& path, const std::string& bytes) {
    // The unnamed ofstream is flushed and closed at the end of this statement, so the bytes are on
    // disk before the test's next line opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  orvane_test::TempDir dir_;
};

}  // namespace

// Reads move the position forward: 4 bytes leave it at 4, a request for 16 then gets only the 6
// bytes left, and a read at end of file answers 0. A write on a read-only open answers 0 bytes.
TEST_F(CFSFilePc, ReadsAnExistingFile) {
  Put(Path("a.bin"), "0123456789");
  CFSFile f;
  EXPECT_FALSE(f.IsOpen());
  ASSERT_TRUE(f.Open(Path("a.bin").c_str(), CFSFile::modeRead));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_STREQ(f.GetFilePath(), Path("a.bin").c_str());
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(f.GetPosition(), 4u);
  EXPECT_EQ(f.Read(buf, 16), 6u);
  EXPECT_EQ(f.Read(buf, 16), 0u);
  EXPECT_EQ(f.Write("x", 1), 0u);  // opened for reading only
  f.Close();
  EXPECT_FALSE(f.IsOpen());
}

// open_fd_count counts the descriptors open on the path. It stays at 1 after the second Open, so
// Open releases the earlier handle. It drops to 0 when the scope ends, so the destructor closes
// the file.
TEST_F(CFSFilePc, CloseAndDestructorReleaseTheFile) {
  Put(Path("fd"), "x");
  {
    CFSFile f;
    ASSERT_TRUE(f.Open(Path("fd").c_str(), CFSFile::modeRead));
    EXPECT_EQ(orvane_test::open_fd_count(Path("fd")), 1);
    ASSERT_TRUE(f.Open(Path("fd").c_str(), CFSFile::modeRead));  // reopening closes first
    EXPECT_EQ(orvane_test::open_fd_count(Path("fd")), 1);
  }
  EXPECT_EQ(orvane_test::open_fd_count(Path("fd")), 0);
}

// Nothing opens a missing file unless create is asked for, and create still fails when the folder
// is missing. After each failure the object stays closed.
TEST_F(CFSFilePc, MissingFileStaysClosed) {
  CFSFile f;
  EXPECT_FALSE(f.Open(Path("missing").c_str(), CFSFile::modeRead));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.Open(Path("missing").c_str(), CFSFile::modeWrite));
  EXPECT_FALSE(f.Open(Path("missing").c_str(), CFSFile::modeReadWrite));
  EXPECT_FALSE(f.Open(Path("nofolder/x").c_str(), CFSFile::modeWrite | CFSFile::modeCreate));
}

TEST_F(CFSFilePc, CreateMakesAFileOfTheUsersModeAndTruncates) {
  Put(Path("old"), "old contents");
  CFSFile f;
  // The mask is set only around the Open and restored right after, so the expected 0644 below
  // follows from 0666 with 022 removed, whatever mask the test process had.
  const mode_t mask = ::umask(022);
  const bool opened = f.Open(Path("new").c_str(), CFSFile::modeWrite | CFSFile::modeCreate);
  ::umask(mask);
  ASSERT_TRUE(opened);
  EXPECT_EQ(f.Write("abc", 3), 3u);
  f.Close();
  EXPECT_EQ(Get(Path("new")), "abc");
  struct stat st;
  ASSERT_EQ(::stat(Path("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // 0666 less the umask

  // Write with create on an existing file truncates it: the 12 bytes of "old contents" become just
  // "xy".
  ASSERT_TRUE(f.Open(Path("old").c_str(), CFSFile::modeWrite | CFSFile::modeCreate));
  EXPECT_EQ(f.Write("xy", 2), 2u);
  f.Close();
  EXPECT_EQ(Get(Path("old")), "xy");
}

TEST_F(CFSFilePc, ReadWriteCreateKeepAppendsToAnExistingFile) {
  Put(Path("log"), "first;");
  CFSFile f;
  const unsigned flags = 0x3002;  // read and write, create, keep
  ASSERT_EQ(flags, CFSFile::modeReadWrite | CFSFile::modeCreate | CFSFile::modeNoTruncate);
  ASSERT_TRUE(f.Open(Path("log").c_str(), flags));
  // Length 6 shows the existing contents were kept, not truncated. The string written next lands
  // after them.
  EXPECT_EQ(f.GetLength(), 6u);
  EXPECT_EQ(f.WriteString("second;"), 0);
  f.Close();
  EXPECT_EQ(Get(Path("log")), "first;second;");
  // And a missing one is created.
  ASSERT_TRUE(f.Open(Path("fresh").c_str(), flags));
  EXPECT_EQ(f.Write("z", 1), 1u);
  f.Close();
  EXPECT_EQ(Get(Path("fresh")), "z");
}

// Plain read-write neither truncates nor appends: "XY" overwrites the first two bytes in place,
// and reading back from 0 gives all six bytes as "XYcdef".
TEST_F(CFSFilePc, ReadWriteWithoutCreateKeepsTheContents) {
  Put(Path("data"), "abcdef");
  CFSFile f;
  ASSERT_TRUE(f.Open(Path("data").c_str(), CFSFile::modeReadWrite));
  EXPECT_EQ(f.Write("XY", 2), 2u);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(f.Seek(0, 0), 0u);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 8), 6u);
  EXPECT_EQ(std::string(buf, 6), "XYcdef");
}

// With keep, write access starts after the old bytes: "123" plus "45" gives "12345".
TEST_F(CFSFilePc, WriteWithKeepAppends) {
  Put(Path("w"), "123");
  CFSFile f;
  ASSERT_TRUE(f.Open(Path("w").c_str(), CFSFile::modeWrite | CFSFile::modeNoTruncate));
  EXPECT_EQ(f.Write("45", 2), 2u);
  f.Close();
  EXPECT_EQ(Get(Path("w")), "12345");
}

// Create with read-only access leaves the file as it was, so its 8 bytes remain.
TEST_F(CFSFilePc, ReadOnlyCreateNeverTruncates) {
  Put(Path("keep"), "contents");
  CFSFile f;
  ASSERT_TRUE(f.Open(Path("keep").c_str(), CFSFile::modeRead | CFSFile::modeCreate));
  EXPECT_EQ(f.GetLength(), 8u);
}

// Origins 0, 1 and 2 count from the start, the current position and the end: 100, then 100+50=150,
// then 1000-10=990. A failed seek also answers 0, so the answer alone cannot tell a failure from a
// seek to the start.
TEST_F(CFSFilePc, SeekAnswersThePosition) {
  Put(Path("s"), std::string(1000, 'x'));
  CFSFile f;
  ASSERT_TRUE(f.Open(Path("s").c_str(), CFSFile::modeRead));
  EXPECT_EQ(f.Seek(100, 0), 100u);
  EXPECT_EQ(f.Seek(50, 1), 150u);
  EXPECT_EQ(f.Seek(-10, 2), 990u);
  EXPECT_EQ(f.Seek(0, 0), 0u);     // succeeds, and answers 0
  EXPECT_EQ(f.Seek(-5, 0), 0u);    // fails: 0
  EXPECT_EQ(f.Seek(20, 7), 20u);   // an unknown origin counts as the start
  EXPECT_EQ(f.GetPosition(), 20u);
}

// GetLength returns the position to where it was, 123 both before and after.
TEST_F(CFSFilePc, GetLengthLeavesThePosition) {
  Put(Path("l"), std::string(4096, 'y'));
  CFSFile f;
  ASSERT_TRUE(f.Open(Path("l").c_str(), CFSFile::modeRead));
  f.Seek(123, 0);
  EXPECT_EQ(f.GetLength(), 4096u);
  EXPECT_EQ(f.GetPosition(), 123u);
  Put(Path("empty"), "");
  ASSERT_TRUE(f.Open(Path("empty").c_str(), CFSFile::modeRead));  // closes "l"
  EXPECT_EQ(f.GetLength(), 0u);
}

// ReadString keeps each line's trailing newline and answers null once no line is left.
TEST_F(CFSFilePc, ReadAndWriteStrings) {
  Put(Path("t.txt"), "line one\nline two\n");
  CFSFile f;
  ASSERT_TRUE(f.Open(Path("t.txt").c_str(), CFSFile::modeRead));
  char buf[64];
  ASSERT_NE(f.ReadString(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "line one\n");
  ASSERT_NE(f.ReadString(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "line two\n");
  EXPECT_EQ(f.ReadString(buf, sizeof buf), nullptr);
}

// A never-opened object answers 0, null or an empty path from every call, and Close on it does
// nothing.
TEST_F(CFSFilePc, ClosedObjectAnswersZero) {
  CFSFile f;
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), 0u);
  EXPECT_EQ(f.Write("a", 1), 0u);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(f.Seek(1, 0), 0u);
  EXPECT_EQ(f.GetPosition(), 0u);
  EXPECT_EQ(f.GetLength(), 0u);
  EXPECT_EQ(f.ReadString(buf, 4), nullptr);
  EXPECT_EQ(f.WriteString("a"), 0);
  EXPECT_STREQ(f.GetFilePath(), "");
  f.Close();  // harmless
}

TEST_F(CFSFilePc, PathsOf260CharactersOrMoreAreRefused) {
  // A path of exactly 259 characters opens; one of 260 is refused, not cut
  // to an existing shorter name.
  std::string base = Path("");
  // The filler is sized so that the folder prefix plus the filler comes to exactly 259 characters,
  // whatever the temporary folder's length.
  std::string name259(259 - base.size(), 'n');
  std::string p259 = base + name259;
  ASSERT_EQ(p259.size(), 259u);
  Put(p259, "ok");
  CFSFile f;
  ASSERT_TRUE(f.Open(p259.c_str(), CFSFile::modeRead));
  EXPECT_STREQ(f.GetFilePath(), p259.c_str());
  std::string p260 = p259 + "x";
  Put(p260, "also exists");
  // p260 exists on disk, so this failure comes from the length limit alone. GetFilePath is emptied
  // along with the failed open.
  EXPECT_FALSE(f.Open(p260.c_str(), CFSFile::modeRead));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_STREQ(f.GetFilePath(), "");
  EXPECT_FALSE(f.Open((p260 + "yyyy").c_str(), CFSFile::modeWrite | CFSFile::modeCreate));
  // access failing shows that the refused create made no file.
  EXPECT_NE(::access((p260 + "yyyy").c_str(), F_OK), 0);
}

TEST_F(CFSFilePc, AccessValuesAboveTwoAreRefused) {
  Put(Path("a"), "x");
  CFSFile f;
  // An access value of 3 is refused even though the file exists, and so is a null path.
  EXPECT_FALSE(f.Open(Path("a").c_str(), 3));
  EXPECT_FALSE(f.Open(nullptr, CFSFile::modeRead));
}

TEST_F(CFSFilePc, ReadAllKeepsTheWholeFile) {
  Put(Path("all"), "whole file");
  CFSFile f;
  // ReadAll loads the whole file into a buffer the object keeps and leaves the file closed.
  // GetLength then answers from that buffer. An empty file and a missing file both give null.
  const uint8_t* data = f.ReadAll(Path("all").c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 10), "whole file");
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.GetLength(), 10u);  // answered from the held buffer
  f.FreeBuffer();
  Put(Path("none"), "");
  EXPECT_EQ(f.ReadAll(Path("none").c_str()), nullptr);
  EXPECT_EQ(f.ReadAll(Path("missing").c_str()), nullptr);
}

TEST_F(CFSFilePc, MntPathsThatAreNotRecorderPathsArePcFiles) {
  // With a recorder mount registered, only "/mnt/ide" + letter + digit
  // paths reach it; /mnt/usb/... and the like stay PC files.
  static FileOps refuse_all = default_fs_ops;
  refuse_all.fopen = [](const char*, const char*) -> void* { return nullptr; };
  mount_ops("/mnt", &refuse_all);
  CFSFile f;
  EXPECT_FALSE(f.Open("/mnt/idea0/2014-05-19/001/10.00.00-10.29.59[R][@1][0].h264",
                      CFSFile::modeRead));
  EXPECT_EQ(lookup_mount_ops("/mnt/usb/video.h264"), &default_fs_ops);
  Put(Path("pc"), "pc");
  EXPECT_TRUE(f.Open(Path("pc").c_str(), CFSFile::modeRead));
  // Registering null for /mnt removes the mount again, so later tests see default routing.
  mount_ops("/mnt", nullptr);
}
