// A small virtual-memory interface (reserve, commit, decommit, release) over mmap,
// and an allocation fault hook for tests of code that must survive exhausted memory.
#pragma once
#include "ceplat/Types.h"

enum : DWORD {
  MEM_COMMIT = 0x1000,
  MEM_RESERVE = 0x2000,
  MEM_DECOMMIT = 0x4000,
  MEM_RELEASE = 0x8000,
};
enum : DWORD { PAGE_NOACCESS = 0x01, PAGE_READWRITE = 0x04 };

// MEM_RESERVE with a null address reserves a no-access range; MEM_COMMIT makes pages
// of a reserved range read-write (zeroed); both together reserve and commit. Null on
// failure with the last error ERROR_NOT_ENOUGH_MEMORY or ERROR_INVALID_PARAMETER.
CEPLAT_API void* VirtualAlloc(void* address, size_t size, DWORD type, DWORD protect);
// MEM_DECOMMIT returns pages of a range to no-access; MEM_RELEASE (size 0) frees a
// whole range made by VirtualAlloc.
CEPLAT_API BOOL VirtualFree(void* address, size_t size, DWORD type);

namespace ceplat {

// Test hook asked before an allocation that the caller can survive failing; false
// makes that allocation fail.
using AllocFaultHook = bool (*)(size_t size, void* context);
CEPLAT_API void SetAllocFaultHook(AllocFaultHook hook, void* context);
CEPLAT_API bool AllocAllowed(size_t size);

}  // namespace ceplat
