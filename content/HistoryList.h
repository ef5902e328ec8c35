// The history lists: the recent places ("RecentData.bin"), the keywords the user typed
// ("InputHistory.bin") and a third list of places at a path the caller gives. All three
// are one design: a file of fixed-size slots linked into a most-recently-used order.
//
// File: the 8-byte DataFileHeader, then count (16 bits), oldest and newest slot numbers
// (one byte each, 0 when empty), then N slots of S bytes. Each slot begins with its own
// number (0 when free), the previous (older) and the next (newer) slot's number; the
// newest entry's next link and the oldest entry's previous link hold the slot itself.
// The order is walked from the newest along the previous links for count steps.
//
// A file whose head or chain does not hold together is recreated empty, as a file of
// another version is: nothing in it can be trusted to unlink the right slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/MemoStore.h"
#include "include/ZefRecords.h"
#include "search/DataFile.h"

namespace zef {

// What sets the three lists apart.
struct HistoryLayout {
  ObjectKind kind;
  uint32_t version;      // header word written on creation
  bool checkVersion;     // a file of another version is replaced
  uint8_t slots;         // N
  uint8_t slotSize;      // S
  uint8_t nameLimit;     // characters kept of a name or keyword
  uint8_t lengthOffset;  // offset of the name length byte in a slot; the name follows it
};

class CHistoryList : public DataFile {
 public:
  static constexpr uint32_t kHeadSize = 12;

  ~CHistoryList() override = default;

  // The list behind a handle of any of the three kinds, or null.
  static CHistoryList* FromAny(const void* handle);

  const HistoryLayout& layout() const { return layout_; }
  uint16_t count() const { return static_cast<uint16_t>(counter_); }
  uint8_t oldest() const { return oldest_; }
  uint8_t newest() const { return newest_; }
  const std::vector<uint8_t>& order() const { return order_; }

  // Cursor over the order built last.
  int First();
  int Next() { return cursor_.Next(order_.size()); }
  int Prev() { return cursor_.Prev(order_.size()); }
  int Last() { return cursor_.Last(order_.size()); }
  int SetPosition(uint32_t position);

  // Removes the entry at a position of the newest-first order; 0 when none is there
  // or the file cannot be changed.
  int Delete(int32_t position);
  // Empties the list; 0 when the file cannot be opened.
  int Clear();

  void Load() override;

 protected:
  explicit CHistoryList(const HistoryLayout& layout);

  // Opens the file at `path`, recreating it when missing, of another version or broken.
  bool OpenFile(const char16_t* path);

  // The file's bytes up to the end of the last slot (zero past the file's end).
  struct Image {
    std::vector<uint8_t> bytes;
    uint8_t* Slot(uint8_t n) { return bytes.data() + kHeadSize + static_cast<size_t>(n - 1) * slotSize; }
    uint32_t fileSize = 0;
    uint32_t slotSize = 0;
  };
  // Opens the file (read-only or for writing) and reads its image; null on failure.
  mFile* OpenImage(bool writable, Image* image);
  // Walks the chain of the in-memory head through the image into `order`; false when
  // it does not hold together.
  bool Walk(Image& image, std::vector<uint8_t>* order) const;
  // Writes `n` bytes at a file offset and mirrors them in the image.
  static bool Put(mFile* f, Image& image, uint32_t offset, const void* data, uint32_t n);
  bool PutLink(mFile* f, Image& image, uint8_t slot, int which, uint8_t value);
  bool PutHead(mFile* f, Image& image, uint16_t count, uint8_t oldest, uint8_t newest);
  uint32_t SlotOffset(uint8_t n) const { return kHeadSize + static_cast<uint32_t>(n - 1) * layout_.slotSize; }

  // Adds or moves an entry. `find` answers whether a slot in use holds the entry;
  // `fill` writes the fields of a new slot after its three link bytes and returns the
  // number of bytes of the slot to write (links included).
  template <typename Find, typename Fill>
  int AddEntry(Find find, Fill fill);

  // The slot at the cursor, read into `slot` (S bytes); false when the cursor holds no
  // entry or the file cannot be read.
  bool ReadCursorSlot(std::vector<uint8_t>* slot);
  // The name or keyword of a slot, cut to the list's limit.
  std::u16string SlotName(const uint8_t* slot) const;
  // Stores a name or keyword into a slot buffer after its length byte; returns the
  // slot bytes in use.
  uint32_t PutName(uint8_t* slot, const std::u16string& name) const;
  // A text cut to the list's limit.
  std::u16string CutName(const char16_t* text) const;

  void Rebuild(Image& image);

  HistoryLayout layout_;
  std::u16string path_;
  uint8_t oldest_ = 0;
  uint8_t newest_ = 0;
  std::vector<uint8_t> order_;
  ListCursor cursor_;
  bool headLoaded_ = false;
};

// The recent places. Entries are handed out as PoiRecord fields.
class CRecentList : public CHistoryList {
 public:
  static CRecentList* Open(const char16_t* path);
  static CRecentList* Of(const void* handle) { return ObjectOf<CRecentList>(handle, ObjectKind::RecentList); }

  int Add(const char16_t* phone, int32_t x, int32_t y, int32_t categoryCode, int32_t areaCode, int32_t kind,
          const char16_t* name);
  int GetItem(PoiRecord* out);

 private:
  CRecentList();
};

// The keywords the user typed, upper-cased.
class CInputHistory : public CHistoryList {
 public:
  static constexpr int kKeywordUnits = 31;  // an output element: 30 characters and the terminator

  static CInputHistory* Open(const char16_t* path);
  static CInputHistory* Of(const void* handle) { return ObjectOf<CInputHistory>(handle, ObjectKind::InputHistory); }

  // The keyword is upper-cased (a to z) before it is stored or compared.
  int Add(int32_t kind, const uint8_t* block, const char16_t* keyword);
  int GetItem(InputHistoryEntry* out);
  // Every stored keyword that begins with `typed`, newest first, into out[0..max-1].
  int Match(const char16_t* typed, char16_t (*out)[kKeywordUnits], int max);

 private:
  CInputHistory();
};

// The third list of places.
class CPlaceList : public CHistoryList {
 public:
  static CPlaceList* Open(const char16_t* path);
  static CPlaceList* Of(const void* handle) { return ObjectOf<CPlaceList>(handle, ObjectKind::PlaceList); }

  int Add(const int32_t values[5], const char16_t* name, int32_t kind);
  int GetItem(PoiRecord* out);

 private:
  CPlaceList();
};

// The recent list's phone text as its three numbers: "02-345-6789" gives area 2,
// exchange 345 with 2 (its digits - 1) in the top two bits, line 6789. A part that
// does not fit its field is 0.
struct PhoneNumbers {
  uint16_t area = 0;
  uint16_t exchange = 0;
  uint16_t line = 0;
};
PhoneNumbers ParsePhoneText(const char16_t* text);

// The history step of keyword completion: copies every keyword of the list that
// begins with `typed` (code units compared exactly; the caller upper-cases), newest
// first, into consecutive elements of `out`, at most `max` of them. Returns how many
// were copied; 0 for a null list, text or output.
int MatchInputHistory(CInputHistory* list, const char16_t* typed, char16_t (*out)[31], int max);

}  // namespace zef
