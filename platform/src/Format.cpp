// The wide printf-style formatter with the Windows meaning of the conversions.
// Floating point goes through std::to_chars, so the C locale's decimal point is
// never consulted.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "ceplat/Text.h"

namespace {

// Upper limit for width and precision. It keeps a format string from asking for huge output and
// sets the buffer size in ToChars.
constexpr int kMaxWidth = 1024;

// One parsed % directive, filled by FormatInto and read by the functions that format each kind of
// value.
struct Directive {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  enum Len { kNone, kHH, kH, kL, kLL, kZ, kJ, kT, kLongDouble, kWide } len = kNone;
};

// A zero or negative count adds nothing, so text longer than its field is written whole.
void Pad(std::u16string& out, int count, char16_t c) {
  if (count > 0) out.append(static_cast<size_t>(count), c);
}

// Writes `prefix` (sign, 0x) and `body` within the field width.
void Emit(std::u16string& out, const Directive& sp, std::u16string_view prefix, std::u16string_view body,
          bool zeroPadAllowed) {
  int len = static_cast<int>(prefix.size() + body.size());
  int fill = sp.width - len;
  if (sp.left) {
    out.append(prefix);
    out.append(body);
    Pad(out, fill, u' ');
  } else if (sp.zero && zeroPadAllowed) {
    out.append(prefix);
    Pad(out, fill, u'0');
    out.append(body);
  } else {
    Pad(out, fill, u' ');
    out.append(prefix);
    out.append(body);
  }
}

// Widens character by character, which is right only for ASCII such as the digits and signs made
// here.
std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// The sign arrives separately from the magnitude, so the lowest 64-bit value needs no special
// case.
void FormatInteger(std::u16string& out, const Directive& sp, char conv, bool negative, unsigned long long magnitude) {
  int base = 10;
  bool upper = false;
  if (conv == 'x' || conv == 'X') base = 16, upper = (conv == 'X');
  if (conv == 'o') base = 8;
  // Enough for the longest case, 22 octal digits of a 64-bit value.
  char digits[32];
  auto res = std::to_chars(digits, digits + sizeof digits, magnitude, base);
  std::string body(digits, res.ptr);
  if (upper) {
    for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // An explicit precision of zero prints no digits for the value zero, as in C.
  if (sp.precision == 0 && magnitude == 0) body.clear();
  // Precision is a minimum number of digits, without the sign: -42 with "%.5d" gives "-00042".
  if (sp.precision > static_cast<int>(body.size()))
    body.insert(0, static_cast<size_t>(sp.precision) - body.size(), '0');
  std::string prefix;
  bool isSigned = (conv == 'd' || conv == 'i');
  if (isSigned) {
    if (negative) prefix = "-";
    else if (sp.plus) prefix = "+";
    else if (sp.space) prefix = " ";
  }
  // Zero gets no 0x, as in C; 255 with "%#x" gives "0xff".
  if (sp.alt && base == 16 && magnitude != 0) prefix = upper ? "0X" : "0x";
  // Runs after the precision step, so a zero is added only if none leads already. It also brings
  // back the digit of "%#.0o" with value zero.
  if (sp.alt && base == 8 && (body.empty() || body[0] != '0')) body.insert(0, "0");
  // A given precision turns the 0 flag off, and the field is filled with spaces.
  Emit(out, sp, Widen(prefix), Widen(body), sp.precision < 0);
}

// Digits of a finite non-negative value in fixed or scientific form.
std::string ToChars(double v, std::chars_format fmt, int precision) {
  // The largest double has 309 digits before the point; with the point and up to 1024 decimals
  // that makes 1334 characters, within the 1424 here.
  char buf[kMaxWidth + 400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
  if (res.ec != std::errc()) return "?";
  return std::string(buf, res.ptr);
}

// Formats the absolute value and adds the sign as a prefix. Letters are made in lower case and
// raised at the end, which covers "E", "INF" and "NAN" alike.
void FormatFloat(std::u16string& out, const Directive& sp, char conv, double v) {
  bool upper = (conv == 'E' || conv == 'G' || conv == 'F');
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(conv)));
  // signbit rather than v < 0, so that negative zero keeps its minus.
  bool negative = std::signbit(v);
  double a = std::fabs(v);
  std::string body;
  bool finite = std::isfinite(a);
  if (!finite) {
    body = std::isnan(a) ? "nan" : "inf";
  } else {
    int precision = sp.precision < 0 ? 6 : sp.precision;
    if (lower == 'f') {
      body = ToChars(a, std::chars_format::fixed, precision);
      if (sp.alt && precision == 0) body += '.';
    } else if (lower == 'e') {
      body = ToChars(a, std::chars_format::scientific, precision);
      if (sp.alt && precision == 0) body.insert(body.find('e'), ".");
    } else {  // g: C's choice between the two forms
      // For g the precision counts significant digits, and zero counts as one.
      int p = precision == 0 ? 1 : precision;
      // The exponent is read from the rounded text, since rounding can raise it: 999999.9 with 6
      // digits becomes 1.00000e+06, so 6 > 6 fails and the result is "1e+06".
      std::string sci = ToChars(a, std::chars_format::scientific, p - 1);
      int exponent = std::atoi(sci.c_str() + sci.find('e') + 1);
      if (p > exponent && exponent >= -4) {
        // Leaves p significant digits in all: 1234.5 has exponent 3, so 6 - 1 - 3 = 2 decimals
        // give "1234.50", trimmed below to "1234.5".
        body = ToChars(a, std::chars_format::fixed, p - 1 - exponent);
      } else {
        body = sci;
      }
      if (!sp.alt) {
        // Trailing zeros of the fraction (and a bare point) go.
        size_t e = body.find('e');
        // The exponent is set aside so that its own zeros, as in "1e+10", are not stripped.
        std::string mant = body.substr(0, e), tail = e == std::string::npos ? "" : body.substr(e);
        // Without a point the zeros belong to the integer part and must stay: "100" is not cut to
        // "1".
        if (mant.find('.') != std::string::npos) {
          while (mant.back() == '0') mant.pop_back();
          if (mant.back() == '.') mant.pop_back();
        }
        body = mant + tail;
      } else if (body.find('.') == std::string::npos) {
        size_t e = body.find('e');
        // The # flag demands a point even without decimals. It goes before the exponent: "1e+10"
        // becomes "1.e+10".
        body.insert(e == std::string::npos ? body.size() : e, ".");
      }
    }
  }
  if (upper) {
    for (char& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string prefix = negative ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  // Infinity and NaN are never padded with zeros, only with spaces.
  Emit(out, sp, Widen(prefix), Widen(body), finite);
}

// For text the precision is a maximum, counted in UTF-16 units. The 0 flag has no effect.
void FormatText(std::u16string& out, const Directive& sp, std::u16string_view text) {
  if (sp.precision >= 0 && text.size() > static_cast<size_t>(sp.precision)) text = text.substr(0, sp.precision);
  Emit(out, sp, u"", text, false);
}

// Limits only the upper end; callers pass values that are not negative.
int ClampWidth(long v) { return v > kMaxWidth ? kMaxWidth : static_cast<int>(v); }

// Formats the whole text into `out`. `ap` is consumed.
void FormatInto(std::u16string& out, const char16_t* fmt, va_list ap) {
  if (!fmt) return;
  const char16_t* p = fmt;
  while (*p) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    // Remembers the % so that a cut or unknown directive can be copied unchanged.
    const char16_t* start = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    Directive sp;
    // Flags may come in any order and repeat. A leading 0 is taken here, so the width starts with
    // a later digit.
    for (;; ++p) {
      if (*p == u'-') sp.left = true;
      else if (*p == u'+') sp.plus = true;
      else if (*p == u' ') sp.space = true;
      else if (*p == u'0') sp.zero = true;
      else if (*p == u'#') sp.alt = true;
      else break;
    }
    if (*p == u'*') {
      int w = va_arg(ap, int);
      // A negative width argument means left alignment with its absolute value. INT32_MIN has no
      // positive counterpart in int, hence the replacement.
      if (w < 0) {
        sp.left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      sp.width = ClampWidth(w);
      ++p;
    } else {
      long w = 0;
      // Stops growing once past the limit, so a long row of digits cannot overflow: 99999 stays at
      // 9999 and is then clamped to 1024.
      for (; *p >= u'0' && *p <= u'9'; ++p) w = w > kMaxWidth ? w : w * 10 + (*p - u'0');
      sp.width = ClampWidth(w);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        int pr = va_arg(ap, int);
        // A negative precision argument counts as none given.
        sp.precision = pr < 0 ? -1 : ClampWidth(pr);
        ++p;
      } else {
        long pr = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) pr = pr > kMaxWidth ? pr : pr * 10 + (*p - u'0');
        // A point without digits means precision 0, not the default.
        sp.precision = ClampWidth(pr);
      }
    }
    // The longer prefixes are tested before the shorter ones; otherwise "hh" would be read as "h"
    // followed by an unknown conversion.
    if (p[0] == u'h' && p[1] == u'h') sp.len = Directive::kHH, p += 2;
    else if (p[0] == u'h') sp.len = Directive::kH, ++p;
    else if (p[0] == u'l' && p[1] == u'l') sp.len = Directive::kLL, p += 2;
    else if (p[0] == u'l') sp.len = Directive::kL, ++p;
    else if (p[0] == u'w') sp.len = Directive::kWide, ++p;
    else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') sp.len = Directive::kLL, p += 3;
    else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') sp.len = Directive::kL, p += 3;
    else if (p[0] == u'z') sp.len = Directive::kZ, ++p;
    else if (p[0] == u'j') sp.len = Directive::kJ, ++p;
    else if (p[0] == u't') sp.len = Directive::kT, ++p;
    else if (p[0] == u'L') sp.len = Directive::kLongDouble, ++p;

    char16_t conv = *p;
    if (conv == 0) {  // cut directive at the end: copied as it stands
      out.append(start, p);
      break;
    }
    ++p;
    switch (conv) {
      case u'd':
      case u'i': {
        long long v;
        // Arguments narrower than int are passed as int, so hh and h read an int and cut it down.
        // Reading the wrong size would upset the arguments after it.
        switch (sp.len) {
          case Directive::kHH: v = static_cast<signed char>(va_arg(ap, int)); break;
          case Directive::kH: v = static_cast<short>(va_arg(ap, int)); break;
          case Directive::kLL: v = va_arg(ap, long long); break;
          case Directive::kZ: v = va_arg(ap, ptrdiff_t); break;  // the signed size type
          case Directive::kJ: v = va_arg(ap, intmax_t); break;
          case Directive::kT: v = va_arg(ap, ptrdiff_t); break;
          default: v = va_arg(ap, int); break;  // none and l: 32 bits
        }
        // Negating in unsigned arithmetic is defined even for the lowest value, whose magnitude
        // does not fit in long long.
        unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        FormatInteger(out, sp, 'd', v < 0, mag);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        unsigned long long v;
        switch (sp.len) {
          case Directive::kHH: v = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
          case Directive::kH: v = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
          case Directive::kLL: v = va_arg(ap, unsigned long long); break;
          case Directive::kZ: v = va_arg(ap, size_t); break;
          case Directive::kJ: v = va_arg(ap, uintmax_t); break;
          case Directive::kT: v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t)); break;
          // As for the signed conversions, l stays at 32 bits, the width of a Windows long.
          default: v = va_arg(ap, unsigned); break;
        }
        FormatInteger(out, sp, static_cast<char>(conv), false, v);
        break;
      }
      case u'p': {
        // Windows form: the full pointer width in upper-case hex, no prefix.
        Directive ps = sp;
        // Two hex digits per byte: with 8-byte pointers, 0x1234 prints as "0000000000001234".
        ps.precision = static_cast<int>(sizeof(void*) * 2);
        ps.alt = false;
        FormatInteger(out, ps, 'X', false, reinterpret_cast<uintptr_t>(va_arg(ap, void*)));
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G': {
        // A long double must be fetched as its own type even though it is then formatted with the
        // precision of a double.
        double v = sp.len == Directive::kLongDouble ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
        FormatFloat(out, sp, static_cast<char>(conv), v);
        break;
      }
      case u's':
      case u'S': {
        // Plain %s takes wide text and %hs narrow text; %S is the reverse, narrow unless l or w is
        // given.
        bool narrow =
            (conv == u's') ? sp.len == Directive::kH : !(sp.len == Directive::kL || sp.len == Directive::kWide);
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          FormatText(out, sp, s ? ceplat::FromUtf8(s) : std::u16string(u"(null)"));
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          FormatText(out, sp, s ? std::u16string_view(s) : std::u16string_view(u"(null)"));
        }
        break;
      }
      case u'c':
      case u'C': {
        bool narrow =
            (conv == u'c') ? sp.len == Directive::kH : !(sp.len == Directive::kL || sp.len == Directive::kWide);
        // Both kinds of character are passed as int and cut down to their own size afterwards.
        int v = va_arg(ap, int);
        if (narrow) {
          char c = static_cast<char>(v);
          Emit(out, sp, u"", ceplat::FromUtf8(std::string_view(&c, 1)), false);
        } else {
          char16_t c = static_cast<char16_t>(v);
          Emit(out, sp, u"", std::u16string_view(&c, 1), false);
        }
        break;
      }
      default:  // unknown (including %n): copied as it stands, no argument read
        // A * in the directive has already used its argument; the next directive goes on from
        // there.
        out.append(start, p);
        break;
    }
  }
}

}  // namespace

