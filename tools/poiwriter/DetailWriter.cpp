/*
 * Turns a JSON model of places into one binary detail file. ReadPlaces checks the places and
 * encodes their detail blocks; Build then has the POI writer lay out areas and the first grid,
 * swaps that writer's data offsets for record offsets, and appends matcher, name tries, category
 * tree, records and blocks behind a zeroed header. Record offsets are computed before the sections
 * are written, because the sections store them, so Place::Size and the record loop must agree byte
 * for byte. The header is filled in last, and overrides from the model are applied to the finished
 * bytes.
 */
#include "tools/poiwriter/DetailWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "search/DetailFormat.h"
#include "tools/addresswriter/CharacterIndexWriter.h"
#include "tools/common/ByteOut.h"
#include "tools/common/JsonModel.h"
#include "tools/common/Utf16.h"
#include "tools/poiwriter/MatcherWriter.h"
#include "tools/poiwriter/PoiWriter.h"

namespace poiwriter {
namespace {

using nlohmann::json;
using zef::detail::FileHeader;
using zef::detail::KeyedEntry;
using zef::detail::PlaceItem;
using zef::detail::RecordItem;

using writermodel::Fail;
using writermodel::Failure;
using writermodel::Integer;
using writermodel::IntegerOr;

// The path names the spot in the model, such as /places/3/name, and serves only the error message.
std::u16string Utf16(const std::string& s, const std::string& path) {
  std::u16string out;
  if (!Utf8ToUtf16(s, &out)) Fail(path, "not UTF-8");
  return out;
}

// An absent key gives an empty text, while a present key of another type is an error. The limit
// counts UTF-16 units, so a character outside the basic plane uses up two; callers pass 255
// because the length is later stored in one byte.
std::u16string TextOr(const json& o, const std::string& path, const char* key, size_t maxChars) {
  auto it = o.find(key);
  if (it == o.end()) return {};
  if (!it->is_string()) Fail(path + "/" + key, "not a text");
  std::u16string t = Utf16(it->get<std::string>(), path + "/" + key);
  if (t.size() > maxChars) Fail(path + "/" + key, "over " + std::to_string(maxChars) + " characters");
  return t;
}

// Two digits make one byte, high digit first, in either letter case: "1F" gives 1 * 16 + 15 = 31.
// An empty text gives no bytes. The digit helper relies on Fail not returning, since it has no
// value to give for other characters.
std::string Hex(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, "not a hex text");
  const std::string h = v.get<std::string>();
  if (h.size() % 2 != 0) Fail(path, "odd number of hex digits");
  std::string out;
  for (size_t i = 0; i < h.size(); i += 2) {
    auto digit = [&](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      Fail(path, "not a hex digit");
    };
    out += static_cast<char>(digit(h[i]) * 16 + digit(h[i + 1]));
  }
  return out;
}

struct Out : ByteOut {
  // The length byte counts UTF-16 units, not bytes, and would lose its high bits above 255, so
  // callers must have limited the text first. An empty text is a single zero byte.
  void Text8(const std::u16string& t) {
    U8(static_cast<uint32_t>(t.size()));
    Chars(t);
  }
};

// The position in this list is the key to the header: FieldOffset uses the same order, index 5 is
// the one-byte areaNodeSize, and indexes 24 to 29 are the six block bases. Inserting a name means
// changing the offset table and those numbers too.
constexpr const char* kFields[] = {
    "version",        "date",       "areaLevel1Offset", "areaLevel2Offset", "areaLevel3Offset", "areaNodeSize",
    "areaLeafOffset", "recordGrid", "recordItems",      "matcherTrie1",     "matcherHits1",     "matcherTrie2",
    "matcherHits2",   "nameRoot1",  "namePostings1",    "nameRoot2",        "namePostings2",    "categoryTree",
    "categoryItems",  "extraTable", "extraWord",        "secondGrid",       "secondItems",      "recordBase",
    "blockA",         "blockB",     "blockC",           "blockD",           "blockE",           "blockF"};
constexpr int kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// The byte offset of a header field; areaNodeSize is the one byte-wide field.
size_t FieldOffset(int i) {
  static const size_t offsets[] = {offsetof(FileHeader, version),          offsetof(FileHeader, date),
                                   offsetof(FileHeader, areaLevel1Offset), offsetof(FileHeader, areaLevel2Offset),
                                   offsetof(FileHeader, areaLevel3Offset), offsetof(FileHeader, areaNodeSize),
                                   offsetof(FileHeader, areaLeafOffset),   offsetof(FileHeader, recordGrid),
                                   offsetof(FileHeader, recordItems),      offsetof(FileHeader, matcherTrie1),
                                   offsetof(FileHeader, matcherHits1),     offsetof(FileHeader, matcherTrie2),
                                   offsetof(FileHeader, matcherHits2),     offsetof(FileHeader, nameRoot1),
                                   offsetof(FileHeader, namePostings1),    offsetof(FileHeader, nameRoot2),
                                   offsetof(FileHeader, namePostings2),    offsetof(FileHeader, categoryTree),
                                   offsetof(FileHeader, categoryItems),    offsetof(FileHeader, extraTable),
                                   offsetof(FileHeader, extraWord),        offsetof(FileHeader, secondGrid),
                                   offsetof(FileHeader, secondItems),      offsetof(FileHeader, recordBase)};
  // The last six names share one array of 32-bit words, so blockC, index 26, lies 4 * 2 = 8 bytes
  // past the start of blockBase.
  return i < 24 ? offsets[i] : offsetof(FileHeader, blockBase) + 4 * static_cast<size_t>(i - 24);
}

// One place between parsing and writing. ReadPlaces fills the texts, position, phone, details and
// modes; Build later adds code, area, the two indexes and the offsets, which depend on the POI
// writer's result and on the places before this one.
struct Place {
  std::u16string name, address, matcherName;
  int32_t code = 0, area = 0, x = 0, y = 0;
  uint8_t kind = 0;
  // The low two bits hold the phone and details marks and the fourteen above them the area prefix
  // index, which starts out as "no prefix" so that a place without a phone still carries that
  // value.
  uint16_t flags = zef::detail::kNoPrefix << 2;
  uint16_t exchange = 0, line = 0;
  bool details = false;
  uint32_t extra = 0;
  // Encoded bytes of the blocks A to F; an unset entry means no block, whereas a set but empty one
  // still gets an offset.
  std::array<std::optional<std::string>, 6> blocks;
  // When set, these words go into the record in place of the computed block offsets. The blocks
  // themselves are still written where they would be anyway.
  std::optional<std::array<uint32_t, 6>> offsets;
  // Index modes, 0 or 1, in which the place is entered: names for the two name tries, matcherModes
  // for the matcher. Mode 0 alone is the default.
  std::vector<int> names{0}, matcherModes{0};
  uint16_t categoryIndex = 0, areaIndex = 0;
  // Counted from the start of the record part, not from the start of the file.
  uint32_t recordOffset = 0;
  std::array<uint32_t, 6> blockOffsets{};
  // Must mirror the record loop in Build, as later records are located by summing these sizes.
  // With a 4-character name, a phone, a 12-character address and details, the size is 8 + 1 + 8 +
  // 1 + 2, plus 4, plus 1 + 24, plus 28, which makes 77 bytes. The 28 are six block offsets and
  // the extra word.
  uint32_t Size() const {
    uint32_t n = 8 + 1 + 2 * static_cast<uint32_t>(name.size()) + 1 + 2;
    if (flags & zef::detail::kHasPhone) n += 4;
    n += 1 + 2 * static_cast<uint32_t>(address.size());
    if (details) n += 28;
    return n;
  }
};

// Takes either an object with the raw numbers or a text of two or three digit groups. In the
// object form the prefix is only held to 14 bits and not looked up in the prefix table, and the
// exchange is taken as already packed.
void ParsePhone(const json& v, const std::string& path, Place* p) {
  p->flags |= zef::detail::kHasPhone;
  if (v.is_object()) {
    const uint32_t prefix = static_cast<uint32_t>(IntegerOr(v, path, "prefix", zef::detail::kNoPrefix, 0, 0x3FFF));
    // Keeping the low two bits preserves the phone mark set above while the old prefix is cleared.
    p->flags = static_cast<uint16_t>((p->flags & 3) | (prefix << 2));
    p->exchange = static_cast<uint16_t>(IntegerOr(v, path, "exchange", 0, 0, 0xFFFF));
    p->line = static_cast<uint16_t>(IntegerOr(v, path, "line", 0, 0, 0xFFFF));
    return;
  }
  if (!v.is_string()) Fail(path, "not a telephone text or object");
  // Starts with one empty part, so a leading, trailing or doubled dash leaves an empty part
  // behind, which is refused below.
  std::vector<std::string> parts{""};
  for (char c : v.get<std::string>()) {
    if (c == '-') parts.emplace_back();
    else if (c >= '0' && c <= '9') parts.back() += c;
    else Fail(path, "not digits and dashes");
  }
  if (parts.size() < 2 || parts.size() > 3) Fail(path, "not [prefix-]exchange-line");
  for (const std::string& s : parts)
    if (s.empty()) Fail(path, "an empty part");
  // Stays at this value for the two-part form, exchange and line alone.
  uint32_t prefix = zef::detail::kNoPrefix;
  if (parts.size() == 3) {
    const auto* end = zef::detail::kPrefixes + zef::detail::kPrefixCount;
    // The prefix is compared as text, so its leading zero counts, and what gets stored is its
    // position in the table. Reordering the table therefore changes the meaning of stored numbers.
    const auto* found = std::find_if(zef::detail::kPrefixes, end, [&](const char* q) { return parts[0] == q; });
    if (found == end) Fail(path, "no such area prefix");
    prefix = static_cast<uint32_t>(found - zef::detail::kPrefixes);
    parts.erase(parts.begin());
  }
  const std::string& exchange = parts[0];
  if (exchange.size() > 4) Fail(path, "an exchange of more than 4 digits");
  const uint32_t number = static_cast<uint32_t>(std::stoul(exchange));
  if (number > 0x3FFF) Fail(path, "an exchange above 16383");
  // The length is tested first, so the conversion only sees up to five digits and cannot overflow.
  if (parts[1].size() > 5 || std::stoul(parts[1]) > 0xFFFF) Fail(path, "a line number above 65535");
  p->flags = static_cast<uint16_t>((p->flags & 3) | (prefix << 2));
  // The top two bits keep the digit count less one, so leading zeros of the exchange can be
  // restored. "35" becomes (1 << 14) | 35 = 16419 and "123" becomes (2 << 14) | 123 = 32891; the
  // limit of four digits comes from those two bits.
  p->exchange = static_cast<uint16_t>(((exchange.size() - 1) << 14) | number);
  p->line = static_cast<uint16_t>(std::stoul(parts[1]));
}

// Encodes one detail block, with kinds 0 to 5 standing for A to F. The order of the calls in a
// case is the byte layout of that block, so lines must not be rearranged. Missing numbers are
// written as 0 and missing texts as empty. A "hex" member replaces the whole encoding with the
// given bytes, without looking at the other members.
std::string Block(int kind, const json& b, const std::string& path) {
  if (!b.is_object()) Fail(path, "not an object");
  if (b.contains("hex")) return Hex(b["hex"], path + "/hex");
  Out o;
  auto u8 = [&](const char* key) { o.U8(static_cast<uint32_t>(IntegerOr(b, path, key, 0, 0, 255))); };
  auto u16 = [&](const char* key, int64_t fallback = 0) {
    o.U16(static_cast<uint32_t>(IntegerOr(b, path, key, fallback, 0, 0xFFFF)));
  };
  // Negative values pass through the unsigned cast as two's complement.
  auto i32 = [&](const char* key) { o.U32(static_cast<uint32_t>(IntegerOr(b, path, key, 0, INT32_MIN, INT32_MAX))); };
  auto text8 = [&](const json& v, const std::string& p) {
    if (!v.is_string()) Fail(p, "not a text");
    const std::u16string t = Utf16(v.get<std::string>(), p);
    if (t.size() > 255) Fail(p, "over 255 characters");
    o.Text8(t);
  };
  auto pairs = [&]() -> const json& {
    // Static, because the helper returns a reference and the empty list must outlive the call.
    static const json none = json::array();
    auto it = b.find("pairs");
    if (it == b.end()) return none;
    if (!it->is_array()) Fail(path + "/pairs", "not an array");
    return *it;
  };
  switch (kind) {
    case 0:
      u8("flags");
      o.U8(0);
      u16("open");
      u16("close");
      u16("holidayOpen");
      u16("holidayClose");
      break;
    case 1: {
      u16("seat");
      // The default supplies three empty texts, so the block has three length bytes even when none
      // is given.
      const json texts = b.value("texts", json::array({"", "", ""}));
      if (!texts.is_array() || texts.size() != 3) Fail(path + "/texts", "not three texts");
      for (size_t i = 0; i < 3; ++i) text8(texts[i], path + "/texts/" + std::to_string(i));
      break;
    }
    case 2:
      u16("spaces");
      u16("free");
      u16("freeMinutes");
      u16("baseMinutes");
      u16("baseFee");
      u16("extraMinutes");
      u16("extraFee");
      text8(b.value("text", json("")), path + "/text");
      break;
    case 3:
      u8("flags");
      i32("memberWeekday");
      i32("generalWeekday");
      i32("memberWeekend");
      i32("generalWeekend");
      text8(b.value("text", json("")), path + "/text");
      break;
    case 4: {
      u16("equipment");
      const json& list = pairs();
      for (size_t i = 0; i < list.size(); ++i) {
        const std::string p = path + "/pairs/" + std::to_string(i);
        if (!list[i].is_array() || list[i].size() != 2) Fail(p, "not [label, value]");
        // A label is written as a length byte first, and a zero there is the same byte as the end
        // mark below, so an empty label would cut the list short. An empty value is fine, since it
        // follows a label.
        if (list[i][0].is_string() && list[i][0].get<std::string>().empty())
          Fail(p + "/0", "an empty label ends the list");
        text8(list[i][0], p + "/0");
        text8(list[i][1], p + "/1");
      }
      // One zero byte closes the list; "end": false leaves it out. Equipment with the pairs
      // "그늘집"/"2곳" and "락커"/"" takes 2 + 7 + 5 + 5 + 1 + 1 = 21 bytes.
      if (b.value("end", true)) o.U8(0);
      break;
    }
    default: {
      if (!b.value("text", json("")).is_string()) Fail(path + "/text", "not a text");
      const std::u16string t = Utf16(b.value("text", ""), path + "/text");
      if (t.size() > 0xFFFF) Fail(path + "/text", "over 65535 characters");
      // This text has a 16-bit length, unlike the 8-bit one of the other kinds, hence the larger
      // limit. A 5-character text with one pair and the end word takes 2 + 10 + 8 + 4 = 24 bytes.
      o.U16(static_cast<uint32_t>(t.size()));
      o.Chars(t);
      const json& list = pairs();
      if (list.size() > 4) Fail(path + "/pairs", "more than four pairs");
      for (size_t i = 0; i < list.size(); ++i) {
        const std::string p = path + "/pairs/" + std::to_string(i);
        if (!list[i].is_array() || list[i].size() != 2) Fail(p, "not [kind, value]");
        // The lower bound is 1 because kind 0 marks the end of the pairs.
        o.U32(static_cast<uint32_t>(Integer(list[i][0], p + "/0", 1, UINT32_MAX)));
        o.U32(static_cast<uint32_t>(Integer(list[i][1], p + "/1", 0, UINT32_MAX)));
      }
      // Fewer than four pairs end with kind 0; four pairs are followed by one more word.
      if (b.value("end", true)) o.U32(0);
      break;
    }
  }
  return o.bytes;
}

// An absent key means mode 0 only, while an empty array means no mode at all, which keeps a place
// out of both name tries.
std::vector<int> Modes(const json& o, const std::string& path, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return {0};
  if (!it->is_array()) Fail(path + "/" + key, "not an array");
  std::vector<int> modes;
  for (size_t i = 0; i < it->size(); ++i)
    modes.push_back(static_cast<int>(Integer((*it)[i], path + "/" + key + "/" + std::to_string(i), 0, 1)));
  return modes;
}

// The result has one entry per model place in the same order. Build depends on that, as it pairs
// places[i] with model["places"][i] and with the POI writer's i-th entry. Code and area are not
// read here.
std::vector<Place> ReadPlaces(const json& model) {
  std::vector<Place> places;
  static const json none = json::array();
  const json& list = model.contains("places") ? model["places"] : none;
  if (!list.is_array()) Fail("/places", "not an array");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string path = "/places/" + std::to_string(i);
    const json& e = list[i];
    if (!e.is_object()) Fail(path, "not an object");
    Place p;
    if (!e.contains("name")) Fail(path + "/name", "missing");
    p.name = TextOr(e, path, "name", 255);
    p.address = TextOr(e, path, "address", 255);
    // Tests for the key rather than for an empty text, so an explicitly empty matcherName stays
    // empty instead of falling back to the name.
    p.matcherName = e.contains("matcherName") ? TextOr(e, path, "matcherName", 255) : p.name;
    p.kind = static_cast<uint8_t>(IntegerOr(e, path, "kind", 0, 0, 255));
    if (e.contains("at")) {
      const json& at = e["at"];
      if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number())
        Fail(path + "/at", "not [longitude, latitude]");
      // Degrees become units of 1/360000 degree, rounded to the nearest: 127.5 gives 45900000.
      // When "at" is present, "x" and "y" are ignored.
      p.x = static_cast<int32_t>(std::llround(at[0].get<double>() * 360000.0));
      p.y = static_cast<int32_t>(std::llround(at[1].get<double>() * 360000.0));
    } else {
      p.x = static_cast<int32_t>(IntegerOr(e, path, "x", 0, INT32_MIN, INT32_MAX));
      p.y = static_cast<int32_t>(IntegerOr(e, path, "y", 0, INT32_MIN, INT32_MAX));
    }
    if (e.contains("phone")) ParsePhone(e["phone"], path + "/phone", &p);
    if (e.contains("details")) {
      const json& d = e["details"];
      const std::string dp = path + "/details";
      if (!d.is_object()) Fail(dp, "not an object");
      // The presence of the object counts, not its content: an empty one still adds the six
      // offsets and the extra word to the record.
      p.details = true;
      p.flags |= zef::detail::kHasDetails;
      p.extra = static_cast<uint32_t>(IntegerOr(d, dp, "extra", 0, 0, UINT32_MAX));
      static const char* kKinds[] = {"A", "B", "C", "D", "E", "F"};
      for (int k = 0; k < 6; ++k)
        if (d.contains(kKinds[k])) p.blocks[k] = Block(k, d[kKinds[k]], dp + "/" + kKinds[k]);
      if (d.contains("offsets")) {
        const json& o = d["offsets"];
        if (!o.is_array() || o.size() != 6) Fail(dp + "/offsets", "not six offsets");
        std::array<uint32_t, 6> values{};
        for (size_t k = 0; k < 6; ++k)
          values[k] = static_cast<uint32_t>(Integer(o[k], dp + "/offsets/" + std::to_string(k), 0, UINT32_MAX));
        p.offsets = values;
      }
    }
    p.names = Modes(e, path, "names");
    p.matcherModes = Modes(e, path, "matcherModes");
    places.push_back(std::move(p));
  }
  return places;
}

