/*
 * Blowfish with ECB, CBC and CFB modes over byte buffers. blowfish_set_key fills the P-array and
 * S-boxes from the tables in the included file, mixes in the key and then re-encrypts a zero block
 * to replace every entry. Each mode call copies the context's initial vector into workIv and
 * chains through it block by block, so calls never carry state from one to the next. Bytes are
 * packed into the two 32-bit halves most significant first, and each block is encrypted or
 * decrypted in place.
 */
#include "remote_control/cipher/blowfish.h"

#include <algorithm>
#include <cstring>

namespace {

#include "remote_control/cipher/blowfish_pi_tables.inc"

// The four bytes of x, most significant first, index the four S-boxes; the sums wrap modulo 2^32
// because they are unsigned.
uint32_t feistel(const BlowfishContext& c, uint32_t x) {
  const uint32_t a = (x >> 24) & 0xFF;
  const uint32_t b = (x >> 16) & 0xFF;
  const uint32_t cc = (x >> 8) & 0xFF;
  const uint32_t d = x & 0xFF;
  return ((c.s[0][a] + c.s[1][b]) ^ c.s[2][cc]) + c.s[3][d];
}

// Big-endian packing: bytes 01 02 03 04 give left 0x01020304; store reverses it exactly.
BlowfishBlock load(const uint8_t* bytes) {
  BlowfishBlock block;
  block.left = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
               (uint32_t{bytes[2]} << 8) | bytes[3];
  block.right = (uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) |
                (uint32_t{bytes[6]} << 8) | bytes[7];
  return block;
}

void store(const BlowfishBlock& block, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(block.left >> (24 - 8 * i));
    bytes[4 + i] = static_cast<uint8_t>(block.right >> (24 - 8 * i));
  }
}

void xorInto(uint8_t* target, const uint8_t* with) {
  for (int i = 0; i < 8; ++i) target[i] ^= with[i];
}

void cryptBlock(const BlowfishContext& c, uint8_t* bytes, bool encrypt) {
  BlowfishBlock block = load(bytes);
  if (encrypt) {
    blowfish_encrypt_block(c, block);
  } else {
    blowfish_decrypt_block(c, block);
  }
  store(block, bytes);
}

// An unkeyed context returns false before the buffer is touched. Only whole blocks run, so a
// 20-byte buffer processes 2 blocks and leaves the last 4 bytes as they are.
bool runMode(BlowfishContext& c, std::span<uint8_t> buffer, int mode, bool encrypt) {
  if (!c.keyed) return false;
  c.workIv = c.iv;
  uint8_t* chain = c.workIv.data();
  const size_t blocks = buffer.size() / 8;
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t* block = buffer.data() + i * 8;
    if (mode == kBlowfishCbc) {
      if (encrypt) {
        xorInto(block, chain);
        cryptBlock(c, block, true);
        std::memcpy(chain, block, 8);
      } else {
        // The ciphertext is kept because decryption overwrites the block, yet the next block needs
        // this ciphertext as its chain.
        uint8_t kept[8];
        std::memcpy(kept, block, 8);
        cryptBlock(c, block, false);
        xorInto(block, chain);
        std::memcpy(chain, kept, 8);
      }
    } else if (mode == kBlowfishCfb) {
      // CFB encrypts the chain in both directions and XORs it into the data; the next chain is the
      // ciphertext, which is the block after encrypting and the saved input when decrypting.
      uint8_t input[8];
      std::memcpy(input, block, 8);
      cryptBlock(c, chain, true);
      xorInto(block, chain);
      std::memcpy(chain, encrypt ? block : input, 8);
    } else {
      // ECB, also used for any unknown mode value.
      cryptBlock(c, block, encrypt);
    }
  }
  return true;
}

