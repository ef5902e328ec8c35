// wmsend: sends (or posts) one message to a window found by class and title, as
// another program would, and prints the result.
//
//   wmsend [--post] [--class C] [--title T]
//          [--copydata DWDATA (--data-hex HEX | --data-text TEXT)] [MSG [WPARAM [LPARAM]]]
//
// Numbers are decimal or 0x hexadecimal; LPARAM may be negative. With --copydata
// the message is WM_COPYDATA (MSG may be left out) and carries the data: the hex
// bytes as they are, or the text as UTF-16 with its terminator. Prints
// "result <n>" (sent) or "posted". Exit codes: 0 done, 1 the send or post failed,
// 2 no such window, 64 bad command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ceplat/ceplat.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitNoWindow = 2;
constexpr int kExitUsage = 64;
// Longest wait for an answer in milliseconds. It limits the sending path only; a post does not
// wait for the window.
constexpr UINT kSendBoundMs = 5000;

// Prints the reason before the syntax and returns kExitUsage, so each check in main can report and
// leave in one statement.
int Usage(const char* why) {
  std::fprintf(stderr,
               "wmsend: %s\nusage: wmsend [--post] [--class C] [--title T] "
               "[--copydata DWDATA (--data-hex HEX | --data-text TEXT)] [MSG [WPARAM [LPARAM]]]\n",
               why);
  return kExitUsage;
}

// Decimal or 0x hexadecimal, optionally negative; the whole text must be a number.
std::optional<uint64_t> ParseNumber(const std::string& text, bool allowNegative) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    if (!allowNegative) return std::nullopt;
    negative = true;
    ++i;
  }
  unsigned base = 10;
  // Needs at least one character after the prefix. A bare "0x" stays decimal and is rejected at
  // the 'x'.
  if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Rejects an empty text and a lone "-", which would otherwise come out as 0.
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    // Tests for overflow before multiplying. In base 16 with digit 15 the limit for value is
    // 0x0FFFFFFFFFFFFFFF, so sixteen F digits pass and a seventeenth is refused.
    if (digit >= base || value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  if (negative) {
    // The magnitude may reach 2^63, the lowest signed 64-bit number. The negation is done in two's
    // complement: "-1" becomes 0xFFFFFFFFFFFFFFFF, which main casts back to -1 for LPARAM.
    if (value > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    value = ~value + 1;
  }
  return value;
}

// Turns each pair of digits into one byte, so "0AFF" gives 0x0A, 0xFF. A sign or prefix inside a
// pair fails, since ParseNumber sees it after the added "0x". An empty text succeeds with no
// bytes.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto byte = ParseNumber("0x" + hex.substr(i, 2), false);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*byte));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return kExitUsage;

  bool post = false;
  std::optional<std::string> className, title, dataHex, dataText;
  std::optional<uint64_t> copyData;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read an option's value as
    // an option, even when it starts with "--".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--post") {
      post = true;
    } else if (a == "--class" || a == "--title" || a == "--data-hex" || a == "--data-text" || a == "--copydata") {
      auto v = value();
      if (!v) return Usage((a + " needs a value").c_str());
      if (a == "--class") className = *v;
      else if (a == "--title") title = *v;
      else if (a == "--data-hex") dataHex = *v;
      else if (a == "--data-text") dataText = *v;
      else {
        copyData = ParseNumber(*v, false);
        if (!copyData || *copyData > UINT32_MAX) return Usage("--copydata needs a 32-bit number");
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() > 3) return Usage("too many arguments");
  if ((dataHex || dataText) && !copyData) return Usage("--data-hex and --data-text need --copydata");
  // The two has_value() results are equal when both data options are given or neither is, and both
  // cases are refused.
  if (copyData && (dataHex.has_value() == dataText.has_value()))
    return Usage("--copydata needs exactly one of --data-hex and --data-text");
  if (!copyData && positional.empty()) return Usage("no message given");

  // This default stays in force only with --copydata, because the check above demands a MSG in all
  // other cases.
  UINT msg = WM_COPYDATA;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  if (!positional.empty()) {
    auto m = ParseNumber(positional[0], false);
    if (!m || *m > UINT32_MAX) return Usage("MSG must be a 32-bit number");
    msg = static_cast<UINT>(*m);
  }
  if (copyData && msg != WM_COPYDATA) return Usage("--copydata sends WM_COPYDATA only");
  if (positional.size() > 1) {
    auto w = ParseNumber(positional[1], false);
    if (!w) return Usage("bad WPARAM");
    wParam = static_cast<WPARAM>(*w);
  }
  if (positional.size() > 2) {
    // The third positional argument would be overwritten below by the address of cds, so it is
    // refused.
    if (copyData) return Usage("WM_COPYDATA takes no LPARAM (the data is the LPARAM)");
    auto l = ParseNumber(positional[2], true);
    if (!l) return Usage("bad LPARAM");
    lParam = static_cast<LPARAM>(*l);
  }

  std::vector<uint8_t> data;
  if (dataHex) {
    auto bytes = ParseHex(*dataHex);
    if (!bytes) return Usage("--data-hex needs pairs of hex digits");
    data = *bytes;
  } else if (dataText) {
    std::u16string text = ceplat::FromUtf8(*dataText);
    // One extra zeroed unit becomes the terminator and counts in cbData: a text of two UTF-16
    // units gives (2 + 1) * 2 = 6 bytes.
    data.resize((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
  }
  // lParam points at cds and cds points into data, so both must stay alive and unchanged until the
  // send returns.
  COPYDATASTRUCT cds{};
  if (copyData) {
    cds.dwData = static_cast<ULONG_PTR>(*copyData);
    cds.cbData = static_cast<DWORD>(data.size());
    cds.lpData = data.empty() ? nullptr : data.data();
    lParam = reinterpret_cast<LPARAM>(&cds);
  }

  std::u16string cls = className ? ceplat::FromUtf8(*className) : std::u16string();
  std::u16string ttl = title ? ceplat::FromUtf8(*title) : std::u16string();
  // A null class or title matches any window, so an option left out does not narrow the search.
  // The converted strings are kept in locals because the call reads through their pointers.
  HWND hwnd = FindWindowW(className ? cls.c_str() : nullptr, title ? ttl.c_str() : nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "wmsend: no window with class \"%s\" and title \"%s\"\n", className ? className->c_str() : "*",
                 title ? title->c_str() : "*");
    return kExitNoWindow;
  }

  if (post) {
    if (!PostMessageW(hwnd, msg, wParam, lParam)) {
      std::fprintf(stderr, "wmsend: the post failed (error %u)\n", static_cast<unsigned>(GetLastError()));
      return kExitFailed;
    }
    std::printf("posted\n");
    return 0;
  }
  DWORD_PTR result = 0;
  // The return value only tells whether an answer came in time. The window's own answer arrives in
  // result, so an answer of 0 still counts as a success.
  if (!SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL, kSendBoundMs, &result)) {
    std::fprintf(stderr, "wmsend: no answer (error %u)\n", static_cast<unsigned>(GetLastError()));
    return kExitFailed;
  }
  // The cast to the signed LRESULT makes an answer of -1 print as -1 and not as a huge unsigned
  // number.
  std::printf("result %lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
  return 0;
}
