/*
 * Turns a JSON list of place names into two symbol tries with their hit entries, plus the data
 * bytes of the names' records. Build appends a record for each name, keys the name by
 * MatcherSymbols and counts it into the in-memory roots it asks for; Emit then flattens each root
 * into node and hit bytes, which Build joins into the index. Tags are looked up in the finished
 * trees, so they are applied after the last name and before Emit. An offset is the size of its
 * buffer just before the bytes it points to are appended, so the order of writes matters.
 */
#include "tools/poiwriter/MatcherWriter.h"

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "search/KeywordMatcher.h"
#include "tools/common/ByteOut.h"
#include "tools/common/JsonModel.h"
#include "tools/common/Utf16.h"

namespace poiwriter {

namespace {

using nlohmann::json;
using zef::poi::HitEntry;
using zef::poi::MatcherNode;

using writermodel::Fail;
using writermodel::Failure;
using writermodel::Integer;

std::u16string Utf16(const std::string& s, const std::string& path) {
  std::u16string out;
  if (!Utf8ToUtf16(s, &out)) Fail(path, "not UTF-8");
  return out;
}

using Out = ByteOut;

struct Node {
  uint32_t hitCount = 0;
  uint32_t followA = 0, followB = 0;
  uint8_t tag = 0;
  std::map<uint8_t, std::unique_ptr<Node>> children;
  std::vector<HitEntry> hits;  // level 5
};

// Symbols 1 to 32 map to bits 0 to 31 of followA and 33 to 55 to bits 0 to 22 of followB: 20 sets
// bit 19 of followA, 40 sets bit 7 of followB. The padding symbol 0 sets no bit.
void Follow(Node* node, uint8_t symbol) {
  if (symbol >= 1 && symbol <= 32) node->followA |= 1u << (symbol - 1);
  if (symbol >= 33 && symbol <= 55) node->followB |= 1u << (symbol - 33);
}

void Emit(const Node& parent, int depth, Out* nodes, Out* hits) {
  const uint32_t at = nodes->size();
  // Room for all siblings is reserved before the descent, because the recursion appends deeper
  // lists to the same buffer; otherwise the children of one parent would not lie side by side.
  // PutAt fills each slot once its offset is known.
  for (size_t i = 0; i < parent.children.size(); ++i) nodes->Put(MatcherNode{});
  size_t i = 0;
  for (const auto& [symbol, child] : parent.children) {
    MatcherNode n{symbol, child->hitCount, 0, 0, child->followA, child->followB, child->tag};
    if (depth < zef::poi::kMatcherDepth) {
      n.offset = nodes->size();
      n.childCount = static_cast<uint32_t>(child->children.size());
      Emit(*child, depth + 1, nodes, hits);
    } else {
      n.offset = hits->size();
      for (const HitEntry& h : child->hits) hits->Put(h);
    }
    nodes->PutAt(at + static_cast<uint32_t>(i++ * sizeof(MatcherNode)), n);
  }
}

void Build(const json& model, MatcherFiles* out) {
  if (!model.is_object()) Fail("", "not an object");
  const json empty = json::array();
  const json& names = model.contains("names") ? model["names"] : empty;
  if (!names.is_array()) Fail("/names", "not an array");
  Node roots[2];
  Out data;
  std::vector<HitEntry> all;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string p = "/names/" + std::to_string(i);
    const json& e = names[i];
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) Fail(p + "/name", "missing or not a text");
    const std::u16string name = Utf16(e["name"].get<std::string>(), p + "/name");
    if (name.size() > 255) Fail(p + "/name", "more than 255 characters");
    const int32_t x = e.contains("x") ? static_cast<int32_t>(Integer(e["x"], p + "/x", INT32_MIN, INT32_MAX)) : 0;
    const int32_t y = e.contains("y") ? static_cast<int32_t>(Integer(e["y"], p + "/y", INT32_MIN, INT32_MAX)) : 0;
    const uint16_t category =
        e.contains("category") ? static_cast<uint16_t>(Integer(e["category"], p + "/category", 0, 65535)) : 0;
    const uint16_t area = e.contains("area") ? static_cast<uint16_t>(Integer(e["area"], p + "/area", 0, 65535)) : 0;
    const HitEntry hit{data.size(), category, area};
    out->dataOffsets.push_back(hit.dataOffset);
    data.Put(x);
    data.Put(y);
    // The length takes one byte, hence the limit of 255 above.
    data.bytes += static_cast<char>(name.size());
    for (char16_t c : name) data.U16(c);
    all.push_back(hit);