// The characters a name is keyed by in the name index.
std::u16string NameKeys(const std::u16string& name) {
  // Letters are raised to upper case before the test, and anything outside digits, A to Z, Hangul
  // syllables, the leading consonants U+1100 to U+1112 and "&" is dropped, spaces included: "Cafe
  // 24" gives "CAFE24". The result may be empty, in which case Build leaves the name out of the
  // tries.
  std::u16string keys;
  for (char16_t c : name) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0x1100 && c <= 0x1112) || c == u'&')
      keys += c;
  }
  return keys;
}

// One node of the category tree while it is collected. The map keeps keys ascending, so entries
// are written in key order; only nodes at the deepest level receive items.
struct CategoryLevel {
  std::map<uint8_t, CategoryLevel> next;
  std::vector<PlaceItem> items;
};

// Writes the children of one node as an unbroken run of entries, followed by the runs of their
// descendants. Offsets count from the start of the tree part, or of the item part at the deepest
// level, and counts are numbers of entries or items. The caller writes the 16-bit root count
// first, so the root's run begins at offset 2.
void EmitCategory(const CategoryLevel& parent, int depth, Out* tree, Out* items) {
  const uint32_t at = tree->size();
  // The run is reserved before descending, since the recursion appends to the same buffer and
  // would otherwise land between siblings.
  for (size_t i = 0; i < parent.next.size(); ++i) tree->Put(KeyedEntry{});
  size_t i = 0;
  for (const auto& [key, child] : parent.next) {
    KeyedEntry e{key, 0, 0};
    if (depth < zef::detail::kCategoryDepth) {
      // Must be read before the recursive call: the child's run starts exactly at the present end
      // of the tree.
      e.offset = tree->size();
      e.count = static_cast<uint32_t>(child.next.size());
      EmitCategory(child, depth + 1, tree, items);
    } else {
      e.offset = items->size();
      e.count = static_cast<uint32_t>(child.items.size());
      for (const PlaceItem& p : child.items) items->Put(p);
    }
    tree->PutAt(at + static_cast<uint32_t>(i++ * sizeof(KeyedEntry)), e);
  }
}

