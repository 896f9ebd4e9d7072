// MD5 digests and their printable forms in the string-cipher module.
//
// The digest itself is Qt's MD5; this file adds the module's renderings: a
// hexadecimal form (the middle 8 bytes or all 16, lower or upper case), an
// 8-character code over 0-9, A-Z and a-z, and a decimal code of any length.
// Texts are taken up to their first zero byte, as zero-terminated texts are.
#pragma once

#include <QCryptographicHash>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using Md5Digest = std::array<uint8_t, 16>;

struct Md5Context {
  QCryptographicHash hash{QCryptographicHash::Md5};
};

void md5_init(Md5Context& context);
void md5_update(Md5Context& context, std::span<const uint8_t> bytes);
// The digest of everything added since md5_init; the context starts afresh.
Md5Digest md5_final(Md5Context& context);
Md5Digest md5_digest(std::span<const uint8_t> bytes);

// Type 0: bytes 4 to 11 of the digest as 16 lower-case hexadecimal digits;
// 1: the same in upper case; 2: all 16 bytes as 32 lower-case digits; 3: 32
// upper-case digits. Any other type gives an empty text.
std::string md5_hex(std::string_view text, int type);

// 8 characters from 0-9, A-Z, a-z: character i from the sum of digest bytes
// 2i and 2i+1 modulo 62.
std::string md5_short_hash(std::string_view text);

// Exactly count decimal digits: the digits of the short hash of the text, in
// order, then those of the short hash of that hash, and so on.
std::string md5_digit_code(std::string_view text, size_t count);
