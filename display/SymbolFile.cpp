// Symbol files (".brs"): the search of a symbol file's sorted index.
#include "display/SymbolFile.h"

bool SymbolIndexLookup(const SymbolIndexEntry* index, uint32_t count, uint32_t id, uint32_t* size, uint32_t* offset) {
  if (!index || count == 0) return false;
  // Signed bounds let hi reach -1 when mid is 0; lo <= hi is tested before indexing.
  int64_t lo = 0, hi = static_cast<int64_t>(count) - 1;
  // An id outside the remaining range ends the search early: 5 in {2,4,8} stops once lo reaches 8.
  while (lo <= hi && id >= index[lo].id && index[hi].id >= id && index[hi].id >= index[lo].id) {
    const int64_t mid = (lo + hi) / 2;
    if (index[mid].id == id) {
      if (size) *size = index[mid].size;
      if (offset) *offset = index[mid].offset;
      return true;
    }
    if (index[mid].id < id) lo = mid + 1;
    else hi = mid - 1;
  }
  return false;
}
