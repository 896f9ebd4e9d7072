// platform/profile/profile.cpp -- the INI profile layer over SimpleIni.
#include "platform/profile/profile.h"

// Bytes are taken as they are: the files are UTF-8 and are never converted.
#define SI_NO_CONVERSION
// The templates are compiled here, for the byte-for-byte converter above.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

namespace profile {

namespace {

// INI files are small; anything larger than this is not one of ours and is
// treated as unreadable rather than read into memory.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Reads the whole file.  False when it is missing, not a regular file, too
// large or cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out) {
  out->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    ::close(fd);
    return false;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buf, size_t(n));
    if (data.size() > size_t(kMaxFileSize)) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  *out = std::move(data);
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(size_t(n));
  }
  return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of a file: its text without the line ending, and the ending.
struct Line {
  std::string_view text;
  std::string_view eol;
};

std::vector<Line> SplitLines(std::string_view s) {
  std::vector<Line> lines;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
    size_t k = j;
    if (k < s.size() && s[k] == '\r') ++k;
    if (k < s.size() && s[k] == '\n' && (k == j || s[k - 1] == '\r')) ++k;
    lines.push_back({s.substr(i, j - i), s.substr(j, k - j)});
    i = k;
  }
  return lines;
}

// The section name of a header line "[name]", as the reader sees it.
bool SectionOf(std::string_view line, std::string_view* name) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// The key of a "key=value" line, as the reader sees it.
bool KeyOf(std::string_view line, std::string_view* key) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  *key = Trim(t.substr(0, eq));
  return !key->empty();
}

// A line "[name" without "]" is no section header: it is skipped and the
// keys after it stay in the section before it.  The parser would take the
// text after "[" as a new section name, so such lines become comments in the
// copy it reads.
void NeutraliseUnclosedHeaders(std::string* data) {
  size_t i = 0;
  while (i < data->size()) {
    size_t end = data->find_first_of("\r\n", i);
    if (end == std::string::npos) end = data->size();
    size_t first = data->find_first_not_of(" \t", i);
    if (first < end && (*data)[first] == '[' &&
        std::string_view(*data).substr(first, end - first).find(']') == std::string_view::npos) {
      (*data)[first] = ';';
    }
    i = end + 1;
  }
}

// The parser ends the file at its first NUL byte, while a write finds its
// line anywhere in the file: a damaged file with NUL bytes (a tail of zeros
// after a power loss) would take writes the reader never sees.  The reader
// sees a blank in place of each NUL, so both see the same lines (values are
// trimmed, so trailing NULs vanish).
void BlankNulBytes(std::string* data) {
  for (char& c : *data)
    if (c == '\0') c = ' ';
}

std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string CutToSize(std::string_view text, size_t size) {
  if (size == 0) return std::string();
  size_t limit = size - 1;
  if (text.size() <= limit) return std::string(text);
  size_t cut = limit;
  // Back off over continuation bytes so that no sequence is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

int ParseProfileInt(std::string_view text) {
  text = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

struct ProfileFile::Impl {
  CSimpleIniA ini{false, true, false};  // any case, bytes as they are, first of equal keys, no multi-line
  bool loaded = false;
};

ProfileFile::ProfileFile(const std::string& path) : m_impl(std::make_unique<Impl>()) {
  std::string data;
  if (!ReadWholeFile(path, &data)) return;
  if (std::string_view(data).substr(0, kUtf8Bom.size()) == kUtf8Bom) data.erase(0, kUtf8Bom.size());
  // Only the first mark is one; a second is bytes of the first line, as
  // the writer sees them.  The parser would drop it too and take what
  // follows as a header or key, so it starts on a line of its own.
  if (std::string_view(data).substr(0, kUtf8Bom.size()) == kUtf8Bom) data.insert(0, "\n");
  BlankNulBytes(&data);
  NeutraliseUnclosedHeaders(&data);
  std::string_view view(data);
  m_impl->loaded = m_impl->ini.LoadData(view.data(), view.size()) >= 0;
  if (!m_impl->loaded) m_impl->ini.Reset();
}

ProfileFile::~ProfileFile() = default;
ProfileFile::ProfileFile(ProfileFile&&) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&&) noexcept = default;

bool ProfileFile::IsLoaded() const { return m_impl->loaded; }

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view def, size_t size) const {
  const std::string s(Trim(section));
  const std::string k(Trim(key));
  const char* v = m_impl->ini.GetValue(s.c_str(), k.c_str(), nullptr);
  if (v == nullptr) return CutToSize(def, size);
  return CutToSize(Trim(v), size);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int def) const {
  const std::string s(Trim(section));
  const std::string k(Trim(key));
  const char* v = m_impl->ini.GetValue(s.c_str(), k.c_str(), nullptr);
  // An empty value counts as missing, as for the string the number is read from.
  if (v == nullptr || Trim(v).empty()) return def;
  return ParseProfileInt(v);
}

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             size_t size, const std::string& file) {
  return ProfileFile(file).GetString(section, key, def, size);
}

