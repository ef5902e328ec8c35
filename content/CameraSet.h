// CCameraSet: the user camera files (".ucf") of one folder, each a CCameraFile, in the
// order they were opened; and CameraList, the result of every list operation of the
// set, with its cursor.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/CameraFile.h"
#include "content/MemoStore.h"
#include "include/ZefApi.h"
#include "search/ZefObject.h"

namespace zef {

class CameraList : public ZefObject {
 public:
  CameraList() : ZefObject(ObjectKind::CameraList) {}

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // A copy of the record at the cursor with its own copy of the data (delete[]).
  int GetItem(CameraRecord* out) const;
  int Next() { return cursor_.Next(items_.size()); }
  int Previous() { return cursor_.Prev(items_.size()); }

  std::vector<CameraEntry>& items() { return items_; }
  // Order 1: by name; 2: by record id; anything else keeps the order as built.
  void Sort(int32_t order);
  void SortByDistance();

 private:
  std::vector<CameraEntry> items_;
  ListCursor cursor_;
};

class CCameraSet : public ZefObject {
 public:
  static constexpr size_t kMaxFolder = 259;  // characters

  // The set over the camera files of `folder`; null when no file could be opened or
  // created there.
  static CCameraSet* Open(const char16_t* folder);
  ~CCameraSet() override;

  int AddFile(const char16_t* name);
  int DeleteFile(const char16_t* name);
  int RenameFile(const char16_t* oldName, const char16_t* newName);
  CCameraFile* Find(const char16_t* name) const;

  int32_t FileCount() const { return static_cast<int32_t>(files_.size()); }
  // Copies the short name of file `index` (at most 31 characters and the terminator).
  int FileName(int32_t index, char16_t* out) const;

  CameraList* ListAll(int32_t order) const;
  CameraList* ListByKind(int32_t kind, int32_t order) const;
  CameraList* FindByName(const char16_t* keyword, int32_t order, int32_t kind) const;
  CameraList* ListOfFile(const char16_t* name, int32_t order) const;
  CameraList* FindAround(int32_t x, int32_t y, int32_t radius, int32_t filter) const;
  CameraList* FindInRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

  // A name a caller gives for a file: 1 to 31 characters, none of them a separator,
  // ':' or a control character, and no "..".
  static bool IsFileNameAllowed(const char16_t* name);

 private:
  CCameraSet() : ZefObject(ObjectKind::CameraSet) {}
  std::u16string PathOf(const std::u16string& fileName) const;
  // Opens (or creates) a file and appends it to the set; false when it cannot be opened.
  bool OpenFile(const std::u16string& fileName, const std::u16string& shortName);
  template <typename Keep>
  CameraList* Collect(Keep&& keep) const;

  std::u16string folder_;
  std::vector<std::unique_ptr<CCameraFile>> files_;
};

inline CCameraSet* CameraSetOf(const void* handle) { return ObjectOf<CCameraSet>(handle, ObjectKind::CameraSet); }
inline CameraList* CameraListOf(const void* handle) { return ObjectOf<CameraList>(handle, ObjectKind::CameraList); }

}  // namespace zef
