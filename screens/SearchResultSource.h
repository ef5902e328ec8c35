// What a search result screen offers the map screen, which shows its results as markers
// and lets the user browse them with the result bar. The result screen (id 2) derives
// from it; the map screen finds it on the stack by its id at each use and walks the
// search module's result lists through the cursor below. The fields and the module's
// results stay valid while the result screen is on the stack.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"
#include "ui/OpenRequests.h"
#include "ui/Screen.h"

class SearchResultSource : public CScreen {
 public:
  // Search types the map screen browses: places by keyword and other users' posts.
  static constexpr int32_t kKeywordSearch = 5;
  static constexpr int32_t kPostSearch = 81;  // the kind letter 'Q'
  // The server post list of a post search.
  static constexpr int32_t kPostList = 1;

  // Type of the search that made the results (5, 1, 2 or 81).
  int32_t searchType = 0;
  // Result kind as the search module reports it (1 local name, 5 local keyword, 17 and
  // above online; 81 posts): the POI cursor's list.
  int32_t resultKind = 0;
  // Results loaded in the search module.
  int32_t loadedCount = 0;
  // Where the search was made from.
  MapPoint searchCentre{0, 0};
  // The search module and the lists that hold the results; set by the deriving screen.
  ZefClient zef;
  ZefPoiDb* poiDb = nullptr;
  ZefMemoStore* memoStore = nullptr;

  // True when the map screen shows these results as markers and browses them.
  bool Browsable() const { return searchType == kKeywordSearch || searchType == kPostSearch; }
  bool IsPostSearch() const { return searchType == kPostSearch; }

  // The module's one cursor over the results: 1 when it moved or was set, 0 when the
  // list is empty, the move would leave it or the lists are missing.
  int32_t FirstResult() const {
    if (!Ready()) return 0;
    return IsPostSearch() ? zef.ServerMemoListFirst(memoStore, kPostList) : zef.FirstPoiResult(poiDb, resultKind);
  }
  int32_t LastResult() const {
    if (!Ready()) return 0;
    return IsPostSearch() ? zef.ServerMemoListLast(memoStore, kPostList) : zef.LastPoiResult(poiDb, resultKind);
  }
  int32_t NextResult() const {
    if (!Ready()) return 0;
    return IsPostSearch() ? zef.ServerMemoListNext(memoStore, kPostList) : zef.NextPoiResult(poiDb, resultKind);
  }
  int32_t PreviousResult() const {
    if (!Ready()) return 0;
    return IsPostSearch() ? zef.ServerMemoListPrev(memoStore, kPostList) : zef.PreviousPoiResult(poiDb, resultKind);
  }
  int32_t MoveToResult(int32_t index) const {
    if (!Ready()) return 0;
    return IsPostSearch() ? zef.ServerMemoListGo(memoStore, index, kPostList)
                          : zef.MoveToPoiResult(poiDb, index, resultKind);
  }
  // The place result under the cursor (the caller presets the record); 1 when read.
  int32_t GetPlaceResult(PoiRecord* out) const {
    return zef && poiDb && out ? zef.GetPoiResult(poiDb, out, resultKind) : 0;
  }
  // The post result under the cursor; 1 when read.
  int32_t GetPostResult(MemoSummary* out) const {
    return zef && memoStore && out ? zef.GetServerMemoListItem(memoStore, out, kPostList) : 0;
  }

  // Frees the records held as values of the list's rows, resets its items and the
  // page's scroll (also used by the map screen when the user leaves the results).
  virtual void FreeListItems() = 0;

 private:
  bool Ready() const { return zef && (IsPostSearch() ? memoStore != nullptr : poiDb != nullptr); }
};
