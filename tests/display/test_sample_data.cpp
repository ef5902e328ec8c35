// The sample data as built into the device's data folder: the archive reads back
// through the writer's checked reader on levels 2..7 with exact grids, and every
// layer class, name code and POI symbol it uses is styled by the sample theme and
// present in both symbol files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tools/vmatool/VmaWriter.h"

namespace {

using nlohmann::json;

// The flags after the null callback make the parser throw on a syntax error and skip comments in
// the JSON. A file that does not open is recorded as a failure, then the empty input makes the
// parser throw.
json ReadSource(const std::string& relative) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR "/") + relative);
  EXPECT_TRUE(in.good()) << relative;
  return json::parse(in, nullptr, true, true);
}

struct Used {
  std::set<int> classes;  // background layer classes
  std::set<int> codes;    // name class codes
  std::set<int> levels;
  size_t polygons = 0, lines = 0, names = 0;
};

// Goes from levels to parcels to blocks. Keys read with at() must be present, or the json library
// throws; a block may lack layers or names, which then count as empty lists, and null entries in
// either list are passed over.
Used Collect(const json& map) {
  Used u;
  for (const json& level : map.at("levels")) {
    u.levels.insert(level.at("level").get<int>());
    for (const json& parcel : level.at("parcels")) {
      const json& block = parcel.at("block");
      for (const json& layer : block.value("layers", json::array())) {
        if (layer.is_null()) continue;
        u.classes.insert(layer.at("class").get<int>());
        for (const json& g : layer.at("groups")) {
          (g.at("kind") == "polygons" ? u.polygons : u.lines) += g.at("features").size();
        }
      }
      for (const json& layer : block.value("names", json::array())) {
        if (layer.is_null()) continue;
        for (const json& g : layer.at("groups")) {
          for (const json& n : g.at("names")) {
            u.codes.insert(n.at("class").get<int>());
            ++u.names;
          }
        }
      }
    }
  }
  return u;
}

// Font class of a name code in the label pass (2501: the point-symbol pass, class 5).
int FontClass(int code) {
  // The tests run from the top, so codes from 999 down all take class 1; those are the codes whose
  // symbols are looked up below. A code that matches nothing gives -1, which the theme test
  // refuses before it looks for a font.
  if (code <= 999) return 1;
  if (code == 2301) return 4;
  if (code == 2302) return 2;
  if (code == 2303) return 3;
  if (code == 2401) return 10;
  if (code == 2402) return 8;
  if (code == 2403) return 6;
  if (code == 2501) return 5;
  if (code >= 5001 && code <= 5999) return 15;
  return -1;
}

