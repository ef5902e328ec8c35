/*
 * Turns a keyword into index entries, which callers page through or narrow with Filter. A search
 * walks a trie one character per level, with blocks_ holding the nodes reached, then gathers the
 * hit runs below level 5 and sorts them by data offset. Whole-name searches enter through the
 * consonant trie, whose detail entries lead back into the name trie. hits_ is the raw result and
 * visible_ holds indexes into it, so after hits_ changes, ShowAll or Filter must rebuild visible_.
 * walkState_ is the next level to walk; CountPrefix keeps it and the blocks between calls.
 */
#include "search/NameIndexSection.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "search/PoiDatabase.h"
#include "search/ZefUtil.h"

namespace zef {

namespace {

using poi::HitEntry;
using poi::NameNode;

bool IsSyllable(char16_t c) { return !IsNotSyllable(c); }

// The character a trie level compares with a consonant key: a syllable's initial
// consonant, any other character itself.
char16_t Skeleton(char16_t c) {
  // Preset to the character itself, so digits, letters and bare consonants come back unchanged.
  char16_t initial = c;
  if (IsSyllable(c)) InitialConsonantOf(c, &initial);
  return initial;
}

// Decides what survives in a reduced name. Lower-case letters, blanks and punctuation are dropped,
// so "Cafe 24" becomes "C24". Prepare does not apply this filter to keywords.
bool IsSearchChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || IsSyllable(c) || IsInitialConsonant(c) || c == u'&';
}

// Works in one direction: a consonant key accepts the bare consonant and the syllables that start
// with it, while a syllable key accepts only that same syllable. One consonant key can therefore
// match several nodes of a level.
bool Matches(char16_t key, char16_t c) { return IsInitialConsonant(key) ? Skeleton(c) == key : c == key; }

// The order of hits_. SearchWords does a binary search with this same comparison, so the sorts and
// that lookup must change together.
bool ByDataOffset(const HitEntry& a, const HitEntry& b) { return a.dataOffset < b.dataOffset; }

// The largest data record head: coordinates, phone, shape and land bytes, the two
// counts with their references and the name length.
constexpr uint32_t kRecordHeadMax = 8 + 6 + 1 + 6 + 2 + 8 + 1;
// The head adds up to 32 bytes, followed by two bytes per name character. ReadName reads this much
// in one go, before it knows how long the record really is.
constexpr uint32_t kRecordMax = kRecordHeadMax + 2 * poi::kMaxTextChars;

}  // namespace

NameIndexSection::NameIndexSection(const PoiDatabase& db) : db_(db) {}

std::unique_ptr<NameIndexSection> NameIndexSection::Create(const PoiDatabase& db) {
  if (db.header().nameNodeOffset == 0) return nullptr;
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<NameIndexSection> section(new NameIndexSection(db));
  if (!section->Init()) {
    DebugPrint(u"{Zef} POI index: the name section does not fit the file\n");
    return nullptr;
  }
  return section;
}

// Checks where the tables start and loads the first levels. Hit tables are checked by their start
// only; ReadLevelFiveHits clips each run to the file later.
bool NameIndexSection::Init() {
  const poi::IndexHeader& h = db_.header();
  // Must be set before the first levels are read, because ReadNodes checks its range against this
  // size.
  indexSize_ = db_.indexSize();
  // With no data file the size is 0 and ReadName fails for every offset. Searches that compare
  // names then find nothing, while keywords of two to five characters still work from the index
  // alone.
  dataSize_ = db_.secondary() != nullptr ? mFile::GetSize(db_.secondary()) : 0;
  auto inside = [&](uint32_t offset) { return offset >= poi::kHeaderSize && offset <= indexSize_; };
  if (!inside(h.nameNodeOffset) || !inside(h.nameHitOffset) || !inside(h.wordNodeOffset) || !inside(h.wordHitOffset) ||
      !inside(h.consonantTrieOffset) || !inside(h.consonantDetailOffset))
    return false;
  tries_[kWholeNameTrie].nodeTable = h.nameNodeOffset;
  tries_[kWholeNameTrie].hitTable = h.nameHitOffset;
  tries_[kWordTrie].nodeTable = h.wordNodeOffset;
  tries_[kWordTrie].hitTable = h.wordHitOffset;
  consonantTrie_ = h.consonantTrieOffset;
  consonantDetails_ = h.consonantDetailOffset;
  if (!ReadFirstLevel(h.nameNodeOffset, &tries_[kWholeNameTrie].first) ||
      !ReadFirstLevel(h.wordNodeOffset, &tries_[kWordTrie].first) ||
      !ReadFirstLevel(h.consonantTrieOffset, &consonantFirst_))
    return false;
  // The one-character table is optional: without it one-character keywords find nothing.
  uint16_t count = 0;
  if (inside(h.singleCharTableOffset) && db_.ReadIndex(h.singleCharTableOffset, &count, 2) &&
      uint64_t{h.singleCharTableOffset} + 2 + uint64_t{count} * sizeof(HitEntry) <= indexSize_) {
    // Points past the 16-bit count, straight at the first entry.
    singleTable_ = h.singleCharTableOffset + 2;
    singleCount_ = count;
  }
  return true;
}

