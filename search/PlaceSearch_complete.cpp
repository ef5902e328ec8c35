/*
 * Merges two sources of keyword completions into one caller-supplied array, the count from the
 * history serving as the position where the dictionary names continue.
 */
#include <algorithm>
#include <string>

#include "content/HistoryList.h"
#include "search/PlaceSearch.h"
#include "search/PoiDatabase.h"

namespace zef {

int32_t CompleteFromHistoryAndCategories(PoiDatabase* db, ZefHistoryList* history, const char16_t* keyword,
                                         int32_t maximum, char16_t* out) {
  constexpr size_t kKeywordUnits = 100;
  if (keyword == nullptr || out == nullptr || maximum <= 0) return 0;
  char16_t typed[kKeywordUnits] = {};
  // Only a to z are folded; the loop stops at 99 units, so the zeroed last one always terminates
  // the text.
  for (size_t i = 0; i + 1 < kKeywordUnits && keyword[i] != 0; ++i)
    typed[i] = keyword[i] >= u'a' && keyword[i] <= u'z' ? static_cast<char16_t>(keyword[i] - u'a' + u'A') : keyword[i];
  int32_t held = 0;
  if (CInputHistory* list = CInputHistory::Of(history)) {
    held = MatchInputHistory(list, typed, reinterpret_cast<char16_t(*)[31]>(out), maximum);
    // The count becomes a slot position next, so it must stay within the array.
    held = std::clamp(held, 0, maximum);
  }
  if (db != nullptr) held = db->CompleteFromDictionary(typed, held, maximum, out);
  return held;
}

}  // namespace zef