namespace ceplat {

// Returns the length without the terminator, or -1 if the text did not fit. Formatting goes to a
// string first, so the buffer is touched only at the end.
int FormatV(char16_t* buf, size_t cap, const char16_t* fmt, va_list ap) {
  std::u16string out;
  va_list copy;
  // Works on a copy, so the caller's list is not moved on and can be used again.
  va_copy(copy, ap);
  FormatInto(out, fmt, copy);
  va_end(copy);
  // With no room even for a terminator, only an empty result counts as success.
  if (!buf || cap == 0) return out.empty() ? 0 : -1;
  // The terminator needs a place too: "12345" with cap 5 is stored as "1234" and returns -1.
  if (out.size() >= cap || out.size() > static_cast<size_t>(INT32_MAX)) {
    std::memcpy(buf, out.data(), (cap - 1) * sizeof(char16_t));
    buf[cap - 1] = 0;
    return -1;
  }
  std::memcpy(buf, out.data(), out.size() * sizeof(char16_t));
  buf[out.size()] = 0;
  return static_cast<int>(out.size());
}

int Format(char16_t* buf, size_t cap, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = FormatV(buf, cap, fmt, ap);
  va_end(ap);
  return r;
}

// Like FormatV but with no limit on the length, so nothing is cut off; the caller's list is again
// left as it was.
std::u16string FormatStringV(const char16_t* fmt, va_list ap) {
  std::u16string out;
  va_list copy;
  va_copy(copy, ap);
  FormatInto(out, fmt, copy);
  va_end(copy);
  return out;
}

std::u16string FormatString(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string r = FormatStringV(fmt, ap);
  va_end(ap);
  return r;
}

}  // namespace ceplat

// `count` includes the terminator, and a cut result is still terminated, unlike with the Windows
// function of this name.
int _vsnwprintf(char16_t* buf, size_t count, const char16_t* fmt, va_list ap) {
  return ceplat::FormatV(buf, count, fmt, ap);
}

int _snwprintf(char16_t* buf, size_t count, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = ceplat::FormatV(buf, count, fmt, ap);
  va_end(ap);
  return r;
}

// Takes the buffer size as its second argument and returns -1 when the text is cut, as FormatV
// does.
int swprintf(char16_t* buf, size_t count, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = ceplat::FormatV(buf, count, fmt, ap);
  va_end(ap);
  return r;
}
