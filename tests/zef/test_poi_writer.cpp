// The POI database writer: the files it lays out, read back here byte by byte against
// the model (records, related entries and point lists, the tries, the grid and the
// category section), generated models, refused models, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "search/PoiFormat.h"
#include "tests/support/TestEnv.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

using nlohmann::json;
using namespace zef::poi;

uint32_t U8(const std::string& b, uint64_t at) { return at < b.size() ? static_cast<uint8_t>(b[at]) : 0xDEAD; }
uint32_t U16(const std::string& b, uint64_t at) { return U8(b, at) | (U8(b, at + 1) << 8); }
uint32_t U32(const std::string& b, uint64_t at) { return U16(b, at) | (U16(b, at + 2) << 16); }
template <typename T>
T At(const std::string& b, uint64_t at) {
  T v{};
  EXPECT_LE(at + sizeof(T), b.size()) << "read past the file at " << at;
  if (at + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

// A packed field by value: the test macros take their arguments by reference.
template <typename T>
T V(T value) {
  return value;
}

std::u16string U16Text(const std::string& utf8) { return ceplat::FromUtf8(utf8); }

poiwriter::PoiFiles Build(const json& model) {
  poiwriter::PoiFiles files;
  std::string error;
  EXPECT_TRUE(poiwriter::Build(model, &files, &error)) << error;
  return files;
}

uint32_t Offset(const poiwriter::PoiFiles& f, const char* name) { return f.model["offsets"][name].get<uint32_t>(); }

// The search keys of a text: digits, A-Z, syllables, initial consonants and "&".
std::u16string Keys(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0x1100 && c <= 0x1112) || c == u'&')
      out += c;
  return out;
}
char16_t Initial(char16_t c) {
  return c >= 0xAC00 && c <= 0xD7A3 ? static_cast<char16_t>(0x1100 + (c - 0xAC00) / 588) : c;
}
std::u16string Padded(const std::u16string& keys) {
  std::u16string p = keys.substr(0, 5);
  p.resize(5, 0);
  return p;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A hand model with every record form, and a generated one for the tries.
json RecordModel() {
  json m = poiwriter::Generate(0, 1);  // the category set and areas, no POIs
  m["pois"] = json::array({
      {{"name", "신사역"},
       {"code", 50102},
       {"area", 11680107},
       {"x", 45727308},
       {"y", 13498668},
       {"phone", "02-545-1234"},
       {"land", {{"kind", 0}, {"main", 513}, {"sub", 4}}},
       {"detail", 2},
       {"children", {1, 2}},
       {"points",
        {{{"x", 45727000}, {"y", 13498000}, {"name", "1번 출구"}}, {{"at", {127.02, 37.516}}, {"name", ""}}}}},
      {{"name", "신사역 1번출구"}, {"code", 50102}, {"area", 11680107}, {"x", 1}, {"y", 2}},
      {{"name", "산 1-1"},
       {"code", 60302},
       {"area", 11650106},
       {"x", -5},
       {"y", -6},
       {"phone", "031-100-9999"},
       {"land", {{"kind", 1}, {"main", 70000}, {"sub", 0}}}},
      {{"name", "번지없음"},
       {"code", 60901},
       {"area", 26350105},
       {"x", 3},
       {"y", 4},
       {"land", {{"kind", 2}, {"mainBytes", 3}, {"subBytes", 2}}}},
      {{"name", "셋"}, {"code", 60902}, {"area", 26350105}, {"x", 3}, {"y", 4}, {"land", {{"kind", 3}, {"main", 7}}}},
      {{"name", Repeat("가", 255)}, {"code", 40101}, {"area", 41135105}, {"x", 9}, {"y", 9}},
  });
  return m;
}

TEST(PoiWriterTest, DataRecordsMatchTheModel) {
  const json model = RecordModel();
  const poiwriter::PoiFiles f = Build(model);
  const std::string& d = f.data;
  const json& pois = f.model["pois"];
  const uint32_t childBase = Offset(f, "childListOffset"), pointBase = Offset(f, "pointListOffset");
  const uint32_t hitBase = Offset(f, "nameHitOffset");
  struct Expect {
    uint32_t phone[3];
    uint8_t shape;
    std::vector<uint8_t> land;
  };
  const Expect expect[] = {
      {{2, 545, 1234}, MakeShape(0, 2, 1), {0x01, 0x02, 0x04}},
      {{kNoPhone, 0, 0}, MakeShape(2, 0, 0), {}},
      {{31, 100, 9999}, MakeShape(1, 3, 0), {0x70, 0x11, 0x01}},
      {{kNoPhone, 0, 0}, MakeShape(2, 3, 2), {}},  // no land bytes whatever the lengths say
      {{kNoPhone, 0, 0}, MakeShape(3, 1, 0), {7}},
      {{kNoPhone, 0, 0}, MakeShape(2, 0, 0), {}},
  };
  for (size_t i = 0; i < pois.size(); ++i) {
    SCOPED_TRACE(i);
    const json& p = pois[i];
    uint64_t at = p["dataOffset"].get<uint32_t>();
    EXPECT_EQ(static_cast<int32_t>(U32(d, at)), p.contains("x") ? p["x"].get<int32_t>() : 0);
    EXPECT_EQ(static_cast<int32_t>(U32(d, at + 4)), p.contains("y") ? p["y"].get<int32_t>() : 0);
    at += 8;
    EXPECT_EQ(U16(d, at), expect[i].phone[0]);
    at += 2;
    if (expect[i].phone[0] != kNoPhone) {
      EXPECT_EQ(U16(d, at), expect[i].phone[1]);
      EXPECT_EQ(U16(d, at + 2), expect[i].phone[2]);
      at += 4;
    }
    EXPECT_EQ(U8(d, at), expect[i].shape);
    at += 1;
    for (uint8_t b : expect[i].land) EXPECT_EQ(U8(d, at++), b);
    const uint32_t children = U8(d, at), points = U8(d, at + 1);
    at += 2;
    EXPECT_EQ(children, p.contains("children") ? p["children"].size() : 0u);
    EXPECT_EQ(points, p.contains("points") ? p["points"].size() : 0u);
    if (children > 0) {
      uint32_t ref = U32(d, at);
      at += 4;
      for (uint32_t c = 0; c < children; ++c) {
        // The related POI's entry lies at nameHitOffset + v in the data file.
        uint32_t entry = hitBase + U32(d, childBase + ref + 4 * c);
        const json& child = pois[p["children"][c].get<size_t>()];
        HitEntry h = At<HitEntry>(d, entry);
        EXPECT_EQ(V(h.dataOffset), child["dataOffset"].get<uint32_t>());
        EXPECT_EQ(V(h.categoryIndex), child["categoryIndex"].get<uint16_t>());
        EXPECT_EQ(V(h.areaIndex), child["areaIndex"].get<uint16_t>());
      }
    }
    if (points > 0) {
      uint64_t q = pointBase + U32(d, at);
      at += 4;
      for (uint32_t k = 0; k < points; ++k) {
        PointHead head = At<PointHead>(d, q);
        const json& point = p["points"][k];
        if (point.contains("x")) {
          EXPECT_EQ(V(head.x), point["x"].get<int32_t>());
        }
        std::u16string name = U16Text(point["name"].get<std::string>());
        ASSERT_EQ(V(head.nameLength), name.size());
        for (size_t c = 0; c < name.size(); ++c) EXPECT_EQ(U16(d, q + 9 + 2 * c), name[c]);
        q += 9 + 2 * name.size();
      }
    }
    std::u16string name = U16Text(p["name"].get<std::string>());
    ASSERT_EQ(U8(d, at), name.size());
    at += 1;
    for (size_t c = 0; c < name.size(); ++c) EXPECT_EQ(U16(d, at + 2 * c), name[c]);
    at += 2 * name.size();
    EXPECT_EQ(U8(d, at), p.value("detail", 0u));
    at += 1;
    if (i + 1 < pois.size()) {
      EXPECT_EQ(at, pois[i + 1]["dataOffset"].get<uint32_t>()) << "records back to back";
    }
  }
  // The second station record is the one without a phone: 4 bytes shorter than with one.
  EXPECT_EQ(pois[2]["dataOffset"].get<uint32_t>() - pois[1]["dataOffset"].get<uint32_t>(),
            8u + 2 + 1 + 2 + 1 + 2 * 8 + 1);
}

// ---- the tries, against a brute-force model of the names

struct NameTries {
  poiwriter::PoiFiles f;
  std::vector<std::u16string> names;
  std::vector<uint32_t> offsets;
  // Whole-name nodes by depth: prefix -> node.
  std::map<std::u16string, NameNode> wholeNodes[6];
};

NameTries& Tries() {
  static NameTries t = [] {
    NameTries n;
    json model = poiwriter::Generate(300, 42);
    for (const char* extra : {"신사역", "신사중학교", "신선설농탕", "까치산역", "A-1 가나", "7", "&", "!!", ""})
      model["pois"].push_back({{"name", extra}, {"code", 50102}, {"area", 11680107}, {"x", 1}, {"y", 1}});
    n.f = Build(model);
    for (const json& p : n.f.model["pois"]) {
      n.names.push_back(U16Text(p["name"].get<std::string>()));
      n.offsets.push_back(p["dataOffset"].get<uint32_t>());
    }
    // The whole-name trie's nodes by depth and prefix.
    const uint32_t base = Offset(n.f, "nameNodeOffset");
    std::function<void(uint64_t, uint32_t, const std::u16string&)> collect = [&](uint64_t at, uint32_t count,
                                                                                 const std::u16string& prefix) {
      for (uint32_t i = 0; i < count; ++i) {
        NameNode node = At<NameNode>(n.f.index, at + i * sizeof(NameNode));
        std::u16string path = prefix + node.character;
        n.wholeNodes[path.size()][path] = node;
        if (path.size() < 5) collect(base + node.offset, node.childCount, path);
      }
    };
    collect(base + 2, U16(n.f.index, base), u"");
    return n;
  }();
  return t;
}

// Walks a name trie (whole-name or word) checking every node against the expected
// multiset of data offsets under each prefix.
void CheckNameTrie(const std::string& index, uint32_t nodeBase, uint32_t hitBase,
                   const std::multimap<std::u16string, uint32_t>& paths) {
  struct Item {
    uint64_t at;
    uint32_t count;
    std::u16string prefix;
  };
  std::vector<Item> stack{{nodeBase + 2, U16(index, nodeBase), u""}};
  size_t nodes = 0;
  while (!stack.empty()) {
    Item list = stack.back();
    stack.pop_back();
    for (uint32_t i = 0; i < list.count; ++i) {
      NameNode n = At<NameNode>(index, list.at + i * sizeof(NameNode));
      if (i > 0) {
        EXPECT_LT(V(At<NameNode>(index, list.at + (i - 1) * sizeof(NameNode)).character), V(n.character));
      }
      std::u16string prefix = list.prefix + n.character;
      const size_t depth = prefix.size();
      std::multiset<uint32_t> expected;
      for (auto it = paths.lower_bound(prefix); it != paths.end() && it->first.compare(0, depth, prefix) == 0; ++it)
        expected.insert(it->second);
      ASSERT_EQ(V(n.hitCount), expected.size()) << "prefix of " << depth;
      // The node's hits: hitCount entries from its first deepest descendant's hits.
      NameNode down = n;
      for (size_t d = depth; d < 5; ++d) {
        ASSERT_GT(V(down.childCount), 0u);
        down = At<NameNode>(index, nodeBase + down.offset);
      }
      std::multiset<uint32_t> hits;
      for (uint32_t h = 0; h < n.hitCount; ++h)
        hits.insert(At<HitEntry>(index, hitBase + down.offset + 8 * h).dataOffset);
      ASSERT_EQ(hits, expected);
      if (depth < 5) stack.push_back({nodeBase + n.offset, n.childCount, prefix});
      ++nodes;
    }
  }
  EXPECT_GT(nodes, 100u);
}

TEST(PoiWriterTest, NameTriesHoldEveryPrefixsHitsInOneRun) {
  NameTries& t = Tries();
  std::multimap<std::u16string, uint32_t> whole, words;
  for (size_t i = 0; i < t.names.size(); ++i) {
    std::u16string keys = Keys(t.names[i]);
    if (!keys.empty()) whole.emplace(Padded(keys), t.offsets[i]);
    size_t start = 0;
    while (start <= t.names[i].size()) {
      size_t blank = std::min(t.names[i].find(u' ', start), t.names[i].size());
      std::u16string word = Keys(t.names[i].substr(start, blank - start));
      if (!word.empty()) words.emplace(Padded(word), t.offsets[i]);
      start = blank + 1;
    }
  }
  CheckNameTrie(t.f.index, Offset(t.f, "nameNodeOffset"), Offset(t.f, "nameHitOffset"), whole);
  CheckNameTrie(t.f.index, Offset(t.f, "wordNodeOffset"), Offset(t.f, "wordHitOffset"), words);

  // The one-character table: every named POI.
  uint32_t table = Offset(t.f, "singleCharTableOffset");
  std::vector<uint32_t> named;
  for (size_t i = 0; i < t.names.size(); ++i)
    if (!t.names[i].empty()) named.push_back(t.offsets[i]);
  ASSERT_EQ(U16(t.f.index, table), named.size());
  for (size_t i = 0; i < named.size(); ++i)
    EXPECT_EQ(V(At<HitEntry>(t.f.index, table + 2 + 8 * i).dataOffset), named[i]);
}

TEST(PoiWriterTest, ConsonantTrieListsSelfEntriesAndWholeNameDetails) {
  NameTries& t = Tries();
  const std::string& index = t.f.index;
  const uint32_t base = Offset(t.f, "consonantTrieOffset"), details = Offset(t.f, "consonantDetailOffset");
  std::vector<std::u16string> skeletons;
  for (const std::u16string& name : t.names) {
    std::u16string s;
    for (char16_t c : Keys(name).substr(0, 5)) s += Initial(c);
    if (!s.empty()) skeletons.push_back(s);
  }
  struct Item {
    uint64_t at;
    uint32_t count;
    std::u16string keys;
    bool underSelf;
    int depth;
  };
  std::vector<Item> stack{{base + 2, U16(index, base), u"", false, 1}};
  size_t detailLists = 0;
  while (!stack.empty()) {
    Item list = stack.back();
    stack.pop_back();
    for (uint32_t i = 0; i < list.count; ++i) {
      NameNode n = At<NameNode>(index, list.at + i * sizeof(NameNode));
      const bool self = n.character == 0;
      // Under every entry the first child is its own prefix; under a self entry nothing else.
      if (list.depth > 1) {
        EXPECT_EQ(self, i == 0);
      }
      if (list.underSelf) {
        EXPECT_EQ(list.count, 1u);
      }
      if (i > 1) {
        EXPECT_LT(V(At<NameNode>(index, list.at + (i - 1) * sizeof(NameNode)).character), V(n.character));
      }
      std::u16string keys = self ? list.keys : list.keys + n.character;
      uint32_t expected = 0;
      for (const std::u16string& s : skeletons) expected += s.compare(0, keys.size(), keys) == 0 ? 1 : 0;
      ASSERT_EQ(V(n.hitCount), expected);
      if (list.depth < 5) {
        stack.push_back({base + n.offset, n.childCount, keys, self, list.depth + 1});
        continue;
      }
      // A fifth-level entry: the whole-name nodes of depth k whose characters have these keys.
      std::vector<NameNode> want;
      for (const auto& [prefix, node] : t.wholeNodes[keys.size()]) {
        bool match = true;
        for (size_t c = 0; c < keys.size() && match; ++c) match = prefix[c] != 0 && Initial(prefix[c]) == keys[c];
        if (match) want.push_back(node);
      }
      std::stable_sort(want.begin(), want.end(),
                       [](const NameNode& a, const NameNode& b) { return a.character < b.character; });
      ASSERT_EQ(V(n.childCount), want.size()) << "details";
      for (size_t k = 0; k < want.size(); ++k) {
        NameNode got = At<NameNode>(index, details + n.offset + k * sizeof(NameNode));
        EXPECT_EQ(V(got.character), V(want[k].character));
        EXPECT_EQ(V(got.hitCount), V(want[k].hitCount));
        // Nodes of one character are in trie order; the set is what counts.
        if (k == 0 || want[k - 1].character != V(want[k].character)) {
          EXPECT_EQ(V(got.offset), V(want[k].offset));
        }
        EXPECT_EQ(V(got.childCount), V(want[k].childCount));
      }
      ++detailLists;
    }
  }
  EXPECT_GT(detailLists, 100u);
}

TEST(PoiWriterTest, GridCategorySectionAndAreasPlaceEveryPoiOnce) {
  NameTries& t = Tries();
  const std::string& index = t.f.index;
  const json& pois = t.f.model["pois"];
  // Grid: column -> row -> group blocks, all ascending; each POI once in its cell's block.
  const uint32_t dir = Offset(t.f, "gridDirectoryOffset"), entries = Offset(t.f, "gridEntryOffset");
  std::multiset<uint32_t> seen;
  const uint32_t columns = U16(index, dir);
  for (uint32_t c = 0; c < columns; ++c) {
    KeyedEntry col = At<KeyedEntry>(index, dir + 2 + 9 * c);
    if (c > 0) {
      EXPECT_LT(V(At<KeyedEntry>(index, dir + 2 + 9 * (c - 1)).key), V(col.key));
    }
    for (uint32_t r = 0; r < col.count; ++r) {
      KeyedEntry row = At<KeyedEntry>(index, dir + col.offset + 9 * r);
      for (uint32_t b = 0; b < row.count; ++b) {
        KeyedEntry block = At<KeyedEntry>(index, dir + row.offset + 9 * b);
        if (b > 0) {
          EXPECT_LT(V(At<KeyedEntry>(index, dir + row.offset + 9 * (b - 1)).key), V(block.key));
        }
        for (uint32_t e = 0; e < block.count; ++e) {
          GridEntry g = At<GridEntry>(index, entries + block.offset + 16 * e);
          EXPECT_EQ(GridColumn(V(g.x)), V(col.key));
          EXPECT_EQ(GridRow(V(g.y)), V(row.key));
          seen.insert(g.dataOffset);
          auto it = std::find_if(pois.begin(), pois.end(),
                                 [&](const json& p) { return p["dataOffset"].get<uint32_t>() == g.dataOffset; });
          ASSERT_NE(it, pois.end());
          EXPECT_EQ(GroupOf((*it)["code"].get<int32_t>()), V(block.key));
          EXPECT_EQ(V(g.categoryIndex), (*it)["categoryIndex"].get<uint16_t>());
          EXPECT_EQ(V(g.areaIndex), (*it)["areaIndex"].get<uint16_t>());
        }
      }
    }
  }
  EXPECT_EQ(seen.size(), pois.size());
  EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), pois.size());

  // Category section: the four key bytes down to the hits of each POI's code and sido.
  const uint32_t trie = Offset(t.f, "categoryTrieOffset"), hits = Offset(t.f, "categoryHitOffset");
  std::map<uint32_t, std::multiset<uint32_t>> byKey, expected;
  std::function<void(uint64_t, uint32_t, uint32_t, int)> walk = [&](uint64_t at, uint32_t count, uint32_t key,
                                                                    int depth) {
    for (uint32_t i = 0; i < count; ++i) {
      KeyedEntry e = At<KeyedEntry>(index, at + 9 * i);
      uint32_t k = (key << 8) | e.key;
      if (depth < 4) {
        walk(trie + e.offset, e.count, k, depth + 1);
      } else {
        for (uint32_t h = 0; h < e.count; ++h)
          byKey[k].insert(At<CategoryHit>(index, hits + e.offset + 9 * h).dataOffset);
      }
    }
  };
  walk(trie + 2, U16(index, trie), 0, 1);
  for (const json& p : pois)
    expected[CategoryTrieKey(p["code"].get<int32_t>(), SidoOf(p["area"].get<int32_t>()))].insert(
        p["dataOffset"].get<uint32_t>());
  EXPECT_EQ(byKey, expected);

  // Areas: the leaves sorted by code, each dong node pointing at its own leaf.
  const uint32_t l1 = Offset(t.f, "areaLevel1Offset"), l2 = Offset(t.f, "areaLevel2Offset"),
                 l3 = Offset(t.f, "areaLevel3Offset"), leaves = Offset(t.f, "areaLeafOffset");
  EXPECT_EQ(Offset(t.f, "areaNodeSize"), 12u);
  const uint32_t leafCount = (Offset(t.f, "gridDirectoryOffset") - leaves) / 46;
  std::vector<int32_t> codes;
  for (const json& a : t.f.model["areas"]) codes.push_back(a["code"].get<int32_t>());
  std::sort(codes.begin(), codes.end());
  ASSERT_EQ(leafCount, codes.size());
  for (uint32_t i = 0; i < leafCount; ++i) {
    AreaLeaf leaf = At<AreaLeaf>(index, leaves + 46 * i);
    EXPECT_EQ(V(leaf.id), i);
    EXPECT_EQ(static_cast<int32_t>(V(leaf.areaCode)), codes[i]);
  }
  for (uint32_t s = 0; s < (l2 - l1) / 12; ++s) {
    AreaNode sido = At<AreaNode>(index, l1 + 12 * s);
    for (uint32_t g = 0; g < sido.childCount; ++g) {
      AreaNode sigungu = At<AreaNode>(index, l2 + 12 * (sido.first + g));
      for (uint32_t k = 0; k < sigungu.childCount; ++k) {
        AreaNode dong = At<AreaNode>(index, l3 + 12 * (sigungu.first + k));
        AreaLeaf leaf = At<AreaLeaf>(index, leaves + dong.first);
        EXPECT_EQ(SidoOf(V(leaf.areaCode)), V(sido.id));
        EXPECT_EQ(SigunguOf(V(leaf.areaCode)), V(sigungu.id));
        EXPECT_EQ(DongOf(V(leaf.areaCode)), V(dong.id));
        EXPECT_EQ(V(dong.first), 46u * V(leaf.id));
      }
    }
  }
  EXPECT_EQ((leaves - l3) / 12, leafCount);
}

