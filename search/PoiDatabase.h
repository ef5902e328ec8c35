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
#include <string>
#include <vector>

#include "include/module_interface.h"
#include "include/zef_records.h"
#include "search/DataFile.h"
#include "search/PoiFormat.h"

namespace zef {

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
