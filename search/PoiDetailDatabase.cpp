/*
 * Loads the detail file's header, category names, area node counts and section directories, then
 * serves the parts that every search shares: bounds-checked reading, filters, result lists and
 * place records. Load has to run first, because the filters and section tests work on the tables
 * it fills. A search fills a section's items, Filter derives the hits from them, and ReadResult
 * turns the hit under the cursor into a record by going back to the file. The current section, set
 * by the searches, decides which list ReadResult and ApplyFilters use unless kind 1 is asked for.
 */
#include "search/PoiDetailDatabase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "search/CategoryBlock.h"
#include "search/CharacterIndex.h"
#include "search/KeywordMatcher.h"

namespace zef {
namespace {

// Works for any type with name, code and listed. A longer name is cut to kCategoryRecordChars, and
// the memset leaves zeros behind a shorter one.
template <typename Named>
void FillRecord(const Named& c, CategoryRecord* out) {
  std::memset(out, 0, sizeof(*out));
  size_t n = std::min<size_t>(c.name.size(), poi::kCategoryRecordChars);
  std::memcpy(out->name, c.name.data(), n * sizeof(char16_t));
  out->code = c.code;
  out->listed = c.listed;
}

}  // namespace

// ---- result lists

void DetailResults::Release() {
  // clear() alone keeps the capacity, so shrink_to_fit follows to ask for the memory back. The
  // cursor returns to 0 so that it does not point past the next, perhaps shorter, list.
  items.clear();
  items.shrink_to_fit();
  hits.clear();
  hits.shrink_to_fit();
  cursor = 0;
}

void DetailResults::PassAll() {
  hits.resize(items.size());
  // Each hit is its own item index: three items give the hits 0, 1, 2.
  for (size_t i = 0; i < items.size(); ++i) hits[i] = static_cast<uint32_t>(i);
  cursor = 0;
}

bool DetailResults::Next() {
  // Written as an addition because hits.size() - 1 would wrap on an empty list. With three hits
  // the cursor moves from 1 to 2, and at 2 the call fails and the cursor stays.
  if (cursor + 1 >= hits.size()) return false;
  ++cursor;
  return true;
}

bool DetailResults::Previous() {
  // The second test refuses a cursor that has no hit under it, as Current() does.
  if (cursor == 0 || cursor >= hits.size()) return false;
  --cursor;
  return true;
}

bool DetailResults::First() {
  if (hits.empty()) return false;
  cursor = 0;
  return true;
}

bool DetailResults::Last() {
  if (hits.empty()) return false;
  cursor = static_cast<uint32_t>(hits.size() - 1);
  return true;
}

bool DetailResults::MoveTo(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= hits.size()) return false;
  cursor = static_cast<uint32_t>(index);
  return true;
}

// ---- the database

PoiDetailDatabase::PoiDetailDatabase() : DataFile(ObjectKind::DetailDatabase) {}

// Defined here and not in the header, because the unique_ptr members need the complete
// CharacterIndex and KeywordMatcher types to destroy them.
PoiDetailDatabase::~PoiDetailDatabase() = default;

// The caller owns the returned object. Both a failed allocation and a failed open end in null.
PoiDetailDatabase* PoiDetailDatabase::Open(const char16_t* path) {
  PoiDetailDatabase* db = new (std::nothrow) PoiDetailDatabase;
  if (db == nullptr) return nullptr;
  if (!db->OpenWritable(WideString(path), 1, 1)) {
    delete db;
    return nullptr;
  }
  return db;
}

bool PoiDetailDatabase::Read(uint64_t offset, void* buffer, uint64_t size) const {
  // The size is compared with what is left after the offset, so no sum can wrap. In a file of 100
  // bytes, offset 90 with size 20 fails because only 10 bytes remain.
  if (primary_ == nullptr || offset > fileSize_ || size > fileSize_ - offset) return false;
  if (size == 0) return true;
  // Every read seeks first, so no caller depends on where an earlier read left the file position.
  if (!mFile::Seek(primary_, static_cast<uint32_t>(offset))) return false;
  return mFile::Read(primary_, buffer, static_cast<uint32_t>(size)) == size;
}

