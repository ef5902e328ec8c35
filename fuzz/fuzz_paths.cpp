// libFuzzer target: device paths and text conversions of the platform layer, called
// directly. The input is taken as UTF-8, as CP949 and as UTF-16 units; each spelling
// is mapped to a native path, which must stay under the device root with no empty,
// "." or ".." component. Conversions must round-trip where the text is valid, and the
// code page functions must keep to the capacity they are given.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "fuzz/ContentFuzzSupport.h"

using contentfuzz::Require;

namespace {

std::string g_root;

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const uint8_t d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// A mapped path is the root, or the root and plain names joined by '/'.
void CheckMapped(const std::u16string& device) {
  std::string native;
  if (!ceplat::ResolvePath(device, native)) return;
  Require(native.find('\0') == std::string::npos, "no NUL in a native path");
  const std::string base = g_root == "/" ? std::string() : g_root;
  Require(native.compare(0, base.size(), base) == 0, "a native path starts at the root");
  if (native.size() == base.size()) return;
  Require(native[base.size()] == '/', "the root is a whole folder of the path");
  size_t at = base.size() + 1;
  for (;;) {
    const size_t end = native.find('/', at);
    const std::string part = native.substr(at, end == std::string::npos ? std::string::npos : end - at);
    Require(!part.empty() && part != "." && part != "..", "a native path has plain names only");
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// The code page functions: the size asked first, the exact capacity works, one
// less is refused; ASan watches the capacity of the exact-size buffers.
void CheckCodePage(unsigned codePage, const std::string& bytes) {
  const int n = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(codePage, 0, bytes.data(), n, nullptr, 0);
  Require(units >= 0, "a size is never negative");
  if (units > 0) {
    std::vector<char16_t> wide(static_cast<size_t>(units));
    Require(MultiByteToWideChar(codePage, 0, bytes.data(), n, wide.data(), units) == units, "the exact capacity");
    if (units > 1) {
      std::vector<char16_t> less(static_cast<size_t>(units - 1));
      Require(MultiByteToWideChar(codePage, 0, bytes.data(), n, less.data(), units - 1) == 0, "one less is refused");
    }
    const int back = WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    Require(back >= 0, "a size is never negative");
    if (back > 0) {
      std::vector<char> narrow(static_cast<size_t>(back));
      Require(WideCharToMultiByte(codePage, 0, wide.data(), units, narrow.data(), back, nullptr, nullptr) == back,
              "the exact capacity");
      if (back > 1) {
        std::vector<char> less(static_cast<size_t>(back - 1));
        Require(WideCharToMultiByte(codePage, 0, wide.data(), units, less.data(), back - 1, nullptr, nullptr) == 0,
                "one less is refused");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = contentfuzz::SetUpRoot("pathfuzz");
  // A few folders, so that names are also matched case-insensitively against them.
  contentfuzz::MakeFolders("UserData/Memo");
  contentfuzz::MakeFolders("Data/font");
  contentfuzz::MakeFolders("\xEC\xA7\x80\xEB\x8F\x84");  // "지도"
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // As UTF-8.
  const std::u16string fromUtf8 = ceplat::FromUtf8(bytes);
  CheckMapped(fromUtf8);
  if (ValidUtf8(bytes)) Require(ceplat::ToUtf8(fromUtf8) == bytes, "valid UTF-8 round-trips");
  bool ok = true;
  const std::string again = ceplat::ToUtf8(fromUtf8, &ok);
  Require(ok, "decoded UTF-8 has no unpaired surrogate");
  Require(ceplat::FromUtf8(again) == fromUtf8, "decoded UTF-8 round-trips");

  // As CP949.
  const std::u16string fromCp949 = ceplat::FromCp949(bytes);
  CheckMapped(fromCp949);
  if (fromCp949.find(u'\uFFFD') == std::u16string::npos) {
    Require(ceplat::FromCp949(ceplat::ToCp949(fromCp949)) == fromCp949, "decoded CP949 round-trips");
  }

  // As UTF-16 units.
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  CheckMapped(units);
  ok = true;
  const std::string utf8 = ceplat::ToUtf8(units, &ok);
  if (ok) Require(ceplat::FromUtf8(utf8) == units, "UTF-16 without unpaired surrogates round-trips");
  CheckMapped(ceplat::FromUtf8(utf8));

  CheckCodePage(CP_UTF8, bytes);
  CheckCodePage(CP_ACP, bytes);
  return 0;
}
