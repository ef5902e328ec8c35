// DataFile: the base of every file-backed object of the module (databases, history
// lists, camera files). It owns a primary and a secondary mFile and the two header
// words read by the subclass's Load.
#pragma once
#include <cstdint>

#include "base/mFile.h"
#include "search/WideString.h"
#include "search/ZefObject.h"

namespace zef {

// The first 8 bytes of a data file: version, then the date as the number YYMMDD.
#pragma pack(push, 1)
struct DataFileHeader {
  uint32_t version;
  uint32_t date;
};
#pragma pack(pop)
static_assert(sizeof(DataFileHeader) == 8);

constexpr uint32_t kDataFileVersion = 0x10000;

class DataFile : public ZefObject {
 public:
  explicit DataFile(ObjectKind kind);
  ~DataFile() override;

  DataFile* AsDataFile() override { return this; }

  // Virtual operations in table order. The open operations take the path by value
  // and free it before returning; an empty path fails at once, touching nothing.
  virtual int Open(WideString path);
  virtual int OpenWritable(WideString path, int readOnly, int load);
  virtual int OpenSecondary(WideString path);
  virtual void Reset();
  virtual void Load() = 0;
  virtual int32_t GetValue() const { return value_; }
  virtual int32_t GetCounter() const { return counter_; }
  virtual void ClearDirty() { needsReset_ = 0; }
  virtual uint32_t GetVersion() const { return version_; }
  virtual uint32_t GetDate() const { return date_; }
  virtual int WriteHeader();

  bool isOpen() const { return isOpen_ != 0; }
  bool needsReset() const { return needsReset_ != 0; }
  mFile* primary() const { return primary_; }
  mFile* secondary() const { return secondary_; }

  // The local date as YYMMDD (for example 91130 for 30 November 2009).
  static uint32_t DateNumber(int year, int month, int day);
  // The clock behind WriteHeader; tests replace it. Returns seconds since 1970 UTC.
  using Clock = int64_t (*)();
  static void SetClock(Clock clock);

 protected:
  int32_t value_ = 0;
  int32_t counter_ = 0;
  uint8_t isOpen_ = 0;
  uint8_t needsReset_ = 1;
  mFile* primary_ = nullptr;
  mFile* secondary_ = nullptr;
  uint32_t readState_[2] = {0, 0};
  uint32_t version_ = 0;
  uint32_t date_ = 0;
  uint32_t versionConstant_ = kDataFileVersion;
};

}  // namespace zef
