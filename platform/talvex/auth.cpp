/*
 * Implements the login's key derivation and proof with libsodium. deriveKey turns a password and a
 * 16-byte salt into a key with Argon2id at fixed limits. proof hashes a context label, both nonces
 * and the user name with keyed BLAKE2b under that key. proofMatches recomputes the proof and
 * compares it in constant time, and the remaining helpers draw random bytes and zero secrets
 * through libsodium.
 */
#include "platform/talvex/auth.h"

#include <sodium.h>

namespace talvex::auth {

namespace {

// Argon2id work limits of the login key: fixed by the protocol, never taken
// from the peer, so a peer cannot make a client spend unbounded time or memory.
constexpr unsigned long long kOpsLimit = 2;
// 8 MiB of memory per derivation.
constexpr size_t kMemLimit = 8u << 20;

const char kProofContext[] = "talvex-login-1";

}  // namespace

bool init() { return sodium_init() >= 0; }

bool deriveKey(const std::string& password, const std::vector<uint8_t>& salt, Key* out) {
  // Any salt length other than 16 bytes is refused before any hashing.
  if (!init() || salt.size() != kSaltBytes) return false;
  static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);
  return crypto_pwhash(out->data(), out->size(), password.data(), password.size(), salt.data(),
                       kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

std::vector<uint8_t> proof(const Key& key, const std::vector<uint8_t>& serverNonce,
                           const std::vector<uint8_t>& clientNonce, const std::string& user) {
  std::vector<uint8_t> out(kProofBytes);
  crypto_generichash_state st;
  crypto_generichash_init(&st, key.data(), key.size(), out.size());
  // sizeof includes the terminating NUL, so the label's zero byte is hashed too.
  crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(kProofContext),
                            sizeof kProofContext);
  crypto_generichash_update(&st, serverNonce.data(), serverNonce.size());
  crypto_generichash_update(&st, clientNonce.data(), clientNonce.size());
  crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(user.data()), user.size());
  crypto_generichash_final(&st, out.data(), out.size());
  return out;
}

bool proofMatches(const Key& key, const std::vector<uint8_t>& serverNonce,
                  const std::vector<uint8_t>& clientNonce, const std::string& user,
                  const std::vector<uint8_t>& received) {
  // A proof of the wrong length fails without hashing anything.
  if (received.size() != kProofBytes) return false;
  const std::vector<uint8_t> want = proof(key, serverNonce, clientNonce, user);
  return sodium_memcmp(want.data(), received.data(), kProofBytes) == 0;
}

std::vector<uint8_t> randomBytes(size_t n) {
  std::vector<uint8_t> out(n);
  if (init()) randombytes_buf(out.data(), n);
  return out;
}

void wipe(void* p, size_t n) {
  if (p != nullptr && n != 0) sodium_memzero(p, n);
}

void wipe(std::string* s) {
  // The characters are zeroed in place before clear, since clear alone leaves them in the string's
  // buffer.
  if (!s->empty()) sodium_memzero(s->data(), s->size());
  s->clear();
}

}  // namespace talvex::auth
