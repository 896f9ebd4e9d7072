// The DES-structured block cipher of the string-cipher module.
//
// The FIPS 46 tables and rounds, on bit arrays that take the bits of every
// byte least significant first, and with the halves left unexchanged after
// the last round: so the output is not that of standard DES for the same key
// and data. A key of 8 bytes or fewer is single mode; a key of 9 to 16 bytes
// switches on a two-key triple mode (encrypt with bytes 0-7, decrypt with
// bytes 8-15, encrypt with bytes 0-7). Bytes past the 16th are ignored.
//
// Blocks are 8 bytes in ECB mode. Encryption pads a last partial block with
// zero bytes, so its output always holds whole blocks; decryption takes whole
// blocks only. Every call sets the key again. The round keys live in one
// process-wide work area behind a lock, so calls from several threads take
// turns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Sets the round keys of the work area from the key (see above).
void des_set_key(std::span<const uint8_t> key);

// Encrypts the input into output: (size + 7) / 8 blocks, the last one padded
// with zero bytes. False, with output untouched, for an empty input or an
// empty key.
bool des_encrypt(std::vector<uint8_t>& output, std::span<const uint8_t> input,
                 std::span<const uint8_t> key);

// Decrypts whole blocks. False, with output untouched, for an empty input, an
// input that is not a whole number of blocks, or an empty key.
bool des_decrypt(std::vector<uint8_t>& output, std::span<const uint8_t> input,
                 std::span<const uint8_t> key);
