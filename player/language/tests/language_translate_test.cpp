// The language singleton: choosing the language from Config.ini, the lookup
// rules and the translation of a dialog.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "player/language/init_language.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using orvane_test::write_text;

// A program folder with Config.ini and language files, the singleton loaded
// from it and its log lines collected.
class LanguageTest : public ::testing::Test {
 protected:
  // Releasing first gives each test a fresh singleton with no base directory or file; the sink
  // collects the log lines instead of standard error.
  void SetUp() override {
    CInitLanguage::ReleaseInstance();
    CInitLanguage::SetLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    CInitLanguage::ReleaseInstance();
    // The sink is reset after the instance is released, which restores standard error for later
    // tests.
    CInitLanguage::SetLogSink(nullptr);
  }
  void Config(const std::string& solutionLine) {
    // Config.ini holds only the [themes] section with the given line, which may name another key
    // or have an empty value.
    write_text(dir.dir() + "Config.ini", "[themes]\n" + solutionLine + "\n");
  }
  void LangFile(const std::string& name, const std::string& contents) {
    write_text(dir.dir() + "Language/" + name, contents);
  }
  CInitLanguage* Load() {
    CInitLanguage* lang = CInitLanguage::Instance();
    // This must precede Load(0), because Load reads Config.ini from the base directory.
    lang->SetBaseDir(dir.dir());
    lang->Load(0);
    return lang;
  }

  orvane_test::TempDir dir;
  std::vector<std::string> logs;
};

