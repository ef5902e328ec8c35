// Internal helpers of the UI runtime: bounds-checked record reading and writing,
// owned UTF-16 copies.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/mFile.h"

namespace ui {

// Reads little-endian values from an archive; a short read clears `ok` and gives 0.
struct RecordReader {
  mFile* file;
  bool ok = true;
  explicit RecordReader(mFile* f) : file(f) {}
  bool Bytes(void* out, uint32_t count) {
    if (!ok) {
      memset(out, 0, count);
      return false;
    }
    if (count && mFile::Read(file, out, count) != count) {
      memset(out, 0, count);
      ok = false;
    }
    return ok;
  }
  template <class T>
  T Get() {
    T v{};
    Bytes(&v, sizeof(T));
    return v;
  }
  uint8_t U8() { return Get<uint8_t>(); }
  uint16_t U16() { return Get<uint16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  // Skips `count` bytes that must lie inside the file.
  bool Skip(uint32_t count) {
    if (!ok) return false;
    uint64_t end = static_cast<uint64_t>(mFile::Tell(file)) + count;
    if (end > mFile::GetSize(file) || !mFile::SeekCurrent(file, static_cast<int32_t>(count))) ok = false;
    // SeekCurrent's result is not reliable for 0; re-check the position.
    if (ok && mFile::Tell(file) != end) ok = false;
    return ok;
  }
};

struct RecordWriter {
  mFile* file;
  uint32_t written = 0;
  explicit RecordWriter(mFile* f) : file(f) {}
  void Bytes(const void* data, uint32_t count) {
    if (count) mFile::Write(file, data, count);
    written += count;
  }
  template <class T>
  void Put(T v) {
    Bytes(&v, sizeof(T));
  }
};

// Coordinates from the archive may lie anywhere in 32 bits: sums are taken in 64 bits
// and held at the ends of the 32-bit range instead of wrapping.
inline int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
inline int32_t AddSat(int32_t a, int64_t b) { return Saturate(static_cast<int64_t>(a) + b); }

inline size_t Length16(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}
// An owned copy (new[]) of the first `n` units, terminated.
inline char16_t* Copy16(const char16_t* s, size_t n) {
  char16_t* out = new char16_t[n + 1];
  if (n) memcpy(out, s, n * sizeof(char16_t));
  out[n] = 0;
  return out;
}
inline char16_t* Copy16(const char16_t* s) { return s ? Copy16(s, Length16(s)) : nullptr; }
// Ordinal UTF-16 comparison; null compares as "".
inline int Compare16(const char16_t* a, const char16_t* b) {
  static const char16_t empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

}  // namespace ui
