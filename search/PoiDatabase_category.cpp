// The category name block of the POI index: the group, class and kind lists, the
// category code list, and the category index that browses the kinds by the initial
// consonant of their names.
#include <algorithm>
#include <cstring>

#include "base/DebugPrint.h"
#include "search/AddressFormat.h"
#include "search/CategoryBlock.h"
#include "search/PoiDatabase.h"

namespace zef {
namespace {

constexpr int kLatinSlot = address::kDigitLatinGroup;
constexpr int kNoSlot = 16;  // counted in slot 0 only

void FillRecord(const PoiDatabase::NamedCategory& c, CategoryRecord* out) {
  std::memset(out, 0, sizeof(*out));
  size_t n = std::min<size_t>(c.name.size(), poi::kCategoryRecordChars);
  std::memcpy(out->name, c.name.data(), n * sizeof(char16_t));
  out->code = c.code;
  out->listed = c.listed;
}

bool InBrowsedByParent(int32_t code) { return code >= poi::kBrowsedByParentFirst && code <= poi::kBrowsedByParentLast; }

// The index slot of a name's first character: 15 for 1-9 and A-Z, 1-14 for the initial
// consonant of a syllable (tense ones folded onto their plain ones), else none. These
// are the address index's name groups.
int SlotOf(char16_t first) {
  const int group = address::GroupOf(first);
  return group == 0 ? kNoSlot : group;
}

}  // namespace

void PoiDatabase::ClearCategories() {
  groups_.clear();
  classes_.clear();
  kinds_.clear();
  codes_.clear();
  categoryFlags_.clear();
  browseRecords_.clear();
  for (CategoryIndexSlot& slot : groupTable_) slot = {0xFFFF, 0};
  DropGroupSelection();
}

void PoiDatabase::ReadCategoryBlock(uint32_t end) {
  std::vector<uint8_t> buffer(end - poi::kHeaderSize);
  if (!ReadIndex(poi::kHeaderSize, buffer.data(), static_cast<uint32_t>(buffer.size()))) return;
  if (!category_block::ReadLists(buffer.data(), buffer.size(), &groups_, &classes_, &kinds_, &codes_))
    DebugPrint(u"{Zef} POI index: the category name block ends early\n");
  categoryFlags_.assign(codes_.size(), 0);
}

void PoiDatabase::BuildCategoryIndex() {
  struct Entry {
    int slot;
    CategoryRecord record;
  };
  std::vector<Entry> entries;
  for (const NamedCategory& kind : kinds_) {
    bool listed;
    if (kind.listed != 0 && InBrowsedByParent(kind.code)) {
      listed = true;
    } else {
      const int32_t k = kind.code % 100;
      const bool other = kind.name.size() >= 2 && kind.name[0] == u'기' && kind.name[1] == u'타';
      listed = kind.listed != 0 && !(kind.name.size() >= 2 && (k == 0 || k == 99 || other));
    }
    if (!listed) continue;
    Entry e{};
    // The kinds 80000 to 80800 are browsed under their class's or group's record.
    if (!InBrowsedByParent(kind.code) || !CategoryByCode(kind.code, &e.record)) FillRecord(kind, &e.record);
    e.slot = SlotOf(e.record.name[0]);
    entries.push_back(e);
  }
  // The array holds the slot-15 names, then slots 1 to 14 in consonant order, then the
  // names of no slot, each run in code-unit order: every slot is then one range.
  auto rank = [](int slot) { return slot == kLatinSlot ? 0 : slot; };
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (rank(a.slot) != rank(b.slot)) return rank(a.slot) < rank(b.slot);
    return std::u16string_view(a.record.name) < std::u16string_view(b.record.name);
  });

  uint32_t counts[poi::kCategoryIndexSlots] = {};
  for (const Entry& e : entries) {
    if (e.slot != kNoSlot) ++counts[e.slot];
  }
  counts[0] = static_cast<uint32_t>(std::min<size_t>(entries.size(), 0xFFFF));
  for (CategoryIndexSlot& slot : groupTable_) slot = {0xFFFF, 0};
  uint32_t running = 0;
  if (counts[0] > 0) groupTable_[0] = {0, static_cast<uint16_t>(counts[0])};
  if (counts[kLatinSlot] > 0) {
    groupTable_[kLatinSlot] = {0, static_cast<uint16_t>(counts[kLatinSlot])};
    running = counts[kLatinSlot];
  }
  for (int s = 1; s <= 14; ++s) {
    if (counts[s] == 0) continue;
    groupTable_[s] = {static_cast<uint16_t>(running), static_cast<uint16_t>(counts[s])};
    running += counts[s];
  }
  browseRecords_.clear();
  for (size_t i = 0; i < entries.size() && i < 0xFFFF; ++i) browseRecords_.push_back(entries[i].record);
}

