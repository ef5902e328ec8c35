// The layout and limits of the address database "Korea.vad", shared by the database's
// reader and the file writer. Every integer is little-endian and may stand at any byte
// offset; names and texts are UTF-16LE without terminators unless said otherwise.
//
// The browse tree: item lists of at most 255 items, the level-1 list named by the
// header, every other list by its parent item. An item is
//   id (16 bits), name length n (8 bits), n UTF-16 units,
//   [level 1: short name, 2 UTF-16 units]
//   [level 3: has-children flag (8 bits)]
//   with children: child list offset (32 bits), child count (8 bits);
//   without:       value 1, value 2 (32 bits each).
// Levels 1 and 2 always have children, level 4 never.
//
// Search item records at H4 + offset: id, area code (32 bits each), x, y (signed
// 32 bits each), name length a (8 bits), a units, full-text length b (8 bits), b units.
//
// Character index at H3 (search/CharacterIndex.h, depth 4): the deepest entries' C
// is a run of A search item records at H4 + C.
//
// Byte index at H1 over the names' CP949 bytes: a 16-bit root count, then 13-byte
// entries {key byte, A, B, C}; children at H1 + C; depth 4, where C is the offset of
// a candidate list at H2 + C: A candidates of {item record offset from H4 (32 bits),
// text length h (8 bits), h bytes}.
//
// Text records: at K, N keys ascending (unsigned), then N records of 141 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zef::address {

#pragma pack(push, 1)

struct Header {
  uint32_t version;         // 0
  uint32_t date;            // 4: YYMMDD
  uint8_t level1Count;      // 8
  uint32_t level1Offset;    // 9
  uint32_t byteIndexRoot;   // 13: H1
  uint32_t candidateBase;   // 17: H2
  uint32_t characterIndex;  // 21: H3
  uint32_t recordBase;      // 25: H4
  uint32_t textCount;       // 29: N
  uint32_t textKeyTable;    // 33: K
};

struct TextRecord {
  uint32_t key;        // not read: the key table holds it
  char16_t textA[32];  // zero-padded
  char16_t textB[32];  // zero-padded
  uint32_t extra1;     // passed through, not read
  uint32_t extra2;
  uint8_t extra3;
};

// The fixed head of a search item record; the name and the full text follow.
struct RecordHead {
  uint32_t id;
  uint32_t areaCode;
  int32_t x;
  int32_t y;
};

#pragma pack(pop)

static_assert(sizeof(Header) == 37 && offsetof(Header, textKeyTable) == 33 && offsetof(Header, recordBase) == 25);
static_assert(sizeof(TextRecord) == 141 && offsetof(TextRecord, textB) == 68 && offsetof(TextRecord, extra1) == 132);
static_assert(sizeof(RecordHead) == 16);

constexpr uint32_t kHeaderSize = sizeof(Header);
constexpr uint32_t kTextRecordSize = sizeof(TextRecord);
constexpr int kLevels = 4;
constexpr int kIndexDepth = 4;  // both indexes
constexpr uint32_t kByteEntrySize = 13;
constexpr uint32_t kMaxListItems = 255;
constexpr int kMaxNameUnits = 255;  // names and full texts: an 8-bit length
constexpr int kShortNameUnits = 2;  // level-1 short names
constexpr int kTextUnits = 31;      // a 64-byte text field: 31 units and the terminator
constexpr int kGroupCount = 19;
constexpr int kDigitLatinGroup = 15;

// The fourteen basic initial consonants of groups 1 to 14, in group order.
constexpr char16_t kGroupConsonants[14] = {0x1100, 0x1102, 0x1103, 0x1105, 0x1106, 0x1107, 0x1109,
                                           0x110B, 0x110C, 0x110E, 0x110F, 0x1110, 0x1111, 0x1112};

// The group (1 to 15) of a name beginning with `c`, or 0 for none: digits 1-9 and
// capitals form group 15; a syllable's initial consonant, tense consonants folded
// onto their plain ones, its consonant's group.
constexpr int GroupOf(char16_t c) {
  if ((c >= u'1' && c <= u'9') || (c >= u'A' && c <= u'Z')) return kDigitLatinGroup;
  if (c < 0xAC00 || c > 0xD7A3) return 0;
  char16_t initial = static_cast<char16_t>(0x1100 + (c - 0xAC00) / 588);
  switch (initial) {
    case 0x1101: initial = 0x1100; break;
    case 0x1104: initial = 0x1103; break;
    case 0x1108: initial = 0x1107; break;
    case 0x110A: initial = 0x1109; break;
    case 0x110D: initial = 0x110C; break;
    default: break;
  }
  for (int l = 0; l < 14; ++l)
    if (kGroupConsonants[l] == initial) return l + 1;
  return 0;
}

// Mode 1 of the name search: the last characters of the names it looks up, and how
// the hit's id is masked (the dong part for 가 동 로 면 읍; the sigungu part for 구 군 시).
constexpr bool IsDongSuffix(char16_t c) {
  return c == 0xAC00 || c == 0xB3D9 || c == 0xB85C || c == 0xBA74 || c == 0xC74D;
}
constexpr bool IsSigunguSuffix(char16_t c) { return c == 0xAD6C || c == 0xAD70 || c == 0xC2DC; }

}  // namespace zef::address
