// The path, text and folder helpers: file names, folders and extensions,
// trimming, UTF-8 characters (a lead byte at the end never steps past it),
// tokens with sized targets, and delete_directory's refusals and links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "skin/path_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using orvane_test::write_text;

TEST(PathHelpers, FileNameFolderAndExtension) {
  const std::string longDir(990, 'd');
  struct Case {
    std::string path;
    std::string name, bareName, dir, ext;
  };
  const Case cases[] = {
      {"skins/blue/top.bmp", "top.bmp", "top", "skins/blue/", ".bmp"},
      {"C:\\skins\\top.bmp", "top.bmp", "top", "C:\\skins\\", ".bmp"},
      {"mixed\\a/b\\c.tar.gz", "c.tar.gz", "c", "mixed\\a/b\\", ".gz"},
      // A bare name has no folder; the only dot may sit in a folder name.
      {"top.bmp", "top.bmp", "top", "", ".bmp"},
      {"skin.d/top", "top", "top", "skin.d/", ".d/top"},
      {"dir/", "", "", "dir/", ""},
      {"", "", "", "", ""},
      {"/", "", "", "/", ""},
      // Long values go through whole.
      {longDir + "/btn.bmp", "btn.bmp", "btn", longDir + "/", ".bmp"},
      // UTF-8 names.
      {"皮肤/按钮.bmp", "按钮.bmp", "按钮", "皮肤/", ".bmp"},
      {"überall/ä.ö.bmp", "ä.ö.bmp", "ä", "überall/", ".bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(get_file_name(c.path, true), c.name);
    EXPECT_EQ(get_file_name(c.path, false), c.bareName);
    EXPECT_EQ(get_file_dir(c.path), c.dir);
    EXPECT_EQ(get_file_ext(c.path), c.ext);
  }
  EXPECT_EQ(skin_file_beside("/skins/a.ini", longDir + "\\x\\top.bmp"), "/skins/top.bmp");
  EXPECT_EQ(skin_file_beside("a.ini", "top.bmp"), "top.bmp");
  EXPECT_EQ(skin_file_beside("/skins/a.ini", "folder/"), "");
}

TEST(PathHelpers, TrimString) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b \t\r\n", "a b"}, {"\t\n", ""}, {"", ""}, {"x", "x"}, {" 中文 ", "中文"}, {" \xC3", "\xC3"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_string(in), out) << in;
}

