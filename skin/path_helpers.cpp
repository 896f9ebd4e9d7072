// skin/path_helpers.cpp -- path, text and folder helpers.
#include "skin/path_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Both slash kinds count as separators in every path helper here.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the valid UTF-8 sequence at text[pos] and its code point; 0 when
// the bytes there do not form one.
size_t DecodeSequence(std::string_view text, size_t pos, mb_char* out) {
  // Reads byte i of the sequence starting at pos, as unsigned.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const size_t left = text.size() - pos;
  const unsigned char lead = b(0);
  size_t len;
  // Only the second byte has narrowed bounds; those bounds are what reject overlong forms,
  // surrogates and values past 0x10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  mb_char cp;
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above 0x10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char c = b(i);
    if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    // Example: bytes E2 82 AC give 0x2, then 0x82, then 0x20AC, with length 3.
    cp = (cp << 6) | (c & 0x3F);
  }
  *out = cp;
  return len;
}

// The character at pos and its length in bytes (0 at the end or at NUL).
mb_char CharAt(std::string_view text, size_t pos, size_t* len) {
  *len = 0;
  // A NUL ends the text just like its end, so every loop built on mb_next_char stops at the first
  // NUL.
  if (pos >= text.size() || text[pos] == '\0') return 0;
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  *len = 1;
  if (c < 0x80) return c;
  mb_char cp = 0;
  const size_t n = DecodeSequence(text, pos, &cp);
  // A byte that starts no valid sequence is still consumed, as kMbRawByteBase plus the byte;
  // mb_put_char writes such values back as that one byte.
  if (n == 0) return kMbRawByteBase + c;
  *len = n;
  return cp;
}

bool IsDelimiter(mb_char ch, std::string_view delims) {
  // With no delimiters given, blanks separate tokens.
  if (delims.empty()) return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
  size_t pos = 0;
  // Delimiters are decoded as characters, so a multibyte delimiter matches as a whole.
  while (mb_char d = mb_next_char(delims, &pos)) {
    if (d == ch) return true;
  }
  return false;
}

}  // namespace

std::string get_file_name(std::string_view path, bool withExtension) {
  size_t start = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) {
      start = i;
      break;
    }
  }
  std::string_view name = path.substr(start);
  // The extension is cut at the first dot of the name, so "a/b.tar.gz" gives "b" and ".hidden"
  // gives "".
  if (!withExtension) name = name.substr(0, name.find('.'));
  return std::string(name);
}

std::string get_file_dir(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    // The directory keeps its trailing separator; a path without one gives "".
    if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
  }
  return std::string();
}

