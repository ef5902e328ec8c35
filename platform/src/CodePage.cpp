// CP949 (the system code page) through iconv, and the Windows-named conversions.
#include <errno.h>
#include <iconv.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "ceplat/Text.h"

static_assert(std::endian::native == std::endian::little, "UTF-16LE / UTF-32LE buffers are read natively");

namespace {

// One conversion descriptor per direction and thread (iconv_t is not thread-safe).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
    return cd_;
  }

 private:
  iconv_t cd_;
};

void ReportMissingConverter() {
  static std::once_flag once;
  std::call_once(once, [] { std::fprintf(stderr, "iconv has no CP949 converter: Korean text is shown as ?\n"); });
}

Converter& ToCp949Converter() {
  thread_local Converter c("CP949", "UTF-32LE");
  return c;
}
Converter& FromCp949Converter() {
  thread_local Converter c("UTF-16LE", "CP949");
  return c;
}

// UTF-16 -> CP949. Characters without a CP949 form and unpaired surrogates become
// `replacement`; `usedDefault` tells whether that happened. False when iconv has no
// CP949 converter at all.
bool EncodeCp949(std::u16string_view s, char replacement, std::string& out, bool* usedDefault) {
  out.clear();
  if (usedDefault) *usedDefault = false;
  Converter& conv = ToCp949Converter();
  if (!conv.ok()) return false;
  iconv_t cd = conv.get();
  char buf[16];
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    bool bad = false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      bad = true;
    }
    if (c < 0x80 && !bad) {  // ASCII is the same in CP949
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (!bad) {
      char* in = reinterpret_cast<char*>(&c);
      size_t inLeft = sizeof c;
      char* o = buf;
      size_t outLeft = sizeof buf;
      if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) && inLeft == 0) {
        out.append(buf, static_cast<size_t>(o - buf));
        continue;
      }
      cd = conv.get();
    }
    out.push_back(replacement);
    if (usedDefault) *usedDefault = true;
  }
  return true;
}

// The number of characters in CP949 bytes that iconv converted or stepped over: a
// byte above 0x80 other than 0xFF leads a pair, anything else stands alone. Every
// CP949 character is one UTF-16 unit.
size_t Cp949Characters(const char* begin, const char* end) {
  size_t n = 0;
  for (const char* p = begin; p < end; ++n) {
    const auto b = static_cast<unsigned char>(*p);
    p += (b > 0x80 && b < 0xFF && end - p >= 2) ? 2 : 1;
  }
  return n;
}

bool DecodeCp949(std::string_view s, std::u16string& out) {
  out.clear();
  Converter& conv = FromCp949Converter();
  if (!conv.ok()) return false;
  iconv_t cd = conv.get();
  std::vector<char16_t> buf(s.size() + 4);
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  while (inLeft > 0) {
    const char* start = in;
    char* o = reinterpret_cast<char*>(buf.data());
    size_t outLeft = buf.size() * sizeof(char16_t);
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    const int error = errno;  // before anything else may change it
    const size_t made = static_cast<size_t>(o - reinterpret_cast<char*>(buf.data())) / sizeof(char16_t);
    out.append(buf.data(), made);
    if (r != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    // EILSEQ (invalid sequence) or EINVAL (cut at the end): the bad sequence becomes
    // one U+FFFD. glibc steps over some pairs it has no character for (A2 E8) and
    // still fails: then it made one unit fewer than the characters it passed, and
    // the pair is already behind. Otherwise the bad byte is skipped here.
    out.push_back(u'\xFFFD');
    if (made >= Cp949Characters(start, in) && inLeft > 0) {
      ++in;
      --inLeft;
    }
    cd = conv.get();
  }
  return true;
}

// Copies a converted result to the caller's buffer under the Windows rules.
template <typename T>
int Deliver(const T& result, typename T::value_type* dst, int dstCap) {
  if (result.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  int needed = static_cast<int>(result.size());
  if (dstCap == 0) return needed;
  if (needed > dstCap) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, result.data(), result.size() * sizeof(typename T::value_type));
  return needed;
}

}  // namespace

namespace ceplat {

std::string ToCp949(std::u16string_view s) {
  std::string out;
  if (!EncodeCp949(s, '?', out, nullptr)) {
    ReportMissingConverter();
    // No CP949 converter on this system: keep ASCII, mark the rest.
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

std::u16string FromCp949(std::string_view s) {
  std::u16string out;
  if (!DecodeCp949(s, out)) {
    ReportMissingConverter();
    for (char c : s) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'\xFFFD');
  }
  return out;
}

}  // namespace ceplat

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst, int dstCap) {
  if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  std::string_view in(src, len);
  std::u16string out;
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
      if (!DecodeCp949(in, out)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
      }
      break;
    case CP_UTF8: out = ceplat::FromUtf8(in); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  return Deliver(out, dst, dstCap);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst, int dstCap,
                        const char* defaultChar, BOOL* usedDefault) {
  if (!src || srcLen == 0 || srcLen < -1 || dstCap < 0 || (dstCap > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = srcLen == -1 ? wcslen(src) + 1 : static_cast<size_t>(srcLen);
  std::u16string_view in(src, len);
  std::string out;
  bool used = false;
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
      if (!EncodeCp949(in, defaultChar ? defaultChar[0] : '?', out, &used)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
      }
      break;
    case CP_UTF8:
      // UTF-8 has a form for everything; a default character makes no sense there.
      if (defaultChar || usedDefault) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      out = ceplat::ToUtf8(in);
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
  int r = Deliver(out, dst, dstCap);
  if (r > 0 && usedDefault) *usedDefault = used ? TRUE : FALSE;
  return r;
}