TEST(PoiWriterTest, GeneratedModelsAreRepeatableAndVaried) {
  const json a = poiwriter::Generate(400, 5);
  EXPECT_EQ(a, poiwriter::Generate(400, 5));
  EXPECT_NE(a["pois"], poiwriter::Generate(400, 6)["pois"]);
  std::set<int32_t> kinds, sidos;
  int stations = 0, latin = 0, digits = 0;
  for (const json& p : a["pois"]) {
    const std::u16string name = U16Text(p["name"].get<std::string>());
    kinds.insert(p["code"].get<int32_t>());
    sidos.insert(SidoOf(p["area"].get<int32_t>()));
    stations += name.size() > 1 && name.back() == u'역' ? 1 : 0;
    latin += name[0] >= u'A' && name[0] <= u'Z' ? 1 : 0;
    digits += name[0] >= u'0' && name[0] <= u'9' ? 1 : 0;
  }
  EXPECT_EQ(kinds.size(), a["kinds"].size());
  EXPECT_GE(sidos.size(), 3u);
  EXPECT_GT(stations, 0);
  EXPECT_GT(latin, 0);
  EXPECT_GT(digits, 0);
  poiwriter::PoiFiles f;
  std::string error;
  EXPECT_TRUE(poiwriter::Build(a, &f, &error)) << error;
}

