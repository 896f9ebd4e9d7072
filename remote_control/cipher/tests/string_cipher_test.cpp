// The string-cipher module: MD5 and Blowfish against published test vectors,
// the DES-structured cipher against a standard DES vector through the two
// ways in which it differs, round trips, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "remote_control/cipher/blowfish.h"
#include "remote_control/cipher/des_cipher.h"
#include "remote_control/cipher/md5_text.h"
#include "remote_control/cipher/string_cipher.h"

namespace {

// Goes through hex_to_bytes, so vectors must be upper case. A refused string records a test
// failure and gives an empty vector.
std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(hex_to_bytes(hex, out)) << hex;
  return out;
}

std::string toHex(std::span<const uint8_t> bytes) {
  std::string out;
  bytes_to_hex(bytes, out);
  return out;
}

// A view into the string's own buffer, valid only while that string lives; in md5_update(context,
// bytesOf("garbage")) the temporary lasts until the call returns.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// --- MD5 ------------------------------------------------------------------

TEST(Md5, PublishedDigestsInOneGoAndInPieces) {
  // The test suite of the MD5 definition.
  struct Case {
    std::string text;
    std::string digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(md5_hex(c.text, 2), c.digest) << c.text;
    std::string upper = c.digest;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(md5_hex(c.text, 3), upper);
    // Hex characters 8 to 23 are digest bytes 4 to 11, the part that types 0 and 1 print.
    EXPECT_EQ(md5_hex(c.text, 0), c.digest.substr(8, 16));
    EXPECT_EQ(md5_hex(c.text, 1), upper.substr(8, 16));

    // Fed in uneven pieces across the 64-byte block boundaries; the context
    // starts afresh after md5_final.
    Md5Context context;
    md5_init(context);
    // Data added before md5_init must not reach the digest.
    md5_update(context, bytesOf("garbage"));
    md5_init(context);
    // Pieces of 7 bytes: the 80-character text goes in as eleven pieces of 7 and one of 3, with
    // the 64-byte boundary inside the piece that starts at 63.
    for (size_t at = 0; at < c.text.size(); at += 7) {
      md5_update(context, bytesOf(c.text).subspan(at, std::min<size_t>(7, c.text.size() - at)));
    }
    EXPECT_EQ(toHex(md5_final(context)), upper);
    // md5_final resets the context, so a second call with no new data gives the digest of empty
    // input.
    EXPECT_EQ(toHex(md5_final(context)), "D41D8CD98F00B204E9800998ECF8427E");
  }
  // Types 4 and -1 sit just outside the accepted range, one on each side.
  EXPECT_EQ(md5_hex("abc", 4), "");
  EXPECT_EQ(md5_hex("abc", -1), "");
  // A zero-terminated text ends at its zero byte.
  EXPECT_EQ(md5_hex(std::string("abc\0def", 7), 2), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, ShortHashAndDigitCode) {
  // Expected values worked out from the digests by a separate script.
  EXPECT_EQ(md5_short_hash("abc"), "LkM7s2Ht");
  EXPECT_EQ(md5_short_hash(""), "tlJwpbo6");
  EXPECT_EQ(md5_digit_code("abc", 20), "72593027015379197104");
  EXPECT_EQ(md5_digit_code("", 20), "68712010230242830950");
  EXPECT_EQ(md5_digit_code("Quillet", 3), "577");
  // A count of 0 returns before any digit is gathered.
  EXPECT_EQ(md5_digit_code("abc", 0), "");
  EXPECT_EQ(md5_short_hash("abc").size(), 8u);
}

// --- Blowfish ---------------------------------------------------------------

struct BlowfishVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

TEST(Blowfish, PublishedEcbVectors) {
  const BlowfishVector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const BlowfishVector& v : vectors) {
    BlowfishContext context;
    // Keys of 8 bytes are decoded from hex. The block is encrypted in place and then decrypted
    // back to the plain text.
    ASSERT_TRUE(blowfish_set_key(context, fromHex(v.key), {}));
    std::vector<uint8_t> data = fromHex(v.plain);
    ASSERT_TRUE(blowfish_encrypt(context, data, kBlowfishEcb));
    EXPECT_EQ(toHex(data), v.cipher) << v.key;
    ASSERT_TRUE(blowfish_decrypt(context, data, kBlowfishEcb));
    EXPECT_EQ(toHex(data), v.plain);
  }
}

