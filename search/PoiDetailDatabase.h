// PoiDetailDatabase: the second place database, one read-only file with places, their
// positions, names, addresses, telephone numbers and detail blocks (layout in
// search/DetailFormat.h). Up to five sections search it: the record section (two map
// grids), the keyword matcher, the name index, the category section and the sixth
// section; each keeps its results as items that point to a place record. The category
// and area filters narrow every section's hit list; the texts of a place are built by
// DetailText.cpp.
//
// Nothing in the file is trusted: every offset and count is checked against the file's
// size (in 64 bits) before anything is read or allocated.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/ZefRecords.h"
#include "search/DataFile.h"
#include "search/DetailFormat.h"

namespace zef {

class CharacterIndex;
class KeywordMatcher;

// One result of a section.
struct DetailItem {
  uint32_t recordOffset = 0;  // relative to Q
  int32_t x = 0, y = 0;       // record section items only
  uint16_t categoryIndex = 0;
  uint16_t areaIndex = 0;
  uint32_t distance = 0;  // record section hits: metres; sixth section: its value
  uint8_t lastByte = 0;   // sixth section only
};

class PoiDetailDatabase;

// Items, the hit list that passed the filters (indexes into the items) and its cursor.
struct DetailResults {
  std::vector<DetailItem> items;
  std::vector<uint32_t> hits;
  uint32_t cursor = 0;

  void Release();
  // Every item passes, in item order.
  void PassAll();
  const DetailItem* Current() const { return cursor < hits.size() ? &items[hits[cursor]] : nullptr; }
  const DetailItem* At(int64_t position) const {
    return position >= 0 && static_cast<uint64_t>(position) < hits.size() ? &items[hits[position]] : nullptr;
  }
  bool Next();
  bool Previous();
  bool First();
  bool Last();
  bool MoveTo(int32_t index);
};

enum class DetailSectionKind { None, Record, Matcher, Names, Category, Extra };

class PoiDetailDatabase : public DataFile {
 public:
  PoiDetailDatabase();
  ~PoiDetailDatabase() override;

  // Opens and loads the file; null (nothing left behind) when it cannot be opened.
  static PoiDetailDatabase* Open(const char16_t* path);
  void Load() override;

  const detail::FileHeader& header() const { return header_; }
  uint64_t fileSize() const { return fileSize_; }
  // Reads `size` bytes at `offset`; false (nothing read) when the range leaves the file.
  bool Read(uint64_t offset, void* buffer, uint64_t size) const;

  // ---- category names (slots 159-165)
  int32_t GroupCount() const { return static_cast<int32_t>(groups_.size() & 0xFF); }
  void GroupList(CategoryRecord* out) const;
  int32_t ClassCount(int32_t code) const;
  void ClassList(CategoryRecord* out, int32_t code) const;
  int32_t KindCount(int32_t code) const;
  void KindList(CategoryRecord* out, int32_t code) const;
  bool CategoryByCode(int32_t code, CategoryRecord* out) const;

  // ---- filters (slots 166-169)
  void SelectCategory(int32_t code);
  void ClearCategoryFilter() { SelectCategory(0); }
  void SetAreaFilter(int32_t areaCode);
  void ClearAreaFilter();
  bool CategoryPasses(uint16_t categoryIndex) const;
  bool AreaPasses(uint16_t areaIndex) const;
  // Rebuilds a list's hits from its items through the filters; the number kept.
  int32_t Filter(DetailResults* results) const;

  // ---- searches (PoiDetailDatabase_search.cpp)
  int32_t SearchAround(int32_t x, int32_t y, int32_t radius, int32_t radiusFlag, int32_t sortFlag, int32_t mode);
  int32_t SearchInRect(int32_t right, int32_t top, int32_t left, int32_t bottom);
  int32_t AreaChanged(int32_t right, int32_t top, int32_t left, int32_t bottom);
  int32_t ResetArea();
  int32_t MatchKeyword(int32_t mode, const uint8_t* symbols, uint8_t* tagOut, uint8_t* followOut);
  int32_t MatchKeywordFull(int32_t mode, const uint8_t* symbols);
  int32_t SearchNameIncremental(int32_t mode, const char16_t* keyword);
  int32_t SearchByInitials(int32_t mode, const char16_t* keyword);
  int32_t SearchByCategory(int32_t code, int32_t areaCode);
  void SortRecordHits(bool byDistance);

