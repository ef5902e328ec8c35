/*
 * Looks up symbol keywords in one of two tries of the index file, chosen by mode, and reads names
 * from the data file where the trie cannot decide. The constructor loads the first level of both
 * tries; deeper nodes are read on demand. NextSymbols reports a prefix's hit count and possible
 * next symbols without building a hit list, but hands keywords longer than the trie to
 * SearchSymbols. SearchSymbols replaces the shared hits_ on each call.
 */
#include "search/KeywordMatcher.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/mFile.h"

namespace zef {

namespace {

using poi::HitEntry;
using poi::MatcherNode;

bool ValidSymbol(uint8_t s) { return s >= 1 && s <= poi::kMatcherSymbols; }

// Symbols up to the terminator, or -1 when one of them is invalid.
int KeywordLength(const uint8_t* keyword) {
  // A null keyword counts as empty. Callers test for n <= 0, which covers this and the -1 for an
  // invalid symbol.
  if (keyword == nullptr) return 0;
  int n = 0;
  for (; keyword[n] != 0; ++n)
    if (!ValidSymbol(keyword[n])) return -1;
  return n;
}

bool ByDataOffset(const HitEntry& a, const HitEntry& b) { return a.dataOffset < b.dataOffset; }

}  // namespace

KeywordMatcher::KeywordMatcher(mFile* index, mFile* data, const Tables& tables)
    : index_(index), data_(data), tables_(tables) {
  indexSize_ = index_ != nullptr ? mFile::GetSize(index_) : 0;
  dataSize_ = data_ != nullptr ? mFile::GetSize(data_) : 0;
  for (int mode = 0; mode < 2; ++mode) {
    uint16_t count = 0;
    if (tables_.trie[mode] == 0 || !ReadIndex(tables_.trie[mode], &count, 2) ||
        !ReadNodes(uint64_t{tables_.trie[mode]} + 2, count, &first_[mode]))
      first_[mode].clear();
  }
}

bool KeywordMatcher::ReadIndex(uint64_t offset, void* buffer, uint64_t size) const {
  if (index_ == nullptr || offset > indexSize_ || size > indexSize_ - offset) return false;
  if (size == 0) return true;
  return mFile::Seek(index_, static_cast<uint32_t>(offset)) &&
         mFile::Read(index_, buffer, static_cast<uint32_t>(size)) == size;
}

bool KeywordMatcher::ReadNodes(uint64_t offset, uint32_t count, std::vector<MatcherNode>* out) const {
  out->clear();
  const uint64_t bytes = uint64_t{count} * sizeof(MatcherNode);
  // Checked before the resize, so a damaged count cannot allocate more than the index file's size.
  if (offset > indexSize_ || bytes > indexSize_ - offset) return false;
  out->resize(count);
  if (!ReadIndex(offset, out->data(), bytes)) {
    out->clear();
    return false;
  }
  return true;
}

// Reduces a stored name to the form keywords are compared in. Characters up to 0x2F and from 0x3A
// to 0x40 are dropped, and a Hangul syllable becomes the index of its initial consonant, as each
// initial spans 588 code points. U+D55C gives 10588 / 588 = 18. These indexes, 0 to 18, cannot
// clash with a kept character, because that range is dropped.
bool KeywordMatcher::ReadSkeleton(uint32_t dataOffset, std::u16string* skeleton) const {
  skeleton->clear();
  const uint64_t at = uint64_t{tables_.dataBase} + dataOffset;
  uint8_t head[9];
  if (data_ == nullptr || at > dataSize_ || sizeof(head) > dataSize_ - at) return false;
  if (!mFile::Seek(data_, static_cast<uint32_t>(at)) || mFile::Read(data_, head, sizeof(head)) != sizeof(head))
    return false;
  const uint32_t bytes = 2u * head[8];
  if (bytes > dataSize_ - at - sizeof(head)) return false;
  char16_t name[poi::kMaxTextChars];
  // The name follows the nine-byte head directly, so the read continues without a seek.
  if (bytes != 0 && mFile::Read(data_, name, bytes) != bytes) return false;
  for (uint32_t i = 0; i < head[8]; ++i) {
    const char16_t c = name[i];
    if (c <= 0x2F || (c >= 0x3A && c <= 0x40)) continue;
    *skeleton += c >= 0xAC00 && c <= 0xD7A3 ? static_cast<char16_t>((c - 0xAC00) / 588) : c;
  }
  return true;
}

void KeywordMatcher::Release() {
  hits_.clear();
  hits_.shrink_to_fit();
}

int32_t KeywordMatcher::NextSymbols(int32_t mode, const uint8_t* keyword, uint8_t* tagOut, uint8_t* followOut) {
  if (mode != 0 && mode != 1) return 0;
  const int n = KeywordLength(keyword);
  if (n <= 0) return 0;
  // On this path tagOut and followOut are not written, and the hit list is replaced.
  if (n > poi::kMatcherDepth) return SearchSymbols(mode, keyword);
  const MatcherNode* node = nullptr;
  for (const MatcherNode& f : first_[mode])
    if (f.symbol == keyword[0]) {
      node = &f;
      break;
    }
  if (node == nullptr) return 0;
  MatcherNode current = *node;
  std::vector<MatcherNode> children;
  for (int level = 1; level < n; ++level) {
    if (!ReadNodes(uint64_t{tables_.trie[mode]} + current.offset, current.childCount, &children)) return 0;
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const MatcherNode& c) { return c.symbol == keyword[level]; });
    if (it == children.end()) return 0;
    current = *it;
  }
  if (tagOut != nullptr) *tagOut = current.tag;
  if (followOut != nullptr) {
    // Entries are only ever set to 1, so the caller must clear the array first. Symbol 35 is bit
    // 35 - 33 = 2 of followSetB and sets followOut[34].
    for (int s = 1; s <= 32; ++s)
      if (current.followSetA & (1u << (s - 1))) followOut[s - 1] = 1;
    for (int s = 33; s <= poi::kMatcherSymbols; ++s)
      if (current.followSetB & (1u << (s - 33))) followOut[s - 1] = 1;
  }
  const uint32_t count = current.hitCount;
  return static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
}