TEST(Blowfish, PublishedKeyLengthVectorsAndTheCutAt56Bytes) {
  // One key read with 1 to 24 of its bytes, on the block FEDCBA9876543210.
  const std::string key = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
  const struct {
    size_t length;
    const char* cipher;
  } vectors[] = {{1, "F9AD597C49DB005E"},
                 {8, "E87A244E2CC85E82"},
                 {16, "93142887EE3BE15C"},
                 {24, "05044B62FA52D080"}};
  for (const auto& v : vectors) {
    BlowfishContext context;
    ASSERT_TRUE(blowfish_set_key(context, fromHex(key.substr(0, v.length * 2)), {}));
    BlowfishBlock block{0xFEDCBA98, 0x76543210};
    blowfish_encrypt_block(context, block);
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
      // Writes each 32-bit half most significant byte first: i = 0 shifts by 24 and i = 3 by 0.
      bytes[i] = static_cast<uint8_t>(block.left >> (24 - 8 * i));
      bytes[4 + i] = static_cast<uint8_t>(block.right >> (24 - 8 * i));
    }
    EXPECT_EQ(toHex(bytes), v.cipher) << v.length;
    blowfish_decrypt_block(context, block);
    EXPECT_EQ(block.left, 0xFEDCBA98u);
    EXPECT_EQ(block.right, 0x76543210u);
  }

  std::vector<uint8_t> longKey(60);
  // Equal outputs from the first 56 bytes and from all 60 show that key bytes past the 56th are
  // ignored.
  for (size_t i = 0; i < longKey.size(); ++i) longKey[i] = static_cast<uint8_t>(i * 7 + 1);
  BlowfishContext cut, full;
  ASSERT_TRUE(blowfish_set_key(cut, std::span(longKey).first(56), {}));
  ASSERT_TRUE(blowfish_set_key(full, longKey, {}));
  std::vector<uint8_t> a(16, 0x5A), b(16, 0x5A);
  blowfish_encrypt(cut, a, kBlowfishEcb);
  blowfish_encrypt(full, b, kBlowfishEcb);
  EXPECT_EQ(a, b);
}

