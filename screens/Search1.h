// The search results (screen 2, page "Search1"): the keyword of the search entry screen
// searched in one of four types chosen by tabs (places by keyword, places by name in
// two match modes, other users' posts on the server), listed in pages of 30 behind a
// sliding window of list rows over the search module's results. Place keyword results
// sort by distance or name; a last row loads the next page; a search that finds nothing
// moves on to the next type by itself. A row opens its result on the map, its button
// the place's details (screen 3) or the post (screen 4).
//
// Searches run in a worker thread: the blocking call of the search module runs without
// locks; the list, the widgets, the popups and the screen's fields are touched only under
// the UI lock. The worker shares a small block with the screen, so a worker that outlives
// the bounded join never touches a screen that is gone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "include/ZefRecords.h"
#include "screens/MapScreen.h"
#include "screens/ScreenContext.h"
#include "screens/SearchResultSource.h"
#include "ui/PlaceRecord.h"

class CListLayer;
struct SearchJob;

// The record a result row holds as its value (owned by the screen, freed with the row):
// a place, a post, or the more-results row (moreRow set).
struct ResultRow {
  bool post = false;
  bool moreRow = false;
  PlaceRecord place{};
  MemoSummary summary{};
};

class Search1 : public SearchResultSource {
 public:
  // Search types (the tabs of layer 2).
  static constexpr int32_t kNameSearch = 1;       // places by name, match mode 0
  static constexpr int32_t kWordSearch = 2;       // places by name, match mode 1
  static constexpr int32_t kPageSize = 30;        // results asked for at a time
  static constexpr int32_t kSearchRadius = 2000;  // metres around the search centre

  explicit Search1(const ScreenContext& context);
  ~Search1() override;

  void UnloadPage() override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Activate(int32_t show) override;
  void Redraw() override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t OnListScrollBack() override;
  int32_t OnListScrollForward() override;
  void FreeListItems() override;

  // Selects a search type: the tabs' states, the sort button and the map button.
  void SelectType(int32_t type);
  // Starts the search worker (a new search, or the next page with the append byte set):
  // 1 when it runs.
  int32_t StartSearch();
  // Re-shows the first page of the results the search module holds (after a local sort).
  int32_t ShowSortedResults();
  // True while a search worker runs.
  bool Searching() const;

  // What the popup on the screen is about.
  enum PopupAction : uint8_t { kMessage = 0, kAskConnect = 1 };

  ScreenContext ctx;
  const SearchQuery* query = nullptr;  // the search entry's, not owned
  int32_t totalCount = 0;
  CListLayer* list = nullptr;
  PlaceRecord chosenPlace{};
  int32_t sortOrders[4] = {1, 1, 1, 1};  // types 5, 1, 2 and 81: 1 by distance, 2 by name
  HANDLE worker = nullptr;
  std::u16string keyword;
  uint8_t moreResults = 0;
  uint8_t appendPage = 0;
  uint8_t cascade = 0;
  int32_t outcome = 1;
  int32_t visibleRows = 0;
  uint8_t openedOnMap = 0;
  MemoOpenRequest memoRequest;
  uint8_t postIcon = 0;  // the list shows the post icons

 private:
  friend struct SearchJobRunner;
  int32_t& SortOrder(int32_t type);
  // Steps after a search call: the map button, the online mark, the more-results byte,
  // the item count and the first rows. Returns the number loaded; shows the failure of
  // a call that loaded nothing (or of a further online page). Under the UI lock.
  int32_t ShowResults(bool appended, int32_t callOutcome);
  // The row of the result under the module's cursor, at the end of the window (first
  // fill: added; scrolling: pushed in, item 0 dropping out) or at its front.
  bool AddResultRow(bool scrolling, bool atEnd);
  bool AddMoreRow(bool scrolling);
  void FreeRowRecord(int32_t index);
  void FreeRowRecords();
  // Copies row k's place (or post) into the chosen place; false for a more-results row
  // or a missing row.
  const ResultRow* RowAt(int32_t widgetRow) const;
  void ChoosePlace(const ResultRow* row, int32_t position);
  void OpenChosenOnMap(bool pointSearchHandling);
  void LoadNextPage();
  void FitTitle();
  void ShowBusy();
  void StopWorker();
  HWND Window() const;

  std::shared_ptr<SearchJob> job_;
  bool closing_ = false;
};
