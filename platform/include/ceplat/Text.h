// UTF-16 text: string helpers, the wide printf-style formatter, and conversions
// between UTF-16, UTF-8 (file names, logs) and CP949 (the system code page).
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>
#include "ceplat/Types.h"

// ---- zero-terminated UTF-16 helpers (char16_t overloads of the C wide functions)
CEPLAT_API size_t wcslen(const char16_t* s);
CEPLAT_API size_t wcsnlen(const char16_t* s, size_t max);
CEPLAT_API char16_t* wcscpy(char16_t* dst, const char16_t* src);
CEPLAT_API char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);  // C semantics (pads, may not terminate)
CEPLAT_API char16_t* wcscat(char16_t* dst, const char16_t* src);
CEPLAT_API int wcscmp(const char16_t* a, const char16_t* b);
CEPLAT_API int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
CEPLAT_API int _wcsicmp(const char16_t* a, const char16_t* b);  // ASCII case folding
CEPLAT_API int _wcsnicmp(const char16_t* a, const char16_t* b, size_t n);
CEPLAT_API const char16_t* wcschr(const char16_t* s, char16_t c);
CEPLAT_API const char16_t* wcsrchr(const char16_t* s, char16_t c);
CEPLAT_API const char16_t* wcsstr(const char16_t* s, const char16_t* needle);
CEPLAT_API int _wtoi(const char16_t* s);  // leading blanks, sign, decimal digits; 0 when none

namespace ceplat {

// Bounded copy that always terminates (when cap > 0); returns the units copied.
CEPLAT_API size_t CopyText(char16_t* dst, size_t cap, const char16_t* src);

// UTF-16 <-> UTF-8. Unpaired surrogates become U+FFFD; `ok` (when given) is set to
// false when one was met. Invalid UTF-8 sequences become U+FFFD.
CEPLAT_API std::string ToUtf8(std::u16string_view s, bool* ok = nullptr);
CEPLAT_API std::string ToUtf8(const char16_t* s, bool* ok = nullptr);
CEPLAT_API std::u16string FromUtf8(std::string_view s);

// UTF-16 <-> CP949 (iconv). Invalid CP949 bytes become U+FFFD; characters without a
// CP949 form (and unpaired surrogates) become "?".
CEPLAT_API std::string ToCp949(std::u16string_view s);
CEPLAT_API std::u16string FromCp949(std::string_view s);

// The wide formatter with the Windows meaning of the conversions:
//   %s = UTF-16 text, %hs / %S = narrow (UTF-8) text, %ls = UTF-16, %c = one UTF-16 unit,
//   %hc / %C = narrow char, %d %i %u %x %X %o (h, hh, l = 32-bit, ll, I64, z, j), %p,
//   %f %e %E %g %G (locale ignored, '.' decimal point), %%, flags "-+ 0#",
//   width and precision as numbers or '*' (bounded to 1024).
// A null %s prints "(null)"; an unknown conversion is copied as it stands.
// The output is always terminated when cap > 0. Returns the number of units written
// (without the terminator) or -1 when the output had to be cut.
CEPLAT_API int FormatV(char16_t* buf, size_t cap, const char16_t* fmt, va_list ap);
CEPLAT_API int Format(char16_t* buf, size_t cap, const char16_t* fmt, ...);
// Formats into a string (no length limit beyond the width bound).
CEPLAT_API std::u16string FormatString(const char16_t* fmt, ...);
CEPLAT_API std::u16string FormatStringV(const char16_t* fmt, va_list ap);

}  // namespace ceplat

// Windows-named entry points over the formatter.
CEPLAT_API int _snwprintf(char16_t* buf, size_t count, const char16_t* fmt, ...);
CEPLAT_API int _vsnwprintf(char16_t* buf, size_t count, const char16_t* fmt, va_list ap);
CEPLAT_API int swprintf(char16_t* buf, size_t count, const char16_t* fmt, ...);

// Code page conversion. CP_ACP and CP_OEMCP are CP949 here, CP_UTF8 is UTF-8.
enum : UINT { CP_ACP = 0, CP_OEMCP = 1, CP_UTF8 = 65001 };
// srcLen -1 = up to and including the terminator. dstCap 0 = return the size needed.
// Output over the caller's capacity fails (0, ERROR_INSUFFICIENT_BUFFER) and nothing
// is written past the capacity.
CEPLAT_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen, char16_t* dst, int dstCap);
CEPLAT_API int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcLen, char* dst, int dstCap,
                                   const char* defaultChar, BOOL* usedDefault);
