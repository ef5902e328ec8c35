// PoiDatabase's keyword and name searches: the local keyword search (initial
// consonants, a single word, a station and a word, an address and a word, every word),
// the merges of the name and category hits into the grid section's result list, the
// category search by an address and a category word, re-sorting, and the category
// half of keyword completion.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "include/ZefRecords.h"
#include "search/CategorySection.h"
#include "search/NameIndexSection.h"
#include "search/PoiDatabase.h"
#include "search/ZefSlots.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

// Map units per metre along each axis, used by MergeHits to turn a radius into a box around the
// centre. The axes differ, so a 500 m radius becomes 2049 units in x but 1666 in y after
// truncation.
constexpr double kUnitsPerMetreX = 4.098360655737705;
constexpr double kUnitsPerMetreY = 3.3333333333333335;
constexpr int32_t kSubwayClass = 50100;
constexpr int32_t kAddressNameMode = 0;

// Divides the map distance by 1000 and truncates, so two points less than a metre apart give 0.
// The station and address picks rely on this: they read 0 as "the point itself".
uint32_t Metres(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const MapPoint a{x0, y0}, b{x1, y1};
  return static_cast<uint32_t>(MapDistance(&a, &b) / 1000);
}

// The address database's hits of a word, through the table's own slots.
std::vector<AddressHit> AddressHits(ZefAddressDb* addressDb, const std::u16string& word) {
  // A null database, an empty word or a count of zero or less gives an empty list, so callers only
  // test empty(). The walk stops at the reported count, at the end of the items or at the first
  // hit that can't be read, and keeps what was collected until then.
  std::vector<AddressHit> hits;
  if (addressDb == nullptr || word.empty()) return hits;
  const int32_t count = kZefOps.SearchAddress(nullptr, addressDb, word.c_str(), kAddressNameMode);
  if (count <= 0) return hits;
  for (int ok = kZefOps.FirstAddressItem(nullptr, addressDb); ok; ok = kZefOps.NextAddressItem(nullptr, addressDb)) {
    AddressHit hit{};
    if (kZefOps.GetAddressSearchHit(nullptr, addressDb, &hit) != 1) break;
    // Forces a terminator into the last character, because SearchKeywordLocally later builds a
    // string from this array and would otherwise depend on the database having ended it.
    hit.text[31] = 0;
    hits.push_back(hit);
    if (hits.size() >= static_cast<size_t>(count)) break;
  }
  return hits;
}