int32_t KeywordMatcher::SearchSymbols(int32_t mode, const uint8_t* keyword) {
  // Runs before the arguments are checked, so a rejected keyword also discards the previous hits.
  Release();
  if (mode != 0 && mode != 1) return 0;
  const int n = KeywordLength(keyword);
  if (n <= 0) return 0;
  std::u16string wanted;
  for (int i = 0; i < n; ++i) wanted += poi::MatcherSymbolValue(keyword[i]);

  // A single symbol uses its own table, the same for both modes, and each entry's name is read to
  // test its first character.
  if (n == 1) {
    uint16_t count = 0;
    if (tables_.oneSymbolTable == 0 || !ReadIndex(tables_.oneSymbolTable, &count, 2)) return 0;
    std::vector<HitEntry> table(count);
    if (!ReadIndex(uint64_t{tables_.oneSymbolTable} + 2, table.data(), uint64_t{count} * sizeof(HitEntry))) return 0;
    std::u16string skeleton;
    for (const HitEntry& hit : table)
      if (ReadSkeleton(hit.dataOffset, &skeleton) && !skeleton.empty() && skeleton[0] == wanted[0])
        hits_.push_back(hit);
    std::stable_sort(hits_.begin(), hits_.end(), ByDataOffset);
    return static_cast<int32_t>(hits_.size());
  }

  std::vector<MatcherNode> kept;
  for (const MatcherNode& f : first_[mode])
    if (f.symbol == keyword[0]) {
      kept.push_back(f);
      break;
    }
  std::vector<MatcherNode> children, next;
  // A level of a sound file holds no more nodes than the file.
  const uint64_t most = indexSize_ / sizeof(MatcherNode);
  // The walk goes on to the deepest level even for a short keyword, because the hits are located
  // from there. With two symbols, level 1 is filtered by keyword[1] and from level 2 on all
  // children are kept.
  for (int level = 1; level < poi::kMatcherDepth && !kept.empty(); ++level) {
    next.clear();
    for (const MatcherNode& node : kept) {
      if (next.size() >= most) break;
      // An unreadable table loses only its own branch; the search goes on with the other nodes.
      if (!ReadNodes(uint64_t{tables_.trie[mode]} + node.offset, node.childCount, &children)) continue;
      for (const MatcherNode& c : children)
        if (level >= n || c.symbol == keyword[level]) next.push_back(c);
    }
    kept.swap(next);
  }
  if (kept.empty()) return 0;

  uint64_t total = 0;
  for (const MatcherNode& node : kept) total += node.hitCount;
  // The hits of the kept nodes are read as one run from the first node's offset, which relies on
  // their runs lying side by side in node order. Counts of 3, 2 and 4 give a single read of 9
  // entries.
  const uint64_t at = uint64_t{tables_.hits[mode]} + kept.front().offset;
  if (at > indexSize_) return 0;
  total = std::min<uint64_t>(total, (indexSize_ - at) / sizeof(HitEntry));
  hits_.resize(static_cast<size_t>(total));
  if (!ReadIndex(at, hits_.data(), total * sizeof(HitEntry))) hits_.clear();
  std::stable_sort(hits_.begin(), hits_.end(), ByDataOffset);

  // The trie tells apart only the first kMatcherDepth symbols, so for longer keywords the names
  // themselves must confirm the rest.
  if (n > poi::kMatcherDepth) {
    std::u16string skeleton;
    auto rejected = [&](const HitEntry& hit) {
      return !ReadSkeleton(hit.dataOffset, &skeleton) || skeleton.size() < wanted.size() ||
             skeleton.compare(0, wanted.size(), wanted) != 0;
    };
    hits_.erase(std::remove_if(hits_.begin(), hits_.end(), rejected), hits_.end());
  }
  return static_cast<int32_t>(hits_.size());
}

}  // namespace zef
