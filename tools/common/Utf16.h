// UTF-8 text of the writers' JSON models to the UTF-16 units our files store.
#pragma once
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the UTF-16 units of `s` to `out`; false for bytes that are not UTF-8 (a bad
// lead byte or a sequence cut short).
inline bool Utf8ToUtf16(const std::string& s, std::u16string* out) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0;
    size_t more = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, more = 3;
    } else {
      return false;
    }
    for (size_t k = 1; k <= more; ++k) {
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    i += 1 + more;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (cp >> 10));
      *out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

// The same through iconv, which also refuses overlong forms and lone surrogates. Returns
// nullptr when converted, else why not.
inline const char* Utf8ToUtf16Strict(std::string in, std::u16string* text) {
  if (in.empty()) return nullptr;
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no UTF-8 to UTF-16 conversion available";
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "not valid UTF-8";
  out.resize(out.size() - dstLeft);
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    text->push_back(static_cast<char16_t>(static_cast<uint8_t>(out[i]) | (static_cast<uint8_t>(out[i + 1]) << 8)));
  return nullptr;
}
