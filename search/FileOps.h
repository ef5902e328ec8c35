// A file step the stores need beyond mFile: cutting a file back to a size. It asks
// the platform's fault hook before the system step, like mFile does. (Replacing a
// file by a finished work file is the platform's ceplat::ReplaceFile.)
#pragma once
#include <cstdint>

#include "base/mFile.h"

namespace zef {

// Cuts an open plain file back to `size` bytes and syncs it.
bool TruncateFile(mFile* file, uint32_t size);

}  // namespace zef
