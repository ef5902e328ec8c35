// Shared by the POI benchmarks: the device root's folders with the program's libraries
// linked in, and the reference scan, the data file "Korea.vpd" read record by record
// with sequential reads, the way a search without an index would.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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

// Calls each(index, x, y, name, nameLength) for the first `count` records of the file.
template <typename Each>
void ScanPoiRecords(const std::string& dataFile, uint32_t count, Each each) {
  FILE* f = std::fopen(dataFile.c_str(), "rb");
  if (f == nullptr) return;
  auto u8 = [&] { return static_cast<uint32_t>(std::fgetc(f)) & 0xFF; };
  auto take = [&](void* out, size_t n) { return std::fread(out, 1, n, f) == n; };
  char16_t name[256];
  for (uint32_t i = 0; i < count; ++i) {
    int32_t xy[2];
    uint16_t phone = 0;
    if (!take(xy, 8) || !take(&phone, 2)) break;
    if (phone != 0xFFFF) std::fseek(f, 4, SEEK_CUR);
    const uint32_t shape = u8();
    if ((shape >> 6) != 2) std::fseek(f, ((shape >> 3) & 3) + (shape & 3), SEEK_CUR);
    const uint32_t children = u8(), points = u8();
    std::fseek(f, (children != 0 ? 4 : 0) + (points != 0 ? 4 : 0), SEEK_CUR);
    const uint32_t length = u8();
    if (!take(name, length * 2)) break;
    u8();  // detail
    each(i, xy[0], xy[1], name, length);
  }
  std::fclose(f);
}