bool NameIndexSection::ReadFirstLevel(uint32_t offset, std::vector<NameNode>* out) const {
  uint16_t count = 0;
  if (!db_.ReadIndex(offset, &count, 2)) return false;
  return ReadNodes(uint64_t{offset} + 2, count, out);
}

// Leaves `out` empty on failure. A count of 0 is a success with no nodes. The range check comes
// before the resize, so a count read from the file can never allocate more than the file could
// fill.
bool NameIndexSection::ReadNodes(uint64_t offset, uint32_t count, std::vector<NameNode>* out) const {
  out->clear();
  const uint64_t bytes = uint64_t{count} * sizeof(NameNode);
  // The offset is compared first, so the subtraction cannot wrap below zero.
  if (offset > indexSize_ || bytes > indexSize_ - offset) return false;
  if (count == 0) return true;
  out->resize(count);
  if (!db_.ReadIndex(offset, out->data(), static_cast<uint32_t>(bytes))) {
    out->clear();
    return false;
  }
  return true;
}

// A null keyword gives an empty string, which the searches treat as no hits. Only a to z are
// changed; other characters are copied as they are.
std::u16string NameIndexSection::Prepare(const char16_t* keyword) {
  std::u16string k;
  if (keyword == nullptr) return k;
  for (const char16_t* p = keyword; *p != 0 && k.size() < static_cast<size_t>(kMaxKeywordChars); ++p)
    k += (*p >= u'a' && *p <= u'z') ? static_cast<char16_t>(*p - u'a' + u'A') : *p;
  return k;
}

// Leaves blocks_, walkState_ and previous_ alone: CountPrefix calls this first and then continues
// the earlier walk.
void NameIndexSection::Release() {
  hits_.clear();
  hits_.shrink_to_fit();
  visible_.clear();
  visible_.shrink_to_fit();
  FreePage();
  cursor_ = 0;
}

int32_t NameIndexSection::ShowAll() {
  visible_.clear();
  visible_.reserve(hits_.size());
  for (uint32_t i = 0; i < hits_.size(); ++i) visible_.push_back({i, 0});
  cursor_ = 0;
  return static_cast<int32_t>(visible_.size());
}

// Starts from hits_ and not from the current visible hits, so filters for different kinds can
// follow one another without a new search.
uint32_t NameIndexSection::Filter(int32_t kind) {
  std::vector<PoiDatabase::KeptHit> kept;
  db_.FilterHits(kind, hits_, &kept);
  visible_.clear();
  visible_.reserve(kept.size());
  for (const PoiDatabase::KeptHit& k : kept) visible_.push_back({k.rawIndex, k.distance});
  cursor_ = 0;
  return hitCount();
}

bool NameIndexSection::DataOffsetAt(uint32_t index, uint32_t* offset) const {
  if (index >= visible_.size()) return false;
  *offset = hits_[visible_[index].rawIndex].dataOffset;
  return true;
}

