/*
 * Finds POIs by category, turning a word into category codes and a code with a sido into a list of
 * hits read from the POI index file. Init must succeed first, since it loads the trie's first
 * level and the dictionary; deeper levels are read from the file during each walk. SearchCategory
 * collects the trie's runs into raw_, sorted by data offset, and Filter then builds visible_ as
 * indexes into raw_. The record accessors work through visible_, so they find nothing until Filter
 * has run, and each new search or count empties it again.
 */
#include "search/CategorySection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/DebugPrint.h"
#include "search/PoiDatabase.h"

namespace zef {
namespace {

struct FixedWord {
  const char16_t* word;
  std::vector<int32_t> codes;
};

// Words that stand for a fixed set of categories rather than a dictionary name.
const std::vector<FixedWord>& FixedWords() {
  // Built once, on the first call. The longest list has 6 codes, well within the kMaxWordCodes
  // that callers provide room for.
  static const std::vector<FixedWord> words = {
      {u"병원", {60301, 60302, 60303}},
      {u"주유소", {50301, 50303, 50304, 50305, 50306}},
      {u"충전소", {50307, 50309, 50310, 50311, 50312, 50313}},
      {u"주차장", {50401, 50402}},
      {u"ATM", {60901, 60902}},
      {u"atm", {60901, 60902}},
  };
  return words;
}

// A dictionary entry's name up to its first 0.
std::u16string NameOf(const poi::CategoryEntry& e) {
  // A name that fills the whole field has no terminator, so the field width bounds the scan.
  size_t n = 0;
  while (n < static_cast<size_t>(poi::kDictionaryNameChars) && e.name[n] != 0) ++n;
  return std::u16string(e.name, n);
}

}  // namespace

CategorySection::CategorySection(PoiDatabase* db) : db_(db) {}

bool CategorySection::ReadLevel(uint32_t offset, uint32_t count, std::vector<poi::KeyedEntry>* out) const {
  out->clear();
  const uint64_t at = static_cast<uint64_t>(db_->header().categoryTrieOffset) + offset;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(poi::KeyedEntry);
  // The sum is taken in 64 bits and checked before the resize, so a damaged count neither wraps
  // nor allocates beyond the file's size. On failure the output is left empty.
  if (at + bytes > db_->indexSize()) return false;
  out->resize(count);
  if (count == 0) return true;
  if (!db_->ReadIndex(at, out->data(), static_cast<uint32_t>(bytes))) {
    out->clear();
    return false;
  }
  return true;
}

bool CategorySection::Init() {
  present_ = false;
  firstLevel_.clear();
  dictionary_.clear();
  const poi::IndexHeader& h = db_->header();
  if (h.categoryTrieOffset == 0) return false;
  uint16_t count = 0;
  // An offset inside the header cannot be a section. The first level begins 2 bytes in, just after
  // its 16-bit count.
  if (h.categoryTrieOffset < poi::kHeaderSize || !db_->ReadIndex(h.categoryTrieOffset, &count, 2) ||
      !ReadLevel(2, count, &firstLevel_)) {
    DebugPrint(u"{Zef} POI index: the category section does not fit the file\n");
    firstLevel_.clear();
    return false;
  }
  // Set before the dictionary is read: a missing or damaged dictionary still leaves searches by
  // code working, and Init returns true with no dictionary words.
  present_ = true;
  uint16_t words = 0;
  const uint64_t at = static_cast<uint64_t>(h.categoryDictionaryOffset) + 2;
  if (h.categoryDictionaryOffset >= poi::kHeaderSize && db_->ReadIndex(h.categoryDictionaryOffset, &words, 2)) {
    const uint64_t size = static_cast<uint64_t>(words) * sizeof(poi::CategoryEntry);
    if (at + size <= db_->indexSize()) {
      dictionary_.resize(words);
      if (words > 0 && !db_->ReadIndex(at, dictionary_.data(), static_cast<uint32_t>(size))) dictionary_.clear();
    } else {
      DebugPrint(u"{Zef} POI index: the category dictionary does not fit the file\n");
    }
  }
  return true;
}

// Drops the hits only. The first level and the dictionary stay, so searching can go on without
// another Init.
void CategorySection::Release() {
  raw_.clear();
  raw_.shrink_to_fit();
  visible_.clear();
  visible_.shrink_to_fit();
}

int32_t CategorySection::FindCategoryCodes(const std::u16string& word, int32_t* codes) const {
  // Fixed words win over dictionary entries of the same name: "ATM" writes 60901 and 60902 and
  // returns 2.
  for (const FixedWord& f : FixedWords()) {
    if (word == f.word) {
      std::copy(f.codes.begin(), f.codes.end(), codes);
      return static_cast<int32_t>(f.codes.size());
    }
  }
  auto less = [](const poi::CategoryEntry& e, const std::u16string& w) { return NameOf(e) < w; };
  // The binary search needs the dictionary sorted by name in UTF-16 unit order, which also puts
  // equal names side by side for the loop. codes must have room for kMaxWordCodes values.
  auto it = std::lower_bound(dictionary_.begin(), dictionary_.end(), word, less);
  int32_t n = 0;
  for (; it != dictionary_.end() && NameOf(*it) == word && n < kMaxWordCodes; ++it)
    codes[n++] = static_cast<int32_t>(it->code);
  return n;
}

int32_t CategorySection::GetCodeByName(const std::u16string& name) const {
  auto less = [](const poi::CategoryEntry& e, const std::u16string& w) { return NameOf(e) < w; };
  // Ignores the fixed words, and gives the first entry's code when several share the name.
  auto it = std::lower_bound(dictionary_.begin(), dictionary_.end(), name, less);
  return it != dictionary_.end() && NameOf(*it) == name ? static_cast<int32_t>(it->code) : -1;
}

std::vector<CategorySection::Run> CategorySection::Walk(int32_t code, int32_t sido) const {
  std::vector<Run> runs;
  if (!present_) return runs;
  const uint32_t key = poi::CategoryTrieKey(code, sido);
  const uint8_t group = static_cast<uint8_t>(key >> 24);
  // Hits gathered so far: a damaged trie that lists the same runs again and again stops
  // when they could not all be distinct entries of the file.
  const uint64_t limit = db_->indexSize() / sizeof(poi::CategoryHit);
  uint64_t total = 0;
  // Likewise for the trie's entries: each is visited at most once in a sound file.
  uint64_t visits = 0;
  const uint64_t maxVisits = db_->indexSize() / sizeof(poi::KeyedEntry);
  auto walk = [&](auto& self, const poi::KeyedEntry& node, int depth) -> void {
    if (total > limit || ++visits > maxVisits) return;
    // Nodes at depth 4 come from the last trie level, where offset and count describe a run of
    // hits instead of a child table.
    if (depth == 4) {
      runs.push_back({node.offset, node.count});
      total += node.count;
      return;
    }
    std::vector<poi::KeyedEntry> children;
    if (!ReadLevel(node.offset, node.count, &children)) return;
    // A zero byte in the key matches every child at that level. With the key 0x06030200 the walk
    // follows 6, 3 and 2, then takes all entries of the fourth level. The group byte is compared
    // exactly and has no such wildcard.
    const uint8_t byte = static_cast<uint8_t>(key >> (24 - 8 * depth));
    for (const poi::KeyedEntry& child : children) {
      if (byte == 0 || child.key == byte) self(self, child, depth + 1);
      if (total > limit || visits > maxVisits) return;
    }
  };
  for (const poi::KeyedEntry& e : firstLevel_)
    if (e.key == group) walk(walk, e, 1);
  // Exceeding a limit discards everything, so callers get no runs rather than a partial list.
  if (total > limit || visits > maxVisits) runs.clear();
  return runs;
}

uint32_t CategorySection::CountCategory(int32_t code, int32_t sido) {
  // Counting also throws away the hits held from an earlier search. The sum includes runs that
  // SearchCategory would skip because they do not fit the file.
  Release();
  uint64_t sum = 0;
  for (const Run& r : Walk(code, sido)) sum += r.count;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

uint32_t CategorySection::SearchCategory(int32_t code, int32_t sido, bool append) {
  const std::vector<Run> runs = Walk(code, sido);
  const uint64_t base = db_->header().categoryHitOffset;
  auto fits = [&](const Run& r) {
    return r.count > 0 &&
           base + r.offset + static_cast<uint64_t>(r.count) * sizeof(poi::CategoryHit) <= db_->indexSize();
  };
  // The walk's runs hold no more hits than the file could: their sum is bounded.
  uint64_t total = 0;
  uint32_t longest = 0;
  for (const Run& r : runs) {
    if (!fits(r)) continue;
    total += r.count;
    longest = std::max(longest, r.count);
  }
  if (!append) {
    // The list before is let go, unless its room is about what this one needs.
    if (raw_.capacity() > 2 * total + 1024) Release();
    raw_.clear();
    visible_.shrink_to_fit();
  }
  // The visible hits are indexes into raw_, which is about to be extended and reordered, so they
  // must go even when appending.
  visible_.clear();
  raw_.reserve(raw_.size() + static_cast<size_t>(total));
  // The list is kept in data-file order. It is in order already (an earlier search left
  // it so), and so is each run of a sound file: the runs are merged into it. A run out
  // of order has the whole list sorted instead.
  std::vector<size_t> starts;
  starts.reserve(runs.size() + 1);
  starts.push_back(0);
  auto before = [](const poi::HitEntry& a, const poi::HitEntry& b) { return a.dataOffset < b.dataOffset; };
  bool runsInOrder = std::is_sorted(raw_.begin(), raw_.end(), before);
  // One buffer sized for the longest run serves all of them. If it cannot be allocated, the list
  // keeps what it held, which is nothing unless appending.
  std::unique_ptr<poi::CategoryHit[]> hits(new (std::nothrow) poi::CategoryHit[std::max<uint32_t>(longest, 1)]);
  if (!hits) return rawCount();
  for (const Run& r : runs) {
    if (!fits(r)) continue;
    const uint64_t bytes = static_cast<uint64_t>(r.count) * sizeof(poi::CategoryHit);
    if (!db_->ReadIndex(base + r.offset, hits.get(), static_cast<uint32_t>(bytes))) continue;
    const size_t start = raw_.size();
    for (uint32_t i = 0; i < r.count; ++i)
      raw_.push_back({hits[i].dataOffset, hits[i].categoryIndex, hits[i].areaIndex});
    runsInOrder = runsInOrder && std::is_sorted(raw_.begin() + static_cast<ptrdiff_t>(start), raw_.end(), before);
    // starts holds the first index of each sorted stretch. A run at index 0 is covered by the 0
    // already there; pushing it again would add an empty stretch.
    if (start > 0) starts.push_back(start);
  }
  if (!runsInOrder) {
    std::sort(raw_.begin(), raw_.end(), before);
    return rawCount();
  }
  // Neighbouring sorted runs merged pairwise, level by level, from the list to a spare
  // one and back.
  starts.push_back(raw_.size());
  // With the end index added, two entries mean a single stretch, already sorted, or an empty list.
  if (starts.size() <= 2) return rawCount();
  std::unique_ptr<poi::HitEntry[]> spare(new (std::nothrow) poi::HitEntry[raw_.size()]);
  // Without room for a spare list, sorting in place gives the same order by data offset.
  if (!spare) {
    std::sort(raw_.begin(), raw_.end(), before);
    return rawCount();
  }
  poi::HitEntry* from = raw_.data();
  poi::HitEntry* to = spare.get();
  // Each pass halves the stretches. Starts {0, 3, 5, 9} become {0, 5, 9} by merging the first two
  // and copying the third, then {0, 9}, which ends the loop.
  while (starts.size() > 2) {
    std::vector<size_t> merged;
    merged.reserve(starts.size() / 2 + 2);
    size_t k = 0;
    for (; k + 2 < starts.size(); k += 2) {
      std::merge(from + starts[k], from + starts[k + 1], from + starts[k + 1], from + starts[k + 2], to + starts[k],
                 before);
      merged.push_back(starts[k]);
    }
    // An odd stretch has no partner but must still be copied, because the next pass reads from the
    // other list.
    if (k + 1 < starts.size()) {
      std::copy(from + starts[k], from + starts[k + 1], to + starts[k]);
      merged.push_back(starts[k]);
    }
    merged.push_back(starts.back());
    starts.swap(merged);
    std::swap(from, to);
  }
  // After an odd number of passes the result lies in the spare list and has to be copied back; two
  // stretches, for example, take one pass.
  if (from != raw_.data()) std::copy(from, from + raw_.size(), raw_.data());
  return rawCount();
}

uint32_t CategorySection::Filter(int32_t kind) {
  std::vector<PoiDatabase::KeptHit> kept;
  db_->FilterHits(kind, raw_, &kept);
  visible_.clear();
  visible_.reserve(kept.size());
  // Only positions in raw_ and distances are stored, in the order FilterHits returned them, so
  // raw_ must stay unchanged while they are in use.
  for (const PoiDatabase::KeptHit& k : kept) visible_.push_back({k.rawIndex, k.distance});
  return hitCount();
}

bool CategorySection::DataOffsetAt(uint32_t index, uint32_t* offset) const {
  if (index >= visible_.size()) return false;
  *offset = raw_[visible_[index].rawIndex].dataOffset;
  return true;
}

bool CategorySection::ReadRecord(uint32_t index, PoiRecord* out) const {
  if (index >= visible_.size()) return false;
  return db_->FillPoiRecord(raw_[visible_[index].rawIndex], false, false, out);
}

}  // namespace zef