// Appends without padding and returns the offset from the start of the file, which is what the
// header words store. An empty part yields a valid position that the next part shares.
uint32_t Place32(Out* file, const std::string& part) {
  const uint32_t at = file->size();
  file->bytes += part;
  return at;
}

// Copies the bytes because the offset need not be aligned. The caller must make sure that four
// bytes exist there.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void Build(const json& model, DetailFile* out) {
  if (!model.is_object()) Fail("", "the model is not an object");
  std::vector<Place> places = ReadPlaces(model);
  const json sections = model.value("sections", json::object());
  if (!sections.is_object()) Fail("/sections", "not an object");
  // A section is written unless the model switches it off, and the header words of a skipped one
  // stay 0.
  auto wanted = [&](const char* key) { return sections.value(key, true); };

  // The POI writer lays out the category name block, the areas and the first grid; the
  // places go in as its POIs, which also checks their codes and areas.
  json poiModel = json::object();
  // These keys pass through unchanged, so the POI writer is the one to judge them.
  for (const char* key : {"version", "date", "groups", "classes", "kinds", "codes"})
    if (model.contains(key)) poiModel[key] = model[key];
  json areas = json::array();
  if (model.contains("areas")) {
    if (!model["areas"].is_array()) Fail("/areas", "not an array");
    for (size_t i = 0; i < model["areas"].size(); ++i) {
      const json& a = model["areas"][i];
      if (!a.is_object() || !a.contains("code")) Fail("/areas/" + std::to_string(i) + "/code", "missing");
      // Area names are blanked for the POI writer; only the codes are handed on.
      areas.push_back({{"code", a["code"]}, {"name", ""}});
    }
  }
  poiModel["areas"] = areas;
  poiModel["pois"] = json::array();
  for (size_t i = 0; i < places.size(); ++i) {
    const json& e = model["places"][i];
    if (!e.contains("code")) Fail("/places/" + std::to_string(i) + "/code", "missing");
    if (!e.contains("area")) Fail("/places/" + std::to_string(i) + "/area", "missing");
    // Uses the parsed position, so a place given by "at" reaches the POI writer in the same units
    // as one given by "x" and "y".
    poiModel["pois"].push_back(
        {{"name", e["name"]}, {"code", e["code"]}, {"area", e["area"]}, {"x", places[i].x}, {"y", places[i].y}});
  }
  PoiFiles poi;
  std::string error;
  if (!poiwriter::Build(poiModel, &poi, &error)) {
    // The POI writer reports paths in its own model; "/pois/3/code" becomes "/places/3/code",
    // which the user of this model can find. The replacement does not contain the search text, so
    // the loop ends.
    for (size_t at = error.find("/pois/"); at != std::string::npos; at = error.find("/pois/"))
      error.replace(at, 6, "/places/");
    throw Failure{error};
  }
  const json& offsets = poi.model["offsets"];
  auto poiOffset = [&](const char* name) { return offsets.at(name).get<uint32_t>(); };

  // Record offsets (relative to Q) and the detail blocks' offsets in their regions.
  std::array<Out, 6> blockRegions;
  // Leads from the POI writer's data offset to this file's record offset, needed to translate the
  // grid entries.
  std::map<uint32_t, uint32_t> byPoiOffset;
  uint32_t recordAt = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    Place& p = places[i];
    const json& built = poi.model["pois"][i];
    p.categoryIndex = built.at("categoryIndex").get<uint16_t>();
    p.areaIndex = built.at("areaIndex").get<uint16_t>();
    p.code = built.at("code").get<int32_t>();
    p.area = built.at("area").get<int32_t>();
    // A running sum in model order; the record loop further down must write the places in that
    // same order.
    p.recordOffset = recordAt;
    recordAt += p.Size();
    byPoiOffset[built.at("dataOffset").get<uint32_t>()] = p.recordOffset;
    for (int k = 0; k < 6; ++k) {
      p.blockOffsets[k] = zef::detail::kNoBlock;
      if (!p.blocks[k]) continue;
      // Taken before the bytes are appended, so it is the block's start within the region of its
      // own kind. The first block of a kind thus has offset 0, and kNoBlock marks absence.
      p.blockOffsets[k] = blockRegions[k].size();
      blockRegions[k].bytes += *p.blocks[k];
    }
  }

  Out file;
  FileHeader h{};
  // Holds the header's room with zeros, so that parts placed after it get their final offsets. The
  // filled header overwrites it at the end.
  file.Put(h);
  h.version = static_cast<uint32_t>(IntegerOr(model, "", "version", 0x10000, 0, UINT32_MAX));
  h.date = static_cast<uint32_t>(IntegerOr(model, "", "date", 91130, 0, UINT32_MAX));
  const std::string& index = poi.index;
  // The sections of the POI index follow one another, so the start of the next serves as the end
  // of the one before; the first grid's entries end where the name nodes begin.
  const uint32_t l1 = poiOffset("areaLevel1Offset"), l2 = poiOffset("areaLevel2Offset"),
                 l3 = poiOffset("areaLevel3Offset"), leafAt = poiOffset("areaLeafOffset"),
                 gridAt = poiOffset("gridDirectoryOffset"), entriesAt = poiOffset("gridEntryOffset"),
                 entriesEnd = poiOffset("nameNodeOffset");
  // The returned position is dropped: this block sits directly behind the header and no header
  // word is set for it.
  Place32(&file, index.substr(zef::poi::kHeaderSize, l1 - zef::poi::kHeaderSize));
  h.areaNodeSize = zef::detail::kAreaNodeSize;
  h.areaLevel1Offset = Place32(&file, index.substr(l1, l2 - l1));
  h.areaLevel2Offset = Place32(&file, index.substr(l2, l3 - l2));
  // Dong nodes locate their leaves by byte offset: 6-byte leaves here.
  std::string dongs = index.substr(l3, leafAt - l3);
  for (size_t at = 0; at + sizeof(zef::poi::AreaNode) <= dongs.size(); at += sizeof(zef::poi::AreaNode)) {
    zef::poi::AreaNode n;
    std::memcpy(&n, dongs.data() + at, sizeof(n));
    // Dividing by the old leaf size gives the leaf's number, and multiplying by the new size its
    // new byte offset: leaf 5 ends up at 30. The division must come first.
    n.first = n.first / sizeof(zef::poi::AreaLeaf) * sizeof(zef::detail::AreaLeaf);
    std::memcpy(dongs.data() + at, &n, sizeof(n));
  }
  h.areaLevel3Offset = Place32(&file, dongs);
  Out leaves;
  for (size_t at = leafAt; at + sizeof(zef::poi::AreaLeaf) <= gridAt; at += sizeof(zef::poi::AreaLeaf)) {
    zef::poi::AreaLeaf leaf;
    std::memcpy(&leaf, index.data() + at, sizeof(leaf));
    leaves.Put(zef::detail::AreaLeaf{leaf.id, leaf.areaCode});
  }
  h.areaLeafOffset = Place32(&file, leaves.bytes);

  if (wanted("record")) {
    h.recordGrid = Place32(&file, index.substr(gridAt, entriesAt - gridAt));
    std::string entries = index.substr(entriesAt, entriesEnd - entriesAt);
    for (size_t at = 0; at + sizeof(RecordItem) <= entries.size(); at += sizeof(RecordItem)) {
      // Only the first word of an entry changes. Number, order and size of the entries stay as
      // they were, which is why the grid directory could be copied untouched. An offset missing
      // from the map throws.
      const uint32_t remapped = byPoiOffset.at(Word(entries, at));
      std::memcpy(entries.data() + at, &remapped, 4);
    }
    h.recordItems = Place32(&file, entries);
    if (wanted("secondGrid")) {
      // The second grid: columns, then rows naming their items directly.
      std::map<int, std::map<int, std::vector<const Place*>>> cells;
      // Sorted maps put columns and rows in ascending order, while places within a cell keep model
      // order.
      for (const Place& p : places) cells[zef::poi::GridColumn(p.x)][zef::poi::GridRow(p.y)].push_back(&p);
      Out directory, items;
      directory.U16(static_cast<uint32_t>(cells.size()));
      // The column entries come after the 16-bit count and are reserved as one block, since the
      // row entries are appended behind them.
      const uint32_t columnsAt = directory.size();
      for (size_t i = 0; i < cells.size(); ++i) directory.Put(KeyedEntry{});
      size_t ci = 0;
      for (const auto& [column, rows] : cells) {
        // The directory's size at this moment is where this column's first row entry will land, so
        // the column must be filled in before its rows are added. Row entries point into the item
        // part instead, by byte offset.
        directory.PutAt(columnsAt + static_cast<uint32_t>(ci++ * sizeof(KeyedEntry)),
                        KeyedEntry{static_cast<uint8_t>(column), directory.size(), static_cast<uint32_t>(rows.size())});
        for (const auto& [row, list] : rows) {
          directory.Put(KeyedEntry{static_cast<uint8_t>(row), items.size(), static_cast<uint32_t>(list.size())});
          for (const Place* p : list)
            items.Put(RecordItem{p->recordOffset, p->x, p->y, p->categoryIndex, p->areaIndex});
        }
      }
      h.secondGrid = Place32(&file, directory.bytes);
      h.secondItems = Place32(&file, items.bytes);
    }
  }

  if (wanted("matcher")) {
    json names = json::array();
    // Runs parallel to names, so the i-th data offset of the matcher can be matched with the i-th
    // record.
    std::vector<uint32_t> recordOf;
    for (const Place& p : places) {
      json modes = json::array();
      for (int m : p.matcherModes) modes.push_back(m);
      std::string name;
      for (char16_t c : p.matcherName) {  // back to UTF-8 for the matcher writer's model
        if (c < 0x80) {
          name += static_cast<char>(c);
        } else if (c < 0x800) {
          name += static_cast<char>(0xC0 | (c >> 6));
          name += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          // Example: U+C2E0 splits into C, 0B and 20 hexadecimal and becomes the bytes EC 8B A0.
          name += static_cast<char>(0xE0 | (c >> 12));
          name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          name += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      names.push_back({{"name", name},
                       {"x", p.x},
                       {"y", p.y},
                       {"modes", modes},
                       {"category", p.categoryIndex},
                       {"area", p.areaIndex}});
      recordOf.push_back(p.recordOffset);
    }
    json matcherModel = {{"names", names}};
    if (model.contains("tags")) matcherModel["tags"] = model["tags"];
    MatcherFiles matcher;
    if (!BuildMatcher(matcherModel, &matcher, &error)) {
      for (size_t at = error.find("/names/"); at != std::string::npos; at = error.find("/names/"))
        error.replace(at, 7, "/places/");
      throw Failure{error};
    }
    // The matcher's hits name its own data offsets: they become record offsets.
    std::map<uint32_t, uint32_t> remap;
    for (size_t i = 0; i < matcher.dataOffsets.size(); ++i) remap[matcher.dataOffsets[i]] = recordOf[i];
    // The hits of mode 0 run up to the second trie and those of mode 1 up to the end of the index.
    // Entries are 8 bytes long, and only their first word is a data offset.
    const uint32_t ends[2] = {matcher.trie[1], static_cast<uint32_t>(matcher.index.size())};
    for (int mode = 0; mode < 2; ++mode)
      for (uint32_t at = matcher.hits[mode]; at + 8 <= ends[mode]; at += 8) {
        const uint32_t record = remap.at(Word(matcher.index, at));
        std::memcpy(matcher.index.data() + at, &record, 4);
      }
    // The matcher's index goes in as one piece, so its four positions only need the base added.
    const uint32_t base = Place32(&file, matcher.index);
    h.matcherTrie1 = base + matcher.trie[0];
    h.matcherHits1 = base + matcher.hits[0];
    h.matcherTrie2 = base + matcher.trie[1];
    h.matcherHits2 = base + matcher.hits[1];
  }

  if (wanted("names")) {
    // Two tries in the character index layout; each leaf's postings are one run, the
    // runs depth-first.
    uint32_t roots[2] = {}, postingBases[2] = {};
    for (int mode = 0; mode < 2; ++mode) {
      addresswriter::CharacterIndexWriter trie(zef::detail::kNameDepth);
      for (uint32_t i = 0; i < places.size(); ++i) {
        const std::u16string keys = NameKeys(places[i].name);
        if (!keys.empty() && std::find(places[i].names.begin(), places[i].names.end(), mode) != places[i].names.end())
          trie.Add(keys.substr(0, zef::detail::kNameDepth), i);
      }
      Out postings;
      std::map<uint32_t, uint32_t> runAt;
      // Order fixes the sequence of the postings, so it has to run before Build, whose callback
      // asks for the offset of an item already placed. Offsets are relative to this mode's
      // postings part.
      for (uint32_t i : trie.Order()) {
        runAt[i] = postings.size();
        postings.Put(PlaceItem{places[i].recordOffset, places[i].categoryIndex, places[i].areaIndex});
      }
      std::string nodes;
      if (!trie.Build([&](uint32_t item) { return runAt.at(item); }, &nodes, &error)) Fail("/places", error);
      roots[mode] = Place32(&file, nodes);
      postingBases[mode] = Place32(&file, postings.bytes);
    }
    h.nameRoot1 = roots[0];
    h.namePostings1 = postingBases[0];
    h.nameRoot2 = roots[1];
    h.namePostings2 = postingBases[1];
  }

  if (wanted("category")) {
    CategoryLevel root;
    for (const Place& p : places) {
      CategoryLevel* l = &root;
      // Follows one key per level, creating nodes as needed. The area contributes its leading
      // digits: 11680107 / 1000000 = 11. Items are attached only after the last level, where
      // EmitCategory looks for them.
      for (int depth = 1; depth <= zef::detail::kCategoryDepth; ++depth)
        l = &l->next[zef::detail::CategoryKey(depth, p.code, p.area / 1000000)];
      l->items.push_back(PlaceItem{p.recordOffset, p.categoryIndex, p.areaIndex});
    }
    Out tree, items;
    tree.U16(static_cast<uint32_t>(root.next.size()));
    EmitCategory(root, 1, &tree, &items);
    h.categoryTree = Place32(&file, tree.bytes);
    h.categoryItems = Place32(&file, items.bytes);
  }

  // Unlike the sections above, this one is written only when the model names it. "value" is stored
  // in the file behind an offset, while "word" goes straight into the header.
  if (sections.contains("sixth")) {
    const json& sixth = sections["sixth"];
    if (!sixth.is_object()) Fail("/sections/sixth", "not an object");
    Out table;
    table.U32(static_cast<uint32_t>(IntegerOr(sixth, "/sections/sixth", "value", 0, 0, UINT32_MAX)));
    h.extraTable = Place32(&file, table.bytes);
    h.extraWord = static_cast<uint32_t>(IntegerOr(sixth, "/sections/sixth", "word", 0, 0, UINT32_MAX));
  }

  // The place records, then the detail blocks of each kind.
  Out records;
  // Order and widths here must match Place::Size; a field added in one place only would shift the
  // records after it away from the offsets already stored in the grids, tries and category tree.
  for (const Place& p : places) {
    records.U32(static_cast<uint32_t>(p.x));
    records.U32(static_cast<uint32_t>(p.y));
    records.Text8(p.name);
    records.U8(p.kind);
    records.U16(p.flags);
    if (p.flags & zef::detail::kHasPhone) {
      records.U16(p.exchange);
      records.U16(p.line);
    }
    records.Text8(p.address);
    if (p.details) {
      const std::array<uint32_t, 6> written = p.offsets ? *p.offsets : p.blockOffsets;
      for (uint32_t o : written) records.U32(o);
      records.U32(p.extra);
    }
  }
  h.recordBase = Place32(&file, records.bytes);
  for (int k = 0; k < 6; ++k) h.blockBase[k] = Place32(&file, blockRegions[k].bytes);
  // Only now are all the offsets known.
  file.PutAt(0, h);

  json built = model;
  // The words are read back from the finished bytes before the overrides below, so the returned
  // model shows where the parts really lie even if the model then replaces a header word.
  built["offsets"] = json::object();
  for (int i = 0; i < kFieldCount; ++i) {
    const size_t at = FieldOffset(i);
    built["offsets"][kFields[i]] =
        i == 5 ? static_cast<uint32_t>(static_cast<uint8_t>(file.bytes[at])) : Word(file.bytes, at);
  }
  for (size_t i = 0; i < places.size(); ++i) {
    const Place& p = places[i];
    json& e = built["places"][i];
    e["recordOffset"] = p.recordOffset;
    // In the returned model "at" is the record's position in the file and replaces a
    // longitude/latitude pair given under that key. The sum is made in 64 bits so it cannot wrap.
    e["at"] = uint64_t{h.recordBase} + p.recordOffset;
    e["categoryIndex"] = p.categoryIndex;
    e["areaIndex"] = p.areaIndex;
    e["blocks"] = json::array();
    // Gives the block's real position in the file, or null without one, regardless of an "offsets"
    // override in the place.
    for (int k = 0; k < 6; ++k)
      e["blocks"].push_back(p.blocks[k] ? json(uint64_t{h.blockBase[k]} + p.blockOffsets[k]) : json(nullptr));
  }

  // Overrides, in the order: header words, raw bytes, cut.
  if (model.contains("header")) {
    const json& words = model["header"];
    if (!words.is_object()) Fail("/header", "not an object");
    for (auto it = words.begin(); it != words.end(); ++it) {
      const auto* found = std::find_if(kFields, kFields + kFieldCount, [&](const char* f) { return it.key() == f; });
      if (found == kFields + kFieldCount) Fail("/header/" + it.key(), "no such header word");
      const int i = static_cast<int>(found - kFields);
      const uint32_t v = static_cast<uint32_t>(Integer(*it, "/header/" + it.key(), 0, i == 5 ? 255 : UINT32_MAX));
      // The node size is a single byte; a 4-byte copy would overwrite its neighbours.
      if (i == 5) file.bytes[FieldOffset(i)] = static_cast<char>(v);
      else std::memcpy(file.bytes.data() + FieldOffset(i), &v, 4);
    }
  }
  if (model.contains("raw")) {
    const json& raw = model["raw"];
    if (!raw.is_array()) Fail("/raw", "not an array");
    for (size_t i = 0; i < raw.size(); ++i) {
      const std::string p = "/raw/" + std::to_string(i);
      if (!raw[i].is_object() || !raw[i].contains("offset") || !raw[i].contains("hex")) Fail(p, "not {offset, hex}");
      const uint64_t at = static_cast<uint64_t>(Integer(raw[i]["offset"], p + "/offset", 0, UINT32_MAX));
      const std::string bytes = Hex(raw[i]["hex"], p + "/hex");
      // Patches may change bytes but not lengthen the file, and the sum is made in 64 bits so a
      // large offset cannot wrap past the check. Since patches follow the header words, they win
      // where both touch the same bytes.
      if (at + bytes.size() > file.bytes.size()) Fail(p, "past the end of the file");
      file.bytes.replace(static_cast<size_t>(at), bytes.size(), bytes);
    }
  }
  if (model.contains("truncate")) {
    const uint64_t size = static_cast<uint64_t>(Integer(model["truncate"], "/truncate", 0, UINT32_MAX));
    // A size at or above the present one changes nothing. Cutting comes last so that patches are
    // checked against the full length.
    if (size < file.bytes.size()) file.bytes.resize(static_cast<size_t>(size));
  }
  // The result is handed over only here, after the checks, so a failure thrown earlier leaves it
  // untouched by Build.
  out->bytes = std::move(file.bytes);
  out->model = std::move(built);
}

}  // namespace

