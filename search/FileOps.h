// What the stores need beyond mFile: a guard that closes a file, and cutting a file
// back to a size, which asks the platform's fault hook before the system step, like
// mFile does. (Replacing a file by a finished work file is the platform's
// ceplat::ReplaceFile.)
#pragma once
#include <cstdint>

#include "base/mFile.h"

namespace zef {

// Closes an mFile when it goes out of scope.
class FileGuard {
 public:
  explicit FileGuard(mFile* f = nullptr) : f_(f) {}
  ~FileGuard() { mFile::Close(f_); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  mFile* get() const { return f_; }
  void reset(mFile* f = nullptr) {
    mFile::Close(f_);
    f_ = f;
  }
  mFile* release() {
    mFile* f = f_;
    f_ = nullptr;
    return f;
  }

 private:
  mFile* f_;
};

// Cuts an open plain file back to `size` bytes and syncs it.
bool TruncateFile(mFile* file, uint32_t size);

}  // namespace zef