TEST(SampleData, ArchiveReadsBackOnLevelsTwoToSeven) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(vmawriter::ReadFile(TOVIRA_DATA_DIR "/Korea.vma", &bytes));
  json map;
  std::string error;
  ASSERT_TRUE(vmawriter::Dump(bytes, {}, &map, &error)) << error;
  EXPECT_FALSE(map.value("inexact", false));
  const Used u = Collect(map);
  EXPECT_EQ(u.levels, (std::set<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_GT(u.polygons, 0u);
  EXPECT_GT(u.lines, 0u);
  EXPECT_GT(u.names, 0u);
  // Road classes 10..13, every listed name kind.
  for (int c : {1, 2, 4, 5, 10, 11, 12, 13, 107}) EXPECT_TRUE(u.classes.count(c)) << c;
  for (int c : {2301, 2302, 2401, 2402, 2403, 2501, 5001}) EXPECT_TRUE(u.codes.count(c)) << c;
  // Level-7 area polygons carry the town codes of the area table.
  std::set<uint32_t> towns;
  // Square brackets on const json need the key to exist. Collect has already read the levels,
  // parcels, blocks, groups and features of this map with at(), so by now those are known to be
  // there.
  for (const json& level : map["levels"]) {
    if (level["level"] != 7) continue;
    for (const json& parcel : level["parcels"]) {
      for (const json& layer : parcel["block"].value("layers", json::array())) {
        if (layer.is_null() || !layer.value("area", false)) continue;
        for (const json& g : layer["groups"]) {
          for (const json& f : g["features"]) towns.insert(f["code"].get<uint32_t>());
        }
      }
    }
  }
  // Compared as whole sets: a missing town and an extra one both fail, while a town spread over
  // several polygons or parcels counts once.
  EXPECT_EQ(towns, (std::set<uint32_t>{11680107, 11680108, 11680110, 11650106, 11650107, 11170131}));
}

TEST(SampleData, ThemeAndSymbolsCoverWhatTheMapUses) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(vmawriter::ReadFile(TOVIRA_DATA_DIR "/Korea.vma", &bytes));
  json map;
  std::string error;
  ASSERT_TRUE(vmawriter::Dump(bytes, {}, &map, &error)) << error;
  const Used u = Collect(map);
  const json style = ReadSource("data/sample/theme/style.json");
  // The first entry of the class decides: if it has a level range the answer is no, and later
  // entries of the same class are not looked at.
  auto styled = [&style](const char* section, int cls) {
    for (const json& s : style.at(section)) {
      // A class without a level range is styled at every level.
      if (s.at("class").get<int>() == cls) return !s.contains("levels");
    }
    return false;
  };
  for (int c : u.classes) EXPECT_TRUE(styled("background", c)) << "background class " << c;
  for (int c : {6, 40, 105, 106, 107}) EXPECT_TRUE(styled("background", c)) << "background class " << c;
  for (int c : {0, 7}) EXPECT_TRUE(styled("route", c)) << "route class " << c;
  for (int c : {0, 1, 2, 6, 8, 9, 10}) EXPECT_TRUE(styled("canvas", c)) << "canvas class " << c;
  for (int c : {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 17, 18, 19}) EXPECT_TRUE(styled("fonts", c)) << "font " << c;
  for (int code : u.codes) {
    ASSERT_GE(FontClass(code), 0) << "name code " << code << " is not drawn";
    EXPECT_TRUE(styled("fonts", FontClass(code))) << code;
  }
  for (const char* file : {"data/sample/symbols/MapSymbols.json", "data/sample/symbols/MapSymbols_320.json"}) {
    const json symbols = ReadSource(file);
    std::set<int> ids;
    for (const json& s : symbols.at("symbols")) ids.insert(s.at("id").get<int>());
    for (int code : u.codes) {
      if (code <= 999) EXPECT_TRUE(ids.count(code)) << file << " lacks the symbol of POI code " << code;
    }
  }
  // The small screens' theme has thinner pens and smaller fonts, its symbols are smaller.
  struct Palette {
    long penWidths = 0, fontSizes = 0;
  };
  // Adds up pen widths and font sizes straight from the theme's bytes: 12 bytes of header, then
  // pens of 8 bytes, brushes of 6 and fonts of 12. With 2 pens and 3 brushes the fonts start at 12
  // + 16 + 18 = 46 and the first size is read at 54.
  auto palette = [](const char* name) {
    std::vector<uint8_t> b;
    Palette p;
    EXPECT_TRUE(vmawriter::ReadFile(std::string(TOVIRA_DATA_DIR "/") + name, &b)) << name;
    if (b.size() < 12) return p;
    // Low byte first. A read past the end gives 0 and touches no memory outside the vector, so a
    // cut file only lowers the sums.
    auto u16 = [&b](size_t at) { return at + 1 < b.size() ? b[at] | b[at + 1] << 8 : 0; };
    const size_t pens = u16(4), brushes = u16(6), fonts = u16(10);
    for (size_t i = 0; i < pens; ++i) p.penWidths += u16(12 + 8 * i + 4);
    const size_t fontStart = 12 + 8 * pens + 6 * brushes;
    for (size_t i = 0; i < fonts; ++i) p.fontSizes += u16(fontStart + 12 * i + 8);
    return p;
  };
  const Palette full = palette("MapThemeStyle.bin"), small = palette("MapThemeStyle_320.bin");
  // Zero is ruled out first, because a theme that could not be read also sums to 0 and would pass
  // as the smaller one.
  EXPECT_GT(small.penWidths, 0);
  EXPECT_LT(small.penWidths, full.penWidths);
  EXPECT_GT(small.fontSizes, 0);
  EXPECT_LT(small.fontSizes, full.fontSizes);
  // Opened at its end, the stream's position is the size in bytes; -1 stands for a file that does
  // not open.
  auto size = [](const char* name) {
    std::ifstream in(std::string(TOVIRA_DATA_DIR "/") + name, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1L;
  };
  EXPECT_GT(size("MapSymbols_320.brs"), 0);
  EXPECT_LT(size("MapSymbols_320.brs"), size("MapSymbols.brs"));
}

}  // namespace
