// libFuzzer target: the platform's file-backed registry, called directly. The input
// is a key file. The names of its lines (the text before '=') are read back, one
// value named by the input is written, and after the key is opened again the written
// value reads as written while every other name reads as it did before.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "fuzz/ContentFuzzSupport.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kKey = u"SOFTWARE\\Fuzz";
constexpr size_t kMaxNames = 64;
std::string g_file;

struct Value {
  LONG result = 0;
  DWORD type = 0;
  std::vector<BYTE> bytes;
  bool operator==(const Value& o) const { return result == o.result && type == o.type && bytes == o.bytes; }
};

Value Query(HKEY key, const std::u16string& name) {
  Value v;
  DWORD size = 0;
  v.result = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size);
  if (v.result != ERROR_SUCCESS) return v;
  // A buffer one byte short is refused with the size needed; the exact size reads.
  if (size > 0) {
    std::vector<BYTE> shortBuffer(size - 1);
    DWORD shortSize = size - 1;
    Require(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, shortBuffer.data(), &shortSize) == ERROR_MORE_DATA,
            "a short buffer is refused");
    Require(shortSize == size, "the size needed is told");
  }
  v.bytes.resize(size);
  DWORD got = size;
  v.result = RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.bytes.data(), &got);
  Require(v.result == ERROR_SUCCESS && got == size, "the value reads at its size");
  if (v.type == REG_DWORD) Require(size == 4, "a number has four bytes");
  if (v.type == REG_SZ) {
    Require(size >= 2 && size % 2 == 0, "a text is whole UTF-16 units");
    Require(v.bytes[size - 1] == 0 && v.bytes[size - 2] == 0, "a text ends in its terminator");
  }
  return v;
}

HKEY OpenKey() {
  HKEY key = nullptr;
  Require(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS, "the key opens");
  return key;
}

// Names match as the key file's lines do: their UTF-8 bytes with ASCII letters folded.
bool SameName(const std::u16string& a, const std::u16string& b) {
  std::string x = ceplat::ToUtf8(a), y = ceplat::ToUtf8(b);
  for (std::string* s : {&x, &y})
    for (char& c : *s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return x == y;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("regfuzz");
  contentfuzz::MakeFolders("registry/HKEY_LOCAL_MACHINE/SOFTWARE");
  g_file = contentfuzz::Native("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Fuzz.reg");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!contentfuzz::WriteFile(g_file, data, size)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The names of the lines, as the program would spell them.
  std::vector<std::u16string> names;
  for (size_t pos = 0; pos < text.size() && names.size() < kMaxNames;) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const size_t eq = text.find('=', pos);
    if (eq != std::string::npos && eq < end) {
      std::u16string name = ceplat::FromUtf8(std::string_view(text).substr(pos, eq - pos));
      if (name.find(u'\0') == std::u16string::npos) names.push_back(name);
    }
    pos = end + 1;
  }
  HKEY key = OpenKey();
  std::vector<Value> before;
  for (const std::u16string& name : names) before.push_back(Query(key, name));

  // One value to write: the last line's name (or a name of our own), a number or a text.
  const std::u16string written = names.empty() || names.back().empty() ? u"FuzzValue" : names.back();
  const bool number = size % 2 == 0;
  const uint32_t dword =
      size >= 4 ? (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24)
                : 0x12345678u;
  std::u16string sz = u"value " + ceplat::FromUtf8(std::string_view(text).substr(0, std::min<size_t>(size, 40)));
  sz.resize(std::char_traits<char16_t>::length(sz.c_str()));  // a text ends at its first NUL
  LONG set;
  if (number) {
    set = RegSetValueExW(key, written.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4);
  } else {
    set = RegSetValueExW(key, written.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(sz.c_str()),
                         static_cast<DWORD>((sz.size() + 1) * 2));
  }
  Require(RegCloseKey(key) == ERROR_SUCCESS, "the key closes");

  key = OpenKey();
  if (set == ERROR_SUCCESS) {
    const Value v = Query(key, written);
    Require(v.result == ERROR_SUCCESS, "a written value is there");
    if (number) {
      Require(v.type == REG_DWORD && std::memcmp(v.bytes.data(), &dword, 4) == 0, "a number reads as written");
    } else {
      // Texts go to the file as UTF-8: the text reads back as its UTF-8 spelling gives it.
      const std::u16string expected = ceplat::FromUtf8(ceplat::ToUtf8(sz));
      Require(v.type == REG_SZ && v.bytes.size() == (expected.size() + 1) * 2 &&
                  std::memcmp(v.bytes.data(), expected.c_str(), v.bytes.size()) == 0,
              "a text reads as written");
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (set == ERROR_SUCCESS && SameName(names[i], written)) continue;
    Require(Query(key, names[i]) == before[i], "other values are kept");
  }
  RegCloseKey(key);
  return 0;
}
