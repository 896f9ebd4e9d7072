// The INI profile layer: reads, cuts, defaults, broken files and writes that
// keep the rest of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using orvane_test::read_text;
using orvane_test::TempDir;
using orvane_test::write_text;

// One lookup: the file's bytes, the names and default asked for, the buffer size, and the exact
// string expected back.
struct ReadCase {
  const char* name;
  std::string contents;
  const char* section;
  const char* key;
  const char* def;
  size_t size;
  std::string expected;
};

// Each case is read twice, once through the one-shot GetProfileString and once through a
// ProfileFile, so both paths must agree byte for byte.
TEST(ProfileRead, StringRulesTable) {
  // With size 300 the cut keeps size - 1 = 299 bytes of these 300.
  const std::string longValue(300, 'a');
  const ReadCase cases[] = {
      {"exact", "[themes]\nSolution=English\n", "themes", "Solution", "", 128, "English"},
      {"section and key in other case", "[THEMES]\nsolution=TradChinese\n", "Themes", "SOLUTION", "",
       128, "TradChinese"},
      {"blanks around key and value", "[ A ]\n  key \t=   two  words \t\n", "A", "key", "", 64,
       "two  words"},
      {"blanks around the asked names", "[A]\nkey=v\n", " A ", " key ", "", 64, "v"},
      {"cut to size - 1", "[String]\nLong=" + longValue + "\n", "String", "Long", "", 300,
       std::string(299, 'a')},
      {"fits exactly", "[S]\nk=abc\n", "S", "k", "", 4, "abc"},
      {"size 1 gives nothing", "[S]\nk=abc\n", "S", "k", "d", 1, ""},
      {"size 0 gives nothing", "[S]\nk=abc\n", "S", "k", "d", 0, ""},
      {"cut never splits a UTF-8 sequence", "[S]\nk=\xC3\xA9\xC3\xA9\xC3\xA9\n", "S", "k", "", 4,
       "\xC3\xA9"},
      {"missing key gives the default", "[S]\nk=v\n", "S", "other", "fallback", 64, "fallback"},
      {"missing section gives the default", "[S]\nk=v\n", "T", "k", "fallback", 64, "fallback"},
      {"the default is cut too", "[S]\n", "S", "k", "abcdef", 4, "abc"},
      {"empty value is empty, not the default", "[S]\nk=\n", "S", "k", "d", 64, ""},
      {"first of two equal keys", "[S]\nk=first\nK=second\n", "S", "k", "", 64, "first"},
      {"comment lines are skipped", "[S]\n;k=commented\n# k=too\nk=real\n", "S", "k", "", 64, "real"},
      {"line without = is skipped", "[S]\ngarbage line\nk=v\n", "S", "k", "", 64, "v"},
      {"unclosed header opens no section", "[S]\nk=1\n[T\nk2=2\n", "S", "k2", "", 64, "2"},
      {"key before any section belongs to none", "k=v\n[S]\n", "S", "k", "d", 64, "d"},
      {"CRLF lines", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "", 64, "w"},
      {"byte-order mark in front", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "", 64, "v"},
      {"no final newline", "[S]\nk=last", "S", "k", "", 64, "last"},
      {"value holding = and ;", "[S]\nk=a=b;c\n", "S", "k", "", 64, "a=b;c"},
      {"binary bytes", std::string("\x00\xff\x01[S]\x00k=v\n\xfe\xfd", 13), "S", "k", "d", 64, "d"},
  };
  // One folder and one file name for all cases: each case overwrites t.ini before it is read.
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("t.ini");
    write_text(path, c.contents);
    EXPECT_EQ(profile::GetProfileString(c.section, c.key, c.def, c.size, path), c.expected);
    profile::ProfileFile once(path);
    // Every file here is a regular file, so it loads even when it holds binary bytes or no usable
    // line.
    EXPECT_TRUE(once.IsLoaded());
    EXPECT_EQ(once.GetString(c.section, c.key, c.def, c.size), c.expected);
  }
}

