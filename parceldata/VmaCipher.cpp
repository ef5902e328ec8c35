/*
 * Encrypts and decrypts runs of 16-byte blocks with RC6, under a key made from a 32-bit word and a
 * four-word base. The base is parsed from 32 hex digits held in the registry. BuildKey mixes word
 * and base into 16 key bytes, Rc6Expand turns those into round words, and the block functions use
 * them on each block separately, with no chaining. Reencipher moves a 48-byte descriptor from its
 * old word to one derived from a date. The functions keep no state between calls.
 */
#include "parceldata/VmaCipher.h"

#include <cstring>

#include "ceplat/Registry.h"

namespace vmacipher {

namespace {

// kQ32 also enters BuildKey, so changing it alters the key bytes as well as the schedule.
constexpr uint32_t kP32 = 0xB7E15163u;
constexpr uint32_t kQ32 = 0x9E3779B9u;
constexpr int kRounds = 20;

inline uint32_t Rotl(uint32_t v, uint32_t n) {
  // Callers pass full 32-bit amounts, of which the low five bits count; zero is split off because
  // a shift by 32 is undefined.
  n &= 31;
  return n ? (v << n) | (v >> (32 - n)) : v;
}
inline uint32_t Rotr(uint32_t v, uint32_t n) {
  n &= 31;
  return n ? (v >> n) | (v << (32 - n)) : v;
}
inline uint32_t Load(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void Store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

void Rc6Expand(const uint8_t key[16], Rc6Schedule* schedule) {
  uint32_t* S = schedule->S;
  uint32_t L[4];
  for (int j = 0; j < 4; ++j) L[j] = Load(key + 4 * j);
  S[0] = kP32;
  for (int i = 1; i < 44; ++i) S[i] = S[i - 1] + kQ32;
  uint32_t A = 0, B = 0;
  int i = 0, j = 0;
  // 132 steps mix each of the 44 schedule words three times and each of the four key words 33
  // times.
  for (int k = 0; k < 3 * 44; ++k) {
    A = S[i] = Rotl(S[i] + A + B, 3);
    // The new A is used here, both in the sum and in the rotation amount, so these two lines
    // cannot be swapped.
    B = L[j] = Rotl(L[j] + A + B, A + B);
    i = (i + 1) % 44;
    j = (j + 1) % 4;
  }
}

void Rc6EncryptBlock(const Rc6Schedule& schedule, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* S = schedule.S;
  uint32_t A = Load(in), B = Load(in + 4), C = Load(in + 8), D = Load(in + 12);
  B += S[0];
  D += S[1];
  for (int i = 1; i <= kRounds; ++i) {
    const uint32_t t = Rotl(B * (2 * B + 1), 5);
    const uint32_t u = Rotl(D * (2 * D + 1), 5);
    A = Rotl(A ^ t, u) + S[2 * i];
    C = Rotl(C ^ u, t) + S[2 * i + 1];
    const uint32_t a = A;
    A = B;
    B = C;
    C = D;
    D = a;
  }
  A += S[2 * kRounds + 2];
  C += S[2 * kRounds + 3];
  Store(out, A);
  Store(out + 4, B);
  Store(out + 8, C);
  Store(out + 12, D);
}

void Rc6DecryptBlock(const Rc6Schedule& schedule, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t* S = schedule.S;
  uint32_t A = Load(in), B = Load(in + 4), C = Load(in + 8), D = Load(in + 12);
  C -= S[2 * kRounds + 3];
  A -= S[2 * kRounds + 2];
  for (int i = kRounds; i >= 1; --i) {
    // The registers are turned back first; B and D then hold the values that encryption derived t
    // and u from, so both come out the same and the round can be undone.
    const uint32_t d = D;
    D = C;
    C = B;
    B = A;
    A = d;
    const uint32_t u = Rotl(D * (2 * D + 1), 5);
    const uint32_t t = Rotl(B * (2 * B + 1), 5);
    C = Rotr(C - S[2 * i + 1], t) ^ u;
    A = Rotr(A - S[2 * i], u) ^ t;
  }
  D -= S[1];
  B -= S[0];
  Store(out, A);
  Store(out + 4, B);
  Store(out + 8, C);
  Store(out + 12, D);
}

// Digit pairs are bytes in text order and each four bytes load little-endian: "01020304" gives
// 0x04030201. On failure *out is left untouched.
bool ParseKeyBase(std::u16string_view text, KeyBase* out) {
  if (text.size() != 32) return false;
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  for (int i = 0; i < 4; ++i) (*out)[i] = Load(bytes + 4 * i);
  return true;
}

// *out stays all zero unless the result is Ok. A key that cannot be opened counts as Missing,
// whatever the reason; a value that is too long or not REG_SZ is Malformed.
SettingState ReadKeyBaseSetting(KeyBase* out) {
  *out = KeyBase{};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tovira", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return SettingState::Missing;
  }
  char16_t text[64] = {};
  DWORD type = 0;
  // One unit is held back for the terminator: 126 bytes, so at most 63 units.
  DWORD size = sizeof text - sizeof(char16_t);
  const LONG rc = RegQueryValueExW(key, u"MapIndexKeyBase", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return SettingState::Missing;
  if (rc != ERROR_SUCCESS || type != REG_SZ) return SettingState::Malformed;
  size_t units = size / sizeof(char16_t);
  if (units > 63) units = 63;
  text[units] = 0;
  size_t length = 0;
  while (length < units && text[length]) ++length;
  KeyBase parsed{};
  if (!ParseKeyBase(std::u16string_view(text, length), &parsed)) return SettingState::Malformed;
  *out = parsed;
  return SettingState::Ok;
}

// Year offset, month, day and fourth take 10, 4, 5 and 5 bits; larger values are cut to their
// field. 2024, 3, 15, 2 gives 0x60DE2.
uint32_t DateTie(int year, int month, int day, int fourth) {
  return (static_cast<uint32_t>(year - 2000) & 0x3FFu) << 14 | (static_cast<uint32_t>(month) & 0xFu) << 10 |
         (static_cast<uint32_t>(day) & 0x1Fu) << 5 | (static_cast<uint32_t>(fourth) & 0x1Fu);
}

void BuildKey(uint32_t word, const KeyBase& base, uint8_t key[16]) {
  for (uint32_t i = 0; i < 4; ++i) Store(key + 4 * i, base[i] ^ Rotl(word, 8 * i) ^ (kQ32 * (i + 1)));
}

void MapHeaderDecrypt(const uint8_t* in, uint32_t count, uint8_t* out, uint32_t word, const KeyBase& base) {
  if (count == 0) return;
  uint8_t key[16];
  BuildKey(word, base, key);
  Rc6Schedule schedule;
  Rc6Expand(key, &schedule);
  for (uint32_t b = 0; b < count; ++b) {
    uint8_t block[16];
    std::memcpy(block, in + 16 * b, 16);
    Rc6DecryptBlock(schedule, block, out + 16 * b);
  }
}

void MapHeaderEncrypt(const uint8_t* in, uint32_t count, uint8_t* out, uint32_t word, const KeyBase& base) {
  if (count == 0) return;
  uint8_t key[16];
  BuildKey(word, base, key);
  Rc6Schedule schedule;
  Rc6Expand(key, &schedule);
  for (uint32_t b = 0; b < count; ++b) {
    uint8_t block[16];
    std::memcpy(block, in + 16 * b, 16);
    Rc6EncryptBlock(schedule, block, out + 16 * b);
  }
}

// Works in place. Decryption must come first, with the old word; afterwards only the returned word
// decrypts the descriptor, so the caller has to keep it.
uint32_t Reencipher(uint8_t descriptor48[48], uint32_t oldWord, int year, int month, int day, int fourth,
                    const KeyBase& base) {
  const uint32_t newWord = ProtectionWord(DateTie(year, month, day, fourth), static_cast<uint8_t>(oldWord));
  MapHeaderDecrypt(descriptor48, 3, descriptor48, oldWord, base);
  MapHeaderEncrypt(descriptor48, 3, descriptor48, newWord, base);
  return newWord;
}

}  // namespace vmacipher
