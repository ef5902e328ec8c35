// CCameraFile: one user camera file (".ucf") of a camera set. The file stays open
// between operations; its live records are held in memory, each with the grid cell of
// its position, for the set's lists.
//
// Adding appends the record at the end of the data and then writes the head, so an
// interrupted add leaves the file as it was (bytes past the end of the data are never
// read). Deletions and changes are queued and reach the file only by Save. Save,
// Compact and the conversion of older files build the whole new file in a work file
// ("<file>_tmp") beside it and replace the file in one atomic step: a failure at any
// point leaves the old file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/CameraFormat.h"
#include "include/ZefRecords.h"
#include "search/DataFile.h"

namespace zef {

// A live record in memory. `record.data` stays null: the bytes are in `data`. `slot`
// is the record's place among all records of the file, deleted ones included: queued
// work names records by it, since a damaged file may give two records one id.
struct CameraEntry {
  uint32_t slot = 0;
  uint16_t cell = 0;
  CameraRecord record{};
  std::vector<uint8_t> data;
};

// The values of a new or changed record as the caller gives them.
struct CameraValues {
  const char16_t* name = nullptr;
  const char16_t* text = nullptr;
  uint8_t kind = 0;
  uint8_t second = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t dataSize = 0;
  const void* data = nullptr;
};

class CCameraFile : public DataFile {
 public:
  // Opens the file at `path` (a device path), creating it with an empty head when it
  // does not exist. A file whose head is damaged is moved aside as "<file>.bad" and
  // replaced by an empty one; a file of the older version is converted. Null when the
  // file cannot be opened, read, created or converted.
  static std::unique_ptr<CCameraFile> Open(const std::u16string& path, const std::u16string& shortName);
  ~CCameraFile() override;

  void Load() override;

  // 1 when appended; 0 when the file holds 1000 records, the position has no grid
  // cell, a text is too long or a file step fails (the file is then as it was).
  int Add(const CameraValues& values);
  // Queue the deletion or the change of a record and show it in memory; 0 when no
  // live record has the id (or, for a change, the values cannot be stored).
  int Delete(uint32_t id);
  int Update(uint32_t id, const CameraValues& values);
  // Writes the queued deletions and changes; 0 keeps the old file and the queues.
  int Save();
  // Removes the deleted records and numbers the others from 1; 0 keeps the old file.
  int Compact();

  // Moves the file to `newPath`; 1 when moved and reopened, 0 when it could not be
  // moved (nothing changed), -1 when it was moved but cannot be opened again.
  int Rename(const std::u16string& newPath, const std::u16string& newShortName);
  // Deletes the file; false (file kept and open) when it cannot be deleted.
  bool Remove();

  const std::u16string& shortName() const { return shortName_; }
  const std::u16string& path() const { return path_; }
  const std::vector<CameraEntry>& entries() const { return entries_; }
  uint32_t endOfData() const { return endOfData_; }
  uint32_t deletedBytes() const { return deletedBytes_; }
  uint32_t count() const { return static_cast<uint32_t>(counter_); }
  uint32_t lastId() const { return lastId_; }

 private:
  // A queued change: the whole new record (names and texts as given, up to 255).
  struct Change {
    uint32_t slot = 0;
    std::u16string name;
    std::u16string text;
    uint8_t kind = 0;
    uint8_t second = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::vector<uint8_t> data;
  };

  CCameraFile(const std::u16string& path, const std::u16string& shortName);

  std::u16string TempPath() const { return path_ + u"_tmp"; }
  // The open file, opened again when an earlier reopen failed.
  mFile* Handle();
  bool LoadFile();
  bool ReadImage(std::vector<uint8_t>* image, uint32_t end);
  // Writes `image` (head included) to the work file and replaces the file by it. With
  // `stampDate` the head's version and date are written as a new file's are.
  bool ReplaceWith(std::vector<uint8_t>* image, bool stampDate);
  bool CreateEmpty();
  bool MoveAside();
  bool Convert(const std::vector<uint8_t>& image);
  CameraEntry* Find(uint32_t id, size_t* position = nullptr);

  std::u16string shortName_;
  std::u16string path_;
  uint32_t endOfData_ = kCameraHeadSize;
  uint32_t deletedBytes_ = 0;
  uint32_t lastId_ = 0;
  std::vector<Change> changes_;
  std::vector<uint32_t> deletions_;  // slots
  uint32_t records_ = 0;             // records in the file, deleted ones included
  std::vector<CameraEntry> entries_;
  bool loaded_ = false;
};

}  // namespace zef
