/*
 * Turns a JSON model into the byte image of an address database and saves it. BuildFile lays the
 * parts one after another behind a zeroed header: browse tree, search records, character index,
 * byte index, candidate lists, text keys and text records. The part offsets are known once
 * everything is placed, so the header is written over the reserved bytes at the end, and the
 * model's header overrides, raw patches and truncation follow in that order. A bad value leaves
 * through Fail as an exception, which Build turns into false and a message, so the helpers need no
 * error results.
 */
#include "tools/addresswriter/AddressWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "ceplat/Text.h"
#include "search/AddressFormat.h"
#include "tools/addresswriter/CharacterIndexWriter.h"
#include "tools/common/JsonModel.h"

namespace addresswriter {
namespace {

using nlohmann::json;
using namespace zef::address;

using writermodel::Fail;
using writermodel::Failure;
using writermodel::Integer;
using writermodel::IntegerOr;
using writermodel::Member;

// Checks a JSON string and returns it as UTF-16. The limit counts UTF-16 units, so a character
// outside the BMP uses two of them; "서울" is six bytes of UTF-8 but two units.
std::u16string Text(const json& value, const std::string& path, size_t maxUnits) {
  if (!value.is_string()) Fail(path, "not a text");
  const std::string utf8 = value.get<std::string>();
  std::u16string text = ceplat::FromUtf8(utf8);
  // A text that does not come back byte for byte lost something in the conversion, so it is
  // refused instead of being written altered.
  if (ceplat::ToUtf8(text) != utf8) Fail(path, "not UTF-8");
  if (text.size() > maxUnits) Fail(path, "longer than " + std::to_string(maxUnits) + " characters");
  return text;
}

std::u16string TextOr(const json& object, const std::string& path, const char* key, size_t maxUnits) {
  auto it = object.find(key);
  return it == object.end() ? std::u16string() : Text(*it, path + "/" + key, maxUnits);
}

void Put8(std::string* out, uint8_t v) { out->push_back(static_cast<char>(v)); }
// Low byte first: 0x1234 is appended as 34 12. Put32 keeps the same order.
void Put16(std::string* out, uint16_t v) {
  Put8(out, static_cast<uint8_t>(v & 0xFF));
  Put8(out, static_cast<uint8_t>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) Put8(out, static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}
void PutUnits(std::string* out, const std::u16string& text) {
  for (char16_t c : text) Put16(out, static_cast<uint16_t>(c));
}
void Patch32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Offset(size_t at, const std::string& what) {
  if (at > 0xFFFFFFFFu) Fail("", what + " lies past 32-bit offsets");
  return static_cast<uint32_t>(at);
}

// ---- the browse tree

struct TreeItem {
  // The item's place in the model. Sorting moves the items, so the path is kept to let a later
  // message name the right entry.
  std::string path;
  uint16_t id = 0;
  std::u16string name;
  std::u16string shortName;
  bool hasChildren = false;
  std::vector<TreeItem> children;
  uint32_t value1 = 0, value2 = 0;
};

// Reads one list and, through its items, the lists below it, then sorts it. The recursion ends at
// kLevels, where a "children" key is refused.
std::vector<TreeItem> ReadList(const json& list, const std::string& path, int level) {
  if (!list.is_array()) Fail(path, "not a list");
  // The number of items is stored in one byte, both in the header and in a parent's entry.
  if (list.size() > kMaxListItems) Fail(path, "more than 255 items");
  std::vector<TreeItem> items;
  for (size_t i = 0; i < list.size(); ++i) {
    const json& o = list[i];
    const std::string p = path + "/" + std::to_string(i);
    TreeItem item;
    item.path = p;
    item.id = static_cast<uint16_t>(Integer(Member(o, p, "id"), p + "/id", 0, 0xFFFF));
    item.name = Text(Member(o, p, "name"), p + "/name", kMaxNameUnits);
    if (level == 1) item.shortName = TextOr(o, p, "short", kShortNameUnits);
    auto children = o.find("children");
    if (children != o.end() && level == kLevels) Fail(p + "/children", "level-4 items have no children");
    // Levels 1 and 2 count as having children even without the key; they then get an empty list
    // and, by the check below, may not carry values.
    item.hasChildren = level <= 2 || children != o.end();
    if (children != o.end()) item.children = ReadList(*children, p + "/children", level + 1);
    auto values = o.find("values");
    if (values != o.end()) {
      if (item.hasChildren) Fail(p + "/values", "an item with children has no values");
      if (!values->is_array() || values->size() != 2) Fail(p + "/values", "not [value 1, value 2]");
      item.value1 = static_cast<uint32_t>(Integer((*values)[0], p + "/values/0", 0, 0xFFFFFFFF));
      item.value2 = static_cast<uint32_t>(Integer((*values)[1], p + "/values/1", 0, 0xFFFFFFFF));
    }
    items.push_back(std::move(item));
  }
  // Comparison is by UTF-16 code unit. Stable sorting leaves items of equal names in model order.
  std::stable_sort(items.begin(), items.end(), [](const TreeItem& a, const TreeItem& b) { return a.name < b.name; });
  // Each group must be one run: the reader's group table holds {first, count}.
  std::set<int> closed;
  // Walks the sorted items and remembers the groups already left. Groups 1, 2, 1 fail at the third
  // item because 1 was closed when 2 began; group 0, used for empty names, may recur.
  int current = -1;
  for (const TreeItem& item : items) {
    const int g = item.name.empty() ? 0 : GroupOf(item.name[0]);
    if (g == current) continue;
    if (current > 0) closed.insert(current);
    if (g > 0 && closed.count(g) != 0) Fail(item.path + "/name", "its group is not one run in code-unit order");
    current = g;
  }
  return items;
}

// Appends the list at the end of `out` and then, depth-first, its items' child lists.
// Returns the list's offset.
uint32_t EmitList(const std::vector<TreeItem>& items, int level, std::string* out) {
  // Offsets count from the start of `out`, which already holds the header, so they are file
  // offsets.
  const uint32_t at = Offset(out->size(), "a list");
  // Positions of the child offset fields, to be patched later. Pointers would not do, because
  // appending can move the string's memory.
  std::vector<size_t> childField(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    const TreeItem& item = items[i];
    Put16(out, item.id);
    Put8(out, static_cast<uint8_t>(item.name.size()));
    PutUnits(out, item.name);
    if (level == 1) {
      std::u16string s = item.shortName;
      s.resize(kShortNameUnits, 0);
      PutUnits(out, s);
    }
    // Level 3 alone allows both entry forms, so a flag tells them apart; elsewhere the level
    // decides.
    if (level == 3) Put8(out, item.hasChildren ? 1 : 0);
    if (item.hasChildren) {
      childField[i] = out->size();
      Put32(out, 0);
      Put8(out, static_cast<uint8_t>(item.children.size()));
    } else {
      Put32(out, item.value1);
      Put32(out, item.value2);
    }
  }
  // The child lists come after the whole list, so that the list's own entries lie together. An
  // empty child list takes no bytes but still gets an offset, with count 0.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].hasChildren) continue;
    Patch32(out, childField[i], EmitList(items[i].children, level + 1, out));
  }
  return at;
}

// ---- search records

struct SearchRecord {
  uint32_t id = 0;
  uint32_t area = 0;
  int32_t x = 0, y = 0;
  std::u16string name, text;
  std::string cp949;  // the name's bytes, at most 255
};

// Two spellings are accepted for the id and for the position: "path" wins over "id", and "at" wins
// over "x" and "y". The losing keys are not looked at.
SearchRecord ReadRecord(const json& o, const std::string& p) {
  SearchRecord r;
  auto path = o.find("path");
  if (path != o.end()) {
    if (!path->is_array() || path->size() != 4) Fail(p + "/path", "not four path bytes");
    // The first byte ends up highest: [1, 1, 2, 0] gives 0x01010200.
    for (size_t k = 0; k < 4; ++k)
      r.id = r.id << 8 | static_cast<uint32_t>(Integer((*path)[k], p + "/path/" + std::to_string(k), 0, 255));
  } else {
    r.id = static_cast<uint32_t>(Integer(Member(o, p, "id"), p + "/id", 0, 0xFFFFFFFF));
  }
  r.area = static_cast<uint32_t>(IntegerOr(o, p, "area", 0, 0, 0xFFFFFFFF));
  auto at = o.find("at");
  if (at != o.end()) {
    if (!at->is_array() || at->size() != 2 || !(*at)[0].is_number() || !(*at)[1].is_number())
      Fail(p + "/at", "not [longitude, latitude]");
    // Rounded, not cut, because decimal degrees are seldom exact in binary: 127.02 becomes
    // 45727200.
    r.x = static_cast<int32_t>(std::llround((*at)[0].get<double>() * 360000.0));
    r.y = static_cast<int32_t>(std::llround((*at)[1].get<double>() * 360000.0));
  } else {
    r.x = static_cast<int32_t>(IntegerOr(o, p, "x", 0, INT32_MIN, INT32_MAX));
    r.y = static_cast<int32_t>(IntegerOr(o, p, "y", 0, INT32_MIN, INT32_MAX));
  }
  r.name = Text(Member(o, p, "name"), p + "/name", kMaxNameUnits);
  r.text = TextOr(o, p, "text", kMaxNameUnits);
  // The byte index works on CP949, so the name must survive the round trip; a lossy conversion
  // would index another name.
  std::string bytes = ceplat::ToCp949(r.name);
  if (ceplat::FromCp949(bytes) != r.name) Fail(p + "/name", "has a character CP949 cannot hold");
  // The candidate text has an 8-bit length: cut on a character boundary.
  size_t keep = 0;
  // 128 Hangul syllables take 256 bytes: after 127 of them `keep` is 254, two more would pass 255,
  // and the loop stops there.
  while (keep < bytes.size()) {
    // The second byte of a pair can look like ASCII, so character boundaries are found by walking
    // from the start.
    const size_t n = static_cast<uint8_t>(bytes[keep]) >= 0x81 ? 2 : 1;
    if (keep + n > 255) break;
    keep += n;
  }
  r.cp949 = bytes.substr(0, keep);
  return r;
}

// ---- header fields by name

struct Field {
  const char* name;
  size_t offset;
  size_t size;
};
// One table serves both the header overrides and the offsets reported by BuildFile, so an entry
// added here appears in both. Sizes may not exceed 4, since the values travel as 32 bits.
constexpr Field kFields[] = {
    {"version", offsetof(Header, version), 4},
    {"date", offsetof(Header, date), 4},
    {"level1Count", offsetof(Header, level1Count), 1},
    {"level1Offset", offsetof(Header, level1Offset), 4},
    {"byteIndexRoot", offsetof(Header, byteIndexRoot), 4},
    {"candidateBase", offsetof(Header, candidateBase), 4},
    {"characterIndex", offsetof(Header, characterIndex), 4},
    {"recordBase", offsetof(Header, recordBase), 4},
    {"textCount", offsetof(Header, textCount), 4},
    {"textKeyTable", offsetof(Header, textKeyTable), 4},
};

uint32_t GetField(const std::string& bytes, const Field& f) {
  uint32_t v = 0;
  for (size_t i = 0; i < f.size; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[f.offset + i])) << (8 * i);
  return v;
}

void SetField(std::string* bytes, const Field& f, uint32_t v) {
  for (size_t i = 0; i < f.size; ++i) (*bytes)[f.offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Hex(const json& value, const std::string& path) {
  if (!value.is_string()) Fail(path, "not a hex text");
  const std::string h = value.get<std::string>();
  if (h.size() % 2 != 0) Fail(path, "odd number of hex digits");
  std::string out;
  for (size_t i = 0; i < h.size(); i += 2) {
    auto digit = [&](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      Fail(path, "not a hex text");
    };
    out.push_back(static_cast<char>(digit(h[i]) << 4 | digit(h[i + 1])));
  }
  return out;
}

// Assigns to `out` at the very end, so a model that is refused leaves it as it was.
void BuildFile(const json& model, AddressFile* out) {
  if (!model.is_object()) Fail("", "not an object");
  std::string file(kHeaderSize, '\0');
  json offsets;

  // Browse tree.
  const std::vector<TreeItem> level1 =
      model.contains("tree") ? ReadList(model["tree"], "/tree", 1) : std::vector<TreeItem>();
  const uint32_t level1Offset = EmitList(level1, 1, &file);

  // Search records, depth-first under the character index.
  std::vector<SearchRecord> records;
  if (model.contains("search")) {
    const json& list = model["search"];
    if (!list.is_array()) Fail("/search", "not a list");
    for (size_t i = 0; i < list.size(); ++i) records.push_back(ReadRecord(list[i], "/search/" + std::to_string(i)));
  }
  CharacterIndexWriter characters(kIndexDepth);
  ByteIndexWriter bytes(kIndexDepth);
  for (uint32_t i = 0; i < records.size(); ++i) {
    characters.Add(records[i].name, i);
    bytes.AddBytes(records[i].cp949, i);
  }
  const uint32_t recordBase = Offset(file.size(), "the search records");
  std::vector<uint32_t> recordOffset(records.size(), 0);
  // Records are written in trie order so that the records below an index entry form one run; the
  // index stores a count and the offset of the run's first record.
  for (uint32_t i : characters.Order()) {
    const SearchRecord& r = records[i];
    recordOffset[i] = Offset(file.size() - recordBase, "a search record");
    Put32(&file, r.id);
    Put32(&file, r.area);
    Put32(&file, static_cast<uint32_t>(r.x));
    Put32(&file, static_cast<uint32_t>(r.y));
    Put8(&file, static_cast<uint8_t>(r.name.size()));
    PutUnits(&file, r.name);
    Put8(&file, static_cast<uint8_t>(r.text.size()));
    PutUnits(&file, r.text);
  }
  std::string index, error;
  const uint32_t characterIndex = Offset(file.size(), "the character index");
  if (!characters.Build([&](uint32_t item) { return recordOffset[item]; }, &index, &error)) Fail("/search", error);
  file += index;

  // Byte index, then its candidate lists depth-first.
  std::string candidates;
  std::vector<uint32_t> candidateOffset(records.size(), 0);
  // The candidates get a buffer of their own because they lie behind the byte index, which needs
  // their offsets first. An entry is a record offset, a length byte and the name's bytes: "가"
  // takes 4 + 1 + 2 bytes.
  for (uint32_t i : bytes.Order()) {
    candidateOffset[i] = Offset(candidates.size(), "a candidate list");
    Put32(&candidates, recordOffset[i]);
    Put8(&candidates, static_cast<uint8_t>(records[i].cp949.size()));
    candidates += records[i].cp949;
  }
  const uint32_t byteIndexRoot = Offset(file.size(), "the byte index");
  if (!bytes.Build([&](uint32_t item) { return candidateOffset[item]; }, &index, &error)) Fail("/search", error);
  file += index;
  const uint32_t candidateBase = Offset(file.size(), "the candidate lists");
  file += candidates;

  // Text records, ascending by key.
  struct TextEntry {
    uint32_t key;
    std::u16string a, b;
    uint32_t extra1, extra2;
    uint8_t extra3;
  };
  std::vector<TextEntry> texts;
  if (model.contains("texts")) {
    const json& list = model["texts"];
    if (!list.is_array()) Fail("/texts", "not a list");
    std::set<uint32_t> keys;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string p = "/texts/" + std::to_string(i);
      const json& o = list[i];
      TextEntry t{};
      t.key = static_cast<uint32_t>(Integer(Member(o, p, "key"), p + "/key", 0, 0xFFFFFFFF));
      if (!keys.insert(t.key).second) Fail(p + "/key", "given twice");
      t.a = TextOr(o, p, "a", kTextUnits);
      t.b = TextOr(o, p, "b", kTextUnits);
      auto extra = o.find("extra");
      if (extra != o.end()) {
        if (!extra->is_array() || extra->size() != 3) Fail(p + "/extra", "not [value, value, byte]");
        t.extra1 = static_cast<uint32_t>(Integer((*extra)[0], p + "/extra/0", 0, 0xFFFFFFFF));
        t.extra2 = static_cast<uint32_t>(Integer((*extra)[1], p + "/extra/1", 0, 0xFFFFFFFF));
        t.extra3 = static_cast<uint8_t>(Integer((*extra)[2], p + "/extra/2", 0, 255));
      }
      texts.push_back(std::move(t));
    }
  }
  // Keys are unique, so the order is fully determined. Table and records are written in the same
  // order: the n-th key belongs to the n-th record.
  std::sort(texts.begin(), texts.end(), [](const TextEntry& a, const TextEntry& b) { return a.key < b.key; });
  const uint32_t textKeyTable = Offset(file.size(), "the text key table");
  for (const TextEntry& t : texts) Put32(&file, t.key);
  for (const TextEntry& t : texts) {
    TextRecord r;
    // Clears the units behind shorter texts and any padding, so no stray memory reaches the file.
    // The struct is appended as it lies in memory, which makes its layout the file's layout.
    std::memset(&r, 0, sizeof(r));
    r.key = t.key;
    std::memcpy(reinterpret_cast<char*>(&r) + offsetof(TextRecord, textA), t.a.data(), t.a.size() * 2);
    std::memcpy(reinterpret_cast<char*>(&r) + offsetof(TextRecord, textB), t.b.data(), t.b.size() * 2);
    r.extra1 = t.extra1;
    r.extra2 = t.extra2;
    r.extra3 = t.extra3;
    file.append(reinterpret_cast<const char*>(&r), sizeof(r));
  }

  Header h{};
  h.version = static_cast<uint32_t>(IntegerOr(model, "", "version", 0x10000, 0, 0xFFFFFFFF));
  h.date = static_cast<uint32_t>(IntegerOr(model, "", "date", 91130, 0, 0xFFFFFFFF));
  h.level1Count = static_cast<uint8_t>(level1.size());
  h.level1Offset = level1Offset;
  h.byteIndexRoot = byteIndexRoot;
  h.candidateBase = candidateBase;
  h.characterIndex = characterIndex;
  h.recordBase = recordBase;
  h.textCount = static_cast<uint32_t>(texts.size());
  h.textKeyTable = textKeyTable;
  // Replaces the zero bytes reserved at the start; nothing moves, so the offsets gathered so far
  // stay valid.
  std::memcpy(file.data(), &h, sizeof(h));

  // Overrides change the stored field alone: a textCount of 9 adds or removes no text record.
  if (model.contains("header")) {
    const json& fields = model["header"];
    if (!fields.is_object()) Fail("/header", "not an object");
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const Field* f = std::find_if(std::begin(kFields), std::end(kFields),
                                    [&](const Field& field) { return it.key() == field.name; });
      if (f == std::end(kFields)) Fail("/header/" + it.key(), "no such header field");
      const int64_t high = f->size == 1 ? 0xFF : 0xFFFFFFFF;
      SetField(&file, *f, static_cast<uint32_t>(Integer(it.value(), "/header/" + it.key(), 0, high)));
    }
  }
  // Read back from the bytes after the overrides but before the raw patches, so a patch inside the
  // header does not show in the report.
  for (const Field& f : kFields) offsets[f.name] = GetField(file, f);

  // Patches run in list order, and a later one may overwrite an earlier one. They replace bytes
  // and never change the file's length.
  if (model.contains("raw")) {
    const json& raw = model["raw"];
    if (!raw.is_array()) Fail("/raw", "not a list");
    for (size_t i = 0; i < raw.size(); ++i) {
      const std::string p = "/raw/" + std::to_string(i);
      // 64 bits keep the sum with the patch length below from wrapping.
      const uint64_t at = static_cast<uint64_t>(Integer(Member(raw[i], p, "offset"), p + "/offset", 0, 0xFFFFFFFF));
      const std::string patch = Hex(Member(raw[i], p, "hex"), p + "/hex");
      if (at + patch.size() > file.size()) Fail(p, "past the end of the file");
      file.replace(static_cast<size_t>(at), patch.size(), patch);
    }
  }
  // Can shorten the file but not extend it. Coming last, it lets the patches address bytes that
  // are then cut off.
  if (model.contains("truncate")) {
    const int64_t size = Integer(model["truncate"], "/truncate", 0, static_cast<int64_t>(file.size()));
    file.resize(static_cast<size_t>(size));
  }

  out->bytes = std::move(file);
  out->model = json::object();
  out->model["offsets"] = offsets;
  out->model["records"] = recordOffset;
}

}  // namespace

// `error` may be null. Other standard exceptions, such as those of the JSON library, are reported
// with their own text.
bool Build(const json& model, AddressFile* out, std::string* error) {
  try {
    BuildFile(model, out);
    return true;
  } catch (const Failure& f) {
    if (error != nullptr) *error = f.message;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
  }
  return false;
}

bool SaveFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace addresswriter