void PoiDetailDatabase::Load() {
  header_ = {};
  areaNodeCounts_ = {};
  fileSize_ = primary_ != nullptr ? mFile::GetSize(primary_) : 0;
  // A file shorter than its header is read as far as it goes: the rest stays 0, which
  // leaves every table absent.
  const uint64_t headerBytes = std::min<uint64_t>(fileSize_, detail::kHeaderSize);
  // Only reported, not fatal: the object stays usable, with the header fields that were not read
  // still 0.
  if (headerBytes < detail::kHeaderSize)
    DebugPrint(u"{Zef} POI detail database: %u bytes, shorter than its header\n", static_cast<uint32_t>(fileSize_));
  if (headerBytes > 0) Read(0, &header_, headerBytes);
  version_ = header_.version;
  date_ = header_.date;

  const detail::FileHeader& h = header_;
  const uint64_t level[4] = {h.areaLevel1Offset, h.areaLevel2Offset, h.areaLevel3Offset, h.areaLeafOffset};
  // The four offsets must rise and end inside the file, since the counts below come from their
  // differences. The minimum node size keeps the stride from being shorter than a node.
  const bool areasFit = h.areaNodeSize >= detail::kAreaNodeSize && level[0] >= detail::kHeaderSize &&
                        level[0] <= level[1] && level[1] <= level[2] && level[2] <= level[3] && level[3] <= fileSize_;
  if (areasFit) {
    // A level ends where the next one starts, so a gap of 400 bytes with nodes of 40 bytes means
    // 10 nodes. If the levels do not fit, the counts stay 0 and ReadAreaNode refuses every index.
    for (int i = 0; i < 3; ++i) areaNodeCounts_[i] = static_cast<uint32_t>((level[i + 1] - level[i]) / h.areaNodeSize);
  } else if (headerBytes == detail::kHeaderSize) {
    DebugPrint(u"{Zef} POI detail database: the area levels do not fit the file\n");
  }
  // The category names lie between the header and the first area level. The end is capped at the
  // file size because this offset is used even when the area check above has failed.
  const uint64_t blockEnd = std::min<uint64_t>(h.areaLevel1Offset, fileSize_);
  if (blockEnd > detail::kHeaderSize) ReadCategoryBlock(blockEnd);
  // One flag for each entry of codes_, so this must come after the block is read. SelectCategory
  // and CategoryPasses use the same index for both.
  categoryFlags_.assign(codes_.size(), 0);
  InitSections();
}

void PoiDetailDatabase::ReadCategoryBlock(uint64_t end) {
  std::vector<uint8_t> buffer(static_cast<size_t>(end - detail::kHeaderSize));
  if (!Read(detail::kHeaderSize, buffer.data(), buffer.size())) return;
  if (!category_block::ReadLists(buffer.data(), buffer.size(), &groups_, &classes_, &kinds_, &codes_))
    DebugPrint(u"{Zef} POI detail database: the category name block ends early\n");
}

void PoiDetailDatabase::InitSections() {
  const detail::FileHeader& h = header_;
  // Record section: the first grid's columns at A, the second grid's at O.
  auto readColumns = [&](uint32_t at, std::vector<detail::KeyedEntry>* out) {
    // A column directory is a 16-bit count followed directly by that many entries. Offset 0 means
    // there is no grid.
    uint16_t count = 0;
    return at != 0 && Read(at, &count, 2) && ReadKeyed(uint64_t{at} + 2, count, out);
  };
  if (h.recordGrid != 0) {
    // Set before the columns are read: a section with an unreadable grid counts as present and
    // finds nothing, instead of being reported as absent.
    recordPresent_ = true;
    if (!readColumns(h.recordGrid, &firstColumns_)) {
      firstColumns_.clear();
      DebugPrint(u"{Zef} POI detail database: the record section's grid does not fit the file\n");
    }
    if (h.secondGrid != 0 && !readColumns(h.secondGrid, &secondColumns_)) secondColumns_.clear();
  }
  if (h.matcherTrie1 != 0) {
    KeywordMatcher::Tables tables;
    tables.trie = {h.matcherTrie1, h.matcherTrie2};
    tables.hits = {h.matcherHits1, h.matcherHits2};
    tables.oneSymbolTable = 0;  // this database has no one-symbol table
    tables.dataBase = h.recordBase;
    matcher_ = std::make_unique<KeywordMatcher>(primary_, primary_, tables);
  }
  // The first root alone decides whether the section exists. Either trie can still be null, so the
  // searches test the pointer as well as the flag.
  if (h.nameRoot1 != 0) {
    namesPresent_ = true;
    const uint32_t roots[2] = {h.nameRoot1, h.nameRoot2};
    for (int mode = 0; mode < 2; ++mode)
      if (roots[mode] != 0)
        nameTries_[mode] = std::make_unique<CharacterIndex>(primary_, fileSize_, roots[mode], detail::kNameDepth);
  }
  if (h.categoryTree != 0) {
    categoryPresent_ = true;
    uint16_t count = 0;
    if (!Read(h.categoryTree, &count, 2) || !ReadKeyed(uint64_t{h.categoryTree} + 2, count, &categoryRoot_))
      categoryRoot_.clear();
  }
  if (h.extraTable != 0) {
    extraPresent_ = true;
    if (!Read(h.extraTable, &extraValue_, 4)) extraValue_ = 0;
  }
}

