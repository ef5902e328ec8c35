// libFuzzer target: a theme place file through the search library's table. The input
// is the file; it is opened with the sample POI database (its area filter on for odd
// first bytes) and alone; every place is found and listed, the listing walked with the
// cursor, every listed place's detail read, a prefix of a listed name searched again,
// and the theme's data block read.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/ContentFuzzSupport.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kThemePath = u"\\UserData\\Theme\\fuzz.bin";
constexpr int32_t kMaxLooked = 64;  // listed places looked at per run

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefPoiDb* g_db = nullptr;

const ZefOps* Z() { return g_zef->ops; }

size_t Length(const char16_t* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n] != 0) ++n;
  return n;
}

void Exercise(ZefThemeFile* file, const uint8_t* data, size_t size) {
  uint16_t placeCount = 0;
  std::memcpy(&placeCount, data + 9, 2);
  const int32_t found = Z()->FindThemePois(g_zef, file, u"");
  Require(found >= 0 && found <= placeCount, "at most the places the head names");
  const int32_t listed = Z()->ListAllThemePois(g_zef, file);
  Require(listed >= 0 && listed <= found, "the listing takes the hits found");

  // The listing in name order, each name cut and terminated.
  std::u16string previous, firstName;
  int32_t walked = 0;
  for (int ok = Z()->ThemePoiFirst(g_zef, file); ok && walked < kMaxLooked; ok = Z()->ThemePoiNext(g_zef, file)) {
    ThemePoiItem item;
    std::memset(&item, 0xEE, sizeof(item));
    Require(Z()->GetThemePoi(g_zef, file, &item) == 1, "an item under the cursor");
    const size_t n = Length(item.name, 64);
    for (size_t k = 31; k < 64; ++k) Require(item.name[k] == 0, "a name keeps 31 characters, the rest cleared");
    const std::u16string name(item.name, n);
    Require(walked == 0 || previous <= name, "listed in name order");
    if (walked == 0) firstName = name;
    previous = name;
    ++walked;
  }
  if (listed <= kMaxLooked) Require(walked == listed, "the walk sees the listing");
  Require(Z()->ThemePoiGo(g_zef, file, listed) == 0, "past the end");
  Z()->ThemePoiLast(g_zef, file);
  Z()->ThemePoiPrev(g_zef, file);

  for (int32_t position = -1; position <= std::min(listed, kMaxLooked); ++position) {
    ThemePoiDetail detail;
    std::memset(&detail, 0xEE, sizeof(detail));
    uint32_t sizes[4], offsets[4];
    const int32_t result = Z()->GetThemePoiDetail(g_zef, file, &detail, position, sizes, offsets);
    if (position < 0 || position >= listed) Require(result == -1, "a position not listed");
    Require(result >= -1 && result <= 4, "the attachments counted");
    if (result < 0) {
      Require(detail.description == nullptr, "no description on failure");
      continue;
    }
    Require(Length(detail.phone, 15) <= 14 && Length(detail.address, 64) <= 63, "texts cut and terminated");
    Require(detail.description != nullptr, "a description");
    Length(detail.description, 65536);
    delete[] detail.description;
    int32_t counted = 0;
    for (int k = 0; k < 4; ++k) {
      if (sizes[k] == 0) continue;
      ++counted;
      if (offsets[k] != 0) Require(uint64_t{offsets[k]} + sizes[k] <= size, "an attachment inside the file");
    }
    Require(counted == result, "the result counts the attachments with a size");
  }

  // A prefix of a listed name finds that place again.
  if (!firstName.empty()) {
    Z()->ClearThemeResults(g_zef, file);
    const std::u16string prefix = firstName.substr(0, 2);
    Require(Z()->FindThemePois(g_zef, file, prefix.c_str()) >= 1, "a listed name's prefix finds it");
  }

  uint16_t length = 1;
  uint8_t* block = Z()->ReadThemeData(g_zef, file, &length);
  if (block != nullptr) {
    Require(length <= size, "the data block lies inside the file");
    Require(Z()->FreeThemeData(g_zef, file, block) == 1, "the block is given back");
  } else {
    Require(length == 0, "no block, no length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("themepoifuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("UserData/Theme");
  contentfuzz::MakeFolders("Data");
  // The sample POI database, for the area lookup and the area filter.
  for (const char* name : {"Korea.vpi", "Korea.vpd"}) {
    const std::string link = contentfuzz::Native(std::string("Data/") + name);
    unlink(link.c_str());
    Require(symlink((std::string(TOVIRA_DATA_DIR) + "/" + name).c_str(), link.c_str()) == 0, "link the sample");
  }
  g_db = Z()->OpenPoiDatabase(g_zef, u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  Require(g_db != nullptr, "the sample POI database opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!contentfuzz::WriteFile(contentfuzz::Native("UserData/Theme/fuzz.bin"), data, size)) return 0;
  ZefThemeFile* file = Z()->OpenThemeFileAlone(g_zef, kThemePath);
  Require((file != nullptr) == (size >= 19), "a file with its head opens");
  if (file == nullptr) return 0;
  Exercise(file, data, size);
  Z()->CloseThemeFile(g_zef, file);

  Z()->ClearAreaFilter(g_zef, g_db);
  if (data[0] & 1) Z()->SetAreaFilter(g_zef, g_db, 11680000);
  file = Z()->OpenThemeFile(g_zef, kThemePath, g_db);
  Require(file != nullptr, "it opens again with the database");
  Exercise(file, data, size);
  Z()->CloseThemeFile(g_zef, file);
  return 0;
}