TEST(PathHelpers, Utf8Characters) {
  struct Case {
    std::string text;
    std::vector<mb_char> chars;  // in order, each followed by its step
    std::vector<size_t> steps;
  };
  const Case cases[] = {
      {"ab", {'a', 'b'}, {1, 1}},
      {"é中😀", {0xE9, 0x4E2D, 0x1F600}, {2, 3, 4}},
      // A lead byte just before the end is one byte of its own.
      {"ab\xC3", {'a', 'b', kMbRawByteBase + 0xC3}, {1, 1, 1}},
      {"\xE4\xB8", {kMbRawByteBase + 0xE4, kMbRawByteBase + 0xB8}, {1, 1}},
      {"\xF0\x9F\x98", {kMbRawByteBase + 0xF0, kMbRawByteBase + 0x9F, kMbRawByteBase + 0x98}, {1, 1, 1}},
      // A stray continuation byte, an overlong form, a surrogate.
      {"\x80x", {kMbRawByteBase + 0x80, 'x'}, {1, 1}},
      {"\xC0\x80", {kMbRawByteBase + 0xC0, kMbRawByteBase + 0x80}, {1, 1}},
      {"\xED\xA0\x80", {kMbRawByteBase + 0xED, kMbRawByteBase + 0xA0, kMbRawByteBase + 0x80}, {1, 1, 1}},
      // NUL ends the text.
      {std::string("a\0b", 3), {'a'}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    size_t pos = 0;
    std::string copy;
    for (size_t i = 0; i < c.chars.size(); ++i) {
      EXPECT_EQ(mb_peek_char(c.text, pos), c.chars[i]);
      const size_t before = pos;
      EXPECT_EQ(mb_next_char(c.text, &pos), c.chars[i]);
      EXPECT_EQ(pos - before, c.steps[i]);
      EXPECT_EQ(mb_put_char(&copy, c.chars[i]), c.steps[i]);
    }
    // At the end: 0, and the position stays.
    const size_t end = pos;
    EXPECT_EQ(mb_next_char(c.text, &pos), 0u);
    EXPECT_EQ(pos, end);
    EXPECT_EQ(mb_peek_char(c.text, pos + 5), 0u);
    // Characters written back give the same bytes.
    EXPECT_EQ(copy, c.text.substr(0, end));
    EXPECT_EQ(mb_char_count(c.text), c.chars.size());
  }
  EXPECT_EQ(mb_next_char("abc", nullptr), 0u);
  std::string out;
  EXPECT_EQ(mb_put_char(&out, 0), 0u);
  EXPECT_EQ(mb_put_char(&out, 0x110000), 0u);
  EXPECT_EQ(mb_put_char(&out, 0xD800), 0u);
  EXPECT_EQ(mb_put_char(nullptr, 'a'), 0u);
  EXPECT_TRUE(out.empty());
}

TEST(PathHelpers, AppendCharStaysWithinItsSize) {
  std::string text = "ab";
  EXPECT_EQ(mb_append_char(&text, 0x4E2D, 4), 2u);  // three more bytes do not fit in 4
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(mb_append_char(&text, 0x4E2D, 5), 3u);
  EXPECT_EQ(text, "ab中");
  EXPECT_EQ(mb_append_char(&text, 'c', 5), 3u);
  EXPECT_EQ(mb_append_char(&text, 'c', std::string::npos), 4u);
  EXPECT_EQ(text, "ab中c");
  // A text already longer than the size takes nothing.
  EXPECT_EQ(mb_append_char(&text, 'd', 2), 4u);
  EXPECT_EQ(mb_append_char(nullptr, 'd', 9), 0u);
}

TEST(PathHelpers, Tokens) {
  struct Case {
    std::string source;
    size_t pos;
    std::string delims;
    size_t maxBytes;
    std::string token;
    size_t next;
  };
  const std::string longValue(999, 'v');
  const Case cases[] = {
      {"255 0 255", 0, "", std::string::npos, "255", 4},
      {"255 0 255", 4, "", std::string::npos, "0", 6},
      {"255 0 255", 6, "", std::string::npos, "255", 9},
      {"255 0 255", 9, "", std::string::npos, "", 9},
      // A leading blank or two delimiters in a row give an empty token.
      {" 1 2", 0, "", std::string::npos, "", 1},
      {"1\t\t2", 2, "", std::string::npos, "", 3},
      {"a , b", 0, ",", std::string::npos, "a", 3},
      {"x;y", 0, "", std::string::npos, "x;y", 3},
      // Delimiters may be UTF-8 characters; tokens keep theirs whole.
      {"红、绿、蓝", 0, "、", std::string::npos, "红", 6},
      {"红、绿、蓝", 6, "、", std::string::npos, "绿", 12},
      // The target's size cuts at whole characters; the rest of the token
      // is skipped.
      {"中文字 next", 0, "", 4, "中", 10},
      {"中文字 next", 0, "", 2, "", 10},
      {longValue + " x", 0, "", 255, longValue.substr(0, 255), 1000},
      {longValue, 0, "", std::string::npos, longValue, 999},
      // A lead byte at the end is copied and the position stops at the end.
      {"ab\xC3", 0, "", std::string::npos, "ab\xC3", 3},
      {"ab \xE4", 3, "", std::string::npos, "\xE4", 4},
      // A position past the end stays at the end.
      {"abc", 10, "", std::string::npos, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.source.substr(0, 20)) + " at " + std::to_string(c.pos));
    std::string token = "old";
    EXPECT_EQ(get_token(c.source, c.pos, &token, c.delims, c.maxBytes), c.next);
    EXPECT_EQ(token, c.token);
  }
  EXPECT_EQ(get_token("a b", 0, nullptr), 2u);
}

// ---- delete_directory ----