bool PoiDetailDatabase::ReadKeyed(uint64_t offset, uint32_t count, std::vector<detail::KeyedEntry>* out) const {
  out->clear();
  const uint64_t bytes = uint64_t{count} * sizeof(detail::KeyedEntry);
  // Checked before the resize, so a wrong count cannot cause an allocation larger than the file. A
  // count of 0 succeeds and gives an empty list.
  if (offset > fileSize_ || bytes > fileSize_ - offset) return false;
  out->resize(count);
  if (!Read(offset, out->data(), bytes)) {
    out->clear();
    return false;
  }
  return true;
}

bool PoiDetailDatabase::SectionPresent(DetailSectionKind kind) const {
  switch (kind) {
    case DetailSectionKind::Record: return recordPresent_;
    case DetailSectionKind::Matcher: return matcher_ != nullptr;
    case DetailSectionKind::Names: return namesPresent_;
    case DetailSectionKind::Category: return categoryPresent_;
    case DetailSectionKind::Extra: return extraPresent_;
    default: return false;
  }
}

DetailResults* PoiDetailDatabase::SectionResults(DetailSectionKind kind) {
  // An absent section gives null and not an empty list, which lets callers tell it from a search
  // without results.
  if (!SectionPresent(kind)) return nullptr;
  switch (kind) {
    case DetailSectionKind::Record: return &recordHits_;
    case DetailSectionKind::Matcher: return &matcherResults_;
    case DetailSectionKind::Names: return &nameResults_;
    case DetailSectionKind::Category: return &categoryResults_;
    case DetailSectionKind::Extra: return &extraResults_;
    default: return nullptr;
  }
}

// ---- category names

void PoiDetailDatabase::GroupList(CategoryRecord* out) const {
  if (out == nullptr) return;
  const size_t n = static_cast<size_t>(GroupCount());
  for (size_t i = 0; i < n; ++i) FillRecord(groups_[i], &out[i]);
}

int32_t PoiDetailDatabase::ClassCount(int32_t code) const {
  uint32_t n = 0;
  for (const NamedCategory& c : classes_)
    if (c.code / 10000 == code / 10000) ++n;
  // The count is cut to one byte, as in GroupCount: 300 matching classes are reported as 44.
  // ClassList takes its room from this number, so it never writes more records than the caller was
  // told.
  return static_cast<int32_t>(n & 0xFF);
}

void PoiDetailDatabase::ClassList(CategoryRecord* out, int32_t code) const {
  if (out == nullptr) return;
  // The caller must provide ClassCount(code) records; the loop stops filling at that number even
  // if more classes match.
  int32_t room = ClassCount(code), i = 0;
  for (const NamedCategory& c : classes_)
    if (i < room && c.code / 10000 == code / 10000) FillRecord(c, &out[i++]);
}

