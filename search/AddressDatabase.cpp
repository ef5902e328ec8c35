// The address database: opening, the browse tree, the cursor and the texts.
#include "search/AddressDatabase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"

namespace zef {
namespace {

// The largest item of a list: id, length, 255 units, short name, flag, child fields
// or values.
constexpr uint32_t kMaxItemBytes = 2 + 1 + 2 * address::kMaxNameUnits + 4 + 1 + 8;

// Built byte by byte, so a field may start at an odd offset: bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Copies at most kTextUnits units of `text` into a 32-unit field, zero-filled after.
void CopyField(char16_t* field, const char16_t* text, size_t units) {
  size_t n = std::min<size_t>(units, address::kTextUnits);
  std::memset(field, 0, (address::kTextUnits + 1) * sizeof(char16_t));
  for (size_t i = 0; i < n && text[i] != 0; ++i) field[i] = text[i];
}

void CopyField(char16_t* field, const std::u16string& text) { CopyField(field, text.data(), text.size()); }

}  // namespace

AddressDatabase::AddressDatabase() : DataFile(ObjectKind::AddressDatabase) {
  // 0xFFFF marks a group without a first item; BuildGroupTable tests for it.
  for (AddressGroupEntry& e : groupTable_.entries) e = {0xFFFF, 0};
}

AddressDatabase::~AddressDatabase() = default;

AddressDatabase* AddressDatabase::Open(const char16_t* path) {
  AddressDatabase* db = new (std::nothrow) AddressDatabase;
  if (db == nullptr) return nullptr;
  // headerRead_ is set by Load and catches a file that opens but is shorter than its header. The
  // caller owns the returned object.
  if (!db->OpenWritable(WideString(path), 1, 1) || !db->headerRead_) {
    delete db;
    return nullptr;
  }
  return db;
}

bool AddressDatabase::ReadAt(uint64_t offset, void* buffer, uint32_t size) const {
  // Comparing size with what is left after offset cannot wrap: in a file of 100 bytes, offset 90
  // leaves 10, so a size of 20 is refused.
  if (primary_ == nullptr || offset > fileSize_ || size > fileSize_ - offset) return false;
  if (size == 0) return true;
  if (!mFile::Seek(primary_, static_cast<uint32_t>(offset))) return false;
  return mFile::Read(primary_, buffer, size) == size;
}

void AddressDatabase::Load() {
  header_ = {};
  keys_.clear();
  fileSize_ = mFile::GetSize(primary_);
  headerRead_ = ReadAt(0, &header_, sizeof(header_));
  if (!headerRead_) {
    DebugPrint(u"{Zef} address database: %u bytes, shorter than its header\n", static_cast<uint32_t>(fileSize_));
    return;
  }
  version_ = header_.version;
  date_ = header_.date;
  // The keys and their records must fit the file before the keys are read.
  const uint64_t n = header_.textCount;
  // Summed in 64 bits, as a large textCount could wrap 32 bits and pass the check. If it does not
  // fit, keys_ stays empty: GetText finds nothing in mode 0, but browsing still works.
  const uint64_t end = static_cast<uint64_t>(header_.textKeyTable) + n * 4 + n * address::kTextRecordSize;
  if (n == 0) return;
  if (end > fileSize_) {
    DebugPrint(u"{Zef} address database: the %u text records do not fit the file\n", header_.textCount);
    return;
  }
  std::vector<uint32_t> keys(static_cast<size_t>(n));
  if (!ReadAt(header_.textKeyTable, keys.data(), static_cast<uint32_t>(n * 4))) return;
  keys_.swap(keys);
}

// ---- lists

bool AddressDatabase::ParseItem(int level, const std::vector<uint8_t>& bytes, size_t* at, Item* out) {
  // Items vary in size: on level 2 a 3-unit name makes 3 + 6 + 5 = 14 bytes. p stays within size,
  // so size - p cannot wrap. *at moves only on success, while out may be left partly filled.
  const size_t size = bytes.size();
  size_t p = *at;
  if (size - p < 3) return false;
  out->id = Le16(&bytes[p]);
  const size_t n = bytes[p + 2];
  p += 3;
  if (size - p < 2 * n) return false;
  out->name.resize(n);
  for (size_t i = 0; i < n; ++i) out->name[i] = static_cast<char16_t>(Le16(&bytes[p + 2 * i]));
  p += 2 * n;
  out->shortName[0] = out->shortName[1] = 0;
  if (level == 1) {
    if (size - p < 4) return false;
    out->shortName[0] = static_cast<char16_t>(Le16(&bytes[p]));
    out->shortName[1] = static_cast<char16_t>(Le16(&bytes[p + 2]));
    p += 4;
  }
  // Levels 1 and 2 hold branches and level 4 leaves; on level 3 a flag byte decides. A branch ends
  // with 5 bytes locating its child list, a leaf with 8 bytes of values.
  out->hasChildren = level <= 2;
  if (level == 3) {
    if (size - p < 1) return false;
    out->hasChildren = bytes[p] != 0;
    p += 1;
  }
  out->childOffset = 0;
  out->childCount = 0;
  out->value1 = out->value2 = 0;
  if (out->hasChildren) {
    if (size - p < 5) return false;
    out->childOffset = Le32(&bytes[p]);
    out->childCount = bytes[p + 4];
    p += 5;
  } else {
    if (size - p < 8) return false;
    out->value1 = Le32(&bytes[p]);
    out->value2 = Le32(&bytes[p + 4]);
    p += 8;
  }
  *at = p;
  return true;
}

bool AddressDatabase::ReadList(int level, uint32_t offset, uint32_t count, std::vector<Item>* out) const {
  out->clear();
  if (count == 0) return true;
  if (offset > fileSize_) return false;
  // The list's length in bytes is unknown before parsing, so room for items of the largest size is
  // read, cut at the end of the file. Bytes after the last item are ignored.
  const uint64_t want = static_cast<uint64_t>(count) * kMaxItemBytes;
  const uint64_t bytes = std::min<uint64_t>(want, fileSize_ - offset);
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!ReadAt(offset, raw.data(), static_cast<uint32_t>(bytes))) return false;
  std::vector<Item> items(count);
  size_t at = 0;
  for (Item& item : items) {
    if (!ParseItem(level, raw, &at, &item)) return false;
  }
  out->swap(items);
  return true;
}

