// The searches of the POI detail database: the record section's two grids, the keyword
// matcher, the name index tries and the category tree.
#include <algorithm>
#include <cstring>

#include "search/CharacterIndex.h"
#include "search/KeywordMatcher.h"
#include "search/PoiDetailDatabase.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

using detail::KeyedEntry;
using detail::RecordItem;

// Changes only a to z; all other characters, Hangul included, pass through. The keyword must not
// be null, which both callers check first.
std::u16string UpperCased(const char16_t* keyword) {
  std::u16string k(keyword);
  for (char16_t& c : k)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return k;
}

void CopyHits(const std::vector<poi::HitEntry>& hits, DetailResults* out) {
  // Position and distance keep their default 0 in these items. ReadResult takes the position from
  // the place record for this section.
  out->Release();
  out->items.reserve(hits.size());
  for (const poi::HitEntry& h : hits) {
    DetailItem item;
    item.recordOffset = h.dataOffset;
    item.categoryIndex = h.categoryIndex;
    item.areaIndex = h.areaIndex;
    out->items.push_back(item);
  }
}

}  // namespace

// ---- record section

PoiDetailDatabase::Cells PoiDetailDatabase::CellsOf(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY) {
  // The arguments come with the maxima first, in the order right, top, left, bottom of the
  // rectangle searches, while Cells starts with the smallest column.
  return Cells{poi::GridColumn(minX), poi::GridColumn(maxX), poi::GridRow(minY), poi::GridRow(maxY)};
}

// Held is the number of items the caller has already kept. With room for 1000 items in the file
// and 990 held, a run of 20 is refused, so directory entries that point to the same run cannot
// grow the list without end. A count of 0 also gives false.
bool PoiDetailDatabase::ReadItems(uint64_t offset, uint32_t count, size_t held, std::vector<RecordItem>* out) const {
  const uint64_t bytes = uint64_t{count} * sizeof(RecordItem);
  // No more items than the file could hold in all, whatever a damaged directory says.
  if (count == 0 || offset > fileSize_ || bytes > fileSize_ - offset || held + count > fileSize_ / sizeof(RecordItem))
    return false;
  out->resize(count);
  return Read(offset, out->data(), bytes);
}

// Calls take(block entry) for every block of the first grid's cells; stops when it
// returns false.
template <typename Take>
void PoiDetailDatabase::WalkFirstGrid(const Cells& cells, Take take) const {
  const uint64_t base = header_.recordGrid;
  // Limits the entries read in the whole walk to the number the file could hold. Without it,
  // directories that refer to the same range again and again could multiply the work.
  uint64_t budget = fileSize_ / sizeof(KeyedEntry);
  std::vector<KeyedEntry> rows, blocks;
  for (const KeyedEntry& column : firstColumns_) {
    // Columns are tested one by one, so they may come in any order. For rows the break below
    // relies on ascending keys.
    if (column.key < cells.minColumn || column.key > cells.maxColumn) continue;
    // A directory that cannot be read costs only its own column; the walk goes on with the next
    // one.
    if (column.count > budget || !ReadKeyed(base + column.offset, column.count, &rows)) continue;
    budget -= column.count;
    for (const KeyedEntry& row : rows) {
      if (row.key < cells.minRow) continue;
      if (row.key > cells.maxRow) break;
      if (row.count > budget || !ReadKeyed(base + row.offset, row.count, &blocks)) continue;
      budget -= row.count;
      // The break leaves only the blocks of this row, and the walk continues with the next row.
      // SearchAround uses this to take one block in each row.
      for (const KeyedEntry& block : blocks)
        if (!take(block)) break;
    }
  }
}

// Calls take(row entry) for every row of the second grid's cells.
template <typename Take>
void PoiDetailDatabase::WalkSecondGrid(const Cells& cells, Take take) const {
  // This grid is one level shallower: a row points directly to its items. There is no block key to
  // compare with the category group, so that choice is left to Filter.
  const uint64_t base = header_.secondGrid;
  uint64_t budget = fileSize_ / sizeof(KeyedEntry);
  std::vector<KeyedEntry> rows;
  for (const KeyedEntry& column : secondColumns_) {
    if (column.key < cells.minColumn || column.key > cells.maxColumn) continue;
    if (column.count > budget || !ReadKeyed(base + column.offset, column.count, &rows)) continue;
    budget -= column.count;
    for (const KeyedEntry& row : rows) {
      if (row.key < cells.minRow) continue;
      if (row.key > cells.maxRow) break;
      take(row);
    }
  }
}

