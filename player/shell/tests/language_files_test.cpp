// The program's own language files: complete for every key the program
// looks up, the same keys in every language, UTF-8 throughout.
#include <QRegularExpression>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile/profile.h"

namespace fs = std::filesystem;

namespace {

const std::string kSource = ORVANE_SOURCE_DIR;
const char* const kLanguages[] = {"English", "SimpChinese", "TradChinese"};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// key -> value of the String section (the files keep one entry a line).
std::map<std::string, std::string> stringSection(const std::string& language) {
  std::map<std::string, std::string> entries;
  std::istringstream in(readFile(kSource + "/player/Language/" + language + ".lang"));
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line;
      continue;
    }
    const size_t eq = line.find('=');
    if (section == "[String]" && eq != std::string::npos) entries[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return entries;
}

// Every key the program passes to the lookup as a literal, in every form
// the sources call it: the shared lookups (TrKey, Translate, TranslateQ),
// the windows' own short forms (tr_, T, tr), the literal bare or wrapped
// in QStringLiteral, QString or std::string.
std::set<std::string> keysInSources() {
  std::set<std::string> keys;
  static const QRegularExpression call(
      R"re(\b(TrKey|Translate|TranslateQ|tr_|T|tr)\(\s*(?:(?:QStringLiteral|QString|std::string)\(\s*)?"([^"]+)")re");
  for (const char* dir : {"player", "skin"}) {
    if (!fs::exists(kSource + "/" + dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/" + dir)) {
      const std::string path = e.path().string();
      if (!e.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
      if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
      const std::string text = readFile(e.path());
      for (auto it = call.globalMatch(QString::fromStdString(text)); it.hasNext();) {
        const QString key = it.next().captured(2);
        if (!key.trimmed().isEmpty()) keys.insert(key.toStdString());  // a blank shows itself
      }
    }
  }
  return keys;
}

}  // namespace

TEST(LanguageFiles, EveryKeyTheProgramUsesHasATextInEveryLanguage) {
  // The keys of the program's windows, dialogs, menus and messages,
  // including those that reach the lookup through dialog captions.
  const char* const keys[] = {
      // main window
      "Orvane", "Setting", "SelectLanguage", "Exit", "Help", "Window", "CloseWindow", "CloseAllWindow", "Audio",
      "LocalRecord", "Snapshot", "DigitalZoom", "WndSpliter", "FourSpliter", "6WndSpliter", "SixSpliter_1",
      "SixSpliter_2", "9WndSpliter", "NineSpliter_1", "NineSpliter_2", "NineSpliter_3", "Pause", "SingleFrame",
      "Prompt", "SnapshotFail", "Play",
      // language and restart
      "Language_SC", "Language_TC", "Language_EN", "OK", "Cancel", "Tips", "RestartNow?", "SaveSettingFailed",
      // folders
      "Selectfolder", "SelectTargetPath", "FilePath", "FileFormat", "PathTooLong",
      // passwords and login
      "ModifyPwd", "OldPassword", "NewPassword", "ConfirmPassword", "OldPasswordError", "NewPasswordNotSame",
      "Login", "Username", "Password", "EnablePassword", "UserNotNull", "UserNotExisted", "PasswdError",
      "PasswordCannotVerify", "PasswordSaveFailed",
      // control strip and skin
      "Stop", "Back", "Fast", "BFast", "Slow", "NextFrame", "Loading", "PlayBack.LoadImageFail",
      // recordings panel, cut, copy, conversion
      "CopyTo", "SyncPlay", "CutTo", "StartTime", "EndTime", "SavePath", "Browse", "CopyProcess", "Status",
      "Converting", "TimeError", "Cut Pos", "Find Start Pos", "Cut Finish", "CutSuccess", "CutFailed",
      "ConvertSuccess", "ConvertFailed", "Translate.NoVideoFile", "Translate.AnalyFail",
      "Translate.AudioNotSupport", "Translate.TranslateFail", "Translate.TranslateSuccess",
  };
  std::set<std::string> wanted(std::begin(keys), std::end(keys));
  const std::set<std::string> used = keysInSources();
  // One key of each call form, so a form the scan stops finding fails here.
  for (const char* key : {"SaveSettingFailed", "Help", "Loading", "Cut Pos", "Play"})
    EXPECT_TRUE(used.count(key)) << key << ": the source scan misses its call form";
  wanted.insert(used.begin(), used.end());

  const auto english = stringSection("English");
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const auto entries = stringSection(language);
    for (const std::string& key : wanted) {
      auto it = entries.find(key);
      ASSERT_NE(it, entries.end()) << key;
      EXPECT_FALSE(it->second.empty()) << key;
    }
    // No language has a key the others lack.
    std::set<std::string> have, englishKeys;
    for (const auto& [k, v] : entries) have.insert(k);
    for (const auto& [k, v] : english) englishKeys.insert(k);
    EXPECT_EQ(have, englishKeys);
  }
}

TEST(LanguageFiles, FilesAreUtf8AndReadThroughTheProfileLayer) {
  for (const char* language : kLanguages) {
    const std::string path = kSource + "/player/Language/" + language + ".lang";
    const std::string bytes = readFile(path);
    EXPECT_EQ(QString::fromUtf8(bytes.data(), int(bytes.size())).toUtf8().toStdString(), bytes) << language;
    EXPECT_NE(profile::GetProfileInt("Info", "LanguageID", 0, path), 0) << language;
    EXPECT_EQ(profile::GetProfileString("String", "Language_EN", "", 300, path), "English") << language;
  }
  EXPECT_EQ(profile::GetProfileString("String", "Tips", "", 300, kSource + "/player/Language/SimpChinese.lang"),
            "重启");
}

TEST(DefaultConfig, HoldsEveryKeyTheProgramReads) {
  const std::string path = kSource + "/player/Config.ini";
  struct Key {
    const char* section;
    const char* key;
    const char* value;
  } keys[] = {
      {"themes", "Solution", "English"},  {"SavePicTo", "SavePath", ""},  {"CutTo", "CutPath", ""},
      {"CopyTo", "CopyPath", ""},         {"SystemLogin_Info", "UserName", "admin"},
      {"SystemLogin_Info", "Check", "0"}, {"SystemLogin_Info", "Password", ""},
  };
  const std::string text = readFile(path);
  for (const Key& k : keys) {
    EXPECT_EQ(profile::GetProfileString(k.section, k.key, "<missing>", 300, path), k.value) << k.key;
    EXPECT_NE(text.find(std::string("\n") + k.key + "="), std::string::npos) << k.key;
  }
}
