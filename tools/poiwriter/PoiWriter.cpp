/*
 * Builds a POI index file and its data file from a JSON model, and generates pseudo-random models
 * to feed it. Read checks the JSON into a Model whose POIs refer to codes and areas by position.
 * The inner Build then fixes the data offsets, which grid, trie and category entries embed, writes
 * the index parts into buffers of their own and joins them with Place, whose results fill the
 * header. The header is therefore written over a placeholder at the end. BuildFiles reaches the
 * same Build from a stream, keeping the POIs packed until their codes and areas are known.
 */
#include "tools/poiwriter/PoiWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "search/PoiFormat.h"
#include "tools/common/ByteOut.h"
#include "tools/common/JsonModel.h"
#include "tools/common/Utf16.h"

namespace poiwriter {
namespace {

using nlohmann::json;
using namespace zef::poi;

using writermodel::Fail;
using writermodel::Failure;
using writermodel::Integer;
using writermodel::IntegerOr;
using writermodel::Member;

std::u16string Utf16(const std::string& s, const std::string& path) {
  std::u16string out;
  if (!Utf8ToUtf16(s, &out)) Fail(path, "not UTF-8");
  return out;
}

// ---- model access with paths

std::u16string Text(const json& value, const std::string& path, size_t maxChars) {
  if (!value.is_string()) Fail(path, "not a text");
  std::u16string t = Utf16(value.get<std::string>(), path);
  // The limit counts UTF-16 units, so a character outside the basic plane counts as two.
  if (t.size() > maxChars) Fail(path, "over " + std::to_string(maxChars) + " characters");
  return t;
}

// A missing key yields a shared empty array, so callers can loop without a check. Otherwise the
// reference points into the model and lives only as long as it does.
const json& Array(const json& object, const std::string& path, const char* key) {
  static const json empty = json::array();
  auto it = object.find(key);
  if (it == object.end()) return empty;
  if (!it->is_array()) Fail(path + "/" + key, "not an array");
  return *it;
}

// A point given as "x"/"y" (1/360000 degree) or "at": [longitude, latitude] in degrees.
void Point(const json& object, const std::string& path, int32_t* x, int32_t* y) {
  auto at = object.find("at");
  if (at != object.end()) {
    // Degrees win over "x"/"y" when both are given, and are rounded to the nearest unit rather
    // than cut: 127.0203 * 360000 gives 45727308 even if the product falls a hair short.
    if (!at->is_array() || at->size() != 2 || !(*at)[0].is_number() || !(*at)[1].is_number())
      Fail(path + "/at", "not [longitude, latitude]");
    *x = static_cast<int32_t>(std::llround((*at)[0].get<double>() * 360000.0));
    *y = static_cast<int32_t>(std::llround((*at)[1].get<double>() * 360000.0));
    return;
  }
  *x = static_cast<int32_t>(Integer(Member(object, path, "x"), path + "/x", INT32_MIN, INT32_MAX));
  *y = static_cast<int32_t>(Integer(Member(object, path, "y"), path + "/y", INT32_MIN, INT32_MAX));
}

// ---- byte output

struct Out : ByteOut {
  void Padded(const std::u16string& t, size_t chars) {
    // A text longer than the field would be cut here without a message; the limits passed to Text
    // when the model is read keep that from happening.
    for (size_t i = 0; i < chars; ++i) U16(i < t.size() ? t[i] : 0);
  }
};

// ---- the model in memory

struct NamedCode {
  // An entry of the groups, classes or kinds. The listed byte is copied to the file as given and
  // defaults to 1.
  int32_t code;
  uint8_t listed;
  std::u16string name;
};

// After Read has sorted the leaves, a leaf's position is the areaIndex that POIs store.
struct Leaf {
  int32_t code;
  std::u16string name;
};

struct PointItem {
  int32_t x, y;
  std::u16string name;
};

// A checked POI with its code and area already resolved to positions. dataOffset stays 0 until
// Build assigns it, so Hit() gives a usable entry only after that step.
struct Poi {
  std::u16string name;
  int32_t code = 0;
  int32_t x = 0, y = 0;
  // kNoPhone in phoneArea marks a POI without a telephone; exchange and line are then left out of
  // its record.
  uint16_t phoneArea = kNoPhone, phoneExchange = 0, phoneLine = 0;
  uint8_t landKind = kLandNone;
  // The number of bytes each land number takes in the record, 0 to 3; it may be wider than the
  // value needs.
  int mainBytes = 0, subBytes = 0;
  uint32_t landMain = 0, landSub = 0;
  uint8_t detail = 0;
  std::vector<uint32_t> children;
  std::vector<PointItem> points;
  uint16_t categoryIndex = 0, areaIndex = 0;
  int32_t areaCode = 0;
  uint32_t dataOffset = 0;
  HitEntry Hit() const { return HitEntry{dataOffset, categoryIndex, areaIndex}; }
};

// The fewest bytes that hold v: 0 needs none, 255 one, 256 two and 70000 three. The callers limit
// v to 0xFFFFFF, so three is enough.
int BytesFor(uint32_t v) { return v == 0 ? 0 : v < 0x100 ? 1 : v < 0x10000 ? 2 : 3; }

// Splits the text at its two dashes and reads each part as a number, so leading zeros are lost:
// "02-35-0007" becomes 2, 35 and 7.
void ParsePhone(const json& value, const std::string& path, Poi* poi) {
  if (!value.is_string()) Fail(path, "not a text");
  const std::string s = value.get<std::string>();
  uint32_t part[3] = {0, 0, 0};
  int n = 0;
  // Tells whether the current part has a digit yet; a dash is accepted only after one, so "02--7"
  // and "-35-7" are refused.
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      part[n] = part[n] * 10 + static_cast<uint32_t>(c - '0');
      // Checking after each digit also keeps the next step from overflowing, since 65534 * 10 + 9
      // fits easily in 32 bits.
      if (part[n] > 0xFFFE) Fail(path, "a part over 65534");
      digit = true;
    } else if (c == '-' && digit && n < 2) {
      ++n;
      digit = false;
    } else {
      Fail(path, "not area-exchange-line");
    }
  }
  if (n != 2 || !digit) Fail(path, "not area-exchange-line");
  poi->phoneArea = static_cast<uint16_t>(part[0]);  // "02" is 2: the area number without its 0
  poi->phoneExchange = static_cast<uint16_t>(part[1]);
  poi->phoneLine = static_cast<uint16_t>(part[2]);
}

// The checked model in memory. POIs hold positions in codes and leaves, so neither list may change
// once the first POI has been read.
struct Model {
  uint32_t version = 0x10000, date = 91130;
  std::vector<NamedCode> groups, classes, kinds;
  std::vector<int32_t> codes;
  std::vector<std::pair<std::u16string, int32_t>> dictionary;
  std::vector<Leaf> leaves;  // sorted by code
  std::vector<Poi> pois;
};

// Appends the entries in model order. The callers' maxCount follows the width of the count that
// WriteCategoryBlock writes: 255 for the one-byte counts of groups and classes, 65535 for the
// two-byte count of kinds.
void ReadNamed(const json& model, const char* key, size_t maxChars, size_t maxCount, std::vector<NamedCode>* out) {
  const std::string base = std::string("/") + key;
  const json& list = Array(model, "", key);
  if (list.size() > maxCount) Fail(base, "more than " + std::to_string(maxCount) + " entries");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string p = base + "/" + std::to_string(i);
    const json& e = list[i];
    NamedCode n;
    n.code = static_cast<int32_t>(Integer(Member(e, p, "code"), p + "/code", 0, 999999));
    n.listed = static_cast<uint8_t>(IntegerOr(e, p, "listed", 1, 0, 255));
    n.name = Text(Member(e, p, "name"), p + "/name", maxChars);
    out->push_back(n);
  }
}