  // ---- results (slots 179, 181-193)
  // Kind 1: the record section's own list; any other kind: the current section's hits.
  DetailResults* ResultsOf(int32_t kind);
  int32_t ReadResult(PoiRecord* out, int32_t kind);
  int32_t ApplyFilters(int32_t kind);
  void ReleaseAll();
  void ReleaseMatcher();
  void ReleaseRecordSection();
  void ReleaseCategorySection();

  // ---- texts (DetailText.cpp): slot 180
  int32_t DetailText(DetailRecord* out, int32_t positionOrOffset, uint32_t* kinds, uint32_t* values, int32_t byOffset);

  // The area code of a leaf and the category code of a category index; 0 when absent.
  int32_t AreaCodeOf(uint16_t areaIndex) const;
  int32_t CategoryCodeOf(uint16_t categoryIndex) const;
  // Position, name (cut to `maxChars`) and kind byte of the place record at `recordOffset`.
  bool ReadPlaceHead(uint32_t recordOffset, int32_t* x, int32_t* y, std::u16string* name, uint8_t* kind) const;

 private:
  struct NamedCategory {
    int32_t code;
    uint8_t listed;
    std::u16string name;
  };
  void ReadCategoryBlock(uint64_t end);
  void InitSections();
  bool ReadAreaNode(int level, uint32_t index, poi::AreaNode* out) const;
  bool FindAreaNode(int level, uint32_t first, uint32_t count, int32_t id, uint32_t* index, poi::AreaNode* out) const;
  // Record section helpers.
  struct Cells {
    int minColumn = 0, maxColumn = 0, minRow = 0, maxRow = 0;
    bool operator==(const Cells&) const = default;
  };
  static Cells CellsOf(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY);
  template <typename Take>
  void WalkFirstGrid(const Cells& cells, Take take) const;
  template <typename Take>
  void WalkSecondGrid(const Cells& cells, Take take) const;
  bool ReadKeyed(uint64_t offset, uint32_t count, std::vector<detail::KeyedEntry>* out) const;
  bool ReadItems(uint64_t offset, uint32_t count, size_t held, std::vector<detail::RecordItem>* out) const;
  // The item lists of place items (8 bytes) at `base` + offset, appended.
  bool AppendPlaceItems(uint64_t at, uint32_t count, DetailResults* out) const;
  void SortByRecord(DetailResults* results) const;
  DetailResults* SectionResults(DetailSectionKind kind);
  void MakeCurrent(DetailSectionKind kind) { current_ = kind; }
  bool SectionPresent(DetailSectionKind kind) const;

  detail::FileHeader header_{};
  uint64_t fileSize_ = 0;
  std::array<uint32_t, 3> areaNodeCounts_{};

  std::vector<NamedCategory> groups_, classes_, kinds_;
  std::vector<int32_t> codes_;
  std::vector<uint8_t> categoryFlags_;
  bool categoryFilterOn_ = false;
  bool wholeGroup_ = false;
  uint8_t selectedGroup_ = 0;

  std::vector<uint16_t> areaIds_;
  bool areaFilterOn_ = false;
  int areaLevel_ = 0;
  int32_t areaCode_ = 0;

  // Sections: present when their table exists in the file.
  bool recordPresent_ = false;
  std::vector<detail::KeyedEntry> firstColumns_, secondColumns_;
  Cells cells_{};
  DetailResults recordHits_, recordOwn_;
  std::unique_ptr<KeywordMatcher> matcher_;
  DetailResults matcherResults_;
  bool namesPresent_ = false;
  std::array<std::unique_ptr<CharacterIndex>, 2> nameTries_;
  DetailResults nameResults_;
  bool categoryPresent_ = false;
  std::vector<detail::KeyedEntry> categoryRoot_;
  DetailResults categoryResults_;
  bool extraPresent_ = false;
  uint32_t extraValue_ = 0;
  DetailResults extraResults_;
  DetailSectionKind current_ = DetailSectionKind::None;
};

}  // namespace zef