TEST(Blowfish, PublishedCbcAndCfbVectorsFromTheInitialVectorOnEveryCall) {
  const std::array<uint8_t, 8> iv = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  BlowfishContext context;
  ASSERT_TRUE(blowfish_set_key(context, fromHex("0123456789ABCDEFF0E1D2C3B4A59687"), iv));
  // The 28 characters of the literal plus its zero byte.
  const std::string text("7654321 Now is the time for ", 29);  // with its zero byte

  // Zero-padded to four whole blocks for CBC.
  std::vector<uint8_t> padded(32, 0);
  std::memcpy(padded.data(), text.data(), text.size());
  std::vector<uint8_t> cbc;
  // This overload writes to cbc and leaves padded unchanged, so padded can serve the second run
  // and the comparison after decryption.
  ASSERT_TRUE(blowfish_encrypt(context, padded, cbc, kBlowfishCbc));
  EXPECT_EQ(toHex(cbc), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  // The context is not advanced: the same call gives the same again.
  std::vector<uint8_t> again;
  ASSERT_TRUE(blowfish_encrypt(context, padded, again, kBlowfishCbc));
  EXPECT_EQ(again, cbc);
  ASSERT_TRUE(blowfish_decrypt(context, cbc, kBlowfishCbc));
  EXPECT_EQ(cbc, padded);

  // CFB over 29 bytes: three whole blocks; the last 5 bytes stay as they are.
  std::vector<uint8_t> cfb(text.begin(), text.end());
  ASSERT_TRUE(blowfish_encrypt(context, cfb, kBlowfishCfb));
  EXPECT_EQ(toHex(std::span(cfb).first(24)), "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200");
  EXPECT_EQ(std::string(cfb.begin() + 24, cfb.end()), std::string("for \0", 5));
  ASSERT_TRUE(blowfish_decrypt(context, cfb, kBlowfishCfb));
  EXPECT_EQ(std::string(cfb.begin(), cfb.end()), text);

  // An unknown mode acts as ECB.
  std::vector<uint8_t> ecb, other;
  blowfish_encrypt(context, padded, ecb, kBlowfishEcb);
  blowfish_encrypt(context, padded, other, 7);
  EXPECT_EQ(ecb, other);
}

TEST(Blowfish, EmptyKeyIsRefusedAndTheContextStaysUnusable) {
  BlowfishContext context;
  EXPECT_FALSE(blowfish_set_key(context, {}, {}));
  std::vector<uint8_t> data(8, 1);
  // The refused encryption must leave the eight 1 bytes in place, and the refused CBC decryption
  // must leave out empty.
  EXPECT_FALSE(blowfish_encrypt(context, data, kBlowfishEcb));
  EXPECT_EQ(data, std::vector<uint8_t>(8, 1));
  std::vector<uint8_t> out;
  EXPECT_FALSE(blowfish_decrypt(context, data, out, kBlowfishCbc));
  EXPECT_TRUE(out.empty());

  // A keyed context that is set again with an empty key is unusable too.
  ASSERT_TRUE(blowfish_set_key(context, fromHex("01"), {}));
  EXPECT_FALSE(blowfish_set_key(context, {}, {}));
  EXPECT_FALSE(blowfish_encrypt(context, data, kBlowfishEcb));
}

// --- Hexadecimal text ---------------------------------------------------------

TEST(StringCipher, HexTextSizesRoundTripsAndRefusals) {
  CStringCipher cipher;
  // Lengths 0 to 17 cross the block edges at 8 and 16, where the cipher text grows by one block.
  for (size_t length = 0; length <= 17; ++length) {
    std::string text;
    // The letters start at 'a', so no text holds a zero byte that would cut it short.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i);
    std::string hex;
    ASSERT_TRUE(cipher.EncryptString(text, hex));
    // Length 7 gives (0 + 1) * 16 = 16 digits, and length 8 gives 32, since its padding needs a
    // block of its own.
    EXPECT_EQ(hex.size(), (length / 8 + 1) * 16) << length;  // 1 to 8 zero bytes follow
    std::string back = "untouched";
    ASSERT_TRUE(cipher.DecryptString(hex, back));
    EXPECT_EQ(back, text);

    // The two keys give different cipher texts.
    std::string withKey2;
    blowfish_encrypt_hex(text, withKey2, 0);
    EXPECT_NE(withKey2, hex);
  }

  std::string hex;
  blowfish_encrypt_hex("secret", hex, 1);
  std::string lower = hex;
  lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  // The last digit 'a' is lower case whatever the first digit was, so hex_to_bytes refuses this
  // text.
  lower.back() = 'a';
  // hex.substr(1) is an odd count of 15 digits, hex.substr(2) is 7 bytes and so not a whole block,
  // and "0G" holds a character that is not a hex digit.
  const std::string refused[] = {lower, hex.substr(1), hex.substr(2), "", "0G"};
  for (const std::string& bad : refused) {
    std::string out = "untouched";
    EXPECT_FALSE(blowfish_decrypt_hex(bad, out, 1)) << bad;
    EXPECT_EQ(out, "untouched");
  }
  // The leading 9 shows that hex_to_bytes appends and that a refusal leaves earlier bytes alone.
  std::vector<uint8_t> bytes = {9};
  EXPECT_FALSE(hex_to_bytes("abcd", bytes));
  EXPECT_TRUE(hex_to_bytes("ABCD", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 0xAB, 0xCD}));
}

