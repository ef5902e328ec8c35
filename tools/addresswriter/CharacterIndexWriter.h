// Writers of the two tries of the address database: the character index over UTF-16
// names (the layout in search/CharacterIndex.h, also the detail database's name
// index) and the byte index over the names' CP949 bytes (13-byte entries).
//
// Use: Add every item under its name (only the first `depth` units count; shorter
// names are padded with 0); write the items' runs in Order() (depth-first, children
// ascending, so every subtree's items are one run); then Build the index bytes,
// giving each leaf's run offset through `runOffset` (called with the first item of
// the leaf's run). The bytes start with the root table's 16-bit count; child offsets
// count from that first byte.
//
//   CharacterIndexWriter index(4);
//   for (uint32_t i = 0; i < names.size(); ++i) index.Add(names[i], i);
//   for (uint32_t item : index.Order()) offsets[item] = AppendRecord(item);
//   std::string bytes, error;
//   if (!index.Build([&](uint32_t item) { return offsets[item]; }, &bytes, &error)) ...
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace addresswriter {

class TrieWriter {
 public:
  // `unitBytes` 2 (characters) or 1 (bytes): the size of an entry's key.
  TrieWriter(int depth, int unitBytes);
  ~TrieWriter();
  TrieWriter(const TrieWriter&) = delete;
  TrieWriter& operator=(const TrieWriter&) = delete;

  // Adds `item` under the first `depth` units of `key` (units above the key size are
  // the caller's error: they are cut to it).
  void Add(const std::u16string& key, uint32_t item);
  // Every item, depth-first: children in ascending key order, a leaf's items in the
  // order they were added.
  std::vector<uint32_t> Order() const;
  // The index bytes. False with a message when the root has more than 65535 entries or
  // the index outgrows 32-bit offsets.
  bool Build(const std::function<uint32_t(uint32_t item)>& runOffset, std::string* bytes, std::string* error) const;

 private:
  struct Node;
  int depth_;
  int unitBytes_;
  std::unique_ptr<Node> root_;
};

// The character index: 14-byte entries keyed by a UTF-16 unit.
class CharacterIndexWriter : public TrieWriter {
 public:
  explicit CharacterIndexWriter(int depth) : TrieWriter(depth, 2) {}
};

// The byte index: 13-byte entries keyed by one byte.
class ByteIndexWriter : public TrieWriter {
 public:
  explicit ByteIndexWriter(int depth) : TrieWriter(depth, 1) {}
  void AddBytes(const std::string& key, uint32_t item);
};

}  // namespace addresswriter
