/*
 * Reads the binary parcel block in place: the results hold positions into the block, not copies of
 * its data. The path runs from the header to the layer and name tables, from there to layers and
 * groups, and at the end to features or name records, which lie one after another and are reached
 * by adding up lengths. There are two readings of the same bytes, the module's and the display's,
 * which differ in the size of some optional fields. Validate walks a block by both and refuses it
 * if they disagree on where the tables lie or if an entry leaves the block.
 */
#include "parceldata/ParcelBlock.h"

namespace parcelblock {

namespace {

// Reads the table offsets at `pos` (when F allows tables) into `out`.
bool ReadTables(const Span& block, uint64_t pos, Header* out) {
  // The position is kept in 32 bits, so a larger one is refused before the cast could cut it.
  if (pos > 0xFFFFFFFFu) return false;
  out->tablePos = static_cast<uint32_t>(pos);
  // Either of the two bits means the block has no tables. That is a valid block, and the table
  // offsets are then not read.
  out->tables = (out->F & 0x6000) == 0;
  if (!out->tables) return true;
  // The two offsets lie 8 and 16 bytes into a 24-byte area. Both count from the start of the
  // block, unlike the layer and group offsets further down.
  return block.U32(pos + 8, &out->layerTable) && block.U32(pos + 16, &out->nameTable) && block.Has(pos, 24);
}

}  // namespace

// The module's reading of the header. Optional fields are counted in 16-bit words after the flags;
// most are only skipped, and their sizes matter because they decide where the tables start. With F
// = 0x0C00 the extent lies at 4 and 6 and the tables start at 8.
bool ModuleHeader(const Span& block, Header* out) {
  *out = Header{};
  if (!block.U16(0, &out->F)) return false;
  const uint16_t F = out->F;
  uint64_t pos = 2;
  if (F & 0x8000) {
    if (!block.U16(pos, &out->E)) return false;
    pos += 2;
  }
  if (F & 0x1000) pos += 2;
  uint64_t words = 0;
  if (F & 0x0800) words += 1;
  if (F & 0x0400) {
    out->hasExtent = true;
    if (!block.U16(pos + 2 * words, &out->extentW) || !block.U16(pos + 2 * words + 2, &out->extentH)) return false;
    words += 2;
  }
  if (F & 0x0200) words += 3;
  if (F & 0x0100) words += 3;
  if (F & 0x8000) {
    // Each of the six upper bits of E stands for three more words.
    for (int bit = 15; bit >= 10; --bit) {
      if (out->E & (1u << bit)) words += 3;
    }
  }
  return ReadTables(block, pos + 2 * words, out);
}

// The display's reading, counted in bytes. It gives the field of F bit 0x0200 four bytes where
// ModuleHeader gives six, and it looks at three bits of E instead of six, so the two can arrive at
// different table positions.
bool DisplayHeader(const Span& block, Header* out) {
  *out = Header{};
  if (!block.U16(0, &out->F)) return false;
  const uint16_t F = out->F;
  uint64_t pos = 2;
  if (F & 0x8000) {
    if (!block.U16(pos, &out->E)) return false;
    pos += 2;
  }
  const uint16_t E = out->E;
  if (F & 0x1000) pos += 2;
  if (F & 0x0800) pos += 2;
  if (F & 0x0400) {
    out->hasExtent = true;
    if (!block.U16(pos, &out->extentW) || !block.U16(pos + 2, &out->extentH)) return false;
    pos += 4;
  }
  if (F & 0x0200) pos += 4;
  if (F & 0x0100) pos += 6;
  if (E & 0x8000) pos += 4;
  if (E & 0x4000) pos += 6;
  if (E & 0x2000) pos += 6;
  return ReadTables(block, pos, out);
}

// The count sits in bits 9 to 14, so it is 63 at most. A word of 0x0600 means 3 entries, and 24
// bytes must follow it.
bool ReadLayerTable(const Span& block, uint32_t pos, LayerTable* out) {
  uint16_t word = 0;
  if (!block.U16(pos, &word)) return false;
  out->pos = pos;
  out->count = (word >> 9) & 0x3F;
  return block.Has(static_cast<uint64_t>(pos) + 2, 8ull * out->count);
}

// The head word of a background or name layer at `offset` from its table: class and
// group count, the group entries checked to lie in the block. An absent layer is fine.
template <typename LayerT>
bool ReadLayerHead(const Span& block, uint32_t tablePos, uint32_t offset, LayerT* out) {
  // Returns with `out` as the caller reset it, so `present` tells an absent layer from one that
  // was read.
  if (offset == kNone) return true;
  const uint64_t pos = static_cast<uint64_t>(tablePos) + offset;
  uint16_t word = 0;
  if (!block.U16(pos, &word)) return false;
  out->present = true;
  out->pos = static_cast<uint32_t>(pos);
  // A word of 0x0205 gives class 2 and 5 groups, whose entries take 30 bytes after it.
  out->layerClass = static_cast<uint8_t>(word >> 8);
  out->groupCount = word & 0xFF;
  return block.Has(pos + 2, 6ull * out->groupCount);
}

bool ReadLayer(const Span& block, const LayerTable& table, uint32_t index, Layer* out) {
  *out = Layer{};
  if (index >= table.count) return false;
  // Entries are 8 bytes and follow the count word: entry 2 of a table at 100 starts at 118. The
  // offset fills its first four bytes and the flags its last two.
  const uint64_t entry = static_cast<uint64_t>(table.pos) + 2 + 8ull * index;
  uint32_t offset = 0;
  uint16_t flags = 0;
  if (!block.U32(entry, &offset) || !block.U16(entry + 6, &flags)) return false;
  out->area = (flags & 0x8000) != 0;
  // The offset counts from the start of the table, not of the block.
  return ReadLayerHead(block, table.pos, offset, out);
}

// Reads a 6-byte group entry: a word with kind and count, then an offset that counts from the
// layer's head.
bool ReadGroup(const Span& block, const Layer& layer, uint32_t index, Group* out) {
  *out = Group{};
  if (!layer.present || index >= layer.groupCount) return false;
  const uint64_t pos = static_cast<uint64_t>(layer.pos) + 2 + 6ull * index;
  uint16_t word = 0;
  uint32_t offset = 0;
  if (!block.U16(pos, &word) || !block.U32(pos + 2, &offset)) return false;
  // The top two bits give the kind and the other 14 the count: 0x4005 is a group of 5 lines,
  // 0x8005 one of 5 polygons.
  const int bits = word >> 14;
  out->kind = bits == 1 ? kGroupLines : bits == 2 ? kGroupPolygons : kGroupOther;
  out->count = word & 0x3FFF;
  const uint64_t first = static_cast<uint64_t>(layer.pos) + offset;
  // Groups of another kind succeed without a first feature, so callers must test `kind` before
  // they walk one.
  if (out->kind == kGroupOther) return true;
  if (out->count > 0 && first >= block.size) return false;
  // An empty group may point past the end; its position is then set to the block's size, which
  // keeps it in range.
  out->firstFeature = static_cast<uint32_t>(first > block.size ? block.size : first);
  return true;
}

// Reads one feature and checks that all of it lies in the block. Behind the head come the
// vertices, the 2-byte items, the 4-byte items and the extra bytes, each part starting where the
// one before ends. FeatureStep computes the same length by itself, so a change to the layout must
// be made in both.
bool ReadFeature(const Span& block, uint32_t pos, int vertexSize, Feature* out) {
  *out = Feature{};
  out->pos = pos;
  uint16_t counts = 0, items2 = 0;
  if (!block.U16(pos, &out->H) || !block.U16(pos + 2ull, &counts) || !block.U16(pos + 4ull, &items2)) return false;
  const uint16_t H = out->H;
  // The low 11 bits count the vertices and the high 5 the 4-byte items: 0x1803 means 3 of each.
  out->vertexCount = counts & 0x7FF;
  out->items4 = counts >> 11;
  out->items2 = items2;
  uint64_t field = static_cast<uint64_t>(pos) + 6;
  if (H & 0x0020) {
    if (!block.U16(field, &out->type)) return false;
    field += 2;
  }
  if (H & 0x0200) {
    uint16_t extra = 0;
    if (!block.U16(field, &extra)) return false;
    out->hasExtra = true;
    out->extraLength = extra;
    field += 2;
  }
  // Eight bytes are skipped once, whether one or both of the bits are set.
  if (H & 0x0C00) field += 8;
  uint16_t lo = 0, hi = 0;
  if (!block.U16(field, &lo) || !block.U16(field + 2, &hi)) return false;
  out->code = static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 16;
  field += 4;
  // The low five bits of H state where the vertices start, counted from the feature. Without
  // optional fields that must be at least 10: three words and the 4-byte code.
  const uint64_t head = H & 0x1F;
  if (static_cast<uint64_t>(pos) + head < field) return false;  // fields run into the vertices
  // Bit 0x0100 adds two bytes to each vertex, so a size of 3 gives a stride of 5.
  out->vertexStride = static_cast<uint32_t>(vertexSize) + ((H & 0x0100) ? 2u : 0u);
  const uint64_t vertexPos = static_cast<uint64_t>(pos) + head;
  const uint64_t items2Pos = vertexPos + static_cast<uint64_t>(out->vertexCount) * out->vertexStride;
  const uint64_t items4Pos = items2Pos + 2ull * out->items2;
  const uint64_t extraPos = items4Pos + 4ull * out->items4;
  const uint64_t end = extraPos + out->extraLength;
  if (end > block.size) return false;
  out->vertexPos = static_cast<uint32_t>(vertexPos);
  out->items2Pos = static_cast<uint32_t>(items2Pos);
  out->items4Pos = static_cast<uint32_t>(items4Pos);
  out->extraPos = static_cast<uint32_t>(extraPos);
  // Rounded up to an even number: 23 bytes count as 24. For the last feature this may point one
  // byte past the block, so callers test the position before the next read.
  out->length = static_cast<uint32_t>(((end - pos) + 1) & ~1ull);
  return true;
}

namespace {

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The longest head ReadFeature reads: three words, type, extra length, 8 bytes, code.
constexpr uint32_t kFeatureHeadReach = 22;
// The display's: three words, type and extra length.
constexpr uint32_t kDisplayHeadReach = 10;

}  // namespace

// When every word the head may hold lies inside the block, the words are read without
// a check each; otherwise ReadFeature decides.
bool FeatureStep(const Span& block, uint32_t pos, int vertexSize, uint32_t* length) {
  // The size is compared first because the subtraction would wrap for a block shorter than the
  // reach.
  if (block.size < kFeatureHeadReach || pos > block.size - kFeatureHeadReach) {
    Feature f;
    if (!ReadFeature(block, pos, vertexSize, &f)) return false;
    *length = f.length;
    return true;
  }
  const uint8_t* p = block.data + pos;
  const uint16_t H = Word(p), counts = Word(p + 2), items2 = Word(p + 4);
  // Counted from the feature, not from the block as in ReadFeature. The type and the code are not
  // read; only their sizes matter here.
  uint64_t field = 6;
  if (H & 0x0020) field += 2;
  uint64_t extra = 0;
  if (H & 0x0200) {
    extra = Word(p + field);
    field += 2;
  }
  if (H & 0x0C00) field += 8;
  field += 4;
  const uint64_t head = H & 0x1F;
  if (head < field) return false;
  const uint64_t stride = static_cast<uint64_t>(vertexSize) + ((H & 0x0100) ? 2u : 0u);
  // With a head of 10, 3 vertices of 4 bytes, two 2-byte items and one 4-byte item this is 10 + 12
  // + 4 + 4 = 30 bytes after `pos`.
  const uint64_t end =
      static_cast<uint64_t>(pos) + head + (counts & 0x7FFull) * stride + 2ull * items2 + 4ull * (counts >> 11) + extra;
  if (end > block.size) return false;
  *length = static_cast<uint32_t>(((end - pos) + 1) & ~1ull);
  return true;
}

// The same step by the display's rules: a vertex always takes 4 bytes, and the extra length lies
// at offset 8 because the type word is counted as present whatever H says.
bool DisplayFeatureStep(const Span& block, uint32_t pos, uint32_t* length) {
  if (block.size < kDisplayHeadReach || pos > block.size - kDisplayHeadReach) {
    DisplayFeature f;
    if (!ReadDisplayFeature(block, pos, &f)) return false;
    *length = f.length;
    return true;
  }
  const uint8_t* p = block.data + pos;
  const uint16_t H = Word(p), counts = Word(p + 2), items2 = Word(p + 4);
  const uint64_t extra = (H & 0x0200) ? Word(p + 8) : 0;
  const uint64_t vertexBytes = 4ull * (counts & 0x7FF);
  const uint64_t head = H & 0x1F;
  if (!block.Has(static_cast<uint64_t>(pos) + head, vertexBytes)) return false;
  const uint64_t n = head + vertexBytes + 4ull * (counts >> 11) + 2ull * items2 + extra;
  if (static_cast<uint64_t>(pos) + n > block.size) return false;
  *length = static_cast<uint32_t>((n + 1) / 2 * 2);
  return true;
}

// Checks nothing itself: `f` must come from a successful ReadFeature with the same `vertexSize`,
// and `i` must be below its vertex count. Stepping by the stride passes over the two extra bytes a
// vertex may have.
void Vertex(const Span& block, const Feature& f, int vertexSize, uint32_t i, int32_t* x, int32_t* y) {
  const uint8_t* p = block.data + f.vertexPos + static_cast<uint64_t>(i) * f.vertexStride;
  if (vertexSize == 3) {
    Decode3(p, x, y);
  } else {
    *x = p[0] | p[1] << 8;
    *y = p[2] | p[3] << 8;
  }
}

// The full form of DisplayFeatureStep, which falls back to it near the end of the block. Both must
// arrive at the same length.
bool ReadDisplayFeature(const Span& block, uint32_t pos, DisplayFeature* out) {
  *out = DisplayFeature{};
  out->pos = pos;
  uint16_t counts = 0, items2 = 0;
  if (!block.U16(pos, &out->H) || !block.U16(pos + 2ull, &counts) || !block.U16(pos + 4ull, &items2) ||
      !block.U16(pos + 6ull, &out->type)) {
    return false;
  }
  uint16_t extra = 0;
  if ((out->H & 0x0200) && !block.U16(pos + 8ull, &extra)) return false;
  out->vertexCount = counts & 0x7FF;
  const uint64_t head = out->H & 0x1F;
  const uint64_t vertexPos = static_cast<uint64_t>(pos) + head;
  if (!block.Has(vertexPos, 4ull * out->vertexCount)) return false;
  const uint64_t length = head + 4ull * out->vertexCount + 4ull * (counts >> 11) + 2ull * items2 + extra;
  if (static_cast<uint64_t>(pos) + length > block.size) return false;
  out->vertexPos = static_cast<uint32_t>(vertexPos);
  out->length = static_cast<uint32_t>((length + 1) / 2 * 2);
  return true;
}

bool ReadNameTable(const Span& block, uint32_t pos, NameTable* out) {
  uint16_t word = 0;
  if (!block.U16(pos, &word)) return false;
  out->pos = pos;
  out->count = (word >> 9) & 0x3F;
  // Only the entries the display uses have to lie in the block, while `count` keeps the number
  // stated. ReadNameLayer therefore tests its index against both.
  const uint32_t read = out->count < kDisplayNameLayers ? out->count : kDisplayNameLayers;
  return block.Has(static_cast<uint64_t>(pos) + 2, 8ull * read);
}

bool ReadNameLayer(const Span& block, const NameTable& table, uint32_t index, NameLayer* out) {
  *out = NameLayer{};
  if (index >= table.count || index >= kDisplayNameLayers) return false;
  uint32_t offset = 0;
  if (!block.U32(static_cast<uint64_t>(table.pos) + 2 + 8ull * index, &offset)) return false;
  return ReadLayerHead(block, table.pos, offset, out);
}

bool ReadNameGroup(const Span& block, const NameLayer& layer, uint32_t index, NameGroup* out) {
  *out = NameGroup{};
  if (!layer.present || index >= layer.groupCount) return false;
  const uint64_t pos = static_cast<uint64_t>(layer.pos) + 2 + 6ull * index;
  uint16_t word = 0;
  uint32_t offset = 0;
  if (!block.U16(pos, &word) || !block.U32(pos + 2, &offset)) return false;
  // The top two bits minus one, so 0 becomes -1; ValidateDisplay passes over such a group.
  out->group = (word >> 14) - 1;
  out->count = word & 0x3FFF;
  const uint64_t first = static_cast<uint64_t>(layer.pos) + offset;
  if (out->count > 0 && first >= block.size) return false;
  out->firstRecord = static_cast<uint32_t>(first > block.size ? block.size : first);
  return true;
}

// Reads one name record: a head of 10 bytes, or 12 with the angle word, then the text. Unlike a
// feature, the record states its own whole length.
bool ReadNameRecord(const Span& block, uint32_t pos, NameRecord* out) {
  *out = NameRecord{};
  out->pos = pos;
  uint16_t w0 = 0, text = 0;
  if (!block.U16(pos, &w0) || !block.U16(pos + 2ull, &out->code) || !block.U16(pos + 4ull, &out->x) ||
      !block.U16(pos + 6ull, &out->y) || !block.U16(pos + 8ull, &text)) {
    return false;
  }
  out->length = w0 & 0xFFF;
  out->value = (w0 >> 13) & 3;
  out->hasAngle = (text & 0x8000) != 0;
  out->textBytes = text & 0xFF;
  uint64_t head = 10;
  if (out->hasAngle) {
    if (!block.U16(pos + 10ull, &out->angleWord)) return false;
    head = 12;
  }
  if (out->textBytes & 1) return false;
  // The stated length must cover head and text: with an angle and 8 bytes of text it is at least
  // 20. As it cannot be below 10, a walk over records moves forward at each step.
  if (head + out->textBytes > out->length) return false;
  if (!block.Has(pos, out->length)) return false;
  out->textPos = static_cast<uint32_t>(pos + head);
  return true;
}

// Walks the block as the display would. `features` set to false skips the layer table, and the
// name table is checked in either case.
bool ValidateDisplay(const Span& block, bool features) {
  Header h;
  if (!DisplayHeader(block, &h)) return false;
  if (!h.tables) return true;
  if (features && h.layerTable != kNone) {
    LayerTable table;
    if (!ReadLayerTable(block, h.layerTable, &table)) return false;
    for (uint32_t l = 0; l < table.count; ++l) {
      Layer layer;
      if (!ReadLayer(block, table, l, &layer)) return false;
      if (!layer.present) continue;
      for (uint32_t g = 0; g < layer.groupCount; ++g) {
        Group group;
        if (!ReadGroup(block, layer, g, &group)) return false;
        if (group.kind == kGroupOther) continue;
        uint64_t pos = group.firstFeature;
        for (uint32_t k = 0; k < group.count; ++k) {
          uint32_t length = 0;
          // `pos` is kept in 64 bits and tested before the cast, so the sum of the lengths cannot
          // wrap back into the block.
          if (pos > block.size || !DisplayFeatureStep(block, static_cast<uint32_t>(pos), &length)) return false;
          pos += length;
        }
      }
    }
  }
  if (h.nameTable != kNone) {
    NameTable table;
    if (!ReadNameTable(block, h.nameTable, &table)) return false;
    for (uint32_t l = 0; l < table.count && l < kDisplayNameLayers; ++l) {
      NameLayer layer;
      if (!ReadNameLayer(block, table, l, &layer)) return false;
      if (!layer.present) continue;
      for (uint32_t g = 0; g < layer.groupCount; ++g) {
        NameGroup group;
        if (!ReadNameGroup(block, layer, g, &group)) return false;
        if (group.group < 0) continue;
        uint64_t pos = group.firstRecord;
        for (uint32_t k = 0; k < group.count; ++k) {
          NameRecord r;
          if (pos > block.size || !ReadNameRecord(block, static_cast<uint32_t>(pos), &r)) return false;
          // Name records follow each other by their stated length, without the rounding used for
          // features.
          pos += r.length;
        }
      }
    }
  }
  return true;
}

// True when both readings hold for the whole block; a single bad feature or name record refuses
// all of it.
bool Validate(const Span& block, int vertexSize) {
  Header mine, display;
  if (!ModuleHeader(block, &mine) || !DisplayHeader(block, &display)) return false;
  // F bit 0x0200 alone puts the tables at 8 by the module's reading and at 6 by the display's, so
  // such a block is refused.
  if (mine.tablePos != display.tablePos) return false;
  if (!mine.tables) return true;
  if (mine.nameTable != kNone && mine.nameTable >= block.size) return false;
  // The display counts 4 bytes per vertex, so its walk over the features would go wrong with any
  // other size; its header and names are checked regardless.
  if (!ValidateDisplay(block, vertexSize == 4)) return false;
  if (mine.layerTable == kNone) return true;
  LayerTable table;
  if (!ReadLayerTable(block, mine.layerTable, &table)) return false;
  for (uint32_t l = 0; l < table.count; ++l) {
    Layer layer;
    if (!ReadLayer(block, table, l, &layer)) return false;
    if (!layer.present) continue;
    for (uint32_t g = 0; g < layer.groupCount; ++g) {
      Group group;
      if (!ReadGroup(block, layer, g, &group)) return false;
      if (group.kind == kGroupOther) continue;
      uint64_t pos = group.firstFeature;
      for (uint32_t k = 0; k < group.count; ++k) {
        uint32_t length = 0;
        if (pos > block.size || !FeatureStep(block, static_cast<uint32_t>(pos), vertexSize, &length)) return false;
        pos += length;
      }
    }
  }
  return true;
}

}  // namespace parcelblock
