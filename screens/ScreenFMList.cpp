/*
 * Fetches one user's posts page by page in a worker thread and shows them as list rows whose
 * records the screen owns. StartFetch copies the query into a shared UserPostsFetchState and
 * starts FetchThread, which asks the server, stores the outcome under the UI lock and sends a
 * redraw. On the UI thread TakeFetched consumes that outcome once, and FillRows rebuilds the list
 * from the memo store. OnCommand turns a press into the map, the post editor or the next page. The
 * worker has to be stopped before the rows and the list go, as the destructor and UnloadPage do.
 */
#include "screens/ScreenFMList.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/Profile.h"
#include "screens/ScreenWorker.h"
#include "ui/DrawHelpers.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

// The worker's side: filled by the worker under the UI lock, taken by the screen on the
// UI thread. Whoever lets go last frees it.
struct UserPostsFetchState {
  // The worker moves kRunning to kFetched or kFailed; the screen then sets kTaken, so a later
  // redraw does not handle the same outcome again.
  enum State : uint8_t { kRunning, kFetched, kFailed, kTaken };
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the worker holds the instance's turn
  State state = kRunning;
  bool busyShown = false;
  // What the worker asks with (copied at its start).
  bool more = false;
  int32_t session = 0;
  uint32_t userNumber = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t loaded = 0;
  ZefClient zef;
  RelavoClient remote;  // the exchange's turn and its cancel
  ZefMemoStore* store = nullptr;
  CLayoutDocument* layout = nullptr;
  HWND window = nullptr;
  // The outcome.
  int32_t result = 0;
  // The posts loaded so far, not the size of the last page: TakeFetched assigns it to loadedCount
  // and does not add.
  int32_t count = 0;
  int32_t total = 0;
};

namespace {

constexpr char16_t kPage[] = u"ScreenFMList";
constexpr char16_t kPostIcon[] = u"icon_post2";
constexpr char16_t kMoreRow[] = u"검색결과 더 보기..";
constexpr int32_t kPageSize = 30;
constexpr int32_t kListType = 4;
constexpr int32_t kUserList = 3;  // the memo store's user list
constexpr int32_t kTitleWidth = 100;
constexpr int32_t kWriterWidth = 80;
enum : uint8_t { kTitle = 0, kBack = 1, kPaging = 3 };

// Stops at the array's end as well as at a null, so a field filled to its last character needs no
// terminator.
template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::u16string(text, n);
}

DWORD FetchThread(void* param) {
  std::shared_ptr<UserPostsFetchState> f = screenworker::Begin<UserPostsFetchState>(param);
  if (!f) return 0;
  PostMessageW(f->window, WM_FRAME_REDRAW, 0, 0);
  // Session at bytes 6 to 9, user number at 10 to 13, page size at 14 and page number at 15; the
  // rest stays zero. Pages count from 1: with 0 posts loaded the page is 1, with 60 it is 60 / 30
  // + 1 = 3.
  uint8_t request[20] = {};
  PutLittleEndian32(request + 6, static_cast<uint32_t>(f->session));
  PutLittleEndian32(request + 10, f->userNumber);
  request[14] = kPageSize;
  request[15] = static_cast<uint8_t>(f->loaded / kPageSize + 1);
  int32_t result = 0, count = 0, total = 0;
  {
    // The first remote-access instance serves one exchange at a time.
    ExchangeTurn turn = f->remote.TakeTurn(ExchangeTurn::kWaitMs, &f->stop);
    // The turn is not held when the wait ran out or was stopped; -7 then takes the same failure
    // path as an error from the exchange itself.
    if (!turn.held()) {
      result = -7;
    } else if (!f->zef || !f->store) {
      result = -2000;  // without the search module, as the module's own requests fail
    } else {
      f->inRequest = true;
      if (f->more) {
        result = f->zef.RequestMoreUserMemos(f->store, request, f->x, f->y, &count);
        total = -1;  // unchanged
      } else {
        result = f->zef.RequestUserMemos(f->store, request, f->x, f->y, &count, &total);
      }
      f->inRequest = false;
    }
  }
  {
    ceplat::UiLockGuard ui;
    // After a stop the screen no longer wants the outcome, so the worker leaves without a popup or
    // a redraw. A busy popup still open is left to StopWorker.
    if (f->stop.load()) return 0;
    if (f->busyShown) f->layout->ClosePopup(POPUP_BUSY);
    f->busyShown = false;
    f->result = result;
    f->count = count;
    f->total = total;
    // Only 1 is success; 0 and negative results both end as kFailed, with a message when
    // NetworkErrorText has one.
    if (result == 1) {
      f->state = UserPostsFetchState::kFetched;
    } else {
      f->state = UserPostsFetchState::kFailed;
      if (const char16_t* text = NetworkErrorText(result)) f->layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
    }
  }
  // The UI thread fills the rows (or takes the failure) at this redraw.
  SendMessageW(f->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

}  // namespace

std::u16string PostDistanceText(uint32_t metres) { return ProfileDistanceText(metres); }

ScreenFMList::ScreenFMList(const ScreenContext& context) : ctx(context) {
  openRequest.kind = 0;
  openRequest.ownPost = 1;
}

// closing_ is set first so that a redraw arriving during the join returns at once and does not
// fill rows in a screen being destroyed.
ScreenFMList::~ScreenFMList() {
  closing_ = true;
  StopWorker();
  FreeRows();
}

// Without a flag or a parameter the previous query and name stay, so the screen can open again on
// the same user.
void ScreenFMList::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag && parameter) {
    // The opener keeps the block alive while this screen is on the stack; the name is
    // copied all the same.
    const auto* block = reinterpret_cast<const UserPostsRequest*>(parameter);
    listType = block->kind;
    session = block->session;
    userNumber = block->userNumber;
    queryX = block->x;
    queryY = block->y;
    userName = block->name ? std::u16string(block->name) : std::u16string();
  }
  Activate(1);
  page = ctx.layout->currentPage;
}

