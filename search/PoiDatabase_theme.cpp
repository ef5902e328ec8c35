// The area lookup of the theme place files: a place's area code turned into area leaf
// ids in a list of the caller's, without touching the database's area filter.
#include "search/PoiDatabase.h"

namespace zef {

void PoiDatabase::AreaLeavesOf(int32_t areaCode, std::vector<uint16_t>* list, size_t maximum) const {
  list->clear();
  uint32_t first = 0, count = 0;
  if (!LeavesOf(areaCode, &first, &count)) return;
  for (uint32_t i = 0; i < count && list->size() < maximum; ++i) {
    poi::AreaLeaf leaf;
    if (!ReadLeaf(first + i, &leaf)) break;
    list->push_back(leaf.id);
  }
}

}  // namespace zef