bool NameIndexSection::ReadRecord(uint32_t index, PoiRecord* out) const {
  if (index >= visible_.size()) return false;
  return db_.FillPoiRecord(hits_[visible_[index].rawIndex], false, false, out);
}

bool NameIndexSection::FirstHit() {
  if (visible_.empty()) return false;
  cursor_ = 0;
  return true;
}

// At the last hit the cursor stays where it is, so the current record can still be read after a
// false result.
bool NameIndexSection::NextHit() {
  if (cursor_ + 1 >= visible_.size()) return false;
  ++cursor_;
  return true;
}

bool NameIndexSection::MoveToHit(uint32_t index) {
  if (index >= visible_.size()) return false;
  cursor_ = index;
  return true;
}

bool NameIndexSection::ReadPageRecord(PoiRecord* out) {
  if (cursor_ >= visible_.size()) return false;
  if (!db_.FillPoiRecord(hits_[visible_[cursor_].rawIndex], true, false, out)) return false;
  // The distance stored by Filter replaces the record's own only when a centre is set. ShowAll
  // stores 0.
  if (db_.centreSet()) out->distance = visible_[cursor_].distance;
  return true;
}

// State 1 means that nothing has been walked and the next level is the first.
void NameIndexSection::ClearWalk() {
  for (std::vector<Block>& level : blocks_) level.clear();
  walkState_ = 1;
  syllablePos_ = 0;
}

// Levels count from 1 and blocks_ from 0. The sum is built in 64 bits and capped, so large counts
// cannot wrap.
uint32_t NameIndexSection::LevelTotal(int level) const {
  uint64_t total = 0;
  for (const Block& b : blocks_[static_cast<size_t>(level - 1)]) total += b.hitCount;
  return static_cast<uint32_t>(std::min<uint64_t>(total, INT32_MAX));
}

// Follows the consonant trie down all five levels, then turns the detail entries of the node
// reached into blocks of level k, the last keyed level. For two letters, a syllable and more text,
// levels 1 to 3 are keyed, levels 4 and 5 take the first child, k is 3 and walkState_ becomes 4.
// The caller goes on from there in the name trie.
NameIndexSection::StepResult NameIndexSection::ConsonantStep(const std::u16string& keyword, bool countOnly,
                                                             uint32_t* total) {
  *total = 0;
  // Keys up to and including the first syllable (as its initial consonant); wildcards
  // after it and beyond the keyword.
  std::array<char16_t, poi::kTrieDepth> keys{};
  std::array<bool, poi::kTrieDepth> keyed{};
  char16_t syllable = 0;
  syllablePos_ = 0;
  for (int i = 0; i < poi::kTrieDepth && i < static_cast<int>(keyword.size()) && syllable == 0; ++i) {
    keyed[i] = true;
    keys[i] = Skeleton(keyword[i]);
    if (IsSyllable(keyword[i])) {
      syllable = keyword[i];
      syllablePos_ = i + 1;
    }
  }

  // A copy, since deeper levels are read into the same vector.
  std::vector<NameNode> level = consonantFirst_;
  NameNode taken{};
  int k = 0;
  for (int depth = 1; depth <= poi::kTrieDepth; ++depth) {
    // An unreadable level counts as empty and ends in the missing-node return below.
    if (depth > 1 && !ReadNodes(uint64_t{consonantTrie_} + taken.offset, taken.childCount, &level)) level.clear();
    const NameNode* found = nullptr;
    if (keyed[depth - 1]) {
      for (const NameNode& n : level)
        if (n.character == keys[depth - 1]) {
          found = &n;
          break;
        }
    } else if (!level.empty()) {
      found = &level.front();
    }
    // The two results differ for the searches: after a miss at level 1 they walk the name trie
    // from its top, while a deeper miss means no hits.
    if (found == nullptr) return depth == 1 ? StepResult::Level1Missing : StepResult::Failed;
    // Copied by value because `found` points into `level`, which the next pass overwrites.
    taken = *found;
    if (keyed[depth - 1]) {
      k = depth;
      walkState_ = depth + 1;
    }
  }

  // Returns without filling blocks_, although walkState_ has moved on. CountPrefix does not use
  // those blocks: while syllablePos_ is 0 it repeats this step. The count is not capped here;
  // CountOf does that.
  if (countOnly && syllable == 0) {
    *total = taken.hitCount;
    return StepResult::Done;
  }
  std::vector<Block>& out = blocks_[static_cast<size_t>(k - 1)];
  out.clear();
  std::vector<NameNode> details;
  if (!ReadNodes(uint64_t{consonantDetails_} + taken.offset, taken.childCount, &details)) return StepResult::Failed;
  uint64_t sum = 0;
  for (const NameNode& d : details) {
    // The trie knew only the syllable's initial consonant; here the exact syllable is picked. The
    // early break relies on details in ascending character order.
    if (syllable != 0 && d.character < syllable) continue;
    if (syllable != 0 && d.character > syllable) break;
    out.push_back({d.hitCount, d.offset, d.childCount});
    sum += d.hitCount;
  }
  *total = static_cast<uint32_t>(std::min<uint64_t>(sum, INT32_MAX));
  return out.empty() ? StepResult::Failed : StepResult::Done;
}