// The POI at /pois/i of a model of `count` POIs, checked against the model's codes and
// areas.
Poi ReadPoi(const json& e, size_t i, size_t count, const Model& m) {
  const std::string p = "/pois/" + std::to_string(i);
  Poi poi;
  poi.name = Text(Member(e, p, "name"), p + "/name", kMaxTextChars);
  poi.code = static_cast<int32_t>(Integer(Member(e, p, "code"), p + "/code", 0, 999999));
  // The first match wins, so a code listed twice resolves to its earlier position.
  auto c = std::find(m.codes.begin(), m.codes.end(), poi.code);
  if (c == m.codes.end()) Fail(p + "/code", "not in the code list");
  poi.categoryIndex = static_cast<uint16_t>(c - m.codes.begin());
  poi.areaCode = static_cast<int32_t>(Integer(Member(e, p, "area"), p + "/area", 0, 99999999));
  // The binary search relies on the leaves being sorted by code, which Read does before it reads a
  // POI. It returns the first leaf not below the code, hence the test for equality.
  auto a = std::lower_bound(m.leaves.begin(), m.leaves.end(), poi.areaCode,
                            [](const Leaf& l, int32_t code) { return l.code < code; });
  if (a == m.leaves.end() || a->code != poi.areaCode) Fail(p + "/area", "not an area of the model");
  poi.areaIndex = static_cast<uint16_t>(a - m.leaves.begin());
  Point(e, p, &poi.x, &poi.y);
  if (e.contains("phone")) ParsePhone(e["phone"], p + "/phone", &poi);
  if (e.contains("land")) {
    const json& land = e["land"];
    const std::string lp = p + "/land";
    if (!land.is_object()) Fail(lp, "not an object");
    poi.landKind = static_cast<uint8_t>(IntegerOr(land, lp, "kind", 0, 0, 3));
    poi.landMain = static_cast<uint32_t>(IntegerOr(land, lp, "main", 0, 0, 0xFFFFFF));
    poi.landSub = static_cast<uint32_t>(IntegerOr(land, lp, "sub", 0, 0, 0xFFFFFF));
    // A model may ask for more bytes than the value needs but not fewer: main 300 needs two, so 3
    // is accepted and 1 is refused below.
    poi.mainBytes = static_cast<int>(IntegerOr(land, lp, "mainBytes", BytesFor(poi.landMain), 0, 3));
    poi.subBytes = static_cast<int>(IntegerOr(land, lp, "subBytes", BytesFor(poi.landSub), 0, 3));
    if (poi.mainBytes < BytesFor(poi.landMain)) Fail(lp + "/mainBytes", "too few for main");
    if (poi.subBytes < BytesFor(poi.landSub)) Fail(lp + "/subBytes", "too few for sub");
  }
  poi.detail = static_cast<uint8_t>(IntegerOr(e, p, "detail", 0, 0, 255));
  const json& children = Array(e, p, "children");
  // The record stores the numbers of children and of points in one byte each.
  if (children.size() > 255) Fail(p + "/children", "more than 255 entries");
  // Children are positions in the model's POI list. They are checked against the total count
  // rather than the POIs read so far, so a child may come later in the list than its parent.
  for (size_t k = 0; k < children.size(); ++k)
    poi.children.push_back(static_cast<uint32_t>(
        Integer(children[k], p + "/children/" + std::to_string(k), 0, static_cast<int64_t>(count) - 1)));
  const json& points = Array(e, p, "points");
  if (points.size() > 255) Fail(p + "/points", "more than 255 entries");
  for (size_t k = 0; k < points.size(); ++k) {
    const std::string pp = p + "/points/" + std::to_string(k);
    PointItem item;
    Point(points[k], pp, &item.x, &item.y);
    item.name = Text(Member(points[k], pp, "name"), pp + "/name", kMaxTextChars);
    poi.points.push_back(item);
  }
  return poi;
}

// The order of the steps matters: codes and sorted areas must be complete before the POIs, because
// ReadPoi looks both up.
Model Read(const json& j) {
  if (!j.is_object()) Fail("", "the model is not an object");
  Model m;
  m.version = static_cast<uint32_t>(IntegerOr(j, "", "version", m.version, 0, UINT32_MAX));
  m.date = static_cast<uint32_t>(IntegerOr(j, "", "date", m.date, 0, UINT32_MAX));
  ReadNamed(j, "groups", kGroupNameChars, 255, &m.groups);
  ReadNamed(j, "classes", kClassNameChars, 255, &m.classes);
  ReadNamed(j, "kinds", kMaxTextChars, 65535, &m.kinds);
  // Without a "codes" list each kind's code is taken in the order of the kinds, so a POI's
  // categoryIndex is then also the position of its kind.
  if (j.contains("codes")) {
    const json& codes = Array(j, "", "codes");
    if (codes.size() > 65535) Fail("/codes", "more than 65535 entries");
    for (size_t i = 0; i < codes.size(); ++i)
      m.codes.push_back(static_cast<int32_t>(Integer(codes[i], "/codes/" + std::to_string(i), 0, 999999)));
  } else {
    for (const NamedCode& k : m.kinds) m.codes.push_back(k.code);
  }
  const json& dict = Array(j, "", "dictionary");
  if (dict.size() > 65535) Fail("/dictionary", "more than 65535 entries");
  for (size_t i = 0; i < dict.size(); ++i) {
    const std::string p = "/dictionary/" + std::to_string(i);
    m.dictionary.emplace_back(Text(Member(dict[i], p, "name"), p + "/name", kDictionaryNameChars),
                              static_cast<int32_t>(Integer(Member(dict[i], p, "code"), p + "/code", 0, 999999)));
  }
  // Names are ordered by UTF-16 unit, and the stable sort keeps entries of equal name in model
  // order.
  std::stable_sort(m.dictionary.begin(), m.dictionary.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  const json& areas = Array(j, "", "areas");
  if (areas.size() > 65535) Fail("/areas", "more than 65535 entries");
  // Codes must be unique because a POI names its area by code and the lookup has to give one
  // position.
  std::set<int32_t> seen;
  for (size_t i = 0; i < areas.size(); ++i) {
    const std::string p = "/areas/" + std::to_string(i);
    Leaf leaf;
    leaf.code = static_cast<int32_t>(Integer(Member(areas[i], p, "code"), p + "/code", 1000000, 99999999));
    leaf.name = Text(Member(areas[i], p, "name"), p + "/name", kAreaNameChars);
    if (!seen.insert(leaf.code).second) Fail(p + "/code", "listed twice");
    m.leaves.push_back(leaf);
  }
  // Sorting serves both the binary search in ReadPoi and WriteAreas, which needs the leaves of one
  // area to be neighbours.
  std::sort(m.leaves.begin(), m.leaves.end(), [](const Leaf& a, const Leaf& b) { return a.code < b.code; });

  const json& pois = Array(j, "", "pois");
  // ReadPoi uses the codes and leaves of m but not its POIs, so it can run while the list is still
  // growing.
  for (size_t i = 0; i < pois.size(); ++i) m.pois.push_back(ReadPoi(pois[i], i, pois.size(), m));
  return m;
}

// ---- name keys

bool IsSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// The characters a name is searched by: digits, A-Z, syllables, initial consonants, "&".
std::u16string Keys(const std::u16string& text) {
  // Other characters are skipped and do not end the name, unlike in MatcherSymbols: "GS25 신사점"
  // gives "GS25신사점", and small letters vanish.
  std::u16string out;
  for (char16_t c : text)
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || IsSyllable(c) || (c >= 0x1100 && c <= 0x1112) ||
        c == u'&')
      out += c;
  return out;
}

