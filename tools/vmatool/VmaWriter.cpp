/*
 * Converts a JSON description of a map into the bytes of a map archive and reads such bytes back
 * into JSON. Build lays out a fixed header, an area table, a three-tier parcel index, directory
 * blocks and then parcel blocks; offsets are written as placeholders first and patched once the
 * target's position is known. BuildBlock encodes one parcel's layers and names, and Build calls it
 * for each parcel. Dump follows the same offsets in the other direction and hands each parcel to
 * DumpBlock, leaving out several values that equal Build's defaults. Build, BuildBlock and Dump
 * turn exceptions into a false result with an error text.
 */
#include "tools/vmatool/VmaWriter.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>

#include "ceplat/Text.h"
#include "parceldata/ParcelBlock.h"

namespace vmawriter {

using nlohmann::json;

namespace {

constexpr uint32_t kHeaderSize = 408;
constexpr uint32_t kDescriptorSize = 60;
// This is 408 + 60: the area table follows the descriptor directly. Build simply appends it there,
// so the three constants have to change together.
constexpr uint32_t kAreaTableOffset = 468;

// Growing little-endian byte buffer. Code that needs to fill in a field later keeps its numeric
// position rather than a pointer, because appending may reallocate the vector.
struct Out {
  std::vector<uint8_t> b;
  // Only the low 8 bits are kept, and U16 likewise keeps the low 16, so callers check or mask
  // values before packing them into a field.
  void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Bytes(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  // Evenness is measured from the start of this buffer. Blocks are built in an Out of their own,
  // so their alignment carries over into the file only because Build pads before appending each
  // one.
  void Pad() {
    if (b.size() & 1) U8(0);
  }
  uint32_t Pos() const { return static_cast<uint32_t>(b.size()); }
  // Overwrites bytes that already exist and never extends the buffer, so the placeholder must have
  // been appended first.
  void Put16(uint32_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(uint32_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The upper half is cast to unsigned before the shift, since a 16-bit value would otherwise be
// promoted to signed int. Neither getter checks bounds; callers do that first.
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }

// Returns false in every case so that callers can report and leave in one statement; a null error
// pointer just drops the text.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Text in the archive's encoding: UTF-16LE, or CP949 with flag bit 0.
std::string EncodeText(const std::string& utf8, bool cp949) {
  const std::u16string wide = ceplat::FromUtf8(utf8);
  // CP949 uses one or two bytes per character, so this result can have an odd length, which
  // WriteFeature has to even out.
  if (cp949) return ceplat::ToCp949(wide);
  std::string out;
  for (char16_t c : wide) {
    // Low byte first: U+AC00 becomes the bytes 00 AC.
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Stops at the first zero character or after n bytes, whichever comes first. This drops the filler
// byte WriteFeature adds to odd CP949 names. In UTF-16 an odd last byte is ignored.
std::string DecodeText(const uint8_t* p, size_t n, bool cp949) {
  if (cp949) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return ceplat::ToUtf8(ceplat::FromCp949(std::string(reinterpret_cast<const char*>(p), len)));
  }
  std::u16string wide;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const char16_t c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
    if (!c) break;
    wide.push_back(c);
  }
  return ceplat::ToUtf8(wide);
}

// Succeeds only if all four numbers were read; the outputs may be partly set on failure.
bool ParseDate(const std::string& text, int* y, int* m, int* d, int* h) {
  return std::sscanf(text.c_str(), "%d/%d/%d/%d", y, m, d, h) == 4;
}

// Packs the three parts into one comparable number with two decimal digits for each of the last
// two: "1.04.06" gives 1 * 10000 + 4 * 100 + 6 = 10406.
bool ParseFormat(const std::string& text, int* version) {
  int a = 0, b = 0, c = 0;
  if (std::sscanf(text.c_str(), "%d.%d.%d", &a, &b, &c) != 3) return false;
  *version = a * 10000 + b * 100 + c;
  return true;
}

// ---- blocks

bool WriteFeature(Out& o, const json& f, bool polygon, int vertexSize, bool cp949, std::string* error) {
  // A feature is written as head, vertices, 2-byte items, 4-byte items and name, in that order.
  // The counts in the head are what lets a reader find each part, so all limits are checked before
  // the first byte goes out.
  const json& vertices = f.at("vertices");
  const uint32_t n = static_cast<uint32_t>(vertices.size());
  if (n > 2047) return Fail(error, "too many vertices");
  // The size test comes first because front() and back() must not be called on an empty array. A
  // closed ring repeats its first vertex at the end.
  if (polygon && (n < 2 || vertices.front() != vertices.back())) return Fail(error, "polygon is not closed");
  const json items2 = f.value("items2", json::array());
  const json items4 = f.value("items4", json::array());
  if (items4.size() > 31) return Fail(error, "too many 4-byte items");
  if (items2.size() > 0xFFFF) return Fail(error, "too many 2-byte items");
  std::string name;
  const bool hasName = f.contains("name");
  if (hasName) {
    name = EncodeText(f.at("name").get<std::string>(), cp949);
    // Keeps the stored length even. UTF-16 text is already even, so this applies to CP949 only.
    if (name.size() & 1) name.push_back('\0');
    // Names above 254 bytes are accepted only when the input asks for them; DumpFeature sets the
    // same key for such names, so its output can be built again.
    if (name.size() > 254 && !f.value("longName", false)) return Fail(error, "name longer than 254 bytes");
    if (name.size() > 0xFFFE) return Fail(error, "name too long");
  }
  // Size of the head in bytes: three words, the type, an optional name length and the two code
  // words. That is 12 without a name and 14 with one, which stays clear of the flag bits from 0x20
  // up. A named feature without the copy flag gets 14 | 0x20 | 0x200 = 0x22E.
  const uint32_t head = 6 + 2 + (hasName ? 2 : 0) + 4;
  uint32_t H = head | 0x20;
  if (f.value("copy", false)) H |= 0x40;
  if (hasName) H |= 0x200;
  o.U16(H);
  // The vertex count takes the low 11 bits and the 4-byte item count the upper 5, hence the limits
  // 2047 and 31. Five vertices and two items give 5 | 2 << 11 = 0x1005.
  o.U16(n | static_cast<uint32_t>(items4.size()) << 11);
  o.U16(static_cast<uint32_t>(items2.size()));
  o.U16(f.value("type", 0u));
  if (hasName) o.U16(static_cast<uint32_t>(name.size()));
  const uint32_t code = f.value("code", 0u);
  o.U16(code & 0xFFFF);
  o.U16(code >> 16);
  for (const json& v : vertices) {
    const uint32_t x = v.at(0).get<uint32_t>(), y = v.at(1).get<uint32_t>();
    if (vertexSize == 3) {
      if (x > 0xFFF || y > 0xFFF) return Fail(error, "vertex does not fit 12 bits");
      // Two 12-bit values share three bytes, the middle one holding the high nibble of x below the
      // low nibble of y. For x = 0xABC and y = 0x123 the bytes are BC 3A 12.
      o.U8(x & 0xFF);
      o.U8((x >> 8) | (y & 0x0F) << 4);
      o.U8(y >> 4);
    } else {
      if (x > 0xFFFF || y > 0xFFFF) return Fail(error, "vertex does not fit 16 bits");
      o.U16(x);
      o.U16(y);
    }
  }
  for (const json& v : items2) o.U16(v.get<uint32_t>());
  for (const json& v : items4) o.U32(v.get<uint32_t>());
  o.Bytes(name.data(), name.size());
  // An odd number of 3-byte vertices leaves the position odd; the filler makes the next feature
  // start on an even offset.
  o.Pad();
  return true;
}

bool WriteLayer(Out& o, const json& layer, int vertexSize, bool cp949, std::string* error) {
  // Group offsets are counted from this position, the layer's own first word, not from the start
  // of the block.
  const uint32_t start = o.Pos();
  const json& groups = layer.at("groups");
  if (groups.size() > 255) return Fail(error, "too many groups");
  o.U16(static_cast<uint32_t>(groups.size()) | layer.value("class", 0u) << 8);
  const uint32_t table = o.Pos();
  // Reserves one 6-byte entry per group, a word and a 32-bit offset. They are filled in below,
  // when the position of each group's features is known.
  for (size_t g = 0; g < groups.size(); ++g) {
    o.U16(0);
    o.U32(0);
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    const json& group = groups[g];
    const std::string kind = group.at("kind").get<std::string>();
    if (kind != "lines" && kind != "polygons") return Fail(error, "unknown group kind " + kind);
    const json& features = group.at("features");
    if (features.size() > 0x3FFF) return Fail(error, "too many features");
    // The count takes 14 bits, which is why 0x3FFF is the limit, and the kind takes the top two:
    // three polygons give 3 | 2 << 14 = 0x8003.
    o.Put16(table + 6 * g, static_cast<uint32_t>(features.size()) | (kind == "lines" ? 1u : 2u) << 14);
    o.Put32(table + 6 * g + 2, o.Pos() - start);
    for (const json& f : features) {
      if (!WriteFeature(o, f, kind == "polygons", vertexSize, cp949, error)) return false;
    }
  }
  return true;
}

// Same framing as WriteLayer, a count word and a table of 6-byte entries, but the records hold
// placed names. Their text is UTF-16 whatever the map's encoding flag says, so no encoding
// parameter is needed.
bool WriteNameLayer(Out& o, const json& layer, std::string* error) {
  const uint32_t start = o.Pos();
  const json& groups = layer.at("groups");
  o.U16(static_cast<uint32_t>(groups.size()) | layer.value("class", 0u) << 8);
  const uint32_t table = o.Pos();
  for (size_t g = 0; g < groups.size(); ++g) {
    o.U16(0);
    o.U32(0);
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    const json& group = groups[g];
    const json& names = group.at("names");
    const uint32_t gv = group.at("group").get<uint32_t>();
    if (gv > 2 || names.size() > 0x3FFF) return Fail(error, "bad name group");
    // The group value is stored plus one, so 0..2 becomes 1..3 in the top two bits; DumpNames
    // subtracts one again.
    o.Put16(table + 6 * g, static_cast<uint32_t>(names.size()) | (gv + 1) << 14);
    o.Put32(table + 6 * g + 2, o.Pos() - start);
    for (const json& nm : names) {
      const std::u16string text = ceplat::FromUtf8(nm.at("text").get<std::string>());
      const uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
      if (bytes > 254) return Fail(error, "name text longer than 254 bytes");
      const bool angle = nm.contains("angle");
      // The length covers the whole record, and DumpNames uses it to step to the next one. Two
      // characters with an angle give 10 + 2 + 4 = 16. The largest value, 266, leaves bits 13 and
      // 14 free for the value field.
      const uint32_t length = 10 + (angle ? 2 : 0) + bytes;
      o.U16(length | (nm.value("value", 0u) & 3) << 13);
      o.U16(nm.at("class").get<uint32_t>());
      o.U16(nm.at("x").get<uint32_t>());
      o.U16(nm.at("y").get<uint32_t>());
      // Bit 15 tells the reader that an angle word comes before the text; the byte count stays in
      // the low 8 bits because it is at most 254.
      o.U16(bytes | (angle ? 0x8000u : 0u));
      if (angle) o.U16(nm.at("angle").get<uint32_t>() & 0xFF);
      for (char16_t c : text) o.U16(c);
    }
  }
  return true;
}

}  // namespace

// Packs a date so that later dates compare greater: year since 2000 from bit 22, month from 18,
// day from 13, hour from 8, minute from 2, with the lowest two bits zero. 2010/03/05 06:00 gives
// 42771968. Fields are not masked, so each must fit its width.
uint32_t PackStamp(int year, int month, int day, int hour, int minute) {
  return static_cast<uint32_t>(year - 2000) << 22 | static_cast<uint32_t>(month) << 18 |
         static_cast<uint32_t>(day) << 13 | static_cast<uint32_t>(hour) << 8 | static_cast<uint32_t>(minute) << 2;
}

// Encodes one parcel block; all offsets in it are relative to its own start or to a table inside
// it, so the result can be placed anywhere. The caller's vector is replaced only on success.
bool BuildBlock(const json& block, uint16_t mapFlags, std::vector<uint8_t>* out, std::string* error) {
  try {
    const int vertexSize = (mapFlags & 4) ? 3 : 4;
    const bool cp949 = mapFlags & 1;
    Out o;
    // The flag word announces which optional words follow. word12 comes before word11, and
    // DumpBlock relies on that order when it works out their positions.
    uint32_t F = 0x0400;
    if (block.contains("word12")) F |= 0x1000;
    if (block.contains("word11")) F |= 0x0800;
    if (block.value("noTables", false)) F |= 0x2000;
    o.U16(F);
    if (F & 0x1000) o.U16(block.at("word12").get<uint32_t>());
    if (F & 0x0800) o.U16(block.at("word11").get<uint32_t>());
    const json extent = block.value("extent", json::array({0, 0}));
    o.U16(extent.at(0).get<uint32_t>());
    o.U16(extent.at(1).get<uint32_t>());
    // Six 32-bit table slots. The third holds the layer table's position and the fifth the name
    // table's; these two start as kNone, since 0 would not mark them as absent.
    const uint32_t tables = o.Pos();
    for (int i = 0; i < 6; ++i) o.U32(0);
    o.Put32(tables + 8, parcelblock::kNone);
    o.Put32(tables + 16, parcelblock::kNone);
    if (block.contains("layers")) {
      const json& layers = block.at("layers");
      if (layers.size() > 63) return Fail(error, "too many layers");
      const uint32_t table = o.Pos();
      o.Put32(tables + 8, table);
      // The layer count sits in six bits from bit 9, hence the limit of 63. Each 8-byte entry
      // after it starts out as an absent layer.
      o.U16(static_cast<uint32_t>(layers.size()) << 9);
      for (size_t l = 0; l < layers.size(); ++l) {
        o.U32(parcelblock::kNone);
        o.U16(0);
        o.U16(0);
      }
      for (size_t l = 0; l < layers.size(); ++l) {
        const json& layer = layers[l];
        // A null layer keeps its kNone entry, so the layers after it keep their index, and
        // DumpBlock gives null back at the same place.
        if (layer.is_null()) continue;
        o.Pad();
        // Layer offsets are relative to the layer table, while the table's own position in the
        // slot above is relative to the block.
        o.Put32(table + 2 + 8 * l, o.Pos() - table);
        o.Put16(table + 2 + 8 * l + 6, layer.value("area", false) ? 0x8000 : 0);
        if (!WriteLayer(o, layer, vertexSize, cp949, error)) return false;
      }
    }
    if (block.contains("names")) {
      const json& layers = block.at("names");
      if (layers.size() > 63) return Fail(error, "too many name layers");
      o.Pad();
      const uint32_t table = o.Pos();
      o.Put32(tables + 16, table);
      o.U16(static_cast<uint32_t>(layers.size()) << 9);
      for (size_t l = 0; l < layers.size(); ++l) {
        o.U32(parcelblock::kNone);
        o.U32(0);
      }
      for (size_t l = 0; l < layers.size(); ++l) {
        // As with drawing layers, null leaves the entry at kNone and so preserves the numbering.
        if (layers[l].is_null()) continue;
        o.Pad();
        o.Put32(table + 2 + 8 * l, o.Pos() - table);
        if (!WriteNameLayer(o, layers[l], error)) return false;
      }
    }
    *out = std::move(o.b);
    return true;
  } catch (const std::exception& e) {
    return Fail(error, std::string("block: ") + e.what());
  }
}

// Puts an 8-byte prefix, stamp then generation, in front of a block. Within an archive the same
// two values stand in the directory record instead.
std::vector<uint8_t> ParcelFile(uint32_t stamp, uint32_t generation, const std::vector<uint8_t>& block) {
  Out o;
  o.U32(stamp);
  o.U32(generation);
  o.Bytes(block.data(), block.size());
  return o.b;
}

namespace {

struct AreaItem {
  const json* node;
  uint32_t index;
};

// Writes a count-and-size word, then 12-byte entries, then the names. Nodes are identified by
// their address in the JSON tree, so the tree must not change or move while this runs.
bool BuildAreaTable(const json& areas, bool cp949, Out* out, std::string* error) {
  if (areas.size() > 255) return Fail(error, "too many provinces");
  // Entries breadth first so that every node's children are consecutive.
  std::vector<const json*> order;
  std::vector<uint32_t> firstChild;
  std::deque<const json*> queue;
  // The provinces go in first and therefore take entries 0 up to their count, which is where Dump
  // looks for them. With A having children C and D, and B having E, the order is A, B, C, D, E: A
  // points to entry 2 with count 2, B to entry 4 with count 1.
  for (const json& a : areas) queue.push_back(&a);
  std::map<const json*, uint32_t> index;
  while (!queue.empty()) {
    const json* n = queue.front();
    queue.pop_front();
    index[n] = static_cast<uint32_t>(order.size());
    order.push_back(n);
    if (n->contains("children")) {
      for (const json& c : n->at("children")) queue.push_back(&c);
    }
  }
  // Children were queued in order, so the first child of a node is the index of
  // its first child entry.
  Out names;
  std::vector<uint32_t> nameOffsets;
  // Names begin behind the leading word and all entries, and their offsets count from the start of
  // the table. For five areas the first name is at 4 + 12 * 5 = 64.
  const uint32_t namesStart = 4 + 12 * static_cast<uint32_t>(order.size());
  for (const json* n : order) {
    const std::string text = EncodeText(n->at("name").get<std::string>(), cp949);
    if (text.size() >= 256) return Fail(error, "area name of 256 bytes or more");
    nameOffsets.push_back(namesStart + names.Pos());
    // Each name is a 16-bit length and its bytes without a terminator or filler, so later names
    // may start on odd offsets.
    names.U16(static_cast<uint32_t>(text.size()));
    names.Bytes(text.data(), text.size());
  }
  const uint32_t size = namesStart + names.Pos();
  if (size > 0xFFFFF) return Fail(error, "area table too large");
  // The size includes this word itself and is placed above the 8-bit province count, which is why
  // there can be at most 255 provinces.
  out->U32(static_cast<uint32_t>(areas.size()) | size << 8);
  for (size_t i = 0; i < order.size(); ++i) {
    const json* n = order[i];
    out->U32(n->at("code").get<uint32_t>());
    out->U32(nameOffsets[i]);
    const bool has = n->contains("children") && !n->at("children").empty();
    // 0xFFFF marks a node without children. Limiting the table to 65535 entries keeps the largest
    // real index at 0xFFFE.
    if (has && order.size() > 0xFFFF) return Fail(error, "too many areas");
    out->U16(has ? index[&n->at("children")[0]] : 0xFFFF);
    out->U16(has ? static_cast<uint32_t>(n->at("children").size()) : 0);
  }
  out->Bytes(names.b.data(), names.b.size());
  return true;
}

// One checked level together with its parcels. The JSON is only pointed to, so the map passed to
// Build must outlive the plan.
struct LevelPlan {
  const json* level;
  uint32_t number;
  uint32_t c1, r1, c2, r2, c3, r3;
  std::map<uint64_t, const json*> parcels;  // key: ordered cell position
};

// Each tier contributes its row-major cell number in 16 bits of its own; with counts up to 256 the
// largest is 255 * 256 + 255 = 65535, so tiers cannot run into each other. In a tier 4 cells wide,
// column 1 of row 2 is number 9. Because tier 1 is on top, all parcels of one tier-1 cell are
// adjacent in the map.
uint64_t CellKey(const LevelPlan& p, uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2, uint32_t c3, uint32_t r3) {
  const uint64_t t1 = r1 * p.c1 + c1;
  const uint64_t t2 = r2 * p.c2 + c2;
  const uint64_t t3 = r3 * p.c3 + c3;
  return (t1 << 32) | (t2 << 16) | t3;
}

}  // namespace

// Builds the whole archive in memory. The output is cleared first and receives its bytes only at
// the very end; after a failure, position and size fields may already be set while the bytes are
// still empty.
bool Build(const json& map, const vmacipher::KeyBase& base, Archive* out, std::string* error) {
  try {
    *out = Archive{};
    const std::string format = map.value("format", "1.04.06");
    const std::string date = map.at("date").get<std::string>();
    int version = 0, year = 0, month = 0, day = 0, hour = 0;
    // The text starts at byte 15 and the next label at byte 64, so 48 characters still leave one
    // zero byte to end it.
    if (!ParseFormat(format, &version) || format.size() > 48) return Fail(error, "bad format version " + format);
    // Exactly 13 characters means zero-padded fields, as in 2010/03/05/06.
    if (!ParseDate(date, &year, &month, &day, &hour) || date.size() != 13) return Fail(error, "bad date " + date);
    const bool enciphered = map.value("enciphered", false);
    if (enciphered && version < 10405) return Fail(error, "enciphering needs format 1.04.05 or later");
    const uint16_t flags = static_cast<uint16_t>(map.value("flags", 0u));
    // Bit 0 selects CP949 text and bit 2 selects 3-byte vertices; BuildBlock and Dump read both
    // from this same word.
    if (flags & ~0x5u) return Fail(error, "map flags other than bits 0 and 2");
    const bool cp949 = flags & 1;
    const uint32_t tie = vmacipher::DateTie(year, month, day, hour);
    // An explicit protection word replaces the computed one and also goes into the enciphering
    // below. Dump decides from its low byte whether the descriptor is enciphered, so for a round
    // trip that byte must be nonzero exactly when enciphering is on.
    const uint32_t word = map.contains("protection") ? map.at("protection").get<uint32_t>()
                                                     : vmacipher::ProtectionWord(tie, enciphered ? 1 : 0);
    const json& bounds = map.at("bounds");
    // 64-bit arithmetic, because the difference of two 32-bit coordinates can exceed 32 bits.
    const int64_t minX = bounds.at(0), minY = bounds.at(1), maxX = bounds.at(2), maxY = bounds.at(3);
    const int64_t W = maxX - minX, H = maxY - minY;
    if (W <= 0 || H <= 0 || W > INT32_MAX || H > INT32_MAX) return Fail(error, "bad bounds");
    const bool inexact = map.value("inexact", false);

    Out file;
    // Header.
    file.b.assign(kHeaderSize, 0);
    std::memcpy(&file.b[0], "FORMAT_VERSION_", 15);
    std::memcpy(&file.b[15], format.data(), format.size());
    std::memcpy(&file.b[64], "DATA_VERSION_", 13);
    std::memcpy(&file.b[77], date.data(), date.size());
    file.Put32(112, word);
    file.Put32(116, map.value("word116", 0u));
    for (int i = 0; i < 4; ++i) file.Put32(128 + 4 * i, static_cast<uint32_t>(bounds.at(i).get<int32_t>()));
    file.Put32(144, map.value("word144", 0u));
    file.Put16(148, flags);
    // Descriptor, filled in at the end.
    file.b.resize(kHeaderSize + kDescriptorSize, 0);
    // Area table.
    if (map.contains("areas") && !map.at("areas").empty()) {
      if (!BuildAreaTable(map.at("areas"), cp949, &file, error)) return false;
      out->areaSize = file.Pos() - kAreaTableOffset;
    } else {
      // Dump takes a size part below 4 as having no areas.
      file.U32(0);  // no table: size part 0
    }
    file.Pad();

    // Plan the levels.
    std::vector<LevelPlan> plans;
    const uint32_t defaultStamp = PackStamp(year, month, day, hour, 0);
    for (const json& level : map.at("levels")) {
      LevelPlan p{};
      p.level = &level;
      p.number = level.at("level").get<uint32_t>();
      if (p.number > 8) return Fail(error, "level above 8");
      // Strictly ascending numbers also rule out duplicates.
      if (!plans.empty() && plans.back().number >= p.number) return Fail(error, "levels must ascend");
      const json &t1 = level.at("tier1"), &t2 = level.at("tier2"), &t3 = level.at("tier3");
      p.c1 = t1.at(0);
      p.r1 = t1.at(1);
      p.c2 = t2.at(0);
      p.r2 = t2.at(1);
      p.c3 = t3.at(0);
      p.r3 = t3.at(1);
      for (uint32_t v : {p.c1, p.r1, p.c2, p.r2, p.c3, p.r3}) {
        if (v < 1 || v > 256) return Fail(error, "tier counts must be 1..256");
      }
      // Cell sizes are divided down tier by tier with rounding down. A width of 1000 in 3 columns
      // gives 333 with 1 left over, which is refused unless the map declares itself inexact. A
      // final size of 0 is refused even then.
      const int64_t w1 = W / p.c1, h1 = H / p.r1, w2 = w1 / p.c2, h2 = h1 / p.r2, w3 = w2 / p.c3, h3 = h2 / p.r3;
      if (w3 == 0 || h3 == 0) return Fail(error, "cell size 0");
      if (!inexact && (W % p.c1 || H % p.r1 || w1 % p.c2 || h1 % p.r2 || w2 % p.c3 || h2 % p.r3)) {
        return Fail(error, "grid divisions are not exact");
      }
      // A named object rather than a temporary keeps both branches of the conditional below
      // references. A copy there would leave the stored parcel pointers dangling after the loop.
      static const json kNoParcels = json::array();
      for (const json& parcel : level.contains("parcels") ? level.at("parcels") : kNoParcels) {
        const json& c = parcel.at("cell");
        const uint32_t v[6] = {c.at(0), c.at(1), c.at(2), c.at(3), c.at(4), c.at(5)};
        if (v[0] >= p.c1 || v[1] >= p.r1 || v[2] >= p.c2 || v[3] >= p.r2 || v[4] >= p.c3 || v[5] >= p.r3) {
          return Fail(error, "parcel cell outside the grid");
        }
        // emplace refuses a key that is already present, which is how a second parcel in the same
        // cell is noticed.
        if (!p.parcels.emplace(CellKey(p, v[0], v[1], v[2], v[3], v[4], v[5]), &parcel).second) {
          return Fail(error, "two parcels in one cell");
        }
      }
      plans.push_back(std::move(p));
    }
    // Numbers 0 to 8 allow nine distinct levels, so this limit is not implied by the checks above.
    if (plans.size() > 8) return Fail(error, "more than 8 levels");

    // Index: header, descriptors, tier-1 tables, tier-2 tables.
    const uint32_t indexOffset = file.Pos();
    Out index;
    index.U32(0);
    // The sizes of a tier-1 and a tier-2 entry; Dump steps through the tables with these stored
    // values. The header is 12 bytes and each level descriptor 20, which the position arithmetic
    // further down depends on.
    index.U16(8);
    index.U16(6);
    index.U16(static_cast<uint32_t>(plans.size()));
    index.U16(0);
    for (size_t i = 0; i < plans.size(); ++i) {
      const LevelPlan& p = plans[i];
      out->descriptorPos.push_back(indexOffset + index.Pos());
      const json& extent = p.level->at("extent");
      index.U16(p.number << 11);
      // Stored minus one so that the range 1..256 fits a byte.
      index.U8(p.c1 - 1);
      index.U8(p.r1 - 1);
      index.U8(p.c2 - 1);
      index.U8(p.r2 - 1);
      index.U8(p.c3 - 1);
      index.U8(p.r3 - 1);
      index.U16(0);
      for (int k = 0; k < 2; ++k) {
        index.U16(extent.at(0).get<uint32_t>());
        index.U16(extent.at(1).get<uint32_t>());
      }
      index.U16(0);  // tier-1 table offset, below
    }
    struct Tier2Ref {
      size_t plan;
      uint32_t c1, r1, c2, r2;
      uint32_t entryPos;
    };
    std::vector<Tier2Ref> tier2;
    for (size_t i = 0; i < plans.size(); ++i) {
      const LevelPlan& p = plans[i];
      // Fills the last word of descriptor i. Should the position no longer fit 16 bits, the size
      // check after the loops rejects the index anyway.
      index.Put16(12 + 20 * i + 18, index.Pos());
      const uint32_t table1 = index.Pos();
      for (uint32_t k = 0; k < p.c1 * p.r1; ++k) {
        index.U16(0);
        index.U32(0);
        index.U16(0);
      }
      for (uint32_t r1 = 0; r1 < p.r1; ++r1) {
        for (uint32_t c1 = 0; c1 < p.c1; ++c1) {
          const uint64_t lo = CellKey(p, c1, r1, 0, 0, 0, 0);
          // The key of the next tier-1 cell. If both lower bounds are the same, no parcel lies
          // between them, and the zero entry stays as the sign that there is no tier-2 table.
          const uint64_t hi = lo + (1ull << 32);
          if (p.parcels.lower_bound(lo) == p.parcels.lower_bound(hi)) continue;  // no tier-2 table
          const uint32_t entry = table1 + 8 * (c1 + p.c1 * r1);
          index.Put32(entry + 2, index.Pos());
          index.Put16(entry + 6, 1);
          const uint32_t table2 = index.Pos();
          for (uint32_t k = 0; k < p.c2 * p.r2; ++k) {
            index.U32(0);
            index.U16(0);
          }
          for (uint32_t r2 = 0; r2 < p.r2; ++r2) {
            for (uint32_t c2 = 0; c2 < p.c2; ++c2) {
              // Remembers where each tier-2 entry lies inside the index. Its content is the file
              // position of a directory block, which is not known yet. Cells without parcels are
              // listed too and are skipped later.
              tier2.push_back({i, c1, r1, c2, r2, table2 + 6 * (c2 + p.c2 * r2)});
            }
          }
        }
      }
    }
    if (index.Pos() > 0xFFFF) return Fail(error, "parcel index larger than 65535 bytes");
    out->indexOffset = indexOffset;
    out->indexSize = index.Pos();
    // From here on the index is patched in the file, not in its own buffer, so stored entry
    // positions need this start added.
    const uint32_t indexStart = file.Pos();
    file.Bytes(index.b.data(), index.b.size());

    // Directory blocks, then the parcel blocks.
    struct Pending {
      uint32_t recordPos;
      const json* parcel;
      ParcelPlace place;
    };
    std::vector<Pending> pending;
    uint32_t lastDirPos = 0, lastDirSize = 0, lastDirEntry = 0;
    // Each used tier-2 cell gets one directory block with a 16-byte record for every tier-3 cell,
    // occupied or not, so a record is found by cell number alone.
    for (const Tier2Ref& t : tier2) {
      const LevelPlan& p = plans[t.plan];
      std::vector<std::pair<uint32_t, const json*>> cells;
      bool extra = false;
      for (uint32_t r3 = 0; r3 < p.r3; ++r3) {
        for (uint32_t c3 = 0; c3 < p.c3; ++c3) {
          auto it = p.parcels.find(CellKey(p, t.c1, t.r1, t.c2, t.r2, c3, r3));
          if (it == p.parcels.end()) continue;
          cells.emplace_back(c3 + p.c3 * r3, it->second);
          if (it->second->contains("extra")) extra = true;
        }
      }
      // The tier-2 entry stays zero, and Dump treats a directory size of 0 as empty.
      if (cells.empty()) continue;
      const uint32_t n = p.c3 * p.r3;
      // A single parcel with an extra record makes room for all cells: 16 cells take 4 + 256 = 260
      // bytes, or 516 with extras. The size has to fit the 16-bit field of the tier-2 entry.
      const uint32_t size = 4 + 16 * n + (extra ? 16 * n : 0);
      if (size > 0xFFFF) return Fail(error, "directory block larger than 65535 bytes");
      const uint32_t blockPos = file.Pos();
      file.Put32(indexStart + t.entryPos, blockPos);
      file.Put16(indexStart + t.entryPos + 4, size);
      lastDirPos = blockPos;
      lastDirSize = size;
      lastDirEntry = indexStart + t.entryPos;
      file.U16(0);
      // Offset of the extra records from the start of the directory block, or 0xFFFF when there
      // are none.
      file.U16(extra ? 4 + 16 * n : 0xFFFF);
      for (uint32_t k = 0; k < n; ++k) {
        file.U32(parcelblock::kNone);
        file.U32(0);
        file.U32(0);
        file.U32(0);
      }
      if (extra) file.b.resize(file.b.size() + 16 * n, 0);
      for (const auto& [k, parcel] : cells) {
        Pending pd{blockPos + 4 + 16 * k, parcel, {}};
        const json& c = parcel->at("cell");
        pd.place.level = static_cast<uint8_t>(p.number);
        // Cell coordinates are below their tier counts, which are at most 256, so they fit a byte.
        for (int j = 0; j < 6; ++j) pd.place.cell[j] = c.at(j).get<uint8_t>();
        pd.place.stamp = parcel->value("stamp", defaultStamp);
        pd.place.generation = parcel->value("generation", 10000u);
        pd.place.recordPos = pd.recordPos;
        if (parcel->contains("extra")) {
          const json& e = parcel->at("extra");
          if (e.size() != 16) return Fail(error, "extra record must be 16 bytes");
          for (int j = 0; j < 16; ++j) file.b[blockPos + 4 + 16 * n + 16 * k + j] = e.at(j).get<uint8_t>();
        }
        pending.push_back(pd);
      }
    }
    // A second pass, so that all directory blocks lie before the first parcel block. Each record
    // was left without an offset and is completed here, once its block has a place.
    for (Pending& pd : pending) {
      std::vector<uint8_t> block;
      if (!BuildBlock(pd.parcel->at("block"), flags, &block, error)) return false;
      file.Pad();
      pd.place.offset = file.Pos();
      pd.place.size = static_cast<uint32_t>(block.size());
      file.Bytes(block.data(), block.size());
      file.Put32(pd.recordPos, pd.place.offset);
      file.Put32(pd.recordPos + 4, pd.place.size);
      file.Put32(pd.recordPos + 8, pd.place.stamp);
      file.Put32(pd.recordPos + 12, pd.place.generation);
      out->parcels.push_back(pd.place);
    }
    if (map.contains("layoutFaults")) {
      const json& faults = map.at("layoutFaults");
      if (faults.value("directoryAfterParcels", false) && lastDirSize) {
        // A copy of the last directory block behind the parcel blocks, pointed at by
        // its tier-2 entry; the original stays as unused bytes.
        file.Pad();
        const uint32_t moved = file.Pos();
        // The bytes are copied out first because a vector must not be given a range of itself to
        // insert.
        const std::vector<uint8_t> copy(file.b.begin() + lastDirPos, file.b.begin() + lastDirPos + lastDirSize);
        file.Bytes(copy.data(), copy.size());
        file.Put32(lastDirEntry, moved);
        for (ParcelPlace& place : out->parcels) {
          // Records in the moved block get their new position, so that the overlap case below and
          // users of the parcel list reach the copy that is actually in use.
          if (place.recordPos >= lastDirPos && place.recordPos < lastDirPos + lastDirSize) {
            place.recordPos += moved - lastDirPos;
          }
        }
      }
      if (faults.contains("overlapParcel")) {
        // The record of parcel k (file order) points into the middle of parcel k - 1.
        const size_t k = faults.at("overlapParcel").get<size_t>();
        if (k == 0 || k >= out->parcels.size()) return Fail(error, "overlapParcel names no parcel with one before it");
        ParcelPlace& place = out->parcels[k];
        const ParcelPlace& before = out->parcels[k - 1];
        // Only the offset changes; the size and the bytes already written stay. With the previous
        // parcel at 1000 and 200 bytes long, the record now points to 1100.
        place.offset = before.offset + before.size / 2;
        file.Put32(place.recordPos, place.offset);
      }
    }

    // Descriptor: index offset and size; the first 48 bytes enciphered when asked.
    uint8_t* descriptor = &file.b[kHeaderSize];
    file.Put32(kHeaderSize, indexOffset);
    file.Put16(kHeaderSize + 4, out->indexSize);
    // Has to come after both fields are set, because it transforms the descriptor in place; a
    // later Put would overwrite enciphered bytes.
    if (enciphered) vmacipher::MapHeaderEncrypt(descriptor, 3, descriptor, word, base);
    out->bytes = std::move(file.b);
    return true;
  } catch (const std::exception& e) {
    return Fail(error, std::string("map: ") + e.what());
  }
}

// ---- reading back

namespace {

// `used` marks the entries already dumped: an entry reached twice (shared or cyclic
// children in a damaged table) is refused, so the walk stays linear in the table.
bool DumpArea(const uint8_t* table, uint32_t size, uint32_t index, bool cp949, int depth, json* out,
              std::vector<bool>* used, std::string* error) {
  if (depth > 16) return Fail(error, "area tree deeper than 16");
  if (index >= used->size() || (*used)[index]) return Fail(error, "area entry used twice or outside the table");
  (*used)[index] = true;
  // Computed in 64 bits so that a large index cannot wrap around and pass the bounds test. Entry 2
  // starts at 4 + 24 = 28.
  const uint64_t entry = 4 + 12ull * index;
  if (entry + 12 > size) return Fail(error, "area entry outside the table");
  const uint8_t* e = table + entry;
  const uint32_t nameOffset = Get32(e + 4);
  if (nameOffset + 2ull > size) return Fail(error, "area name outside the table");
  const uint32_t length = Get16(table + nameOffset);
  if (nameOffset + 2ull + length > size) return Fail(error, "area name outside the table");
  json node = {{"code", Get32(e)}, {"name", DecodeText(table + nameOffset + 2, length, cp949)}};
  // Children are a run of consecutive entries, so the first index and a count are enough; child k
  // is entry first + k.
  const uint32_t first = Get16(e + 8), count = Get16(e + 10);
  if (first != 0xFFFF && count > 0) {
    json children = json::array();
    for (uint32_t k = 0; k < count; ++k) {
      json child;
      if (!DumpArea(table, size, first + k, cp949, depth + 1, &child, used, error)) return false;
      children.push_back(child);
    }
    node["children"] = children;
  }
  *out = node;
  return true;
}

// Reads through the positions in f without bounds checks and so depends on DumpBlock having
// validated the block first.
json DumpFeature(const parcelblock::Span& s, const parcelblock::Feature& f, int vertexSize, bool cp949) {
  json j;
  j["type"] = f.type;
  j["code"] = f.code;
  if (f.H & 0x40) j["copy"] = true;
  json vertices = json::array();
  for (uint32_t i = 0; i < f.vertexCount; ++i) {
    int32_t x, y;
    parcelblock::Vertex(s, f, vertexSize, i, &x, &y);
    vertices.push_back({x, y});
  }
  j["vertices"] = vertices;
  if (f.items2) {
    json a = json::array();
    for (uint32_t i = 0; i < f.items2; ++i) a.push_back(Get16(s.data + f.items2Pos + 2 * i));
    j["items2"] = a;
  }
  if (f.items4) {
    json a = json::array();
    for (uint32_t i = 0; i < f.items4; ++i) a.push_back(Get32(s.data + f.items4Pos + 4 * i));
    j["items4"] = a;
  }
  if (f.hasExtra) {
    j["name"] = DecodeText(s.data + f.extraPos, f.extraLength, cp949);
    // Lets WriteFeature accept the name again, which it otherwise refuses above 254 bytes.
    if (f.extraLength > 254) j["longName"] = true;
  }
  return j;
}

// Checks every read itself instead of relying on earlier validation. Layer offsets count from the
// name table, group offsets from the layer's first word.
bool DumpNames(const parcelblock::Span& s, uint32_t pos, json* out, std::string* error) {
  uint16_t word;
  if (!s.U16(pos, &word)) return Fail(error, "name table outside the block");
  const uint32_t count = (word >> 9) & 0x3F;
  json layers = json::array();
  for (uint32_t l = 0; l < count; ++l) {
    uint32_t off;
    if (!s.U32(pos + 2 + 8ull * l, &off)) return Fail(error, "name layer entry outside the block");
    if (off == parcelblock::kNone) {
      layers.push_back(nullptr);
      continue;
    }
    const uint64_t lp = static_cast<uint64_t>(pos) + off;
    uint16_t lw;
    if (!s.U16(lp, &lw)) return Fail(error, "name layer outside the block");
    json layer = {{"class", lw >> 8}};
    json groups = json::array();
    for (uint32_t g = 0; g < (lw & 0xFFu); ++g) {
      uint16_t gw;
      uint32_t goff;
      if (!s.U16(lp + 2 + 6 * g, &gw) || !s.U32(lp + 4 + 6 * g, &goff)) return Fail(error, "name group outside");
      json names = json::array();
      // Names of a group follow one another without a table, so the position is carried from
      // record to record.
      uint64_t rp = lp + goff;
      for (uint32_t k = 0; k < (gw & 0x3FFFu); ++k) {
        uint16_t rw, cls, x, y, tw, aw = 0;
        if (!s.U16(rp, &rw) || !s.U16(rp + 2, &cls) || !s.U16(rp + 4, &x) || !s.U16(rp + 6, &y) ||
            !s.U16(rp + 8, &tw)) {
          return Fail(error, "name record outside the block");
        }
        uint64_t tp = rp + 10;
        json nm = {{"class", cls}, {"x", x}, {"y", y}};
        if ((rw >> 13) & 3) nm["value"] = (rw >> 13) & 3;
        if (tw & 0x8000) {
          if (!s.U16(tp, &aw)) return Fail(error, "name record outside the block");
          nm["angle"] = aw & 0xFF;
          tp += 2;
        }
        const uint32_t bytes = tw & 0xFF;
        if (!s.Has(tp, bytes)) return Fail(error, "name text outside the block");
        std::u16string text;
        for (uint32_t i = 0; i + 1 < bytes; i += 2) text.push_back(Get16(s.data + tp + i));
        nm["text"] = ceplat::ToUtf8(text);
        names.push_back(nm);
        // A zero length would leave rp on the same record. The stored length, not the parsed size,
        // decides where the next record begins.
        if ((rw & 0xFFF) == 0) return Fail(error, "name record of length 0");
        rp += rw & 0xFFF;
      }
      groups.push_back({{"group", (gw >> 14) - 1}, {"names", names}});
    }
    layer["groups"] = groups;
    layers.push_back(layer);
  }
  *out = layers;
  return true;
}

}  // namespace

// Accepts a block only if it validates as a whole, which is why the results of the Read calls
// below are not looked at. The flags must be the map's own, since they set the vertex size and
// text encoding.
bool DumpBlock(const uint8_t* data, uint32_t size, uint16_t mapFlags, json* out, std::string* error) {
  const int vertexSize = (mapFlags & 4) ? 3 : 4;
  const bool cp949 = mapFlags & 1;
  parcelblock::Span s{data, size};
  if (!parcelblock::Validate(s, vertexSize)) return Fail(error, "block does not validate");
  parcelblock::Header h;
  parcelblock::ModuleHeader(s, &h);
  json j;
  // Optional words follow the flag word in a fixed order, and one announced by bit 15 comes before
  // the two read here. With bits 15 and 12 set, word12 is at offset 4.
  uint64_t pos = 2 + ((h.F & 0x8000) ? 2 : 0);
  if (h.F & 0x1000) {
    j["word12"] = Get16(data + pos);
    pos += 2;
  }
  if (h.F & 0x0800) j["word11"] = Get16(data + pos);
  j["extent"] = {h.extentW, h.extentH};
  if (h.F & 0x2000) j["noTables"] = true;
  if (h.tables && h.layerTable != parcelblock::kNone) {
    parcelblock::LayerTable table;
    parcelblock::ReadLayerTable(s, h.layerTable, &table);
    json layers = json::array();
    for (uint32_t l = 0; l < table.count; ++l) {
      parcelblock::Layer layer;
      parcelblock::ReadLayer(s, table, l, &layer);
      if (!layer.present) {
        layers.push_back(nullptr);
        continue;
      }
      json lj = {{"class", layer.layerClass}};
      if (layer.area) lj["area"] = true;
      json groups = json::array();
      for (uint32_t g = 0; g < layer.groupCount; ++g) {
        parcelblock::Group group;
        parcelblock::ReadGroup(s, layer, g, &group);
        if (group.kind == parcelblock::kGroupOther) return Fail(error, "group of unknown kind");
        json features = json::array();
        uint32_t fp = group.firstFeature;
        for (uint32_t k = 0; k < group.count; ++k) {
          parcelblock::Feature f;
          parcelblock::ReadFeature(s, fp, vertexSize, &f);
          features.push_back(DumpFeature(s, f, vertexSize, cp949));
          // Features have no table of their own; the next one starts where this one's length ends.
          fp += f.length;
        }
        groups.push_back(
            {{"kind", group.kind == parcelblock::kGroupLines ? "lines" : "polygons"}, {"features", features}});
      }
      lj["groups"] = groups;
      layers.push_back(lj);
    }
    j["layers"] = layers;
  }
  if (h.tables && h.nameTable != parcelblock::kNone) {
    json names;
    if (!DumpNames(s, h.nameTable, &names, error)) return false;
    j["names"] = names;
  }
  *out = j;
  return true;
}

// Checks each offset and size against the file or its enclosing table before following it, and
// stops at the first that does not fit. The JSON is handed over only when the whole file was read.
bool Dump(const std::vector<uint8_t>& file, const vmacipher::KeyBase& base, json* out, std::string* error) {
  try {
    if (file.size() < kHeaderSize + kDescriptorSize + 4) return Fail(error, "file too short");
    const uint8_t* h = file.data();
    if (std::memcmp(h, "FORMAT_VERSION_", 15) || std::memcmp(h + 64, "DATA_VERSION_", 13)) {
      return Fail(error, "not a map archive");
    }
    // The limits 49 and 35 reach to the next field, at bytes 64 and 112, so text without a
    // terminator cannot run into it.
    const std::string format(reinterpret_cast<const char*>(h + 15), strnlen(reinterpret_cast<const char*>(h + 15), 49));
    const std::string date(reinterpret_cast<const char*>(h + 77), strnlen(reinterpret_cast<const char*>(h + 77), 35));
    int version = 0, year = 0, month = 0, day = 0, hour = 0;
    if (!ParseFormat(format, &version) || !ParseDate(date, &year, &month, &day, &hour)) {
      return Fail(error, "unreadable versions");
    }
    const uint32_t word = Get32(h + 112);
    const uint16_t flags = Get16(h + 148);
    const bool cp949 = flags & 1;
    const bool enciphered = version >= 10405 && (word & 0xFF) != 0;
    json j;
    j["format"] = format;
    j["date"] = date;
    if (enciphered) j["enciphered"] = true;
    const uint32_t expected = vmacipher::ProtectionWord(vmacipher::DateTie(year, month, day, hour), enciphered);
    // Kept only if it differs from what Build would compute from the date and the enciphered
    // setting, so ordinary maps need no such key.
    if (word != expected) j["protection"] = word;
    if (Get32(h + 116)) j["word116"] = Get32(h + 116);
    if (Get32(h + 144)) j["word144"] = Get32(h + 144);
    if (flags) j["flags"] = flags;
    const int32_t b[4] = {static_cast<int32_t>(Get32(h + 128)), static_cast<int32_t>(Get32(h + 132)),
                          static_cast<int32_t>(Get32(h + 136)), static_cast<int32_t>(Get32(h + 140))};
    j["bounds"] = {b[0], b[1], b[2], b[3]};
    uint8_t descriptor[kDescriptorSize];
    // Deciphering happens in a local copy because the input is const.
    std::memcpy(descriptor, h + kHeaderSize, kDescriptorSize);
    if (enciphered) vmacipher::MapHeaderDecrypt(descriptor, 3, descriptor, word, base);
    const uint32_t indexOffset = Get32(descriptor);
    const uint32_t indexSize = Get16(descriptor + 4);
    // A wrong key base usually shows up here, since the deciphered offset and size are then
    // arbitrary. The minimum of 12 bytes also guarantees that the header reads below succeed.
    if (static_cast<uint64_t>(indexOffset) + indexSize > file.size() || indexSize < 12) {
      return Fail(error, "index outside the file (wrong MapIndexKeyBase?)");
    }
    const uint32_t areaWord = Get32(h + kAreaTableOffset);
    const uint32_t areaSize = areaWord >> 8;
    if (areaSize >= 4 && areaSize <= 0xFFFFF) {
      if (kAreaTableOffset + static_cast<uint64_t>(areaSize) > file.size()) return Fail(error, "area table outside");
      json areas = json::array();
      // The number of entries is not stored. This is the most that could fit if there were no
      // names, and it serves as an upper bound for indices.
      std::vector<bool> used((areaSize - 4) / 12, false);
      for (uint32_t k = 0; k < (areaWord & 0xFF); ++k) {
        json a;
        if (!DumpArea(h + kAreaTableOffset, areaSize, k, cp949, 1, &a, &used, error)) return false;
        areas.push_back(a);
      }
      j["areas"] = areas;
    }
    const parcelblock::Span index{h + indexOffset, indexSize};
    uint16_t e1, e2, count;
    index.U16(4, &e1);
    index.U16(6, &e2);
    index.U16(8, &count);
    // Entries may be larger than the 8 and 6 bytes Build writes, but not smaller, because fields
    // up to those sizes are read.
    if (e1 < 8 || e2 < 6 || count > 8 || !index.Has(12, 20ull * count)) return Fail(error, "bad parcel index");
    const int64_t W = static_cast<int64_t>(b[2]) - b[0], H = static_cast<int64_t>(b[3]) - b[1];
    bool inexact = false;
    json levels = json::array();
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* d = index.data + 12 + 20 * i;
      const uint32_t c1 = d[2] + 1u, r1 = d[3] + 1u, c2 = d[4] + 1u, r2 = d[5] + 1u, c3 = d[6] + 1u, r3 = d[7] + 1u;
      const int64_t w1 = W / c1, h1 = H / r1, w2 = w1 / c2, h2 = h1 / r2;
      // Build refuses divisions that leave a remainder unless this is set, so it is worked out
      // from the bounds and the grid.
      if (W % c1 || H % r1 || w1 % c2 || h1 % r2 || w2 % c3 || h2 % r3) inexact = true;
      json level = {{"level", Get16(d) >> 11},
                    {"tier1", {c1, r1}},
                    {"tier2", {c2, r2}},
                    {"tier3", {c3, r3}},
                    {"extent", {Get16(d + 10), Get16(d + 12)}}};
      const uint32_t t1 = Get16(d + 18);
      json parcels = json::array();
      if (!index.Has(t1, static_cast<uint64_t>(e1) * c1 * r1)) return Fail(error, "tier-1 table outside the index");
      for (uint32_t y1 = 0; y1 < r1; ++y1) {
        for (uint32_t x1 = 0; x1 < c1; ++x1) {
          const uint8_t* t1e = index.data + t1 + e1 * (x1 + c1 * y1);
          if (!Get16(t1e + 6)) continue;
          const uint32_t t2 = Get32(t1e + 2);
          if (!index.Has(t2, static_cast<uint64_t>(e2) * c2 * r2)) return Fail(error, "tier-2 table outside");
          for (uint32_t y2 = 0; y2 < r2; ++y2) {
            for (uint32_t x2 = 0; x2 < c2; ++x2) {
              const uint8_t* t2e = index.data + t2 + e2 * (x2 + c2 * y2);
              const uint32_t dirOffset = Get32(t2e), dirSize = Get16(t2e + 4);
              if (!dirSize) continue;
              if (static_cast<uint64_t>(dirOffset) + dirSize > file.size()) return Fail(error, "directory outside");
              const parcelblock::Span dir{h + dirOffset, dirSize};
              uint16_t extraOff = 0;
              if (!dir.U16(2, &extraOff)) return Fail(error, "directory block too short");
              for (uint32_t y3 = 0; y3 < r3; ++y3) {
                for (uint32_t x3 = 0; x3 < c3; ++x3) {
                  const uint64_t rec = 4 + 16ull * (x3 + c3 * y3);
                  if (!dir.Has(rec, 16)) return Fail(error, "directory record outside its block");
                  const uint32_t off = Get32(dir.data + rec), size = Get32(dir.data + rec + 4);
                  // An unoccupied cell, as Build's placeholder records have it.
                  if (off == parcelblock::kNone || size == 0) continue;
                  if (static_cast<uint64_t>(off) + size > file.size()) return Fail(error, "parcel outside the file");
                  json p = {{"cell", {x1, y1, x2, y2, x3, y3}}};
                  const uint32_t stamp = Get32(dir.data + rec + 8), gen = Get32(dir.data + rec + 12);
                  if (stamp != PackStamp(year, month, day, hour, 0)) p["stamp"] = stamp;
                  if (gen != 10000) p["generation"] = gen;
                  if (extraOff != 0xFFFF) {
                    // The extra record has the same cell number as the main one but counts from
                    // the stored offset.
                    const uint64_t ep = extraOff + 16ull * (x3 + c3 * y3);
                    if (!dir.Has(ep, 16)) return Fail(error, "extra record outside its block");
                    json e = json::array();
                    bool any = false;
                    for (int k = 0; k < 16; ++k) {
                      e.push_back(dir.data[ep + k]);
                      any = any || dir.data[ep + k];
                    }
                    // An extra record of zeros is left out, because it looks the same as the
                    // filler Build writes for cells that have none.
                    if (any) p["extra"] = e;
                  }
                  json block;
                  if (!DumpBlock(h + off, size, flags, &block, error)) return false;
                  p["block"] = block;
                  parcels.push_back(p);
                }
              }
            }
          }
        }
      }
      level["parcels"] = parcels;
      levels.push_back(level);
    }
    if (inexact) j["inexact"] = true;
    j["levels"] = levels;
    *out = j;
    return true;
  } catch (const std::exception& e) {
    return Fail(error, std::string("dump: ") + e.what());
  }
}

// Replaces the vector's content with the whole file. An empty file yields an empty vector, which
// Dump then refuses as too short.
bool ReadFile(const std::string& nativePath, std::vector<uint8_t>* out) {
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Truncates an existing file before writing, so a failure can leave it incomplete.
bool WriteFile(const std::string& nativePath, const std::vector<uint8_t>& bytes) {
  std::ofstream o(nativePath, std::ios::binary | std::ios::trunc);
  if (!o) return false;
  o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test matters: data may still be buffered, and an error in writing it would
  // otherwise appear only in the destructor, where it goes unreported.
  return static_cast<bool>(o.flush());
}

}  // namespace vmawriter