int32_t PoiDetailDatabase::KindCount(int32_t code) const {
  // Kinds belong together when everything above the last two digits agrees: 30101 and 30102 both
  // give 301.
  uint32_t n = 0;
  for (const NamedCategory& c : kinds_)
    if (c.code / 100 == code / 100) ++n;
  return static_cast<int32_t>(n & 0xFF);
}

void PoiDetailDatabase::KindList(CategoryRecord* out, int32_t code) const {
  if (out == nullptr) return;
  int32_t room = KindCount(code), i = 0;
  for (const NamedCategory& c : kinds_)
    if (i < room && c.code / 100 == code / 100) FillRecord(c, &out[i++]);
}

bool PoiDetailDatabase::CategoryByCode(int32_t code, CategoryRecord* out) const {
  // The trailing zeros of the code choose the table: 30000 is looked up in groups_, 30100 in
  // classes_ and 30101 in kinds_.
  const std::vector<NamedCategory>& table = code % 10000 == 0 ? groups_ : code % 100 != 0 ? kinds_ : classes_;
  for (const NamedCategory& c : table)
    if (c.code == code) {
      // A null out is allowed and turns the call into a plain test of whether the code exists.
      if (out != nullptr) FillRecord(c, out);
      return true;
    }
  return false;
}

int32_t PoiDetailDatabase::CategoryCodeOf(uint16_t categoryIndex) const {
  return categoryIndex < codes_.size() ? codes_[categoryIndex] : 0;
}

// ---- filters

void PoiDetailDatabase::SelectCategory(int32_t code) {
  // Code 0 clears the flags and the group lock. It is the only way out of a whole-group selection.
  if (code == 0) {
    std::fill(categoryFlags_.begin(), categoryFlags_.end(), 0);
    categoryFilterOn_ = false;
    wholeGroup_ = false;
    selectedGroup_ = 0;
    return;
  }
  // All flags of the group are already set, so a narrower code could add nothing.
  if (wholeGroup_) return;
  // While the filter is on, a code of another group is ignored.
  if (categoryFilterOn_ && selectedGroup_ != static_cast<uint8_t>(code / 10000)) return;
  // Selections add up: 30101 followed by 30200 keeps the flag of the first and adds every code
  // from 30200 to 30299. A following 40100 is ignored, because the selected group is 3.
  categoryFilterOn_ = true;
  selectedGroup_ = static_cast<uint8_t>(code / 10000);
  if (code % 10000 == 0) {
    wholeGroup_ = true;
    for (size_t i = 0; i < codes_.size(); ++i)
      if (codes_[i] / 10000 == code / 10000) categoryFlags_[i] = 1;
  } else if (code % 100 == 0) {
    for (size_t i = 0; i < codes_.size(); ++i)
      if (codes_[i] / 100 == code / 100) categoryFlags_[i] = 1;
  } else {
    for (size_t i = 0; i < codes_.size(); ++i)
      if (codes_[i] == code) {
        categoryFlags_[i] = 1;
        break;
      }
  }
}

bool PoiDetailDatabase::CategoryPasses(uint16_t categoryIndex) const {
  // An index beyond the category table passes only while the filter is off.
  return !categoryFilterOn_ || (categoryIndex < categoryFlags_.size() && categoryFlags_[categoryIndex] != 0);
}

bool PoiDetailDatabase::AreaPasses(uint16_t areaIndex) const {
  // With the filter on and an empty id list nothing passes, which is the state SetAreaFilter
  // leaves when its lookup fails.
  return !areaFilterOn_ || std::find(areaIds_.begin(), areaIds_.end(), areaIndex) != areaIds_.end();
}

// Starts from the items and not from the previous hits, so a filter that was widened brings items
// back without a new search. The items are not changed.
int32_t PoiDetailDatabase::Filter(DetailResults* results) const {
  results->hits.clear();
  for (size_t i = 0; i < results->items.size(); ++i) {
    const DetailItem& item = results->items[i];
    if (AreaPasses(item.areaIndex) && CategoryPasses(item.categoryIndex))
      results->hits.push_back(static_cast<uint32_t>(i));
  }
  results->cursor = 0;
  return static_cast<int32_t>(results->hits.size());
}

