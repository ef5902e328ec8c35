// PoiDatabase: the POI search database, a read-only pair of files: the index file
// "Korea.vpi" (primary) and the data file "Korea.vpd" (secondary). Load reads the
// index header, the category name block (kept in memory with the category index built
// over it) and the sizes of the area levels; everything else is read on demand.
//
// Nothing in the files is trusted: every offset and count is checked against the
// index file's size before it is used, and a table that does not fit is taken as
// absent (logged once) rather than read past its end.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/ModuleInterface.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"
#include "search/DataFile.h"
#include "search/PoiFormat.h"
#include "search/PoiRecordSection.h"

namespace zef {

class CategorySection;
class NameIndexSection;

class PoiDatabase : public DataFile {
 public:
  PoiDatabase();
  ~PoiDatabase() override;

  // Opens the data file, then the index file (read only, loading it). Null when either
  // open fails; the half-built database is destroyed.
  static PoiDatabase* Open(const char16_t* indexPath, const char16_t* dataPath);

  void Load() override;

  const poi::IndexHeader& header() const { return header_; }
  // The content word: 1, 2, 3, 4, 5, 6 ORed in for nameHitOffset, wordHitOffset,
  // consonantDetailOffset, the reserved word at 63, gridEntryOffset and
  // categoryHitOffset being non-zero.
  uint32_t contentFlags() const { return contentFlags_; }
  // Bytes in the index file (0 without one).
  uint32_t indexSize() const { return indexSize_; }
  // Nodes of area level 1 (sido), 2 (sigungu) or 3 (dong); 0 when the level's table
  // does not fit the file.
  uint32_t areaNodeCount(int level) const;

  // The remote-access and parcel-data module objects the program attaches.
  void AttachModules(ModuleInterface* remote, ModuleInterface* parcelData);
  ModuleInterface* remoteAccess() const { return remote_; }
  ModuleInterface* parcelData() const { return parcelData_; }

  // Reads `size` bytes at `offset` of the index file; false (nothing read past the end)
  // when the range is not inside the file.
  bool ReadIndex(uint64_t offset, void* buffer, uint32_t size) const;

  // ---- categories
  struct NamedCategory {
    int32_t code;
    uint8_t listed;
    std::u16string name;
  };
  const std::vector<NamedCategory>& groups() const { return groups_; }
  const std::vector<NamedCategory>& classes() const { return classes_; }
  const std::vector<NamedCategory>& kinds() const { return kinds_; }
  // The category code list (a POI's category index points into it) and its filter flags.
  const std::vector<int32_t>& codeList() const { return codes_; }
  std::vector<uint8_t>& categoryFlags() { return categoryFlags_; }

  int32_t ClassCount(int32_t code) const;
  void ClassList(CategoryRecord* out, int32_t code) const;
  int32_t KindCount(int32_t code) const;
  void KindList(CategoryRecord* out, int32_t code) const;
  void GroupList(CategoryRecord* out) const;
  // Looks the whole code up: in the groups for a code ending in 0000, in the kinds for
  // one not ending in 00, else in the classes. False when absent.
  bool CategoryByCode(int32_t code, CategoryRecord* out) const;

  // The category index: 19 slots of {first, count} over the browsing array.
  const CategoryIndexSlot* groupTable() const { return groupTable_.data(); }
  // Selects slot n; returns its count. An empty slot keeps the previous selection and
  // returns that one's count.
  int32_t SelectGroup(int32_t slot);
  bool GetGroupEntry(CategoryRecord* out) const;
  bool NextGroupEntry();
  bool PreviousGroupEntry();
  bool FirstGroupEntry();
  bool LastGroupEntry();
  bool MoveToGroupEntry(int32_t index);
  void DropGroupSelection();

  // ---- searches: sections, filters and the search centre (PoiSearch.cpp)
  enum class Section { None, Grid, Category, Name };
  PoiRecordSection* grid() const { return grid_.get(); }
  CategorySection* category() const { return category_.get(); }
  // The name section (null when the index has none or it does not fit the file).
  NameIndexSection* names() const { return names_.get(); }
  // The section whose hits the filtering and the related lists address.
  Section currentSection() const { return current_; }
  void SetCurrentSection(Section section) { current_ = section; }
  // The name section's pages, once it exists (result kind 1).
  PagedSection* namePages = nullptr;
  // The pages of a result kind: 1 the name section, 5 and above 16 the grid section.
  PagedSection* PagesOf(int32_t kind) const;
  // Loads page `page` of kind 1 or 5 (PagedSection::LoadPage); any other kind loads
  // nothing and holds 0 records, leaving the records held as they are.
  int32_t LoadResultPage(int32_t kind, int32_t pageSize, int32_t page);