int32_t PoiDetailDatabase::SearchAround(int32_t x, int32_t y, int32_t radius, int32_t radiusFlag, int32_t sortFlag,
                                        int32_t mode) {
  // Tested before anything changes, so a radius out of range leaves the previous results and the
  // current section in place.
  if (radius < 0 || radius > detail::kMaxRadius) return 0;
  if (!recordPresent_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Record);
  recordHits_.Release();
  // A point in 1/36000 degree is taken ten times over; one whose tenfold leaves the
  // plane is out of range, and nothing lies around it.
  int64_t wideX = x, wideY = y;
  // One small coordinate is enough to scale both. The point 4572000, 1350000 (127 and 37.5
  // degrees) becomes 45720000, 13500000.
  if (x < 10000000 || y < 10000000) {
    wideX *= 10;
    wideY *= 10;
  }
  // Reached with x = 300000000 and a small y, for example: ten times x is 3000000000, above the
  // 32-bit limit. The list has been released by then, so it stays empty.
  if (wideX < INT32_MIN || wideX > INT32_MAX || wideY < INT32_MIN || wideY > INT32_MAX) return 0;
  x = static_cast<int32_t>(wideX);
  y = static_cast<int32_t>(wideY);
  const int32_t dx = static_cast<int32_t>(radius * detail::kUnitsPerMetreX);
  const int32_t dy = static_cast<int32_t>(radius * detail::kUnitsPerMetreY);
  // Calculated in 64 bits, since a point near the edge of the 32-bit range would overflow when the
  // half side is added. The clamp only serves CellsOf, while inSquare uses the unclamped limits.
  const int64_t minX = int64_t{x} - dx, maxX = int64_t{x} + dx, minY = int64_t{y} - dy, maxY = int64_t{y} + dy;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const Cells cells = CellsOf(clamp(maxX), clamp(maxY), clamp(minX), clamp(minY));
  std::vector<RecordItem> entries;
  auto keep = [&](const RecordItem& e, uint32_t distance) {
    DetailItem item;
    item.recordOffset = e.dataOffset;
    item.x = e.x;
    item.y = e.y;
    item.categoryIndex = e.categoryIndex;
    item.areaIndex = e.areaIndex;
    item.distance = distance;
    recordHits_.items.push_back(item);
  };
  // Needed because the cells reach beyond the square. It also spares the distance calculation for
  // items that lie clearly outside.
  auto inSquare = [&](const RecordItem& e) { return e.x >= minX && e.x <= maxX && e.y >= minY && e.y <= maxY; };
  // Without a radius test the corners count too: with a radius of 100 metres, an item about 140
  // metres away on the diagonal is kept here but dropped in the first grid when radiusFlag is set.
  if (mode == 1) {
    // The second grid: every item inside the square, with its distance, radius or not.
    WalkSecondGrid(cells, [&](const KeyedEntry& row) {
      if (!ReadItems(uint64_t{header_.secondItems} + row.offset, row.count, recordHits_.items.size(), &entries)) return;
      for (const RecordItem& e : entries)
        if (inSquare(e)) keep(e, MapDistanceMetres(x, y, e.x, e.y));
    });
  } else {
    // The blocks of the first grid are keyed by category group, so a selected group lets whole
    // blocks be skipped without reading their items.
    const bool byGroup = categoryFilterOn_ && selectedGroup_ != 0;
    // When a whole group is selected, the block key has already decided and the items need no test
    // of their own. A class or kind selection must still check each item's flag.
    const bool byFlag = categoryFilterOn_ && !wholeGroup_;
    WalkFirstGrid(cells, [&](const KeyedEntry& block) {
      if (byGroup && block.key != selectedGroup_) return true;
      if (ReadItems(uint64_t{header_.recordItems} + block.offset, block.count, recordHits_.items.size(), &entries)) {
        for (const RecordItem& e : entries) {
          if (byFlag && !CategoryPasses(e.categoryIndex)) continue;
          uint32_t distance = 0;
          // With the flag at 0, every item of the touched cells is kept with distance 0, even
          // outside the square. Sorting by distance then changes nothing, because the sort is
          // stable.
          if (radiusFlag != 0) {
            if (!inSquare(e)) continue;
            distance = MapDistanceMetres(x, y, e.x, e.y);
            if (distance > static_cast<uint32_t>(radius)) continue;
          }
          keep(e, distance);
        }
      }
      // In each row only the first block of the selected group is taken.
      return !byGroup;
    });
  }
  // Must come before Filter: hits are indexes into items, and reordering the items afterwards
  // would make them point to other places.
  if (sortFlag != 0)
    std::stable_sort(recordHits_.items.begin(), recordHits_.items.end(),
                     [](const DetailItem& a, const DetailItem& b) { return a.distance < b.distance; });
  // Adds the area filter, which neither walk has applied. The return value is the number of hits
  // and not of items.
  return Filter(&recordHits_);
}