TEST(StringCipher, CStringBuffersAreSizedAndTerminated) {
  // Seven characters and their padding zero make one block of 16 digits, plus the terminator: 17.
  std::array<char, 17> exact{};
  exact.fill('x');
  ASSERT_TRUE(blowfish_encrypt_cstr("1234567", exact, 1));  // 16 digits + zero
  EXPECT_EQ(exact[16], '\0');
  std::array<char, 16> shortBuffer{};
  shortBuffer.fill('x');
  EXPECT_FALSE(blowfish_encrypt_cstr("1234567", shortBuffer, 1));
  EXPECT_EQ(shortBuffer[0], 'x');

  // Seven characters and the terminator need 8, so the 7-character buffer must be refused and left
  // untouched.
  std::array<char, 8> text{};
  text.fill('x');
  ASSERT_TRUE(blowfish_decrypt_cstr(exact.data(), text, 1));
  EXPECT_STREQ(text.data(), "1234567");
  std::array<char, 7> tooSmall{};
  tooSmall.fill('x');
  EXPECT_FALSE(blowfish_decrypt_cstr(exact.data(), tooSmall, 1));
  EXPECT_EQ(tooSmall[0], 'x');
  EXPECT_FALSE(blowfish_encrypt_cstr(nullptr, exact, 1));
  EXPECT_FALSE(blowfish_decrypt_cstr(nullptr, text, 1));
}

TEST(StringCipher, PairsRoundTripForTextsUpTo15CharactersAndBeyond) {
  CStringCipher cipher;
  // Lengths 0, 1, 5, 7, 8, 12, 15, 16 and 23 put every pair on and around block edges; texts of 8
  // and 16 characters end their half with a block of zeros only.
  const std::string texts[] = {"", "a", "admin", "1234567", "12345678", "192.168.1.10",
                               "fifteen chars!!", "sixteen chars!!!", "a text of 23 characters"};
  for (const std::string& first : texts) {
    for (const std::string& second : texts) {
      const std::string pair = cipher.EncryptPair(first, second);
      std::string a = "x", b = "y";
      ASSERT_TRUE(cipher.DecryptPair(pair, a, b)) << first << " / " << second;
      EXPECT_EQ(a, first);
      EXPECT_EQ(b, second);
    }
  }
  // Two short texts make two 16-digit halves, the first with key 1.
  const std::string pair = cipher.EncryptPair("user", "pass");
  std::string one, two;
  blowfish_encrypt_hex("user", one, 1);
  blowfish_encrypt_hex("pass", two, 0);
  // Four characters pad to one block each, so the pair is two 16-digit halves joined with nothing
  // between.
  EXPECT_EQ(pair, one + two);
}

TEST(StringCipher, PairFailsWhenEitherHalfFails) {
  CStringCipher cipher;
  const std::string good = cipher.EncryptPair("user", "password");
  std::string lowerSecond = good;
  // 'f' is lower case, so hex_to_bytes refuses it.
  lowerSecond.back() = 'f';
  std::string otherKeys;
  // Both halves are encrypted with key 2, so decrypting the first with key 1 is expected not to
  // give a valid split.
  blowfish_encrypt_hex("user", otherKeys, 0);  // first half with the wrong key
  blowfish_encrypt_hex("password", otherKeys, 0);
  std::string noTerminator;  // the second half lacks its zero byte
  blowfish_encrypt_hex("user", noTerminator, 1);
  {
    BlowfishContext context;
    // The default key 2 matches the current key 2, as every test here leaves the keys at their
    // defaults. Eight 'z' bytes give a second half whose last byte decrypts to 'z', not zero.
    blowfish_set_key(context, blowfish_default_text_key(0), {});
    std::vector<uint8_t> block(8, 'z');
    blowfish_encrypt(context, block, kBlowfishEcb);
    bytes_to_hex(block, noTerminator);
  }
  const std::string refused[] = {
      good.substr(0, 16),       // 16 digits or fewer
      good.substr(0, 24),       // the second half is not a whole block
      lowerSecond,              // a digit that is not upper-case hexadecimal
      good.substr(0, 16) + "0", // an odd count
      otherKeys,
      noTerminator,
  };
  for (const std::string& bad : refused) {
    std::string a = "x", b = "y";
    EXPECT_FALSE(cipher.DecryptPair(bad, a, b)) << bad;
    EXPECT_EQ(a, "x");
    EXPECT_EQ(b, "y");
  }
}

