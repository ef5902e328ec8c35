/*
 * Builds a trie of fixed depth over the leading units of names and turns it into flat tables
 * linked by offsets. Add grows the tree and counts items along the way, Order lists the items leaf
 * by leaf, and Build walks the tree in the same order, so run offsets gathered by following Order
 * fit the index.
 */
#include "tools/addresswriter/CharacterIndexWriter.h"

namespace addresswriter {

struct TrieWriter::Node {
  // The map keeps keys ascending, which gives Order and Build the same sequence.
  std::map<uint16_t, Node> children;
  std::vector<uint32_t> items;  // leaves only
  uint32_t count = 0;           // items in the subtree
};

namespace {

void Put16(std::string* out, size_t at, uint16_t v) {
  (*out)[at] = static_cast<char>(v & 0xFF);
  (*out)[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

TrieWriter::TrieWriter(int depth, int unitBytes) : depth_(depth), unitBytes_(unitBytes), root_(new Node) {}

// Defined here because destroying root_ needs the complete Node.
TrieWriter::~TrieWriter() = default;

void TrieWriter::Add(const std::u16string& key, uint32_t item) {
  Node* node = root_.get();
  ++node->count;
  for (int level = 0; level < depth_; ++level) {
    // With depth 4 the key "AB" goes to the leaf A, B, 0, 0; names alike in those units share a
    // leaf.
    uint16_t unit = level < static_cast<int>(key.size()) ? static_cast<uint16_t>(key[level]) : 0;
    if (unitBytes_ == 1) unit &= 0xFF;
    node = &node->children[unit];
    ++node->count;
  }
  node->items.push_back(item);
}

void ByteIndexWriter::AddBytes(const std::string& key, uint32_t item) {
  std::u16string units;
  // Through uint8_t, so byte 0xB0 becomes unit 0x00B0 and not 0xFFB0.
  for (char c : key) units.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  Add(units, item);
}

std::vector<uint32_t> TrieWriter::Order() const {
  std::vector<uint32_t> order;
  std::function<void(const Node&)> visit = [&](const Node& node) {
    order.insert(order.end(), node.items.begin(), node.items.end());
    for (const auto& [unit, child] : node.children) visit(child);
  };
  visit(*root_);
  return order;
}

bool TrieWriter::Build(const std::function<uint32_t(uint32_t item)>& runOffset, std::string* bytes,
                       std::string* error) const {
  // Key, item count, number of child entries and an offset: 14 bytes for characters, 13 for bytes.
  const size_t entrySize = static_cast<size_t>(unitBytes_) + 12;
  if (root_->children.size() > 0xFFFF) {
    *error = "more than 65535 first " + std::string(unitBytes_ == 2 ? "characters" : "bytes");
    return false;
  }
  std::string out(2 + root_->children.size() * entrySize, '\0');
  Put16(&out, 0, static_cast<uint16_t>(root_->children.size()));
  bool fits = true;
  // Writes the entries of `node`'s children into the table reserved at `tableAt`, then
  // appends and fills each child's own table.
  std::function<void(const Node&, size_t, int)> emit = [&](const Node& node, size_t tableAt, int level) {
    size_t i = 0;
    for (const auto& [unit, child] : node.children) {
      const size_t at = tableAt + i++ * entrySize;
      uint32_t b = 0, c = 0;
      // On the last level the offset is that of the item run; above it, that of the child table.
      if (level + 1 == depth_) {
        c = child.items.empty() ? 0 : runOffset(child.items.front());
      } else {
        const size_t childTable = out.size();
        if (childTable > 0xFFFFFFFFu) fits = false;
        b = static_cast<uint32_t>(child.children.size());
        c = static_cast<uint32_t>(childTable);
        // Reserves the child's whole table before descending, so its entries stay together and
        // deeper tables follow. A single character key at depth 4 has its tables at 2, 16, 30 and
        // 44.
        out.append(child.children.size() * entrySize, '\0');
        emit(child, childTable, level + 1);
      }
      if (unitBytes_ == 2) {
        Put16(&out, at, unit);
      } else {
        out[at] = static_cast<char>(unit & 0xFF);
      }
      Put32(&out, at + unitBytes_, child.count);
      Put32(&out, at + unitBytes_ + 4, b);
      Put32(&out, at + unitBytes_ + 8, c);
    }
  };
  emit(*root_, 2, 0);
  // `bytes` is set on success only.
  if (!fits || out.size() > 0xFFFFFFFFu) {
    *error = "the index outgrows 32-bit offsets";
    return false;
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace addresswriter
