// The index-descriptor cipher: the published RC6-32/20/16 vectors, the key built
// from the protection word, and the tie to the data date.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parceldata/VmaCipher.h"

namespace {

// Checks the block cipher and the index-descriptor cipher against fixed hex text and by round
// trips. Hex and ToHex turn the literals into bytes and back, so a mismatch prints as readable
// digits. The tests climb from the bare block functions, through the key built from a protection
// word and a key base, to whole runs of 16-byte records. The last ones cover changing the date,
// the bit fields of the date tie and the text form of a key base. The tests share no state and can
// run in any order.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Writing i + 1 < size() keeps an empty string from underflowing and drops a lone last digit. A
  // pair that does not start with a hex digit makes std::stoul throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high half of a byte first and uses lower-case digits, so the expected literals must
// be lower case too.
std::string ToHex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

TEST(Rc6, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000", "8fc3a53656b1f778c129df4e9848a41e"},
      {"0123456789abcdef0112233445566778", "02132435465768798a9bacbdcedfe0f1", "524e192f4715c6231f51f6367ea43f18"},
  };
  for (const Case& c : cases) {
    vmacipher::Rc6Schedule schedule;
    // The vector made by Hex lives until the end of this statement, so its pointer is good for
    // this call only.
    vmacipher::Rc6Expand(Hex(c.key).data(), &schedule);
    uint8_t out[16];
    vmacipher::Rc6EncryptBlock(schedule, Hex(c.plain).data(), out);
    EXPECT_EQ(ToHex(out, 16), c.cipher) << c.key;
    // Decrypts the ciphertext from the table, not the block just produced, so matching errors in
    // both directions cannot cancel out.
    vmacipher::Rc6DecryptBlock(schedule, Hex(c.cipher).data(), out);
    EXPECT_EQ(ToHex(out, 16), c.plain) << c.key;
  }
}

TEST(MapHeaderCipher, GoldenKeyAndDescriptor) {
  const uint32_t tie = vmacipher::DateTie(2024, 5, 13, 9);
  const uint32_t word = vmacipher::ProtectionWord(tie, 1);
  // The tie sits above a low byte that holds the second argument. 24 << 14 | 5 << 10 | 13 << 5 | 9
  // is 0x615A9; shifted by 8, with 1 added, it gives 0x0615A901.
  EXPECT_EQ(word, 0x0615A901u);
  uint8_t key[16];
  vmacipher::BuildKey(word, {}, key);
  // K as four words 9822d0b8 29c7f274 73a76b3e 79dbf34d, little-endian in the key.
  const uint32_t expected[4] = {0x9822d0b8, 0x29c7f274, 0x73a76b3e, 0x79dbf34d};
  for (int i = 0; i < 4; ++i) {
    uint32_t k;
    std::memcpy(&k, key + 4 * i, 4);
    EXPECT_EQ(k, expected[i]) << i;
  }
  uint8_t plain[48] = {};
  plain[1] = 0x10;  // offset 0x1000
  plain[5] = 0x08;  // size 0x0800
  uint8_t cipher[48];
  vmacipher::MapHeaderEncrypt(plain, 3, cipher, word, {});
  EXPECT_EQ(ToHex(cipher, 16), "80b11b5b98a16bb2bc30b26d7c723c8b");
  // The second and third records are both all zero and give the same 16 bytes, so a record's
  // result depends on its contents and the key, not on its position or its neighbours.
  EXPECT_EQ(ToHex(cipher + 16, 16), "b957def1fe3c7a04abb7c9624af0a4e1");
  EXPECT_EQ(ToHex(cipher + 32, 16), "b957def1fe3c7a04abb7c9624af0a4e1");
  uint8_t back[48];
  vmacipher::MapHeaderDecrypt(cipher, 3, back, word, {});
  EXPECT_EQ(std::memcmp(back, plain, 48), 0);
}