// The input is copied and processed in place; output is assigned only after the key check
// succeeds, so a failed call leaves it unchanged.
bool runCopy(BlowfishContext& c, std::span<const uint8_t> input,
             std::vector<uint8_t>& output, int mode, bool encrypt) {
  if (!c.keyed) return false;
  std::vector<uint8_t> result(input.begin(), input.end());
  runMode(c, result, mode, encrypt);
  output = std::move(result);
  return true;
}

}  // namespace

bool blowfish_set_key(BlowfishContext& c, std::span<const uint8_t> key,
                      const std::array<uint8_t, 8>& iv) {
  // The context is marked unkeyed first, so an empty key leaves it unusable.
  c.keyed = false;
  if (key.empty()) return false;
  key = key.first(std::min(key.size(), kBlowfishMaxKeyBytes));
  c.iv = iv;
  c.workIv = iv;
  std::memcpy(c.p, kPiP, sizeof c.p);
  std::memcpy(c.s[0], kPiS1, sizeof c.s[0]);
  std::memcpy(c.s[1], kPiS2, sizeof c.s[1]);
  std::memcpy(c.s[2], kPiS3, sizeof c.s[2]);
  std::memcpy(c.s[3], kPiS4, sizeof c.s[3]);
  size_t at = 0;
  // Key bytes are read cyclically: a 3-byte key k0 k1 k2 gives P[0] the word k0k1k2k0 and P[1] the
  // word k1k2k0k1.
  for (uint32_t& word : c.p) {
    uint32_t k = 0;
    for (int i = 0; i < 4; ++i) {
      k = (k << 8) | key[at];
      at = (at + 1) % key.size();
    }
    word ^= k;
  }
  // The block starts as zeros and is chained through every encryption. Each encryption already
  // uses the entries replaced so far, taking 9 encryptions for P and 512 for the S-boxes.
  BlowfishBlock block;
  for (int i = 0; i < 18; i += 2) {
    blowfish_encrypt_block(c, block);
    c.p[i] = block.left;
    c.p[i + 1] = block.right;
  }
  for (auto& box : c.s) {
    for (int i = 0; i < 256; i += 2) {
      blowfish_encrypt_block(c, block);
      box[i] = block.left;
      box[i + 1] = block.right;
    }
  }
  // The context is marked keyed only after all 18 P words and 1024 S-box words are set.
  c.keyed = true;
  return true;
}

void blowfish_encrypt_block(const BlowfishContext& c, BlowfishBlock& block) {
  uint32_t l = block.left;
  uint32_t r = block.right;
  for (int i = 0; i < 16; ++i) {
    l ^= c.p[i];
    r ^= feistel(c, l);
    std::swap(l, r);
  }
  // This swap undoes the swap at the end of the last round before P[16] and P[17] are XORed in.
  std::swap(l, r);
  r ^= c.p[16];
  l ^= c.p[17];
  block.left = l;
  block.right = r;
}

void blowfish_decrypt_block(const BlowfishContext& c, BlowfishBlock& block) {
  uint32_t l = block.left;
  uint32_t r = block.right;
  // The same rounds with P used from 17 down to 2, then P[1] and P[0], reverse encryption step by
  // step.
  for (int i = 17; i > 1; --i) {
    l ^= c.p[i];
    r ^= feistel(c, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= c.p[1];
  l ^= c.p[0];
  block.left = l;
  block.right = r;
}

bool blowfish_encrypt(BlowfishContext& c, std::span<uint8_t> buffer, int mode) {
  return runMode(c, buffer, mode, true);
}

bool blowfish_decrypt(BlowfishContext& c, std::span<uint8_t> buffer, int mode) {
  return runMode(c, buffer, mode, false);
}

bool blowfish_encrypt(BlowfishContext& c, std::span<const uint8_t> input,
                      std::vector<uint8_t>& output, int mode) {
  return runCopy(c, input, output, mode, true);
}

bool blowfish_decrypt(BlowfishContext& c, std::span<const uint8_t> input,
                      std::vector<uint8_t>& output, int mode) {
  return runCopy(c, input, output, mode, false);
}