TEST(DeleteDirectory, RefusesEmptyAndLinkedPathsAndKeepsLinkedFolders) {
  orvane_test::TempDir tmp;
  const std::string victim = tmp.file("victim"), outside = tmp.file("outside");
  write_text(victim + "/a.txt", "a");
  write_text(victim + "/sub/deeper/b.txt", "b");
  write_text(outside + "/keep.txt", "keep");
  write_text(outside + "/nested/keep2.txt", "keep");
  fs::create_directory_symlink(outside, victim + "/link-to-outside");
  fs::create_directory_symlink(outside, victim + "/sub/deeper/link2");
  fs::create_symlink(outside + "/keep.txt", victim + "/file-link");
  fs::create_symlink(tmp.file("nowhere"), victim + "/dangling");

  EXPECT_FALSE(delete_directory(""));
  EXPECT_FALSE(delete_directory(tmp.file("missing")));
  EXPECT_FALSE(delete_directory(victim + "/a.txt"));  // not a folder

  // A path that is itself a link is refused, also written with a slash.
  fs::create_directory_symlink(outside, tmp.file("alias"));
  EXPECT_FALSE(delete_directory(tmp.file("alias")));
  EXPECT_FALSE(delete_directory(tmp.file("alias") + "/"));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

  EXPECT_TRUE(delete_directory(victim + "/"));
  EXPECT_TRUE(fs::is_directory(victim));
  EXPECT_TRUE(fs::is_empty(victim));
  // The links went, what they pointed to stays.
  EXPECT_EQ(orvane_test::read_text(outside + "/keep.txt"), "keep");
  EXPECT_EQ(orvane_test::read_text(outside + "/nested/keep2.txt"), "keep");
  EXPECT_TRUE(delete_directory(victim));  // an empty folder: nothing to do
}

// The root folder is refused.  The call runs in a child process that the
// kernel forbids to delete anything outside one canary folder, so that a
// regression here cannot harm the machine; the canary shows whether the
// walk started.
int LandlockAbi() {
  return static_cast<int>(syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

TEST(DeleteDirectory, RefusesTheRootFolder) {
  if (LandlockAbi() < 1) GTEST_SKIP() << "the kernel has no Landlock; the root case is not run";
  orvane_test::TempDir tmp;
  write_text(tmp.file("canary/alive.txt"), "alive");
  write_text(tmp.file("guard.txt"), "guard");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ORVANE_CANARY_DIR", QString::fromStdString(tmp.file("canary")));
  env.insert("ORVANE_GUARD_FILE", QString::fromStdString(tmp.file("guard.txt")));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QString::fromLocal8Bit("/proc/self/exe"),
              {"--gtest_filter=DeleteDirectoryChild.DISABLED_RootInsideLandlock", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(child.waitForFinished(300000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  EXPECT_TRUE(fs::exists(tmp.file("canary/alive.txt")));
  EXPECT_TRUE(fs::exists(tmp.file("guard.txt")));
}

TEST(DeleteDirectoryChild, DISABLED_RootInsideLandlock) {
  const char* canary = std::getenv("ORVANE_CANARY_DIR");
  const char* guard = std::getenv("ORVANE_GUARD_FILE");
  if (canary == nullptr || guard == nullptr) GTEST_SKIP() << "run by DeleteDirectory.RefusesTheRootFolder";
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  ASSERT_GE(ruleset, 0);
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = attr.handled_access_fs;
  beneath.parent_fd = open(canary, O_PATH | O_CLOEXEC);
  ASSERT_GE(beneath.parent_fd, 0);
  ASSERT_EQ(syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0), 0);
  ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(syscall(SYS_landlock_restrict_self, ruleset, 0), 0);
  close(beneath.parent_fd);
  close(ruleset);
  // A deletion outside the canary is now refused by the kernel.
  ASSERT_EQ(unlink(guard), -1);
  ASSERT_EQ(errno, EACCES);

  for (const char* root : {"/", "//", "/.", "/../", "/tmp/..", "/./."}) {
    EXPECT_FALSE(delete_directory(root)) << root;
  }
  EXPECT_TRUE(fs::exists(std::string(canary) + "/alive.txt"));
}

}  // namespace
