// UTF-16 helpers, UTF-8 / CP949 conversions and the wide formatter.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "ceplat/Text.h"
#include "tests/support/TestEnv.h"

namespace {

// Taking ints lets callers write values such as 0xFF in a braced list, which would be a narrowing
// error for a signed char. It also avoids string escapes, where "\xFF" followed by "b" would be
// read as one longer hex number.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(Text, WideStringHelpers) {
  EXPECT_EQ(_wcsicmp(u"Orvane", u"ORVANE"), 0);
  // The order has to come from c < d. A comparison that respects case would see 'a' > 'A' first
  // and give the opposite sign.
  EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
  EXPECT_GT(wcscmp(u"b", u"abc"), 0);
  // Only the four characters "GPS_" are compared; the names differ right after them.
  EXPECT_EQ(_wcsnicmp(u"GPS_PORT", u"gps_baud", 4), 0);
  const char16_t* text = u"\\Data\\font\\a.ttf";
  EXPECT_EQ(wcsrchr(text, u'\\'), text + 10);
  // Searching for the terminator is allowed and finds it, one past the last character.
  EXPECT_EQ(wcschr(text, u'\0'), text + wcslen(text));
  EXPECT_EQ(wcsstr(text, u"font"), text + 6);
  EXPECT_EQ(wcsstr(text, u"fonts"), nullptr);

  // Leading spaces and a sign are accepted, reading stops at the first character that is not a
  // digit, and text without a number gives 0. Values beyond 32 bits are held at the limit:
  // 99999999999 becomes INT32_MAX.
  struct {
    const char16_t* in;
    int out;
  } atoi[] = {{u"  42x", 42},
              {u"-17", -17},
              {u"+5", 5},
              {u"", 0},
              {u"abc", 0},
              {u"-2147483648", INT32_MIN},
              {u"99999999999", INT32_MAX}};
  for (auto& c : atoi) EXPECT_EQ(_wtoi(c.in), c.out) << ceplat::ToUtf8(c.in);

  char16_t small[4] = {u'#', u'#', u'#', u'#'};
  // The capacity of 3 includes the terminator, so two characters fit and 2 is returned. The fourth
  // element keeps its '#', which shows that nothing was written past the capacity.
  EXPECT_EQ(ceplat::CopyText(small, 3, u"abcdef"), 2u);
  EXPECT_EQ(std::u16string(small), u"ab");
  EXPECT_EQ(small[3], u'#');
}

TEST(Text, Utf8Conversion) {
  bool ok = false;
  EXPECT_EQ(ceplat::ToUtf8(u"메모 \U0001F600", &ok), "메모 \U0001F600");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ceplat::FromUtf8("없음.bin \U0001F600"), u"없음.bin \U0001F600");

  // Unpaired surrogates, alone, at the end, or reversed.
  for (std::u16string bad :
       {std::u16string(u"a\xD800z"), std::u16string(u"a\xDC00"), std::u16string(u"\xDC00\xD800")}) {
    // The flag is set to true before each call, so a false afterwards must have been written by
    // ToUtf8.
    ok = true;
    std::string out = ceplat::ToUtf8(bad, &ok);
    EXPECT_FALSE(ok);
    // These three bytes are U+FFFD in UTF-8.
    EXPECT_NE(out.find("\xEF\xBF\xBD"), std::string::npos);
  }

  // The number of marks depends on the sequence, not on its length. C0 can never start a character
  // and AF cannot stand alone, so they give two marks, while the three bytes of an encoded
  // surrogate give one. Some literals are split because the hex escape would otherwise take in the
  // letter after it.
  struct {
    std::string in;
    std::u16string out;
  } invalid[] = {
      {Bytes({'a', 0xFF, 'b'}),
       u"a\xFFFD"
       u"b"},
      {Bytes({0xC0, 0xAF}), u"\xFFFD\xFFFD"},        // overlong '/'
      {Bytes({0xE2, 0x82}), u"\xFFFD"},              // cut at the end
      {Bytes({0xED, 0xA0, 0x80}), u"\xFFFD"},        // encoded surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\xFFFD"},  // above U+10FFFF
      {Bytes({0xE2, 'x'}),
       u"\xFFFD"
       u"x"},
  };
  // PrintToString escapes the bytes, which keeps a failure message readable for input that is not
  // valid text.
  for (auto& c : invalid) EXPECT_EQ(ceplat::FromUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Text, Cp949Conversion) {
  // Each row is checked in both directions. The second has the trail byte 0x63, which is also
  // ASCII 'c', so a decoder must use the lead byte to decide how to read it.
  struct {
    std::u16string text;
    std::string bytes;
  } both[] = {
      {u"한글", Bytes({0xC7, 0xD1, 0xB1, 0xDB})},
      {u"똠", Bytes({0x8C, 0x63})},
      {u"GPS 5", "GPS 5"},
  };
  for (auto& c : both) {
    EXPECT_EQ(ceplat::ToCp949(c.text), c.bytes);
    EXPECT_EQ(ceplat::FromCp949(c.bytes), c.text);
  }
  // Invalid bytes: one U+FFFD each, the rest still read.
  EXPECT_EQ(ceplat::FromCp949(Bytes({'a', 0xFF, 0xC7, 0xD1})), u"a\xFFFD한");
  EXPECT_EQ(ceplat::FromCp949(Bytes({0xC7, 0xD1, 0xC7})), u"한\xFFFD");  // cut pair at the end
  // No CP949 form, unpaired surrogate: "?".
  EXPECT_EQ(ceplat::ToCp949(u"a\U0001F600b"), "a?b");
  // The unpaired surrogate costs one "?", and the characters on both sides survive. The pair in
  // the check before also gives a single "?" although it is two UTF-16 units.
  EXPECT_EQ(ceplat::ToCp949(u"x\xD800y한"), Bytes({'x', '?', 'y', 0xC7, 0xD1}));
}

