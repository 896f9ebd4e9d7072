// The login's challenge and response. The password never crosses the wire:
// both ends derive a key from it (Argon2id through libsodium, over a salt
// that the recorder keeps for the user), the recorder sends a fresh nonce,
// and the client answers with a keyed hash of both ends' nonces and the
// user name under that key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvex::auth {

constexpr size_t kSaltBytes = 16;
constexpr size_t kNonceBytes = 32;
constexpr size_t kKeyBytes = 32;
constexpr size_t kProofBytes = 32;

using Key = std::array<uint8_t, kKeyBytes>;

// False only when libsodium cannot start or runs out of memory.
bool init();
// The key of a password under a salt (fixed work limits, not the peer's).
bool deriveKey(const std::string& password, const std::vector<uint8_t>& salt, Key* out);
// The proof the client sends and the recorder checks.
std::vector<uint8_t> proof(const Key& key, const std::vector<uint8_t>& serverNonce,
                           const std::vector<uint8_t>& clientNonce, const std::string& user);
// Constant-time comparison of a received proof with the expected one.
bool proofMatches(const Key& key, const std::vector<uint8_t>& serverNonce,
                  const std::vector<uint8_t>& clientNonce, const std::string& user,
                  const std::vector<uint8_t>& received);
std::vector<uint8_t> randomBytes(size_t n);
// Overwrites a secret in memory.
void wipe(void* p, size_t n);
void wipe(std::string* s);

}  // namespace talvex::auth