// Each initial covers 588 syllables in a row, 21 vowels times 28 finals: 신 (U+C2E0) is 5856 past
// U+AC00, 5856 / 588 = 9, so it becomes U+1109. Digits, letters, "&" and bare initials stay as
// they are.
char16_t Skeleton(char16_t c) { return IsSyllable(c) ? static_cast<char16_t>(0x1100 + (c - 0xAC00) / 588) : c; }

using Path = std::array<char16_t, kTrieDepth>;

// Names of fewer than five keys continue with key 0 down to the fifth level.
Path PathOf(const std::u16string& keys) {
  // The braces zero the array, which supplies the padding: "CU" becomes C, U, 0, 0, 0.
  Path p{};
  for (int i = 0; i < kTrieDepth && i < static_cast<int>(keys.size()); ++i) p[i] = keys[i];
  return p;
}

// ---- tries over names

struct TrieNode {
  // hitCount counts the hits in the whole subtree, not just the node's own. The map keeps the keys
  // ascending, which fixes the order of the written nodes.
  uint32_t hitCount = 0;
  std::map<char16_t, std::unique_ptr<TrieNode>> children;
  std::vector<HitEntry> hits;  // level 5
};

struct NodeRecord {  // a written node of the whole-name trie, by its prefix
  std::u16string prefix;
  NameNode node;
};

// Children, hits and nodes are laid out depth-first with keys ascending, so the hits of
// a node are one run that starts at its first deepest descendant's hits.
struct TrieWriter {
  Out nodes, hits;
  // Every written node by depth, kept only when asked (the whole-name trie's, which the
  // consonant trie's details are made of).
  bool keepRecords = false;
  // Indexed by depth from 1, so entry 0 stays empty.
  std::vector<std::vector<NodeRecord>> byDepth = std::vector<std::vector<NodeRecord>>(kTrieDepth + 1);

  void Emit(const TrieNode& root) {
    // Node offsets count from this 16-bit number, so the first list starts at 2.
    nodes.U16(static_cast<uint32_t>(root.children.size()));
    EmitList(root, 1, u"");
  }
  void EmitList(const TrieNode& parent, int depth, const std::u16string& prefix) {
    // The slots of all siblings are reserved first, since the recursion appends their descendants
    // to the same buffer and the siblings must stay side by side.
    uint32_t at = nodes.size();
    for (size_t i = 0; i < parent.children.size(); ++i) nodes.Put(NameNode{});
    size_t i = 0;
    for (const auto& [ch, child] : parent.children) {
      NameNode n{ch, child->hitCount, 0, 0};
      std::u16string path = prefix + ch;
      if (depth < kTrieDepth) {
        n.offset = nodes.size();
        n.childCount = static_cast<uint32_t>(child->children.size());
        EmitList(*child, depth + 1, path);
      } else {
        // At the last level the offset points into hits instead of nodes. childCount stays 0
        // there, and hitCount tells how many entries the run has.
        n.offset = hits.size();
        for (const HitEntry& h : child->hits) hits.Put(h);
      }
      nodes.PutAt(at + static_cast<uint32_t>(i * sizeof(NameNode)), n);
      // Recorded after its offset is filled in, because the consonant trie's details copy the node
      // as it stands. Children are recorded before their parent, but each depth's list stays in
      // key order.
      if (keepRecords) byDepth[depth].push_back({path, n});
      ++i;
    }
  }
};

// Walks or creates the five nodes of the path and counts the hit on each, so an inner node's count
// equals the length of the run of hits below it. Adding the same hit twice lists it twice.
void AddToTrie(TrieNode* root, const Path& path, const HitEntry& hit) {
  TrieNode* node = root;
  for (int d = 0; d < kTrieDepth; ++d) {
    auto& slot = node->children[path[d]];
    if (!slot) slot = std::make_unique<TrieNode>();
    node = slot.get();
    ++node->hitCount;
  }
  node->hits.push_back(hit);
}

// The initial-consonant trie: real keys only; short skeletons end above level 5.
struct ConsonantNode {
  // The number of names whose first keys have these initials, including those that end at this
  // node.
  uint32_t count = 0;
  std::map<char16_t, std::unique_ptr<ConsonantNode>> children;
};

struct ConsonantWriter {
  Out nodes, details;
  const std::vector<std::vector<NodeRecord>>* wholeName = nullptr;

  // The first level gets no entry with character 0, since an empty prefix would match no
  // whole-name node.
  void Emit(const ConsonantNode& root) {
    nodes.U16(static_cast<uint32_t>(root.children.size()));
    std::vector<std::pair<char16_t, const ConsonantNode*>> list;
    for (const auto& [ch, child] : root.children) list.emplace_back(ch, child.get());
    EmitList(list, 1, u"");
  }

  // Every entry of levels 1-4 lists first its own prefix (character 0), then its keys.
  void EmitList(const std::vector<std::pair<char16_t, const ConsonantNode*>>& list, int depth,
                const std::u16string& keys) {
    uint32_t at = nodes.size();
    for (size_t i = 0; i < list.size(); ++i) nodes.Put(NameNode{});
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& [ch, node] = list[i];
      // An entry with character 0 stands for the prefix itself and adds nothing to the path.
      std::u16string path = ch != 0 ? keys + ch : keys;
      NameNode n{ch, node->count, 0, 0};
      if (depth < kTrieDepth) {
        // A real key's list holds the same node again under 0, then its children; a 0 entry's list
        // holds just the next 0, so a prefix runs down as a single chain to level five. For the
        // lone initial of 신, the chain 0, 0, 0, 0 ends in the details of all one-character
        // prefixes with that initial.
        std::vector<std::pair<char16_t, const ConsonantNode*>> next;
        next.emplace_back(0, node);
        if (ch != 0)
          for (const auto& [c, child] : node->children) next.emplace_back(c, child.get());
        n.offset = nodes.size();
        n.childCount = static_cast<uint32_t>(next.size());
        EmitList(next, depth + 1, path);
      } else {
        n.offset = details.size();
        // Here childCount is the number of detail nodes, while at the upper levels it is the
        // number of entries in the next list.
        n.childCount = EmitDetails(path);
      }
      nodes.PutAt(at + static_cast<uint32_t>(i * sizeof(NameNode)), n);
    }
  }

  // The whole-name nodes of depth k whose characters have these k keys as initials, in
  // the order of the whole-name trie, stably sorted by their last character.
  uint32_t EmitDetails(const std::u16string& keys) {
    const size_t k = keys.size();
    if (k == 0 || k > static_cast<size_t>(kTrieDepth)) return 0;
    // The index is made at the first leaf that needs it. The whole-name trie must have been
    // emitted with keepRecords set by then, or there is nothing to index.
    if (bySkeleton.empty()) IndexWholeNames();
    const auto it = bySkeleton[k].find(keys);
    if (it == bySkeleton[k].end()) return 0;
    std::vector<NameNode> found = it->second;
    std::stable_sort(found.begin(), found.end(),
                     [](const NameNode& a, const NameNode& b) { return a.character < b.character; });
    // The details are plain copies of whole-name nodes, so their offsets still refer to the
    // whole-name trie's nodes, or to its hits when the prefix has five characters.
    for (const NameNode& n : found) details.Put(n);
    return static_cast<uint32_t>(found.size());
  }

  // The whole-name nodes of each depth k by the initials of their k characters (a
  // prefix with a character 0 has none), each list in the trie's order: one pass over
  // the nodes instead of one per leaf of this trie.
  void IndexWholeNames() {
    bySkeleton.resize(kTrieDepth + 1);
    for (size_t k = 1; k <= static_cast<size_t>(kTrieDepth) && k < wholeName->size(); ++k) {
      for (const NodeRecord& r : (*wholeName)[k]) {
        std::u16string initials(k, 0);
        // A prefix that reaches into the padding, such as C, U, 0, is left out: the same name is
        // already found by its real prefix at a smaller depth.
        bool real = true;
        for (size_t i = 0; i < k && real; ++i) {
          real = r.prefix[i] != 0;
          initials[i] = Skeleton(r.prefix[i]);
        }
        if (real) bySkeleton[k][initials].push_back(r.node);
      }
    }
  }

  std::vector<std::unordered_map<std::u16string, std::vector<NameNode>>> bySkeleton;
};

