/*
 * Opens, replaces and closes the two files of a data object and stamps its header. Both files
 * share isOpen_, which therefore tells the outcome of the latest open attempt, whichever file it
 * was for. WriteHeader dates the header through a process-wide clock that SetClock can swap.
 */
#include "search/DataFile.h"

#include <atomic>
#include <ctime>

namespace zef {
namespace {

int64_t SystemClock() { return static_cast<int64_t>(std::time(nullptr)); }
// Atomic, so one thread may replace the clock while another writes a header.
std::atomic<DataFile::Clock> g_clock{&SystemClock};

void CloseFile(mFile*& f) {
  mFile::Close(f);
  f = nullptr;
}

}  // namespace

DataFile::DataFile(ObjectKind kind) : ZefObject(kind) {}

DataFile::~DataFile() {
  CloseFile(primary_);
  CloseFile(secondary_);
}

int DataFile::Open(WideString path) { return OpenWritable(std::move(path), 0, 0); }

int DataFile::OpenWritable(WideString path, int readOnly, int load) {
  if (path.length() == 0) {
    isOpen_ = 0;
    return 0;
  }
  // The previous file is given up before the new one is tried, so a failed open leaves no primary
  // file.
  CloseFile(primary_);
  primary_ = mFile::Open(path.c_str(), readOnly ? static_cast<uint32_t>(MFILE_READ_ONLY) : 0u);
  path.Free();
  isOpen_ = primary_ != nullptr ? 1 : 0;
  if (!isOpen_) return 0;
  if (load) Load();
  return 1;
}

int DataFile::OpenSecondary(WideString path) {
  if (path.length() == 0) {
    isOpen_ = 0;
    return 0;
  }
  CloseFile(secondary_);
  secondary_ = mFile::Open(path.c_str(), MFILE_READ_ONLY);
  path.Free();
  isOpen_ = secondary_ != nullptr ? 1 : 0;
  return isOpen_;
}

void DataFile::Reset() {
  needsReset_ = 1;
  counter_ = 0;
  readState_[0] = 0;
  readState_[1] = 0;
}

uint32_t DataFile::DateNumber(int year, int month, int day) {
  // Leading zeros vanish in the number: 5 January 2000 gives 105.
  return static_cast<uint32_t>((year % 100) * 10000 + month * 100 + day);
}

void DataFile::SetClock(Clock clock) { g_clock.store(clock != nullptr ? clock : &SystemClock); }

int DataFile::WriteHeader() {
  if (primary_ == nullptr) return 0;
  time_t now = static_cast<time_t>(g_clock.load()());
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return 0;
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  DataFileHeader header{versionConstant_, DateNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)};
  if (!mFile::Seek(primary_, 0)) return 0;
  return mFile::Write(primary_, &header, sizeof(header)) == sizeof(header) ? 1 : 0;
}

}  // namespace zef