void ScreenFMList::SetTitle() {
  std::u16string fitted = userName;
  CWidget* title = ctx.layout->GetWidget(kPage, 1, kTitle);
  if (title && ctx.pixova) {
    ctx.pixova.SetTextSize(title->GetFontSize());
    // The name is cut at the title's own font size. Without the widget or the drawing library the
    // full name is used.
    FitText(ctx.pixova.module(), kTitleWidth, userName.c_str(), &fitted);
  }
  ctx.layout->SetWidgetText(kPage, 1, kTitle, ceplat::FormatString(u"%s님의 포스트", fitted.c_str()).c_str());
}

void ScreenFMList::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  // A re-layout keeps the loaded posts and only rebuilds their rows, first taking a page that has
  // just arrived. Any other entry drops everything and fetches from page 1.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    TakeFetched();
    if (list) {
      list->FirstItem = 0;
      list->ClearItemIcon();
      list->SetItemIcon(kPostIcon, 1);
      list->SetRowButtonMode(1);
      list->SetRowButtonsVisible(1);
    }
    FillRows();
  } else {
    loadedCount = 0;
    total = 0;
    shownCount = 0;
    hasMore = 0;
    FreeRows();
    if (list) {
      list->ResetScroll();
      list->FirstItem = 0;
      list->SetItemCount(0);
      list->SetRowButtonMode(1);
      list->SetRowButtonsVisible(1);
      list->SetItemIcon(kPostIcon, 1);
    }
    StartFetch(false);
  }
  // A row is two widgets, its body and its button, and one pair is left out of the count: 12
  // widgets give 12 / 2 - 1 = 5 rows.
  if (list) list->RowCount = list->widgetCount / 2 - 1;
  SetTitle();
}

void ScreenFMList::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  popupContext = kMessage;
}

void ScreenFMList::OnRelayout() {
  {
    ceplat::UiLockGuard lock;
    if (list) list->SetRowButtonMode(1);
  }
  Redraw();
}

int32_t ScreenFMList::StartWorker() { return StartFetch(false); }

int32_t ScreenFMList::LoadMore() { return StartFetch(true); }

bool ScreenFMList::Fetching() const {
  ceplat::UiLockGuard lock;  // the worker hands its outcome over under it
  return fetch_ && fetch_->state == UserPostsFetchState::kRunning;
}

// Returns 1 only when a thread was started; 0 means a fetch is still running or the thread could
// not be made.
int32_t ScreenFMList::StartFetch(bool more) {
  // One fetch at a time: a press while one runs is ignored.
  if (Fetching()) return 0;
  if (more) loadMore = 1;
  // OnEnter arrives here holding the UI lock, so the lock is let go completely for the wait and
  // then restored to the same depth.
  if (worker) {
    // The last worker has handed its outcome over; it only has its redraw left.
    const int released = ceplat::UiLockReleaseAll();
    WaitThreadEnd(&worker);
    ceplat::UiLockRestore(released);
  }
  auto f = std::make_shared<UserPostsFetchState>();
  // loadMore stays 1 once set, so the loadedCount test is what makes a fetch after a reset ask for
  // the first page again.
  f->more = loadMore != 0 && loadedCount > 0;
  f->session = session;
  f->userNumber = userNumber;
  f->x = queryX;
  f->y = queryY;
  f->loaded = loadedCount;
  f->zef = ctx.zef;
  f->remote = ctx.remote;
  f->store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  f->layout = ctx.layout;
  f->window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  // Set before the thread starts, so even a very quick outcome is found. If the start fails it
  // must be dropped: its state is kRunning, and Fetching would block later requests.
  fetch_ = f;
  worker = screenworker::Start(FetchThread, f);
  if (!worker) {
    fetch_.reset();
    return 0;
  }
  return 1;
}

