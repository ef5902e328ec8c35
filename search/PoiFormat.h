// The layouts and limits of the POI database files: the index file "Korea.vpi" and
// the data file "Korea.vpd". Shared by the database's reader and the file writer.
// Every integer is little-endian and may stand at any byte offset; texts are UTF-16LE.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zef::poi {

#pragma pack(push, 1)

// The index file's header at offset 0.
struct IndexHeader {
  uint32_t version;                   // 0
  uint32_t date;                      // 4: YYMMDD
  uint32_t areaLevel1Offset;          // 8: sido nodes; also the end of the category name block
  uint32_t areaLevel2Offset;          // 12: sigungu nodes
  uint32_t areaLevel3Offset;          // 16: dong nodes
  uint8_t areaNodeSize;               // 20
  uint8_t reserved21[2];              // 21
  uint32_t areaLeafOffset;            // 23: leaves; also the end of the dong nodes
  uint32_t gridDirectoryOffset;       // 27: grid section (0 = none)
  uint32_t gridEntryOffset;           // 31
  uint32_t nameNodeOffset;            // 35: name section (0 = none): whole-name trie
  uint32_t nameHitOffset;             // 39
  uint32_t wordNodeOffset;            // 43: word trie
  uint32_t wordHitOffset;             // 47
  uint32_t consonantTrieOffset;       // 51
  uint32_t consonantDetailOffset;     // 55
  uint32_t reserved59;                // 59
  uint32_t reserved63;                // 63
  uint32_t categoryTrieOffset;        // 67: category section (0 = none)
  uint32_t categoryHitOffset;         // 71
  uint32_t dataBaseOffset;            // 75: ignored, data offsets count from byte 0
  uint32_t singleCharTableOffset;     // 79
  uint32_t categoryDictionaryOffset;  // 83
  uint32_t reserved87;                // 87
  uint32_t reserved91;                // 91
  uint32_t childListOffset;           // 95: in the data file
  uint32_t pointListOffset;           // 99: in the data file
  uint8_t reserved103[12];            // 103
};

// Category name block, after the header: group and class entries have fixed names.
struct GroupEntry {
  uint32_t code;
  uint8_t listed;
  char16_t name[6];
};
struct ClassEntry {
  uint32_t code;
  uint8_t listed;
  char16_t name[10];
};
// A kind entry is this head followed by nameLength UTF-16 characters.
struct KindEntryHead {
  uint32_t code;
  uint8_t listed;
  uint8_t nameLength;
};

struct AreaNode {
  uint16_t id;          // number within the parent
  uint16_t childCount;  // levels 1 and 2
  uint32_t leafCount;   // leaves in the subtree
  uint32_t first;       // levels 1, 2: first child's index in the next level; level 3: byte offset of the first leaf
};

struct AreaLeaf {
  uint16_t id;  // its own index: the area index of POIs
  uint32_t areaCode;
  char16_t name[20];  // zero-padded, unterminated when full
};

// The 9-byte entry of the grid directory (column, row, block) and of the category trie.
struct KeyedEntry {
  uint8_t key;
  uint32_t offset;
  uint32_t count;
};

struct GridEntry {
  uint32_t dataOffset;
  int32_t x;
  int32_t y;
  uint16_t categoryIndex;
  uint16_t areaIndex;
};

struct CategoryHit {
  uint32_t dataOffset;
  uint16_t categoryIndex;
  uint16_t areaIndex;
  uint8_t spare;
};

struct CategoryEntry {
  char16_t name[20];  // zero-padded
  uint32_t code;
};

struct NameNode {
  char16_t character;
  uint32_t hitCount;
  uint32_t offset;
  uint32_t childCount;
};

struct HitEntry {
  uint32_t dataOffset;
  uint16_t categoryIndex;
  uint16_t areaIndex;
};

// One entry of a point list in the data file is this head and `nameLength` characters.
struct PointHead {
  int32_t x;
  int32_t y;
  uint8_t nameLength;
};

#pragma pack(pop)

