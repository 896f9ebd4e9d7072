// platform/profile/profile.h -- the INI profile layer.
//
// Reads and writes the program's INI files ("Config.ini", the skin files, the
// language files) with the behaviour those files were written for:
// - sections and keys match without regard to ASCII case;
// - values are trimmed of blanks and tabs at both ends;
// - a string value is cut to the caller's buffer size minus one byte, never
//   inside a UTF-8 sequence;
// - a missing file, section or key gives the caller's default;
// - an int value is its leading decimal number (optional sign), 0 when it
//   does not start with one, the default when it is empty;
// - the first of two equal keys counts; lines that are neither a section
//   header, a comment (";" or "#") nor "key=value" are skipped;
// - a write replaces one key's line (or adds it) and keeps every other byte
//   of the file as it was.
//
//   std::string lang = profile::GetProfileString("themes", "Solution", "", 128, dir + "Config.ini");
//   int id = profile::GetProfileInt("Info", "LanguageID", 100, langFile);
//   profile::WriteProfileString("themes", "Solution", "English", dir + "Config.ini");
//
// Many lookups in one file: profile::ProfileFile reads and parses it once.
// Every function is safe to call from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace profile {

// One read of an INI file.  A file that is missing or cannot be read is
// empty: every lookup gives its default.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& path);
  ~ProfileFile();
  ProfileFile(ProfileFile&&) noexcept;
  ProfileFile& operator=(ProfileFile&&) noexcept;

  // True when the file was read (it may still hold nothing useful).
  bool IsLoaded() const;

  // The value of section/key cut to size - 1 bytes, or def (cut likewise)
  // when the key is missing.  size 0 gives "".
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        size_t size) const;
  // The leading decimal number of the value, 0 when there is none, def when
  // the key is missing or its value empty.
  int GetInt(std::string_view section, std::string_view key, int def) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             size_t size, const std::string& file);
int GetProfileInt(std::string_view section, std::string_view key, int def, const std::string& file);

// Sets section/key to value in file, creating the file, the section or the
// key when missing; every other byte of the file stays.  The file is
// replaced in one step (a new file renamed over it, with the old file's
// mode), so a failure leaves the old file whole.  False when the file cannot
// be read or written, or when a name or the value cannot be stored on one
// line (a line break or NUL anywhere, "]" in the section, "=" in the key, an
// empty section or key).
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& file);

// The rules above as pure functions, for the layer and its tests.
// text cut to at most size - 1 bytes, backing off to a UTF-8 boundary.
std::string CutToSize(std::string_view text, size_t size);
// The leading decimal number of text ("12ab" 12, "-3" -3, "x1" 0), clamped
// to the range of int.
int ParseProfileInt(std::string_view text);
// contents with section/key set to value, by the write rules above; the
// line ending of new lines is the file's first one ("\n" when none).
std::string ReplaceProfileValue(std::string_view contents, std::string_view section,
                                std::string_view key, std::string_view value);
// Whether section, key and value can be written (see WriteProfileString).
bool IsWritableEntry(std::string_view section, std::string_view key, std::string_view value);

}  // namespace profile