// Notes the first item and the item count of each group. SelectGroup takes a group as one run from
// first on, so its items must stand together: groups 1, 1, 1, 2, 2 give {0, 3} and {3, 2}.
void AddressDatabase::BuildGroupTable() {
  for (AddressGroupEntry& e : groupTable_.entries) e = {0xFFFF, 0};
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].name.empty()) continue;
    const int g = address::GroupOf(items_[i].name[0]);
    if (g == 0) continue;
    AddressGroupEntry& e = groupTable_.entries[g];
    if (e.first == 0xFFFF) e.first = static_cast<uint16_t>(i);
    ++e.count;
  }
}

// Also ends hit mode. GetItem returns 0 afterwards until SelectGroup fills the selection.
void AddressDatabase::ClearSelection() {
  selectionFirst_ = 0;
  selectionCount_ = 0;
  selection_.clear();
  position_ = 0;
  cursor_ = 0;
  groupMode_ = true;
}

// ---- browsing

void AddressDatabase::ResetBrowser() {
  level_ = 0;
  listOffset_.fill(0);
  listCount_.fill(0);
  pathBytes_.fill(0);
  codeParts_.fill(0);
  items_.clear();
  for (AddressGroupEntry& e : groupTable_.entries) e = {0xFFFF, 0};
  ClearSelection();
}