// ---- the files

const char* const kHeaderFields[] = {
    "version",
    "date",
    "areaLevel1Offset",
    "areaLevel2Offset",
    "areaLevel3Offset",
    "areaNodeSize",
    "areaLeafOffset",
    "gridDirectoryOffset",
    "gridEntryOffset",
    "nameNodeOffset",
    "nameHitOffset",
    "wordNodeOffset",
    "wordHitOffset",
    "consonantTrieOffset",
    "consonantDetailOffset",
    "reserved59",
    "reserved63",
    "categoryTrieOffset",
    "categoryHitOffset",
    "dataBaseOffset",
    "singleCharTableOffset",
    "categoryDictionaryOffset",
    "reserved87",
    "reserved91",
    "childListOffset",
    "pointListOffset",
};
constexpr int kHeaderFieldCount = sizeof(kHeaderFields) / sizeof(kHeaderFields[0]);

// The header field of that name; areaNodeSize is the one byte-wide field.
void* HeaderField(IndexHeader* h, const std::string& name, bool* isByte) {
  *isByte = name == "areaNodeSize";
  if (*isByte) return &h->areaNodeSize;
  // The pointers run in step with kHeaderFields, with a null in the place of the byte-wide
  // areaNodeSize handled above. A new field has to go into both lists at the same position, or
  // names would reach the wrong word.
  uint32_t* words[] = {&h->version,
                       &h->date,
                       &h->areaLevel1Offset,
                       &h->areaLevel2Offset,
                       &h->areaLevel3Offset,
                       nullptr,
                       &h->areaLeafOffset,
                       &h->gridDirectoryOffset,
                       &h->gridEntryOffset,
                       &h->nameNodeOffset,
                       &h->nameHitOffset,
                       &h->wordNodeOffset,
                       &h->wordHitOffset,
                       &h->consonantTrieOffset,
                       &h->consonantDetailOffset,
                       &h->reserved59,
                       &h->reserved63,
                       &h->categoryTrieOffset,
                       &h->categoryHitOffset,
                       &h->dataBaseOffset,
                       &h->singleCharTableOffset,
                       &h->categoryDictionaryOffset,
                       &h->reserved87,
                       &h->reserved91,
                       &h->childListOffset,
                       &h->pointListOffset};
  for (int i = 0; i < kHeaderFieldCount; ++i)
    if (name == kHeaderFields[i]) return words[i];
  // Null means an unknown name; Build turns it into a refusal with the name in its path.
  return nullptr;
}

// Must agree byte for byte with WriteDataRecord, because the offsets stored in the index are sums
// of these sizes. A POI without telephone, land, children or points named 신사역 takes 8 + 2 + 1 + 2
// + 1 + 6 + 1 = 21 bytes; a telephone adds 4.
uint32_t RecordSize(const Poi& p) {
  uint32_t n = 8 + 2 + (p.phoneArea != kNoPhone ? 4 : 0) + 1;
  // The shape byte is counted above in any case; the land numbers follow it only when there is
  // land.
  if (p.landKind != kLandNone) n += static_cast<uint32_t>(p.mainBytes + p.subBytes);
  n += 2 + (p.children.empty() ? 0 : 4) + (p.points.empty() ? 0 : 4);
  return n + 1 + 2 * static_cast<uint32_t>(p.name.size()) + 1;
}

// Group and class names fill fixed-width fields, while kind names carry a length byte, so the
// kinds can only be read one after the other.
void WriteCategoryBlock(const Model& m, Out* o) {
  o->U8(static_cast<uint32_t>(m.groups.size()));
  for (const NamedCode& g : m.groups) {
    o->U32(static_cast<uint32_t>(g.code));
    o->U8(g.listed);
    o->Padded(g.name, kGroupNameChars);
  }
  o->U8(static_cast<uint32_t>(m.classes.size()));
  for (const NamedCode& c : m.classes) {
    o->U32(static_cast<uint32_t>(c.code));
    o->U8(c.listed);
    o->Padded(c.name, kClassNameChars);
  }
  o->U16(static_cast<uint32_t>(m.kinds.size()));
  for (const NamedCode& k : m.kinds) {
    o->U32(static_cast<uint32_t>(k.code));
    o->U8(k.listed);
    o->U8(static_cast<uint32_t>(k.name.size()));
    o->Chars(k.name);
  }
  // A code's position in this list is the categoryIndex stored in grid, hit and category entries.
  o->U16(static_cast<uint32_t>(m.codes.size()));
  for (int32_t c : m.codes) o->U32(static_cast<uint32_t>(c));
}

