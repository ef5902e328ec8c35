// Shared fixtures of the parcel data module tests: the module loaded from a private
// device root through its exports, and small maps written by the archive writer.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "include/TesselApi.h"
#include "tests/support/DeviceTree.h"
#include "tools/vmatool/VmaWriter.h"

namespace dalfix {

using nlohmann::json;

// The map's south-west corner and one level-7 cell (2400 x 2400 map units; the
// extent words make one parcel unit one map unit).
inline constexpr int32_t kMinX = 45720000;
// The corner and the span also give the map's bounds, so a point in a level-7 parcel is this
// corner plus the cell's column and row times kCell7 plus the parcel's own units.
inline constexpr int32_t kMinY = 13500000;
// Both levels of BaseMap must fill this span exactly: level 7 has 2 * 2 * 2 = 8 cells of 2400 per
// axis, level 2 has 1 * 2 * 2 = 4 cells of 4800, and both make 19200.
inline constexpr int32_t kSpan = 19200;
inline constexpr int32_t kCell7 = 2400;

// The ring has five vertices: the first corner is repeated at the end to close it.
inline json Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return json::array({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
}

// The name key is written only for a non-null name, so an unnamed polygon has no such key rather
// than an empty one.
inline json Polygon(uint32_t code, const json& vertices, const char* name = nullptr, uint32_t type = 0) {
  json f = {{"type", type}, {"code", code}, {"vertices", vertices}};
  if (name) f["name"] = name;
  return f;
}

inline json Link(uint32_t type, const json& vertices, bool copy = false) {
  json f = {{"type", type}, {"code", 0}, {"vertices", vertices}};
  if (copy) f["copy"] = true;
  return f;
}

inline json Block(const json& layers) { return {{"extent", {kCell7, kCell7}}, {"layers", layers}}; }

// A layer made here holds exactly one group, so features of two kinds need two layers. The area
// key is left out when false.
inline json Layer(int layerClass, bool area, const char* kind, const json& features) {
  json layer = {{"class", layerClass}, {"groups", json::array({json{{"kind", kind}, {"features", features}}})}};
  if (area) layer["area"] = true;
  return layer;
}

// The parcel holding (45727800, 13504800) at level 7 is cell (0, 0, 1, 1, 1, 0): it
// spans x 45727200..45729600 and y 13504800..13507200.
inline json SeoulBlock() {
  // The second polygon carries no name of its own; its code 11680102 is named only in Areas(). The
  // two links run from edge to edge of the parcel and cross at (1500, 1500).
  return Block(json::array(
      {Layer(1, true, "polygons",
             json::array({Polygon(11680101, Square(100, 100, 1000, 1000), "역삼동"),
                          Polygon(11680102, Square(1200, 100, 2000, 1000))})),
       Layer(56, false, "polygons", json::array({Polygon(0, Square(100, 1200, 1000, 2000), nullptr, 4768)})),
       Layer(3, false, "lines",
             json::array({Link(2, json::array({{0, 1500}, {2400, 1500}}), true),
                          Link(5, json::array({{1500, 0}, {1500, 2400}}))}))}));
}

inline json JejuBlock() {
  return Block(
      json::array({Layer(1, true, "polygons", json::array({Polygon(39010250, Square(0, 0, 2400, 2400), "애월읍")}))}));
}

// The default json() is null and marks a leaf, which gets no children key; an empty array would
// still be written as one.
inline json Area(uint32_t code, const char* name, const json& children = json()) {
  json a = {{"code", code}, {"name", name}};
  if (!children.is_null()) a["children"] = children;
  return a;
}

inline json Areas() {
  return json::array(
      {Area(11000000, "서울",
            json::array({Area(11680000, "강남구", json::array({Area(11680101, "역삼동"), Area(11680102, "삼성동")}))})),
       Area(39000000, "제주", json::array({Area(39010000, "제주시", json::array({Area(39010250, "애월읍")}))}))});
}

// Two levels: 2 (one tier-1 cell, 4800-unit parcels) and 7 (2400-unit parcels).
inline json BaseMap() {
  json level2 = {{"level", 2},
                 {"tier1", {1, 1}},
                 {"tier2", {2, 2}},
                 {"tier3", {2, 2}},
                 {"extent", {4800, 4800}},
                 {"parcels", json::array({json{{"cell", {0, 0, 0, 0, 0, 0}}, {"block", Block(json::array())}}})}};
  // Columns and rows of the tiers combine as digits of base 2 here: cell (0, 0, 1, 1, 1, 0) is
  // column 0 * 4 + 1 * 2 + 1 = 3 and row 0 * 4 + 1 * 2 + 0 = 2. Cell (1, 1, 1, 1, 1, 1) is the
  // last one, column 7 and row 7. Its generation lies in another hundred than Seoul's, which the
  // rebuild tests depend on.
  json level7 = {
      {"level", 7},
      {"tier1", {2, 2}},
      {"tier2", {2, 2}},
      {"tier3", {2, 2}},
      {"extent", {kCell7, kCell7}},
      {"parcels", json::array({json{{"cell", {0, 0, 1, 1, 0, 0}}, {"block", Block(json::array())}},
                               json{{"cell", {0, 0, 1, 1, 1, 0}}, {"block", SeoulBlock()}},
                               json{{"cell", {1, 1, 1, 1, 1, 1}}, {"block", JejuBlock()}, {"generation", 10200}}})}};
  return {{"format", "1.04.06"},
          {"date", "2024/05/13/09"},
          {"bounds", {kMinX, kMinY, kMinX + kSpan, kMinY + kSpan}},
          {"areas", Areas()},
          {"levels", {level2, level7}}};
}

// A failed build is recorded but does not stop the test, because ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with whatever the archive holds.
inline vmawriter::Archive BuildOrDie(const json& map, const vmacipher::KeyBase& base = {}) {
  vmawriter::Archive archive;
  std::string error;
  EXPECT_TRUE(vmawriter::Build(map, base, &archive, &error)) << error;
  return archive;
}

// Stores the low 16 bits, low byte first, and drops the rest; at + 1 must lie inside the vector,
// as nothing is checked.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12, the order Get32 reads back.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
inline uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain p[3] would be promoted to a signed int, and a
  // value from 0x80 up would run into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void SetKeyBase(const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tovira", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The size is in bytes and includes the terminating null: 32 digits take (32 + 1) * 2 = 66
  // bytes.
  ASSERT_EQ(RegSetValueExW(key, u"MapIndexKeyBase", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Opens an archive the way the program does (kept, 2 MiB cache limit).
inline int32_t OpenArchive(ModuleInterface* dal, const char16_t* path) {
  DalOpenParams params{};
  params.archivePath = path;
  params.keptFlag = 1;
  params.reserve = 0;
  params.limit = 0x200000;
  return DalTable(dal)->Open(dal, &params);
}

// The module loaded from <root>/Tovira, archives under <root>/Data.
class DalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(env_.Native("Data/map"));
    // The library has to be in the device tree before Load looks for it.
    ASSERT_TRUE(env_.AddLibraries({"Tessel.so"}));
    module_ = mModule::Load(u"\\Tovira\\Tessel.dll");
    // Stops before the null pointer is used below. TearDown still runs after a failed SetUp, hence
    // its own check of module_.
    ASSERT_NE(module_, nullptr);
    dal_ = module_->interface;
    ops_ = DalTable(dal_);
  }
  void TearDown() override {
    if (module_) mModule::Unload(module_);
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // A failed write ends only this helper; the caller carries on with the test marked as failed.
    ASSERT_TRUE(vmawriter::WriteFile(env_.Native("Data/" + name), bytes));
  }

  // Writes the archive as Data/<name> and opens it the way the program does.
  int32_t OpenBytes(const std::vector<uint8_t>& bytes, const std::string& name = "Korea.vma") {
    Write(name, bytes);
    // Kept in the fixture so that a test can open the same archive again after laying out new
    // bytes.
    path_ = u"\\Data\\" + ceplat::FromUtf8(name);
    const int32_t r = OpenArchive(dal_, path_.c_str());
    // The tests run the cache in limit mode unless they ask for memory mode.
    if (r == 1) ops_->SetCacheLimit(dal_, 0x200000);
    return r;
  }
  // The built archive is dropped here, so a test that needs parcel offsets or the original bytes
  // calls BuildOrDie itself and passes the bytes to OpenBytes.
  int32_t OpenMap(const json& map) { return OpenBytes(BuildOrDie(map).bytes); }

  DeviceTree env_;
  mModule* module_ = nullptr;
  ModuleInterface* dal_ = nullptr;
  const DalOps* ops_ = nullptr;
  std::u16string path_;
};

}  // namespace dalfix
