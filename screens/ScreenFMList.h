// The posts of one user (screen 31, page "ScreenFMList"), in pages of 30 as the server
// orders them, with a last row that fetches the next page. A row shows the post on the
// map; its button opens the post in the post editor (screen 4).
//
// A fetch runs in a worker thread that only asks the server; the rows are filled on the
// UI thread from the memo store's user list at the redraw the worker sends. The worker
// shares a small state block with the screen, so a worker that outlives a bounded join
// never touches a screen that is gone. While a fetch runs, further "more" presses are
// ignored.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/ZefRecords.h"
#include "screens/MapScreen.h"
#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class CListLayer;
struct UserPostsFetchState;

// "%dm" below 1000 metres, else "%0.1fKm".
std::u16string PostDistanceText(uint32_t metres);

class ScreenFMList : public CScreen {
 public:
  explicit ScreenFMList(const ScreenContext& context);
  ~ScreenFMList() override;

  void UnloadPage() override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void Redraw() override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t StartWorker() override;
  void OnRelayout() override;

  // Asks for the next page (ignored while a fetch runs): 1 when a worker started.
  int32_t LoadMore();
  // True while a fetch's worker has not handed its outcome over.
  bool Fetching() const;

  // What the popup on the screen is about.
  enum PopupState : uint8_t { kMessage = 0, kFetchFailed = 1 };

  ScreenContext ctx;
  int32_t listType = 4;  // 4 is the only type the screen lists
  CListLayer* list = nullptr;
  int32_t loadedCount = 0;  // posts received so far
  int32_t total = 0;        // posts the server has for the request
  HANDLE worker = nullptr;
  MemoOpenRequest openRequest;  // handed to the post editor
  MemoSummary workSummary{};    // the post shown on the map
  // The parameter: list type, the viewer's session number, the listed user's number,
  // the query point and the user's name (copied).
  int32_t session = 0;
  uint32_t userNumber = 0;
  int32_t queryX = 0;
  int32_t queryY = 0;
  std::u16string userName;
  int32_t shownCount = 0;  // the loaded count at the last fill; 0 shows "검색건수"
  uint8_t hasMore = 0;
  uint8_t loadMore = 0;
  int16_t pressedRow = 0;
  // The records the rows hold (the "more" row's too); the screen frees them.
  std::vector<MemoSummary*> rowRecords;

  // Rebuilds the rows from the memo store's user list (UI thread, under the UI lock).
  void FillRows();
  // Empties the list and frees the rows' records.
  void FreeRows();

 private:
  void StopWorker();
  // Takes what the worker left (UI thread): the fetched page, or the failure.
  void TakeFetched();
  void SetTitle();
  int32_t StartFetch(bool more);
  std::shared_ptr<UserPostsFetchState> fetch_;
  bool closing_ = false;
};