// Sido, sigungu and dong node tables from the sorted leaves. Returns the three levels'
// bytes; every subtree's leaves are consecutive because the leaves are sorted by code.
void WriteAreas(const Model& m, Out* level1, Out* level2, Out* level3, Out* leaves) {
  // A run of leaves with the same key, from first up to but not including end.
  struct Range {
    int32_t key;
    size_t first, end;
  };
  // Cuts a run of leaves wherever the key changes: keys 7, 7, 9 give the ranges 0 to 2 and 2 to 3.
  // An empty input gives no ranges.
  auto split = [&](size_t first, size_t end, auto keyOf) {
    std::vector<Range> out;
    for (size_t i = first; i < end; ++i) {
      int32_t key = keyOf(m.leaves[i].code);
      if (out.empty() || out.back().key != key) out.push_back({key, i, i});
      out.back().end = i + 1;
    }
    return out;
  };
  std::vector<Range> sidos = split(0, m.leaves.size(), SidoOf);
  // Running positions of the next unused entry in the table below, counted in entries and not
  // bytes. If the first sido has three sigungus and the second two, their nodes carry 0 and 3.
  uint32_t nextSigungu = 0, nextDong = 0;
  std::vector<Range> sigungus, dongs;
  for (const Range& s : sidos) {
    // Splitting within each sido, not over all leaves, keeps neighbouring areas apart when they
    // share a sigungu key under different sidos. The dong split below does the same within each
    // sigungu.
    std::vector<Range> under = split(s.first, s.end, SigunguOf);
    level1->Put(AreaNode{static_cast<uint16_t>(s.key), static_cast<uint16_t>(under.size()),
                         static_cast<uint32_t>(s.end - s.first), nextSigungu});
    nextSigungu += static_cast<uint32_t>(under.size());
    sigungus.insert(sigungus.end(), under.begin(), under.end());
  }
  for (const Range& g : sigungus) {
    std::vector<Range> under = split(g.first, g.end, DongOf);
    level2->Put(AreaNode{static_cast<uint16_t>(g.key), static_cast<uint16_t>(under.size()),
                         static_cast<uint32_t>(g.end - g.first), nextDong});
    nextDong += static_cast<uint32_t>(under.size());
    dongs.insert(dongs.end(), under.begin(), under.end());
  }
  // The last level differs from the two above it: its offset is in bytes from the start of the
  // leaf table, and its child count is 0.
  for (const Range& d : dongs)
    level3->Put(AreaNode{static_cast<uint16_t>(d.key), 0, static_cast<uint32_t>(d.end - d.first),
                         static_cast<uint32_t>(d.first * sizeof(AreaLeaf))});
  for (size_t i = 0; i < m.leaves.size(); ++i) {
    // The three fields together must fill sizeof(AreaLeaf) bytes, the step the third level's
    // offsets assume. The first is the leaf's own position, the areaIndex.
    leaves->U16(static_cast<uint32_t>(i));
    leaves->U32(static_cast<uint32_t>(m.leaves[i].code));
    leaves->Padded(m.leaves[i].name, kAreaNameChars);
  }
}

void WriteGrid(const Model& m, Out* directory, Out* entries) {
  // POIs are gathered by column, row and group; the maps keep the keys ascending in the written
  // directory, and POIs of one block stay in model order.
  std::map<int, std::map<int, std::map<int, std::vector<const Poi*>>>> cells;
  // The group is masked to eight bits because a directory key is a single byte.
  for (const Poi& p : m.pois) cells[GridColumn(p.x)][GridRow(p.y)][GroupOf(p.code) & 0xFF].push_back(&p);
  directory->U16(static_cast<uint32_t>(cells.size()));
  uint32_t columnsAt = directory->size();
  // Column slots are reserved first and filled as the rows of each column find their place. The
  // rows are handled the same way one level down.
  for (size_t i = 0; i < cells.size(); ++i) directory->Put(KeyedEntry{});
  size_t ci = 0;
  for (const auto& [column, rows] : cells) {
    uint32_t rowsAt = directory->size();
    directory->PutAt(columnsAt + static_cast<uint32_t>(ci++ * sizeof(KeyedEntry)),
                     KeyedEntry{static_cast<uint8_t>(column), rowsAt, static_cast<uint32_t>(rows.size())});
    for (size_t i = 0; i < rows.size(); ++i) directory->Put(KeyedEntry{});
    size_t ri = 0;
    for (const auto& [row, blocks] : rows) {
      // Blocks need no reserved slots: nothing is written to the directory between them, so they
      // come out side by side.
      uint32_t blocksAt = directory->size();
      directory->PutAt(rowsAt + static_cast<uint32_t>(ri++ * sizeof(KeyedEntry)),
                       KeyedEntry{static_cast<uint8_t>(row), blocksAt, static_cast<uint32_t>(blocks.size())});
      for (const auto& [group, pois] : blocks) {
        // The entry's offset is where its POIs are about to start in the entries buffer, so it has
        // to be written before the loop below adds them.
        directory->Put(KeyedEntry{static_cast<uint8_t>(group), entries->size(), static_cast<uint32_t>(pois.size())});
        for (const Poi* p : pois) entries->Put(GridEntry{p->dataOffset, p->x, p->y, p->categoryIndex, p->areaIndex});
      }
    }
  }
}

void WriteCategorySection(const Model& m, Out* trie, Out* hits) {
  // CategoryTrieKey joins the code and the area's sido, so POIs of the same code in different
  // sidos get different keys.
  std::map<uint32_t, std::vector<const Poi*>> byKey;
  for (const Poi& p : m.pois) byKey[CategoryTrieKey(p.code, SidoOf(p.areaCode))].push_back(&p);
  // The four key bytes, most significant first, as nested levels.
  struct Level {
    std::map<uint8_t, Level> next;
    // Set at the fourth level only. It points into byKey, which therefore has to stay unchanged
    // until the emit below is done.
    const std::vector<const Poi*>* pois = nullptr;
  };
  Level root;
  for (const auto& [key, pois] : byKey) {
    Level* l = &root;
    // A key 0x01020304 takes the path 1, 2, 3, 4. With the most significant byte first, walking
    // the levels in order visits the keys in numeric order.
    for (int shift = 24; shift >= 0; shift -= 8) l = &l->next[static_cast<uint8_t>(key >> shift)];
    l->pois = &pois;
  }
  trie->U16(static_cast<uint32_t>(root.next.size()));
  // The lambda receives itself as an argument because it cannot name itself to recurse.
  auto emit = [&](auto& self, const Level& parent, int depth) -> void {
    uint32_t at = trie->size();
    for (size_t i = 0; i < parent.next.size(); ++i) trie->Put(KeyedEntry{});
    size_t i = 0;
    for (const auto& [key, child] : parent.next) {
      KeyedEntry e{key, 0, 0};
      if (depth < 4) {
        e.offset = trie->size();
        e.count = static_cast<uint32_t>(child.next.size());
        self(self, child, depth + 1);
      } else {
        // On the fourth level offset and count describe a run of hits, on the others a list of
        // entries in the trie.
        e.offset = hits->size();
        e.count = static_cast<uint32_t>(child.pois->size());
        for (const Poi* p : *child.pois) hits->Put(CategoryHit{p->dataOffset, p->categoryIndex, p->areaIndex, 0});
      }
      trie->PutAt(at + static_cast<uint32_t>(i++ * sizeof(KeyedEntry)), e);
    }
  };
  emit(emit, root, 1);
}

// Writes the record whose length RecordSize predicted, so a change to the fields or their
// conditions has to be made in both. The references are relative to the child and point lists and
// are written only when the POI has such a list.
void WriteDataRecord(const Poi& p, uint32_t childRef, uint32_t pointRef, Out* o) {
  o->U32(static_cast<uint32_t>(p.x));
  o->U32(static_cast<uint32_t>(p.y));
  o->U16(p.phoneArea);
  if (p.phoneArea != kNoPhone) {
    o->U16(p.phoneExchange);
    o->U16(p.phoneLine);
  }
  o->U8(MakeShape(p.landKind, p.mainBytes, p.subBytes));
  if (p.landKind != kLandNone) {
    // The low byte goes first: 300 in two bytes is 2C 01. With no bytes asked for, nothing is
    // written and only the shape byte tells the width.
    for (int i = 0; i < p.mainBytes; ++i) o->U8(p.landMain >> (8 * i));
    for (int i = 0; i < p.subBytes; ++i) o->U8(p.landSub >> (8 * i));
  }
  o->U8(static_cast<uint32_t>(p.children.size()));
  o->U8(static_cast<uint32_t>(p.points.size()));
  if (!p.children.empty()) o->U32(childRef);
  if (!p.points.empty()) o->U32(pointRef);
  o->U8(static_cast<uint32_t>(p.name.size()));
  o->Chars(p.name);
  o->U8(p.detail);
}