bool PoiDetailDatabase::ReadAreaNode(int level, uint32_t index, poi::AreaNode* out) const {
  // The index is checked against the count from Load, which keeps the node inside its level.
  if (level < 1 || level > 3 || index >= areaNodeCounts_[level - 1]) return false;
  const uint32_t base[3] = {header_.areaLevel1Offset, header_.areaLevel2Offset, header_.areaLevel3Offset};
  // The stride comes from the header, so nodes longer than poi::AreaNode are stepped over
  // correctly and only their leading part is read.
  return Read(uint64_t{base[level - 1]} + uint64_t{index} * header_.areaNodeSize, out, sizeof(*out));
}

// Among `count` nodes of a level from `first`, the one with that id; id 0 takes the first.
bool PoiDetailDatabase::FindAreaNode(int level, uint32_t first, uint32_t count, int32_t id, uint32_t* index,
                                     poi::AreaNode* out) const {
  // Added in 64 bits so that a large first or count cannot wrap, then capped at the end of the
  // level.
  const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, areaNodeCounts_[level - 1]);
  for (uint64_t i = first; i < end; ++i) {
    if (!ReadAreaNode(level, static_cast<uint32_t>(i), out)) return false;
    if (id == 0 || out->id == id) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

void PoiDetailDatabase::SetAreaFilter(int32_t a) {
  // A filter set from a sigungu stays until it is cleared.
  if (areaLevel_ == 2) return;
  // A code such as 11680000 sets level 2 and locks the filter, and 11000000 sets level 1. A code
  // with a dong part, such as 11680101, turns the filter on but leaves the level as it was.
  if (a % 1000000 != 0) {
    areaFilterOn_ = true;
    if (a % 1000 == 0) areaLevel_ = 2;
  } else {
    areaFilterOn_ = true;
    areaLevel_ = 1;
  }
  // The old ids go before the lookup. Each early return below therefore leaves the filter on with
  // an empty list.
  areaIds_.clear();
  areaCode_ = a;
  // 11680101 splits into sido 11, sigungu 680 and dong 101.
  const int32_t sido = a / 1000000, sigungu = (a / 1000) % 1000, dong = a % 1000;
  poi::AreaNode n1{}, n2{}, n3{};
  uint32_t i1 = 0, i2 = 0, i3 = 0;
  // Goes down all three levels even for a short code, because only a level 3 node leads to the
  // leaves. For 11000000 the parts 0 and 0 take the first sigungu and its first dong, whose leaves
  // begin the run.
  if (!FindAreaNode(1, 0, areaNodeCounts_[0], sido, &i1, &n1)) return;
  if (!FindAreaNode(2, n1.first, n1.childCount, sigungu, &i2, &n2)) return;
  if (!FindAreaNode(3, n2.first, n2.childCount, dong, &i3, &n3)) return;
  // The start comes from the dong but the length from the level that was asked for: 11000000 takes
  // the leaf count of the whole sido. This relies on the leaves of an area lying next to each
  // other.
  const uint32_t leaves = sigungu == 0 && dong == 0 ? n1.leafCount : dong == 0 ? n2.leafCount : n3.leafCount;
  if (leaves == 0) return;
  // At level 3, first is a byte offset into the leaf table. At levels 1 and 2 it is the index of a
  // child node.
  const uint64_t at = uint64_t{header_.areaLeafOffset} + n3.first;
  const uint64_t bytes = uint64_t{leaves} * sizeof(detail::AreaLeaf);
  if (at > fileSize_ || bytes > fileSize_ - at) return;
  std::vector<detail::AreaLeaf> run(leaves);
  if (!Read(at, run.data(), bytes)) return;
  areaIds_.reserve(leaves);
  for (const detail::AreaLeaf& leaf : run) areaIds_.push_back(leaf.id);
}

void PoiDetailDatabase::ClearAreaFilter() {
  areaIds_.clear();
  areaIds_.shrink_to_fit();
  areaFilterOn_ = false;
  // Resetting the level lifts the lock, so SetAreaFilter accepts a new code again.
  areaLevel_ = 0;
}

int32_t PoiDetailDatabase::AreaCodeOf(uint16_t areaIndex) const {
  // The area index is the position of the leaf in the table, so one read finds it without a
  // search.
  detail::AreaLeaf leaf{};
  if (header_.areaLeafOffset < detail::kHeaderSize ||
      !Read(uint64_t{header_.areaLeafOffset} + uint64_t{areaIndex} * sizeof(leaf), &leaf, sizeof(leaf)))
    return 0;
  return static_cast<int32_t>(leaf.areaCode);
}

// ---- results

DetailResults* PoiDetailDatabase::ResultsOf(int32_t kind) {
  // Kind 1 does not depend on the current section, so this list stays reachable after a search in
  // another section.
  if (kind == 1) return recordPresent_ ? &recordOwn_ : nullptr;
  return SectionResults(current_);
}

bool PoiDetailDatabase::ReadPlaceHead(uint32_t recordOffset, int32_t* x, int32_t* y, std::u16string* name,
                                      uint8_t* kind) const {
  const uint64_t at = uint64_t{header_.recordBase} + recordOffset;
  // A place record starts with x and y of 4 bytes each and a length byte, then the name in 16-bit
  // characters, then the kind byte. For a name of 5 characters the name starts at byte 9 and the
  // kind is at byte 19.
  uint8_t head[9];
  if (!Read(at, head, sizeof(head))) return false;
  std::memcpy(x, head, 4);
  std::memcpy(y, head + 4, 4);
  name->resize(head[8]);
  if (!Read(at + 9, name->data(), 2u * head[8])) return false;
  return Read(at + 9 + 2u * head[8], kind, 1);
}

int32_t PoiDetailDatabase::ReadResult(PoiRecord* out, int32_t kind) {
  DetailResults* results = ResultsOf(kind);
  if (out == nullptr || results == nullptr) return 0;
  const DetailItem* item = results->Current();
  // Returns 0 when no hit is under the cursor. Out is written only after the place record has been
  // read, so every 0 leaves it untouched.
  if (item == nullptr) return 0;
  int32_t x = 0, y = 0;
  uint8_t kindByte = 0;
  std::u16string name;
  if (!ReadPlaceHead(item->recordOffset, &x, &y, &name, &kindByte)) return 0;
  // At most 31 characters are copied, though the length byte allows a name of 255.
  const size_t n = std::min<size_t>(name.size(), 31);
  std::memset(out->name, 0, sizeof(out->name));
  std::memcpy(out->name, name.data(), n * sizeof(char16_t));
  out->categoryCode = CategoryCodeOf(item->categoryIndex);
  out->areaCode = AreaCodeOf(item->areaIndex);
  out->reserved[1] = kindByte;  // byte 138
  // Kind 1 must be excluded here, because its list can be read while the record section is also
  // the current one.
  if (kind != 1 && current_ == DetailSectionKind::Record) {
    // The record section's hits carry their position and distance; its own list and
    // the other sections take the position from the place record.
    out->x = item->x;
    out->y = item->y;
    out->distance = item->distance;
  } else {
    out->x = x;
    out->y = y;
    if (kind != 1 && current_ == DetailSectionKind::Extra) {
      out->distance = item->distance;
      out->reserved[0] = item->lastByte;  // byte 137
    }
  }
  return 1;
}

int32_t PoiDetailDatabase::ApplyFilters(int32_t kind) {
  DetailResults* results = ResultsOf(kind);
  return results != nullptr ? Filter(results) : 0;
}

void PoiDetailDatabase::ReleaseRecordSection() {
  recordHits_.Release();
  recordOwn_.Release();
}

void PoiDetailDatabase::ReleaseMatcher() {
  // The matcher object itself stays, so the section still counts as present and can be searched
  // again.
  if (matcher_) matcher_->Release();
  matcherResults_.Release();
}

void PoiDetailDatabase::ReleaseCategorySection() { categoryResults_.Release(); }

void PoiDetailDatabase::ReleaseAll() {
  // Only results are dropped. The directories, tries and category flags remain, and a new search
  // works without loading again.
  ReleaseRecordSection();
  ReleaseMatcher();
  nameResults_.Release();
  ReleaseCategorySection();
  extraResults_.Release();
  // The area filter keeps its on flag and level; only its id list goes.
  areaIds_.clear();
  areaIds_.shrink_to_fit();
}

}  // namespace zef