TEST(MapHeaderCipher, CountZeroWritesNothingAndBlocksRoundTripInPlaceOrApart) {
  const vmacipher::KeyBase base = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
  uint8_t plain[48];
  for (int i = 0; i < 48; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t out[48];
  // The 0xEE fill is a marker: a byte written by either zero-count call below would show up.
  std::memset(out, 0xEE, sizeof out);
  vmacipher::MapHeaderDecrypt(plain, 0, out, 0x12345601, base);
  vmacipher::MapHeaderEncrypt(plain, 0, out, 0x12345601, base);
  for (uint8_t b : out) ASSERT_EQ(b, 0xEE);

  // Separate buffers.
  vmacipher::MapHeaderEncrypt(plain, 3, out, 0x12345601, base);
  EXPECT_NE(std::memcmp(out, plain, 48), 0);
  uint8_t back[48];
  vmacipher::MapHeaderDecrypt(out, 3, back, 0x12345601, base);
  EXPECT_EQ(std::memcmp(back, plain, 48), 0);
  // In place.
  uint8_t same[48];
  std::memcpy(same, plain, 48);
  vmacipher::MapHeaderEncrypt(same, 3, same, 0x12345601, base);
  // Compared with the result made in separate buffers, so working in place must give the same
  // bytes and not merely undo itself.
  EXPECT_EQ(std::memcmp(same, out, 48), 0);
  vmacipher::MapHeaderDecrypt(same, 3, same, 0x12345601, base);
  EXPECT_EQ(std::memcmp(same, plain, 48), 0);
  // Another base or another word gives other bytes.
  uint8_t other[48];
  vmacipher::MapHeaderEncrypt(plain, 3, other, 0x12345601, {});
  EXPECT_NE(std::memcmp(other, out, 48), 0);
  // The word differs from 0x12345601 in bit 8 only, the lowest bit of the tie; the low byte stays
  // 01.
  vmacipher::MapHeaderEncrypt(plain, 3, other, 0x12345701, base);
  EXPECT_NE(std::memcmp(other, out, 48), 0);
}

TEST(MapHeaderCipher, ReencipherForANewDateKeepsTheContents) {
  const vmacipher::KeyBase base = {1, 2, 3, 4};
  const uint32_t oldWord = vmacipher::ProtectionWord(vmacipher::DateTie(2024, 5, 13, 9), 1);
  uint8_t plain[48] = {0x00, 0x10, 0, 0, 0x00, 0x08};
  uint8_t data[48];
  vmacipher::MapHeaderEncrypt(plain, 3, data, oldWord, base);
  // Reencipher takes no record count. It rewrites the three records in place and returns the word
  // they now need; the old word no longer fits them.
  const uint32_t newWord = vmacipher::Reencipher(data, oldWord, 2025, 1, 2, 23, base);
  EXPECT_EQ(newWord, vmacipher::ProtectionWord(vmacipher::DateTie(2025, 1, 2, 23), 1));
  uint8_t back[48];
  vmacipher::MapHeaderDecrypt(data, 3, back, newWord, base);
  EXPECT_EQ(std::memcmp(back, plain, 48), 0);
}

// From the low end: hour 5 bits, day 5, month 4, years since 2000 10. That makes 24 bits, which
// just fit above the low byte of the protection word.
TEST(MapHeaderCipher, DateTieFieldsAndTheirWidths) {
  EXPECT_EQ(vmacipher::DateTie(2000, 0, 0, 0), 0u);
  EXPECT_EQ(vmacipher::DateTie(2000, 0, 0, 31), 31u);
  EXPECT_EQ(vmacipher::DateTie(2000, 0, 31, 0), 31u << 5);
  EXPECT_EQ(vmacipher::DateTie(2000, 15, 0, 0), 15u << 10);
  EXPECT_EQ(vmacipher::DateTie(3023, 0, 0, 0), 1023u << 14);
  // Each field is masked to its width: hour 32 does not spill into the day.
  EXPECT_EQ(vmacipher::DateTie(2024, 5, 13, 32), vmacipher::DateTie(2024, 5, 13, 0));
}

TEST(MapHeaderCipher, KeyBaseSettingText) {
  struct Case {
    std::u16string text;
    bool ok;
    vmacipher::KeyBase base;
  };
  // Eight digits make one word, their first byte lowest: "00112233" becomes 0x33221100. Letter
  // case does not matter, but the length must be exactly 32, without spaces or a prefix.
  const Case cases[] = {
      {u"00112233445566778899aabbccddeeff", true, {0x33221100, 0x77665544, 0xbbaa9988, 0xffeeddcc}},
      {u"00112233445566778899AABBCCDDEEFF", true, {0x33221100, 0x77665544, 0xbbaa9988, 0xffeeddcc}},
      {u"00112233445566778899aabbccddeef", false, {}},    // 31 digits
      {u"00112233445566778899aabbccddeeff0", false, {}},  // 33 digits
      {u"0011223344556677889 aabbccddeeff", false, {}},
      {u"0x112233445566778899aabbccddeeff", false, {}},
      {u"", false, {}},
  };
  for (const Case& c : cases) {
    // The nines differ from the expected words, so a parse that reports success without storing
    // anything fails the test. After a refusal the base is not checked.
    vmacipher::KeyBase base{9, 9, 9, 9};
    EXPECT_EQ(vmacipher::ParseKeyBase(c.text, &base), c.ok);
    if (c.ok) {
      EXPECT_EQ(base, c.base);
    }
  }
}

}  // namespace