// The key is written as "LanguageID" under "[Info]" and asked as "info"/"languageid", so every
// case also checks the case-blind match.
TEST(ProfileRead, IntRulesTable) {
  struct IntCase {
    const char* value;  // null: no key
    int def;
    int expected;
  } cases[] = {
      {"12", 7, 12},          {"-3", 7, -3},          {"+5", 7, 5},
      {"  42  ", 7, 42},      {"12abc", 7, 12},       {"abc", 7, 0},
      {"0x10", 7, 0},         {"", 7, 7},             {nullptr, 7, 7},
      {"-", 7, 0},            {"99999999999", 7, INT_MAX}, {"-99999999999", 7, INT_MIN},
  };
  TempDir dir;
  const std::string path = dir.file("i.ini");
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    // A null value writes the section alone, so the key is missing and the default 7 comes back,
    // as for an empty value.
    write_text(path, c.value ? std::string("[Info]\nLanguageID=") + c.value + "\n" : "[Info]\n");
    EXPECT_EQ(profile::GetProfileInt("info", "languageid", c.def, path), c.expected);
  }
}

// Three ways of having no file: a missing path, a folder (rejected because it is not a regular
// file), and an empty path, which cannot be opened.
TEST(ProfileRead, MissingOrUnreadableFileGivesDefaults) {
  TempDir dir;
  const std::string missing = dir.file("none.ini");
  EXPECT_EQ(profile::GetProfileString("S", "k", "d", 64, missing), "d");
  EXPECT_EQ(profile::GetProfileInt("S", "k", 100, missing), 100);
  EXPECT_FALSE(profile::ProfileFile(missing).IsLoaded());

  // A folder where the file should be cannot be read as one.
  const std::string folder = dir.file("Config.ini");
  // The folder is named like the real settings file, so a lookup by that name must still fall back
  // to the defaults.
  fs::create_directory(folder);
  EXPECT_EQ(profile::GetProfileString("S", "k", "d", 64, folder), "d");
  EXPECT_EQ(profile::GetProfileInt("S", "k", 3, folder), 3);
  EXPECT_FALSE(profile::ProfileFile(folder).IsLoaded());

  EXPECT_EQ(profile::GetProfileString("S", "k", "d", 64, ""), "d");
}

// A damaged file with NUL bytes: the lines after them are read, so a value
// written there reads back (found by fuzzing: the write reported success and
// the read gave the default).
TEST(ProfileRead, NulBytesDoNotHideTheRestOfTheFile) {
  // The contents hold NUL bytes, so the string is built with its length of 50 bytes; without it
  // the text would stop at the first NUL.
  TempDir dir;
  const std::string path = dir.file("Config.ini");
  write_text(path, std::string("[themes]\nSolution=English\0\0\0\n[CutTo]\nCutPath=/old\n", 50));
  // The three NULs after "English" are read as blanks and trimmed away, so the value is "English"
  // and the lines after them stay visible.
  EXPECT_EQ(profile::GetProfileString("themes", "Solution", "d", 64, path), "English");
  EXPECT_EQ(profile::GetProfileString("CutTo", "CutPath", "d", 64, path), "/old");
  // The lower-case names find "[CutTo]" and "CutPath" case-blind, and the write judges lines on
  // the same NUL-blanked copy the reader sees.
  ASSERT_TRUE(profile::WriteProfileString("cutto", "cutpath", "/new", path));
  EXPECT_EQ(profile::GetProfileString("CutTo", "CutPath", "d", 64, path), "/new");
}

