// The category name block of the POI index: the group, class and kind lists, the
// category code list, and the category index that browses the kinds by the initial
// consonant of their names.
#include <algorithm>
#include <cstring>

#include "base/DebugPrint.h"
#include "search/PoiDatabase.h"

namespace zef {
namespace {

// The initial consonants of slots 1 to 14, in slot order (ascending).
constexpr char16_t kSlotConsonants[14] = {0x1100, 0x1102, 0x1103, 0x1105, 0x1106, 0x1107, 0x1109,
                                          0x110B, 0x110C, 0x110E, 0x110F, 0x1110, 0x1111, 0x1112};
constexpr int kLatinSlot = 15;
constexpr int kNoSlot = 16;  // counted in slot 0 only

// Reads little-endian values from the block, stopping for good at its end.
struct BlockReader {
  const uint8_t* bytes;
  size_t size;
  size_t pos = 0;
  bool Has(size_t n) const { return n <= size - pos; }
  uint32_t Take(int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes[pos + i]) << (8 * i);
    pos += width;
    return v;
  }
  std::u16string Chars(size_t count) {
    std::u16string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char16_t>(Take(2));
    return text;
  }
};

// A fixed name field: up to its first zero.
std::u16string Trimmed(std::u16string text) {
  size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

void FillRecord(const PoiDatabase::NamedCategory& c, CategoryRecord* out) {
  std::memset(out, 0, sizeof(*out));
  size_t n = std::min<size_t>(c.name.size(), poi::kCategoryRecordChars);
  std::memcpy(out->name, c.name.data(), n * sizeof(char16_t));
  out->code = c.code;
  out->listed = c.listed;
}

bool InBrowsedByParent(int32_t code) { return code >= poi::kBrowsedByParentFirst && code <= poi::kBrowsedByParentLast; }

// The index slot of a name's first character: 15 for 1-9 and A-Z, 1-14 for the initial
// consonant of a syllable (tense ones folded onto their plain ones), else none.
int SlotOf(char16_t first) {
  if ((first >= u'1' && first <= u'9') || (first >= u'A' && first <= u'Z')) return kLatinSlot;
  if (first < 0xAC00 || first > 0xD7A3) return kNoSlot;
  char16_t initial = static_cast<char16_t>(0x1100 + (first - 0xAC00) / 588);
  switch (initial) {
    case 0x1101: initial = 0x1100; break;
    case 0x1104: initial = 0x1103; break;
    case 0x1108: initial = 0x1107; break;
    case 0x110A: initial = 0x1109; break;
    case 0x110D: initial = 0x110C; break;
    default: break;
  }
  const char16_t* end = kSlotConsonants + 14;
  const char16_t* found = std::lower_bound(kSlotConsonants, end, initial);
  return found != end && *found == initial ? static_cast<int>(found - kSlotConsonants) + 1 : kNoSlot;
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
  BlockReader r{buffer.data(), buffer.size()};
  // Each list is read as far as its entries fit; a cut list ends the walk.
  auto readLists = [&]() {
    if (!r.Has(1)) return false;
    for (uint32_t n = r.Take(1); n > 0; --n) {
      if (!r.Has(sizeof(poi::GroupEntry))) return false;
      NamedCategory c;
      c.code = static_cast<int32_t>(r.Take(4));
      c.listed = static_cast<uint8_t>(r.Take(1));
      c.name = Trimmed(r.Chars(poi::kGroupNameChars));
      groups_.push_back(std::move(c));
    }
    if (!r.Has(1)) return false;
    for (uint32_t n = r.Take(1); n > 0; --n) {
      if (!r.Has(sizeof(poi::ClassEntry))) return false;
      NamedCategory c;
      c.code = static_cast<int32_t>(r.Take(4));
      c.listed = static_cast<uint8_t>(r.Take(1));
      c.name = Trimmed(r.Chars(poi::kClassNameChars));
      classes_.push_back(std::move(c));
    }
    if (!r.Has(2)) return false;
    for (uint32_t n = r.Take(2); n > 0; --n) {
      if (!r.Has(sizeof(poi::KindEntryHead))) return false;
      NamedCategory c;
      c.code = static_cast<int32_t>(r.Take(4));
      c.listed = static_cast<uint8_t>(r.Take(1));
      uint32_t length = r.Take(1);
      if (!r.Has(2 * length)) return false;
      c.name = r.Chars(length);
      kinds_.push_back(std::move(c));
    }
    if (!r.Has(2)) return false;
    for (uint32_t n = r.Take(2); n > 0; --n) {
      if (!r.Has(4)) return false;
      codes_.push_back(static_cast<int32_t>(r.Take(4)));
    }
    return true;
  };
  if (!readLists()) DebugPrint(u"{Zef} POI index: the category name block ends early\n");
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