  // Reads `size` bytes at `offset` of the data file; false when not inside it.
  bool ReadData(uint64_t offset, void* buffer, uint32_t size) const;
  // The head of a data record: position and the references of its related lists.
  struct RecordHead {
    int32_t x = 0, y = 0;
    uint8_t childCount = 0, pointCount = 0;
    uint32_t childRef = 0, pointRef = 0;
  };
  bool ReadRecordHead(uint32_t dataOffset, RecordHead* out) const;
  // Fills a result record from a hit: codes and area from the indexes, the rest from the
  // data record (x and y too unless `keepPosition`). False when the record is not there.
  bool FillPoiRecord(const poi::HitEntry& hit, bool withDetail, bool keepPosition, PoiRecord* out) const;
  // Related lists of the POI at `dataOffset`: related POIs, points, the point list's
  // reference. False when its record is not there.
  bool RelatedPois(uint32_t dataOffset, PoiRecord* out) const;
  bool ExtraPoints(uint32_t dataOffset, PoiRecord* out) const;

  // Category filter.
  void SelectCategory(int32_t code);
  void SelectCategories(int32_t count, const int32_t* codes);
  void ClearCategoryFilter();
  bool categoryFilterOn() const { return categoryFilterOn_; }
  bool wholeGroupSelected() const { return wholeGroupSelected_; }
  uint8_t selectedGroup() const { return selectedGroup_; }
  bool CategoryFlagged(uint16_t categoryIndex) const;
  // Area filter.
  void SetAreaFilter(int32_t areaCode);
  void ClearAreaFilter();
  bool areaFilterOn() const { return areaFilterOn_; }
  bool AreaListed(uint16_t areaIndex) const;
  // The ids of the area code's leaves in file order, at most `maximum`, into `list`
  // (emptied first); the area filter is left as it is (PoiDatabase_theme.cpp).
  void AreaLeavesOf(int32_t areaCode, std::vector<uint16_t>* list, size_t maximum) const;
  // The spare filter byte (kept, read by no search).
  void SetSpareFilterByte(int32_t value);
  void ClearSpareFilterByte();
  // Search centre.
  void SetSearchCentre(int32_t x, int32_t y, int32_t radius);
  void ClearSearchCentre();
  bool centreSet() const { return centreSet_; }
  int32_t centreX() const { return centreX_; }
  int32_t centreY() const { return centreY_; }
  uint16_t radius() const { return radius_; }
  const std::vector<uint16_t>& centreAreas() const { return centreAreas_; }
  bool sortByDistance = false;

  // The filtering of raw hits for result kind `kind`: the indexes of the hits that pass,
  // in their order, and for the radius filtering each one's distance.
  struct KeptHit {
    uint32_t rawIndex;
    uint32_t dataOffset;
    uint32_t distance;
  };
  void FilterHits(int32_t kind, const std::vector<poi::HitEntry>& raw, std::vector<KeptHit>* kept) const;

  // Slots over the sections.
  int32_t SearchAround(int32_t x, int32_t y, int32_t radius, int32_t radiusFlag, int32_t sortFlag);
  int32_t SearchByCategory(int32_t code, int32_t areaCode);
  int32_t FindCategoryCodes(const char16_t* word, int32_t* codesOut) const;
  int32_t FindCategoryCode(const char16_t* name) const;
  int32_t ApplyFilters(int32_t kind);
  void ReleaseResults();
  void ReleaseNameResults();
  void ReleaseGridResults();
  void ReleaseCategoryResults();
  int32_t LinkedPois(PoiRecord* out, int32_t index);
  int32_t LinkedPoints(PoiRecord* out, int32_t index);
  int32_t LinkedPointsOffset(uint32_t* out, int32_t index);
  // Name slots: each makes the name section current. Trie 0 whole-name, 1 word.
  int32_t CountNamePrefix(int32_t trie, const char16_t* keyword);
  int32_t SearchName(int32_t trie, const char16_t* keyword);
  int32_t SearchNameFuzzy(const char16_t* keyword);
  int32_t SearchNameWords(const char16_t* keyword);
  // The keyword's first word in the whole-name trie, filtered to the subway stations.
  int32_t SearchFirstWord(const char16_t* keyword);