TEST(ProfileRead, OnlyTheFirstByteOrderMarkIsOne) {
  TempDir dir;
  const std::string path = dir.file("Config.ini");
  // A doubled mark (a file saved twice by a careless editor): the second
  // belongs to the first line, for the reader as for the writer.
  write_text(path, "\xEF\xBB\xBF\xEF\xBB\xBF[\n\n\r\n");
  // After the first mark is dropped, the second mark and "[" form one line that neither side takes
  // as a header, so "[S]" and "k=14" are added at the end with the file's first ending, "\n".
  ASSERT_TRUE(profile::WriteProfileString("S", "k", "14", path));
  EXPECT_EQ(profile::GetProfileString("S", "k", "d", 64, path), "14");
  write_text(path, "\xEF\xBB\xBF\xEF\xBB\xBF[A]\nx=1\n");
  // The doubled mark glues itself to "[A]", so that line opens no section and "x" is not found.
  EXPECT_EQ(profile::GetProfileString("A", "x", "d", 64, path), "d");
  // The writer does not see "[A]" either, so it appends a new "[A]" section rather than changing
  // "x=1"; the read-back then finds the new one.
  ASSERT_TRUE(profile::WriteProfileString("A", "x", "2", path));
  EXPECT_EQ(profile::GetProfileString("A", "x", "d", 64, path), "2");
  write_text(path, "\xEF\xBB\xBF[A]\nx=1\n");
  // With one mark only, the mark is stripped and "[A]" is a header again, so the old value 1 is
  // read.
  EXPECT_EQ(profile::GetProfileString("A", "x", "d", 64, path), "1");
}

// One write: the file before, the entry to set, and the whole file expected after it.
struct WriteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// Each case is checked three ways: the pure text replacement, the file on disk byte for byte after
// a real write, and reading the value back.
TEST(ProfileWrite, KeepsEveryOtherByteTable) {
  const WriteCase cases[] = {
      {"replace in place", "; top\n[A]\nx = 1\n\n[B]\nk=v\n; tail\n", "B", "k", "w",
       "; top\n[A]\nx = 1\n\n[B]\nk=w\n; tail\n"},
      {"key spacing kept", "[A]\n  x =  1  \ny=2\n", "A", "x", "9", "[A]\n  x =  9\ny=2\n"},
      {"other case matches", "[themes]\nSOLUTION=English\n", "Themes", "Solution", "TradChinese",
       "[themes]\nSOLUTION=TradChinese\n"},
      {"new key after the section's last line", "[A]\nx=1\n\n[B]\nz=3\n", "A", "y", "2",
       "[A]\nx=1\ny=2\n\n[B]\nz=3\n"},
      {"new key in an empty last section without newline", "[A]\nx=1\n[B]", "B", "k", "v",
       "[A]\nx=1\n[B]\nk=v\n"},
      {"new section at the end", "[A]\nx=1\n", "SavePicTo", "SavePath", "/home/u/pics",
       "[A]\nx=1\n[SavePicTo]\nSavePath=/home/u/pics\n"},
      {"new section after a last line without newline", "[A]\nx=1", "B", "k", "v",
       "[A]\nx=1\n[B]\nk=v\n"},
      {"empty file", "", "A", "k", "v", "[A]\nk=v\n"},
      {"CRLF file gets CRLF lines", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
      {"CRLF replace", "[A]\r\nx=1\r\n[B]\r\n", "A", "x", "5", "[A]\r\nx=5\r\n[B]\r\n"},
      {"commented key is not the key", "[A]\n;k=old\n", "A", "k", "new", "[A]\n;k=old\nk=new\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2", "\xEF\xBB\xBF[A]\nk=2\n"},
      {"empty value", "[A]\nk=1\n", "A", "k", "", "[A]\nk=\n"},
      {"broken lines kept as they are", "[A\ngarbage\n[A]\n=x\nk=1\n", "A", "k", "2",
       "[A\ngarbage\n[A]\n=x\nk=2\n"},
  };
  TempDir dir;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile::ReplaceProfileValue(c.before, c.section, c.key, c.value), c.after);

    const std::string path = dir.file("w.ini");
    write_text(path, c.before);
    ASSERT_TRUE(profile::WriteProfileString(c.section, c.key, c.value, path));
    EXPECT_EQ(read_text(path), c.after);
    // Size 256 leaves every value here uncut; the default "?" differs from each value, so a
    // missing key would show, and an empty value must read as "".
    EXPECT_EQ(profile::GetProfileString(c.section, c.key, "?", 256, path), c.value);
  }
}

