// UTF-16 string helpers and the UTF-16 <-> UTF-8 conversions.
#include "ceplat/Text.h"

#include <cstdint>

namespace {

// Folds A to Z only, so accented letters still differ by case.
inline char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

constexpr char32_t kReplacement = 0xFFFD;

// The first byte carries the length and the top bits, each later byte six more bits: U+20AC gives
// E2 82 AC. Surrogates are not checked here; ToUtf8 replaces them beforehand.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Leaves 20 bits to split into two tens: U+1F600 becomes 0xF600, which gives D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

// On Linux wchar_t has 32 bits, so the C library's wide functions cannot read these 16-bit
// strings.
size_t wcslen(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The bound is tested first, so s[max] is never read.
size_t wcsnlen(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
  size_t i = 0;
  // The condition tests the unit just copied, so the terminator is copied before the loop ends.
  // dst needs room for it.
  do {
    dst[i] = src[i];
  } while (src[i++]);
  return dst;
}

// Fills the rest of dst with zeros, but writes no terminator when src has n or more units.
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

int wcscmp(const char16_t* a, const char16_t* b) { return wcsncmp(a, b, SIZE_MAX); }

int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Compares 16-bit units, not characters, so a surrogate pair sorts before U+E000 to U+FFFF.
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

int _wcsicmp(const char16_t* a, const char16_t* b) { return _wcsnicmp(a, b, SIZE_MAX); }

// Letters are compared in lower case, which also affects the order: "A" sorts after "_" here but
// before it in wcsncmp.
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char16_t ca = FoldAscii(a[i]), cb = FoldAscii(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

const char16_t* wcschr(const char16_t* s, char16_t c) {
  for (;; ++s) {
    // Tested before the end of the string, so searching for 0 finds the terminator. wcsrchr does
    // the same.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

const char16_t* wcsrchr(const char16_t* s, char16_t c) {
  const char16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

const char16_t* wcsstr(const char16_t* s, const char16_t* needle) {
  size_t n = wcslen(needle);
  if (n == 0) return s;
  for (; *s; ++s) {
    // wcsncmp stops at the terminator of s, so a needle longer than the rest is not read past the
    // end.
    if (wcsncmp(s, needle, n) == 0) return s;
  }
  return nullptr;
}

int _wtoi(const char16_t* s) {
  while (*s == u' ' || *s == u'\t' || *s == u'\n' || *s == u'\r' || *s == u'\v' || *s == u'\f') ++s;
  bool negative = false;
  if (*s == u'+' || *s == u'-') negative = (*s++ == u'-');
  // Accumulate negatively so INT_MIN is reachable; saturate on overflow.
  int64_t v = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    v = v * 10 + (*s - u'0');
    // The cap is one above INT32_MAX, so "-2147483648" comes out exactly and larger positive
    // values are cut to INT32_MAX below. It also keeps v from overflowing on long input.
    if (v > INT64_C(2147483648)) v = INT64_C(2147483648);
  }
  if (negative) return static_cast<int>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

namespace ceplat {

// cap includes the terminator: "hello" with cap 4 gives "hel" and returns 3. A null src gives an
// empty string.
size_t CopyText(char16_t* dst, size_t cap, const char16_t* src) {
  if (!dst || cap == 0) return 0;
  size_t i = 0;
  if (src) {
    for (; i + 1 < cap && src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = 0;
  return i;
}

// Does not fail on bad input: each unpaired surrogate becomes U+FFFD and ok is set to false.
std::string ToUtf8(std::u16string_view s, bool* ok) {
  std::string out;
  out.reserve(s.size());
  bool clean = true;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // Each half holds ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
        // step of i skips the second half.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
        clean = false;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
      clean = false;
    }
    AppendUtf8(out, c);
  }
  if (ok) *ok = clean;
  return out;
}

std::string ToUtf8(const char16_t* s, bool* ok) {
  if (!s) {
    if (ok) *ok = true;
    return {};
  }
  return ToUtf8(std::u16string_view(s, wcslen(s)), ok);
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len;
    char32_t cp, min;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they fall
    // to the last branch, as do stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // min is the smallest value that needs this length; E0 80 80 decodes to 0 and is refused as
      // overlong.
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    // A broken sequence is replaced by one U+FFFD covering its valid prefix.
    int k = 1;
    // k ends as the number of bytes used. For E2 82 41 it stops at 2, so one U+FFFD is written and
    // the 41 is then read as "A".
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(static_cast<char16_t>(kReplacement));
      i += k;
      continue;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

}  // namespace ceplat