// Appends a part to the index and returns the offset from the file's start at which it lies.
// Offsets inside the part stay relative to the part.
uint32_t Place(Out* index, const Out& part) {
  uint32_t at = index->size();
  index->bytes += part.bytes;
  return at;
}

void Build(Model& m, const json& source, PoiFiles* out, bool withModel) {
  // Data offsets first: the index refers to them.
  uint32_t offset = 0;
  for (Poi& p : m.pois) {
    p.dataOffset = offset;
    offset += RecordSize(p);
  }
  // The records are laid end to end from 0, so this is both their total size and the place where
  // the related entries begin.
  const uint32_t recordsEnd = offset;

  Out index;
  IndexHeader h{};
  // An empty header holds the place so that the parts' offsets already include its size; the
  // filled one replaces it after the overrides.
  index.Put(h);
  h.version = m.version;
  h.date = m.date;
  Out block;
  WriteCategoryBlock(m, &block);
  Place(&index, block);
  Out l1, l2, l3, leaves;
  WriteAreas(m, &l1, &l2, &l3, &leaves);
  h.areaNodeSize = kAreaNodeSize;
  h.areaLevel1Offset = Place(&index, l1);
  h.areaLevel2Offset = Place(&index, l2);
  h.areaLevel3Offset = Place(&index, l3);
  h.areaLeafOffset = Place(&index, leaves);

  Out directory, gridEntries;
  WriteGrid(m, &directory, &gridEntries);
  h.gridDirectoryOffset = Place(&index, directory);
  h.gridEntryOffset = Place(&index, gridEntries);

  TrieNode whole, words;
  ConsonantNode consonants;
  for (const Poi& p : m.pois) {
    std::u16string keys = Keys(p.name);
    // A name without a single key enters neither the whole-name nor the consonant trie.
    if (!keys.empty()) {
      AddToTrie(&whole, PathOf(keys), p.Hit());
      ConsonantNode* c = &consonants;
      // Stops at the last real key instead of padding, so a short name ends above level five;
      // ConsonantWriter adds the 0 entries when it writes.
      for (size_t i = 0; i < keys.size() && i < static_cast<size_t>(kTrieDepth); ++i) {
        auto& slot = c->children[Skeleton(keys[i])];
        if (!slot) slot = std::make_unique<ConsonantNode>();
        c = slot.get();
        ++c->count;
      }
    }
    // Each word between blanks is keyed by itself: "신사 약국" is found under 신사 and 약국 here, and
    // under 신사약국 in the whole-name trie. Doubled or trailing blanks give empty words, which are
    // skipped, and a word that occurs twice lists the POI twice.
    size_t start = 0;
    while (start <= p.name.size()) {
      size_t blank = p.name.find(u' ', start);
      if (blank == std::u16string::npos) blank = p.name.size();
      std::u16string word = Keys(p.name.substr(start, blank - start));
      if (!word.empty()) AddToTrie(&words, PathOf(word), p.Hit());
      // For the last word blank equals the name's size, so start passes it and the loop ends.
      start = blank + 1;
    }
  }
  TrieWriter wholeWriter, wordWriter;
  // Has to be set before Emit, since the nodes are recorded while they are written. The word trie
  // needs no records.
  wholeWriter.keepRecords = true;
  wholeWriter.Emit(whole);
  whole = TrieNode();  // written out: its memory goes before the next trie's
  wordWriter.Emit(words);
  words = TrieNode();
  ConsonantWriter consonantWriter;
  // The writer only borrows these records, so they may be freed no earlier than after its Emit.
  consonantWriter.wholeName = &wholeWriter.byDepth;
  consonantWriter.Emit(consonants);
  // Each part's memory goes as soon as it is in the index.
  const auto placeAndRelease = [&index](Out* part) {
    const uint32_t at = Place(&index, *part);
    std::string().swap(part->bytes);
    return at;
  };
  // Swapping with an empty vector gives the memory back, which clear() alone need not do. The
  // details are copies and no longer need the records.
  std::vector<std::vector<NodeRecord>>().swap(wholeWriter.byDepth);
  consonantWriter.bySkeleton.clear();
  consonantWriter.bySkeleton.shrink_to_fit();
  h.nameNodeOffset = placeAndRelease(&wholeWriter.nodes);
  h.nameHitOffset = placeAndRelease(&wholeWriter.hits);
  h.wordNodeOffset = placeAndRelease(&wordWriter.nodes);
  h.wordHitOffset = placeAndRelease(&wordWriter.hits);
  h.consonantTrieOffset = placeAndRelease(&consonantWriter.nodes);
  h.consonantDetailOffset = placeAndRelease(&consonantWriter.details);

  Out categoryTrie, categoryHits;
  WriteCategorySection(m, &categoryTrie, &categoryHits);
  h.categoryTrieOffset = Place(&index, categoryTrie);
  h.categoryHitOffset = Place(&index, categoryHits);

  Out single;
  // The table's count is 16 bits wide, so it is capped at 65535, and the loop below stops adding
  // at the same number to keep count and entries in agreement.
  uint32_t named = 0;
  for (const Poi& p : m.pois) named += p.name.empty() ? 0 : 1;
  single.U16(std::min<uint32_t>(named, 0xFFFF));
  uint32_t listedSingles = 0;
  for (const Poi& p : m.pois)
    if (!p.name.empty() && listedSingles++ < 0xFFFF) single.Put(p.Hit());
  h.singleCharTableOffset = Place(&index, single);

  Out dictionary;
  dictionary.U16(static_cast<uint32_t>(m.dictionary.size()));
  for (const auto& [name, code] : m.dictionary) {
    dictionary.Padded(name, kDictionaryNameChars);
    dictionary.U32(static_cast<uint32_t>(code));
  }
  h.categoryDictionaryOffset = Place(&index, dictionary);

  // The data file: records, the related POIs' entries, child lists, point lists. A child
  // list's value v puts the related entry at (nameHitOffset + v) mod 2^32.
  Out data;
  Out related, childLists, pointLists;
  // The parts of the data file follow in the order records, related entries, child lists, point
  // lists. The size of the related entries is worked out beforehand, so the child lists' start is
  // known before anything is written.
  const uint32_t relatedAt = recordsEnd;
  uint32_t relatedCount = 0;
  for (const Poi& p : m.pois) relatedCount += static_cast<uint32_t>(p.children.size());
  const uint32_t childListsAt = relatedAt + relatedCount * static_cast<uint32_t>(sizeof(HitEntry));
  std::vector<uint32_t> childRefs, pointRefs;
  for (const Poi& p : m.pois) {
    // The current size is where this POI's list will begin. It is noted for childless POIs too, to
    // keep the references in step with the POIs, though their records leave it out.
    childRefs.push_back(childLists.size());
    for (uint32_t c : p.children) {
      // The unsigned subtraction may wrap, as meant: a related entry at 100 with nameHitOffset
      // 1000 stores 4294966396, and adding 1000 brings it back to 100.
      childLists.U32(relatedAt + related.size() - h.nameHitOffset);
      related.Put(m.pois[c].Hit());
    }
    pointRefs.push_back(pointLists.size());
    for (const PointItem& q : p.points) {
      pointLists.Put(PointHead{q.x, q.y, static_cast<uint8_t>(q.name.size())});
      pointLists.Chars(q.name);
    }
  }
  // The records go first in the file but are written only now, since they hold the references
  // gathered above. Their total must equal recordsEnd, or the child list values and
  // childListOffset would miss.
  for (size_t i = 0; i < m.pois.size(); ++i) WriteDataRecord(m.pois[i], childRefs[i], pointRefs[i], &data);
  data.bytes += related.bytes;
  h.childListOffset = childListsAt;
  data.bytes += childLists.bytes;
  h.pointListOffset = data.size();
  data.bytes += pointLists.bytes;

  // Overrides, in the order: header words, raw bytes, cuts.
  json offsets = json::object();
  // An override changes only the word in the header. Nothing is laid out again, and the child list
  // values keep the nameHitOffset of the real layout.
  if (source.contains("header")) {
    const json& hj = source["header"];
    if (!hj.is_object()) Fail("/header", "not an object");
    for (auto it = hj.begin(); it != hj.end(); ++it) {
      bool isByte = false;
      void* field = HeaderField(&h, it.key(), &isByte);
      if (field == nullptr) Fail("/header/" + it.key(), "no such header field");
      // The upper bound follows the field's width, so a value too large for areaNodeSize is
      // refused instead of cut.
      uint32_t v = static_cast<uint32_t>(Integer(*it, "/header/" + it.key(), 0, isByte ? 255 : UINT32_MAX));
      if (isByte) *static_cast<uint8_t*>(field) = static_cast<uint8_t>(v);
      else std::memcpy(field, &v, 4);
    }
  }
  index.PutAt(0, h);
  // The reported offsets are read back from the header, so they show its overrides but not the raw
  // patches or cuts that come later.
  for (int i = 0; i < kHeaderFieldCount; ++i) {
    bool isByte = false;
    void* field = HeaderField(&h, kHeaderFields[i], &isByte);
    uint32_t v = 0;
    if (isByte) v = *static_cast<uint8_t*>(field);
    else std::memcpy(&v, field, 4);
    offsets[kHeaderFields[i]] = v;
  }

  out->index = std::move(index.bytes);
  out->data = std::move(data.bytes);
  const json& raw = Array(source, "", "raw");
  // Patches are applied in list order, so where two overlap the later one stays.
  for (size_t i = 0; i < raw.size(); ++i) {
    const std::string p = "/raw/" + std::to_string(i);
    const json& file = Member(raw[i], p, "file");
    std::string* target = file == "index" ? &out->index : file == "data" ? &out->data : nullptr;
    if (target == nullptr) Fail(p + "/file", "neither \"index\" nor \"data\"");
    int64_t at = Integer(Member(raw[i], p, "offset"), p + "/offset", 0, INT32_MAX);
    const json& hexValue = Member(raw[i], p, "hex");
    if (!hexValue.is_string()) Fail(p + "/hex", "not a text");
    const std::string hex = hexValue.get<std::string>();
    if (hex.size() % 2 != 0) Fail(p + "/hex", "odd number of digits");
    std::string bytes;
    for (size_t k = 0; k < hex.size(); k += 2) {
      // Fail throws, so no value is needed after it. The digits "1F" give 1 * 16 + 15 = 31.
      auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        Fail(p + "/hex", "not hex");
      };
      bytes += static_cast<char>(nibble(hex[k]) * 16 + nibble(hex[k + 1]));
    }
    // A patch that reaches past the end makes the file longer, and a gap before it is filled with
    // zero bytes.
    if (static_cast<size_t>(at) + bytes.size() > target->size()) target->resize(static_cast<size_t>(at) + bytes.size());
    target->replace(static_cast<size_t>(at), bytes.size(), bytes);
  }
  if (source.contains("truncate")) {
    const json& t = source["truncate"];
    if (!t.is_object()) Fail("/truncate", "not an object");
    // A cut can only shorten a file: a size beyond the present one leaves it as it is. Running
    // after the patches, it may remove patched bytes again.
    if (t.contains("index"))
      out->index.resize(std::min<size_t>(out->index.size(), Integer(t["index"], "/truncate/index", 0, INT32_MAX)));
    if (t.contains("data"))
      out->data.resize(std::min<size_t>(out->data.size(), Integer(t["data"], "/truncate/data", 0, INT32_MAX)));
  }

  if (!withModel) return;
  // The returned model is the source with the offsets added. Its POIs match m.pois by position,
  // since Read keeps their order.
  out->model = source;
  out->model["offsets"] = offsets;
  json& pois = out->model["pois"];
  for (size_t i = 0; i < m.pois.size(); ++i) {
    pois[i]["dataOffset"] = m.pois[i].dataOffset;
    pois[i]["categoryIndex"] = m.pois[i].categoryIndex;
    pois[i]["areaIndex"] = m.pois[i].areaIndex;
  }
}

}  // namespace

