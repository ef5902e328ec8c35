// The little-endian byte output the file writers build their files in.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

struct ByteOut {
  std::string bytes;
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  void U8(uint32_t v) { bytes += static_cast<char>(v & 0xFF); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  // UTF-16 units, two bytes each.
  void Chars(const std::u16string& t) {
    for (char16_t c : t) U16(c);
  }
  // A record struct as laid out in memory, appended or written over bytes already put.
  template <typename T>
  void Put(const T& record) {
    bytes.append(reinterpret_cast<const char*>(&record), sizeof(T));
  }
  template <typename T>
  void PutAt(uint32_t at, const T& record) {
    std::memcpy(&bytes[at], &record, sizeof(T));
  }
};