// Goes down into an item counted from the selection's first; at level 0 the index is not used.
// Returns 0 with the level and list unchanged for a leaf, an index past the list or a list that
// cannot be read.
int32_t AddressDatabase::EnterItem(int32_t index) {
  uint32_t offset = 0, count = 0;
  if (level_ == 0) {
    offset = header_.level1Offset;
    count = header_.level1Count;
  } else {
    const uint32_t p = (static_cast<uint32_t>(selectionFirst_) + static_cast<uint32_t>(index)) % 256;
    if (p >= items_.size()) return 0;
    const Item& item = items_[p];
    if (!item.hasChildren) {
      // A leaf cannot be entered, but its number, counted from 1, is kept so that PathCode names
      // it.
      pathBytes_[level_] = static_cast<uint8_t>(p + 1);
      return 0;
    }
    if (level_ >= address::kLevels) return 0;
    offset = item.childOffset;
    count = item.childCount;
  }
  std::vector<Item> list;
  if (!ReadList(level_ + 1, offset, count, &list)) return 0;
  // Must run before the swap, while items_ is still the list the item came from. Ids 11, 680 and
  // 101 on levels 1 to 3 are kept as 11000, 680 and 10100 for GetItem to add up.
  if (level_ > 0) {
    const uint32_t p = (static_cast<uint32_t>(selectionFirst_) + static_cast<uint32_t>(index)) % 256;
    pathBytes_[level_] = static_cast<uint8_t>(p + 1);
    const uint32_t id = items_[p].id;
    const uint32_t part = level_ == 1 ? id * 1000 : level_ == 2 ? id : id * 100;
    codeParts_[level_] = static_cast<uint16_t>(part);
  }
  ++level_;
  items_.swap(list);
  listOffset_[level_] = offset;
  listCount_[level_] = count;
  BuildGroupTable();
  ClearSelection();
  return 1;
}

int32_t AddressDatabase::FindItemById(int32_t id) {
  // EnterItem adds selectionFirst_ to its index, so it must be 0 for a position in the whole list.
  // A result of 0 can also mean that the id belongs to a leaf.
  selectionFirst_ = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id == static_cast<uint16_t>(id)) return EnterItem(static_cast<int32_t>(i));
  }
  return 0;
}

int32_t AddressDatabase::LeaveLevel() {
  if (level_ == 0) return 0;
  // The parent's byte is cleared too, since no item of its list is chosen any more: leaving level
  // 3 keeps only byte 1.
  pathBytes_[level_] = 0;
  --level_;
  pathBytes_[level_] = 0;
  items_.clear();
  ClearSelection();
  bool reloaded = true;
  // Read again from the place EnterItem noted. On failure the level has still gone up, with an
  // empty list.
  if (level_ > 0) reloaded = ReadList(level_, listOffset_[level_], listCount_[level_], &items_);
  BuildGroupTable();
  return reloaded ? 1 : 0;
}

void AddressDatabase::SelectGroup(int32_t group) {
  if (group < 0 || group >= address::kGroupCount) return;
  uint32_t first = 0, count = static_cast<uint32_t>(items_.size());
  // Group 0 stands for the whole list. An empty group returns below before its first, 0xFFFF, is
  // used; one with first 12 and count 3 selects items 12, 13 and 14.
  if (group != 0 && !items_.empty()) {
    first = groupTable_.entries[group].first;
    count = groupTable_.entries[group].count;
  }
  ClearSelection();
  if (count == 0) return;
  selectionFirst_ = static_cast<int32_t>(first);
  selectionCount_ = static_cast<int32_t>(count);
  selection_.resize(count);
  for (uint32_t i = 0; i < count; ++i) selection_[i] = static_cast<uint16_t>(first + i);
  cursor_ = selection_[0];
}

int32_t AddressDatabase::GetItem(AddressItem* out) const {
  // Serves the selection only: in hit mode it returns 0 and leaves out untouched.
  if (out == nullptr || !groupMode_ || position_ >= selectionCount_ || cursor_ >= items_.size()) return 0;
  const Item& item = items_[cursor_];
  std::memset(out, 0, sizeof(*out));
  CopyField(out->name, item.name);
  if (level_ == 1) CopyField(out->shortName, item.shortName, address::kShortNameUnits);
  if (!item.hasChildren) {
    out->value1 = item.value1;
    out->value2 = item.value2;
  }
  // The parts kept from the levels above complete the code: with 11000, 680 and 10100, id 5 on
  // level 4 gets code 11680 and secondCode 10105.
  const uint32_t c1 = codeParts_[1], c2 = codeParts_[2], c3 = codeParts_[3];
  switch (level_) {
    case 1: out->code = item.id * 1000u; break;
    case 2: out->code = c1 + item.id; break;
    case 3:
      out->code = c1 + c2;
      out->secondCode = item.id * 100u;
      break;
    default:
      out->code = c1 + c2;
      out->secondCode = c3 + item.id;
      break;
  }
  out->hasChildren = item.hasChildren ? 1 : 0;
  return 1;
}