// fetch_ is emptied before the join, so a redraw handled meanwhile finds nothing to take. The stop
// flag goes up before the wait, and CloseBusy clears the popup a stopped worker leaves behind.
void ScreenFMList::StopWorker() {
  std::shared_ptr<UserPostsFetchState> f = std::move(fetch_);
  fetch_.reset();
  if (f) f->stop = true;
  if (worker) screenworker::Join(&worker, f.get(), ctx.remote);
  screenworker::CloseBusy(ctx.layout, f.get());
}

// Callers hold the UI lock, under which the worker writes these fields. Calling it again, or with
// no fetch, does nothing.
void ScreenFMList::TakeFetched() {
  if (!fetch_) return;
  if (fetch_->state == UserPostsFetchState::kFetched) {
    fetch_->state = UserPostsFetchState::kTaken;
    loadedCount = fetch_->count;
    // A "more" fetch reports -1, which keeps the total of the first page.
    if (fetch_->total >= 0) total = fetch_->total;
    hasMore = 0;
    FillRows();
  } else if (fetch_->state == UserPostsFetchState::kFailed) {
    fetch_->state = UserPostsFetchState::kTaken;
    popupContext = kFetchFailed;
    // Zero switches the paging text to its plain label; the rows and loadedCount stay as they
    // were.
    shownCount = 0;
  }
}

void ScreenFMList::FreeRows() {
  // The list is touched only if the page still has this same layer. It is emptied before the
  // deletes because its items hold the records' addresses.
  if (list && ctx.layout->GetLayer(kPage, 0) == list) list->ClearItems();
  for (size_t i = 0; i < rowRecords.size(); ++i) delete rowRecords[i];
  rowRecords.clear();
}

void ScreenFMList::FillRows() {
  FreeRows();
  hasMore = 0;
  // With 30 of 75 posts loaded there is more to fetch and the list gets 31 items. Otherwise
  // loadedCount becomes total, so a total of 0 gives an empty list.
  if (loadedCount < total && total != 0) hasMore = 1;
  else loadedCount = total;
  shownCount = loadedCount;
  if (!list) return;
  list->SetItemCount(hasMore ? loadedCount + 1 : loadedCount);
  const ZefClient& zef = ctx.zef;
  ZefMemoStore* store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  const bool fetched = zef && store;
  int32_t rowFont = 0;
  if (CWidget* row = list->widgetCount > 0 ? ctx.layout->GetWidget(kPage, 0, 0) : nullptr) rowFont = row->GetFontSize();
  // The store is walked from its first record at each fill, since FreeRows has dropped the earlier
  // pages' rows too.
  if (fetched && loadedCount > 0 && zef.ServerMemoListFirst(store, kUserList) == 1) {
    for (int32_t i = 0; i < loadedCount && i < total; ++i) {
      MemoSummary summary{};
      if (zef.GetServerMemoListItem(store, &summary, kUserList) == 1) {
        // The list keeps only the address, while rowRecords owns the record; one the list refuses
        // is deleted at once.
        auto* copy = new MemoSummary(summary);
        copy->moreRow = 0;
        const std::u16string title = Field(copy->title);
        const std::u16string writer = Field(copy->writer);
        std::u16string fitted = writer;
        if (ctx.pixova) {
          ctx.pixova.SetTextSize(rowFont);
          FitText(ctx.pixova.module(), kWriterWidth, writer.c_str(), &fitted);
        }
        const std::u16string second =
            ceplat::FormatString(u"%s / [%d] / [%d] / %s", fitted.c_str(), static_cast<int>(copy->counter1),
                                 static_cast<int>(copy->counter2), PostDistanceText(copy->distance).c_str());
        const int32_t row = list->AddItem(static_cast<uint16_t>(0), title.c_str(), second.c_str(), nullptr,
                                          reinterpret_cast<uintptr_t>(copy));
        if (row < 0) {
          delete copy;
        } else {
          rowRecords.push_back(copy);
          // A server icon outside 2..9 is drawn as the nearest one.
          const int32_t icon = copy->icon < 2 ? 2 : (copy->icon > 9 ? 9 : copy->icon);
          // Icon frames go in steps of two: icon 2 gives frame 0, icon 5 gives 6, and a server
          // icon of 12 is held to 9 and gives 14.
          list->SetItemIconFrame(row, (icon - 2) * 2);
        }
      }
      if (i + 1 >= loadedCount) break;
      if (zef.ServerMemoListNext(store, kUserList) == 0) break;
    }
  }
  if (hasMore) {
    // This row needs a record as well, because OnCommand recognises it by moreRow and ignores rows
    // whose value is null.
    auto* more = new MemoSummary{};
    more->moreRow = 1;
    const int32_t row =
        list->AddItem(static_cast<uint16_t>(1), kMoreRow, nullptr, nullptr, reinterpret_cast<uintptr_t>(more));
    if (row < 0) {
      delete more;
    } else {
      rowRecords.push_back(more);
      list->SetItemCentred(row, 1);
    }
  }
}

