// skin/path_helpers.h -- path, text and folder helpers of the skin toolkit.
//
// Paths and text are UTF-8 and every result is a sized string: nothing is
// copied into a fixed buffer, so a long skin value goes through whole.
//
// Characters: a character is a Unicode code point read from whole UTF-8
// sequences.  A byte that does not start a complete, valid sequence (a stray
// continuation byte, a lead byte cut off by the end of the text, an overlong
// form) is one character of its own, 0xDC00 + the byte, and mb_put_char
// writes it back as that one byte, so text is copied unchanged whatever it
// holds.  Reading never steps past the end of the text; a NUL byte counts as
// the end.
//
//   std::string name = get_file_name("skins/blue/top.bmp", true);   // "top.bmp"
//   size_t pos = 0;
//   std::string red;
//   pos = get_token("255 0 255", pos, &red);                        // "255", pos 4
//   delete_directory("/tmp/cache");                                 // its contents
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using mb_char = uint32_t;

// The first character of a byte that is not part of a valid sequence.
inline constexpr mb_char kMbRawByteBase = 0xDC00;

// Skin values that name files are read up to this many bytes (a Linux path
// is at most 4095 bytes).
inline constexpr size_t kSkinPathValueSize = 4096;

// The file a skin value names: the value's file-name part (after its last
// '/' or '\') in the folder of the INI file iniPath.  Empty when the value
// has no file-name part.
std::string skin_file_beside(const std::string& iniPath, std::string_view value);

// The part of path after its last '/' or '\' (the whole path when it has
// none).  Without the extension the name is cut at its first '.'.
std::string get_file_name(std::string_view path, bool withExtension);

// path up to and including its last '/' or '\'; empty when it has none.
std::string get_file_dir(std::string_view path);

// The last '.' of path and everything after it (separators included when
// the only dot is in a folder name); empty when path has no dot.
std::string_view get_file_ext(std::string_view path);

// source without leading and trailing blanks, tabs, carriage returns and
// newlines.
std::string trim_string(std::string_view source);

// The character at byte position pos, without moving; 0 at or past the end.
mb_char mb_peek_char(std::string_view text, size_t pos);

// The character at *pos, moving *pos past it (never past the end); 0 at the
// end without moving, or for a null pos.
mb_char mb_next_char(std::string_view text, size_t* pos);

// Appends the UTF-8 bytes of ch to *text (one raw byte for 0xDC80..0xDCFF);
// returns the bytes written: 0 for a null text, ch 0, or a value that is no
// character (above 0x10FFFF, or another surrogate).
size_t mb_put_char(std::string* text, mb_char ch);

// The number of characters of text.
size_t mb_char_count(std::string_view text);

// Appends ch to *text when the text then stays within maxBytes bytes;
// returns the number of characters of the text afterwards (0 for a null
// text).
size_t mb_append_char(std::string* text, mb_char ch, size_t maxBytes);

// Copies the characters of source from byte position pos up to the first
// delimiter (a character of delims; blank, tab, carriage return and newline
// when delims is empty) or the end into *target, at most maxBytes bytes of
// whole characters (the rest of the token is skipped), then trims *target.
// Returns the position after the delimiter, or the end of the text.  A
// delimiter at pos gives an empty token.
size_t get_token(std::string_view source, size_t pos, std::string* target, std::string_view delims = {},
                 size_t maxBytes = std::string::npos);

// Deletes every file, link and, recursively, every folder below path; the
// folder itself stays.  Refuses (false, nothing deleted) an empty path, the
// root folder by any spelling, and a path that is itself a symbolic link.
// Symbolic links below it are deleted as links, never followed, and the
// walk never leaves the folder's own tree.  True when everything below
// could be deleted.
bool delete_directory(const std::string& path);