int32_t PoiDetailDatabase::SearchInRect(int32_t right, int32_t top, int32_t left, int32_t bottom) {
  if (!recordPresent_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Record);
  // Fills the list that ResultsOf gives for kind 1; the hits of SearchAround stay as they are.
  recordOwn_.Release();
  // Kept as a member so that AreaChanged can compare a later rectangle with the one loaded here.
  cells_ = CellsOf(right, top, left, bottom);
  std::vector<RecordItem> entries;
  WalkFirstGrid(cells_, [&](const KeyedEntry& block) {
    if (ReadItems(uint64_t{header_.recordItems} + block.offset, block.count, recordOwn_.items.size(), &entries))
      for (const RecordItem& e : entries) {
        DetailItem item;
        item.recordOffset = e.dataOffset;
        item.x = e.x;
        item.y = e.y;
        item.categoryIndex = e.categoryIndex;
        item.areaIndex = e.areaIndex;
        recordOwn_.items.push_back(item);
      }
    return true;
  });
  // The category and area filters are not applied here; ApplyFilters(1) does that on request.
  recordOwn_.PassAll();
  return static_cast<int32_t>(recordOwn_.items.size());
}

int32_t PoiDetailDatabase::AreaChanged(int32_t right, int32_t top, int32_t left, int32_t bottom) {
  if (!recordPresent_) return 0;
  // Compares cells and not coordinates: a map moved within the same cells gives 0, and the list
  // from SearchInRect can be used further.
  return CellsOf(right, top, left, bottom) == cells_ ? 0 : 1;
}

int32_t PoiDetailDatabase::ResetArea() {
  if (!recordPresent_) return 0;
  // Cells of all zeros make AreaChanged answer 1 for any rectangle that does not itself lie in
  // column 0 and row 0.
  cells_ = {};
  return 1;
}

void PoiDetailDatabase::SortRecordHits(bool byDistance) {
  if (!recordPresent_) return;
  MakeCurrent(DetailSectionKind::Record);
  const std::vector<DetailItem>& items = recordHits_.items;
  // Sorts the indexes and leaves the items where they are, so only hits that passed the filters
  // take part. A later Filter call restores item order.
  std::stable_sort(recordHits_.hits.begin(), recordHits_.hits.end(), [&](uint32_t a, uint32_t b) {
    return byDistance ? items[a].distance < items[b].distance : items[a].recordOffset < items[b].recordOffset;
  });
  recordHits_.cursor = 0;
}

// ---- keyword matcher

int32_t PoiDetailDatabase::MatchKeyword(int32_t mode, const uint8_t* symbols, uint8_t* tagOut, uint8_t* followOut) {
  if (!matcher_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Matcher);
  size_t n = 0;
  while (symbols != nullptr && symbols[n] != 0 && n <= detail::kNameDepth) ++n;
  // Null symbols count as length 0. Up to kMatcherDepth symbols the matcher only reports what can
  // follow, and matcherResults_ keeps its earlier content; a longer keyword runs the full search,
  // which does not write tagOut or followOut.
  if (n > static_cast<size_t>(poi::kMatcherDepth)) return MatchKeywordFull(mode, symbols);
  return matcher_->NextSymbols(mode, symbols, tagOut, followOut);
}