  // ---- keyword, name and online searches (PoiSearch_keyword.cpp, PoiSearch_online.cpp)
  const std::vector<uint8_t>& selectedGroups() const { return selectedGroups_; }
  // The kind of the last result as the re-sorting slots see it: 5 after a local
  // keyword search, 22 after a keyword request reached the server, else the online
  // name search's kind.
  int32_t lastKind() const { return lastKind_; }
  struct SearchOutcome {
    int32_t kind = 5;
    int32_t loaded = 0;
    int32_t total = 0;
  };
  // Online first (keywords without initial consonants), then the local search.
  void SearchByKeyword(ZefAddressDb* addressDb, const char16_t* keyword, int32_t x, int32_t y, int32_t radius,
                       int32_t sortFlag, int32_t pageSize, SearchOutcome* out);
  void SearchByName(int32_t trie, const char16_t* keyword, int32_t pageSize, SearchOutcome* out);
  // The local keyword search; the merged hit count.
  int32_t SearchKeywordLocally(ZefAddressDb* addressDb, const char16_t* keyword, int32_t x, int32_t y, int32_t radius,
                               int32_t sortFlag);
  // An address word, a blank and a category word; -1 when the address is not found.
  int32_t SearchByCategoryName(ZefAddressDb* addressDb, const char16_t* text);
  // Re-sorts the results of `kind` (by distance, else by data offset) and loads page 0.
  int32_t SortResults(int32_t kind, bool byDistance, int32_t pageSize);
  // Category names beginning with `prefix` (upper-cased), in dictionary order, after the
  // `held` texts of `out` (31-unit slots) and skipping texts already there; at most
  // `maximum` in all. Returns the new number held.
  int32_t CompleteFromDictionary(const char16_t* prefix, int32_t held, int32_t maximum, char16_t* out) const;
  // The place search requests; results as the slots return them.
  int32_t KeywordOnline(const char16_t* keyword, int32_t x, int32_t y, int32_t radius, int32_t sortFlag,
                        int32_t pageSize, int32_t page, bool fromSearch, int32_t* countOut, int32_t* totalOut);
  int32_t NameOnline(int32_t wordMode, const char16_t* keyword, int32_t pageSize, int32_t page, bool fromSearch,
                     int32_t* kindOut, int32_t* countOut, int32_t* totalOut);

 private:
  // Leaves of the area code: first leaf index and count; false when no node matches.
  bool LeavesOf(int32_t areaCode, uint32_t* first, uint32_t* count) const;
  bool ReadAreaNode(int level, uint32_t index, poi::AreaNode* out) const;
  bool ReadLeaf(uint32_t index, poi::AreaLeaf* out) const;
  void RebuildAreaFilter(int32_t areaCode);
  void FlagCode(int32_t code, bool wholeGroup);
  bool DataOffsetOfCurrent(int32_t index, uint32_t* offset) const;
  void InitSections();

  std::unique_ptr<PoiRecordSection> grid_;
  std::unique_ptr<CategorySection> category_;
  std::unique_ptr<NameIndexSection> names_;
  Section current_ = Section::None;
  uint64_t dataSize_ = 0;
  bool categoryFilterOn_ = false;
  bool wholeGroupSelected_ = false;
  uint8_t selectedGroup_ = 0;
  std::vector<uint8_t> selectedGroups_;
  std::vector<uint16_t> areaFilter_;
  bool areaFilterOn_ = false;
  int areaFilterLevel_ = 0;
  int32_t areaFilterCode_ = 0;
  uint8_t spareByte_ = 0;
  bool spareSet_ = false;
  bool centreSet_ = false;
  int32_t centreX_ = 0, centreY_ = 0;
  uint16_t radius_ = 0;
  std::vector<uint16_t> centreAreas_;
  bool radiusFilterOn_ = false;
  bool mergeWithCentre_ = false;
  int32_t lastKind_ = 0;

  // Merges of a section's hits into the grid section's result list; the new count.
  int32_t MergeHits(const std::vector<poi::HitEntry>& hits);
  int32_t MergeCategoryHits();
  void ClearSearchState();
  void StorePoint(int32_t x, int32_t y, int32_t radius);
  void SortMerged(int32_t sortFlag);
  int32_t SingleWordSearch(const std::u16string& word, int32_t x, int32_t y, int32_t radius, int32_t sortFlag);
  int32_t StationSearch(const std::u16string& station, const std::u16string& rest, int32_t x, int32_t y, int32_t radius,
                        int32_t sortFlag);
  int32_t AddressWordSearch(int32_t areaCode, const std::u16string& word, int32_t x, int32_t y, int32_t radius,
                            int32_t sortFlag);
  void SetAreaFilterLevelFrom(int32_t areaCode);

 private:
  void ReadCategoryBlock(uint32_t end);
  void BuildCategoryIndex();
  void ClearCategories();

  poi::IndexHeader header_{};
  uint32_t indexSize_ = 0;
  uint32_t contentFlags_ = 0;
  std::array<uint32_t, 3> areaNodeCounts_{};
  ModuleInterface* remote_ = nullptr;
  ModuleInterface* parcelData_ = nullptr;

  std::vector<NamedCategory> groups_, classes_, kinds_;
  std::vector<int32_t> codes_;
  std::vector<uint8_t> categoryFlags_;

  std::array<CategoryIndexSlot, poi::kCategoryIndexSlots> groupTable_{};
  std::vector<CategoryRecord> browseRecords_;
  // The selected slot's range of the browsing array and the cursor within it.
  int32_t selectionFirst_ = 0;
  int32_t selectionCount_ = 0;
  int32_t selectionCursor_ = 0;
};

}  // namespace zef
