// The content overlay over the map: the user's own posts, other users' posts and
// friends' positions as icons. A worker keeps three lists for an area twice the view's
// size and refetches them when the view leaves it; a pressed icon's details are
// downloaded by a thread of their own and shown in the map page's info popup.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ceplat/Gdi.h"
#include "ceplat/Thread.h"
#include "include/ZefRecords.h"

class CWidget;
class MapScreen;

// One icon: where it was drawn last and the record it stands for.
struct MapItem {
  uint8_t highlight = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t visible = 1;
  int32_t list = -1;  // 0 own post, 1 other user's post, 2 friend
  // The search module's record: a MemoAreaItem at the start (posts), a FriendPosition
  // 18 bytes in (friends).
  uint8_t record[76] = {};

  MemoAreaItem Memo() const;
  FriendPosition Friend() const;
  bool Contains(int32_t x, int32_t y) const { return left < x && x < right && top < y && y < bottom; }
};

class MapOverlay {
 public:
  enum : int32_t { kOwnPosts = 0, kWebPosts = 1, kFriends = 2, kLists = 3 };

  MapOverlay() = default;
  ~MapOverlay();
  MapOverlay(const MapOverlay&) = delete;
  MapOverlay& operator=(const MapOverlay&) = delete;

  void Attach(MapScreen* screen) { screen_ = screen; }
  // Asks for a refresh: the worker starts, or runs once more when it is running.
  void ReceiveMemoMap();
  // Frees the lists of the mask's bits (1 own, 2 others', 4 friends).
  void FreeLists(uint8_t mask);
  void BindIcons();
  void SetItemsVisible(uint8_t on);
  // Draws the icons of the lists held over the frame in the back buffer.
  void DrawIcons(HDC dc, HDC memoryDc);
  // 0 when the pen went down on an icon (it is remembered), else -1.
  int32_t PressAt(int32_t x, int32_t y);
  // 0 when the pen came up on the icon it went down on (its details are fetched), else -1.
  int32_t ReleaseAt(int32_t x, int32_t y);
  // The info popup: show 1 opens it with the details held (kind 0 post, 1 friend),
  // 0 closes it.
  void ShowInfo(uint8_t show, uint8_t kind);
  void RedoInfo() { ShowInfo(infoShow, infoKind); }
  // The detail threads of a post and of a friend.
  void OpenMemoDetail(const MemoSummary* summary);
  void OpenUserDetail(uint32_t userNumber);
  // Shut-down: the worker and the detail threads are told to stop and joined.
  void Stop();

  // What the lists hold now (counts of the three lists).
  void GetCounts(int32_t counts[kLists]);
  // A copy of an item; false when there is none at that place.
  bool GetItem(int32_t list, int32_t index, MapItem* out);
  bool WorkerRunning();

  std::atomic<uint8_t> listsLoaded{0};
  std::atomic<uint8_t> forceRefetch{0};
  std::atomic<uint8_t> refreshMask{7};
  std::atomic<int32_t> selectedPostId{-1};
  // The details of the popup (the UI lock guards them).
  MemoPreview preview{};
  UserSummary friendSummary{};
  uint8_t infoKind = 0;
  uint8_t infoShow = 0;

 private:
  struct Extent {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  static DWORD WorkerThread(void* param);
  static DWORD MemoDetailThread(void* param);
  static DWORD UserDetailThread(void* param);
  void ExecReceiveMemoMap();
  int FetchOwnPosts(const Extent& e, std::vector<MapItem>* out);
  int FetchWebPosts(const Extent& e, std::vector<MapItem>* out);
  int FetchFriends(const Extent& e, std::vector<MapItem>* out);
  void DrawItem(MapItem* item, CWidget* icon, HDC dc, HDC memoryDc);
  void SendRedraw();
  bool MapIsCurrent();
  // Waits for a frame with the icons; false on time-out or stop.
  bool WaitForRedraw();
  void LoadMemoDetail(const MemoSummary& summary);
  void LoadUserDetail(uint32_t userNumber);
  void StartDetail(LPTHREAD_START_ROUTINE proc, void* param);
  // A detail thread that ends without details closes the busy popup.
  void GiveUpDetail();
  void FreeDetails();

  MapScreen* screen_ = nullptr;
  // The lists; drawing and hit tests hold the lock, the worker only swaps them.
  std::mutex listLock_;
  std::vector<MapItem> lists_[kLists];
  CWidget* postIcon_ = nullptr;
  CWidget* friendIcon_ = nullptr;
  int32_t selectedList_ = -1, selectedIndex_ = -1;
  int32_t pressedList_ = -1, pressedIndex_ = -1;
  // The worker's state: running and requested are tested and changed together.
  std::mutex stateLock_;
  bool running_ = false;
  bool requested_ = false;
  std::atomic<bool> stop_{false};
  HANDLE worker_ = nullptr;
  std::vector<HANDLE> ended_;  // earlier runs not joined yet
  std::vector<HANDLE> details_;
  Extent extent_;
};