int32_t PoiDetailDatabase::MatchKeywordFull(int32_t mode, const uint8_t* symbols) {
  if (!matcher_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Matcher);
  matcherResults_.Release();
  // The returned number is the matcher's own and is taken before the filters, so it can be larger
  // than the number of hits.
  const int32_t found = matcher_->SearchSymbols(mode, symbols);
  CopyHits(matcher_->hits(), &matcherResults_);
  Filter(&matcherResults_);
  return found;
}

// ---- name index

bool PoiDetailDatabase::AppendPlaceItems(uint64_t at, uint32_t count, DetailResults* out) const {
  const uint64_t bytes = uint64_t{count} * sizeof(detail::PlaceItem);
  // Checks the run against the end of the file, and the list as a whole against the number of
  // items the file could hold. On failure nothing is appended, and the searches simply go on with
  // the next run.
  if (at > fileSize_ || bytes > fileSize_ - at || out->items.size() + count > fileSize_ / sizeof(detail::PlaceItem))
    return false;
  std::vector<detail::PlaceItem> run(count);
  if (!Read(at, run.data(), bytes)) return false;
  for (const detail::PlaceItem& p : run) {
    DetailItem item;
    item.recordOffset = p.recordOffset;
    item.categoryIndex = p.categoryIndex;
    item.areaIndex = p.areaIndex;
    out->items.push_back(item);
  }
  return true;
}

// Reorders the items themselves, so it must run before Filter builds the hits.
void PoiDetailDatabase::SortByRecord(DetailResults* results) const {
  std::stable_sort(results->items.begin(), results->items.end(),
                   [](const DetailItem& a, const DetailItem& b) { return a.recordOffset < b.recordOffset; });
}

int32_t PoiDetailDatabase::SearchByInitials(int32_t mode, const char16_t* keyword) {
  if (!namesPresent_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Names);
  nameResults_.Release();
  if (keyword == nullptr) return 0;
  const std::u16string k = UpperCased(keyword);
  // A single character is refused here; SearchNameIncremental can still count it.
  if (k.size() < 2) return 0;
  const int trie = mode == 0 ? 0 : 1;
  if (!nameTries_[trie]) return 0;
  // Five levels: below five characters the subtree rule reaches the postings.
  char16_t keys[detail::kNameDepth] = {};
  // A keyword of three characters fills three keys and leaves two at 0; from a keyword of seven
  // only the first five are used.
  for (size_t d = 0; d < static_cast<size_t>(detail::kNameDepth) && d < k.size(); ++d) keys[d] = k[d];
  std::vector<CharacterIndex::Entry> level;
  if (!nameTries_[trie]->Walk(keys, detail::kNameDepth, &level)) return 0;
  const uint64_t postings = trie == 0 ? header_.namePostings1 : header_.namePostings2;
  // In these entries c is the offset of a run of place items and a is its length.
  for (const CharacterIndex::Entry& e : level) AppendPlaceItems(postings + e.c, e.a, &nameResults_);
  SortByRecord(&nameResults_);
  // The index separates names by five characters only. A keyword of seven therefore also finds
  // places that differ in the sixth or seventh, and these are removed here.
  if (k.size() > static_cast<size_t>(detail::kNameDepth)) {
    // Longer keywords: the place's name, reduced to the characters the index keys,
    // must begin with the whole keyword.
    std::vector<DetailItem> kept;
    int32_t x = 0, y = 0;
    uint8_t kindByte = 0;
    std::u16string name;
    for (const DetailItem& item : nameResults_.items) {
      // A place whose record cannot be read is dropped, since its name cannot be compared.
      if (!ReadPlaceHead(item.recordOffset, &x, &y, &name, &kindByte)) continue;
      // The returned array belongs to this loop and is released with delete[] once the comparison
      // is done. Any new exit between the two has to release it as well.
      char16_t* filtered = FilterNameChars(name.c_str());
      if (filtered == nullptr) continue;
      const size_t length = std::char_traits<char16_t>::length(filtered);
      // A result of 0 means a match. The length is tested first, so the comparison never runs past
      // the end of a shorter name.
      if (length >= k.size() && MatchInitialConsonants(k.c_str(), filtered, static_cast<int32_t>(k.size())) == 0)
        kept.push_back(item);
      delete[] filtered;
    }
    nameResults_.items.swap(kept);
  }
  Filter(&nameResults_);
  // Counts the items before the filters; the hits may be fewer.
  return static_cast<int32_t>(nameResults_.items.size());
}

