// Every text the user reads comes from the language files: no Chinese text
// is written into the programs' sources (tests and the language files
// themselves aside), so that the English interface shows no Chinese.
#include <gtest/gtest.h>

#include <QString>
#include <QVector>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// CJK symbols and punctuation, CJK ideographs (with extension A) and the
// full-width forms the Chinese texts use.
bool is_chinese(uint ch) {
  return (ch >= 0x3000 && ch <= 0x303F) || (ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0x4E00 && ch <= 0x9FFF) ||
         (ch >= 0xFF00 && ch <= 0xFFEF);
}

// "path:line" of every source line holding Chinese text, below root.
std::vector<std::string> chinese_lines(const fs::path& root) {
  std::vector<std::string> found;
  for (const char* dir : {"base", "recfs", "infra", "skin", "player", "platform", "remote_control", "tools"}) {
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      const std::string path = e.path().string();
      if (!e.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        const QVector<uint> points = QString::fromUtf8(line.data(), int(line.size())).toUcs4();
        for (uint ch : points) {
          if (is_chinese(ch)) {
            found.push_back(fs::relative(e.path(), root).string() + ":" + std::to_string(n));
            break;
          }
        }
      }
    }
  }
  return found;
}

TEST(FixedTexts, NoChineseTextInTheSources) {
  const fs::path root = ORVANE_SOURCE_DIR;
  ASSERT_TRUE(fs::exists(root / "player/mainwin"));
  EXPECT_EQ(chinese_lines(root), std::vector<std::string>{});

  // The scan itself finds a line of Chinese text.
  orvane_test::TempDir tmp("orvane-fixed-texts");
  const fs::path probe = tmp.path();
  fs::create_directories(probe / "player");
  std::ofstream(probe / "player/x.cpp") << "int a;\n" << "auto t = \"\xE5\x85\xB3\xE4\xBA\x8E\";\n";
  std::ofstream(probe / "player/y.h") << "// plain\n";
  EXPECT_EQ(chinese_lines(probe), std::vector<std::string>{"player/x.cpp:2"});
}

}  // namespace