// The array is static, so the caller must not free it; count must point to a valid int.
const char* const* DetailHeaderFieldNames(int* count) {
  *count = kFieldCount;
  return kFields;
}

// A small model that uses the six block kinds, the text and object forms of a phone, and places
// with and without details, ready to be passed to BuildDetail.
json SampleDetailModel() {
  // Positions around 신사역 (45727308, 13505868) in 1/360000 degree.
  const int32_t x = 45727308, y = 13505868;
  auto place = [](const char* name, int32_t code, int32_t area, int32_t px, int32_t py) {
    return json{{"name", name}, {"code", code}, {"area", area}, {"x", px}, {"y", py}};
  };
  json places = json::array();
  json p = place("신사커피", 40101, 11680107, x + 100, y + 100);
  p["kind"] = 1;
  p["phone"] = "02-35-0007";
  p["address"] = "서울 강남구 신사동 1";
  p["details"] = {{"extra", 9},
                  {"A", {{"flags", 0}, {"open", 900}, {"close", 2 * 1830}}},
                  {"B", {{"seat", 41}, {"texts", {"창가석", "", "단체석"}}}}};
  p["names"] = {0, 1};
  places.push_back(p);
  p = place("신사주유소", 50301, 11680107, x - 300, y + 200);
  p["phone"] = "35-0007";
  p["address"] = "서울 강남구 신사동 2";
  p["details"] = {{"C",
                   {{"spaces", 20},
                    {"free", 5},
                    {"freeMinutes", 30},
                    {"baseMinutes", 30},
                    {"baseFee", 1000},
                    {"extraMinutes", 0xFFFF},
                    {"extraFee", 1000},
                    {"text", "발렛"}}}};
  places.push_back(p);
  p = place("압구정충전소", 50310, 11680110, x + 3000, y + 7000);
  p["phone"] = "0505-1234-5678";
  p["address"] = "서울 강남구 압구정동 3";
  places.push_back(p);
  p = place("압구정급속충전", 50311, 11680110, x + 3100, y + 7100);
  p["kind"] = 2;
  p["details"] = {{"D",
                   {{"flags", 3 | (15 << 2)},
                    {"memberWeekday", 100000},
                    {"generalWeekday", 150000},
                    {"memberWeekend", 120000},
                    {"generalWeekend", 180000},
                    {"text", "예약필수"}}}};
  places.push_back(p);
  p = place("논현충전소", 50315, 11680108, x + 6000, y - 3000);
  p["phone"] = "031-123-4567";
  // The arrays are spelled out because a braced list of two-element lists that start with a text
  // would become a JSON object instead of an array of pairs.
  p["details"] = {
      {"E", {{"equipment", 15}, {"pairs", json::array({json::array({"그늘집", "2곳"}), json::array({"락커", ""})})}}}};
  places.push_back(p);
  p = place("잠원세차장", 50320, 11650106, x - 5000, y - 4000);
  p["details"] = {{"extra", 4}, {"F", {{"text", "주말 휴무"}, {"pairs", {{5, 777}}}}}};
  places.push_back(p);
  p = place("반포병원", 60301, 11650107, x - 9000, y - 9000);
  p["phone"] = "02-590-1234";
  p["details"] = json::object();  // detail offsets, all without a block
  places.push_back(p);
  p = place("한남병원", 60302, 11170131, x + 20000, y - 20000);
  // The object form carries the exchange already packed: (2 << 14) | 795 is what the text form
  // would make of the three digits "795".
  p["phone"] = {{"prefix", 0x3FFE}, {"exchange", (2 << 14) | 795}, {"line", 1234}};
  p["details"] = {
      {"A", {{"flags", 7}, {"open", 800}, {"close", 1}, {"holidayOpen", 900}, {"holidayClose", 2 * 2200 + 1}}},
      {"B", {{"seat", 1}}},
      {"D", {{"flags", 3}, {"memberWeekday", 50000}, {"memberWeekend", 70000}}}};
  places.push_back(p);
  // This name and the next agree in their first five characters and differ only in the sixth.
  places.push_back(place("신사동사거리", 40101, 11680107, x + 200, y - 100));
  places.push_back(place("신사동사거북", 40101, 11680107, x + 250, y - 150));
  p = place("가로수카페", 40101, 11680107, x + 2000, y + 1600);  // a corner of the 500 m square
  // The matcher files this place under the name of another place, while the name tries and the
  // record keep its own.
  p["matcherName"] = "신사동사거리";
  places.push_back(p);
  places.push_back(place("신사역", 50102, 11680107, x, y));
  places.push_back(place("신사역 Z출구", 50102, 11680107, x + 10, y + 10));
  p = place("서초병원", 60301, 11650107, x - 9100, y - 9100);
  // Together with the matcher modes below, this keeps the place out of mode 0 in both indexes.
  p["names"] = {1};
  p["matcherModes"] = {1};
  places.push_back(p);

  json model;
  model["version"] = 0x10000;
  model["date"] = 91130;
  model["groups"] = {{{"code", 40000}, {"name", "음식점"}, {"listed", 1}},
                     {{"code", 50000}, {"name", "교통"}, {"listed", 1}},
                     {{"code", 60000}, {"name", "생활편의"}, {"listed", 1}}};
  model["classes"] = {{{"code", 40100}, {"name", "카페"}, {"listed", 1}},
                      {{"code", 50100}, {"name", "지하철"}, {"listed", 1}},
                      {{"code", 50300}, {"name", "주유"}, {"listed", 1}},
                      {{"code", 60300}, {"name", "병원"}, {"listed", 1}}};
  model["kinds"] = {{{"code", 40101}, {"name", "커피전문점"}, {"listed", 1}},
                    {{"code", 50102}, {"name", "지하철역"}, {"listed", 1}},
                    {{"code", 50301}, {"name", "주유소"}, {"listed", 1}},
                    {{"code", 50310}, {"name", "충전소"}, {"listed", 1}},
                    {{"code", 50311}, {"name", "급속충전소"}, {"listed", 1}},
                    {{"code", 50315}, {"name", "완속충전소"}, {"listed", 0}},
                    {{"code", 50320}, {"name", "세차장"}, {"listed", 1}},
                    {{"code", 60301}, {"name", "종합병원"}, {"listed", 1}},
                    {{"code", 60302}, {"name", "병원"}, {"listed", 1}}};
  model["areas"] = {{{"code", 11680107}}, {{"code", 11680108}}, {{"code", 11680110}},
                    {{"code", 11650106}}, {{"code", 11650107}}, {{"code", 11170131}}};
  model["places"] = places;
  model["tags"] = {{{"mode", 0}, {"symbols", {20, 20, 22}}, {"tag", 7}}};
  // Switches on the optional section: 7 is stored in the file and 9 in the header.
  model["sections"] = {{"sixth", {{"value", 7}, {"word", 9}}}};
  return model;
}

// Hands Build to writermodel::Guarded along with the result and the error text. Build itself
// reports trouble only by throwing.
bool BuildDetail(const json& model, DetailFile* out, std::string* error) {
  return writermodel::Guarded(out, error, [&] { Build(model, out); });
}

}  // namespace poiwriter