TEST(StringCipher, KeysAreSettings) {
  CStringCipher cipher;
  std::string before;
  cipher.EncryptString("text", before);
  // Key 1 drives EncryptString, so changing it must change the cipher text of the same text.
  blowfish_set_text_keys({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1});
  std::string after;
  cipher.EncryptString("text", after);
  EXPECT_NE(after, before);
  std::string back;
  ASSERT_TRUE(cipher.DecryptString(after, back));
  EXPECT_EQ(back, "text");
  // Restores the defaults, choice 1 for key 1 and choice 0 for key 2, so the restored cipher text
  // and later tests see the original keys.
  blowfish_set_text_keys(blowfish_default_text_key(1), blowfish_default_text_key(0));
  std::string restored;
  cipher.EncryptString("text", restored);
  EXPECT_EQ(restored, before);
}

// --- DES-structured cipher ------------------------------------------------------

uint8_t reverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((b >> i) & 1) << (7 - i));
  return r;
}

// The initial permutation of DES as a formula (not the cipher's own table):
// rows start at 58, 60, 62, 64, 57, 59, 61, 63 and step down by 8.
int initialPermutation(int i) {
  // For i = 0 the result is 58, for i = 1 it is 50, for i = 8 it is 60, and for i = 32 it is 57;
  // the results are 1-based bit numbers.
  const int row = i / 8;
  const int start = row < 4 ? 58 + 2 * row : 57 + 2 * (row - 4);
  return start - 8 * (i % 8);
}

// Standard DES of a block from this cipher: with the bits of every byte
// reversed, its bit arrays are those of standard DES, and standard DES
// exchanges the halves before the final permutation: C = IP^-1(swap(IP(Y))).
std::vector<uint8_t> standardDesThroughOurs(const std::vector<uint8_t>& key,
                                            const std::vector<uint8_t>& plain) {
  // Reversing every byte turns the least-significant-first bit arrays of des_encrypt into the
  // most-significant-first arrays of standard DES.
  std::vector<uint8_t> k, p;
  for (uint8_t b : key) k.push_back(reverseBits(b));
  for (uint8_t b : plain) p.push_back(reverseBits(b));
  std::vector<uint8_t> y;
  EXPECT_TRUE(des_encrypt(y, p, k));
  int bits[64];
  // Gives bit j of the result in standard order: the byte is reversed back, then read from its top
  // bit.
  for (int j = 0; j < 64; ++j) bits[j] = (reverseBits(y[j / 8]) >> (7 - j % 8)) & 1;  // MSB first
  int ip[64], swapped[64], out[64];
  for (int i = 0; i < 64; ++i) ip[i] = bits[initialPermutation(i) - 1];
  // Exchanges the 32-bit halves: position i takes the bit 32 places on.
  for (int i = 0; i < 64; ++i) swapped[i] = ip[(i + 32) % 64];
  // Writing to the permuted position instead of reading from it applies the inverse permutation.
  for (int i = 0; i < 64; ++i) out[initialPermutation(i) - 1] = swapped[i];  // IP^-1
  std::vector<uint8_t> c(8, 0);
  // Packs bit j into byte j / 8, most significant bit first.
  for (int j = 0; j < 64; ++j) c[j / 8] |= static_cast<uint8_t>(out[j] << (7 - j % 8));
  return c;
}