// Level 1 is matched against the nodes in memory; a deeper level reads the children of each block
// one level up, so those blocks must still belong to the same keyword. walkState_ moves on even
// when nothing matches.
bool NameIndexSection::WalkLevel(const Trie& trie, int level, char16_t key) {
  std::vector<Block>& out = blocks_[static_cast<size_t>(level - 1)];
  out.clear();
  if (level == 1) {
    for (const NameNode& n : trie.first)
      if (key != 0 && Matches(key, n.character)) out.push_back({n.hitCount, n.offset, n.childCount});
    walkState_ = 2;
    return !out.empty();
  }
  const std::vector<Block>& parents = blocks_[static_cast<size_t>(level - 2)];
  std::vector<NameNode> children;
  // A level of a sound file holds no more nodes than the file: parents that point at
  // the same children again stop the walk there.
  const size_t most = indexSize_ / sizeof(NameNode);
  for (const Block& parent : parents) {
    if (out.size() >= most) break;
    // Needed for the branch below, which reads one child without looking at the count.
    if (parent.childCount == 0) continue;
    if (key == 0) {
      // Beyond the keyword: the first child leads to the first hit of the parent's run.
      if (!ReadNodes(uint64_t{trie.nodeTable} + parent.offset, 1, &children)) continue;
      // Keeps the parent's hit count with the child's offset. If a parent has 12 hits, split 5 and
      // 7 between two children, the block still says 12 and starts at the first child, so the run
      // read at the end covers both.
      out.push_back({parent.hitCount, children[0].offset, children[0].childCount});
      continue;
    }
    if (!ReadNodes(uint64_t{trie.nodeTable} + parent.offset, parent.childCount, &children)) continue;
    for (const NameNode& n : children)
      if (Matches(key, n.character)) out.push_back({n.hitCount, n.offset, n.childCount});
  }
  walkState_ = level + 1;
  return !out.empty();
}

void NameIndexSection::ReadLevelFiveHits(const Trie& trie) {
  hits_.clear();
  for (const Block& b : blocks_[poi::kTrieDepth - 1]) {
    const uint64_t at = uint64_t{trie.hitTable} + b.offset;
    if (at > indexSize_) continue;
    // A run that passes the end of the file keeps the entries that are inside it.
    const uint64_t fit = (indexSize_ - at) / sizeof(HitEntry);
    // No more hits than the file holds entries.
    const uint64_t room =
        indexSize_ / sizeof(HitEntry) - std::min<uint64_t>(hits_.size(), indexSize_ / sizeof(HitEntry));
    // Clips to the block's own count, to the entries left before the end of the file and to the
    // overall limit, whichever is smallest.
    const uint32_t count = static_cast<uint32_t>(std::min({uint64_t{b.hitCount}, fit, room}));
    if (count == 0) continue;
    const size_t before = hits_.size();
    hits_.resize(before + count);
    // A failed read drops this run only; the hits gathered so far stay.
    if (!db_.ReadIndex(at, hits_.data() + before, count * static_cast<uint32_t>(sizeof(HitEntry))))
      hits_.resize(before);
  }
  // Puts equal data offsets side by side, which the duplicate removal in SearchName needs.
  std::stable_sort(hits_.begin(), hits_.end(), ByDataOffset);
}

