// Printable cipher text for short texts: Blowfish in ECB mode with one of two
// configured 8-byte keys, written as upper-case hexadecimal digits.
//
// A text (up to its first zero byte) is followed by 1 to 8 zero bytes up to
// the next whole block and encrypted, so an empty text gives 16 digits and a
// text of 8 characters 32. Decryption takes the text back up to its first
// zero byte.
//
// Key choice: non-zero selects key 1, zero selects key 2. Both keys are
// settings of the module (blowfish_set_text_keys) with defaults of their own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using BlowfishTextKey = std::array<uint8_t, 8>;

// Replaces the two keys (all threads see the change).
void blowfish_set_text_keys(const BlowfishTextKey& key1, const BlowfishTextKey& key2);
// The defaults, as set before any call of blowfish_set_text_keys.
BlowfishTextKey blowfish_default_text_key(int keyChoice);

// Appends the bytes as upper-case hexadecimal digits, high nibble first.
void bytes_to_hex(std::span<const uint8_t> bytes, std::string& text);
// Appends one byte per digit pair. False, with bytes untouched, for an odd
// number of digits or any character outside 0-9 and A-F.
bool hex_to_bytes(std::string_view text, std::vector<uint8_t>& bytes);

// Appends the cipher text of text to cipher. Always true.
bool blowfish_encrypt_hex(std::string_view text, std::string& cipher, int keyChoice);
// Replaces text with the decrypted text. False, with text untouched, for
// digits that hex_to_bytes refuses or a byte count that is not a whole
// number of blocks (an empty cipher text included).
bool blowfish_decrypt_hex(std::string_view cipher, std::string& text, int keyChoice);

// The same into a caller's buffer, with the terminating zero. False, with the
// buffer untouched, for a null text, a failed decryption, or a result that
// does not fit (terminator included).
bool blowfish_encrypt_cstr(const char* text, std::span<char> output, int keyChoice);
bool blowfish_decrypt_cstr(const char* cipher, std::span<char> output, int keyChoice);

class CStringCipher {
 public:
  // blowfish_encrypt_hex / blowfish_decrypt_hex with key 1; out is replaced.
  bool EncryptString(std::string_view text, std::string& out);
  bool DecryptString(std::string_view cipher, std::string& out);

  // The cipher text of first with key 1 followed directly by that of second
  // with key 2.
  std::string EncryptPair(std::string_view first, std::string_view second);
  // Splits the output of EncryptPair again: the first cipher text ends with
  // the first block whose last decrypted byte is zero, which every cipher text
  // of this module has. False, with first and second untouched, for a text of
  // 16 digits or fewer, digits that are not upper-case hexadecimal, a part
  // that is not whole blocks, or a half that does not decrypt to a text with
  // its terminating zero.
  bool DecryptPair(std::string_view text, std::string& first, std::string& second);
};