const char* const* HeaderFieldNames(int* count) {
  *count = kHeaderFieldCount;
  return kHeaderFields;
}

// Turns exceptions into a message and false. The buffers in out may already be filled when a late
// override is refused, so they count only when the result is true.
bool Build(const json& model, PoiFiles* out, std::string* error) {
  try {
    Model m = Read(model);
    Build(m, model, out, true);
    return true;
  } catch (const Failure& f) {
    *error = f.message;
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}

bool BuildFiles(std::istream& in, PoiFiles* out, std::string* error) {
  // The POIs are taken out of the model while it is parsed, each packed as MessagePack
  // into one block: a POI's parsed form is many times the size of its text.
  std::vector<uint8_t> packed;
  // Where each packed POI begins; a POI ends where the next one starts, and the last at the end of
  // the block.
  std::vector<size_t> starts;
  json model;
  try {
    std::string key;
    bool inPois = false;
    model = json::parse(in, [&](int depth, json::parse_event_t event, json& parsed) {
      if (depth == 1 && event == json::parse_event_t::key) {
        // Remembers the latest key of the outermost object, which tells whose array opens next.
        key = parsed.get<std::string>();
      } else if (depth == 1 && event == json::parse_event_t::array_start) {
        inPois = key == "pois";
      } else if (depth == 1 && event == json::parse_event_t::array_end) {
        inPois = false;
      } else if (depth == 2 && inPois &&
                 (event == json::parse_event_t::value || event == json::parse_event_t::object_end ||
                  event == json::parse_event_t::array_end)) {
        // Only whole elements of the "pois" array arrive at depth 2; values inside a POI lie
        // deeper and are kept until the POI is complete.
        starts.push_back(packed.size());
        json::to_msgpack(parsed, packed);
        // Returning false drops the element from the parsed tree, so "pois" ends up as an empty
        // array and memory does not grow with the parsed POIs.
        return false;
      }
      return true;
    });
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  try {
    // Reads the codes, areas and the rest; the POI list is empty at this point and is filled by
    // the loop below.
    Model m = Read(model);
    for (size_t i = 0; i < starts.size(); ++i) {
      const size_t end = i + 1 < starts.size() ? starts[i + 1] : packed.size();
      const json poi = json::from_msgpack(packed.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                                          packed.begin() + static_cast<std::ptrdiff_t>(end));
      // The total number of POIs is known from starts, so a child later in the list passes the
      // range check although it has not been unpacked yet.
      m.pois.push_back(ReadPoi(poi, i, starts.size(), m));
    }
    std::vector<uint8_t>().swap(packed);
    // The parsed model no longer holds the POIs, so no annotated copy is made and out->model is
    // left alone.
    Build(m, model, out, false);
    return true;
  } catch (const Failure& f) {
    *error = f.message;
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}

// A failed open leaves the stream in its failed state and the write does nothing, so the one test
// at the end covers both. An existing file is replaced.
bool SaveFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace poiwriter

namespace poiwriter {
namespace {

struct Category {
  int32_t code;
  const char* name;
};

// The category set of generated models: groups, classes and kinds, every code the
// searches treat specially among them.
constexpr Category kGenGroups[] = {{40000, "음식점"}, {50000, "교통"}, {60000, "생활편의"}, {80000, "공공기관"}};
// The codes nest by their digits: kind 50301 lies under class 50300 and group 50000.
constexpr Category kGenClasses[] = {{40100, "카페"},   {40200, "한식"}, {50100, "지하철"}, {50300, "주유충전"},
                                    {50400, "주차장"}, {60300, "병원"}, {60900, "금융"},   {80100, "행정기관"}};
constexpr Category kGenKinds[] = {
    {40101, "커피전문점"}, {40102, "디저트카페"}, {40201, "한정식"},     {40299, "기타한식"},   {50102, "지하철역"},
    {50301, "주유소"},     {50302, "셀프주유소"}, {50303, "SK주유소"},   {50304, "GS칼텍스"},   {50305, "S-OIL"},
    {50306, "알뜰주유소"}, {50307, "LPG충전소"},  {50308, "수소충전소"}, {50309, "급속충전소"}, {50310, "완속충전소"},
    {50311, "전기충전소"}, {50312, "CNG충전소"},  {50313, "충전소"},     {50401, "공영주차장"}, {50402, "민영주차장"},
    {60301, "종합병원"},   {60302, "병원"},       {60303, "의원"},       {60901, "은행"},       {60902, "ATM"},
    {80101, "주민센터"},   {80102, "구청"}};

// An area with the point, in degrees, around which Generate scatters its POIs.
struct GenArea {
  int32_t code;
  const char* name;
  double lon, lat;
};
constexpr GenArea kGenAreas[] = {
    {11680107, "서울 강남구 신사동", 127.0203, 37.5163},   {11680108, "서울 강남구 논현동", 127.0300, 37.5110},
    {11680110, "서울 강남구 압구정동", 127.0285, 37.5270}, {11650106, "서울 서초구 잠원동", 127.0128, 37.5128},
    {11650107, "서울 서초구 반포동", 127.0030, 37.5075},   {11170131, "서울 용산구 한남동", 127.0120, 37.5380},
    {26350105, "부산 해운대구 우동", 129.1580, 35.1630},   {26350106, "부산 해운대구 중동", 129.1700, 35.1620},
    {41135105, "경기 성남시 정자동", 127.1100, 37.3660},   {30170101, "대전 서구 둔산동", 127.3840, 36.3510}};

// The lengths of these lists enter the modulo that picks from them, so adding or removing a text
// changes the names generated for a given seed.
constexpr const char* kSyllables[] = {"신", "사", "가", "나", "다", "라", "마", "바", "서", "울", "강", "남", "현",
                                      "대", "정", "자", "원", "한", "미", "소", "해", "운", "동", "까", "치", "빛",
                                      "꽃", "별", "하", "늘", "푸", "른", "삼", "성", "압", "구", "논", "잠"};
constexpr const char* kLatin[] = {"GS25", "CU", "K25", "SK", "KB", "NH", "IBK", "ABC", "Q"};

}  // namespace

// The same count and seed give the same sequence of draws. All draws share one state, so a draw
// added or removed in the loop changes everything generated after it.
json Generate(uint32_t count, uint32_t seed) {
  // A fixed generator and plain modulo keep the model the same on every library.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  // A 32-bit xorshift step, then a remainder: the result lies between 0 and n - 1, and is 0 when n
  // is 0.
  auto next = [&state](uint32_t n) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return n == 0 ? 0u : state % n;
  };
  json model;
  model["version"] = 0x10000;
  model["date"] = 91130;
  for (const auto& g : kGenGroups) model["groups"].push_back({{"code", g.code}, {"name", g.name}, {"listed", 1}});
  for (const auto& c : kGenClasses) model["classes"].push_back({{"code", c.code}, {"name", c.name}, {"listed", 1}});
  for (const auto& k : kGenKinds) model["kinds"].push_back({{"code", k.code}, {"name", k.name}, {"listed", 1}});
  for (const auto& k : kGenKinds) model["dictionary"].push_back({{"name", k.name}, {"code", k.code}});
  for (const auto& a : kGenAreas) model["areas"].push_back({{"code", a.code}, {"name", a.name}});
  // Made an array explicitly so that a count of 0 still gives a list; a null "pois" would be
  // refused as not an array.
  json pois = json::array();
  constexpr size_t kKinds = sizeof(kGenKinds) / sizeof(kGenKinds[0]);
  constexpr size_t kAreas = sizeof(kGenAreas) / sizeof(kGenAreas[0]);
  for (uint32_t i = 0; i < count; ++i) {
    // Kinds are taken in turn, not drawn, so any 27 POIs in a row cover all 27 kinds; areas are
    // drawn.
    const Category& kind = kGenKinds[i % kKinds];
    const GenArea& area = kGenAreas[next(kAreas)];
    std::string name;
    // One name in ten starts with a Latin brand and a blank, one in ten with a number from 1 to
    // 99, and the rest with syllables.
    uint32_t style = next(10);
    if (style == 0) {
      name = std::string(kLatin[next(sizeof(kLatin) / sizeof(kLatin[0]))]) + " ";
    } else if (style == 1) {
      name = std::to_string(1 + next(99));
    }
    // One to six syllables give names both shorter and longer than the five levels of the tries.
    uint32_t syllables = 1 + next(6);
    for (uint32_t s = 0; s < syllables; ++s) name += kSyllables[next(sizeof(kSyllables) / sizeof(kSyllables[0]))];
    // Stations get their suffix joined on, while about a third of the others get the kind's name
    // after a blank, which gives the word trie a further word to list.
    if (kind.code == 50102) {
      name += "역";
    } else if (next(3) == 0) {
      name += std::string(" ") + kind.name;
    }
    // The draw gives -1000 to 1000, and dividing by 40000 scatters the POI at most 0.025 degrees
    // from the area's point on each axis.
    json poi{{"name", name},
             {"code", kind.code},
             {"area", area.code},
             {"at",
              {area.lon + (static_cast<double>(next(2001)) - 1000.0) / 40000.0,
               area.lat + (static_cast<double>(next(2001)) - 1000.0) / 40000.0}}};
    // Three POIs in four get a telephone. Areas whose code starts with 11 use 02, the others a
    // number from 031 to 060; the exchange has three digits and the line four.
    if (next(4) != 0)
      poi["phone"] = "0" + std::to_string(area.code / 1000000 == 11 ? 2 : 31 + next(30)) + "-" +
                     std::to_string(100 + next(900)) + "-" + std::to_string(1000 + next(9000));
    // Half the POIs get land kind 0, a quarter kind 1 and a quarter no land. The sub number may be
    // 0, which BytesFor stores in no bytes at all.
    uint32_t land = next(4);
    if (land < 3) poi["land"] = {{"kind", land == 2 ? 1 : 0}, {"main", 1 + next(2000)}, {"sub", next(40)}};
    if (next(8) == 0) poi["detail"] = 2;
    pois.push_back(poi);
  }
  model["pois"] = pois;
  return model;
}

}  // namespace poiwriter
