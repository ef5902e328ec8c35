// The grid section of the POI index: POIs by map cell. Its result list of hits
// is also where the other sections' hits are merged, and its result page is what the
// caller reads through the result cursor for kind 5 and the online kinds.
//
// Also here: the result page with its cursor and the page loader that every section
// with pages shares (PagedSection).
#pragma once
#include <cstdint>
#include <vector>

#include "include/ZefRecords.h"
#include "search/PoiFormat.h"

namespace zef {

class PoiDatabase;

// One hit of the result list.
struct ResultHit {
  uint32_t dataOffset;
  uint32_t distance;  // metres from the search point, 0 when not measured
  int32_t x;
  int32_t y;
  uint16_t areaIndex;
  uint16_t categoryIndex;
};

// A section whose hits are read in pages of PoiRecord. The page's cursor is the hit
// cursor: record i of the page is hit i.
class PagedSection {
 public:
  virtual ~PagedSection() = default;

  virtual uint32_t HitCount() const = 0;
  // Hit cursor: false (unmoved) at the ends or out of range.
  virtual bool FirstHit() = 0;
  virtual bool NextHit() = 0;
  virtual bool MoveToHit(uint32_t index) = 0;
  // Fills a record from the hit under the cursor; false when there is none.
  virtual bool ReadPageRecord(PoiRecord* out) = 0;

  // Reads page `page` of `pageSize` records after the ones held; the number held, or
  // the hit count when the page starts at or past it.
  int32_t LoadPage(int32_t pageSize, int32_t page);
  void FreePage();
  // Appends whole records behind the ones held (the online results); the count held.
  int32_t AppendRecords(const std::vector<PoiRecord>& records);

  // The result cursor over the records held.
  int32_t loadedCount() const { return static_cast<int32_t>(records_.size()); }
  bool GetResult(PoiRecord* out) const;
  bool NextResult();
  bool PreviousResult();
  bool FirstResult();
  bool LastResult();
  bool MoveToResult(int32_t index);

 protected:
  // The shared cursor position.
  uint32_t cursor_ = 0;

 private:
  std::vector<PoiRecord> records_;
};

class PoiRecordSection : public PagedSection {
 public:
  explicit PoiRecordSection(PoiDatabase* db);

  // Reads the column list; false when the section is not in the file.
  bool Init();
  void Release();

  // Grid search around (x, y): the hit count (0 when nothing was found). With `groups`
  // (the category filter on), each row's blocks of those groups are read instead of
  // the first block of the selected group.
  int32_t SearchAround(int32_t x, int32_t y, int32_t radius, bool radiusFlag, bool sortFlag,
                       const std::vector<uint8_t>* groups = nullptr);
  // Every entry of the cells the rectangle covers, unfiltered; remembers the cells.
  int32_t SearchInRect(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY);
  bool CellsChanged(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY) const;
  void ResetCells() { cells_ = {}; }

  void SortByDistance();
  void SortByOrder();

  const std::vector<ResultHit>& results() const { return results_; }
  // Hits merged in from the other sections, appended at the tail.
  void AppendHit(const ResultHit& hit) { results_.push_back(hit); }
  // Data offset of result i; false out of range.
  bool DataOffsetAt(uint32_t index, uint32_t* offset) const;

  uint32_t HitCount() const override { return static_cast<uint32_t>(results_.size()); }
  bool FirstHit() override;
  bool NextHit() override;
  bool MoveToHit(uint32_t index) override;
  bool ReadPageRecord(PoiRecord* out) override;

 private:
  struct Cells {
    int minColumn = 0, maxColumn = 0, minRow = 0, maxRow = 0;
    bool operator==(const Cells&) const = default;
  };
  static Cells CellsOf(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY);
  // Calls `take(block)` for every block of the cells; stops early when it returns false.
  template <typename Take>
  void WalkCells(const Cells& cells, Take take);
  bool ReadEntries(const poi::KeyedEntry& block, std::vector<poi::GridEntry>* out) const;

  PoiDatabase* db_;
  bool present_ = false;
  std::vector<poi::KeyedEntry> columns_;
  Cells cells_{};
  std::vector<ResultHit> results_;
};

}  // namespace zef
