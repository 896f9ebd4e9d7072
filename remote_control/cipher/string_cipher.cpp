/*
 * Keeps two 8-byte Blowfish keys in process-wide state and turns texts into upper-case hexadecimal
 * cipher text with them. Each call copies the chosen key under a mutex and keys a fresh local
 * context for ECB, so blowfish_set_text_keys affects later calls only. Texts are cut at their
 * first zero byte and padded with at least one zero byte to whole blocks, and decrypted bytes are
 * cut at their first zero again. CStringCipher wraps this with key 1 and joins or splits two
 * cipher texts for pairs.
 */
#include "remote_control/cipher/string_cipher.h"

#include <cstring>
#include <mutex>

#include "remote_control/cipher/blowfish.h"

namespace {

// Defaults of the two keys; they protect nothing stored anywhere.
constexpr BlowfishTextKey kDefaultKey1 = {0x51, 0x75, 0x69, 0x6C, 0x6C, 0x65, 0x74, 0x31};
constexpr BlowfishTextKey kDefaultKey2 = {0x52, 0x43, 0x2D, 0x54, 0x65, 0x78, 0x74, 0x32};

std::mutex g_keysMutex;
BlowfishTextKey g_key1 = kDefaultKey1;
BlowfishTextKey g_key2 = kDefaultKey2;

BlowfishTextKey currentKey(int keyChoice) {
  std::lock_guard<std::mutex> lock(g_keysMutex);
  // Any non-zero choice selects key 1; only zero selects key 2.
  return keyChoice != 0 ? g_key1 : g_key2;
}

void keyedContext(BlowfishContext& context, int keyChoice) {
  const BlowfishTextKey key = currentKey(keyChoice);
  blowfish_set_key(context, key, std::array<uint8_t, 8>{});
}

std::string_view untilNul(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Drops the padding, and anything after the first zero byte, from the decrypted bytes.
std::string textOf(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  return std::string(untilNul(text));
}

// Lower-case digits give -1, which makes hex_to_bytes refuse the text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool copyOut(const std::string& result, std::span<char> output) {
  // The terminator needs one more character, so 16 digits need a buffer of 17.
  if (result.size() + 1 > output.size()) return false;
  std::memcpy(output.data(), result.data(), result.size());
  output[result.size()] = '\0';
  return true;
}

}  // namespace

void blowfish_set_text_keys(const BlowfishTextKey& key1, const BlowfishTextKey& key2) {
  std::lock_guard<std::mutex> lock(g_keysMutex);
  g_key1 = key1;
  g_key2 = key2;
}

BlowfishTextKey blowfish_default_text_key(int keyChoice) {
  return keyChoice != 0 ? kDefaultKey1 : kDefaultKey2;
}

void bytes_to_hex(std::span<const uint8_t> bytes, std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  text.reserve(text.size() + bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
}

bool hex_to_bytes(std::string_view text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  // Decoding into a separate vector leaves bytes unchanged when a later pair is refused.
  std::vector<uint8_t> decoded;
  decoded.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    decoded.push_back(static_cast<uint8_t>((high << 4) | low));
  }
  bytes.insert(bytes.end(), decoded.begin(), decoded.end());
  return true;
}

bool blowfish_encrypt_hex(std::string_view text, std::string& cipher, int keyChoice) {
  text = untilNul(text);
  // Rounded down to whole blocks, plus one: 1 to 8 zero bytes follow the text.
  const size_t n = text.size() / 8 * 8 + 8;
  std::vector<uint8_t> plain(n, 0);
  std::memcpy(plain.data(), text.data(), text.size());
  BlowfishContext context;
  keyedContext(context, keyChoice);
  blowfish_encrypt(context, plain, kBlowfishEcb);
  // Appends rather than replaces, so EncryptPair can write both halves into one string.
  bytes_to_hex(plain, cipher);
  return true;
}

bool blowfish_decrypt_hex(std::string_view cipher, std::string& text, int keyChoice) {
  std::vector<uint8_t> bytes;
  if (!hex_to_bytes(cipher, bytes) || bytes.empty() || bytes.size() % 8 != 0) return false;
  BlowfishContext context;
  keyedContext(context, keyChoice);
  blowfish_decrypt(context, bytes, kBlowfishEcb);
  text = textOf(bytes);
  return true;
}

bool blowfish_encrypt_cstr(const char* text, std::span<char> output, int keyChoice) {
  if (text == nullptr) return false;
  std::string cipher;
  blowfish_encrypt_hex(text, cipher, keyChoice);
  return copyOut(cipher, output);
}

bool blowfish_decrypt_cstr(const char* cipher, std::span<char> output, int keyChoice) {
  if (cipher == nullptr) return false;
  std::string text;
  if (!blowfish_decrypt_hex(cipher, text, keyChoice)) return false;
  return copyOut(text, output);
}

bool CStringCipher::EncryptString(std::string_view text, std::string& out) {
  std::string cipher;
  const bool ok = blowfish_encrypt_hex(text, cipher, 1);
  // The cipher text is built in a fresh string because blowfish_encrypt_hex appends; out is then
  // replaced.
  out = std::move(cipher);
  return ok;
}

bool CStringCipher::DecryptString(std::string_view cipher, std::string& out) {
  return blowfish_decrypt_hex(cipher, out, 1);
}

std::string CStringCipher::EncryptPair(std::string_view first, std::string_view second) {
  std::string cipher;
  blowfish_encrypt_hex(first, cipher, 1);
  blowfish_encrypt_hex(second, cipher, 0);
  return cipher;
}

bool CStringCipher::DecryptPair(std::string_view text, std::string& first, std::string& second) {
  // Each half is at least one block of 16 digits, so a pair needs more than 16.
  if (text.size() <= 16) return false;
  std::vector<uint8_t> bytes;
  if (!hex_to_bytes(text, bytes) || bytes.size() % 8 != 0) return false;

  // The first cipher text ends with its first block whose last byte decrypts
  // to zero: every block before it is eight characters of the text.
  BlowfishContext context;
  keyedContext(context, 1);
  std::vector<uint8_t> firstPlain;
  for (size_t at = 0; at < bytes.size(); at += 8) {
    std::vector<uint8_t> block(bytes.begin() + static_cast<ptrdiff_t>(at),
                               bytes.begin() + static_cast<ptrdiff_t>(at + 8));
    blowfish_decrypt(context, block, kBlowfishEcb);
    firstPlain.insert(firstPlain.end(), block.begin(), block.end());
    // A text of exactly 8 characters ends with a block of 8 zero bytes, which this stop catches
    // one block after the text.
    if (block[7] == 0) break;
  }
  // Refused when no block ended in zero, or when the first half used up every byte and left
  // nothing for the second.
  if (firstPlain.back() != 0 || firstPlain.size() == bytes.size()) return false;

  // The first half is a whole number of blocks, so the rest is too, given the multiple-of-8 check.
  std::vector<uint8_t> secondPlain(bytes.begin() + static_cast<ptrdiff_t>(firstPlain.size()),
                                   bytes.end());
  keyedContext(context, 0);
  blowfish_decrypt(context, secondPlain, kBlowfishEcb);
  // Every half made by blowfish_encrypt_hex ends in a zero byte; any other last byte refuses the
  // pair.
  if (secondPlain.back() != 0) return false;

  first = textOf(firstPlain);
  second = textOf(secondPlain);
  return true;
}