int GetProfileInt(std::string_view section, std::string_view key, int def, const std::string& file) {
  return ProfileFile(file).GetInt(section, key, def);
}

bool IsWritableEntry(std::string_view section, std::string_view key, std::string_view value) {
  auto oneLine = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  if (!oneLine(section) || !oneLine(key) || !oneLine(value)) return false;
  std::string_view s = Trim(section), k = Trim(key);
  if (s.empty() || s.find(']') != std::string_view::npos) return false;
  if (k.empty() || k.find('=') != std::string_view::npos) return false;
  if (k.front() == '[' || k.front() == ';' || k.front() == '#') return false;
  return true;
}

std::string ReplaceProfileValue(std::string_view contents, std::string_view section,
                                std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  value = Trim(value);

  // A byte-order mark belongs to no line; it is kept in front.
  std::string_view bom;
  if (contents.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    bom = contents.substr(0, kUtf8Bom.size());
    contents.remove_prefix(kUtf8Bom.size());
  }
  std::vector<Line> lines = SplitLines(contents);
  // Lines are judged as the reader sees them (NUL bytes as blanks); NULs
  // never break a line, so both splits have the same lines.
  std::string blanked(contents);
  BlankNulBytes(&blanked);
  const std::vector<Line> seen = SplitLines(blanked);
  std::string_view eol = "\n";
  for (const Line& l : lines) {
    if (!l.eol.empty()) {
      eol = l.eol;
      break;
    }
  }

  // Find the key in the matching sections (first match wins, as for
  // reading), and the last non-blank line of the first matching section.
  size_t keyLine = SIZE_MAX;
  size_t insertAfter = SIZE_MAX;
  bool inSection = false;
  bool seenSection = false;
  bool firstSection = false;
  for (size_t i = 0; i < lines.size() && keyLine == SIZE_MAX; ++i) {
    std::string_view name;
    if (SectionOf(seen[i].text, &name)) {
      inSection = EqualNoCase(name, section);
      firstSection = inSection && !seenSection;
      if (inSection) seenSection = true;
      if (firstSection) insertAfter = i;
      continue;
    }
    if (!inSection) continue;
    std::string_view k;
    if (KeyOf(seen[i].text, &k) && EqualNoCase(k, key)) {
      keyLine = i;
      break;
    }
    if (firstSection && !Trim(seen[i].text).empty()) insertAfter = i;
  }

  std::string out(bom);
  out.reserve(contents.size() + key.size() + value.size() + section.size() + 8);
  auto appendLine = [&out](std::string_view text, std::string_view end) {
    out.append(text);
    out.append(end);
  };

  if (keyLine != SIZE_MAX) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i != keyLine) {
        appendLine(lines[i].text, lines[i].eol);
        continue;
      }
      // Keep the key as written (with its spacing), replace the value.
      std::string_view text = lines[i].text;
      size_t start = text.find('=') + 1;
      while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
      out.append(text.substr(0, start));
      out.append(value);
      out.append(lines[i].eol);
    }
    return out;
  }

  std::string newKey = std::string(key) + "=" + std::string(value);
  if (insertAfter != SIZE_MAX) {
    for (size_t i = 0; i < lines.size(); ++i) {
      // The line the key goes after may be the file's last, without an ending.
      appendLine(lines[i].text, (i == insertAfter && lines[i].eol.empty()) ? eol : lines[i].eol);
      if (i == insertAfter) appendLine(newKey, eol);
    }
    return out;
  }

  out.append(contents);
  if (!contents.empty() && lines.back().eol.empty()) out.append(eol);
  appendLine("[" + std::string(section) + "]", eol);
  appendLine(newKey, eol);
  return out;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& file) {
  if (file.empty() || !IsWritableEntry(section, key, value)) return false;
  std::lock_guard<std::mutex> lock(WriteMutex());

  // Write through a symbolic link to the file it names.
  std::string target = file;
  char resolved[PATH_MAX];
  if (::realpath(file.c_str(), resolved) != nullptr) target = resolved;

  std::string old;
  mode_t mode = 0;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || !ReadWholeFile(target, &old)) return false;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string updated = ReplaceProfileValue(old, section, key, value);

  // A new file beside the old one, renamed over it once complete.
  std::string temp = target + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, updated) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(name.data(), target.c_str()) == 0) return true;
    ::unlink(name.data());
    return false;
  }

  // The folder does not take new files: write the file in place.
  fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, updated);
  return (::close(fd) == 0) && ok;
}

}  // namespace profile