TEST_F(LanguageTest, TranslationRulesTable) {
  // 300 bytes, one more than kMaxTranslation, so the "Long" entry shows the cut.
  const std::string longText(300, 'x');
  Config("Solution=TradChinese");
  LangFile("TradChinese.lang",
           "[Info]\nLanguageID=101\n[String]\nPlay=PLAY-TC\nEmpty=\nTranslate.NoVideoFile=NO-VIDEO-TC\n"
           "Long=" + longText + "\nCut Pos=CUT-POS-TC\nwide=\xE4\xB8\xAD\xE6\x96\x87\n");
  CInitLanguage* lang = Load();
  ASSERT_EQ(lang->GetLanguageName(), "TradChinese");
  EXPECT_EQ(lang->GetLanguageFilePath(), dir.dir() + "Language/TradChinese.lang");

  struct Case {
    const char* key;
    std::string expected;
  } cases[] = {
      {"Play", "PLAY-TC"},
      {"play", "PLAY-TC"},  // keys match in any case
      {"Translate.NoVideoFile", "NO-VIDEO-TC"},
      {"PlayBack.LoadImageFail", "LoadImageFail"},  // dotted key without entry: its tail
      {"a.b.c", "b.c"},                             // everything after the first dot
      {"Empty", "Empty"},                           // an empty entry counts as missing
      {"Stop", "Stop"},                             // no entry: the key
      {"Long", std::string(299, 'x')},              // cut to 299
      {"Cut Pos", "CUT-POS-TC"},
      {"wide", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(lang->Translate(c.key), c.expected);
  }
  EXPECT_EQ(lang->TranslateQ("Play"), QString("PLAY-TC"));
  // A listed language with an existing file logs nothing.
  EXPECT_TRUE(logs.empty());
}

TEST_F(LanguageTest, WithoutAnyLanguageFileKeysShow) {
  // Before Load no file is used at all.
  EXPECT_EQ(CInitLanguage::Instance()->Translate("PlayBack.LoadImageFail"), "LoadImageFail");
  // No SetBaseDir yet, so the language folder is empty and the path is the bare file name.
  EXPECT_EQ(CInitLanguage::Instance()->GetLanguageFilePath(), "English.lang");  // no folder given yet

  Config("Solution=TradChinese");  // a listed language whose file is missing
  CInitLanguage* lang = Load();
  EXPECT_EQ(lang->GetLanguageName(), "TradChinese");
  EXPECT_EQ(lang->GetLanguageFilePath(), dir.dir() + "Language/TradChinese.lang");
  // The file is missing, yet Load succeeds; lookups fall back to the key and to the dotted tail.
  EXPECT_EQ(lang->Translate("Play"), "Play");
  EXPECT_EQ(lang->Translate("Translate.AnalyFail"), "AnalyFail");
}

TEST_F(LanguageTest, BrokenOrBinaryLanguageFilesGiveKeys) {
  Config("Solution=English");
  // Binary bytes with embedded NULs (the length 20 keeps them), an unclosed section header, an
  // entry outside [String], 100000 brackets and an empty file: none of them yields an entry for
  // Play.
  const std::string broken[] = {
      std::string("\x00\x01\x02\xff\xfe[String]\x00Play=X\n", 20),
      "[String\nPlay=NOT-IN-STRING\n",
      "Play=NO-SECTION\n[String\n",
      std::string(100000, '['),
      "",
  };
  for (const std::string& contents : broken) {
    LangFile("English.lang", contents);
    CInitLanguage* lang = Load();
    EXPECT_EQ(lang->Translate("Play"), "Play");
    EXPECT_EQ(lang->Translate("PlayBack.LoadImageFail"), "LoadImageFail");
    // Released each round so that the next Load starts a fresh singleton.
    CInitLanguage::ReleaseInstance();
  }
  // A language folder entry that is a folder is no file either.
  fs::remove(dir.dir() + "Language/English.lang");
  // Putting a folder in place of the file checks that it is read as no file at all.
  fs::create_directories(dir.dir() + "Language/English.lang");
  EXPECT_EQ(Load()->Translate("Play"), "Play");
  EXPECT_TRUE(logs.empty());
}

TEST_F(LanguageTest, SelectionRulesTable) {
  LangFile("English.lang", "[String]\nPlay=PLAY-EN\n");
  LangFile("TradChinese.lang", "[String]\nPlay=PLAY-TC\n");
  LangFile("SimpChinese.lang", "[String]\nPlay=PLAY-SC\n");
  // A language file outside the language folder that a crafted name could reach.
  write_text(dir.dir() + "outside.lang", "[String]\nPlay=OUTSIDE\n");
  write_text(dir.dir() + "Language/sub/English.lang", "[String]\nPlay=SUB\n");

  struct Case {
    // logLines is how many fallback lines the sink should get: one for each refused name, none for
    // an empty value or a missing key.
    const char* config;  // null: no Config.ini at all
    const char* name;
    int logLines;
  } cases[] = {
      {"Solution=TradChinese", "TradChinese", 0},
      {"Solution=SimpChinese", "SimpChinese", 0},
      {"Solution=English", "English", 0},
      {nullptr, "English", 0},
      {"Solution=", "English", 0},
      {"Other=TradChinese", "English", 0},
      {"solution = tradchinese ", "TradChinese", 0},  // case and blanks as in any INI value
      {"Solution=TRADCHINESE", "TradChinese", 0},
      {"Solution=../outside", "English", 1},
      {"Solution=sub/English", "English", 1},
      {"Solution=..", "English", 1},
      {"Solution=/etc/passwd", "English", 1},
      {"Solution=English.lang", "English", 1},
      {"Solution=French", "English", 1},
      {"Solution=Trad Chinese", "English", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "(no Config.ini)");
    // Removed each round, so the null case really has no Config.ini and not the previous case's
    // file.
    fs::remove(dir.dir() + "Config.ini");
    if (c.config) Config(c.config);
    logs.clear();
    CInitLanguage* lang = Load();
    EXPECT_EQ(lang->GetLanguageName(), c.name);
    // Load stores 100 whatever language is chosen.
    EXPECT_EQ(lang->GetLanguageId(), 100);
    EXPECT_EQ(lang->GetLanguageFilePath(), dir.dir() + "Language/" + c.name + ".lang");
    // Maps the expected name to its file's Play entry; a name that reached outside.lang or
    // sub/English.lang would show OUTSIDE or SUB here instead.
    const std::string expectedPlay = std::string("PLAY-") +
        (std::string(c.name) == "English" ? "EN" : std::string(c.name) == "TradChinese" ? "TC" : "SC");
    EXPECT_EQ(lang->Translate("Play"), expectedPlay);
    EXPECT_EQ(int(logs.size()), c.logLines);
    CInitLanguage::ReleaseInstance();
  }

  // A long name is refused whole, and the log line stays one short line.
  Config("Solution=" + std::string(200, 'E') + "\x1b[2J");
  logs.clear();
  // 200 'E' plus an escape sequence is no list name; Printable keeps 64 bytes and adds "...", so
  // the line stays near 150 bytes and the escape byte, beyond the cut, never appears.
  EXPECT_EQ(Load()->GetLanguageName(), "English");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_LT(logs[0].size(), 200u);
  EXPECT_EQ(logs[0].find('\x1b'), std::string::npos);
}

TEST_F(LanguageTest, LanguageListIsFixed) {
  // Entries named like the languages show that the list comes from g_langNames and not from a
  // language file.
  LangFile("English.lang", "[String]\nSimpChinese=A\nTradChinese=B\nEnglish=C\n");
  Config("Solution=English");
  Load();
  EXPECT_STREQ(g_langNames[0], "SimpChinese");
  EXPECT_STREQ(g_langNames[1], "TradChinese");
  EXPECT_STREQ(g_langNames[2], "English");
  EXPECT_STREQ(g_langCaptionKeys[1], "Language_TC");
  EXPECT_EQ(language_name_from_list("simpchinese"), "SimpChinese");
  // The trailing blank changes the length, so nothing matches.
  EXPECT_EQ(language_name_from_list("English "), "");
  EXPECT_EQ(language_name_from_list(""), "");
}

TEST_F(LanguageTest, FindLanguageById) {
  LangFile("English.lang", "[Info]\nLanguageID=100\n");
  LangFile("TradChinese.lang", "[Info]\nLanguageID=101\n");
  LangFile("Custom.lang", "[Info]\nLanguageID=300\n[String]\nPlay=CUSTOM\n");
  // Ends in ".bak", so the suffix check skips it, and id 400 finds no file.
  LangFile("Custom.lang.bak", "[Info]\nLanguageID=400\n");
  CInitLanguage* lang = CInitLanguage::Instance();
  // dir.path() lacks the final "/", which SetBaseDir adds.
  lang->SetBaseDir(dir.path());  // the missing "/" is added
  std::string name;
  int id = 0;
  lang->FindLanguageById(101, &name, &id);
  EXPECT_EQ(name, "TradChinese");
  EXPECT_EQ(id, 101);
  lang->FindLanguageById(400, &name, &id);
  // No file carries 400: English and 100.
  EXPECT_EQ(name, "English");
  EXPECT_EQ(id, 100);

  // Loading by id picks Custom.lang and reads its entries, while the stored id stays 100.
  lang->Load(300);
  EXPECT_EQ(lang->GetLanguageName(), "Custom");
  EXPECT_EQ(lang->GetLanguageId(), 100);
  EXPECT_EQ(lang->Translate("Play"), "CUSTOM");
  // An id that no file carries falls back to English.
  lang->Load(999);
  EXPECT_EQ(lang->GetLanguageName(), "English");
}

// A control class the dialog translation leaves alone by its name.
class CVideoWindow : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
};

