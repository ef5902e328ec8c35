/*
 * Shortens an open, unmapped file with ftruncate and counts as successful only if the flush that
 * follows succeeds too.
 */
#include "search/FileOps.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "ceplat/Fault.h"
#include "ceplat/FileIo.h"

namespace zef {

bool TruncateFile(mFile* file, uint32_t size) {
  if (file == nullptr || file->mapping != 0) return false;
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Truncate)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (::ftruncate(file->file, static_cast<off_t>(size)) != 0) {
    // errno is translated at once, before another call can overwrite it.
    SetLastError(ceplat::ErrorFromErrno(errno));
    return false;
  }
  return mFile::Flush(file) != 0;
}

}  // namespace zef