TEST(PoiWriterTest, BadModelsAreRefusedByTheirPath) {
  struct Case {
    std::string patch;  // a JSON merge patch onto the record model
    std::string path;
  };
  const std::vector<Case> cases = {
      {R"({"pois": [{"name": "x", "area": 11680107, "x": 1, "y": 1}]})", "/pois/0/code: missing"},
      {R"({"pois": [{"name": "x", "code": 12345, "area": 11680107, "x": 1, "y": 1}]})", "/pois/0/code: not in"},
      {R"({"pois": [{"name": "x", "code": 50102, "area": 11680199, "x": 1, "y": 1}]})", "/pois/0/area: not an area"},
      {R"({"pois": [{"name": "x", "code": 50102, "area": 11680107, "x": 1}]})", "/pois/0/y: missing"},
      {R"({"pois": [{"name": "x", "code": 50102, "area": 11680107, "x": 1, "y": 1, "phone": "02-12"}]})",
       "/pois/0/phone"},
      {R"({"pois": [{"name": "x", "code": 50102, "area": 11680107, "x": 1, "y": 1, "children": [1]}]})",
       "/pois/0/children/0: out of range"},
      {R"({"pois": [{"name": "x", "code": 50102, "area": 11680107, "x": 1, "y": 1, "land": {"main": 300, "mainBytes": 1}}]})",
       "/pois/0/land/mainBytes"},
      {R"({"groups": [{"code": 10000, "name": "일곱글자이름"}, {"code": 20000, "name": "일곱글자이름요"}]})",
       "/groups/1/name: over 6 characters"},
      {R"({"areas": [{"code": 11680107, "name": "a"}, {"code": 11680107, "name": "b"}]})",
       "/areas/1/code: listed twice"},
      {R"({"dictionary": [{"name": "주유소"}]})", "/dictionary/0/code: missing"},
      {R"({"header": {"nameOffset": 1}})", "/header/nameOffset: no such header field"},
      {R"({"header": {"areaNodeSize": 256}})", "/header/areaNodeSize: out of range"},
      {R"({"raw": [{"file": "other", "offset": 0, "hex": "00"}]})", "/raw/0/file"},
      {R"({"raw": [{"file": "index", "offset": 0, "hex": "0G"}]})", "/raw/0/hex: not hex"},
  };
  for (const Case& c : cases) {
    json model = RecordModel();
    model.merge_patch(json::parse(c.patch));
    poiwriter::PoiFiles f;
    std::string error;
    EXPECT_FALSE(poiwriter::Build(model, &f, &error)) << c.patch;
    EXPECT_EQ(error.rfind(c.path, 0), 0u) << error;
    // The same from the model's text, its POIs held packed.
    std::istringstream text(model.dump());
    std::string packedError;
    EXPECT_FALSE(poiwriter::BuildFiles(text, &f, &packedError)) << c.patch;
    EXPECT_EQ(packedError, error);
  }
  std::string name(256, 'A');
  json model = RecordModel();
  model["pois"][0]["name"] = name;
  poiwriter::PoiFiles f;
  std::string error;
  EXPECT_FALSE(poiwriter::Build(model, &f, &error));
  EXPECT_EQ(error, "/pois/0/name: over 255 characters");
}