// The count under a keyword of one to five characters. Each call walks the index from
// its root, which gives the same count as narrowing the previous walk by the
// characters typed since.
int32_t PoiDetailDatabase::SearchNameIncremental(int32_t mode, const char16_t* keyword) {
  if (!namesPresent_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Names);
  if (keyword == nullptr) return 0;
  const std::u16string k = UpperCased(keyword);
  // Comes before the Release below because SearchByInitials clears the list itself. In this case
  // items are collected, while shorter keywords only give a number and leave the list empty.
  if (k.size() > static_cast<size_t>(detail::kNameDepth)) return SearchByInitials(mode, keyword);
  nameResults_.Release();
  const int trie = mode == 0 ? 0 : 1;
  std::vector<CharacterIndex::Entry> level;
  if (k.empty() || !nameTries_[trie] || !nameTries_[trie]->Walk(k.c_str(), static_cast<int>(k.size()), &level))
    return 0;
  // The total is a sum over all entries reached, without the category and area filters, and is
  // capped to fit the return type.
  return static_cast<int32_t>(std::min<uint64_t>(CharacterIndex::Total(level), INT32_MAX));
}

// ---- category section

int32_t PoiDetailDatabase::SearchByCategory(int32_t code, int32_t areaCode) {
  if (!categoryPresent_) {
    current_ = DetailSectionKind::None;
    return 0;
  }
  MakeCurrent(DetailSectionKind::Category);
  // The tree can separate places by sido, so 11000000 needs no area filter. For 11680000 the tree
  // narrows to sido 11 and the filter does the rest; a sigungu filter that is already set stays in
  // force.
  if (areaCode % 1000000 != 0) SetAreaFilter(areaCode);
  categoryResults_.Release();
  const int32_t sido = areaCode / 1000000;
  std::vector<KeyedEntry> level, next, children;
  // The root entries are in memory since Load, so the first level needs no read. Unlike the deeper
  // levels, it always requires an exact key.
  for (const KeyedEntry& e : categoryRoot_)
    if (e.key == detail::CategoryKey(1, code, sido)) level.push_back(e);
  const uint64_t base = header_.categoryTree;
  // Shared by all depths, so the whole descent reads no more entries than the file could hold.
  uint64_t budget = fileSize_ / sizeof(KeyedEntry);
  for (int depth = 2; depth <= detail::kCategoryDepth && !level.empty(); ++depth) {
    const uint8_t key = detail::CategoryKey(depth, code, sido);
    next.clear();
    // Goes down level by level: the children of all matching parents are gathered in next, which
    // then becomes the level for the following depth.
    for (const KeyedEntry& parent : level) {
      if (parent.count > budget || !ReadKeyed(base + parent.offset, parent.count, &children)) continue;
      budget -= parent.count;
      // A key of 0 leaves this depth open and takes every child, so a code that is less specific
      // collects several branches.
      for (const KeyedEntry& c : children)
        if (key == 0 || c.key == key) next.push_back(c);
    }
    level.swap(next);
  }
  // After the last depth, offset and count no longer describe child entries but a run of place
  // items, counted from categoryItems.
  for (const KeyedEntry& leaf : level)
    AppendPlaceItems(uint64_t{header_.categoryItems} + leaf.offset, leaf.count, &categoryResults_);
  // Several branches can contribute runs, so the items are put in record order before the hits are
  // built.
  SortByRecord(&categoryResults_);
  Filter(&categoryResults_);
  return static_cast<int32_t>(categoryResults_.items.size());
}

}  // namespace zef