void ScreenFMList::Redraw() {
  if (closing_) return;
  {
    ceplat::UiLockGuard lock;
    TakeFetched();
    // The position is that of the top visible row counted from 1, so FirstItem 0 of 75 posts shows
    // "1 / 75".
    const std::u16string paging =
        shownCount != 0 ? ceplat::FormatString(u"%ld / %ld", static_cast<long>((list ? list->FirstItem : 0) + 1),
                                               static_cast<long>(total))
                        : std::u16string(u"검색건수");
    ctx.layout->SetWidgetText(kPage, 1, kPaging, paging.c_str());
  }
  CScreen::Redraw();
}

int32_t ScreenFMList::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1) {
    if (widget == kBack) PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (layer != 0) return 1;
  // Copied by value because a rebuild may free the row's record once the lock is released.
  MemoSummary picked{};
  {
    ceplat::UiLockGuard lock;
    TakeFetched();
    if (!list || listType != kListType) return 1;
    // Even widgets are row bodies and odd ones their buttons: with FirstItem 10, widget 5 is the
    // button of row 12.
    const int32_t row = list->FirstItem + widget / 2;
    if (row < 0 || row >= list->GetStoredCount()) return 1;
    pressedRow = static_cast<int16_t>(row);
    const auto* summary = reinterpret_cast<const MemoSummary*>(list->GetItemValue(row));
    if (!summary) return 1;
    picked = *summary;
  }
  if (widget % 2 == 1) {
    if (picked.moreRow) return 1;  // the "more" row has no post
    openRequest.kind = 2;
    openRequest.ownPost = 0;
    openRequest.userNumber = static_cast<int32_t>(picked.userNumber);
    openRequest.postId = static_cast<int32_t>(picked.memoId);
    // The request is a member, not a local, so its address stays good after this call returns.
    RequestScreen(4, reinterpret_cast<intptr_t>(&openRequest));
    return 1;
  }
  if (picked.moreRow) {
    LoadMore();
    return 1;
  }
  // Only the fields copied below reach the map; the others are zero.
  std::memset(static_cast<void*>(&workSummary), 0, sizeof workSummary);
  std::memcpy(workSummary.title, picked.title, sizeof workSummary.title);
  workSummary.userNumber = picked.userNumber;
  workSummary.memoId = picked.memoId;
  workSummary.x = picked.x;
  workSummary.y = picked.y;
  workSummary.icon = picked.icon;
  Activate(0);
  // The frame frees its copy once the map has used it.
  auto* copy = new MemoSummary(workSummary);
  // A message that could not be posted has no receiver, so the copy is freed here.
  if (!PostMessageW(window, WM_FRAME_COMMAND, CMD_SHOW_MEMO, reinterpret_cast<LPARAM>(copy))) delete copy;
  return 1;
}

void ScreenFMList::OnPopupButton(WPARAM, LPARAM) {
  {
    ceplat::UiLockGuard lock;
    // The worker shows the error popup before its redraw is handled. Taking the outcome first sets
    // popupContext even when the button is pressed in between, so a failed fetch still leads back.
    TakeFetched();
  }
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  if (popupContext == kFetchFailed) {
    popupContext = kMessage;
    PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
    return;
  }
  Redraw();
}

// The worker is joined before the lock is taken here, since it needs that lock to finish. The rows
// go while list is still set, so that FreeRows can empty it.
void ScreenFMList::UnloadPage() {
  StopWorker();
  ceplat::UiLockGuard lock;
  ctx.layout->ReleaseImage(kPostIcon);
  FreeRows();
  loadedCount = 0;
  list = nullptr;
  CScreen::UnloadPage();
}