static_assert(sizeof(IndexHeader) == 115);
static_assert(offsetof(IndexHeader, areaLeafOffset) == 23 && offsetof(IndexHeader, reserved63) == 63);
static_assert(offsetof(IndexHeader, childListOffset) == 95 && offsetof(IndexHeader, reserved103) == 103);
static_assert(sizeof(GroupEntry) == 17 && sizeof(ClassEntry) == 25 && sizeof(KindEntryHead) == 6);
static_assert(sizeof(AreaNode) == 12 && sizeof(AreaLeaf) == 46);
static_assert(sizeof(KeyedEntry) == 9 && sizeof(GridEntry) == 16 && sizeof(CategoryHit) == 9);
static_assert(sizeof(CategoryEntry) == 44 && sizeof(NameNode) == 14 && sizeof(HitEntry) == 8);
static_assert(sizeof(PointHead) == 9);

constexpr uint32_t kHeaderSize = sizeof(IndexHeader);
constexpr uint8_t kAreaNodeSize = sizeof(AreaNode);
constexpr int kGroupNameChars = 6;
constexpr int kClassNameChars = 10;
constexpr int kMaxTextChars = 255;  // kind names, POI names, point names: an 8-bit length
constexpr int kAreaNameChars = 20;
constexpr int kDictionaryNameChars = 20;
constexpr int kTrieDepth = 5;  // levels of the name and initial-consonant tries
constexpr int kCategoryIndexSlots = 19;
constexpr int kCategoryRecordChars = 31;  // a CategoryRecord name: 31 characters and its terminator
constexpr uint16_t kNoPhone = 0xFFFF;

// The kinds 80000 to 80800 are browsed under the name of their class or group.
constexpr int32_t kBrowsedByParentFirst = 80000;
constexpr int32_t kBrowsedByParentLast = 80800;

// `shape` byte of a data record.
constexpr uint8_t LandKindOf(uint8_t shape) { return static_cast<uint8_t>(shape >> 6); }
constexpr int LandMainBytes(uint8_t shape) { return (shape >> 3) & 3; }
constexpr int LandSubBytes(uint8_t shape) { return shape & 3; }
constexpr uint8_t kLandOrdinary = 0;
constexpr uint8_t kLandMountain = 1;
constexpr uint8_t kLandNone = 2;  // no land number bytes follow, whatever the lengths say
constexpr uint8_t MakeShape(uint8_t landKind, int mainBytes, int subBytes) {
  return static_cast<uint8_t>((landKind << 6) | ((mainBytes & 3) << 3) | (subBytes & 3));
}

// Category codes: group × 10000 + class × 100 + kind.
constexpr int32_t GroupOf(int32_t code) { return code / 10000; }
constexpr int32_t ClassOf(int32_t code) { return (code / 100) % 100; }
constexpr int32_t KindOf(int32_t code) { return code % 100; }
// Area codes: sido × 1000000 + sigungu × 1000 + dong.
constexpr int32_t SidoOf(int32_t areaCode) { return areaCode / 1000000; }
constexpr int32_t SigunguOf(int32_t areaCode) { return (areaCode / 1000) % 1000; }
constexpr int32_t DongOf(int32_t areaCode) { return areaCode % 1000; }

// The key of the category trie for a POI of `code` in `sido`, most significant byte first.
constexpr uint32_t CategoryTrieKey(int32_t code, int32_t sido) {
  return (static_cast<uint32_t>(GroupOf(code) & 0xFF) << 24) | (static_cast<uint32_t>(ClassOf(code) & 0xFF) << 16) |
         (static_cast<uint32_t>(KindOf(code) & 0xFF) << 8) | static_cast<uint32_t>(sido & 0xFF);
}

// The grid cell of a point (column, row), each clamped to 0..255.
constexpr int GridColumn(int32_t x) {
  int c = x / 10200 - 4400;
  return c < 0 ? 0 : c > 255 ? 255 : c;
}
constexpr int GridRow(int32_t y) {
  int r = y / 10000 - 1190;
  return r < 0 ? 0 : r > 255 ? 255 : r;
}

}  // namespace zef::poi
