// PoiDatabase's search state: the sections, the category and area filters, the search
// centre, the filtering shared by the sections, the data records and their related
// lists, and the operations the module's slots run on them.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "base/MapMath.h"
#include "include/TesselApi.h"
#include "search/CategorySection.h"
#include "search/NameIndexSection.h"
#include "search/PoiDatabase.h"

namespace zef {
namespace {

// Map units in a metre along x and y: a radius of 300 spans 1229 units of x and 1000 of y.
constexpr double kUnitsPerMetreX = 4.098360655737705;
constexpr double kUnitsPerMetreY = 3.3333333333333335;

// The longest data record: position, phone, shape, six land bytes, counts, two
// references, a 255-character name and the detail byte.
constexpr uint32_t kMaxRecordBytes = 8 + 6 + 1 + 6 + 2 + 8 + 1 + 2 * poi::kMaxTextChars + 1;

// A data record leaves out the parts it has no value for, and the defaults here stand for them: no
// phone and land numbers of 0. The name has no terminator and can fill the array, so nameLength
// must go with it.
struct ParsedRecord {
  PoiDatabase::RecordHead head;
  uint16_t phoneArea = poi::kNoPhone, phoneExchange = 0, phoneLine = 0;
  uint8_t shape = 0;
  uint32_t landMain = 0, landSub = 0;
  uint8_t nameLength = 0;
  char16_t name[poi::kMaxTextChars] = {};
  uint8_t detail = 0;
};

// Reads fields in sequence from a borrowed buffer, which must outlive it. at_ never passes size_,
// so the subtraction in Take cannot wrap, and a refused read leaves the position where it was.
class Cursor {
 public:
  Cursor(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
  bool Take(void* out, uint32_t n) {
    if (n > size_ - at_) return false;
    std::memcpy(out, bytes_ + at_, n);
    at_ += n;
    return true;
  }
  // Reads a little-endian number of 0 to 4 bytes: the bytes 34 12 (hex) give 0x1234, and a length
  // of 0 succeeds with the value 0.
  bool Number(uint32_t* out, int n) {
    uint8_t b[4] = {};
    if (n < 0 || n > 4 || !Take(b, static_cast<uint32_t>(n))) return false;
    *out = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }

 private:
  const uint8_t* bytes_;
  uint32_t size_;
  uint32_t at_ = 0;
};

// `units` counts the terminator and must be at least 1. With 32 units a 40-character name keeps
// its first 31, and a shorter one is padded with zeros to the end of the field.
void CopyName(const char16_t* from, size_t length, char16_t* to, size_t units) {
  const size_t n = std::min(length, units - 1);
  std::memcpy(to, from, n * sizeof(char16_t));
  std::fill(to + n, to + units, u'\0');
}

// Keeps the list ascending and free of duplicates; the binary searches over the area lists rely on
// that order.
void InsertSorted(std::vector<uint16_t>* list, uint16_t id) {
  auto it = std::lower_bound(list->begin(), list->end(), id);
  if (it == list->end() || *it != id) list->insert(it, id);
}

}  // namespace

// ---- sections

void PoiDatabase::InitSections() {
  // Without a data file the size is 0, which makes the record readers fail cleanly.
  dataSize_ = secondary_ != nullptr ? mFile::GetSize(secondary_) : 0;
  grid_.reset(new (std::nothrow) PoiRecordSection(this));
  // A section that cannot be set up is dropped, so elsewhere a non-null pointer is enough to show
  // that it can be used.
  if (grid_ && !grid_->Init()) grid_.reset();
  category_.reset(new (std::nothrow) CategorySection(this));
  if (category_ && !category_->Init()) category_.reset();
  current_ = Section::None;
}

// The kinds above 16 share the grid section's page with kind 5. Null means the kind has no pages,
// and the grid pointer itself may be null too.
PagedSection* PoiDatabase::PagesOf(int32_t kind) const {
  if (kind == 1) return namePages;
  if (kind == 5 || kind > 16) return grid_.get();
  return nullptr;
}

int32_t PoiDatabase::LoadResultPage(int32_t kind, int32_t pageSize, int32_t page) {
  // The online kinds' records came whole with their replies: there is no page of
  // theirs to read, and the records held stay.
  if (kind != 1 && kind != 5) return 0;
  PagedSection* pages = PagesOf(kind);
  return pages != nullptr ? pages->LoadPage(pageSize, page) : 0;
}

// ---- data records

bool PoiDatabase::ReadData(uint64_t offset, void* buffer, uint32_t size) const {
  // The offset is tested first so that the subtraction cannot wrap; this form also avoids an
  // overflowing offset + size.
  if (secondary_ == nullptr || offset > dataSize_ || size > dataSize_ - offset) return false;
  if (!mFile::Seek(secondary_, static_cast<uint32_t>(offset))) return false;
  // A short read counts as a failure, though part of the buffer may have been written.
  return mFile::Read(secondary_, buffer, size) == size;
}

namespace {

// The fields have no fixed offsets, since each optional part moves the ones behind it, so they
// must be taken in file order. A record with no phone, no land number, no children and no points
// spends 8 + 2 + 1 + 2 = 13 bytes before its name length.
bool ParseRecord(const PoiDatabase& db, uint64_t dataSize, uint32_t offset, bool withName, ParsedRecord* out) {
  if (offset >= dataSize) return false;
  uint8_t bytes[kMaxRecordBytes];
  // Enough for the longest record is read at once; near the end of the file only what is left.
  const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(kMaxRecordBytes, dataSize - offset));
  if (!db.ReadData(offset, bytes, size)) return false;
  Cursor c(bytes, size);
  uint32_t v = 0;
  if (!c.Take(&out->head.x, 4) || !c.Take(&out->head.y, 4) || !c.Take(&out->phoneArea, 2)) return false;
  // The area value 0xFFFF means that the four bytes of exchange and line are not there at all.
  if (out->phoneArea != poi::kNoPhone && (!c.Take(&out->phoneExchange, 2) || !c.Take(&out->phoneLine, 2))) return false;
  if (!c.Take(&out->shape, 1)) return false;
  // Shape 0x51, for example, means mountain land with a main number of two bytes and a sub number
  // of one.
  if (poi::LandKindOf(out->shape) != poi::kLandNone) {
    if (!c.Number(&out->landMain, poi::LandMainBytes(out->shape)) ||
        !c.Number(&out->landSub, poi::LandSubBytes(out->shape)))
      return false;
  }
  // Both counts stand before either reference, and a reference is present only when its count is
  // not 0.
  if (!c.Take(&out->head.childCount, 1) || !c.Take(&out->head.pointCount, 1)) return false;
  if (out->head.childCount != 0 && !c.Number(&out->head.childRef, 4)) return false;
  if (out->head.pointCount != 0 && !c.Number(&out->head.pointRef, 4)) return false;
  // Callers that need only the head stop here, so a damaged name does not fail them.
  if (!withName) return true;
  // The length is one byte, so at most 255 characters are copied and the array cannot overflow.
  if (!c.Take(&out->nameLength, 1) || !c.Take(out->name, out->nameLength * 2u)) return false;
  if (!c.Number(&v, 1)) v = 0;  // a record cut before its detail byte keeps 0
  out->detail = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

bool PoiDatabase::ReadRecordHead(uint32_t dataOffset, RecordHead* out) const {
  ParsedRecord r;
  if (!ParseRecord(*this, dataSize_, dataOffset, false, &r)) return false;
  *out = r.head;
  return true;
}

// Joins three sources: the data record, the category code list and the area leaf. If the data
// record cannot be read, `out` is left untouched; an unknown category or area only gives 0 and an
// empty name.
bool PoiDatabase::FillPoiRecord(const poi::HitEntry& hit, bool withDetail, bool keepPosition, PoiRecord* out) const {
  ParsedRecord r;
  if (!ParseRecord(*this, dataSize_, hit.dataOffset, true, &r)) return false;
  out->categoryCode = hit.categoryIndex < codes_.size() ? codes_[hit.categoryIndex] : 0;
  poi::AreaLeaf leaf{};
  if (ReadLeaf(hit.areaIndex, &leaf)) {
    out->areaCode = static_cast<int32_t>(leaf.areaCode);
    std::memcpy(out->areaName, leaf.name, sizeof(out->areaName));
  } else {
    out->areaCode = 0;
    std::memset(out->areaName, 0, sizeof(out->areaName));
  }
  // Grid hits bring their position from the index and keep it; other callers take the one in the
  // data record.
  if (!keepPosition) {
    out->x = r.head.x;
    out->y = r.head.y;
  }
  out->phoneArea = r.phoneArea;
  out->phoneExchange = r.phoneExchange;
  out->phoneLine = r.phoneLine;
  out->landKind = poi::LandKindOf(r.shape);
  out->landMain = static_cast<uint16_t>(r.landMain);
  out->landSub = static_cast<uint16_t>(r.landSub);
  out->childCount = r.head.childCount;
  out->pointCount = r.head.pointCount;
  CopyName(r.name, r.nameLength, out->name, 32);
  // Without this request the field keeps what the caller had in it.
  if (withDetail) out->detailFlag = r.detail;
  return true;
}

// `out` needs room for as many records as the head's childCount. Each child takes two steps: a
// 4-byte value from the child list, then the hit entry that value leads to. With childRef 40,
// child 2 is read 48 bytes into the list.
bool PoiDatabase::RelatedPois(uint32_t dataOffset, PoiRecord* out) const {
  RecordHead head;
  if (!ReadRecordHead(dataOffset, &head)) return false;
  for (uint32_t i = 0; i < head.childCount; ++i) {
    PoiRecord& r = out[i];
    // Each slot is blanked first, so a child that cannot be read leaves an empty record in its
    // place and the others keep their numbers.
    std::memset(&r, 0, sizeof(r));
    r.landKind = poi::kLandNone;
    uint32_t value = 0;
    poi::HitEntry entry{};
    const uint64_t at = uint64_t{header_.childListOffset} + head.childRef + 4ull * i;
    if (!ReadData(at, &value, 4)) continue;
    // The related entry stands in the data file, at the value past the index's hit table.
    const uint32_t entryAt = header_.nameHitOffset + value;
    if (ReadData(entryAt, &entry, sizeof(entry))) FillPoiRecord(entry, false, false, &r);
  }
  return true;
}

// `out` needs room for pointCount records, of which only position and name are written. The
// entries vary in length and must be walked from the first: one with a 5-character name takes 9 +
// 10 = 19 bytes.
bool PoiDatabase::ExtraPoints(uint32_t dataOffset, PoiRecord* out) const {
  RecordHead head;
  if (!ReadRecordHead(dataOffset, &head)) return false;
  uint64_t at = uint64_t{header_.pointListOffset} + head.pointRef;
  for (uint32_t i = 0; i < head.pointCount; ++i) {
    poi::PointHead point{};
    char16_t name[poi::kMaxTextChars];
    // The next entry starts where this one ends, so after a failed read the rest cannot be found.
    // Their slots stay untouched and the result is still true.
    if (!ReadData(at, &point, sizeof(point)) || !ReadData(at + sizeof(point), name, point.nameLength * 2u)) break;
    at += sizeof(point) + point.nameLength * 2u;
    out[i].x = point.x;
    out[i].y = point.y;
    CopyName(name, point.nameLength, out[i].name, 32);
  }
  return true;
}

// The index counts hits of the section that was searched last, so the same number means another
// POI after a search elsewhere.
bool PoiDatabase::DataOffsetOfCurrent(int32_t index, uint32_t* offset) const {
  if (index < 0) return false;
  switch (current_) {
    case Section::Grid: return grid_ && grid_->DataOffsetAt(static_cast<uint32_t>(index), offset);
    case Section::Category: return category_ && category_->DataOffsetAt(static_cast<uint32_t>(index), offset);
    case Section::Name: return names_ && names_->DataOffsetAt(static_cast<uint32_t>(index), offset);
    default: return false;
  }
}

// The 1 says that the record's head was read, not how many related POIs there are.
int32_t PoiDatabase::LinkedPois(PoiRecord* out, int32_t index) {
  uint32_t offset = 0;
  return out != nullptr && DataOffsetOfCurrent(index, &offset) && RelatedPois(offset, out) ? 1 : 0;
}

int32_t PoiDatabase::LinkedPoints(PoiRecord* out, int32_t index) {
  uint32_t offset = 0;
  return out != nullptr && DataOffsetOfCurrent(index, &offset) && ExtraPoints(offset, out) ? 1 : 0;
}

int32_t PoiDatabase::LinkedPointsOffset(uint32_t* out, int32_t index) {
  uint32_t offset = 0;
  RecordHead head;
  if (!DataOffsetOfCurrent(index, &offset) || !ReadRecordHead(offset, &head)) return 0;
  // The offset counts from the start of the point list, not of the file. A null `out` is accepted
  // and still gives 1.
  if (out != nullptr) *out = head.pointRef;
  return 1;
}

// ---- areas

bool PoiDatabase::ReadAreaNode(int level, uint32_t index, poi::AreaNode* out) const {
  // `level` must be 1 to 3, as it also picks the table offset below.
  if (index >= areaNodeCount(level)) return false;
  const uint32_t offsets[3] = {header_.areaLevel1Offset, header_.areaLevel2Offset, header_.areaLevel3Offset};
  // Nodes are spaced by the size given in the header, while the read takes the 12 bytes of
  // AreaNode.
  return ReadIndex(uint64_t{offsets[level - 1]} + uint64_t{index} * header_.areaNodeSize, out, sizeof(*out));
}

bool PoiDatabase::ReadLeaf(uint32_t index, poi::AreaLeaf* out) const {
  if (header_.areaLeafOffset < poi::kHeaderSize) return false;
  return ReadIndex(uint64_t{header_.areaLeafOffset} + uint64_t{index} * sizeof(poi::AreaLeaf), out, sizeof(*out));
}

// Goes down one level for each part of the code and yields a run of neighbouring leaves. For
// 11680000 the count is that of sigungu 680 in sido 11, and the start is the first leaf of its
// first dong. The level 3 node holds a byte offset, so 460 becomes leaf 460 / 46 = 10.
bool PoiDatabase::LeavesOf(int32_t areaCode, uint32_t* first, uint32_t* count) const {
  const int32_t parts[3] = {poi::SidoOf(areaCode), poi::SigunguOf(areaCode), poi::DongOf(areaCode)};
  poi::AreaNode node{};
  uint32_t from = 0, span = areaNodeCount(1);
  uint32_t leaves = 0;
  for (int level = 1; level <= 3; ++level) {
    bool found = false;
    for (uint32_t i = 0; i < span && !found; ++i) {
      if (!ReadAreaNode(level, from + i, &node)) return false;
      // A zero part below the sido takes the first child.
      found = node.id == parts[level - 1] || (level > 1 && parts[level - 1] == 0);
    }
    if (!found) return false;
    // The count comes from the deepest level the code names; the steps below it only look for the
    // first leaf.
    if (level == 1 || parts[level - 1] != 0) leaves = node.leafCount;
    from = node.first;
    span = node.childCount;
  }
  *first = node.first / sizeof(poi::AreaLeaf);
  *count = leaves;
  return true;
}

// Adds to the list without clearing it, so several areas can be selected in turn. A code that is
// not found changes nothing.
void PoiDatabase::RebuildAreaFilter(int32_t areaCode) {
  uint32_t first = 0, count = 0;
  if (!LeavesOf(areaCode, &first, &count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    poi::AreaLeaf leaf;
    if (!ReadLeaf(first + i, &leaf)) break;
    InsertSorted(&areaFilter_, leaf.id);
  }
}

void PoiDatabase::SetAreaFilter(int32_t areaCode) {
  // Once a whole sigungu is chosen, later codes are ignored until ClearAreaFilter.
  if (areaFilterLevel_ == 2) return;
  areaFilterOn_ = true;
  // 11000000 sets level 1 and 11680000 level 2; a dong such as 11680101 leaves the level as it
  // was.
  if (areaCode % 1000000 == 0) areaFilterLevel_ = 1;
  else if (poi::DongOf(areaCode) == 0) areaFilterLevel_ = 2;
  areaFilterCode_ = areaCode;
  RebuildAreaFilter(areaCode);
}

void PoiDatabase::ClearAreaFilter() {
  areaFilter_.clear();
  areaFilterOn_ = false;
  areaFilterLevel_ = 0;
}

bool PoiDatabase::AreaListed(uint16_t areaIndex) const {
  return std::binary_search(areaFilter_.begin(), areaFilter_.end(), areaIndex);
}

// Keeps the centre and collects the areas around it by probing nine points: the centre, the four
// sides and the four corners of the box. Without parcel data the centre still counts as set, but
// no areas are listed.
void PoiDatabase::SetSearchCentre(int32_t x, int32_t y, int32_t radius) {
  centreSet_ = true;
  centreX_ = x;
  centreY_ = y;
  // The radius is held in 16 bits, so it must lie between 0 and 65535.
  radius_ = static_cast<uint16_t>(radius);
  centreAreas_.clear();
  if (parcelData_ == nullptr) return;
  const auto* dal = static_cast<const DalOps*>(parcelData_->ops);
  // Held in 64 bits so that a probe past the plane's edge shows up as out of range instead of
  // wrapping.
  const int64_t dx = static_cast<int64_t>(radius_ * kUnitsPerMetreX);
  const int64_t dy = static_cast<int64_t>(radius_ * kUnitsPerMetreY);
  const int64_t probes[9][2] = {{x, y},      {x, y + dy}, {x, y - dy},      {x - dx, y - dy}, {x + dx, y - dy},
                                {x + dx, y}, {x - dx, y}, {x - dx, y + dy}, {x + dx, y + dy}};
  for (const auto& [px, py] : probes) {
    // A probe past the plane's edge lies in no area.
    if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
    const MapPoint p{static_cast<int32_t>(px), static_cast<int32_t>(py)};
    const int32_t code = dal->GetAreaCode(parcelData_, &p);
    if (code <= 0) continue;
    uint32_t first = 0, count = 0;
    // The sigungu holding the point, or its sido when the code names no sigungu.
    if (!LeavesOf(code / 1000 * 1000, &first, &count) || count == 0) continue;
    poi::AreaLeaf leaf;
    // Leaves are added a whole area at a time, so a listed first leaf means an earlier probe
    // already brought in this area.
    if (!ReadLeaf(first, &leaf) || std::binary_search(centreAreas_.begin(), centreAreas_.end(), leaf.id)) continue;
    for (uint32_t i = 0; i < count; ++i) {
      if (!ReadLeaf(first + i, &leaf)) break;
      InsertSorted(&centreAreas_, leaf.id);
    }
  }
}

void PoiDatabase::ClearSearchCentre() {
  centreSet_ = false;
  centreX_ = centreY_ = 0;
  radius_ = 0;
  centreAreas_.clear();
}

// ---- category filter

bool PoiDatabase::CategoryFlagged(uint16_t categoryIndex) const {
  // The flags may still be empty or shorter than the index; such a category counts as not
  // selected.
  return categoryIndex < categoryFlags_.size() && categoryFlags_[categoryIndex] != 0;
}

// The trailing zeros set the reach: 20000 flags all of group 2, 20300 the codes 20300 to 20399,
// and 20305 that code alone. Flags are only added, so selections build up until they are cleared.
void PoiDatabase::FlagCode(int32_t code, bool wholeGroup) {
  if (categoryFlags_.size() != codes_.size()) categoryFlags_.assign(codes_.size(), 0);
  for (size_t i = 0; i < codes_.size(); ++i) {
    if (code % 10000 == 0) {
      if (poi::GroupOf(codes_[i]) == poi::GroupOf(code)) categoryFlags_[i] = 1;
    } else if (code % 100 == 0) {
      if (codes_[i] / 100 == code / 100) categoryFlags_[i] = 1;
    } else if (codes_[i] == code) {
      categoryFlags_[i] = 1;
      break;
    }
  }
  // Grid searches skip the flag test when this is set, so only a single-group selection may set
  // it.
  if (wholeGroup && code % 10000 == 0) wholeGroupSelected_ = true;
}

void PoiDatabase::SelectCategory(int32_t code) {
  if (code == 0) {
    ClearCategoryFilter();
    return;
  }
  // A whole group stays selected until code 0 clears it; narrower codes after it are ignored.
  if (wholeGroupSelected_) return;
  categoryFilterOn_ = true;
  selectedGroup_ = static_cast<uint8_t>(poi::GroupOf(code));
  FlagCode(code, true);
}

void PoiDatabase::SelectCategories(int32_t count, const int32_t* codes) {
  // One code is not a list: fewer than two clear the filter instead of selecting.
  if (count < 2 || codes == nullptr) {
    ClearCategoryFilter();
    return;
  }
  categoryFilterOn_ = true;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t group = static_cast<uint8_t>(poi::GroupOf(codes[i]));
    // At most ten different groups are noted, each once. The codes of further groups are still
    // flagged below.
    if (std::find(selectedGroups_.begin(), selectedGroups_.end(), group) == selectedGroups_.end() &&
        selectedGroups_.size() < 10)
      selectedGroups_.push_back(group);
    // Passing false keeps the flag test on, since these groups may be selected whole or in part.
    FlagCode(codes[i], false);
  }
}

void PoiDatabase::ClearCategoryFilter() {
  categoryFlags_.assign(codes_.size(), 0);
  categoryFilterOn_ = false;
  wholeGroupSelected_ = false;
  selectedGroup_ = 0;
  selectedGroups_.clear();
}

void PoiDatabase::SetSpareFilterByte(int32_t value) {
  spareByte_ = static_cast<uint8_t>(value);
  // A separate mark is needed because 0 is a valid value.
  spareSet_ = true;
}

void PoiDatabase::ClearSpareFilterByte() {
  spareByte_ = 0;
  spareSet_ = false;
}

// ---- filtering

void PoiDatabase::FilterHits(int32_t kind, const std::vector<poi::HitEntry>& raw, std::vector<KeptHit>* kept) const {
  // Each kept hit carries its index in `raw`, so the caller can get back to the full entry. For
  // kind 5 an area or category filter takes precedence over the search centre, and with both
  // filters on a hit must pass both.
  kept->clear();
  if (kind == 5 && (areaFilterOn_ || categoryFilterOn_)) {
    for (uint32_t i = 0; i < raw.size(); ++i) {
      if (areaFilterOn_ && !AreaListed(raw[i].areaIndex)) continue;
      if (categoryFilterOn_ && !CategoryFlagged(raw[i].categoryIndex)) continue;
      kept->push_back({i, raw[i].dataOffset, 0});
    }
    return;
  }
  // Nothing to filter by: all hits are kept in their order, with distance 0.
  if (kind != 5 || !centreSet_) {
    kept->reserve(raw.size());
    for (uint32_t i = 0; i < raw.size(); ++i) kept->push_back({i, raw[i].dataOffset, 0});
    return;
  }
  const int32_t dx = static_cast<int32_t>(radius_ * kUnitsPerMetreX);
  const int32_t dy = static_cast<int32_t>(radius_ * kUnitsPerMetreY);
  const MapPoint centre{centreX_, centreY_};
  for (uint32_t i = 0; i < raw.size(); ++i) {
    MapPoint at;
    // A data record begins with x and y, so its first 8 bytes are the point itself. The index
    // entry has no position to test.
    if (!ReadData(raw[i].dataOffset, &at, sizeof(at))) continue;
    // The sums are 64-bit because a centre near the plane's edge would overflow 32 bits.
    if (int64_t{at.x} < int64_t{centreX_} - dx || int64_t{at.x} > int64_t{centreX_} + dx ||
        int64_t{at.y} < int64_t{centreY_} - dy || int64_t{at.y} > int64_t{centreY_} + dy)
      continue;
    const uint32_t distance = static_cast<uint32_t>(MapDistance(&centre, &at) / 1000);
    if (distance <= radius_) kept->push_back({i, raw[i].dataOffset, distance});
  }
  if (sortByDistance) {
    // Equal distances are ordered by data offset, so the same search gives the same order each
    // time.
    std::sort(kept->begin(), kept->end(), [](const KeptHit& a, const KeptHit& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.dataOffset < b.dataOffset;
    });
  }
}

// ---- slots

int32_t PoiDatabase::SearchAround(int32_t x, int32_t y, int32_t radius, int32_t radiusFlag, int32_t sortFlag) {
  // A refused radius returns before anything changes, so the previous search and its hits stay
  // current.
  if (radius < 0 || radius > 50000) return 0;
  current_ = Section::Grid;
  if (!grid_) return 0;
  return grid_->SearchAround(x, y, radius, radiusFlag != 0, sortFlag != 0);
}

int32_t PoiDatabase::SearchByCategory(int32_t code, int32_t areaCode) {
  if (code <= 9999) return 0;
  // A whole sido, or 0, needs no area filter, because the sido is passed to the category search
  // itself. For 11680000 the search runs in sido 11 and the filter narrows it to sigungu 680.
  if (areaCode % 1000000 != 0) SetAreaFilter(areaCode);
  current_ = Section::Category;
  if (!category_) return 0;
  return static_cast<int32_t>(category_->SearchCategory(code, poi::SidoOf(areaCode), false));
}

int32_t PoiDatabase::FindCategoryCodes(const char16_t* word, int32_t* codesOut) const {
  if (!category_ || word == nullptr || codesOut == nullptr) return 0;
  return category_->FindCategoryCodes(word, codesOut);
}

int32_t PoiDatabase::FindCategoryCode(const char16_t* name) const {
  if (!category_ || name == nullptr) return -1;
  return category_->GetCodeByName(name);
}

// Works on the section searched last. Category and name hits are filtered here, after the search
// that gathered them.
int32_t PoiDatabase::ApplyFilters(int32_t kind) {
  switch (current_) {
    case Section::Category: return category_ ? static_cast<int32_t>(category_->Filter(kind)) : 0;
    case Section::Name: return names_ ? static_cast<int32_t>(names_->Filter(kind)) : 0;
    case Section::Grid:
      // The grid section's hits were filtered while they were gathered.
      return grid_ ? static_cast<int32_t>(grid_->HitCount()) : 0;
    default: return 0;
  }
}

void PoiDatabase::ReleaseGridResults() {
  // The section's record page goes with its hits, including the records the online kinds keep
  // there.
  if (grid_) grid_->Release();
}

void PoiDatabase::ReleaseCategoryResults() {
  if (category_) category_->Release();
}

void PoiDatabase::ReleaseNameResults() {
  if (names_) names_->Release();
}

// Empties the sections but leaves current_ as it was, so a new search has to set it before hits
// are looked up again.
void PoiDatabase::ReleaseResults() {
  ReleaseNameResults();
  ReleaseGridResults();
  ReleaseCategoryResults();
  areaFilter_.clear();
  DropGroupSelection();
}

}  // namespace zef
