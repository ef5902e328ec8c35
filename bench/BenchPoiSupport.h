// Shared by the POI benchmarks: the device root's folders with the program's libraries
// linked in, and the reference scan, the data file "Korea.vpd" read record by record
// with sequential reads, the way a search without an index would.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The name search's view of a name: Hangul syllables, their initial consonants, digits,
// capitals and '&' are its characters; an initial consonant of a keyword matches a
// syllable with that initial.
inline bool IsSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
inline char16_t Initial(char16_t c) { return IsSyllable(c) ? static_cast<char16_t>(0x1100 + (c - 0xAC00) / 588) : c; }
inline bool IsSearchChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || IsSyllable(c) || (c >= 0x1100 && c <= 0x1112) ||
         c == u'&';
}

// Makes root/Data and root/Tovira, the latter holding links to ZEF.so and its platform
// library in the build's program folder.
inline bool PrepareDeviceRoot(const std::string& root) {
  std::filesystem::create_directories(root + "/Data");
  std::filesystem::create_directories(root + "/Tovira");
  std::error_code ec;
  std::filesystem::create_symlink(TOVIRA_PROGRAM_DIR "/ZEF.so", root + "/Tovira/ZEF.so", ec);
  if (ec) return false;
  std::filesystem::create_symlink(TOVIRA_PROGRAM_DIR "/libceplat.so", root + "/Tovira/libceplat.so", ec);
  return true;
}

// Calls each(index, x, y, nameBytes, nameLength) for the first `count` records of the
// file: the name's UTF-16 units as little-endian bytes. The file is read in 64 KB blocks
// and each record parsed in place, as a search without an index that is written for
// speed would read it (no call and no allocation per field or per record).
template <typename Each>
void ScanPoiRecords(const std::string& dataFile, uint32_t count, Each each) {
  const int fd = open(dataFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // A record holds at most 8 + 6 + 7 + 2 + 8 + 1 + 510 + 1 bytes.
  constexpr size_t kLongestRecord = 543;
  std::vector<uint8_t> buffer(1 << 16);
  size_t held = 0, at = 0;
  bool ended = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (held - at < kLongestRecord && !ended) {
      std::memmove(buffer.data(), buffer.data() + at, held - at);
      held -= at;
      at = 0;
      while (held < buffer.size()) {
        const ssize_t r = read(fd, buffer.data() + held, buffer.size() - held);
        if (r <= 0) {
          ended = true;
          break;
        }
        held += static_cast<size_t>(r);
      }
    }
    const uint8_t* p = buffer.data() + at;
    const uint8_t* end = buffer.data() + held;
    if (end - p < 14) break;
    int32_t xy[2];
    std::memcpy(xy, p, 8);
    const uint16_t phone = static_cast<uint16_t>(p[8] | (p[9] << 8));
    p += phone != 0xFFFF ? 14 : 10;
    const uint32_t shape = *p++;
    if ((shape >> 6) != 2) p += ((shape >> 3) & 3) + (shape & 3);
    if (end - p < 3) break;
    const uint32_t children = p[0], points = p[1];
    p += 2 + (children != 0 ? 4 : 0) + (points != 0 ? 4 : 0);
    if (end - p < 1) break;
    const uint32_t length = *p++;
    if (end - p < static_cast<ptrdiff_t>(2 * length + 1)) break;
    each(i, xy[0], xy[1], p, length);
    at = static_cast<size_t>(p + 2 * length + 1 - buffer.data());  // the name, then the detail byte
  }
  close(fd);
}
