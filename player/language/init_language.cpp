// player/language/init_language.cpp -- CInitLanguage.
#include "player/language/init_language.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/profile/profile.h"

// Only these spellings are accepted from Config.ini, through language_name_from_list; each name is
// also its file name once kExtension is added, e.g. "English" gives "English.lang".
const char* const g_langNames[kLanguageCount] = {"SimpChinese", "TradChinese", "English"};
const char* const g_langCaptionKeys[kLanguageCount] = {"Language_SC", "Language_TC", "Language_EN"};

namespace {

constexpr const char* kEnglish = "English";
// Added to a language name to form its file name; its five characters are the length
// FindLanguageById checks at the end of each file name.
constexpr const char* kExtension = ".lang";
// Config.ini's value is read whole up to this size; longer text is no
// language name anyway.
constexpr size_t kSolutionBuffer = 1024;

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

CInitLanguage::LogSink& Sink() {
  static CInitLanguage::LogSink sink;
  return sink;
}

// The line goes to the sink set by SetLogSink, or to standard error when none is set; the sink
// runs with the mutex held, so it must not call SetLogSink itself.
void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "Orvane: %s\n", line.c_str());
  }
}

// Lowers ASCII letters only, independent of the C locale; every byte outside A to Z passes
// unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Text from a file, fit for one log line: control bytes shown as "?", at
// most 64 bytes.
std::string Printable(std::string_view s) {
  // Example: 200 'E' followed by an escape sequence keeps the first 64 'E' and adds "...", so the
  // escape byte never reaches the log.
  std::string out;
  for (char c : s.substr(0, 64)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  if (s.size() > 64) out += "...";
  return out;
}

}  // namespace

// Lengths are compared first, so "English " with a trailing blank, or "", matches nothing; the
// bytes are then compared ignoring ASCII case, and the list's own spelling is returned, so
// "TRADCHINESE" gives "TradChinese".
std::string language_name_from_list(std::string_view name) {
  for (const char* listed : g_langNames) {
    std::string_view l(listed);
    if (l.size() == name.size() &&
        std::equal(l.begin(), l.end(), name.begin(), [](char a, char b) { return Lower(a) == Lower(b); })) {
      return std::string(l);
    }
  }
  return std::string();
}

CInitLanguage::CInitLanguage() = default;

CInitLanguage::~CInitLanguage() { FreeLanguageInfo(); }

CInitLanguage* CInitLanguage::Instance() { return base::Singleton<CInitLanguage>::instance(); }

void CInitLanguage::ReleaseInstance() { base::Singleton<CInitLanguage>::destroy(); }

void CInitLanguage::SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

int CInitLanguage::SetBaseDir(const std::string& dir) {
  m_baseDir = dir;
  // An empty dir becomes "/"; "/opt/x" becomes "/opt/x/" with the language folder
  // "/opt/x/Language/". Load and FindLanguageById read from these, so this call must come first.
  if (m_baseDir.empty() || m_baseDir.back() != '/') m_baseDir.push_back('/');
  m_languageDir = m_baseDir + "Language/";
  return 1;
}

int CInitLanguage::Load(int id) {
  std::string name = kEnglish;
  int foundId = kDefaultLanguageId;
  if (id != 0) {
    FindLanguageById(id, &name, &foundId);
  } else {
    // Config.ini is read from the base directory; a missing file or key gives "", which silently
    // keeps English.
    const std::string configured =
        profile::GetProfileString("themes", "Solution", "", kSolutionBuffer, m_baseDir + "Config.ini");
    if (!configured.empty()) {
      std::string listed = language_name_from_list(configured);
      if (listed.empty()) {
        Log("the language \"" + Printable(configured) +
            "\" in Config.ini is not one of the program's languages; English is used");
      } else {
        name = listed;
      }
    }
  }
  m_languageName = name;
  // Always 100, even when a non-zero id was matched, because foundId is not stored.
  m_languageId = kDefaultLanguageId;
  FreeLanguageInfo();
  m_current = std::make_unique<LanguageInfo>(LanguageInfo{name + kExtension, name});
  // From here on, Translate reads this file, which need not exist.
  m_languageFilePath = m_languageDir + m_current->fileName;
  return 1;
}

