/*
 * Computes MD5 through Qt's hash object held in Md5Context and renders digests as text. md5_digest
 * feeds bytes through md5_update in slices, and md5_final copies the result out and resets the
 * context so it can be used again. The text functions cut their input at the first zero byte
 * through digestOf, then format the 16 digest bytes as hexadecimal, as a base-62 short hash, or as
 * decimal digits gathered from repeated short hashes.
 */
#include "remote_control/cipher/md5_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string_view untilNul(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

Md5Digest digestOf(std::string_view text) {
  text = untilNul(text);
  return md5_digest(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace

void md5_init(Md5Context& context) { context.hash.reset(); }

void md5_update(Md5Context& context, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) {
    context.hash.addData(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<int>(bytes.size()));
  }
}

Md5Digest md5_final(Md5Context& context) {
  const QByteArray result = context.hash.result();
  // Resetting here makes a second md5_final with no new data give the digest of empty input.
  context.hash.reset();
  Md5Digest digest{};
  std::memcpy(digest.data(), result.constData(),
              std::min<size_t>(digest.size(), static_cast<size_t>(result.size())));
  return digest;
}

Md5Digest md5_digest(std::span<const uint8_t> bytes) {
  Md5Context context;
  // Large inputs go in slices that fit the int of addData.
  constexpr size_t kSlice = size_t{1} << 30;
  // For example, 3 * 2^30 bytes go in as three slices of 2^30 bytes each.
  for (size_t at = 0; at < bytes.size(); at += kSlice) {
    md5_update(context, bytes.subspan(at, std::min(kSlice, bytes.size() - at)));
  }
  return md5_final(context);
}

std::string md5_hex(std::string_view text, int type) {
  if (type < 0 || type > 3) return {};
  const Md5Digest d = digestOf(text);
  const bool upper = (type & 1) != 0;
  const size_t first = type < 2 ? 4 : 0;
  const size_t last = type < 2 ? 12 : 16;
  std::string out;
  char two[3];
  for (size_t i = first; i < last; ++i) {
    std::snprintf(two, sizeof two, upper ? "%02X" : "%02x", d[i]);
    out += two;
  }
  return out;
}

std::string md5_short_hash(std::string_view text) {
  const Md5Digest d = digestOf(text);
  std::string out(8, '0');
  for (int i = 0; i < 8; ++i) {
    // Each sum is 0 to 510. For bytes 0x90 and 0x01 the sum is 145, and 145 % 62 = 21, which falls
    // in 10..35 and gives 'A' + 11 = 'L'.
    const int v = (d[2 * i] + d[2 * i + 1]) % 62;
    out[i] = static_cast<char>(v < 10 ? '0' + v : v < 36 ? 'A' + v - 10 : 'a' + v - 36);
  }
  return out;
}

std::string md5_digit_code(std::string_view text, size_t count) {
  std::string out;
  out.reserve(count);
  std::string hash = md5_short_hash(text);
  // A short hash may hold no digits at all; the loop then rehashes and tries again. A count of 0
  // skips the loop and returns an empty text.
  while (out.size() < count) {
    for (char c : hash) {
      if (out.size() == count) break;
      if (c >= '0' && c <= '9') out += c;
    }
    hash = md5_short_hash(hash);
  }
  return out;
}