TEST_F(LanguageTest, TranslateDialogTitleAndDirectChildren) {
  LangFile("English.lang",
           "[String]\nSelectLanguage=Choose a language\nOK=Okay\nFilePath=Folder\nPlay=PLAY-EN\n"
           "Translate.NoVideoFile=No video\nVideo=VIDEO-EN\n");
  Config("Solution=English");
  CInitLanguage* lang = Load();

  QDialog dialog;
  dialog.setWindowTitle("SelectLanguage");
  auto* ok = new QPushButton("OK", &dialog);
  auto* label = new QLabel("Translate.NoVideoFile", &dialog);
  auto* group = new QGroupBox("FilePath", &dialog);
  // A grandchild through the group box; only direct children are visited, so it keeps "OK".
  auto* inner = new QPushButton("OK", group);  // a grandchild
  auto* bound = new QLineEdit("Play", &dialog);
  auto* unbound = new QLineEdit("Play", &dialog);
  // This property is what lets an edit's text be translated; the edit without it keeps "Play".
  unbound->setProperty("unboundEdit", true);
  auto* empty = new QLabel("", &dialog);
  // Q_OBJECT gives it its own meta-object class name, which matches the kept name "CVideoWindow".
  auto* video = new CVideoWindow("Video", &dialog);
  lang->TranslateDialog(&dialog);

  EXPECT_EQ(dialog.windowTitle(), "Choose a language");
  EXPECT_EQ(ok->text(), "Okay");
  EXPECT_EQ(label->text(), "No video");
  EXPECT_EQ(group->title(), "Folder");
  EXPECT_EQ(inner->text(), "OK");
  EXPECT_EQ(bound->text(), "Play");
  EXPECT_EQ(unbound->text(), "PLAY-EN");
  EXPECT_EQ(empty->text(), "");
  EXPECT_EQ(video->text(), "Video");

  QDialog untitled;
  // A dialog with no title keeps none, and a null dialog returns at once.
  lang->TranslateDialog(&untitled);
  EXPECT_EQ(untitled.windowTitle(), "");
  lang->TranslateDialog(nullptr);
}

}  // namespace

#include "language_translate_test.moc"
