/*
 * Finds POIs by walking the grid index from column to row to block to entries, and serves the hits
 * as pages of full records. A search first empties the old hits and page, then gathers new hits in
 * results_ and sorts them if asked; LoadPage afterwards turns hits into records through the
 * database. One cursor_ serves both the hit list and the page, so loading a page moves the
 * position that GetResult reads. Until Init has succeeded, both searches find nothing.
 */
#include "search/PoiRecordSection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/DebugPrint.h"
#include "base/MapMath.h"
#include "search/PoiDatabase.h"

namespace zef {
namespace {

// Metres to map units along x and y.
constexpr double kUnitsPerMetreX = 4.098360655737705;
constexpr double kUnitsPerMetreY = 3.3333333333333335;

bool OnPlane(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
// A rectangle's side, kept to the plane where the radius reaches past its edge.
int32_t ToPlane(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A zeroed landKind would mean ordinary land, so a blank record is marked as having no land
// number.
PoiRecord EmptyRecord() {
  PoiRecord r;
  std::memset(&r, 0, sizeof(r));
  r.landKind = poi::kLandNone;
  return r;
}

}  // namespace

// ---- pages

void PagedSection::FreePage() {
  // Clearing alone would keep the capacity; the shrink asks for the memory back. cursor_ is left
  // as it is, and GetResult's range check covers an empty page.
  records_.clear();
  records_.shrink_to_fit();
}

// Grows the held records by one page, so pages are meant to be asked for in order. With 25 hits
// and a page size of 10, pages 0, 1 and 2 return 10, 20 and 25; page 3 starts at 30, reads nothing
// and returns 25.
int32_t PagedSection::LoadPage(int32_t pageSize, int32_t page) {
  // The page size is taken as one byte, and a negative page counts as page 0.
  const uint64_t p = static_cast<uint8_t>(pageSize);
  const uint64_t n = page < 0 ? 0 : static_cast<uint64_t>(page);
  const uint64_t h = HitCount();
  // Page 0 starts afresh; later pages are added behind the records held.
  if (n == 0) FreePage();
  if (h <= p * n) return static_cast<int32_t>(h);
  const uint64_t k = records_.size();
  const uint64_t wanted = h < p * (n + 1) ? h : k + p;
  if (wanted > k) {
    records_.resize(static_cast<size_t>(wanted), EmptyRecord());
    // Hit k must go into record k, because both lists share one cursor.
    bool moved = k == 0 ? FirstHit() : MoveToHit(static_cast<uint32_t>(k));
    size_t held = static_cast<size_t>(k);
    while (moved && held < records_.size()) {
      // The first record that cannot be read ends the page, and the resize below cuts off the
      // blank ones left behind it.
      if (!ReadPageRecord(&records_[held])) break;
      ++held;
      moved = NextHit();
    }
    records_.resize(held);
  }
  // Reading left the cursor on a late hit; it goes back to 0, the first record of all pages held
  // and not of the new one.
  if (!FirstHit()) return 0;
  return loadedCount();
}

// No hits are added with these records, so the page can then hold more records than HitCount
// tells.
int32_t PagedSection::AppendRecords(const std::vector<PoiRecord>& records) {
  records_.insert(records_.end(), records.begin(), records.end());
  return loadedCount();
}

bool PagedSection::GetResult(PoiRecord* out) const {
  if (cursor_ >= records_.size()) return false;
  std::memcpy(out, &records_[cursor_], sizeof(PoiRecord));
  return true;
}

bool PagedSection::NextResult() {
  // Adding 1 to the cursor instead of taking 1 from the size keeps the test right for an empty
  // page.
  if (cursor_ + 1 >= records_.size()) return false;
  ++cursor_;
  return true;
}

bool PagedSection::PreviousResult() {
  // The hit cursor may stand past the page. From one past the last record a step back lands on it;
  // from further out the step is refused.
  if (cursor_ == 0 || cursor_ > records_.size()) return false;
  --cursor_;
  return true;
}

bool PagedSection::FirstResult() {
  if (records_.empty()) return false;
  cursor_ = 0;
  return true;
}

bool PagedSection::LastResult() {
  if (records_.empty()) return false;
  cursor_ = static_cast<uint32_t>(records_.size() - 1);
  return true;
}

bool PagedSection::MoveToResult(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return false;
  cursor_ = static_cast<uint32_t>(index);
  return true;
}

// ---- grid section

PoiRecordSection::PoiRecordSection(PoiDatabase* db) : db_(db) {}

bool PoiRecordSection::Init() {
  present_ = false;
  columns_.clear();
  const poi::IndexHeader& h = db_->header();
  if (h.gridDirectoryOffset == 0) return false;
  uint16_t count = 0;
  // The count is checked before it sizes the list: 3 columns need 2 + 3 × 9 = 29 bytes from the
  // directory offset. The sum is 64-bit, so large offsets cannot wrap.
  if (h.gridDirectoryOffset < poi::kHeaderSize || !db_->ReadIndex(h.gridDirectoryOffset, &count, 2) ||
      static_cast<uint64_t>(h.gridDirectoryOffset) + 2 + uint64_t{count} * sizeof(poi::KeyedEntry) > db_->indexSize()) {
    DebugPrint(u"{Zef} POI index: the grid section does not fit the file\n");
    return false;
  }
  columns_.resize(count);
  if (count > 0 && !db_->ReadIndex(uint64_t{h.gridDirectoryOffset} + 2, columns_.data(),
                                   count * uint32_t{sizeof(poi::KeyedEntry)})) {
    columns_.clear();
    return false;
  }
  // Set only once the whole list is read. A count of 0 still makes the section present, with
  // nothing to find.
  present_ = true;
  return true;
}

void PoiRecordSection::Release() {
  results_.clear();
  results_.shrink_to_fit();
  // The page mirrors the hits record by record, so it must go with them. The column list and the
  // remembered cells stay.
  FreePage();
  cursor_ = 0;
}

// The arguments come maximum first, while Cells holds the minimum first. For example x 45720000
// gives column 4482 - 4400 = 82, and y 13500000 gives row 1350 - 1190 = 160.
PoiRecordSection::Cells PoiRecordSection::CellsOf(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY) {
  return Cells{poi::GridColumn(minX), poi::GridColumn(maxX), poi::GridRow(minY), poi::GridRow(maxY)};
}

// Compares cells and not coordinates, so a rectangle moved within the same cells counts as
// unchanged. SearchAround does not touch the remembered cells.
bool PoiRecordSection::CellsChanged(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY) const {
  return !(CellsOf(maxX, maxY, minX, minY) == cells_);
}

// Row and block lists are both found at offsets counted from the grid directory. A false from
// `take` ends only the current row's blocks; the walk goes on with the next row.
template <typename Take>
void PoiRecordSection::WalkCells(const Cells& cells, Take take) {
  const uint64_t base = db_->header().gridDirectoryOffset;
  // A directory entry is read at most once in a sound file; a damaged one whose lists
  // share their entries stops when that many have been read.
  uint64_t budget = db_->indexSize() / sizeof(poi::KeyedEntry);
  auto spend = [&budget](uint32_t count) {
    if (count > budget) return false;
    budget -= count;
    return true;
  };
  for (const poi::KeyedEntry& column : columns_) {
    if (column.key < cells.minColumn || column.key > cells.maxColumn) continue;
    const uint64_t rowBytes = uint64_t{column.count} * sizeof(poi::KeyedEntry);
    if (base + column.offset + rowBytes > db_->indexSize() || column.count == 0) continue;
    // Charged before the vector is allocated, so a huge count ends the walk instead of taking
    // memory.
    if (!spend(column.count)) return;
    std::vector<poi::KeyedEntry> rows(column.count);
    if (!db_->ReadIndex(base + column.offset, rows.data(), static_cast<uint32_t>(rowBytes))) continue;
    for (const poi::KeyedEntry& row : rows) {
      if (row.key < cells.minRow) continue;
      // Rows stand in ascending key order, so nothing further down can match. Columns are not
      // assumed to be sorted and are all looked at.
      if (row.key > cells.maxRow) break;
      const uint64_t blockBytes = uint64_t{row.count} * sizeof(poi::KeyedEntry);
      if (base + row.offset + blockBytes > db_->indexSize() || row.count == 0) continue;
      if (!spend(row.count)) return;
      std::vector<poi::KeyedEntry> blocks(row.count);
      if (!db_->ReadIndex(base + row.offset, blocks.data(), static_cast<uint32_t>(blockBytes))) continue;
      for (const poi::KeyedEntry& block : blocks)
        if (!take(block)) break;
    }
  }
}

// Entry offsets count from gridEntryOffset, not from the directory. The hits already gathered
// count towards the limit. After a false, `out` must not be used.
bool PoiRecordSection::ReadEntries(const poi::KeyedEntry& block, std::vector<poi::GridEntry>* out) const {
  const uint64_t at = uint64_t{db_->header().gridEntryOffset} + block.offset;
  const uint64_t bytes = uint64_t{block.count} * sizeof(poi::GridEntry);
  // No more entries than the file could hold in all, whatever a damaged directory says.
  if (at + bytes > db_->indexSize() || block.count == 0 ||
      results_.size() + block.count > db_->indexSize() / sizeof(poi::GridEntry))
    return false;
  out->resize(block.count);
  return db_->ReadIndex(at, out->data(), static_cast<uint32_t>(bytes));
}

int32_t PoiRecordSection::SearchAround(int32_t x, int32_t y, int32_t radius, bool radiusFlag, bool sortFlag,
                                       const std::vector<uint8_t>* groups) {
  Release();
  if (!present_) return 0;
  // A point in 1/36000 degree is taken ten times over; one whose tenfold leaves the
  // plane is out of range, and nothing lies around it.
  int64_t wideX = x, wideY = y;
  // One small coordinate is enough for both to be scaled: (4572000, 1350000) becomes (45720000,
  // 13500000).
  if (x < 10000000 || y < 10000000) {
    wideX *= 10;
    wideY *= 10;
  }
  if (!OnPlane(wideX) || !OnPlane(wideY)) return 0;
  x = static_cast<int32_t>(wideX);
  y = static_cast<int32_t>(wideY);
  // A radius of 1000 metres reaches 4098 units along x and 3333 along y.
  const int32_t dx = static_cast<int32_t>(radius * kUnitsPerMetreX);
  const int32_t dy = static_cast<int32_t>(radius * kUnitsPerMetreY);
  const int64_t minX = int64_t{x} - dx, maxX = int64_t{x} + dx, minY = int64_t{y} - dy, maxY = int64_t{y} + dy;
  const Cells cells = CellsOf(ToPlane(maxX), ToPlane(maxY), ToPlane(minX), ToPlane(minY));
  const bool byGroups = groups != nullptr && db_->categoryFilterOn();
  const bool byGroup = !byGroups && db_->categoryFilterOn() && db_->selectedGroup() != 0;
  // With a whole group selected, the block's key already decides, so its entries need no flag
  // test.
  const bool byFlag = db_->categoryFilterOn() && !db_->wholeGroupSelected();
  const MapPoint centre{x, y};
  std::vector<poi::GridEntry> entries;
  // In each row only the first block of the selected group is taken.
  WalkCells(cells, [&](const poi::KeyedEntry& block) {
    if (byGroup && block.key != db_->selectedGroup()) return true;
    // A row holds one block per group: every block of a selected group is read.
    if (byGroups && std::find(groups->begin(), groups->end(), block.key) == groups->end()) return true;
    if (ReadEntries(block, &entries)) {
      for (const poi::GridEntry& e : entries) {
        if (byFlag && !db_->CategoryFlagged(e.categoryIndex)) continue;
        uint32_t distance = 0;
        if (radiusFlag) {
          // The box test is cheap and drops most far points; its corners lie outside the circle,
          // so the distance is still checked.
          if (e.x < minX || e.x > maxX || e.y < minY || e.y > maxY) continue;
          const MapPoint at{e.x, e.y};
          // The fraction is dropped, so a point 500.9 metres away still passes a radius of 500.
          distance = static_cast<uint32_t>(MapDistance(&centre, &at) / 1000);
          if (distance > static_cast<uint32_t>(radius)) continue;
        }
        // ResultHit takes the area before the category, the reverse of GridEntry and HitEntry.
        results_.push_back({e.dataOffset, distance, e.x, e.y, e.areaIndex, e.categoryIndex});
      }
    }
    return !byGroup;
  });
  if (results_.empty()) return 0;
  if (sortFlag) SortByDistance();
  return static_cast<int32_t>(results_.size());
}

int32_t PoiRecordSection::SearchInRect(int32_t maxX, int32_t maxY, int32_t minX, int32_t minY) {
  Release();
  // The cells are remembered even when the section is absent. Whole cells are read, so hits may
  // lie outside the rectangle itself.
  cells_ = CellsOf(maxX, maxY, minX, minY);
  if (!present_) return 0;
  std::vector<poi::GridEntry> entries;
  WalkCells(cells_, [&](const poi::KeyedEntry& block) {
    if (ReadEntries(block, &entries))
      for (const poi::GridEntry& e : entries)
        results_.push_back({e.dataOffset, 0, e.x, e.y, e.areaIndex, e.categoryIndex});
    return true;
  });
  return static_cast<int32_t>(results_.size());
}

void PoiRecordSection::SortByDistance() {
  std::sort(results_.begin(), results_.end(),
            [](const ResultHit& a, const ResultHit& b) { return a.distance < b.distance; });
}

// Either sort moves only the hits. Records already loaded keep their old order, so sort before
// loading page 0.
void PoiRecordSection::SortByOrder() {
  std::sort(results_.begin(), results_.end(),
            [](const ResultHit& a, const ResultHit& b) { return a.dataOffset < b.dataOffset; });
}

bool PoiRecordSection::DataOffsetAt(uint32_t index, uint32_t* offset) const {
  if (index >= results_.size()) return false;
  *offset = results_[index].dataOffset;
  return true;
}

bool PoiRecordSection::FirstHit() {
  if (results_.empty()) return false;
  cursor_ = 0;
  return true;
}

bool PoiRecordSection::NextHit() {
  if (cursor_ + 1 >= results_.size()) return false;
  ++cursor_;
  return true;
}

bool PoiRecordSection::MoveToHit(uint32_t index) {
  if (index >= results_.size()) return false;
  cursor_ = index;
  return true;
}

bool PoiRecordSection::ReadPageRecord(PoiRecord* out) {
  if (cursor_ >= results_.size()) return false;
  const ResultHit& r = results_[cursor_];
  out->x = r.x;
  out->y = r.y;
  out->distance = r.distance;
  // Position and distance come from the hit; the first `true` asks for the detail byte, the second
  // keeps the position just set.
  return db_->FillPoiRecord(poi::HitEntry{r.dataOffset, r.categoryIndex, r.areaIndex}, true, true, out);
}

}  // namespace zef