TEST(ProfileWrite, RefusesWhatCannotBeOneLineAndLeavesTheFile) {
  TempDir dir;
  const std::string path = dir.file("Config.ini");
  // Every refused write below must leave these bytes exactly as they are.
  const std::string before = "[SavePicTo]\nSavePath=/home/u\n";
  write_text(path, before);
  struct Bad {
    const char* section;
    const char* key;
    std::string value;
  } bad[] = {
      {"SavePicTo", "SavePath", "/tmp\n[themes]\nSolution=../x"},
      {"SavePicTo", "SavePath", "a\rb"},
      {"SavePicTo", "SavePath", std::string("a\0b", 3)},
      {"Save]PicTo", "SavePath", "x"},
      {"SavePicTo", "Save=Path", "x"},
      {"", "SavePath", "x"},
      {"SavePicTo", "  ", "x"},
      {"SavePicTo", ";SavePath", "x"},
  };
  // WriteProfileString checks the entry before it locks or touches the file, so each refusal is
  // expected from both calls.
  for (const Bad& b : bad) {
    EXPECT_FALSE(profile::IsWritableEntry(b.section, b.key, b.value));
    EXPECT_FALSE(profile::WriteProfileString(b.section, b.key, b.value, path));
  }
  EXPECT_EQ(read_text(path), before);
}

// A missing file is created with a mode from the umask; an existing file keeps its mode because
// the temporary file is given it before the rename.
TEST(ProfileWrite, CreatesNewFilesKeepsModeAndFailsWithoutAFolder) {
  TempDir dir;
  const std::string fresh = dir.file("new.ini");
  ASSERT_TRUE(profile::WriteProfileString("themes", "Solution", "English", fresh));
  EXPECT_EQ(read_text(fresh), "[themes]\nSolution=English\n");

  const std::string kept = dir.file("kept.ini");
  write_text(kept, "[A]\nk=1\n");
  // 0640 differs from what a default umask would give a new file, so a lost mode would show in the
  // check below.
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(profile::WriteProfileString("A", "k", "2", kept));
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  // Through a link the linked file changes and the link stays.
  const std::string link = dir.file("link.ini");
  // The link is resolved first, so the temporary file is made beside kept.ini and renamed over it,
  // and the link itself is left alone.
  fs::create_symlink(kept, link);
  ASSERT_TRUE(profile::WriteProfileString("A", "k", "3", link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(kept), "[A]\nk=3\n");

  // With the folder missing, stat reports ENOENT, no temporary file can be made, and the in-place
  // open fails too, so the write is false.
  EXPECT_FALSE(profile::WriteProfileString("A", "k", "v", dir.file("no/such/folder.ini")));
  const std::string folder = dir.file("folder.ini");
  fs::create_directory(folder);
  // A folder under the file's name exists but is not a regular file, so the write stops before
  // reading anything.
  EXPECT_FALSE(profile::WriteProfileString("A", "k", "v", folder));
}

// With size 4 the limit is 3 bytes, so "abcdef" gives "abc"; a text shorter than the limit is
// returned whole.
TEST(ProfileRead, CutToSizeAndParseIntArePure) {
  EXPECT_EQ(profile::CutToSize("abcdef", 4), "abc");
  EXPECT_EQ(profile::CutToSize("ab", 100), "ab");
  // A three-byte character straddling the cut is left out whole.
  EXPECT_EQ(profile::CutToSize("a\xE4\xB8\xAD" "b", 3), "a");
  // Size 5 gives limit 4, where "b" starts, so the whole three-byte character stays.
  EXPECT_EQ(profile::CutToSize("a\xE4\xB8\xAD" "b", 5), "a\xE4\xB8\xAD");
  EXPECT_EQ(profile::ParseProfileInt(" -12x"), -12);
  // 2147483648 is one above INT_MAX; the digit loop stops growing there and the result is clamped
  // to INT_MAX.
  EXPECT_EQ(profile::ParseProfileInt("2147483648"), INT_MAX);
}

}  // namespace