TEST(PoiWriterTest, CommandLineWritesWhatTheLibraryBuilds) {
  TestEnv env;
  const std::string tool = std::string(TOVIRA_TESTBIN_DIR) + "/poiwriter";
  const std::string dir = env.root();
  std::string output;
  ASSERT_EQ(RunProgram(tool + " generate 50 3 -o " + dir + "/model.json", &output), 0) << output;
  ASSERT_EQ(RunProgram(tool + " " + dir + "/model.json -o " + dir + " --model-out " + dir + "/built.json", &output), 0)
      << output;
  std::ifstream in(dir + "/model.json");
  const poiwriter::PoiFiles f = Build(json::parse(in));
  auto read = [&](const std::string& name) {
    std::ifstream file(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_EQ(read("Korea.vpi"), f.index);
  EXPECT_EQ(read("Korea.vpd"), f.data);
  EXPECT_EQ(json::parse(read("built.json")), f.model);

  // Without --model-out the files come from the text with the POIs held packed: the
  // same bytes, for a model whose POIs have children, points, phones and lands.
  json varied = poiwriter::Generate(300, 42);
  varied["pois"][0]["children"] = {1, 2};
  varied["pois"][1]["points"] = {{{"x", 5}, {"y", 6}, {"name", "1번 출구"}}};
  varied["pois"][2]["phone"] = "02-545-1234";
  varied["pois"][3]["land"] = {{"kind", 1}, {"main", 123}, {"sub", 4}};
  env.WriteFile("varied.json", varied.dump(1));
  ASSERT_EQ(RunProgram(tool + " " + dir + "/varied.json -o " + dir, &output), 0) << output;
  const poiwriter::PoiFiles v = Build(varied);
  EXPECT_EQ(read("Korea.vpi"), v.index);
  EXPECT_EQ(read("Korea.vpd"), v.data);
  env.WriteFile("broken.json", R"({"pois": [{"name": )");
  EXPECT_EQ(RunProgram(tool + " " + dir + "/broken.json -o " + dir, &output), 1);

  env.WriteFile("bad.json", R"({"pois": [{"name": "x"}]})");
  EXPECT_EQ(RunProgram(tool + " " + dir + "/bad.json -o " + dir, &output), 1);
  EXPECT_NE(output.find("/pois/0/code: missing"), std::string::npos) << output;
  EXPECT_EQ(RunProgram(tool + " generate 5 -o " + dir + "/m.json", &output), 2);
  EXPECT_EQ(RunProgram(tool + " " + dir + "/model.json", &output), 2);
}

}  // namespace