// Bytes that make iconv stop: each bad sequence is one U+FFFD, nothing is read past
// the end and no good byte after a bad one is lost. A2 E8 is a pair iconv steps over
// and still refuses.
TEST(Text, Cp949HostileBytes) {
  // Where a trail byte is invalid, only the lead byte is replaced and the trail is read again as a
  // character of its own: B0 20 62 gives U+FFFD, a space and "b". The pair A2 E8 is replaced as a
  // whole, so two bytes give one mark.
  struct {
    const char* what;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"empty", "", u""},
      {"lead byte cut at the end", Bytes({'a', 0xB0}), u"a\xFFFD"},
      {"lone lead byte", Bytes({0xB0}), u"\xFFFD"},
      {"lead + invalid trail", Bytes({0xB0, 0x20, 'b'}), u"\xFFFD b"},
      {"refused pair at the end", Bytes({0xE2, 0x4D, 0xA2, 0xE8}), u"\xFFFDM\xFFFD"},
      {"refused pair, then ASCII", Bytes({0xA2, 0xE8, 'A', 0xB0, 0xA1}),
       u"\xFFFD"
       u"A가"},
      {"0x80 and 0xFF", Bytes({0x80, 0xFF}), u"\xFFFD\xFFFD"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ceplat::FromCp949(c.bytes), c.text) << c.what;
    // A length of 0 is an error for MultiByteToWideChar, so the empty row is checked through
    // FromCp949 only.
    if (c.bytes.empty()) continue;
    char16_t out[16] = {};
    // The same bytes go through the Win32-style call, which must agree with FromCp949. With an
    // explicit length no terminator is counted, so `n` is exactly the text length.
    const int n = MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), out, 16);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.text) << c.what;
  }
}

TEST(Text, MultiByteToWideCharCapacity) {
  // Four bytes that make two characters; with the terminator the result needs three units.
  const char* hangul = "\xC7\xD1\xB1\xDB";
  // -1 counts the terminator; capacity 0 asks for the size.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, hangul, -1, nullptr, 0), 3);
  // An explicit length of 3 covers just the bytes of one character, so the size has no terminator
  // in it.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xED\x95\x9C", 3, nullptr, 0), 1);

  // The '#' filling shows how far each call writes. A capacity of 2 is one short of the three
  // units needed and must leave buf[2] alone; a capacity of 3 fits exactly and must leave buf[3]
  // alone.
  char16_t buf[4] = {u'#', u'#', u'#', u'#'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, hangul, -1, buf, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buf[2], u'#');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, hangul, -1, buf, 3), 3);
  EXPECT_EQ(std::u16string(buf), u"한글");
  EXPECT_EQ(buf[3], u'#');

  // An unknown code page is a parameter error, distinct from the buffer error above.
  EXPECT_EQ(MultiByteToWideChar(12345, 0, hangul, -1, buf, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Text, WideCharToMultiByteCapacityAndDefault) {
  // Two bytes for the character and one for the terminator. CP_OEMCP needs the same size as CP_ACP
  // does below.
  EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, u"똠", -1, nullptr, 0, nullptr, nullptr), 3);
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"똠", -1, buf, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buf[2], '#');
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"똠", -1, buf, 3, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(buf), "\x8C\x63");

  BOOL used = FALSE;
  // The length 3 counts 'a' and both halves of the surrogate pair. The pair has no CP949 form and
  // turns into one "*", so two bytes are written and `used` reports the replacement.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\U0001F600", 3, buf, 4, "*", &used), 2);
  EXPECT_EQ(std::string(buf, 2), "a*");
  EXPECT_TRUE(used);

  // For an explicit length the result is the three UTF-8 bytes alone, hence the string is built
  // with a length and not from a terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"한", 1, buf, 4, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(buf, 3), "\xED\x95\x9C");
}

// Wraps a call in a lambda so that rows with different argument types share one table. Variables
// are captured by value, and the formatting runs only when the row is checked.
#define FMT(...) [=] { return ceplat::FormatString(__VA_ARGS__); }