// Starts at walkState_, so levels already done by ConsonantStep are not repeated. For a
// two-character keyword that begins with a syllable, level 2 uses the second character and levels
// 3 to 5 run with key 0.
int32_t NameIndexSection::FinishWalk(const Trie& trie, const std::u16string& keyword) {
  for (int level = walkState_; level <= poi::kTrieDepth; ++level) {
    const char16_t key = level <= static_cast<int>(keyword.size()) ? keyword[static_cast<size_t>(level - 1)] : 0;
    if (!WalkLevel(trie, level, key)) return 0;
  }
  ReadLevelFiveHits(trie);
  return static_cast<int32_t>(hits_.size());
}

// Steps through the variable-length record head to reach the name. With no phone, no land bytes
// and both counts 0, the shape is at byte 10, the counts at 11 and 12, the length at 13 and the
// name at 14.
bool NameIndexSection::ReadName(uint32_t offset, bool filtered, std::u16string* name) const {
  name->clear();
  if (offset >= dataSize_) return false;
  uint8_t record[kRecordMax];
  // Shortened near the end of the file, so the last records can be read too.
  const uint32_t size = std::min<uint32_t>(kRecordMax, dataSize_ - offset);
  if (!db_.ReadData(offset, record, size)) return false;
  uint32_t at = 8;
  // Checks the position on every read, because the skips between the fields move `at` without a
  // check of their own.
  auto byte = [&](uint8_t* v) {
    if (at >= size) return false;
    *v = record[at++];
    return true;
  };
  if (at + 2 > size) return false;
  uint16_t phoneArea = static_cast<uint16_t>(record[at] | (record[at + 1] << 8));
  // The area code decides the field's size: 2 bytes when there is no phone, otherwise 6.
  at += phoneArea != poi::kNoPhone ? 6 : 2;
  uint8_t shape = 0, children = 0, points = 0, length = 0;
  if (!byte(&shape)) return false;
  if (poi::LandKindOf(shape) != poi::kLandNone)
    at += static_cast<uint32_t>(poi::LandMainBytes(shape) + poi::LandSubBytes(shape));
  if (!byte(&children) || !byte(&points)) return false;
  // Each count is followed by a 4-byte reference only when it is not 0.
  at += (children != 0 ? 4 : 0) + (points != 0 ? 4 : 0);
  if (!byte(&length)) return false;
  if (at + 2u * length > size) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t c = static_cast<char16_t>(record[at + 2 * i] | (record[at + 2 * i + 1] << 8));
    if (!filtered || IsSearchChar(c)) *name += c;
  }
  return true;
}

// Compares the whole keyword with the reduced name, since the tries cover only five characters. A
// name that cannot be read is dropped. Both compare functions return 0 for a match, and the order
// of the remaining hits is kept.
void NameIndexSection::KeepNamesMatching(int trie, const std::u16string& keyword) {
  const int32_t n = static_cast<int32_t>(keyword.size());
  std::u16string name;
  auto rejected = [&](const HitEntry& hit) {
    if (!ReadName(hit.dataOffset, true, &name)) return true;
    const int32_t length = static_cast<int32_t>(name.size());
    // The length test comes first, because the comparison covers n characters of the name.
    if (trie == kWholeNameTrie) return length < n || MatchInitialConsonants(keyword.c_str(), name.c_str(), n) != 0;
    return FindWithInitialConsonants(keyword.c_str(), name.c_str(), n, length) != 0;
  };
  hits_.erase(std::remove_if(hits_.begin(), hits_.end(), rejected), hits_.end());
}

int32_t NameIndexSection::SearchOneCharacter(char16_t c) {
  hits_.clear();
  if (singleCount_ == 0) return 0;
  std::vector<HitEntry> table(singleCount_);
  if (!db_.ReadIndex(singleTable_, table.data(), singleCount_ * static_cast<uint32_t>(sizeof(HitEntry)))) return 0;
  std::u16string name;
  for (const HitEntry& hit : table)
    if (ReadName(hit.dataOffset, false, &name) && !name.empty() && name[0] == c) hits_.push_back(hit);
  std::stable_sort(hits_.begin(), hits_.end(), ByDataOffset);
  return static_cast<int32_t>(hits_.size());
}

