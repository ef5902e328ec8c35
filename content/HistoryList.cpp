/*
 * Keeps small most-recently-used lists in files of linked slots, and turns a dashed phone text
 * into packed numbers. A list holds its path and the head (count, oldest, newest) in memory. Its
 * operations open the file for the length of one call, read it into an Image and, except for Clear
 * and reading the cursor's entry, have Walk check the chain against that head. Changes go to the
 * file and the Image together, with the in-memory head updated after the file's head. order_ is
 * the newest-first result of the last walk, and the cursor steps over it, so First or another call
 * that rebuilds it must come before reading entries.
 */
#include "content/HistoryList.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"

namespace zef {
namespace {

// Byte offsets of the three links within a slot, passed to PutLink as `which`. The list's own
// fields start at offset 3.
constexpr int kLinkOwn = 0;
constexpr int kLinkPrev = 1;
constexpr int kLinkNext = 2;

// Closes an mFile when it goes out of scope.
class FileGuard {
 public:
  explicit FileGuard(mFile* f) : f_(f) {}
  ~FileGuard() { mFile::Close(f_); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 private:
  mFile* f_;
};

// Slot fields lie at odd offsets such as 9 and 13, so numbers are put together from bytes instead
// of being read through a wider pointer.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// Keeps only the low 16 bits of `v`, which SetLe32 relies on when it passes its whole value for
// the lower half.
void SetLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void SetLe32(uint8_t* p, uint32_t v) {
  SetLe16(p, v);
  SetLe16(p + 2, v >> 16);
}

// Copies a text into a field of `units` code units, cut to units - 1 and zero-filled.
void CopyField(char16_t* field, size_t units, const std::u16string& text) {
  size_t i = 0;
  for (; i + 1 < units && i < text.size(); ++i) field[i] = text[i];
  for (; i < units; ++i) field[i] = 0;
}

// The name must fit its slot: lengthOffset + 1 + 2 * nameLimit may not exceed slotSize. Here that
// is 26 + 1 + 68 = 95 of 96, 36 + 1 + 60 = 97 of 100, and 24 + 1 + 64 = 89 of 91. The slot count
// must stay below 255, because loops count slots in a uint8_t up to and including it, and must be
// at least 2, because a full list takes its new oldest entry from order[count - 2].
constexpr HistoryLayout kRecentLayout{ObjectKind::RecentList, 0x50000, true, 40, 96, 34, 26};
constexpr HistoryLayout kInputLayout{ObjectKind::InputHistory, 0x10000, false, 20, 100, 30, 36};
constexpr HistoryLayout kPlaceLayout{ObjectKind::PlaceList, 0x10005, true, 20, 91, 32, 24};

// A decimal part of a phone text: its leading digits; -1 when they overflow.
int64_t PartValue(const char16_t* begin, const char16_t* end) {
  int64_t value = 0;
  for (const char16_t* p = begin; p < end && *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    // Checking after each digit also keeps `value` far from the 64-bit limit, however long the
    // text is.
    if (value > 0xFFFFFFFFLL) return -1;
  }
  return value;
}

// 65535 is kept and 65536 becomes 0. A part without leading digits is 0 as well, so the result
// does not tell an empty part from one that is too large.
uint16_t FitPart(const char16_t* begin, const char16_t* end) {
  int64_t v = PartValue(begin, end);
  return v < 0 || v > 0xFFFF ? 0 : static_cast<uint16_t>(v);
}

// The exchange part with (its characters - 1) in the top two bits; 0 when it has no
// characters, more than four, or a number above 0x3FFF.
uint16_t ExchangePart(const char16_t* begin, const char16_t* end) {
  // The length counts characters, not digits, and so preserves leading zeros: "345" gives 345 | 2
  // << 14 = 33113, while "0345" gives 345 | 3 << 14 = 49497.
  const ptrdiff_t chars = end - begin;
  int64_t v = PartValue(begin, end);
  if (chars < 1 || chars > 4 || v < 0 || v > 0x3FFF) return 0;
  return static_cast<uint16_t>(v | (chars - 1) << 14);
}

}  // namespace

// ---------------------------------------------------------------- phone text

PhoneNumbers ParsePhoneText(const char16_t* text) {
  PhoneNumbers out;
  if (text == nullptr) return out;
  const char16_t* end = text;
  while (*end != 0) ++end;
  const char16_t* dash1 = nullptr;
  const char16_t* dash2 = nullptr;
  for (const char16_t* p = text; p < end; ++p) {
    if (*p != u'-') continue;
    if (dash1 == nullptr) {
      dash1 = p;
    } else if (dash2 == nullptr) {
      dash2 = p;
    }
  }
  // Without a dash nothing can be assigned to a part, and all three numbers stay 0. With one dash
  // the text is exchange and line, and area stays 0.
  if (dash1 == nullptr) return out;
  if (dash2 == nullptr) {
    out.exchange = ExchangePart(text, dash1);
    out.line = FitPart(dash1 + 1, end);
  } else {
    out.area = FitPart(text, dash1);
    out.exchange = ExchangePart(dash1 + 1, dash2);
    out.line = FitPart(dash2 + 1, end);
  }
  return out;
}

// ---------------------------------------------------------------- the common list

CHistoryList::CHistoryList(const HistoryLayout& layout) : DataFile(layout.kind), layout_(layout) {
  versionConstant_ = layout.version;
}

// The kind is checked before the cast because the handle may belong to an object that is not a
// history list at all.
CHistoryList* CHistoryList::FromAny(const void* handle) {
  ZefObject* object = FromHandle(handle);
  if (object == nullptr) return nullptr;
  switch (object->kind()) {
    case ObjectKind::RecentList:
    case ObjectKind::InputHistory:
    case ObjectKind::PlaceList: return static_cast<CHistoryList*>(object);
    default: return nullptr;
  }
}

// Reads the 12-byte head into the members. When the file is shorter, headLoaded_ is false and the
// other members keep their values, so OpenFile tests the flag before it looks at version_.
void CHistoryList::Load() {
  uint8_t head[kHeadSize];
  headLoaded_ = mFile::Seek(primary_, 0) && mFile::Read(primary_, head, kHeadSize) == kHeadSize;
  if (!headLoaded_) return;
  version_ = Le32(head);
  date_ = Le32(head + 4);
  counter_ = Le16(head + 8);
  oldest_ = head[10];
  newest_ = head[11];
}

// Accepts an existing file only if its head is complete, its version fits where the layout checks
// it, and its chain passes Walk; otherwise it falls through to creating an empty one. The walked
// order is a local, so order_ is not filled here.
bool CHistoryList::OpenFile(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return false;
  path_ = path;
  bool valid = false;
  bool otherVersion = false;
  // The keyword list is only read here; the other two are opened as they will be written.
  if (OpenWritable(WideString(path), layout_.checkVersion ? 0 : 1, 1)) {
    if (!headLoaded_) {
      DebugPrint(u"{Zef} %s is shorter than its head: made anew\n", path_.c_str());
    } else if (layout_.checkVersion && version_ != layout_.version) {
      otherVersion = true;
      DebugPrint(u"{Zef} %s has version 0x%x: made anew\n", path_.c_str(), version_);
    } else {
      Image image;
      image.slotSize = layout_.slotSize;
      image.bytes.assign(kHeadSize + static_cast<size_t>(layout_.slots) * layout_.slotSize, 0);
      const uint32_t size = mFile::GetSize(primary_);
      // A file may rightly end before the last slot, since AddEntry writes only the bytes a slot
      // uses. The missing part stays zero in the image, and an own number of 0 marks a slot as
      // free.
      const uint32_t n = size < image.bytes.size() ? size : static_cast<uint32_t>(image.bytes.size());
      image.fileSize = size;
      std::vector<uint8_t> order;
      valid = mFile::Seek(primary_, 0) && mFile::Read(primary_, image.bytes.data(), n) == n && Walk(image, &order);
      if (!valid) DebugPrint(u"{Zef} %s: the list's links do not hold together: made anew\n", path_.c_str());
    }
    // The old file has to be closed before the same path is deleted or created again below.
    mFile::Close(primary_);
    primary_ = nullptr;
    if (otherVersion) mFile::Delete(path_.c_str());
  }
  if (valid) return true;

  // A new empty list: the header, then count, oldest and newest 0.
  primary_ = mFile::Create(path_.c_str(), MFILE_CREATE_ALWAYS);
  if (primary_ == nullptr) return false;
  const uint8_t empty[4] = {0, 0, 0, 0};
  uint8_t head[sizeof(DataFileHeader)];
  // The header is read back after the flush so that version_ and date_ hold what the new file
  // really contains.
  bool ok = WriteHeader() && mFile::Seek(primary_, 8) && mFile::Write(primary_, empty, 4) == 4 &&
            mFile::Flush(primary_) && mFile::Seek(primary_, 0) && mFile::Read(primary_, head, 8) == 8;
  mFile::Close(primary_);
  primary_ = nullptr;
  isOpen_ = 0;
  if (!ok) return false;
  version_ = Le32(head);
  date_ = Le32(head + 4);
  counter_ = 0;
  oldest_ = 0;
  newest_ = 0;
  return true;
}

// The caller must close the returned file; on a failed read it is closed here. Only the image is
// filled: count, oldest and newest are not taken from the file again, so a following Walk tests
// the file against the head in memory.
mFile* CHistoryList::OpenImage(bool writable, Image* image) {
  mFile* f = mFile::Open(path_.c_str(), writable ? 0u : static_cast<uint32_t>(MFILE_READ_ONLY));
  if (f == nullptr) return nullptr;
  image->slotSize = layout_.slotSize;
  image->bytes.assign(kHeadSize + static_cast<size_t>(layout_.slots) * layout_.slotSize, 0);
  image->fileSize = mFile::GetSize(f);
  const uint32_t n =
      image->fileSize < image->bytes.size() ? image->fileSize : static_cast<uint32_t>(image->bytes.size());
  if (!mFile::Seek(f, 0) || mFile::Read(f, image->bytes.data(), n) != n) {
    mFile::Close(f);
    return nullptr;
  }
  return f;
}

// Example: count 3, newest 4, oldest 2. Slot 4 has previous 1, slot 1 has previous 2 and next 4,
// and slot 2 has next 1, which gives the order 4, 1, 2. On failure `order` may hold the part
// walked so far, so callers must not use it.
bool CHistoryList::Walk(Image& image, std::vector<uint8_t>* order) const {
  order->clear();
  const uint16_t count = this->count();
  const uint8_t n = layout_.slots;
  if (count > n || oldest_ > n || newest_ > n) return false;
  if (count == 0) return true;
  if (oldest_ == 0 || newest_ == 0) return false;
  // Marks visited slots so that a chain leading back into itself is refused instead of listing an
  // entry twice.
  bool seen[256] = {};
  uint8_t slot = newest_;
  for (uint16_t i = 0; i < count; ++i) {
    if (slot < 1 || slot > n || seen[slot]) return false;
    const uint8_t* s = image.Slot(slot);
    if (s[kLinkOwn] != slot) return false;  // a free slot, or one past the file's end
    // Checks the link in the other direction: the newest must name itself as next, and later
    // entries must name the slot visited just before. Unlinking depends on both directions
    // agreeing.
    if (s[kLinkNext] != (i == 0 ? slot : (*order)[i - 1])) return false;
    seen[slot] = true;
    order->push_back(slot);
    if (i + 1 < count) slot = s[kLinkPrev];
  }
  if (order->back() != oldest_) return false;
  return true;
}

// The file is written first, so a failed write leaves the image unchanged. Bytes past the image's
// end go to the file alone.
bool CHistoryList::Put(mFile* f, Image& image, uint32_t offset, const void* data, uint32_t n) {
  if (!mFile::Seek(f, offset) || mFile::Write(f, data, n) != n) return false;
  if (offset < image.bytes.size()) {
    const size_t room = image.bytes.size() - offset;
    std::memcpy(image.bytes.data() + offset, data, n < room ? n : room);
  }
  if (offset + n > image.fileSize) image.fileSize = offset + n;
  return true;
}

bool CHistoryList::PutLink(mFile* f, Image& image, uint8_t slot, int which, uint8_t value) {
  return Put(f, image, SlotOffset(slot) + static_cast<uint32_t>(which), &value, 1);
}

// The head's four bytes follow the 8-byte file header: count in two bytes, then oldest and newest.
bool CHistoryList::PutHead(mFile* f, Image& image, uint16_t count, uint8_t oldest, uint8_t newest) {
  uint8_t head[4];
  SetLe16(head, count);
  head[2] = oldest;
  head[3] = newest;
  return Put(f, image, 8, head, 4);
}

// Walk reads count, oldest and newest from the members, so after a change these must be set before
// this is called. A chain that fails leaves order_ empty, not half filled.
void CHistoryList::Rebuild(Image& image) {
  if (!Walk(image, &order_)) order_.clear();
}

std::u16string CHistoryList::SlotName(const uint8_t* slot) const {
  uint32_t length = slot[layout_.lengthOffset];
  // The length byte comes from the file; limiting it keeps the reads below inside the slot.
  if (length > layout_.nameLimit) length = layout_.nameLimit;
  std::u16string name(length, u'\0');
  const uint8_t* p = slot + layout_.lengthOffset + 1;
  for (uint32_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(Le16(p + 2 * i));
  return name;
}

// `name` must already be cut by CutName, as its size is not checked here. A three-character name
// in the recent list returns 26 + 1 + 6 = 33, the number of bytes AddEntry then writes.
uint32_t CHistoryList::PutName(uint8_t* slot, const std::u16string& name) const {
  slot[layout_.lengthOffset] = static_cast<uint8_t>(name.size());
  uint8_t* p = slot + layout_.lengthOffset + 1;
  for (size_t i = 0; i < name.size(); ++i) SetLe16(p + 2 * i, name[i]);
  return layout_.lengthOffset + 1 + static_cast<uint32_t>(2 * name.size());
}

std::u16string CHistoryList::CutName(const char16_t* text) const {
  std::u16string name;
  for (size_t i = 0; text != nullptr && text[i] != 0 && i < layout_.nameLimit; ++i) name.push_back(text[i]);
  return name;
}

// Looks for the entry first, then takes one of three ways: a match that is already newest changes
// no links, an older match is relinked as the newest, and no match fills a new or reused slot. A
// match never runs `fill`, so the stored fields win over the caller's.
template <typename Find, typename Fill>
int CHistoryList::AddEntry(Find find, Fill fill) {
  Image image;
  mFile* f = OpenImage(true, &image);
  if (f == nullptr) return 0;
  FileGuard guard(f);
  std::vector<uint8_t> order;
  if (!Walk(image, &order)) {
    DebugPrint(u"{Zef} %s: the list's links do not hold together: nothing added\n", path_.c_str());
    return 0;
  }
  // The entries in slot order; position[n] is slot n's place in the order, or -1.
  int position[256];
  for (int& p : position) p = -1;
  for (size_t i = 0; i < order.size(); ++i) position[order[i]] = static_cast<int>(i);
  int found = -1;
  for (uint8_t n = 1; n <= layout_.slots && found < 0; ++n) {
    if (position[n] >= 0 && find(image.Slot(n))) found = position[n];
  }

  uint16_t count = this->count();
  uint8_t oldest = oldest_;
  uint8_t newest = newest_;
  if (found > 0) {
    // Unlink it, then link it as the newest; its fields stay as they are.
    const uint8_t slot = order[found];
    const uint8_t newer = order[found - 1];
    if (found == count - 1) {
      oldest = newer;
      if (!PutLink(f, image, newer, kLinkPrev, newer)) return 0;
    } else {
      const uint8_t older = order[found + 1];
      // Example: with the order 3, 1, 2 and a match in slot 1, slots 2 and 3 are joined to each
      // other here. Slot 1 is then put in front of slot 3, giving 1, 3, 2.
      if (!PutLink(f, image, older, kLinkNext, newer) || !PutLink(f, image, newer, kLinkPrev, older)) return 0;
    }
    if (!PutLink(f, image, slot, kLinkPrev, newest) || !PutLink(f, image, slot, kLinkNext, slot) ||
        !PutLink(f, image, newest, kLinkNext, slot)) {
      return 0;
    }
    newest = slot;
  } else if (found < 0) {
    uint8_t slot = 0;
    if (count == layout_.slots) {
      slot = oldest;  // full: the oldest entry's slot is reused
      oldest = order[count - 2];
    } else if (count == 0) {
      slot = 1;
      oldest = 1;
      ++count;
    } else {
      // Deleting leaves gaps, so the lowest slot missing from the chain is taken, not slot count +
      // 1.
      for (uint8_t n = 1; n <= layout_.slots && slot == 0; ++n) {
        if (position[n] < 0) slot = n;
      }
      ++count;
    }
    std::vector<uint8_t> bytes(layout_.slotSize, 0);
    bytes[kLinkOwn] = slot;
    // this->count() is still the count before the addition, as only the local `count` was raised.
    // A first entry therefore links to itself, and a later one links to the entry that was newest.
    bytes[kLinkPrev] = this->count() == 0 ? slot : newest;
    bytes[kLinkNext] = slot;
    const uint32_t used = fill(bytes.data());
    // The slot's contents are written and flushed before the former newest entry and the head are
    // made to point to it.
    if (!Put(f, image, SlotOffset(slot), bytes.data(), used) || !mFile::Flush(f)) return 0;
    if (this->count() != 0 && !PutLink(f, image, newest, kLinkNext, slot)) return 0;
    newest = slot;
  }
  if (!PutHead(f, image, count, oldest, newest)) return 0;
  // The members follow only once the file's head is written, and before Rebuild, which walks from
  // them.
  counter_ = count;
  oldest_ = oldest;
  newest_ = newest;
  Rebuild(image);
  return 1;
}

// Frees the slot by zeroing its own number, then closes the gap between its neighbours. The
// cursor's position is not adjusted, so after a deletion it can stand on a different entry or past
// the end.
int CHistoryList::Delete(int32_t position) {
  Image image;
  mFile* f = OpenImage(true, &image);
  if (f == nullptr) return 0;
  FileGuard guard(f);
  std::vector<uint8_t> order;
  if (!Walk(image, &order)) return 0;
  // The caller's order is refreshed even when the position turns out to be out of range.
  order_ = order;
  if (position < 0 || static_cast<size_t>(position) >= order.size()) return 0;
  const size_t p = static_cast<size_t>(position);
  const uint8_t slot = order[p];
  const uint16_t count = this->count();
  uint8_t oldest = oldest_;
  uint8_t newest = newest_;
  const uint8_t zero = 0;
  if (!Put(f, image, SlotOffset(slot), &zero, 1)) return 0;
  if (count == 1) {
    oldest = 0;
    newest = 0;
  } else if (p == 0) {
    // The next older entry becomes the newest and must name itself as next, or Walk would refuse
    // the chain.
    newest = order[1];
    if (!PutLink(f, image, newest, kLinkNext, newest)) return 0;
  } else if (p + 1 == count) {
    oldest = order[p - 1];
    if (!PutLink(f, image, oldest, kLinkPrev, oldest)) return 0;
  } else {
    const uint8_t older = order[p + 1];
    const uint8_t newer = order[p - 1];
    // Example: deleting position 1 of the order 4, 2, 7 sets slot 7's next to 4 and slot 4's
    // previous to 7.
    if (!PutLink(f, image, older, kLinkNext, newer) || !PutLink(f, image, newer, kLinkPrev, older)) return 0;
  }
  if (!PutHead(f, image, static_cast<uint16_t>(count - 1), oldest, newest)) return 0;
  counter_ = count - 1;
  oldest_ = oldest;
  newest_ = newest;
  Rebuild(image);
  return 1;
}

// Does not walk the chain, so it also works on a list whose links no longer agree. The head is
// written first: if freeing a slot fails afterwards, 0 is returned although the list is already
// empty.
int CHistoryList::Clear() {
  Image image;
  mFile* f = OpenImage(true, &image);
  if (f == nullptr) return 0;
  FileGuard guard(f);
  if (!PutHead(f, image, 0, 0, 0)) return 0;
  counter_ = 0;
  oldest_ = 0;
  newest_ = 0;
  order_.clear();
  const uint8_t zero = 0;
  for (uint8_t n = 1; n <= layout_.slots; ++n) {
    if (!Put(f, image, SlotOffset(n), &zero, 1)) return 0;
  }
  return 1;
}

int CHistoryList::First() {
  Image image;
  mFile* f = OpenImage(false, &image);
  // Cleared before the open is checked, so a file that cannot be opened leaves no old order for
  // Next or Prev to step through.
  order_.clear();
  if (f == nullptr) return 0;
  FileGuard guard(f);
  Rebuild(image);
  return cursor_.First(order_.size());
}

int CHistoryList::SetPosition(uint32_t position) {
  // The cursor takes a signed position; a larger value would turn negative in the cast.
  if (position > 0x7FFFFFFFu) return 0;
  return cursor_.Go(order_.size(), static_cast<int32_t>(position));
}

// order_ gives only the slot number. The contents are read from the file again on each call, and
// the own number is checked in case the slot was freed since the order was built.
bool CHistoryList::ReadCursorSlot(std::vector<uint8_t>* slot) {
  if (cursor_.position < 0 || static_cast<size_t>(cursor_.position) >= order_.size()) return false;
  const uint8_t n = order_[static_cast<size_t>(cursor_.position)];
  Image image;
  mFile* f = OpenImage(false, &image);
  if (f == nullptr) return false;
  mFile::Close(f);
  const uint8_t* s = image.Slot(n);
  if (s[kLinkOwn] != n) return false;  // changed behind the list's back
  slot->assign(s, s + layout_.slotSize);
  return true;
}

// ---------------------------------------------------------------- recent places

CRecentList::CRecentList() : CHistoryList(kRecentLayout) {}

// Null means either that memory ran out or that OpenFile could neither use nor create the file.
CRecentList* CRecentList::Open(const char16_t* path) {
  auto* list = new (std::nothrow) CRecentList;
  if (list != nullptr && !list->OpenFile(path)) {
    delete list;
    return nullptr;
  }
  return list;
}

// An entry is the same place when position, kind byte and cut name agree. Category and area codes
// are compared only when the caller's are not 0, and the phone number is not compared at all.
// Adding a known place with a new phone number thus moves it to the front with its old number.
int CRecentList::Add(const char16_t* phone, int32_t x, int32_t y, int32_t categoryCode, int32_t areaCode, int32_t kind,
                     const char16_t* name) {
  if (name == nullptr) return 0;
  // Cutting before the comparison lets a name longer than 34 characters match the entry it was
  // stored as.
  const std::u16string cut = CutName(name);
  const uint8_t kindByte = static_cast<uint8_t>(kind);
  const PhoneNumbers phoneNumbers = ParsePhoneText(phone);
  auto find = [&](const uint8_t* s) {
    return static_cast<int32_t>(Le32(s + 9)) == x && static_cast<int32_t>(Le32(s + 13)) == y && s[25] == kindByte &&
           (categoryCode == 0 || static_cast<int32_t>(Le32(s + 17)) == categoryCode) &&
           (areaCode == 0 || static_cast<int32_t>(Le32(s + 21)) == areaCode) && SlotName(s) == cut;
  };
  auto fill = [&](uint8_t* s) {
    SetLe16(s + 3, phoneNumbers.area);
    SetLe16(s + 5, phoneNumbers.exchange);
    SetLe16(s + 7, phoneNumbers.line);
    SetLe32(s + 9, static_cast<uint32_t>(x));
    SetLe32(s + 13, static_cast<uint32_t>(y));
    SetLe32(s + 17, static_cast<uint32_t>(categoryCode));
    SetLe32(s + 21, static_cast<uint32_t>(areaCode));
    s[25] = kindByte;
    return PutName(s, cut);
  };
  return AddEntry(find, fill);
}

int CRecentList::GetItem(PoiRecord* out) {
  std::vector<uint8_t> s;
  if (out == nullptr || !ReadCursorSlot(&s)) return 0;
  // The slot keeps up to 34 characters, but this field takes 31 and the terminator, so a long name
  // comes out shorter than it is stored.
  CopyField(out->name, 32, SlotName(s.data()));
  out->phoneArea = Le16(&s[3]);
  out->phoneExchange = Le16(&s[5]);
  out->phoneLine = Le16(&s[7]);
  out->x = static_cast<int32_t>(Le32(&s[9]));
  out->y = static_cast<int32_t>(Le32(&s[13]));
  out->categoryCode = static_cast<int32_t>(Le32(&s[17]));
  out->areaCode = static_cast<int32_t>(Le32(&s[21]));
  out->reserved[0] = s[25];
  return 1;
}

// ---------------------------------------------------------------- keywords

CInputHistory::CInputHistory() : CHistoryList(kInputLayout) {}

CInputHistory* CInputHistory::Open(const char16_t* path) {
  auto* list = new (std::nothrow) CInputHistory;
  if (list != nullptr && !list->OpenFile(path)) {
    delete list;
    return nullptr;
  }
  return list;
}

// Kind byte and cut keyword identify an entry. When a known keyword is added again, the block
// stored with it stays and the new one is ignored.
int CInputHistory::Add(int32_t kind, const uint8_t* block, const char16_t* keyword) {
  if (keyword == nullptr) return 0;
  // The keyword as the caller's buffer of 100 units holds it, a to z upper-cased.
  char16_t buffer[100] = {};
  for (size_t i = 0; i < 99 && keyword[i] != 0; ++i) {
    const char16_t c = keyword[i];
    buffer[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  const std::u16string cut = CutName(buffer);
  const uint8_t kindByte = static_cast<uint8_t>(kind);
  auto find = [&](const uint8_t* s) { return s[3] == kindByte && SlotName(s) == cut; };
  auto fill = [&](uint8_t* s) {
    s[3] = kindByte;
    // The block fills bytes 4 to 35, right up to the length byte at 36, so the caller must supply
    // 32 readable bytes. With a null block these bytes stay zero.
    if (block != nullptr) std::memcpy(s + 4, block, 32);
    return PutName(s, cut);
  };
  return AddEntry(find, fill);
}

int CInputHistory::GetItem(InputHistoryEntry* out) {
  std::vector<uint8_t> s;
  if (out == nullptr || !ReadCursorSlot(&s)) return 0;
  CopyField(out->keyword, kKeywordUnits, SlotName(s.data()));
  std::memcpy(out->block, &s[4], sizeof(out->block));
  out->kind = s[3];
  return 1;
}

// Reads the file afresh and also rebuilds order_, so the cursor afterwards runs over this newer
// order. An empty `typed` matches every entry, up to `max`.
int CInputHistory::Match(const char16_t* typed, char16_t (*out)[kKeywordUnits], int max) {
  if (typed == nullptr || out == nullptr || max <= 0) return 0;
  Image image;
  mFile* f = OpenImage(false, &image);
  if (f == nullptr) return 0;
  mFile::Close(f);
  Rebuild(image);
  size_t length = 0;
  while (typed[length] != 0) ++length;
  int matches = 0;
  for (size_t i = 0; i < order_.size() && matches < max; ++i) {
    const std::u16string keyword = SlotName(image.Slot(order_[i]));
    // The size is tested first, so a keyword shorter than the typed text is skipped.
    if (keyword.size() < length || keyword.compare(0, length, typed, length) != 0) continue;
    CopyField(out[matches], kKeywordUnits, keyword);
    ++matches;
  }
  return matches;
}

int MatchInputHistory(CInputHistory* list, const char16_t* typed, char16_t (*out)[31], int max) {
  return list != nullptr ? list->Match(typed, out, max) : 0;
}

// ---------------------------------------------------------------- third list

CPlaceList::CPlaceList() : CHistoryList(kPlaceLayout) {}

CPlaceList* CPlaceList::Open(const char16_t* path) {
  auto* list = new (std::nothrow) CPlaceList;
  if (list != nullptr && !list->OpenFile(path)) {
    delete list;
    return nullptr;
  }
  return list;
}

// The first three of the five values alone identify an entry. With the same three, a different
// name, kind or other value is not stored; the old entry just moves to the front. `values` must
// point to five numbers.
int CPlaceList::Add(const int32_t values[5], const char16_t* name, int32_t kind) {
  if (name == nullptr) return 0;
  const std::u16string cut = CutName(name);
  const uint8_t kindByte = static_cast<uint8_t>(kind);
  auto find = [&](const uint8_t* s) {
    for (int i = 0; i < 3; ++i) {
      if (static_cast<int32_t>(Le32(s + 4 + 4 * i)) != values[i]) return false;
    }
    return true;
  };
  auto fill = [&](uint8_t* s) {
    s[3] = kindByte;
    for (int i = 0; i < 5; ++i) SetLe32(s + 4 + 4 * i, static_cast<uint32_t>(values[i]));
    return PutName(s, cut);
  };
  return AddEntry(find, fill);
}

int CPlaceList::GetItem(PoiRecord* out) {
  std::vector<uint8_t> s;
  if (out == nullptr || !ReadCursorSlot(&s)) return 0;
  CopyField(out->name, 32, SlotName(s.data()));
  // The five values go to the five 32-bit fields from categoryCode to distance.
  std::memcpy(reinterpret_cast<uint8_t*>(out) + offsetof(PoiRecord, categoryCode), &s[4], 20);
  // The kind travels in the first byte of areaName, so a caller must not read that field as text
  // after this call.
  reinterpret_cast<uint8_t*>(out)[offsetof(PoiRecord, areaName)] = s[3];
  return 1;
}

}  // namespace zef
