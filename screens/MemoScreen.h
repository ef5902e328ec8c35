// The post editor (screen 4, page "MemoScreen"): one post of the memo store or of the
// server, shown in view mode, and a new or own post written in edit mode. From it the
// post is saved on the device, uploaded, its comments (13) and its writer's profile
// (15) open, and it is shown on the map or routed to.
//
// Loading an existing post and uploading run in worker threads. A worker runs the
// blocking library call on a record of its own and touches the page, the popups and
// the screen's fields only under the UI lock, released before it sends the redraw.
// Destruction and UnloadPage cancel the first remote-access instance's request and
// join the workers within WaitThreadEnd's bound before the post is freed; the state a
// worker shares with the screen outlives a worker that outlives that bound.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "include/ZefRecords.h"
#include "screens/CommentList.h"
#include "screens/MapScreen.h"
#include "screens/Photo.h"
#include "screens/PostIconScreen.h"
#include "screens/ScreenContext.h"
#include "screens/ScreenRequests.h"
#include "ui/Screen.h"

// 1 when `text` is 1 to 14 characters of digits and '-' with 7 to 11 digits (the
// first character '0' when there are 9 or more); null is not valid.
int IsValidPhoneNumber(const char16_t* text);
// Rewrites a valid number in place from its digits alone, grouped by their count
// (7: 3-4, 8: 4-4, 9: 2-3-4, 10: 2-4-4 after "02", else 3-3-4, 11: 3-4-4); `capacity`
// is the buffer's size in units. Anything else is kept as typed.
void FormatPhoneNumber(char16_t* text, size_t capacity);

// What a worker and the screen share (MemoScreen_workers.cpp).
struct MemoWork;

class MemoScreen : public CScreen, public CommentedPost {
 public:
  explicit MemoScreen(const ScreenContext& context);
  ~MemoScreen() override;

  void UnloadPage() override;
  void Open(intptr_t parameter, int32_t flag) override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Activate(int32_t show) override;
  void Redraw() override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t OnResult(const ScreenResult& result) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  void OnRelayout() override { StandardRelayout(); }

  // The comment list's view of the post.
  const char16_t* CommentPostTitle() const override { return post.record.title; }
  const uint8_t* CommentRequestBlock() const override { return commentRequest; }

  // Sets the widgets for view (0) or edit (1) mode.
  void SetEditMode(uint8_t edit);
  // Fills the page from the post.
  void ShowPost();
  // The local save: the memo store's result (1 saved or nothing to save; 0 after the
  // empty-title message or a store failure).
  int32_t SavePost();
  // The upload on the calling thread: 1 uploaded, else the failure shown. Its steps:
  // the session check and (in edit mode) the local save on the UI thread, the exchange
  // (the upload worker's), and the outcome under the UI lock.
  struct UploadPlan {
    int32_t session = -1;
    uint32_t memoId = 0;
    uint8_t edit = 0;
    ZefClient zef;
    RelavoClient remote;  // the exchange's turn and its cancel
    ZefMemoStore* store = nullptr;
  };
  int32_t UploadPost();
  int32_t BeginUpload(UploadPlan* plan);
  static int32_t ExchangeUpload(const UploadPlan& plan, const std::atomic<bool>* stop, std::atomic<bool>* inRequest);
  void FinishUpload(const UploadPlan& plan, int32_t result);
  // The icon widget's state: 2 × (icon − 2), plus 1 while an own post holds changes.
  void SetIconState();
  // Fills the summary from the post and shows it on the map.
  void FillSummary();
  void ShowOnMap();
  // The route from the planner's start (or the GPS position) to the post.
  void RouteToHere();
  // The store's copy of the post is changed (the photo screen's pictures).
  void MarkChanged() { changedInVisit = 1; }
  // Starts the load worker (the upload worker, after the session check and the local
  // save): 1 when it runs.
  int32_t StartLoad();
  int32_t StartUpload();
  // Joins a running worker (its request cancelled) within the bounded wait.
  void StopWorkers();

  // What is being edited: -1 none, 0 icon, 1 title, 2 pictures, 3 details, 4 phone,
  // 5 address, 6 visibility, 7 period.
  enum Field : int32_t { kNone = -1, kIcon, kTitle, kPictures, kBody, kPhone, kAddress, kVisibility, kPeriod };
  // What the popup on the screen is about.
  enum PopupState : uint8_t { kNoPopup = 0, kGiveUp = 1, kLoadFailed = 2, kAskConnect = 3, kConnecting = 4 };

  ScreenContext ctx;
  int32_t editing = kNone;
  alignas(8) MemoRecordBuffer post{};  // owns its pictures
  uint8_t commentRequest[kCommentRequestSize] = {};
  int32_t profileRequest[3] = {};
  PostIconRequest iconRequest;
  InputRequest inputRequest;
  OptionRequest optionRequest;
  PhotoRequest photoRequest;
  const MemoOpenRequest* openRequest = nullptr;
  MemoOpenRequest openCopy;  // the request's words, read once at Open
  HANDLE loadThread = nullptr;
  HANDLE uploadThread = nullptr;
  MemoSummary summary{};
  uint8_t editMode = 0;
  uint8_t savedInVisit = 0;
  uint8_t changedInVisit = 0;
  uint8_t popupState = kNoPopup;

 private:
  // The local save; `redraw` false on a worker (its redraw is sent after).
  int32_t SaveLocal(bool redraw);
  void ResetInputRequest();
  void ResetOptionRequest();
  // Text entry (screen 6) for a field.
  void AskText(int32_t field, const char16_t* title, uint8_t oneLine, uint8_t digitsOnly, int32_t maxLength,
               const char16_t* current);
  void AskChoice(int32_t field, const char16_t* title, const char16_t* const* choices, uint8_t count, uint8_t current);
  void AskConnect();
  void Back();
  void OpenProfile();
  void OpenComments();
  void ToggleMode();
  // The photo screen (7) on the post.
  void OpenPhotos();
  // The new post's address: the centre's area name while it is empty.
  void PrefillAddress();
  // Takes a loaded post or a failure the load worker left (UI thread, UI lock held).
  void TakeLoaded();
  HWND Window() const;
  bool LinkUp() const;
  int32_t Session() const;

  std::shared_ptr<MemoWork> work_;
  bool closing_ = false;
};

// Frees the pictures of a post and clears it (a cleared post holds icon 3).
void ClearMemoPost(MemoRecordBuffer* post);
// Frees the pictures of a post and clears its picture sizes and count.
void FreeMemoPostPictures(MemoRecordBuffer* post);