TEST(DesCipher, StandardDesVectorsThroughBitOrderAndUnexchangedHalves) {
  // Both are standard DES vectors. Matching them shows that the bit order and the unexchanged
  // halves are the only differences on these blocks.
  EXPECT_EQ(toHex(standardDesThroughOurs(fromHex("133457799BBCDFF1"), fromHex("0123456789ABCDEF"))),
            "85E813540F0AB405");
  EXPECT_EQ(toHex(standardDesThroughOurs(fromHex("0E329232EA6D0D73"), fromHex("8787878787878787"))),
            "0000000000000000");
  // So the output differs from standard DES on the same bytes.
  std::vector<uint8_t> direct;
  ASSERT_TRUE(des_encrypt(direct, fromHex("0123456789ABCDEF"), fromHex("133457799BBCDFF1")));
  EXPECT_NE(toHex(direct), "85E813540F0AB405");
}

TEST(DesCipher, RoundTripsAtEveryLengthInBothModes) {
  const std::vector<uint8_t> single = fromHex("6B6579206F6E6521");               // 8 bytes
  const std::vector<uint8_t> triple = fromHex("6B6579206F6E652174776F206B657973");  // 16 bytes
  for (const auto* key : {&single, &triple}) {
    for (size_t length = 0; length <= 17; ++length) {
      std::vector<uint8_t> plain(length);
      for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(0x41 + i * 3);
      // The preset 0xEE shows that a refusal leaves output alone and that a success replaces it,
      // since the size check after encryption would fail on an appended result.
      std::vector<uint8_t> cipher = {0xEE};
      if (length == 0) {
        EXPECT_FALSE(des_encrypt(cipher, plain, *key));
        EXPECT_EQ(cipher, std::vector<uint8_t>{0xEE});
        continue;
      }
      ASSERT_TRUE(des_encrypt(cipher, plain, *key)) << length;
      // Length 9, for example, gives (9 + 7) / 8 * 8 = 16 bytes.
      ASSERT_EQ(cipher.size(), (length + 7) / 8 * 8);
      std::vector<uint8_t> back;
      ASSERT_TRUE(des_decrypt(back, cipher, *key));
      ASSERT_EQ(back.size(), cipher.size());
      // The text and then the zero bytes of the last block.
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin())) << length;
      EXPECT_TRUE(std::all_of(back.begin() + static_cast<ptrdiff_t>(length), back.end(),
                              [](uint8_t b) { return b == 0; }));
    }
  }
}

TEST(DesCipher, TripleModeAndRefusals) {
  const std::vector<uint8_t> key8 = fromHex("0123456789ABCDEF");
  std::vector<uint8_t> key16 = key8;
  // Extended to 16 bytes, which switches the key to triple mode, so the output must differ from
  // single mode.
  key16.resize(16, 0);
  const std::vector<uint8_t> plain = fromHex("4E6F772069732074");
  std::vector<uint8_t> single, triple;
  ASSERT_TRUE(des_encrypt(single, plain, key8));
  ASSERT_TRUE(des_encrypt(triple, plain, key16));
  EXPECT_NE(single, triple);
  // Bytes past the 16th do not count.
  std::vector<uint8_t> key20 = key16;
  // Four more bytes past the 16th must leave the triple-mode output the same.
  key20.resize(20, 0x77);
  std::vector<uint8_t> longer;
  ASSERT_TRUE(des_encrypt(longer, plain, key20));
  EXPECT_EQ(longer, triple);

  // out keeps {1, 2, 3} through every refusal below.
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_FALSE(des_encrypt(out, plain, {}));             // empty key
  EXPECT_FALSE(des_decrypt(out, single, {}));
  EXPECT_FALSE(des_decrypt(out, std::span(single).first(7), key8));  // not whole blocks
  EXPECT_FALSE(des_decrypt(out, {}, key8));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
