// The layouts and limits of the POI detail database file: one file that holds the
// category name block, the area tables, five optional sections, the place records and
// their detail blocks. Shared by the database's reader and the file writer.
// Every integer is little-endian and may stand at any byte offset; texts are UTF-16LE.
#pragma once
#include <cstddef>
#include <cstdint>

#include "search/PoiFormat.h"

namespace zef::detail {

#pragma pack(push, 1)

struct FileHeader {
  uint32_t version;           // 0
  uint32_t date;              // 4: YYMMDD
  uint32_t areaLevel1Offset;  // 8: sido nodes; also the end of the category name block
  uint32_t areaLevel2Offset;  // 12
  uint32_t areaLevel3Offset;  // 16
  uint8_t areaNodeSize;       // 20
  uint8_t reserved21[2];      // 21
  uint32_t areaLeafOffset;    // 23: 6-byte leaves; also the end of the dong nodes
  uint32_t recordGrid;        // 27 A: record section, first grid's columns (0 = no section)
  uint32_t recordItems;       // 31 B: its 16-byte items
  uint32_t matcherTrie1;      // 35 C: keyword matcher, first trie (0 = no matcher)
  uint32_t matcherHits1;      // 39 D
  uint32_t matcherTrie2;      // 43 E
  uint32_t matcherHits2;      // 47 F
  uint32_t nameRoot1;         // 51 G: name index, first trie (0 = no name index)
  uint32_t namePostings1;     // 55 H
  uint32_t nameRoot2;         // 59 I
  uint32_t namePostings2;     // 63 J
  uint32_t categoryTree;      // 67 K: category section (0 = none)
  uint32_t categoryItems;     // 71 L
  uint32_t extraTable;        // 75 M: sixth section (0 = none)
  uint32_t extraWord;         // 79 N
  uint32_t secondGrid;        // 83 O: record section, second grid's columns
  uint32_t secondItems;       // 87 P
  uint32_t recordBase;        // 91 Q: place records
  uint32_t blockBase[6];      // 95: detail blocks of kinds A to F
};

// A leaf of the area tables: the area index of places is its position.
struct AreaLeaf {
  uint16_t id;
  uint32_t areaCode;
};

// The item of the name index, the keyword matcher and the category section.
struct PlaceItem {
  uint32_t recordOffset;  // relative to Q
  uint16_t categoryIndex;
  uint16_t areaIndex;
};

// The item of the sixth section.
struct ExtraItem {
  uint32_t recordOffset;
  uint32_t value;
  uint8_t further[8];
  uint16_t categoryIndex;
  uint16_t areaIndex;
  uint8_t lastByte;
};

// An entry of the name index tries: at depth 5, C locates the A postings.
struct NameEntry {
  char16_t character;
  uint32_t below;       // A: places under this prefix
  uint32_t childCount;  // B
  uint32_t offset;      // C: children relative to the root, postings relative to H or J
};

#pragma pack(pop)

// The record section's 16-byte item is the POI index's grid entry {record offset, x, y,
// category index, area index}; its directories use the same 9-byte keyed entries.
using RecordItem = poi::GridEntry;
using KeyedEntry = poi::KeyedEntry;

static_assert(sizeof(FileHeader) == 119);
static_assert(offsetof(FileHeader, areaLeafOffset) == 23 && offsetof(FileHeader, recordGrid) == 27);
static_assert(offsetof(FileHeader, nameRoot1) == 51 && offsetof(FileHeader, extraTable) == 75);
static_assert(offsetof(FileHeader, recordBase) == 91 && offsetof(FileHeader, blockBase) == 95);
static_assert(sizeof(AreaLeaf) == 6 && sizeof(PlaceItem) == 8 && sizeof(ExtraItem) == 21);
static_assert(sizeof(NameEntry) == 14 && sizeof(RecordItem) == 16 && sizeof(KeyedEntry) == 9);

constexpr uint32_t kHeaderSize = sizeof(FileHeader);
constexpr uint8_t kAreaNodeSize = 12;
constexpr int kNameDepth = 5;      // levels of the name index tries
constexpr int kCategoryDepth = 4;  // levels of the category tree
constexpr uint16_t kMaxRadius = 50000;

// Place record flags.
constexpr uint16_t kHasPhone = 1;
constexpr uint16_t kHasDetails = 2;
constexpr uint16_t kNoPrefix = 0x3FFF;
constexpr uint16_t PrefixOf(uint16_t flags) { return static_cast<uint16_t>(flags >> 2); }
// The exchange word: bits 14-15 the exchange's digits minus 1, bits 0-13 its number.
constexpr int ExchangeDigits(uint16_t word) { return (word >> 14) + 1; }
constexpr uint16_t ExchangeNumber(uint16_t word) { return static_cast<uint16_t>(word & 0x3FFF); }
constexpr uint32_t kNoBlock = 0xFFFFFFFF;
constexpr int kBlockKinds = 6;
constexpr int kExtraPairs = 4;

// Telephone area prefixes by prefix index.
constexpr int kPrefixCount = 27;
constexpr const char* kPrefixes[kPrefixCount] = {"02",  "031", "032", "033", "041", "042", "043", "051",  "052",
                                                 "053", "054", "055", "061", "062", "063", "064", "010",  "011",
                                                 "016", "017", "018", "019", "030", "070", "080", "0505", "0502"};

// Field widths of a DetailRecord (characters, without the terminator).
constexpr int kNameChars = 63;
constexpr int kAddressChars = 63;
constexpr int kPhoneChars = 13;

// The keys of the category tree for a category code and a sido.
constexpr uint8_t CategoryKey(int level, int32_t code, int32_t sido) {
  return static_cast<uint8_t>(level == 1   ? code / 10000
                              : level == 2 ? ((code % 10000) / 10) & 0xFF
                              : level == 3 ? code % 10
                                           : sido & 0xFF);
}

// Metres to map units along x and y.
constexpr double kUnitsPerMetreX = 4.0983606557;
constexpr double kUnitsPerMetreY = 3.3333333333;

}  // namespace zef::detail