// One byte per level, level 1 highest, 0 where nothing is chosen: the third item and then its
// fifth child give 0x03050000. GetText reads this form back when its mode is not 0.
uint32_t AddressDatabase::PathCode() const {
  return static_cast<uint32_t>(pathBytes_[1]) << 24 | static_cast<uint32_t>(pathBytes_[2]) << 16 |
         static_cast<uint32_t>(pathBytes_[3]) << 8 | pathBytes_[4];
}

int32_t AddressDatabase::GetText(AddressText* out, uint32_t value, int32_t mode) const {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof(*out));
  if (mode == 0) {
    // The binary search relies on the keys being in ascending order.
    const auto found = std::lower_bound(keys_.begin(), keys_.end(), value);
    if (found == keys_.end() || *found != value) return 0;
    const uint64_t j = static_cast<uint64_t>(found - keys_.begin());
    // Record j belongs to key j, and the records follow the whole key table: with 1000 keys they
    // begin 4000 bytes after its start.
    const uint64_t at = header_.textKeyTable + 4 * static_cast<uint64_t>(keys_.size()) + address::kTextRecordSize * j;
    address::TextRecord record;
    if (!ReadAt(at, &record, sizeof(record))) return 0;
    // The record is packed: its texts are copied out before they are read as units.
    char16_t a[32], b[32];
    std::memcpy(a, reinterpret_cast<const char*>(&record) + offsetof(address::TextRecord, textA), sizeof(a));
    std::memcpy(b, reinterpret_cast<const char*>(&record) + offsetof(address::TextRecord, textB), sizeof(b));
    CopyField(out->textA, a, 32);
    CopyField(out->textB, b, 32);
    return 1;
  }
  std::u16string a, b;
  uint32_t offset = header_.level1Offset, count = header_.level1Count;
  for (int level = 1; level <= address::kLevels; ++level) {
    const uint32_t p = (value >> (8 * (4 - level))) & 0xFF;
    // A zero byte ends the path, so a value of 0 succeeds with empty texts.
    if (p == 0) break;
    if (p > count) return 0;
    std::vector<Item> list;
    // Item p can only be reached by parsing the ones before it, so p items are read and no more.
    if (!ReadList(level, offset, p, &list)) return 0;
    const Item& item = list[p - 1];
    if (level == 1) {
      // textA begins with the first two units of the level-1 name, textB with its short name; the
      // lower levels add a space and their full name to both.
      a = item.name.substr(0, 2);
      for (char16_t c : item.shortName)
        if (c != 0) b.push_back(c);
    } else {
      a += u' ' + item.name;
      b += u' ' + item.name;
    }
    if (!item.hasChildren) break;
    offset = item.childOffset;
    count = item.childCount;
  }
  CopyField(out->textA, a);
  CopyField(out->textB, b);
  return 1;
}

// ---- the cursor

int32_t AddressDatabase::CursorBound() const {
  return groupMode_ ? selectionCount_ : static_cast<int32_t>(hits_.size());
}

// Checks nothing itself: the position must be below CursorBound. In group mode cursor_ becomes an
// index into items_, in hit mode it is the position.
void AddressDatabase::MoveCursor(int32_t position) {
  position_ = position;
  cursor_ = groupMode_ ? selection_[static_cast<size_t>(position)] : static_cast<uint16_t>(position);
}

int32_t AddressDatabase::Next() {
  // Also covers an empty selection, as 0 + 1 is not below 0.
  if (position_ + 1 >= CursorBound()) return 0;
  MoveCursor(position_ + 1);
  return 1;
}

int32_t AddressDatabase::Previous() {
  if (CursorBound() == 0 || position_ <= 0) return 0;
  MoveCursor(position_ - 1);
  return 1;
}

int32_t AddressDatabase::First() {
  if (CursorBound() == 0) return 0;
  MoveCursor(0);
  return 1;
}

int32_t AddressDatabase::Last() {
  if (CursorBound() == 0) return 0;
  MoveCursor(CursorBound() - 1);
  return 1;
}

// The index counts within the selection or the hits: in a group starting at item 12, index 2 puts
// the cursor on item 14.
int32_t AddressDatabase::MoveTo(int32_t index) {
  if (index < 0 || index >= CursorBound()) return 0;
  MoveCursor(index);
  return 1;
}

}  // namespace zef
