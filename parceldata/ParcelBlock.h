// Bounds-checked reading of parcel blocks: every read names the block it reads
// from and fails instead of leaving it. Used by the parcel data module (layer table,
// areas, link search, the cache's check of every block it takes in) and by the map
// display module (its own header walk).
#pragma once
#include <cstdint>

namespace parcelblock {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// A block in memory.
struct Span {
  const uint8_t* data = nullptr;
  uint32_t size = 0;

  bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  // Little-endian words; false when they lie outside the span. Inline: the block
  // checks read every word of a parcel through them.
  bool U16(uint64_t offset, uint16_t* out) const {
    if (!Has(offset, 2)) return false;
    *out = static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
    return true;
  }
  bool U32(uint64_t offset, uint32_t* out) const {
    if (!Has(offset, 4)) return false;
    const uint8_t* p = data + offset;
    *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
    return true;
  }
};

// What a header walk found.
struct Header {
  uint16_t F = 0;
  uint16_t E = 0;
  uint32_t tablePos = 0;        // position of the two unread words before the table offsets
  bool tables = false;          // F & 0x6000 clear: the table offsets are read
  uint32_t layerTable = kNone;  // layer table (background layer table for the display)
  uint32_t nameTable = kNone;
  bool hasExtent = false;  // F bit 10
  uint16_t extentW = 0;    // the raw extent words
  uint16_t extentH = 0;
};

// This module's walk: groups of 1 (F11), 2 (F10) and 3 words for F9, F8 and, with F15,
// E15..E10. False when the header or its table offsets lie outside the block.
bool ModuleHeader(const Span& block, Header* out);
// The display's walk: F12 1, F11 1, F10 2, F9 2, F8 3, E15 2, E14 3, E13 3 words.
bool DisplayHeader(const Span& block, Header* out);
// An extent word: bit 15 set = bits 0-14, else the word x 100.
inline uint32_t ExtentValue(uint16_t word) { return (word & 0x8000) ? (word & 0x7FFFu) : word * 100u; }

// Layer table at block offset `pos`.
struct LayerTable {
  uint32_t pos = 0;
  uint32_t count = 0;  // bits 9-14 of the first word
};
bool ReadLayerTable(const Span& block, uint32_t pos, LayerTable* out);

struct Layer {
  bool present = false;  // entry offset not 0xFFFFFFFF
  bool area = false;     // entry bit 15 of its second word
  uint32_t pos = 0;      // block offset of the layer
  uint8_t layerClass = 0;
  uint32_t groupCount = 0;
};
// Entry i of the table and, when present, its layer word. False when outside.
bool ReadLayer(const Span& block, const LayerTable& table, uint32_t index, Layer* out);

enum GroupKind : int { kGroupOther = 0, kGroupLines = 1, kGroupPolygons = 2 };
struct Group {
  int kind = kGroupOther;
  uint32_t count = 0;
  uint32_t firstFeature = 0;  // block offset
};
bool ReadGroup(const Span& block, const Layer& layer, uint32_t index, Group* out);

struct Feature {
  uint32_t pos = 0;
  uint16_t H = 0;
  uint32_t vertexCount = 0;
  uint32_t items4 = 0;
  uint32_t items2 = 0;
  uint16_t type = 0xFFFF;  // 0xFFFF when the head has no type word
  bool hasExtra = false;   // H bit 9
  uint32_t extraLength = 0;
  uint32_t code = 0;
  uint32_t vertexPos = 0;
  uint32_t vertexStride = 0;  // vertex size, plus 2 with H bit 8
  uint32_t items2Pos = 0;
  uint32_t items4Pos = 0;
  uint32_t extraPos = 0;
  uint32_t length = 0;  // the step to the next feature (even)
};
// Reads the feature at `pos` with the archive's vertex size (3 or 4). False when its
// head is shorter than its fields or any part of it lies outside the block.
bool ReadFeature(const Span& block, uint32_t pos, int vertexSize, Feature* out);
// What ReadFeature accepts, with only the step to the next feature: the block check
// walks every feature with it.
bool FeatureStep(const Span& block, uint32_t pos, int vertexSize, uint32_t* length);
// Vertex i of a read feature (cell-relative parcel units).
void Vertex(const Span& block, const Feature& f, int vertexSize, uint32_t i, int32_t* x, int32_t* y);
// The two 12-bit values of a 3-byte vertex.
inline void Decode3(const uint8_t* p, int32_t* x, int32_t* y) {
  *x = p[0] | (p[1] & 0x0F) << 8;
  *y = (p[1] >> 4) | p[2] << 4;
}

// ---- The display's reading of the same block.

// A background feature as the display steps over it: the type word at head bytes 6-7
// whatever H bit 5 says, the extra length at bytes 8-9 when H bit 9, 4 bytes per vertex
// whatever H bit 8 says. False when any byte it reads lies outside the block.
struct DisplayFeature {
  uint32_t pos = 0;
  uint16_t H = 0;
  uint32_t vertexCount = 0;  // bits 0-10 of the second word
  uint16_t type = 0;
  uint32_t vertexPos = 0;
  uint32_t length = 0;  // the step to the next feature (even)
};
bool ReadDisplayFeature(const Span& block, uint32_t pos, DisplayFeature* out);
// What ReadDisplayFeature accepts, with only the step to the next feature.
bool DisplayFeatureStep(const Span& block, uint32_t pos, uint32_t* length);
// Vertex i of a display feature (4 bytes: uint16 x, uint16 y).
inline void DisplayVertex(const Span& block, const DisplayFeature& f, uint32_t i, uint16_t* x, uint16_t* y) {
  const uint8_t* p = block.data + f.vertexPos + 4ull * i;
  *x = static_cast<uint16_t>(p[0] | p[1] << 8);
  *y = static_cast<uint16_t>(p[2] | p[3] << 8);
}

// Name table: the display reads the first kDisplayNameLayers entries only.
inline constexpr uint32_t kDisplayNameLayers = 9;
struct NameTable {
  uint32_t pos = 0;
  uint32_t count = 0;  // bits 9-14 of the first word
};
bool ReadNameTable(const Span& block, uint32_t pos, NameTable* out);
struct NameLayer {
  bool present = false;
  uint32_t pos = 0;
  uint8_t layerClass = 0;
  uint32_t groupCount = 0;
};
bool ReadNameLayer(const Span& block, const NameTable& table, uint32_t index, NameLayer* out);
struct NameGroup {
  int group = -1;      // (word >> 14) - 1: 0..2 are drawn, -1 is not a group
  uint32_t count = 0;  // bits 0-13
  uint32_t firstRecord = 0;
};
bool ReadNameGroup(const Span& block, const NameLayer& layer, uint32_t index, NameGroup* out);
struct NameRecord {
  uint32_t pos = 0;
  uint32_t length = 0;  // bits 0-11 of the first word: the next record starts there
  int value = 0;        // bits 13-14 of the first word
  uint16_t code = 0;
  uint16_t x = 0, y = 0;
  bool hasAngle = false;
  uint16_t angleWord = 0;
  uint32_t textPos = 0;
  uint32_t textBytes = 0;  // even
};
// False when the record is shorter than its header and text, lies outside the block
// or has an odd text length.
bool ReadNameRecord(const Span& block, uint32_t pos, NameRecord* out);

// Everything the display walks: its header reading, the background features with its
// step (when `features`: the display draws only maps of 4-byte vertices), and the name
// table's first layers, groups and records.
bool ValidateDisplay(const Span& block, bool features);

// A block this module may hand out: both header walks reach the same table
// offsets, every layer, group, feature and vertex this module walks lies inside, and
// so does everything the display walks (ValidateDisplay).
bool Validate(const Span& block, int vertexSize);

}  // namespace parcelblock