int32_t NameIndexSection::SearchName(int trie, const char16_t* keyword) {
  Release();
  // This search overwrites the blocks, so the next CountPrefix must not continue from them.
  hasPrevious_ = false;
  ClearWalk();
  if (trie != kWholeNameTrie && trie != kWordTrie) return 0;
  const std::u16string k = Prepare(keyword);
  if (k.empty()) return 0;
  // One character skips the tries, so both trie values give the same result.
  if (k.size() == 1) {
    SearchOneCharacter(k[0]);
    return ShowAll();
  }

  const Trie& t = tries_[trie];
  if (trie == kWholeNameTrie) {
    uint32_t total = 0;
    const StepResult step = ConsonantStep(k, false, &total);
    if (step == StepResult::Failed) return 0;
    if (step == StepResult::Level1Missing) walkState_ = 1;
  }
  if (FinishWalk(t, k) == 0) return 0;
  // A name can be reached through more than one of its words; one entry per data offset is kept.
  if (trie == kWordTrie) {
    hits_.erase(std::unique(hits_.begin(), hits_.end(),
                            [](const HitEntry& a, const HitEntry& b) { return a.dataOffset == b.dataOffset; }),
                hits_.end());
  }
  if (k.size() > static_cast<size_t>(poi::kTrieDepth)) KeepNamesMatching(trie, k);
  return ShowAll();
}

// Searches each word separately and counts, for each hit of the first word, how many words found
// it. With three words only the hits whose counter reaches 3 remain.
int32_t NameIndexSection::SearchWords(const char16_t* keyword, int separator) {
  Release();
  if (keyword == nullptr) return 0;
  WordBuffers* words = AllocWordBuffers(kMaxWords, kMaxWordChars + 1);
  if (words == nullptr) return 0;
  const int32_t count = SplitWords(words, keyword, separator, kMaxWords);
  std::vector<HitEntry> first;
  std::vector<int32_t> counters;
  for (int32_t w = 0; w < count; ++w) {
    if (SearchName(kWordTrie, words->words[w]) == 0) {
      // One word without hits empties the whole result.
      first.clear();
      break;
    }
    if (w == 0) {
      // Moved out of hits_, because the next SearchName call clears it.
      first.swap(hits_);
      counters.assign(first.size(), 1);
      continue;
    }
    for (const HitEntry& hit : hits_) {
      auto it = std::lower_bound(first.begin(), first.end(), hit, ByDataOffset);
      // For words of two or more characters SearchName has removed repeated offsets, so such a
      // word raises a counter at most once.
      if (it != first.end() && it->dataOffset == hit.dataOffset) ++counters[static_cast<size_t>(it - first.begin())];
    }
  }
  FreeWordBuffers(words);
  hits_.clear();
  for (size_t i = 0; i < first.size(); ++i)
    if (counters[i] == count) hits_.push_back(first[i]);
  return ShowAll();
}

