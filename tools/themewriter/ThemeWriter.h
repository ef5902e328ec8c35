// Theme style file writer: builds "MapThemeStyle*.bin" files in the display's
// layout (little-endian, no alignment): header of six u16 (version, level count,
// pen, brush, reserved and font counts), pens (u32 colour, u16 width, u16 style),
// brushes (u32 colour, u16), fonts (u32 text colour, u32 edge colour, u16 size,
// u16 flags), description (u16 length + bytes), then the seven sections road,
// background, route, traffic, font, canvas, building, each one block per level:
// u16 class count and the class records (u16 fields, then u16 description length
// and its bytes). The file ends right after the building section.
//
// Checked mode refuses what the display would reject or misread; with `unchecked`
// any value is written as given (damaged fixtures). Overrides write header counts
// that differ from the tables, cut the file or append bytes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace themewriter {

enum Section { kRoad = 0, kBackground, kRoute, kTraffic, kFont, kCanvas, kBuilding, kSectionCount };

// Section names as in the JSON description.
extern const char* const kSectionNames[kSectionCount];
// Class count limits and table sizes (the class number must be below it).
extern const int kClassLimit[kSectionCount];
// Number of entries of a class record (passes).
extern const int kEntryCount[kSectionCount];

struct Pen {
  uint32_t colour = 0;  // 0x00BBGGRR
  uint16_t width = 3;
  uint16_t style = 0;
};
struct Brush {
  uint32_t colour = 0;  // 0x00BBGGRR
  uint16_t extra = 0;   // the ignored u16
};
struct Font {
  uint32_t textColour = 0;
  uint32_t edgeColour = 0;
  uint16_t size = 12;
  uint16_t flags = 0;  // bits 0-3 bold weight, bit 4 font flag 1, bits 6-9 edge weight
};
// Flags of a font from its parts.
uint16_t FontFlags(int bold, int flag1, int edgeWeight);

struct ClassRecord {
  uint16_t cls = 0;
  std::vector<uint16_t> entries;  // one per pass; 1-based palette entries, 0 = nothing
  std::string desc;
  int32_t descLength = -1;  // >= 0: write this length and that many filler bytes instead of desc
};
struct Block {
  std::vector<ClassRecord> records;
  int32_t countOverride = -1;  // >= 0: class count written instead of records.size()
};

struct Theme {
  uint16_t version = 1;
  uint16_t levelCount = 12;
  uint16_t reservedCount = 0;
  std::vector<Pen> pens;
  std::vector<Brush> brushes;
  std::vector<Font> fonts;
  int32_t penCountOverride = -1;  // >= 0: header count instead of the table's size (tables still written)
  int32_t brushCountOverride = -1;
  int32_t fontCountOverride = -1;
  std::string description;
  int32_t descLength = -1;  // >= 0: length written instead, with that many filler bytes
  // Blocks per level (level 1 first). Fewer blocks than levels: the last block is
  // repeated for the remaining levels; none: every level has 0 classes.
  std::array<std::vector<Block>, kSectionCount> sections;
  bool unchecked = false;
  int64_t truncateTo = -1;  // >= 0: cut the file to this many bytes
  std::string extra;        // bytes appended after the building section
};

// "" when the theme is within the display's limits, else what is wrong.
std::string Validate(const Theme& theme);
// The file bytes; false with the error when checked mode refuses the theme.
bool Build(const Theme& theme, std::string* out, std::string* error);
// Reads the JSON description (format in main.cpp).
bool FromJson(const nlohmann::json& json, Theme* theme, std::string* error);
bool SaveFile(const std::string& path, const std::string& bytes);

}  // namespace themewriter
