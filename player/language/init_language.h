// player/language/init_language.h -- CInitLanguage: the language of Orvane.
//
// Every text the program shows is written in the code as an English key
// ("Play", "CutFailed") or a dotted key ("PlayBack.LoadImageFail") and passes
// through Translate just before it is shown.  The language is chosen once
// per run from "Config.ini" (section themes, key Solution) beside the program
// and read from "Language/<name>.lang" there:
//
//   [Info]
//   LanguageID=100
//   [String]
//   CloseWindow=Close window
//
// Start-up (user-interface thread, before any window):
//   CInitLanguage* lang = CInitLanguage::Instance();
//   lang->SetBaseDir(GetModulePathInfo()->szModuleDir);
//   lang->Load(0);
// Then from any thread: lang->Translate("Play"), lang->TranslateQ("Stop"),
// and lang->TranslateDialog(dialog) on the user-interface thread.  At the end
// CInitLanguage::ReleaseInstance(), once no thread translates any more.
//
// Lookup rules: a key with a non-empty entry shows the entry (cut to 299
// bytes); otherwise a key with a "." shows what follows its first "."; any
// other key shows itself.  Only the names of the language list
// (g_langNames, in any letter case) are accepted from "Config.ini"; any other
// name selects English and writes one log line.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/singleton.h"

class QWidget;

// The languages the program offers, in the order of the language-selection
// box: the name stored in Config.ini and the file name without ".lang".
inline constexpr int kLanguageCount = 3;
extern const char* const g_langNames[kLanguageCount];       // "SimpChinese", "TradChinese", "English"
// The translation key of each language's caption in the selection box.
extern const char* const g_langCaptionKeys[kLanguageCount];  // "Language_SC", "Language_TC", "Language_EN"

// The list's own spelling of name when name is one of g_langNames (letter
// case aside, no blanks, no path); "" for anything else.
std::string language_name_from_list(std::string_view name);

// The text to show for key in the current language (Instance()->TranslateQ):
// the translator the program hands to the skin toolkit at start-up
// (skin::SetTranslator(TranslateKey)).
QString TranslateKey(const QString& key);

class CInitLanguage {
 public:
  static constexpr int kDefaultLanguageId = 100;
  // Longest translation returned (the entry is cut to this many bytes).
  static constexpr size_t kMaxTranslation = 299;

  // The singleton, created on first use.
  static CInitLanguage* Instance();
  // Deletes the singleton; the next Instance() makes a fresh one.
  static void ReleaseInstance();

  // Where the fallback line goes (one line, no newline); null restores the
  // default, standard error.  For tests.
  using LogSink = std::function<void(const std::string& line)>;
  static void SetLogSink(LogSink sink);

  virtual ~CInitLanguage();
  CInitLanguage(const CInitLanguage&) = delete;
  CInitLanguage& operator=(const CInitLanguage&) = delete;

  // The program directory, ending with "/"; the language folder is
  // dir + "Language/".  A missing final "/" is added.  Returns 1.
  int SetBaseDir(const std::string& dir);

  // id 0: the language named in Config.ini (English when it names none or
  // one that is not in the list); any other id: the language whose file in
  // the language folder has that Info/LanguageID (English when none has).
  // Sets the name, the identifier (100) and the language file path.
  // Returns 1.  A missing language file is not an error: lookups fall back.
  int Load(int id);

  // The language file in the language folder whose Info/LanguageID is id
  // (files taken in name order): its name without ".lang" and id.  English
  // and 100 when there is none.  Returns 1.
  int FindLanguageById(int id, std::string* name, int* foundId) const;

  // The text to show for key (rules above).
  std::string Translate(std::string key) const;
  QString TranslateQ(const QString& key) const;

  // Translates the dialog's title and the text of each direct child widget
  // (buttons, labels, check boxes: the "text" property; group boxes: the
  // "title" property).  Edit boxes (line, text and spin editors) keep their
  // contents unless they carry the dynamic property "unboundEdit" = true;
  // widgets whose class is named CEdit, CIPAddressCtrl, CVideoWindow or
  // CMapCtrl are left alone.  Grandchildren are not visited: dialogs keep
  // their controls as direct children (group boxes do not parent them).
  void TranslateDialog(QWidget* dialog) const;

  // Language folder + current file name; + "English.lang" before Load.
  std::string GetLanguageFilePath() const;
  const std::string& GetLanguageName() const { return m_languageName; }
  int GetLanguageId() const { return m_languageId; }
  const std::string& GetBaseDir() const { return m_baseDir; }
  const std::string& GetLanguageDir() const { return m_languageDir; }

  // Drops the current-language record (the file name and name loaded).
  void FreeLanguageInfo();

 private:
  friend class base::Singleton<CInitLanguage>;
  CInitLanguage();

  struct LanguageInfo {
    std::string fileName;  // e.g. "English.lang"
    std::string name;      // e.g. "English"
  };

  std::string m_baseDir;
  std::string m_languageDir;
  std::string m_languageName = "English";
  int m_languageId = kDefaultLanguageId;
  std::string m_languageFilePath;  // empty until Load: lookups then use no file
  std::unique_ptr<LanguageInfo> m_current;
};
