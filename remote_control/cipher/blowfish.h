// Blowfish in the string-cipher module: the published cipher (16 rounds,
// P-array and S-boxes starting from the hexadecimal digits of pi) with ECB,
// CBC and CFB (64-bit feedback) modes.
//
// Every call of a mode starts from the context's initial vector: the context
// is not advanced from call to call. Only whole 8-byte blocks are processed;
// a trailing part shorter than a block is left as it is.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct BlowfishBlock {
  uint32_t left = 0;   // bytes 0-3, most significant first
  uint32_t right = 0;  // bytes 4-7
};

struct BlowfishContext {
  std::array<uint8_t, 8> iv{};      // the initial vector of every call
  std::array<uint8_t, 8> workIv{};  // the chain of the call in progress
  uint32_t p[18]{};
  uint32_t s[4][256]{};
  bool keyed = false;               // a key was set up
};

enum BlowfishMode { kBlowfishEcb = 0, kBlowfishCbc = 1, kBlowfishCfb = 2 };

constexpr size_t kBlowfishMaxKeyBytes = 56;

// Sets the key (bytes past the 56th are ignored) and the initial vector.
// False, with the context left unkeyed, for an empty key.
bool blowfish_set_key(BlowfishContext& context, std::span<const uint8_t> key,
                      const std::array<uint8_t, 8>& iv);

void blowfish_encrypt_block(const BlowfishContext& context, BlowfishBlock& block);
void blowfish_decrypt_block(const BlowfishContext& context, BlowfishBlock& block);

// In place. Mode 0 ECB, 1 CBC, 2 CFB; any other value acts as ECB. False for
// a context without a key (nothing is changed then).
bool blowfish_encrypt(BlowfishContext& context, std::span<uint8_t> buffer, int mode);
bool blowfish_decrypt(BlowfishContext& context, std::span<uint8_t> buffer, int mode);

// Into a separate output of the input's size; the input stays unchanged.
bool blowfish_encrypt(BlowfishContext& context, std::span<const uint8_t> input,
                      std::vector<uint8_t>& output, int mode);
bool blowfish_decrypt(BlowfishContext& context, std::span<const uint8_t> input,
                      std::vector<uint8_t>& output, int mode);