// Strips blanks at both ends only; inner blanks stay and still separate words. "  a b " has its
// first letter at 2 and its last at 4, so substr(2, 3) gives "a b". Text of nothing but blanks
// becomes empty.
std::u16string Trimmed(std::u16string text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

// ---- search state

void PoiDatabase::ClearSearchState() {
  // MergeHits chooses its acceptance rule from these flags, so one left over from an earlier
  // attempt would change which hits the next one admits. SearchKeywordLocally therefore calls this
  // at the start and again after each attempt that found nothing.
  ClearAreaFilter();
  ClearCategoryFilter();
  ClearSearchCentre();
  radiusFilterOn_ = false;
  mergeWithCentre_ = false;
  ReleaseResults();
}

// Records the point without calling SetSearchCentre, so MergeHits can measure distances from it
// while filtering by area or plain radius. The radius is held in 16 bits and must lie between 0
// and 65535 to be kept unchanged.
void PoiDatabase::StorePoint(int32_t x, int32_t y, int32_t radius) {
  centreX_ = x;
  centreY_ = y;
  radius_ = static_cast<uint16_t>(radius);
}

// Points the area filter at one area code and notes how coarse the code is: level 1 when both
// lower parts are zero, level 2 when only the last part is. A code with a last part leaves the
// level as it was. Once the level is 2, further calls return at once and keep the existing filter.
void PoiDatabase::SetAreaFilterLevelFrom(int32_t areaCode) {
  if (areaFilterLevel_ == 2) return;
  if (poi::SigunguOf(areaCode) == 0 && poi::DongOf(areaCode) == 0) areaFilterLevel_ = 1;
  else if (poi::DongOf(areaCode) == 0) areaFilterLevel_ = 2;
  areaFilterOn_ = true;
  areaFilterCode_ = areaCode;
  // Emptied first so that areas of an earlier code don't stay in the list.
  areaFilter_.clear();
  RebuildAreaFilter(areaCode);
}

// ---- merges into the grid section's result list

int32_t PoiDatabase::MergeHits(const std::vector<poi::HitEntry>& hits) {
  if (!grid_) return 0;
  // A sorted snapshot of the offsets present before the merge, for binary search. It isn't
  // extended while appending, so repeats within the incoming hits are caught by the lastAppended
  // test instead, which needs equal offsets to follow one another: 10, 10, 12 appends 10 and 12.
  std::vector<uint32_t> held;
  held.reserve(grid_->results().size());
  for (const ResultHit& r : grid_->results()) held.push_back(r.dataOffset);
  std::sort(held.begin(), held.end());
  const int32_t dx = static_cast<int32_t>(radius_ * kUnitsPerMetreX);
  const int32_t dy = static_cast<int32_t>(radius_ * kUnitsPerMetreY);
  auto inside = [&](const MapPoint& at) {
    // Widened to 64 bits so that adding the box size to a coordinate near the int32 limit can't
    // overflow.
    return int64_t{at.x} >= int64_t{centreX_} - dx && int64_t{at.x} <= int64_t{centreX_} + dx &&
           int64_t{at.y} >= int64_t{centreY_} - dy && int64_t{at.y} <= int64_t{centreY_} + dy;
  };
  bool appended = false;
  uint32_t lastAppended = 0;
  for (const poi::HitEntry& hit : hits) {
    if (std::binary_search(held.begin(), held.end(), hit.dataOffset)) continue;
    if (appended && hit.dataOffset == lastAppended) continue;
    MapPoint at{};
    uint32_t distance = 0;
    if (!centreSet_ && areaFilterOn_) {
      // This branch has no distance limit: a listed area is enough, and the distance is computed
      // only to be stored with the hit.
      if (!AreaListed(hit.areaIndex) || (categoryFilterOn_ && !CategoryFlagged(hit.categoryIndex))) continue;
      if (!ReadData(hit.dataOffset, &at, sizeof(at))) continue;
      distance = Metres(centreX_, centreY_, at.x, at.y);
    } else if (!centreSet_ && radiusFilterOn_) {
      // The coordinates are read from the start of the record at the hit's offset. The box test
      // drops far hits before the distance is computed, and the distance test then cuts the box's
      // corners.
      if (!ReadData(hit.dataOffset, &at, sizeof(at)) || !inside(at)) continue;
      distance = Metres(centreX_, centreY_, at.x, at.y);
      if (distance > radius_) continue;
    } else if (centreSet_) {
      // The binary search needs centreAreas_ to be in ascending order. It also rejects hits of
      // other areas before their records are read.
      if (!std::binary_search(centreAreas_.begin(), centreAreas_.end(), hit.areaIndex)) continue;
      if (!ReadData(hit.dataOffset, &at, sizeof(at)) || !inside(at)) continue;
      distance = Metres(centreX_, centreY_, at.x, at.y);
      if (distance > radius_) continue;
    } else {
      continue;
    }
    grid_->AppendHit({hit.dataOffset, distance, at.x, at.y, hit.areaIndex, hit.categoryIndex});
    appended = true;
    lastAppended = hit.dataOffset;
  }
  return static_cast<int32_t>(grid_->results().size());
}

// Moves the category section's raw hits into the grid list, but only while mergeWithCentre_ is
// set; otherwise the list stays as it is and its size is returned. Area and category filters apply
// when on. There is no radius cut, so a distant hit in the area is kept.
int32_t PoiDatabase::MergeCategoryHits() {
  if (!grid_) return 0;
  if (!category_ || !mergeWithCentre_) return static_cast<int32_t>(grid_->results().size());
  std::vector<uint32_t> held;
  for (const ResultHit& r : grid_->results()) held.push_back(r.dataOffset);
  std::sort(held.begin(), held.end());
  bool appended = false;
  uint32_t lastAppended = 0;
  for (const poi::HitEntry& hit : category_->raw()) {
    if (areaFilterOn_ && !AreaListed(hit.areaIndex)) continue;
    if (categoryFilterOn_ && !CategoryFlagged(hit.categoryIndex)) continue;
    if (std::binary_search(held.begin(), held.end(), hit.dataOffset)) continue;
    if (appended && hit.dataOffset == lastAppended) continue;
    MapPoint at{};
    if (!ReadData(hit.dataOffset, &at, sizeof(at))) continue;
    grid_->AppendHit(
        {hit.dataOffset, Metres(centreX_, centreY_, at.x, at.y), at.x, at.y, hit.areaIndex, hit.categoryIndex});
    appended = true;
    lastAppended = hit.dataOffset;
  }
  return static_cast<int32_t>(grid_->results().size());
}

// Only a flag of 1 sorts by distance; every other value gives the other order.
void PoiDatabase::SortMerged(int32_t sortFlag) {
  if (!grid_) return;
  if (sortFlag == 1) grid_->SortByDistance();
  else grid_->SortByOrder();
}

// ---- the local keyword search

int32_t PoiDatabase::SingleWordSearch(const std::u16string& word, int32_t x, int32_t y, int32_t radius,
                                      int32_t sortFlag) {
  lastKind_ = 5;
  if (word.empty()) return 0;
  int32_t codes[CategorySection::kMaxWordCodes] = {};
  const int32_t n = category_ ? category_->FindCategoryCodes(word, codes) : 0;
  if (n == 1) {
    SelectCategory(codes[0]);
    if (grid_) grid_->SearchAround(x, y, radius, true, true);
  } else if (n > 1) {
    SelectCategories(n, codes);
    if (grid_) grid_->SearchAround(x, y, radius, true, true, &selectedGroups_);
  }
  // Set after the grid search and before the merge, because MergeHits needs a centre to admit name
  // hits here. The grid's own hits must already be in the list so that a place matching by both
  // name and category is added once.
  SetSearchCentre(x, y, radius);
  if (names_ && names_->SearchName(NameIndexSection::kWordTrie, word.c_str()) > 0) MergeHits(names_->raw());
  current_ = Section::Grid;
  SortMerged(sortFlag);
  return grid_ ? static_cast<int32_t>(grid_->HitCount()) : 0;
}

// Resolves the station word to a point, then runs the single-word search for the remaining text
// around it. If no station is found, the centre stays at the caller's point.
int32_t PoiDatabase::StationSearch(const std::u16string& station, const std::u16string& rest, int32_t x, int32_t y,
                                   int32_t radius, int32_t sortFlag) {
  int32_t cx = x, cy = y;
  if (names_ && names_->SearchName(NameIndexSection::kWholeNameTrie, station.c_str()) > 0) {
    SelectCategory(kSubwayClass);
    const uint32_t kept = names_->Filter(5);
    uint32_t best = UINT32_MAX;
    for (uint32_t i = 0; i < kept; ++i) {
      uint32_t offset = 0;
      MapPoint at{};
      if (!names_->DataOffsetAt(i, &offset) || !ReadData(offset, &at, sizeof(at))) continue;
      const uint32_t d = Metres(x, y, at.x, at.y);
      // One station is the centre; of several, the nearest that is not the point itself.
      if (kept == 1 || (d != 0 && d < best)) {
        best = d;
        cx = at.x;
        cy = at.y;
      }
    }
  }
  // The subway category and the station name hits served only to find the centre. They are dropped
  // here so that they can't restrict or mix into the search for the second word.
  ClearAreaFilter();
  ClearCategoryFilter();
  ClearSearchCentre();
  if (names_) names_->Release();
  return SingleWordSearch(rest, cx, cy, radius, sortFlag);
}

// Searches inside an area rather than around a point. The coordinates give the distances for
// sorting, while the area filter decides which hits are admitted. It expects no centre to be set,
// since MergeHits would then use the centre's rule instead.
int32_t PoiDatabase::AddressWordSearch(int32_t areaCode, const std::u16string& word, int32_t x, int32_t y,
                                       int32_t radius, int32_t sortFlag) {
  lastKind_ = 5;
  StorePoint(x, y, radius);
  // MergeCategoryHits does nothing without this flag, so it has to be set before that call.
  mergeWithCentre_ = true;
  SetAreaFilterLevelFrom(areaCode);
  int32_t codes[CategorySection::kMaxWordCodes] = {};
  const int32_t n = category_ ? category_->FindCategoryCodes(word, codes) : 0;
  // The category lookup covers the whole sido of the code; MergeCategoryHits then narrows the hits
  // to the listed areas.
  for (int32_t i = 0; i < n; ++i) category_->SearchCategory(codes[i], poi::SidoOf(areaCode), true);
  MergeCategoryHits();
  ReleaseCategoryResults();
  SetAreaFilterLevelFrom(areaCode);
  if (names_ && names_->SearchName(NameIndexSection::kWordTrie, word.c_str()) > 0) MergeHits(names_->raw());
  current_ = Section::Grid;
  SortMerged(sortFlag);
  return grid_ ? static_cast<int32_t>(grid_->HitCount()) : 0;
}

// Tries the most specific reading of the text first and falls through when one finds nothing:
// initial consonants, one word, station plus word, address plus word, then every word within the
// radius. The first two return their result even when it is 0.
int32_t PoiDatabase::SearchKeywordLocally(ZefAddressDb* addressDb, const char16_t* keyword, int32_t x, int32_t y,
                                          int32_t radius, int32_t sortFlag) {
  const std::u16string text = Trimmed(NormalisedConsonants(keyword));
  if (text.empty()) return 0;
  ClearSearchState();
  if (HasInitialConsonant(text.c_str())) {
    SetSearchCentre(x, y, radius);
    if (names_ && names_->SearchName(NameIndexSection::kWordTrie, text.c_str()) > 0) MergeHits(names_->raw());
    current_ = Section::Grid;
    SortMerged(sortFlag);
    return grid_ ? static_cast<int32_t>(grid_->HitCount()) : 0;
  }
  const size_t blank = text.find(u' ');
  if (blank == std::u16string::npos) return SingleWordSearch(text, x, y, radius, sortFlag);

  // The text is already trimmed, so neither part can be empty: it doesn't start with a blank,
  // which makes first.back() valid, and it doesn't end with one, which leaves something for rest.
  const std::u16string first = text.substr(0, blank);
  const std::u16string rest = Trimmed(text.substr(blank + 1));
  if (first.back() == u'역') {
    const int32_t found = StationSearch(first, rest, x, y, radius, sortFlag);
    if (found != 0) return found;
    ClearSearchState();
  }

  const std::vector<AddressHit> places = AddressHits(addressDb, first);
  if (!places.empty()) {
    // The nearest hit that is not the point itself; when every hit is, the first.
    const AddressHit* pick = &places.front();
    uint32_t best = UINT32_MAX;
    for (const AddressHit& h : places) {
      const uint32_t d = Metres(x, y, h.x, h.y);
      if (d >= 1 && d < best) {
        best = d;
        pick = &h;
      }
    }
    int32_t code = static_cast<int32_t>(pick->areaCode);
    const std::u16string placeText(pick->text);
    const size_t space = placeText.find(u' ');
    // When the word matches the hit's text right after its first blank, the last three digits of
    // the code are zeroed to widen the search. For a hit text "A B C" and the word "B", a code
    // 11680101 becomes 11680000.
    if (space != std::u16string::npos && placeText.compare(space + 1, first.size(), first) == 0)
      code = code / 1000 * 1000;
    const int32_t found = AddressWordSearch(code, rest, x, y, radius, sortFlag);
    if (found != 0) return found;
    ClearSearchState();
  }

  // With the centre and area filter cleared, this flag makes MergeHits use its plain radius rule.
  // Without it every name hit would be dropped.
  radiusFilterOn_ = true;
  StorePoint(x, y, radius);
  if (names_ && names_->SearchWords(text.c_str(), 0) > 0) MergeHits(names_->raw());
  current_ = Section::Grid;
  SortMerged(sortFlag);
  return grid_ ? static_cast<int32_t>(grid_->HitCount()) : 0;
}

// Asks the online search first and falls back to the local one when that doesn't return 1. Text
// with initial consonants goes straight to the local search. The outcome's kind tells the caller
// which one answered, 20 or 5; a null or phone keyword leaves the default outcome.
void PoiDatabase::SearchByKeyword(ZefAddressDb* addressDb, const char16_t* keyword, int32_t x, int32_t y,
                                  int32_t radius, int32_t sortFlag, int32_t pageSize, SearchOutcome* out) {
  *out = SearchOutcome{};
  ReleaseResults();
  if (keyword == nullptr || IsPhoneKeyword(keyword)) return;
  const std::u16string text = NormalisedConsonants(keyword);
  if (!HasInitialConsonant(text.c_str()) && !Trimmed(text).empty()) {
    out->kind = 20;
    int32_t count = 0, total = 0;
    if (KeywordOnline(text.c_str(), x, y, radius, sortFlag, pageSize, 0, true, &count, &total) == 1) {
      out->loaded = count;
      out->total = total;
      return;
    }
  }
  out->kind = 5;
  out->total = SearchKeywordLocally(addressDb, text.c_str(), x, y, radius, sortFlag);
  // The total counts all hits, while loaded counts just those of the first page.
  if (out->total != 0 && grid_) out->loaded = grid_->LoadPage(pageSize, 0);
}

// Follows the same online-then-local pattern, with kind 22 set before the online call and 1 for
// the local index. Online, the call may itself change the kind that is reported.
void PoiDatabase::SearchByName(int32_t trie, const char16_t* keyword, int32_t pageSize, SearchOutcome* out) {
  *out = SearchOutcome{};
  out->kind = 1;
  ReleaseResults();
  const std::u16string text = NormalisedConsonants(keyword);
  if (Trimmed(text).empty()) return;
  if (!HasInitialConsonant(text.c_str())) {
    out->kind = 22;
    int32_t kind = 22, count = 0, total = 0;
    if (NameOnline(trie == 1 ? 1 : 0, text.c_str(), pageSize, 0, true, &kind, &count, &total) == 1) {
      out->kind = kind;
      out->loaded = count;
      out->total = total;
      return;
    }
  }
  out->kind = 1;
  // Filters left by a keyword search must not narrow the name hits that Filter(1) keeps below.
  ClearAreaFilter();
  ClearCategoryFilter();
  ClearSearchCentre();
  radiusFilterOn_ = false;
  mergeWithCentre_ = false;
  current_ = Section::Name;
  if (!names_) return;
  // Text containing a blank is matched word by word, and the trie argument then has no effect.
  const int32_t found = text.find(u' ') != std::u16string::npos ? names_->SearchWords(text.c_str(), 0)
                                                                : names_->SearchName(trie, text.c_str());
  if (found <= 0) return;
  out->total = static_cast<int32_t>(names_->Filter(1));
  if (out->total != 0) out->loaded = names_->LoadPage(pageSize, 0);
}

// ---- an address word and a category word

int32_t PoiDatabase::SearchByCategoryName(ZefAddressDb* addressDb, const char16_t* text) {
  if (text == nullptr) return -1;
  const std::u16string all(text);
  const size_t blank = all.find(u' ');
  const std::u16string place = all.substr(0, blank);
  const std::u16string word = blank == std::u16string::npos ? std::u16string() : all.substr(blank + 1);
  const std::vector<AddressHit> hits = AddressHits(addressDb, place);
  if (hits.empty()) return -1;

  struct FixedWord {
    const char16_t* word;
    std::vector<int32_t> codes;
  };
  static const FixedWord kFixed[] = {
      {u"병원", {60301, 60302, 60303}},
      {u"주유소", {50301, 50303, 50304, 50305, 50306}},
      {u"충전소", {50307, 50309, 50310, 50311, 50312, 50313}},
      {u"주차장", {50401, 50402}},
      {u"ATM", {60901, 60902}},
  };
  for (const FixedWord& f : kFixed) {
    // Needs an exact match of everything after the first blank. The old category filter is cleared
    // first so that the listed codes replace it rather than join it.
    if (word == f.word) {
      ClearCategoryFilter();
      SelectCategories(static_cast<int32_t>(f.codes.size()), f.codes.data());
    }
  }

  int32_t codes[CategorySection::kMaxWordCodes] = {};
  const int32_t n = category_ ? category_->FindCategoryCodes(word, codes) : 0;
  if (n > 0 && !areaFilterOn_) {
    ClearAreaFilter();
    uint64_t count = 0;
    // Counted before the area filter is touched, so a word without any places returns 0 and leaves
    // that filter off.
    for (int32_t i = 0; i < n; ++i) count += category_->CountCategory(codes[i], 0);
    current_ = Section::Category;
    if (count == 0) return 0;
    std::vector<int32_t> sidos;
    for (const AddressHit& h : hits) {
      areaFilterOn_ = true;
      RebuildAreaFilter(static_cast<int32_t>(h.areaCode));
      const int32_t sido = poi::SidoOf(static_cast<int32_t>(h.areaCode));
      // Several address hits can share a sido; each is kept once so that its categories aren't
      // searched twice.
      if (std::find(sidos.begin(), sidos.end(), sido) == sidos.end()) sidos.push_back(sido);
    }
    category_->Release();
    for (int32_t i = 0; i < n; ++i)
      for (int32_t sido : sidos) category_->SearchCategory(codes[i], sido, true);
    return static_cast<int32_t>(category_->rawCount());
  }

  // Only the area filter follows the address: kept to the hits inside the area it was
  // last set from, or emptied (and left on) when none lies there.
  const int32_t from = areaFilterCode_;
  // Compares at the precision of the filter's code. From 11000000 any code of the same sido fits;
  // from 11680000 a code such as 11680101 fits, as both give 11680 after dividing by 1000; from
  // 11680101 only that code or 11680000 fits.
  auto within = [from](int32_t code) {
    if (from % 1000000 == 0) return poi::SidoOf(code) == poi::SidoOf(from);
    if (poi::DongOf(from) == 0) return code / 1000 == from / 1000;
    return code == from || code == from / 1000 * 1000;
  };
  const bool dongLevel = from % 1000000 != 0 && poi::DongOf(from) != 0;
  bool matched = false;
  for (const AddressHit& h : hits) matched = matched || within(static_cast<int32_t>(h.areaCode));
  if (!matched) {
    areaFilter_.clear();
    areaFilterOn_ = true;
  } else if (!dongLevel) {
    // Rebuilt from the matching hits only. At dong level a match leaves the filter alone, as it is
    // already as narrow as the code allows.
    areaFilter_.clear();
    areaFilterOn_ = true;
    for (const AddressHit& h : hits)
      if (within(static_cast<int32_t>(h.areaCode))) RebuildAreaFilter(static_cast<int32_t>(h.areaCode));
  }
  return 0;
}

// ---- re-sorting

int32_t PoiDatabase::SortResults(int32_t kind, bool byDistance, int32_t pageSize) {
  if (kind == 5) {
    if (lastKind_ == 5 && grid_) {
      if (byDistance) grid_->SortByDistance();
      else grid_->SortByOrder();
    }
  } else if (kind == 1) {
    sortByDistance = byDistance;
  } else {
    return 0;
  }
  return LoadResultPage(kind, pageSize, 0);
}

// ---- completion from the category dictionary

int32_t PoiDatabase::CompleteFromDictionary(const char16_t* prefix, int32_t held, int32_t maximum,
                                            char16_t* out) const {
  constexpr size_t kSlot = 31;
  if (!category_ || prefix == nullptr || out == nullptr || held >= maximum) return held;
  const std::u16string p(prefix);
  const auto& dictionary = category_->dictionary();
  // A name may fill its array without a terminator, so the scan is bounded by the array size.
  auto nameOf = [](const poi::CategoryEntry& e) {
    size_t n = 0;
    while (n < static_cast<size_t>(poi::kDictionaryNameChars) && e.name[n] != 0) ++n;
    return std::u16string(e.name, n);
  };
  // Requires the dictionary to be sorted by name. Names sharing a prefix then lie side by side, so
  // the loop can stop at the first one that differs.
  auto it = std::lower_bound(dictionary.begin(), dictionary.end(), p,
                             [&](const poi::CategoryEntry& e, const std::u16string& w) { return nameOf(e) < w; });
  for (; it != dictionary.end() && held < maximum; ++it) {
    const std::u16string name = nameOf(*it);
    if (name.compare(0, p.size(), p) != 0) break;
    // Cut to 30 characters to leave room for the terminator. Duplicates are checked on the cut
    // form, because that is what the slots contain.
    const std::u16string cut = name.substr(0, kSlot - 1);
    bool present = false;
    for (int32_t i = 0; i < held && !present; ++i) present = cut == std::u16string(out + i * kSlot);
    if (present) continue;
    char16_t* slot = out + static_cast<size_t>(held) * kSlot;
    std::fill(slot, slot + kSlot, u'\0');
    std::copy(cut.begin(), cut.end(), slot);
    ++held;
  }
  return held;
}

}  // namespace zef