// Collects candidates by initial consonants alone, then reads each name and adds up the
// differences from the keyword as typed.
int32_t NameIndexSection::SearchFuzzy(const char16_t* keyword) {
  Release();
  hasPrevious_ = false;
  ClearWalk();
  std::u16string k = Prepare(keyword);
  // A keyword that does not start with a letter is cut at its first letter: three syllables
  // followed by "ABC" are searched as the three syllables. One that starts with a letter stays
  // whole.
  if (!k.empty() && !(k[0] >= u'A' && k[0] <= u'Z')) {
    for (size_t i = 0; i < k.size(); ++i)
      if (k[i] >= u'A' && k[i] <= u'Z') {
        k.resize(i);
        break;
      }
  }
  if (k.empty()) return 0;
  // `k` keeps the full syllables for the comparison below; only the trie walk uses the reduced
  // copy.
  std::u16string reduced = k;
  for (char16_t& c : reduced) c = Skeleton(c);

  const Trie& t = tries_[kWholeNameTrie];
  uint32_t total = 0;
  const StepResult step = ConsonantStep(reduced, false, &total);
  if (step == StepResult::Failed) return 0;
  if (step == StepResult::Level1Missing) walkState_ = 1;
  if (FinishWalk(t, reduced) == 0) return 0;

  const int32_t n = static_cast<int32_t>(k.size());
  // Up to three characters the limit is 1: one different final consonant passes, but with a
  // different vowel group as well the cost is 2 and the name is dropped. From four characters the
  // limit is 3 and a different final costs 2, so final and vowel group may differ once, but two
  // different finals cost 4.
  const int32_t allowed = n < 4 ? 1 : 3;
  std::u16string name;
  auto rejected = [&](const HitEntry& hit) {
    if (!ReadName(hit.dataOffset, true, &name) || static_cast<int32_t>(name.size()) < n) return true;
    int32_t cost = 0;
    for (int32_t i = 0; i < n && cost <= allowed; ++i) {
      if (name[static_cast<size_t>(i)] == k[static_cast<size_t>(i)]) continue;
      char16_t ki, km, kf, ni, nm, nf;
      DecomposeSyllable(k[static_cast<size_t>(i)], &ki, &km, &kf);
      DecomposeSyllable(name[static_cast<size_t>(i)], &ni, &nm, &nf);
      const int vowels = VowelGroup(km) != VowelGroup(nm) ? 1 : 0;
      cost += kf == nf ? vowels : 1 + vowels + (n > 3 ? 1 : 0);
    }
    return cost > allowed;
  };
  hits_.erase(std::remove_if(hits_.begin(), hits_.end(), rejected), hits_.end());
  return ShowAll();
}

namespace {

// A hit count as the slots answer it: a damaged file's count beyond the 32-bit range is
// held at its largest value, never turned negative.
int32_t CountOf(uint64_t count) {
  return static_cast<int32_t>(std::min<uint64_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Counts from the tries without reading hits, and drops those of an earlier search. Longer
// keywords go through SearchName, which does leave hits and ends the kept walk, so going back from
// six characters to five starts afresh.
int32_t NameIndexSection::CountPrefix(int trie, const char16_t* keyword) {
  if (trie != kWholeNameTrie && trie != kWordTrie) return 0;
  const std::u16string k = Prepare(keyword);
  const int n = static_cast<int>(k.size());
  if (n > poi::kTrieDepth) return SearchName(trie, keyword);
  if (n == 0) return 0;
  Release();

  const size_t common = std::min(previous_.size(), k.size());
  // The walk can be kept only if the shorter of the two keywords is a prefix of the other.
  if (!hasPrevious_ || previous_.compare(0, common, k, 0, common) != 0 || n == 1) {
    ClearWalk();
  } else if (n < walkState_) {
    syllablePos_ = 0;
  }
  previous_ = k;
  hasPrevious_ = true;

  uint32_t result = 0;
  if (trie == kWholeNameTrie && (syllablePos_ == 0 || syllablePos_ == n)) {
    const StepResult step = ConsonantStep(k, true, &result);
    if (step != StepResult::Done) {
      // Nothing under this prefix: the next keyword starts afresh.
      hasPrevious_ = false;
      ClearWalk();
      return 0;
    }
    // A syllable before the last character falls through: its blocks are only the starting point
    // and the remaining characters are walked below.
    if (syllablePos_ == 0 || syllablePos_ == n) return CountOf(result);
  }

  const Trie& t = tries_[trie];
  for (int level = 1; level <= n; ++level) {
    // Skips levels whose blocks are still valid but always walks the last one. In the word trie,
    // going from three characters to two leaves walkState_ at 4, so level 2 alone is walked again
    // from the kept level 1 blocks.
    if (walkState_ != level && level != n) continue;
    if (!WalkLevel(t, level, k[static_cast<size_t>(level - 1)]) || LevelTotal(level) == 0) {
      hasPrevious_ = false;
      ClearWalk();
      return 0;
    }
  }
  return CountOf(LevelTotal(n));
}

}  // namespace zef
