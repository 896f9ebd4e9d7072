// Fixtures of the shell's dialog tests: a program directory of their own
// (with or without the language files), a fresh password key, and the UI
// seams that record messages instead of showing them.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "player/language/init_language.h"
#include "player/shell/ui_seams.h"
#include "tests/support/temp_dir.h"

namespace shell_test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A private program directory; the language of the run is loaded from it.
class ProgramDirFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramDirForTest(dir_);
    setenv("XDG_CONFIG_HOME", (dir_ + "xdg").c_str(), 1);
    loadLanguage();
  }
  void TearDown() override {
    SetProgramDirForTest("");
    CInitLanguage::ReleaseInstance();
  }
  // Copies the program's language files next to the "program".
  void installLanguageFiles() {
    std::filesystem::create_directories(dir_ + "Language");
    for (const char* name : {"English.lang", "SimpChinese.lang", "TradChinese.lang"}) {
      std::filesystem::copy_file(std::string(ORVANE_SOURCE_DIR) + "/player/Language/" + name,
                                 dir_ + "Language/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  void writeConfig(const std::string& text) { writeFile(config(), text); }
  std::string config() const { return dir_ + "Config.ini"; }
  // Loads the language named in Config.ini, as the program's start does.
  void loadLanguage() {
    CInitLanguage::ReleaseInstance();
    CInitLanguage::Instance()->SetBaseDir(dir_);
    CInitLanguage::Instance()->Load(0);
  }

  orvane_test::TempDir tmp_{"orvane-shell"};
  const std::string dir_ = tmp_.dir();
  ScopedUiSeams seams_;
};

}  // namespace shell_test