TEST(Text, FormatterConversions) {
  // An int32_t passed for %ld: the formatter reads "l" as 32 bits, although long is 64 bits wide
  // on 64-bit Linux.
  int32_t minus = -123456;
  // Less obvious rows: %hhd cuts 255 down to -1, a negative "*" width means left alignment, and a
  // null string prints as "(null)". %s takes wide text while %S and %hs take UTF-8. Unknown or
  // unfinished conversions, %n among them, are copied out as plain text.
  struct {
    const char16_t* expected;
    std::function<std::u16string()> run;
  } cases[] = {
      {u"-123456", FMT(u"%ld", minus)},
      {u"[7fffffff]", FMT(u"[%lx]", INT32_MAX)},
      {u"9223372036854775807 -1", FMT(u"%lld %I64d", INT64_MAX, -1LL)},
      {u"18446744073709551615", FMT(u"%zu", SIZE_MAX)},
      {u"-1 255 65535", FMT(u"%hhd %hhu %hu", 255, 255, 65535)},
      {u"[   42|42   |00042|+42| 42]", FMT(u"[%5d|%-5d|%05d|%+d|% d]", 42, 42, 42, 42, 42)},
      {u"[  -042]", FMT(u"[%6.3d]", -42)},
      {u"0x1f 0X1F 017 0", FMT(u"%#x %#X %#o %#x", 31, 31, 15, 0)},
      {u"[    7]", FMT(u"[%*d]", 5, 7)},
      {u"[7    ]", FMT(u"[%*d]", -5, 7)},
      {u"메모 UTF-8 wide", FMT(u"%s %hs %ls", u"메모", "UTF-8", u"wide")},
      {u"narrow 없음", FMT(u"%S %hs", "narrow", "없음")},
      {u"(null) (null)", FMT(u"%s %hs", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr))},
      {u"[ab   ][  abc]", FMT(u"[%-5.2s][%5s]", u"abcdef", u"abc")},
      {u"한 x y", FMT(u"%c %hc %C", u'한', 'x', 'y')},
      {u"3.1 -0.50 1e+06 1.500000E-03", FMT(u"%0.1f %.2f %g %E", 3.14159, -0.5, 1e6, 0.0015)},
      {u"0.0001 1e-05 100000 1.5", FMT(u"%g %g %g %g", 0.0001, 0.00001, 100000.0, 1.5)},
      {u"2. 2.00000 inf -nan", FMT(u"%#.0f %#g %f %f", 2.0, 2.0, HUGE_VAL, -std::nan(""))},
      {u"[+1.5  ]", FMT(u"[%-+6.1f]", 1.5)},
      {u"0000000000001234", FMT(u"%p", reinterpret_cast<void*>(0x1234))},
      {u"100% %q %n %", FMT(u"100%% %q %n %")},
      {u"%-5", FMT(u"%-5")},
  };
  for (auto& c : cases) EXPECT_EQ(c.run(), c.expected);

  // Widths are bounded to 1024.
  EXPECT_EQ(ceplat::FormatString(u"%5000d", 1).size(), 1024u);
  // The precision is bounded as well: "1." plus 1024 decimals makes 1026 characters.
  EXPECT_EQ(ceplat::FormatString(u"%.*f", 100000, 1.0).size(), 1026u);
}

TEST(Text, FormatterCutsAndTerminates) {
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  // Of the five units one is kept for the terminator, so "abcd" is stored. The result is -1 for
  // any cut, not the number of characters written.
  EXPECT_EQ(ceplat::Format(buf, 5, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(buf[5], u'#');

  EXPECT_EQ(_snwprintf(buf, 5, u"%d", 1234), 4);  // exactly fits with the terminator
  EXPECT_EQ(std::u16string(buf), u"1234");
  EXPECT_EQ(swprintf(buf, 4, u"%d", 1234), -1);
  EXPECT_EQ(std::u16string(buf), u"123");
  EXPECT_EQ(buf[4], u'\0');  // left from the call before
  // With no capacity there is no room even for a terminator, so the call reports a cut.
  EXPECT_EQ(_snwprintf(buf, 0, u"x"), -1);
}

TEST(Text, FormatterIgnoresLocale) {
  TestEnv env;
  const char* found = nullptr;
  // setlocale returns null for a locale that is not installed. The first one that loads is used,
  // since each of them writes a decimal comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_ALL, name)) {
      found = name;
      break;
    }
  }
  if (!found) {
    // None installed: compile a private German locale from the system's sources.
    std::string dir = env.Native("locale");
    std::filesystem::create_directories(dir);
    if (RunProgram("localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8'") != 0) {
      GTEST_SKIP() << "no comma-decimal locale is installed and none can be built";
    }
    // The C library looks for locales in LOCPATH, so the variable must be set before setlocale is
    // called.
    setenv("LOCPATH", dir.c_str(), 1);
    found = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!found) GTEST_SKIP() << "the locale built by localedef cannot be loaded";
  }
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  char narrow[16];
  std::snprintf(narrow, sizeof narrow, "%.1f", 3.5);
  ASSERT_STREQ(narrow, "3,5");  // the locale really is in force
  EXPECT_EQ(ceplat::FormatString(u"%0.1f %g %e", 3.5, 0.25, 1.5), u"3.5 0.25 1.500000e+00");
  // The locale is shared by the whole process; left in force, it would change number output in
  // later tests.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
