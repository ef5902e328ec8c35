// Fault injection for tests of stores that must survive failing file operations.
// The file layer (mFile and the atomic replace) asks FileStepAllowed before each
// platform step; a test hook can make that step fail or end the process there.
#pragma once
#include "ceplat/Types.h"

namespace ceplat {

enum class FileStep { Open, Read, Write, Seek, Sync, Rename, Truncate };

// Returns false when the step must fail (the caller then fails as if the system
// call had failed, with ERROR_WRITE_FAULT / ERROR_READ_FAULT as last error).
using FileFaultHook = bool (*)(FileStep step, void* context);
CEPLAT_API void SetFileFaultHook(FileFaultHook hook, void* context);
CEPLAT_API bool FileStepAllowed(FileStep step);

}  // namespace ceplat