int CInitLanguage::FindLanguageById(int id, std::string* name, int* foundId) const {
  *name = kEnglish;
  *foundId = kDefaultLanguageId;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> files;
  // Errors go to ec instead of throwing, so a missing language folder just yields no files and
  // English.
  for (fs::directory_iterator it(m_languageDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // There must be something before ".lang" and ".lang" at the very end, so "Custom.lang.bak" is
    // skipped; a folder named like a language file fails is_regular_file.
    if (file.size() > std::string_view(kExtension).size() &&
        file.compare(file.size() - 5, 5, kExtension) == 0 && it->is_regular_file(ec)) {
      files.push_back(file);
    }
  }
  // Name order makes the choice stable when several files carry the same LanguageID: the first in
  // that order wins.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    // Each file is opened in turn until its Info/LanguageID equals id; the language name is the
    // file name before its first ".lang".
    if (profile::GetProfileInt("Info", "LanguageID", kDefaultLanguageId, m_languageDir + file) == id) {
      *name = file.substr(0, file.find(kExtension));
      *foundId = id;
      break;
    }
  }
  return 1;
}

std::string CInitLanguage::Translate(std::string key) const {
  if (!m_languageFilePath.empty() && !key.empty()) {
    // A buffer of kMaxTranslation + 1 bytes cuts longer entries to 299 bytes; an empty entry falls
    // through to the key rules below.
    std::string text = profile::GetProfileString("String", key, "", kMaxTranslation + 1, m_languageFilePath);
    if (!text.empty()) return text;
  }
  // Fallback: "a.b.c" shows "b.c"; a key without a dot, "" included, shows itself.
  size_t dot = key.find('.');
  if (dot != std::string::npos) return key.substr(dot + 1);
  return key;
}

// Goes through Instance, so a released singleton is created again here, with no base directory and
// no language file.
QString TranslateKey(const QString& key) { return CInitLanguage::Instance()->TranslateQ(key); }

QString CInitLanguage::TranslateQ(const QString& key) const {
  return QString::fromStdString(Translate(key.toStdString()));
}

void CInitLanguage::TranslateDialog(QWidget* dialog) const {
  if (dialog == nullptr) return;
  const QString title = dialog->windowTitle();
  if (!title.isEmpty()) dialog->setWindowTitle(TranslateQ(title));

  // Matched against the exact class name of the meta-object, so a subclass with another class name
  // is translated.
  static const char* const kKept[] = {"CEdit", "CIPAddressCtrl", "CVideoWindow", "CMapCtrl"};
  for (QObject* object : dialog->children()) {
    QWidget* child = qobject_cast<QWidget*>(object);
    if (child == nullptr) continue;
    const char* className = child->metaObject()->className();
    if (std::any_of(std::begin(kKept), std::end(kKept),
                    [className](const char* k) { return std::string_view(k) == className; })) {
      continue;
    }
    const bool isEdit = qobject_cast<QLineEdit*>(child) || qobject_cast<QTextEdit*>(child) ||
                        qobject_cast<QPlainTextEdit*>(child) || qobject_cast<QAbstractSpinBox*>(child);
    // Edit contents are left as they are unless the widget is marked with unboundEdit.
    if (isEdit && !child->property("unboundEdit").toBool()) continue;

    // Only the first of these properties that exists as a writable QString is handled, then the
    // loop stops; an empty value is left untouched.
    for (const char* name : {"text", "title", "plainText"}) {
      const int index = child->metaObject()->indexOfProperty(name);
      if (index < 0) continue;
      QMetaProperty property = child->metaObject()->property(index);
      if (!property.isWritable() || property.userType() != QMetaType::QString) continue;
      const QString text = property.read(child).toString();
      if (!text.isEmpty()) property.write(child, TranslateQ(text));
      break;
    }
  }
}

std::string CInitLanguage::GetLanguageFilePath() const {
  // Before Load m_current is null; with no base directory set, this gives just "English.lang".
  return m_languageDir + (m_current ? m_current->fileName : std::string(kEnglish) + kExtension);
}

void CInitLanguage::FreeLanguageInfo() { m_current.reset(); }
