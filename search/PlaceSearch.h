// Keyword completion of the place search: the input history's entries beginning with
// the typed text, then the category names beginning with it.
#pragma once
#include <cstdint>

#include "include/ZefApi.h"

namespace zef {

class PoiDatabase;

// Copies the keyword (at most 99 characters), upper-cases it, and fills `out` (slots of
// 31 units, each text cut to 30 and terminated) with the history's matches in list
// order, then the category names not already there, at most `maximum` in all. Either
// object may be null. Returns the number of texts.
int32_t CompleteFromHistoryAndCategories(PoiDatabase* db, ZefHistoryList* history, const char16_t* keyword,
                                         int32_t maximum, char16_t* out);

}  // namespace zef
