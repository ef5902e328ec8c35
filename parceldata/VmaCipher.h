// The index-descriptor cipher of the map archive: RC6-32/20/16 on independent
// 16-byte blocks, the key built from the header's protection word and the setting
// MapIndexKeyBase, and the tie between the protection word and the data date.
// Shared by the reader (Tessel), the archive writer and the archive rebuild.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vmacipher {

struct Rc6Schedule {
  uint32_t S[44];
};

// The published RC6 key schedule for a 16-byte key.
void Rc6Expand(const uint8_t key[16], Rc6Schedule* schedule);
void Rc6EncryptBlock(const Rc6Schedule& schedule, const uint8_t in[16], uint8_t out[16]);
void Rc6DecryptBlock(const Rc6Schedule& schedule, const uint8_t in[16], uint8_t out[16]);

// Four little-endian words taken from the setting's 32 hex digits.
using KeyBase = std::array<uint32_t, 4>;

enum class SettingState { Missing, Ok, Malformed };
// Parses 32 hex digits (byte i = digits 2i, 2i+1). Anything else is malformed.
bool ParseKeyBase(std::u16string_view text, KeyBase* out);
// Reads HKEY_LOCAL_MACHINE "SOFTWARE\\Tovira" value "MapIndexKeyBase" (REG_SZ). A
// missing key or value leaves the base zero (Missing); a value of another type or
// text leaves it zero and reports Malformed.
SettingState ReadKeyBaseSetting(KeyBase* out);

// The 24-bit value tied to a data date "year/month/day/fourth".
uint32_t DateTie(int year, int month, int day, int fourth);
// A protection word for a date: the tie in bits 8-31, `lowByte` in bits 0-7.
inline uint32_t ProtectionWord(uint32_t tie, uint8_t lowByte) { return (tie & 0xFFFFFFu) << 8 | lowByte; }
// The 16-byte key for a protection word: K[i] = base[i] ^ rotl(w, 8i) ^ (0x9E3779B9 * (i + 1)).
void BuildKey(uint32_t word, const KeyBase& base, uint8_t key[16]);

// Deciphers / enciphers `count` 16-byte blocks from `in` to `out` (they may be the
// same buffer) under the key of `word`. A count of 0 writes nothing.
void MapHeaderDecrypt(const uint8_t* in, uint32_t count, uint8_t* out, uint32_t word, const KeyBase& base);
void MapHeaderEncrypt(const uint8_t* in, uint32_t count, uint8_t* out, uint32_t word, const KeyBase& base);

// Re-enciphers the 48 enciphered descriptor bytes for a new data date: deciphers
// under `oldWord`, enciphers under the word of the new date (same low byte) and
// returns that word.
uint32_t Reencipher(uint8_t descriptor48[48], uint32_t oldWord, int year, int month, int day, int fourth,
                    const KeyBase& base);

}  // namespace vmacipher
