/*
 * DES and a two-key triple form over byte buffers, with each bit held in its own byte and the
 * permutations driven by 1-based position tables. Every call goes through one process-wide work
 * area under a mutex: run sets the key, which builds 16 round keys per 8-byte key, then passes
 * each 8-byte block through the initial permutation, 16 rounds and the inverse permutation. Keys
 * longer than 8 bytes switch to encrypt-decrypt-encrypt with the first key, the second key, then
 * the first again. Encryption pads the last block with zeros; decryption needs whole blocks.
 */
#include "remote_control/cipher/des_cipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace {

// The FIPS 46 tables, 1-based bit positions.
constexpr uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kIpInverse[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kSBox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

using Bit = uint8_t;  // one bit a byte, 0 or 1
using RoundKeys = std::array<std::array<Bit, 48>, 16>;

// The process-wide work area: round keys, mode, key buffer and the bits of
// the block being processed.
struct DesWorkArea {
  // keys[1] is built only when triple is set; otherwise it keeps whatever an earlier triple key
  // left there.
  RoundKeys keys[2]{};
  bool triple = false;
  // Holds at most 16 key bytes, zero-filled past the given key.
  std::array<uint8_t, 16> keyBuffer{};
  // The bits of the block in progress, shared by every caller, so it is only used with g_workMutex
  // held.
  std::array<Bit, 64> block{};
};

DesWorkArea g_work;
std::mutex g_workMutex;

// Bit j of the array is bit j mod 8 of byte j / 8.
void bytesToBits(const uint8_t* in, Bit* bits, int count) {
  // Bits within a byte run least significant first: byte 0x01 gives bits 1 0 0 0 0 0 0 0.
  for (int j = 0; j < count; ++j) bits[j] = (in[j >> 3] >> (j & 7)) & 1;
}

void bitsToBytes(const Bit* bits, uint8_t* out, int count) {
  // The bytes are cleared first because each bit is ORed into place.
  std::memset(out, 0, static_cast<size_t>(count + 7) / 8);
  for (int j = 0; j < count; ++j) out[j >> 3] |= static_cast<uint8_t>(bits[j] << (j & 7));
}

// out[i] = in[table[i] - 1]; out and in may be the same array.
template <size_t N>
void permute(Bit* out, const Bit* in, const uint8_t (&table)[N]) {
  // The temporary copy lets out and in be the same array, as the in-place initial and inverse
  // permutations need. Table entries are 1-based, hence the minus one.
  Bit tmp[N];
  for (size_t i = 0; i < N; ++i) tmp[i] = in[table[i] - 1];
  std::memcpy(out, tmp, N);
}

void rotateLeft(Bit* bits, int length, int count) {
  // std::rotate moves the first count bits to the end of the half, a left rotation by count.
  std::rotate(bits, bits + count, bits + length);
}

void makeRoundKeys(const uint8_t* key8, RoundKeys& keys) {
  Bit keyBits[64];
  bytesToBits(key8, keyBits, 64);
  Bit cd[56];
  // PC1 keeps 56 of the 64 key bits and never picks positions 8, 16, ..., 64.
  permute(cd, keyBits, kPc1);
  // The two 28-bit halves rotate separately. The shifts add up to 4*1 + 12*2 = 28, so after round
  // 16 both halves are back where they started.
  for (int round = 0; round < 16; ++round) {
    rotateLeft(cd, 28, kShifts[round]);
    rotateLeft(cd + 28, 28, kShifts[round]);
    permute(keys[round].data(), cd, kPc2);
  }
}

// f(R, K): expansion, key, S-boxes (each output most significant bit first),
// permutation. Writes 32 bits into out.
void roundFunction(Bit* out, const Bit* right, const std::array<Bit, 48>& key) {
  Bit expanded[48];
  permute(expanded, right, kExpansion);
  for (int i = 0; i < 48; ++i) expanded[i] ^= key[i];
  Bit sOut[32];
  for (int box = 0; box < 8; ++box) {
    const Bit* six = expanded + box * 6;
    // The outer bits of each six-bit group pick the row and the middle four pick the column: bits
    // 1 0 1 1 0 1 give row 3, column 6, which in box 0 is 1, output as bits 0 0 0 1.
    const int row = (six[0] << 1) | six[5];
    const int column = (six[1] << 3) | (six[2] << 2) | (six[3] << 1) | six[4];
    const int value = kSBox[box][row][column];
    for (int b = 0; b < 4; ++b) sOut[box * 4 + b] = (value >> (3 - b)) & 1;
  }
  permute(out, sOut, kPermutation);
}

void cryptBlock(Bit* block, const RoundKeys& keys, bool encrypt) {
  permute(block, block, kIp);
  // left and right point into the same 64-bit array, so the rounds update the block in place.
  Bit* left = block;
  Bit* right = block + 32;
  Bit f[32];
  Bit saved[32];
  if (encrypt) {
    for (int round = 0; round < 16; ++round) {
      std::memcpy(saved, right, 32);
      roundFunction(f, right, keys[round]);
      // Each round leaves left XOR f(right, key) in right and the old right in left.
      for (int i = 0; i < 32; ++i) right[i] = left[i] ^ f[i];
      std::memcpy(left, saved, 32);
    }
  } else {
    // Decryption uses the round keys in reverse and computes f from the left half, undoing one
    // encryption round each time.
    for (int round = 15; round >= 0; --round) {
      std::memcpy(saved, left, 32);
      roundFunction(f, left, keys[round]);
      for (int i = 0; i < 32; ++i) left[i] = right[i] ^ f[i];
      std::memcpy(right, saved, 32);
    }
  }
  permute(block, block, kIpInverse);
}

// Must be called with g_workMutex held. Key bytes past the 16th are ignored, but any length above
// 8 still selects triple mode; a 9-byte key makes the second key byte 8 followed by seven zeros.
void setKeyLocked(std::span<const uint8_t> key) {
  g_work.keyBuffer.fill(0);
  const size_t n = std::min<size_t>(key.size(), 16);
  if (n > 0) std::memcpy(g_work.keyBuffer.data(), key.data(), n);
  makeRoundKeys(g_work.keyBuffer.data(), g_work.keys[0]);
  g_work.triple = key.size() > 8;
  if (g_work.triple) makeRoundKeys(g_work.keyBuffer.data() + 8, g_work.keys[1]);
}

// Needs the lock, since it uses the shared block bits and round keys.
void cryptOneBlock(uint8_t* out, const uint8_t* in, bool encrypt) {
  Bit* bits = g_work.block.data();
  bytesToBits(in, bits, 64);
  if (g_work.triple) {
    cryptBlock(bits, g_work.keys[0], encrypt);
    // The middle pass runs the other direction with the second key, giving encrypt-decrypt-encrypt
    // for encryption and the reverse for decryption.
    cryptBlock(bits, g_work.keys[1], !encrypt);
    cryptBlock(bits, g_work.keys[0], encrypt);
  } else {
    cryptBlock(bits, g_work.keys[0], encrypt);
  }
  bitsToBytes(bits, out, 64);
}

bool run(std::vector<uint8_t>& output, std::span<const uint8_t> input,
         std::span<const uint8_t> key, bool encrypt) {
  // Empty input or key, or decryption of a length that is not a multiple of 8, returns false with
  // output unchanged.
  if (input.empty() || key.empty()) return false;
  if (!encrypt && input.size() % 8 != 0) return false;
  // Encryption rounds up to whole blocks: 13 bytes become 2 blocks and 16 output bytes, the last 3
  // input bytes being zeros.
  const size_t blocks = (input.size() + 7) / 8;
  std::vector<uint8_t> result(blocks * 8, 0);
  // The lock covers both the key setup and every block, so another thread cannot change the shared
  // keys partway through.
  std::lock_guard<std::mutex> lock(g_workMutex);
  setKeyLocked(key);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t in[8] = {};
    const size_t take = std::min<size_t>(8, input.size() - b * 8);
    std::memcpy(in, input.data() + b * 8, take);
    cryptOneBlock(result.data() + b * 8, in, encrypt);
  }
  output = std::move(result);
  return true;
}

}  // namespace

void des_set_key(std::span<const uint8_t> key) {
  // Replaces the shared round keys under the same lock that run uses.
  std::lock_guard<std::mutex> lock(g_workMutex);
  setKeyLocked(key);
}

bool des_encrypt(std::vector<uint8_t>& output, std::span<const uint8_t> input,
                 std::span<const uint8_t> key) {
  return run(output, input, key, true);
}

bool des_decrypt(std::vector<uint8_t>& output, std::span<const uint8_t> input,
                 std::span<const uint8_t> key) {
  return run(output, input, key, false);
}
