// AddressDatabase: the administrative address database "Korea.vad" (layout in
// search/AddressFormat.h), opened read only. Load keeps the header and the text key
// table in memory; the browse lists, the text records, the indexes and the search
// records are read from the file when used. In memory besides: the current level's
// list with its group table, the selection, and the search hits.
//
// Browsing: EnterItem at level 0 loads the level-1 list; SelectGroup picks all items
// (0) or one initial-consonant group; the cursor walks the selection; EnterItem and
// LeaveLevel move down and up. Searching (the character index, the byte index) fills
// the hit list, which the same cursor walks.
//
// Nothing in the file is trusted: offsets and counts are checked against the file's
// size (in 64 bits) before anything is read or allocated; a key table that does not
// fit is taken as absent.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "include/ZefRecords.h"
#include "search/AddressFormat.h"
#include "search/CharacterIndex.h"
#include "search/DataFile.h"

namespace zef {

class AddressDatabase : public DataFile {
 public:
  AddressDatabase();
  ~AddressDatabase() override;

  // Opens the file read only and loads it; null when it cannot be opened or its header
  // cannot be read (the half-built object is destroyed).
  static AddressDatabase* Open(const char16_t* path);

  void Load() override;

  // ---- browsing
  void ResetBrowser();
  int32_t EnterItem(int32_t index);
  int32_t FindItemById(int32_t id);
  int32_t LeaveLevel();
  int32_t level() const { return level_; }
  int32_t ItemCount() const { return static_cast<uint16_t>(selectionCount_); }
  int32_t GetItem(AddressItem* out) const;
  int32_t GetText(AddressText* out, uint32_t value, int32_t mode) const;
  uint32_t PathCode() const;
  void SelectGroup(int32_t group);
  const AddressGroupTable* GroupTable() const { return level_ > 0 ? &groupTable_ : nullptr; }

  // ---- the cursor over the selection (group mode) or the hits (hit mode)
  int32_t Next();
  int32_t Previous();
  int32_t First();
  int32_t Last();
  int32_t MoveTo(int32_t index);

  // ---- searches
  int32_t SearchPrefix(const char16_t* keyword);
  int32_t Search(const char16_t* keyword, int32_t mode);
  int32_t SearchNamePrefix(const char* keyword);
  int32_t SearchByName(const char* keyword);
  int32_t GetHit(AddressHit* out) const;

 private:
  struct Item {
    uint16_t id = 0;
    std::u16string name;
    char16_t shortName[2] = {0, 0};
    bool hasChildren = false;
    uint32_t childOffset = 0;
    uint8_t childCount = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
  };
  struct Record {
    address::RecordHead head{};
    std::u16string name;
    std::u16string text;
  };
  struct ByteEntry {
    uint8_t key = 0;
    uint32_t a = 0, b = 0, c = 0;
  };

  // Reads `size` bytes at `offset`; false (nothing read) when the range is not inside
  // the file.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t size) const;
  // Reads the list of `count` items at `offset` for `level` (1 to 4).
  bool ReadList(int level, uint32_t offset, uint32_t count, std::vector<Item>* out) const;
  // Parses one item of `level` from bytes[*at ..]; false when it runs past the end.
  static bool ParseItem(int level, const std::vector<uint8_t>& bytes, size_t* at, Item* out);
  void BuildGroupTable();
  void ClearSelection();
  void StartHits();
  int32_t CursorBound() const;
  void MoveCursor(int32_t position);

  CharacterIndex characterIndex() const;
  // Reads a run of `count` search records at H4 + `offset`, calling `use` for each;
  // stops at the first record that does not lie inside the file, or when `budget`
  // (decremented per record) is spent.
  template <typename Use>
  void ReadRun(uint64_t offset, uint32_t count, uint64_t* budget, Use use) const;
  bool ReadRecord(uint64_t offset, Record* out) const;
  bool ReadByteTable(bool root, uint32_t offset, uint32_t count, std::vector<ByteEntry>* out) const;
  void AddHit(const Record& record, uint32_t id, uint32_t areaCode, bool withText);
  bool HasHit(uint32_t id) const;

  address::Header header_{};
  bool headerRead_ = false;
  uint64_t fileSize_ = 0;
  std::vector<uint32_t> keys_;

  int32_t level_ = 0;
  std::array<uint32_t, 5> listOffset_{};
  std::array<uint32_t, 5> listCount_{};
  std::array<uint8_t, 5> pathBytes_{};
  std::array<uint16_t, 4> codeParts_{};
  std::vector<Item> items_;
  AddressGroupTable groupTable_{};

  // The selection: {first, count} of the current list, its item indices, the position
  // in them; group mode until a search switches to the hits.
  int32_t selectionFirst_ = 0;
  int32_t selectionCount_ = 0;
  std::vector<uint16_t> selection_;
  int32_t position_ = 0;
  uint16_t cursor_ = 0;
  bool groupMode_ = true;

  std::vector<AddressHit> hits_;
  std::unordered_set<uint32_t> hitIds_;
};

}  // namespace zef