    std::vector<int> modes{0};
    if (e.contains("modes")) {
      if (!e["modes"].is_array()) Fail(p + "/modes", "not an array");
      modes.clear();
      for (size_t m = 0; m < e["modes"].size(); ++m)
        modes.push_back(static_cast<int>(Integer(e["modes"][m], p + "/modes/" + std::to_string(m), 0, 1)));
    }
    const std::vector<uint8_t> symbols = MatcherSymbols(name);
    // Such a name keeps its data record, its dataOffsets entry and its place in the one-symbol
    // table; it just enters no trie.
    if (symbols.empty()) continue;  // nothing to type it by
    for (int mode : modes) {
      Node* node = &roots[mode];
      for (int d = 0; d < zef::poi::kMatcherDepth; ++d) {
        // 신사 has the symbols 20, 20 and takes the path 20, 20, 0, 0, 0. Symbols past the fifth
        // choose no node.
        auto& slot = node->children[d < static_cast<int>(symbols.size()) ? symbols[static_cast<size_t>(d)] : 0];
        if (!slot) slot = std::make_unique<Node>();
        node = slot.get();
        ++node->hitCount;
        // The look-ahead runs at the fifth level too, where a sixth symbol has no child node but
        // still leaves its bit.
        if (static_cast<size_t>(d) + 1 < symbols.size()) Follow(node, symbols[static_cast<size_t>(d) + 1]);
      }
      node->hits.push_back(hit);
    }
  }
  if (model.contains("tags")) {
    const json& tags = model["tags"];
    if (!tags.is_array()) Fail("/tags", "not an array");
    for (size_t i = 0; i < tags.size(); ++i) {
      const std::string p = "/tags/" + std::to_string(i);
      const int mode = static_cast<int>(Integer(tags[i].value("mode", json(0)), p + "/mode", 0, 1));
      if (!tags[i].contains("symbols") || !tags[i]["symbols"].is_array()) Fail(p + "/symbols", "not an array");
      Node* node = &roots[mode];
      for (size_t k = 0; k < tags[i]["symbols"].size() && node != nullptr; ++k) {
        const auto s = static_cast<uint8_t>(Integer(tags[i]["symbols"][k], p + "/symbols/" + std::to_string(k), 0, 55));
        auto it = node->children.find(s);
        node = it == node->children.end() ? nullptr : it->second.get();
      }
      // An empty symbol list ends on the root, which has no written node to carry a tag, so it is
      // refused like an unknown path.
      if (node == nullptr || node == &roots[mode]) Fail(p + "/symbols", "no such node");
      node->tag = static_cast<uint8_t>(Integer(tags[i].value("tag", json(0)), p + "/tag", 0, 255));
    }
  }

  Out index;
  index.bytes.assign(4, '\0');  // no table starts at 0
  for (int mode = 0; mode < 2; ++mode) {
    Out nodes, hits;
    // Node offsets count from this 16-bit count, so the first-level nodes start at 2; hit offsets
    // count from the trie's own hit run. An empty trie still writes its count of 0.
    nodes.U16(static_cast<uint32_t>(roots[mode].children.size()));
    Emit(roots[mode], 1, &nodes, &hits);
    out->trie[static_cast<size_t>(mode)] = index.size();
    index.bytes += nodes.bytes;
    out->hits[static_cast<size_t>(mode)] = index.size();
    index.bytes += hits.bytes;
  }
  const bool oneSymbol = model.value("oneSymbolTable", false);
  if (oneSymbol) {
    if (all.size() > 65535) Fail("/names", "more than 65535 names for the one-symbol table");
    out->oneSymbolTable = index.size();
    index.U16(static_cast<uint32_t>(all.size()));
    for (const HitEntry& h : all) index.Put(h);
  }
  out->index = std::move(index.bytes);
  out->data = std::move(data.bytes);
}

}  // namespace

// 신 is U+C2E0, 5856 past 가, and 5856 / 588 = 9 gives 11 + 9 = 20; 588 is the 21 vowels times 28
// finals that share an initial. GS25 gives 36, 48, 2, 5. Punctuation is skipped, while a character
// without a symbol, such as a small letter, ends the list, so nothing after it counts.
std::vector<uint8_t> MatcherSymbols(const std::u16string& name) {
  std::vector<uint8_t> symbols;
  for (char16_t c : name) {
    if (c <= 0x2F || (c >= 0x3A && c <= 0x40)) continue;
    uint8_t s = 0;
    if (c >= u'1' && c <= u'9') s = static_cast<uint8_t>(c - u'0');
    else if (c == u'0') s = 10;
    else if (c >= 0xAC00 && c <= 0xD7A3) s = static_cast<uint8_t>(11 + (c - 0xAC00) / 588);
    else if (c >= u'A' && c <= u'Z') s = static_cast<uint8_t>(30 + (c - u'A'));
    if (s == 0) break;
    symbols.push_back(s);
  }
  return symbols;
}

bool BuildMatcher(const json& model, MatcherFiles* out, std::string* error) {
  return writermodel::Guarded(out, error, [&] { Build(model, out); });
}

}  // namespace poiwriter
