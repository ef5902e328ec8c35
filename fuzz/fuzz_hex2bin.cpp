// fuzz_hex2bin IN.hex OUT: writes the bytes a hand-written regression input spells in
// hex. Pairs of hex digits make one byte each; white space is skipped and '#' starts
// a comment that runs to the end of the line.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_hex2bin IN.hex OUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "fuzz_hex2bin: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string bytes;
  int high = -1;
  bool comment = false;
  int line = 1;
  for (char c : text) {
    if (c == '\n') {
      comment = false;
      ++line;
      continue;
    }
    if (comment || std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '#') {
      comment = true;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      std::fprintf(stderr, "fuzz_hex2bin: %s:%d: '%c' is not a hex digit\n", argv[1], line, c);
      return 1;
    }
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) {
    std::fprintf(stderr, "fuzz_hex2bin: %s: odd number of hex digits\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
