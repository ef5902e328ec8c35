// The user profile screen (screen 15, page "Profile"): one user's picture, name and
// introduction, where and when the user was last seen, further texts and a counter,
// fetched from the friend service when the screen is entered. From it the user is shown
// on the map or the list of the user's posts opens.
//
// The fetch runs in a worker thread that only asks the server; the page is filled on
// the UI thread (at the screen's next redraw, which the worker sends). The worker
// shares a small state block with the screen, so a worker that outlives a bounded join
// never touches a screen that is gone.
#pragma once
#include <memory>

#include "include/ZefRecords.h"
#include "screens/ScreenContext.h"
#include "ui/OpenRequests.h"
#include "ui/Screen.h"

// What the screen and its worker share.
struct ProfileFetch;

class Profile : public CScreen {
 public:
  explicit Profile(const ScreenContext& context);
  ~Profile() override;

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  void Redraw() override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;

  // What the popup on the screen is about.
  enum PopupState : uint8_t { kMessage = 0, kFetchFailed = 1, kAskConnect = 2, kConnecting = 3 };

  ScreenContext ctx;
  uint8_t popupState = kMessage;
  alignas(8) UserDetail record{};  // the user shown; owns its texts and picture (its texts aligned)
  FriendRecord mapFriend{};
  UserPostsRequest postsRequest;
  // The parameter words: kind (0 or 1; anything else shows nothing), the viewer's
  // session number, the user's number.
  int32_t kind = -1;
  int32_t session = -1;
  uint32_t userNumber = 0;
  HANDLE worker = nullptr;
  uint8_t locationVisible = 0;
  uint8_t detailsVisible = 0;

  // Fills the page from `record` (UI thread).
  void FillPage();

  // Starts the fetch: 1 when the worker runs.
  int32_t StartWorker() override;

 private:
  void StopWorker();
  // Takes what the worker left (UI thread): the fetched record, or the failure.
  void TakeFetched();
  std::shared_ptr<ProfileFetch> fetch_;
  bool closing_ = false;
};

// Frees the texts and the picture a UserDetail owns and clears it.
void FreeUserDetail(UserDetail* detail);

// "%dm" below 1000 metres, else "%0.1fKm".
std::u16string ProfileDistanceText(uint32_t metres);
// "<days>일 전", "<hours>시간 전", "<minutes>분 전" or " 전" for the time from `seen` to
// `now` (seconds since 1970, compared as local times); a time in the future gives " 전".
std::u16string LastSeenText(uint32_t seen, uint32_t now);
