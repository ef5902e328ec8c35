// The lists screen (screen 11, page "ScreenList"): four tabs around the map centre the
// map screen hands in: the device's own posts, other users' posts nearby (30 a page),
// the friends, and the theme files downloaded to the device. Each list sorts by distance
// or by name (the themes by file name); own posts and theme files can be deleted, the
// own posts synchronised with the server, and the theme shop opened.
//
// Loads run on a worker thread and the synchronisation on a thread of its own. Each
// thread runs its blocking call without the UI lock and touches the list, the widgets,
// the popups and the screen's fields only under it, after checking that the screen has
// not let it go; the screen lets go of both threads (cancelling a request they run)
// and joins them before its rows are freed.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/ZefRecords.h"
#include "screens/MapScreen.h"
#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class CListLayer;

// The 41-byte block of the posts-nearby request ("MME14") for the centre, the area
// ±3000 around it, the sort order of the tab (0 distance, 1 name), 30 a page and the
// page after `rowsLoaded` rows.
void BuildNearbyRequest(uint8_t out[41], int32_t session, int32_t x, int32_t y, int32_t sortOrder, int32_t rowsLoaded);
// A theme file name as its row shows it: cut at its last '.', unless that is the first unit.
std::u16string ThemeRowText(const std::u16string& fileName);
// The names of the theme files "*.bin" in `folder` (entries that are not folders, at
// most `limit` in the order the system lists them), sorted by their UTF-16 code units.
std::vector<std::u16string> ListThemeFiles(const char16_t* folder, size_t limit = 100);

// What the screen and one of its threads share; the thread holds it for its life.
struct ScreenListJob;

class ScreenList : public CScreen {
 public:
  explicit ScreenList(const ScreenContext& context);
  ~ScreenList() override;

  void UnloadPage() override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Activate(int32_t show) override { StandardActivate3(show); }
  void Redraw() override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t StartWorker() override;
  void OnRelayout() override;

  // What the popup on the screen is about.
  enum PopupAction : uint8_t {
    kMessage = 0,
    kDeletePost = 1,
    kDeleteTheme = 2,
    kThemeDeleted = 3,
    kSynchronise = 4,
    kAskConnect = 5,
    kConnecting = 6,
  };

  struct TabState {
    int32_t sortOrder = 0;  // 0 by distance, 1 by name
    int32_t rows = 0;       // rows loaded
    int32_t total = 0;      // entries the source has
    uint8_t more = 0;       // more entries than rows exist
    uint8_t append = 0;     // the next load appends a page
  };

  // Loads the selected tab on a thread of the screen: the blocking part without the UI
  // lock, what touches the screen under it (and only while the job is not let go). The
  // tab's rows, or 0 after a failure it has shown.
  static int32_t LoadTab(ScreenListJob& job);
  // Adds the rows of the selected tab from the search module's lists or the theme
  // files (UI lock held).
  void ShowRows();
  // Frees the rows and what their values own, keeping the counts (UI lock held).
  void FreeRows();
  // Frees the rows and zeroes the selected tab's counts (UI lock held).
  void ResetTab();
  // Starts the synchronisation thread: 1 when it runs.
  int32_t StartSync();
  // Lets the job in `slot` go if one runs (request cancelled, joined, its busy popup
  // closed), then starts `start` on a new job in `thread`: 1 when it runs.
  int32_t RestartJob(HANDLE* thread, std::shared_ptr<ScreenListJob>* slot, LPTHREAD_START_ROUTINE start);
  // The page's list layer while the page is loaded, else null (also kept in `list`).
  CListLayer* List();

  ScreenContext ctx;
  int32_t centreX = 0;
  int32_t centreY = 0;
  int32_t tab = 0;
  CListLayer* list = nullptr;
  TabState tabs[5];
  HANDLE worker = nullptr;
  HANDLE syncThread = nullptr;
  MemoOpenRequest memoOpen;
  MemoSummary chosenPost{};
  int32_t profileRequest[4] = {0, 0, 0, 0};
  FriendRecord chosenFriend{};
  int32_t rowsShown = 0;
  uint8_t editMode = 0;
  uint16_t touchedRow = 0;
  char16_t themeName[260] = {};

  // Own posts: the memo store's distance view holds every post; the tab shows those
  // inside the area around the centre.
  int32_t viewCount = 0;

 private:
  // The lists' area: the centre ± this.
  static constexpr int32_t kArea = 3000;
  // Whether a post lies in the area around (x, y).
  static bool InsideArea(const MemoSummary& s, int32_t x, int32_t y);
  // A JPEG of the server or of a preview file as 24-bit bottom-up pixels (new[]), or null.
  static uint8_t* DecodePicture(const uint8_t* data, uint32_t size, BITMAPINFOHEADER* header);
  friend void BuildNearbyRequest(uint8_t out[41], int32_t session, int32_t x, int32_t y, int32_t sortOrder,
                                 int32_t rowsLoaded);

  bool LinkUp();
  void AskConnect();
  void SetSortText();
  void ApplyRowButtons();
  void ApplyTabWidgets();
  void SelectTab(int32_t newTab, uint8_t widget);
  void ReloadOwnPosts();
  void AddPostRow(const MemoSummary& s, bool nearby);
  void AddMoreRow();
  // Takes `f` (and its picture) as the row's value, or frees it.
  void AddFriendRow(FriendRecord* f);
  void StopThreads();
  HWND Window();
  // The records the rows' values point to, and the tab they were made for (-1 none).
  std::vector<uintptr_t> owned_;
  int32_t ownedTab_ = -1;
  std::shared_ptr<ScreenListJob> job_;
  std::shared_ptr<ScreenListJob> syncJob_;
  bool closing_ = false;
};