std::string_view get_file_ext(std::string_view path) {
  const size_t dot = path.rfind('.');
  // The extension includes its dot and is a view into path, so it is valid only as long as path
  // is.
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

std::string skin_file_beside(const std::string& iniPath, std::string_view value) {
  const std::string name = get_file_name(value, true);
  if (name.empty()) return std::string();
  return get_file_dir(iniPath) + name;
}

std::string trim_string(std::string_view source) {
  while (!source.empty() && IsBlank(source.front())) source.remove_prefix(1);
  while (!source.empty() && IsBlank(source.back())) source.remove_suffix(1);
  return std::string(source);
}

mb_char mb_peek_char(std::string_view text, size_t pos) {
  size_t len = 0;
  return CharAt(text, pos, &len);
}

mb_char mb_next_char(std::string_view text, size_t* pos) {
  if (pos == nullptr) return 0;
  size_t len = 0;
  const mb_char ch = CharAt(text, *pos, &len);
  *pos += len;
  return ch;
}

size_t mb_put_char(std::string* text, mb_char ch) {
  // 0 is never written because 0 marks the end for the readers here.
  if (text == nullptr || ch == 0 || ch > 0x10FFFF) return 0;
  if (ch >= 0xD800 && ch <= 0xDFFF) {
    // Within the surrogate range only raw-byte values are accepted, and each is written as its
    // single original byte.
    if (ch < kMbRawByteBase + 0x80 || ch > kMbRawByteBase + 0xFF) return 0;
    text->push_back(static_cast<char>(ch - kMbRawByteBase));
    return 1;
  }
  if (ch < 0x80) {
    text->push_back(static_cast<char>(ch));
    return 1;
  }
  if (ch < 0x800) {
    text->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    text->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    return 2;
  }
  if (ch < 0x10000) {
    text->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    text->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    text->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    return 3;
  }
  text->push_back(static_cast<char>(0xF0 | (ch >> 18)));
  text->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
  text->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
  text->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  return 4;
}

size_t mb_char_count(std::string_view text) {
  size_t pos = 0, count = 0;
  while (mb_next_char(text, &pos) != 0) ++count;
  return count;
}

size_t mb_append_char(std::string* text, mb_char ch, size_t maxBytes) {
  if (text == nullptr) return 0;
  std::string bytes;
  // A character is appended only when all of its bytes fit within maxBytes. The first size test
  // keeps the subtraction from wrapping around, and the result is a count of characters, not
  // bytes.
  if (mb_put_char(&bytes, ch) > 0 && text->size() <= maxBytes && bytes.size() <= maxBytes - text->size()) {
    text->append(bytes);
  }
  return mb_char_count(*text);
}

size_t get_token(std::string_view source, size_t pos, std::string* target, std::string_view delims,
                 size_t maxBytes) {
  std::string token;
  // A start past the end is treated as the end.
  if (pos > source.size()) pos = source.size();
  for (;;) {
    const size_t before = pos;
    const mb_char ch = mb_next_char(source, &pos);
    if (ch == 0) {
      // At the end or at a NUL, pos is left on it; a delimiter, by contrast, is consumed. Example:
      // "ab,cd" with delimiter "," from 0 gives "ab" and returns 3.
      pos = before;
      break;
    }
    if (IsDelimiter(ch, delims)) break;
    // Whole characters only, never past maxBytes.
    const size_t len = pos - before;
    // Characters beyond maxBytes are dropped, but scanning goes on to the delimiter, so the
    // returned position always skips the whole token.
    if (token.size() <= maxBytes && len <= maxBytes - token.size()) {
      token.append(source.substr(before, len));
    }
  }
  // The token is trimmed of blanks before it is stored.
  if (target != nullptr) *target = trim_string(token);
  return pos;
}

namespace {

// Deletes what folder fd holds (the descriptor is closed here).  Links are
// removed as links; folders are opened without following links.
bool DeleteContents(int fd, int depth) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  bool ok = true;
  // Names first, then deletion: deleting while reading may skip entries.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  const int dfd = dirfd(dir);
  for (const std::string& name : names) {
    struct stat st{};
    // An entry that vanished meanwhile (ENOENT) is not an error.
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // A deep tree ends the walk with an error rather than running out of
      // descriptors or stack.
      const int sub = depth < 256 ? openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      // A subfolder is emptied first, then removed; a failure at any step marks the result false
      // but the loop goes on with the other entries.
      if (sub < 0 || !DeleteContents(sub, depth + 1) || unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0) {
        ok = false;
      }
    } else if (unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) {
      ok = false;
    }
  }
  // Closing the stream also closes fd.
  closedir(dir);
  return ok;
}

}  // namespace

bool delete_directory(const std::string& path) {
  // An embedded NUL would silently shorten the name passed to the system calls, so such a path is
  // refused.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // Without trailing slashes, so that a link named as "link/" is not
  // followed by the open below.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // With O_NOFOLLOW, a path whose last part is a symbolic link fails to open and nothing is
  // deleted.
  const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{}, root{};
  // The file-system root is refused by comparing device and inode numbers.
  if (fstat(fd, &st) != 0 || stat("/", &root) != 0 || (st.st_dev == root.st_dev && st.st_ino == root.st_ino)) {
    close(fd);
    return false;
  }
  // Only the contents are deleted; the folder itself is left in place.
  return DeleteContents(fd, 0);
}