// ---- browsing

void PoiDatabase::GroupList(CategoryRecord* out) const {
  if (out == nullptr) return;
  for (const NamedCategory& g : groups_) FillRecord(g, out++);
}

int32_t PoiDatabase::ClassCount(int32_t code) const {
  int32_t n = 0;
  for (const NamedCategory& c : classes_) n += c.code / 10000 == code / 10000 ? 1 : 0;
  return n;
}

void PoiDatabase::ClassList(CategoryRecord* out, int32_t code) const {
  if (out == nullptr) return;
  for (const NamedCategory& c : classes_)
    if (c.code / 10000 == code / 10000) FillRecord(c, out++);
}

int32_t PoiDatabase::KindCount(int32_t code) const {
  int32_t n = 0;
  for (const NamedCategory& k : kinds_) n += k.code / 100 == code / 100 ? 1 : 0;
  return n;
}

void PoiDatabase::KindList(CategoryRecord* out, int32_t code) const {
  if (out == nullptr) return;
  for (const NamedCategory& k : kinds_)
    if (k.code / 100 == code / 100) FillRecord(k, out++);
}

bool PoiDatabase::CategoryByCode(int32_t code, CategoryRecord* out) const {
  const std::vector<NamedCategory>& list = code % 10000 == 0 ? groups_ : code % 100 != 0 ? kinds_ : classes_;
  for (const NamedCategory& c : list) {
    if (c.code != code) continue;
    if (out != nullptr) FillRecord(c, out);
    return true;
  }
  return false;
}

int32_t PoiDatabase::SelectGroup(int32_t slot) {
  if (slot < 0 || slot >= poi::kCategoryIndexSlots) return 0;
  const CategoryIndexSlot& s = groupTable_[slot];
  if (s.count == 0) return selectionCount_;
  // The table was built over the array, so its ranges lie inside it.
  selectionFirst_ = s.first;
  selectionCount_ = s.count;
  selectionCursor_ = 0;
  return selectionCount_;
}

bool PoiDatabase::GetGroupEntry(CategoryRecord* out) const {
  if (out == nullptr || selectionCursor_ < 0 || selectionCursor_ >= selectionCount_) return false;
  *out = browseRecords_[static_cast<size_t>(selectionFirst_ + selectionCursor_)];
  return true;
}

bool PoiDatabase::NextGroupEntry() {
  if (selectionCursor_ + 1 >= selectionCount_) return false;
  ++selectionCursor_;
  return true;
}

bool PoiDatabase::PreviousGroupEntry() {
  if (selectionCursor_ <= 0 || selectionCount_ == 0) return false;
  --selectionCursor_;
  return true;
}

bool PoiDatabase::FirstGroupEntry() {
  if (selectionCount_ == 0) return false;
  selectionCursor_ = 0;
  return true;
}

bool PoiDatabase::LastGroupEntry() {
  if (selectionCount_ == 0) return false;
  selectionCursor_ = selectionCount_ - 1;
  return true;
}

bool PoiDatabase::MoveToGroupEntry(int32_t index) {
  if (index < 0 || index >= selectionCount_) return false;
  selectionCursor_ = index;
  return true;
}

void PoiDatabase::DropGroupSelection() {
  selectionFirst_ = 0;
  selectionCount_ = 0;
  selectionCursor_ = 0;
}

}  // namespace zef
