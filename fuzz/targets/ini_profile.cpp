// Fuzz target: INI files through the profile layer, and language files
// through the translator.
//
// Input: three lines (section, key, value), then the file's contents.  The
// contents are read as an INI file and looked up under the section and key
// and a few names of their own; then, when the entry can be written, the
// entry is written into the contents and read back: the lookup must give
// the value (trimmed, as values are), and a string lookup never gives more
// than the caller's size allows.  The same contents are then the language
// file that "Config.ini" names: the translator loads it, looks up the key
// and the value as keys and the value's number as a language identifier;
// a translation from the file is never longer than 299 bytes.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "platform/profile/profile.h"
#include "player/language/init_language.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "ini_profile: %s\n", what);
  std::abort();
}

const std::string& ini_file() {
  static const std::string path = [] {
    const int fd = memfd_create("profile.ini", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create");
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void put(const std::string& path, std::string_view bytes) {
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    fail("memfd write");
}

std::string_view line(std::string_view* rest) {
  const size_t nl = rest->find('\n');
  std::string_view l = rest->substr(0, nl);
  *rest = nl == std::string_view::npos ? std::string_view() : rest->substr(nl + 1);
  return l;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A program folder of its own: "Config.ini" names English, whose file the
// input becomes.
const std::string& program_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/ini_profile_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) fail("mkdtemp");
    const std::string d = std::string(tmpl) + "/";
    if (mkdir((d + "Language").c_str(), 0755) != 0) fail("mkdir");
    if (!profile::WriteProfileString("themes", "Solution", "English", d + "Config.ini")) fail("Config.ini");
    CInitLanguage::SetLogSink([](const std::string&) {});
    CInitLanguage::Instance()->SetBaseDir(d);
    return d;
  }();
  return dir;
}

void translate(std::string_view contents, std::string_view key, std::string_view value) {
  const std::string& dir = program_dir();
  if (FILE* f = std::fopen((dir + "Language/English.lang").c_str(), "wb")) {
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  }
  CInitLanguage* lang = CInitLanguage::Instance();
  lang->Load(0);
  for (std::string_view k : {key, value, std::string_view("PlayBack.LoadImageFail"), std::string_view("Play")}) {
    // A key without a translation comes back as itself (after its first
    // dot): only a text from the file is cut to 299 bytes.
    const std::string kept(k);
    const size_t dot = kept.find('.');
    const std::string fallback = dot == std::string::npos ? kept : kept.substr(dot + 1);
    const std::string text = lang->Translate(kept);
    if (text != fallback && text.size() > CInitLanguage::kMaxTranslation) fail("translation past 299 bytes");
  }
  std::string name;
  int id = 0;
  lang->FindLanguageById(profile::ParseProfileInt(value), &name, &id);
  lang->Load(profile::ParseProfileInt(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view section = line(&rest), key = line(&rest), value = line(&rest);
  const std::string_view contents = rest;
  const size_t cut = 1 + (section.empty() ? 0 : static_cast<uint8_t>(section[0]) % 64);

  const std::string c = profile::CutToSize(value, cut);
  if (c.size() + 1 > cut || value.substr(0, c.size()) != c) fail("CutToSize gave more than asked or other bytes");
  (void)profile::ParseProfileInt(value);

  const std::string& path = ini_file();
  put(path, contents);
  {
    profile::ProfileFile f(path);
    const std::string s = f.GetString(section, key, "default", cut);
    if (s.size() + 1 > cut) fail("GetString past the size");
    (void)f.GetInt(section, key, 7);
    (void)f.GetString("Info", "LanguageID", "", 300);
    (void)f.GetInt("themes", "Solution", 0);
  }
  translate(contents, key, value);
  if (!profile::IsWritableEntry(section, key, value)) return 0;
  const std::string written = profile::ReplaceProfileValue(contents, section, key, value);
  put(path, written);
  profile::ProfileFile g(path);
  const std::string back = g.GetString(section, key, "", 1 << 20);
  if (back != trim(value)) {
    std::fprintf(stderr, "ini_profile: wrote \"%.*s\" under [%.*s] %.*s, read \"%s\"\n", int(value.size()),
                 value.data(), int(section.size()), section.data(), int(key.size()), key.data(), back.c_str());
    fail("a written entry does not read back");
  }
  return 0;
}

std::vector<std::vector<uint8_t>> orvane_fuzz_seeds() {
  const char* seeds[] = {
      "themes\nSolution\nEnglish\n[themes]\nSolution=Chinese\n[SavePicTo]\nSavePath=/home/me/pictures\n",
      "Info\nLanguageID\n101\n; a language file\n[Info]\nLanguageID = 100 \nName=English\r\n[Menu]\nFile=File\r\n",
      "SLIDER\nleft\n12\n[SLIDER]\nleft=10\ntop=abc\n\n[BUTTON_PLAY]\nImage=play.bmp\n# comment\n[Empty]\n",
      "CutTo\nCutPath\n  spaced value \n\xef\xbb\xbf[CutTo]\nCutPath=\xe4\xb8\xad\xe6\x96\x87\n[cutto]\ncutpath=second\n",
  };
  std::vector<std::vector<uint8_t>> out;
  for (const char* s : seeds) out.emplace_back(s, s + std::strlen(s));
  return out;
}
