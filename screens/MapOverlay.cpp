/*
 * Keeps the posts and friends lying over the map, draws their icons and opens the details of a
 * touched one. ReceiveMemoMap starts one worker or tells the running one to go round again; the
 * worker fetches new lists and swaps them in. A press and a release on the same icon start a
 * detail thread, which waits for the map to be redrawn, loads the data and raises the info popup.
 * listLock_ covers the lists, stateLock_ the worker's state, and the UI lock is taken for short
 * steps between the slow exchanges. Stop has to end the threads before the object goes.
 */
#include "screens/MapOverlay.h"

#include <cstring>
#include <string>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "include/RelavoApi.h"
#include "include/ZefApi.h"
#include "screens/MapScreen.h"
#include "ui/DrawHelpers.h"
#include "ui/ImageWidget.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr const char16_t* kPage = u"MapScreen";
// The longest a detail thread waits for one redraw: ten seconds.
constexpr DWORD kDetailWaitMs = 10000;
// The info text's room: 100 units with the terminator.
constexpr size_t kInfoUnits = 100;
constexpr uint32_t kPictureLimit = 16u << 20;
constexpr const char16_t* kPostUnreadable = u"포스트를 읽을 수 없습니다.";

void Put32(uint8_t* at, uint32_t v) {
  // Writes the lowest byte first whatever the alignment of the target: 0x12345678 becomes 78 56 34
  // 12.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// `text` cut to `units` units at most, never inside a surrogate pair.
std::u16string CutText(const std::u16string& text, size_t units) {
  if (text.size() <= units) return text;
  size_t n = units;
  // If the last kept unit is the first half of a pair, it goes too: a cut at 99 units then gives
  // 98, since half a pair is no valid character.
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

std::u16string Field(const char16_t* text, size_t units) { return std::u16string(text, ::wcsnlen(text, units)); }

// A JPEG blob as a 24-bit bitmap the picture widget takes over; null when it is no
// picture.
HBITMAP PictureFromJpeg(const uint8_t* blob, uint32_t size) {
  if (!blob || size == 0) return nullptr;
  BITMAPINFOHEADER header{};
  uint8_t* pixels = mJpeg::DecodeToDib(blob, size, &header, 24, 0, kPictureLimit);
  if (!pixels) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader = header;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    // Bitmap rows are padded to four bytes. A width of 5 has 120 bits, (120 + 31) / 32 = 4 words,
    // so 16 bytes and not 15.
    const size_t stride = ((static_cast<size_t>(header.biWidth) * 24 + 31) / 32) * 4;
    // A negative height marks a bitmap stored from the top row down; the number of rows is its
    // absolute value. Widening before the negation keeps the smallest 32-bit value from
    // overflowing.
    const size_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    std::memcpy(bits, pixels, stride * rows);
  }
  // The decoded pixels belong to this function and are freed whether or not the bitmap could be
  // made.
  delete[] pixels;
  return bitmap;
}

// Made on the heap for a detail thread, which copies it and deletes it. It carries the summary by
// value, because the caller's own is gone by the time the thread runs.
struct MemoDetailParam {
  MapOverlay* overlay;
  MemoSummary summary;
};
struct UserDetailParam {
  MapOverlay* overlay;
  uint32_t userNumber;
};

}  // namespace

MemoAreaItem MapItem::Memo() const {
  MemoAreaItem m;
  // The record is plain bytes, so the fields are copied out; reading them through a cast pointer
  // could break alignment rules.
  std::memcpy(&m, record, sizeof m);
  return m;
}

FriendPosition MapItem::Friend() const {
  FriendPosition f;
  // Friend data starts at byte 18 of the record, the place where FetchFriends has it written. The
  // two offsets must change together.
  std::memcpy(&f, record + 18, sizeof f);
  return f;
}

MapOverlay::~MapOverlay() {
  // The threads write to the previews, so they have to be finished before the blobs are freed.
  Stop();
  FreeDetails();
}

void MapOverlay::FreeDetails() {
  delete[] preview.blob;
  // Clearing the pointer lets this be called again without freeing a blob twice.
  preview.blob = nullptr;
  preview.blobSize = 0;
  delete[] friendSummary.blob;
  friendSummary.blob = nullptr;
  friendSummary.blobSize = 0;
}

// ---- the lists

void MapOverlay::FreeLists(uint8_t mask) {
  std::lock_guard<std::mutex> lock(listLock_);
  for (int i = 0; i < kLists; ++i)
    if (mask & (1 << i)) lists_[i].clear();
  // Until the worker sets this again, presses and releases on the map find nothing.
  listsLoaded = 0;
}

void MapOverlay::GetCounts(int32_t counts[kLists]) {
  std::lock_guard<std::mutex> lock(listLock_);
  for (int i = 0; i < kLists; ++i) counts[i] = static_cast<int32_t>(lists_[i].size());
}

bool MapOverlay::GetItem(int32_t list, int32_t index, MapItem* out) {
  std::lock_guard<std::mutex> lock(listLock_);
  if (list < 0 || list >= kLists || index < 0 || static_cast<size_t>(index) >= lists_[list].size()) return false;
  *out = lists_[list][index];
  return true;
}

bool MapOverlay::WorkerRunning() {
  std::lock_guard<std::mutex> lock(stateLock_);
  return running_;
}

void MapOverlay::BindIcons() {
  if (!screen_) return;
  postIcon_ = screen_->ctx.layout->GetWidget(kPage, 0, 2);
  friendIcon_ = screen_->ctx.layout->GetWidget(kPage, 0, 7);
}

void MapOverlay::SetItemsVisible(uint8_t on) {
  std::lock_guard<std::mutex> lock(listLock_);
  for (auto& list : lists_)
    for (MapItem& item : list) item.visible = on;
}

// ---- the refresh

void MapOverlay::ReceiveMemoMap() {
  DebugPrint(u"ReceiveMemoMap\n");
  // The log lines are written once the state lock is let go: sending them to the console
  // gives up and takes back the UI lock, which a thread may hold while it waits for the
  // state lock (WorkerRunning from the test control).
  bool waiting = false;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (stop_.load()) return;
    // A running worker looks at this flag at the end of its round and goes again. Several requests
    // during one round lead to one more round, not to one each.
    requested_ = true;
    waiting = running_;
    if (!waiting) {
      if (worker_) {
        // The last run has cleared its running flag but may still be on its way out (and
        // need the UI lock the caller may hold): it is joined later, not waited for here.
        ended_.push_back(worker_);
        worker_ = nullptr;
      }
      // Handles of finished threads are closed here without waiting. Going from the back keeps an
      // erase from shifting entries not yet looked at.
      for (size_t i = ended_.size(); i-- > 0;) {
        if (WaitForSingleObject(ended_[i], 0) == WAIT_OBJECT_0) {
          CloseHandle(ended_[i]);
          ended_.erase(ended_.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      running_ = true;
      worker_ = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
      // After a failed start the flag is taken back; otherwise later requests would wait for a
      // worker that does not exist.
      if (!worker_) running_ = false;
    }
  }
  DebugPrint(waiting ? u"waiting...\n" : u"CreateThread ReceiveMemoMapThreadFunc\n");
}

DWORD MapOverlay::WorkerThread(void* param) {
  MapOverlay* self = static_cast<MapOverlay*>(param);
  self->ExecReceiveMemoMap();
  // This runs after running_ was cleared, so a new worker may already have been started while this
  // one still ends.
  DebugPrint(u"ReceiveMemoMapThreadFunc end\n");
  return 0;
}

void MapOverlay::SendRedraw() {
  HWND window = screen_ && screen_->ctx.frame ? screen_->ctx.frame->GetWindow() : nullptr;
  // A sent message returns only when the UI thread has handled it. The caller must hold no lock
  // that the UI thread may want, such as the list lock that DrawIcons takes.
  if (window && !stop_.load()) SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
}

void MapOverlay::ExecReceiveMemoMap() {
  const DispClient& disp = screen_->ctx.disp;
  for (;;) {
    double zoom = 0;
    {
      ceplat::UiLockGuard ui;
      if (disp) disp.GetZoom(&zoom);
    }
    // Below zoom 6.0 the map shows no items, so the lists are emptied and nothing is fetched. A
    // missing display client leaves zoom at 0 and ends here too, so the other branch can use it
    // without a test.
    if (zoom < 6.0) {
      {
        std::lock_guard<std::mutex> lock(stateLock_);
        requested_ = false;
      }
      forceRefetch = 0;
      FreeLists(refreshMask.load());
      refreshMask = 7;
      listsLoaded = 1;
      SendRedraw();
    } else {
      DebugPrint(u"ExecReceiveMemoMap exec..\n");
      {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Cleared before the work begins, so a request that comes in during the fetch is still
        // seen at the end of the round.
        requested_ = false;
      }
      int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      const int32_t w = screen_->ctx.ScreenWidth(), h = screen_->ctx.ScreenHeight();
      Extent next;
      {
        ceplat::UiLockGuard ui;
        disp.ScreenToMap(0, 0, &x0, &y0);
        disp.ScreenToMap(w, h, &x1, &y1);
        // The fetched area reaches half a screen past each edge. For a screen of 800 by 480 it
        // runs from (-400, -240) to (1200, 720), so a small move of the map needs no new fetch.
        disp.ScreenToMap(-(w / 2), -(h / 2), &next.left, &next.top);
        disp.ScreenToMap(w + w / 2, h + h / 2, &next.right, &next.bottom);
      }
      // The extent compares as the device did, unsigned.
      auto outside = [this](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x) < static_cast<uint32_t>(extent_.left) ||
               static_cast<uint32_t>(x) > static_cast<uint32_t>(extent_.right) ||
               static_cast<uint32_t>(y) > static_cast<uint32_t>(extent_.top) ||
               static_cast<uint32_t>(y) < static_cast<uint32_t>(extent_.bottom);
      };
      // Two opposite screen corners are enough to tell whether the view has left the fetched area.
      // Map y grows upwards here: top is the larger value.
      if (forceRefetch.load() || outside(x0, y0) || outside(x1, y1)) {
        DebugPrint(u"ExecReceiveMemoMap exec..2\n");
        // Reset before the fetch, so a refetch asked for meanwhile is not lost.
        forceRefetch = 0;
        const uint8_t mask = refreshMask.load();
        // Built unlocked, swapped in under the lists' lock.
        std::vector<MapItem> built[kLists];
        // Bits 1, 2 and 4 choose own posts, web posts and friends. A list whose bit is not set
        // keeps its items, while a chosen one whose fetch gave nothing becomes empty.
        if (mask & 1) FetchOwnPosts(next, &built[kOwnPosts]);
        // The stop flag is looked at again before each exchange over the network, so shutting down
        // does not start another one.
        if ((mask & 2) && !stop_.load()) FetchWebPosts(next, &built[kWebPosts]);
        if ((mask & 4) && !stop_.load()) FetchFriends(next, &built[kFriends]);
        {
          std::lock_guard<std::mutex> lock(listLock_);
          for (int i = 0; i < kLists; ++i)
            if (mask & (1 << i)) lists_[i].swap(built[i]);
        }
        extent_ = next;
      }
      // A narrower mask holds for one round; the next refreshes all three lists again.
      refreshMask = 7;
      listsLoaded = 1;
      SendRedraw();
    }
    std::lock_guard<std::mutex> lock(stateLock_);
    // The last look at requested_ and the clearing of running_ happen under one lock. Without
    // that, a request made between the two would find a running worker that is about to leave, and
    // would be lost.
    if (!requested_ || stop_.load()) {
      running_ = false;
      return;
    }
  }
}

int MapOverlay::FetchOwnPosts(const Extent& e, std::vector<MapItem>* out) {
  const ScreenContext& ctx = screen_->ctx;
  ZefClient zef;
  ZefMemoStore* store = nullptr;
  uint8_t mode = 0;
  {
    // What the fetch needs is copied under the UI lock, which is then released so the screen is
    // not held up while the store is read.
    ceplat::UiLockGuard ui;
    zef = ctx.zef;
    store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
    mode = ctx.profile ? ctx.profile->image.screen.postDisplay : 0;
  }
  // Display modes 1 and 3 include own posts; in the others the list stays empty.
  if (!zef || !store || (mode != 1 && mode != 3)) return 0;
  const int16_t count = static_cast<int16_t>(zef.BuildMemoView(store, e.left, e.top, e.right, e.bottom, 2));
  if (count <= 0) return 0;
  out->reserve(count);
  for (int16_t i = 0; i < count; ++i) {
    MapItem item;
    item.list = kOwnPosts;
    zef.GetMemoViewItem(store, item.record, 2);
    out->push_back(item);
    // The view is read with a cursor: take an item, then step on. The loop ends at the count or
    // when the cursor has no further item, whichever comes first.
    if (zef.MemoViewNext(store, 2) == 0) break;
  }
  return 1;
}

int MapOverlay::FetchWebPosts(const Extent& e, std::vector<MapItem>* out) {
  const ScreenContext& ctx = screen_->ctx;
  ZefClient zef;
  ZefMemoStore* store = nullptr;
  uint8_t mode = 0;
  int32_t session = -1;
  {
    ceplat::UiLockGuard ui;
    zef = ctx.zef;
    store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
    mode = ctx.profile ? ctx.profile->image.screen.postDisplay : 0;
    session = ctx.profile ? ctx.profile->sessionNumber : -1;
  }
  // Web posts belong to modes 2 and 3. Unlike friends they need no login: a session of -1 is sent
  // as 0.
  if (!zef || !store || (mode != 2 && mode != 3)) return 0;
  // The request and the reading of its list, in this thread's turn on the link.
  ExchangeTurn turn = ctx.remote.TakeTurn(ExchangeTurn::kWaitMs, &stop_);
  // No turn means the wait ran out or the overlay is stopping; the fetch then counts as empty.
  if (!turn.held()) return 0;
  int32_t count = 0;
  if (zef.RequestMapMemos(store, e.left, e.top, e.right, e.bottom, static_cast<uint32_t>(session == -1 ? 0 : session),
                          2, nullptr, &count, nullptr) != 1 ||
      count <= 0)
    return 0;
  out->reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    MapItem item;
    item.list = kWebPosts;
    zef.GetServerMemoListItem(store, item.record, 2);
    out->push_back(item);
    if (zef.ServerMemoListNext(store, 2) == 0) break;
  }
  return 1;
}

int MapOverlay::FetchFriends(const Extent& e, std::vector<MapItem>* out) {
  const ScreenContext& ctx = screen_->ctx;
  ZefClient zef;
  ZefFriendClient* client = nullptr;
  uint8_t shown = 0;
  int32_t session = -1;
  {
    ceplat::UiLockGuard ui;
    zef = ctx.zef;
    client = ctx.frame ? ctx.frame->GetFriendClient() : nullptr;
    shown = ctx.profile ? ctx.profile->image.screen.friendPosition : 0;
    session = ctx.profile ? ctx.profile->sessionNumber : -1;
  }
  // Friend positions need the display setting and a logged-in session.
  if (!zef || !client || shown != 1 || session == -1) return 0;
  uint8_t request[30] = {};
  // The request is a block of bytes with the session at 6 and the four edges at 10, 14, 18 and 22,
  // lowest byte first. The other bytes stay zero.
  Put32(request + 6, static_cast<uint32_t>(session));
  Put32(request + 10, static_cast<uint32_t>(e.left));
  Put32(request + 14, static_cast<uint32_t>(e.top));
  Put32(request + 18, static_cast<uint32_t>(e.right));
  Put32(request + 22, static_cast<uint32_t>(e.bottom));
  // Held until the method returns, so the list is read from the client before another exchange can
  // replace it.
  ExchangeTurn turn = ctx.remote.TakeTurn(ExchangeTurn::kWaitMs, &stop_);
  if (!turn.held()) return 0;
  int32_t count = 0;
  if (zef.RequestFriends(client, request, 0, 0, 2, &count) != 1 || count <= 0) return 0;
  out->reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    MapItem item;
    item.list = kFriends;
    zef.GetFriendListItem(client, item.record + 18, 2);
    out->push_back(item);
    if (zef.FriendListNext(client, 2) == 0) break;
  }
  return 1;
}

// ---- drawing and hit tests

void MapOverlay::DrawItem(MapItem* item, CWidget* icon, HDC dc, HDC memoryDc) {
  const DispClient& disp = screen_->ctx.disp;
  int32_t x = 0, y = 0;
  uint8_t state = 0;
  if (item->list == kFriends) {
    const FriendPosition f = item->Friend();
    x = f.x;
    y = f.y;
  } else {
    const MemoAreaItem m = item->Memo();
    // Posts with an icon number outside 2 to 11 are not drawn, which also keeps the state computed
    // below within 0 to 39.
    if (m.icon < 2 || m.icon > 11) return;
    x = m.x;
    y = m.y;
    // Each icon has four states, for with or without a picture kind of 2 and highlighted or not.
    // Icon 5 with picture kind 2 and a highlight gives (5 - 2) * 4 + 2 + 1 = 15.
    state = static_cast<uint8_t>((m.icon - 2) * 4 + (m.pictureKind == 2 ? 2 : 0) + (item->highlight ? 1 : 0));
  }
  int32_t sx = 0, sy = 0;
  if (!disp || disp.MapToScreenChecked(x, y, &sx, &sy) != 1) {
    // A point that cannot be placed on the screen loses its rectangle, so the area from an earlier
    // draw no longer takes touches.
    item->left = item->top = item->right = item->bottom = 0;
    return;
  }
  // One widget serves for all items of its kind. It is moved first, and then its rectangle is
  // stored in the item, where PressAt and ReleaseAt look for it.
  icon->MoveAnchorTo(sx, sy);
  RECT r{};
  icon->GetRect(&r);
  item->left = r.left;
  item->top = r.top;
  item->right = r.right;
  item->bottom = r.bottom;
  if (item->list != kFriends) icon->SetState(state);
  icon->Draw(dc, memoryDc, 0, 0);
}

void MapOverlay::DrawIcons(HDC dc, HDC memoryDc) {
  std::lock_guard<std::mutex> lock(listLock_);
  // The selection is found again by post id on each draw, since a refresh may have moved the post
  // to another index or removed it.
  selectedList_ = selectedIndex_ = -1;
  const int32_t selected = selectedPostId.load();
  for (int list = 0; list < kLists; ++list) {
    CWidget* icon = list == kFriends ? friendIcon_ : postIcon_;
    if (!icon) continue;
    icon->SetVisible(1);
    for (size_t i = 0; i < lists_[list].size(); ++i) {
      MapItem& item = lists_[list][i];
      if (!item.visible) continue;
      if (list != kFriends) {
        item.highlight = 0;
        if (static_cast<int32_t>(item.Memo().memoId) == selected) {
          selectedList_ = list;
          selectedIndex_ = static_cast<int32_t>(i);
          // The selected post is left out here and drawn after the loop.
          continue;
        }
      }
      DrawItem(&item, icon, dc, memoryDc);
    }
    // The shared widget is visible only while this method draws with it.
    icon->SetVisible(0);
  }
  // The selected post last, highlighted, over the others.
  if (postIcon_ && selectedList_ >= 0) {
    postIcon_->SetVisible(1);
    MapItem& item = lists_[selectedList_][selectedIndex_];
    item.highlight = 1;
    DrawItem(&item, postIcon_, dc, memoryDc);
    postIcon_->SetVisible(0);
  }
}

int32_t MapOverlay::PressAt(int32_t x, int32_t y) {
  if (!listsLoaded.load()) return -1;
  std::lock_guard<std::mutex> lock(listLock_);
  for (int list = 0; list < kLists; ++list) {
    // Later items are drawn over earlier ones, so the search starts at the end and finds the
    // topmost icon of the list.
    for (size_t i = lists_[list].size(); i-- > 0;) {
      const MapItem& item = lists_[list][i];
      if (item.visible && item.Contains(x, y)) {
        pressedIndex_ = static_cast<int32_t>(i);
        pressedList_ = list;
        return 0;
      }
    }
  }
  return -1;
}

int32_t MapOverlay::ReleaseAt(int32_t x, int32_t y) {
  const int32_t pressedIndex = pressedIndex_, pressedList = pressedList_;
  // The press is used up at once, so a later release without its own press opens nothing.
  pressedIndex_ = pressedList_ = -1;
  if (!listsLoaded.load()) return -1;
  // Cleared before the press is checked: a touch on empty map also takes the highlight off the
  // selected post.
  selectedPostId = -1;
  if (pressedList < 0) return -1;
  MapItem hit;
  {
    std::lock_guard<std::mutex> lock(listLock_);
    const std::vector<MapItem>& items = lists_[pressedList];
    size_t i = items.size();
    for (; i-- > 0;)
      if (items[i].visible && items[i].Contains(x, y)) break;
    // When the loop finds nothing, the final decrement takes i from 0 to the largest size_t value,
    // which is what this compares with. It holds for an empty list as well.
    if (i == static_cast<size_t>(-1)) return -1;
    // The topmost icon under the release must be the pressed one; sliding to another icon cancels
    // the touch.
    if (static_cast<int32_t>(i) != pressedIndex) return -1;
    hit = items[i];
  }
  CLayoutDocument* doc = screen_->ctx.layout;
  // The busy popup and the redraw come before the thread starts. The thread waits for the map's
  // redraw event and takes the popup down when it is done.
  doc->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  screen_->Redraw();
  FreeDetails();
  std::memset(&preview, 0, sizeof preview);
  std::memset(&friendSummary, 0, sizeof friendSummary);
  if (hit.list == kFriends) {
    OpenUserDetail(hit.Friend().userNumber);
  } else {
    const MemoAreaItem m = hit.Memo();
    MemoSummary summary{};
    summary.userNumber = m.userNumber;
    summary.memoId = m.memoId;
    summary.x = m.x;
    summary.y = m.y;
    summary.icon = m.icon;
    OpenMemoDetail(&summary);
  }
  return 0;
}

// ---- details

void MapOverlay::StartDetail(LPTHREAD_START_ROUTINE proc, void* param) {
  // Threads that have ended are let go; the others are joined at shut-down.
  for (size_t i = details_.size(); i-- > 0;) {
    if (WaitForSingleObject(details_[i], 0) == WAIT_OBJECT_0) {
      CloseHandle(details_[i]);
      details_.erase(details_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Once stopping has begun no thread is started, and the code below frees the parameter.
  HANDLE thread = stop_.load() ? nullptr : CreateThread(nullptr, 0, proc, param, 0, nullptr);
  if (thread) {
    details_.push_back(thread);
    return;
  }
  // Without a thread nobody else frees the parameter. A void pointer does not carry its type, so
  // the thread procedure tells which struct it is.
  if (proc == MemoDetailThread) delete static_cast<MemoDetailParam*>(param);
  else delete static_cast<UserDetailParam*>(param);
}

void MapOverlay::OpenMemoDetail(const MemoSummary* summary) {
  if (!summary) return;
  StartDetail(MemoDetailThread, new MemoDetailParam{this, *summary});
}

void MapOverlay::OpenUserDetail(uint32_t userNumber) {
  StartDetail(UserDetailThread, new UserDetailParam{this, userNumber});
}

bool MapOverlay::MapIsCurrent() {
  ceplat::UiLockGuard ui;
  return screen_->ctx.frame && screen_->ctx.frame->GetCurrentScreen() == screen_;
}

bool MapOverlay::WaitForRedraw() {
  if (stop_.load()) return false;
  // Stop also sets this event to wake the thread early, so a signalled wait is not enough and the
  // stop flag is looked at once more.
  const DWORD r = WaitForSingleObject(screen_->redrawEvent, kDetailWaitMs);
  return r == WAIT_OBJECT_0 && !stop_.load();
}

void MapOverlay::GiveUpDetail() {
  // The busy popup the press raised would hold every later pen: it goes.
  if (stop_.load()) return;
  {
    ceplat::UiLockGuard ui;
    screen_->ctx.layout->ClosePopup(1);
  }
  SendRedraw();
}

DWORD MapOverlay::MemoDetailThread(void* param) {
  MemoDetailParam* p = static_cast<MemoDetailParam*>(param);
  MapOverlay* self = p->overlay;
  const MemoSummary summary = p->summary;
  // Copied and freed first, so the early return below leaves nothing behind.
  delete p;
  if (!self->MapIsCurrent() || !self->WaitForRedraw()) {
    self->GiveUpDetail();
    return 0;
  }
  self->LoadMemoDetail(summary);
  return 0;
}

DWORD MapOverlay::UserDetailThread(void* param) {
  UserDetailParam* p = static_cast<UserDetailParam*>(param);
  MapOverlay* self = p->overlay;
  const uint32_t userNumber = p->userNumber;
  delete p;
  if (!self->MapIsCurrent() || !self->WaitForRedraw()) {
    self->GiveUpDetail();
    return 0;
  }
  self->LoadUserDetail(userNumber);
  return 0;
}

void MapOverlay::LoadMemoDetail(const MemoSummary& summary) {
  const ScreenContext& ctx = screen_->ctx;
  uint8_t key[20] = {};
  // The key is five 32-bit numbers in a row: user, post, x, y and icon.
  Put32(key, summary.userNumber);
  Put32(key + 4, summary.memoId);
  Put32(key + 8, static_cast<uint32_t>(summary.x));
  Put32(key + 12, static_cast<uint32_t>(summary.y));
  Put32(key + 16, summary.icon);
  ZefClient zef;
  ZefMemoStore* store = nullptr;
  {
    ceplat::UiLockGuard ui;
    delete[] preview.blob;
    preview.blob = nullptr;
    preview.blobSize = 0;
    zef = ctx.zef;
    store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  }
  MemoPreview loaded{};
  int32_t result = 0;
  // User number 0 marks a post of this device, read from the local store; others are fetched over
  // the network.
  const bool own = summary.userNumber == 0;
  if (zef && store) {
    if (own) {
      result = zef.ReadMemoSummary(store, summary.memoId, &loaded);
    } else {
      {
        // The turn ends with this block, so the link is free again before an error is shown.
        ExchangeTurn turn = ctx.remote.TakeTurn(ExchangeTurn::kWaitMs, &stop_);
        result = turn.held() ? zef.FetchMemoSummary(store, key, &loaded) : RA_BUSY;
      }
      if (result != 1) ShowNetworkError(result, 1);
    }
  }
  if (stop_.load()) {
    // The loaded blob has not been handed to preview yet, so it is still this method's to free.
    delete[] loaded.blob;
    return;
  }
  // An own post the device can no longer read (a synchronisation removed it, or its
  // file went bad) has nothing to show: its icon is dropped by fetching the own posts
  // again.
  const bool gone = own && zef && store && result != 1;
  {
    ceplat::UiLockGuard ui;
    // The lock was open during the loading and preview may have been filled meanwhile, so its blob
    // is freed again before the new one takes its place.
    delete[] preview.blob;
    preview = loaded;
    if (ctx.frame && ctx.frame->GetCurrentScreen() == screen_) {
      if (gone) ctx.layout->ShowPopup(POPUP_MESSAGE, kPostUnreadable, 0, 0);
      else ShowInfo(1, 0);
    }
    // The press's busy popup goes on every way out: left up, it would hold every later
    // pen. (A message shown meanwhile stays.)
    ctx.layout->ClosePopup(POPUP_BUSY);
  }
  if (gone) {
    // Limits the coming round to own posts. The mask and the force flag must be set before the
    // request, as the worker may read them at once.
    refreshMask = 1;
    forceRefetch = 1;
    ReceiveMemoMap();
  }
  // Sent after the UI lock is released, because the UI thread has to handle it before this thread
  // goes on.
  SendRedraw();
}

void MapOverlay::LoadUserDetail(uint32_t userNumber) {
  const ScreenContext& ctx = screen_->ctx;
  int32_t session = -1;
  ZefClient zef;
  ZefFriendClient* client = nullptr;
  {
    ceplat::UiLockGuard ui;
    session = ctx.profile ? ctx.profile->sessionNumber : -1;
    zef = ctx.zef;
    client = ctx.frame ? ctx.frame->GetFriendClient() : nullptr;
    if (session != -1) {
      delete[] friendSummary.blob;
      std::memset(&friendSummary, 0, sizeof friendSummary);
    }
  }
  // User details need a login; without one the busy popup is taken down and nothing is asked.
  if (session == -1) {
    GiveUpDetail();
    return;
  }
  uint8_t request[18] = {};
  Put32(request + 6, static_cast<uint32_t>(session));
  Put32(request + 10, userNumber);
  if (!MapIsCurrent() || !WaitForRedraw()) {
    GiveUpDetail();
    return;
  }
  UserSummary loaded{};
  int32_t result = 0;
  if (zef && client) {
    ExchangeTurn turn = ctx.remote.TakeTurn(ExchangeTurn::kWaitMs, &stop_);
    result = turn.held() ? zef.RequestUserSummary(client, request, &loaded) : RA_BUSY;
  }
  if (stop_.load()) {
    delete[] loaded.blob;
    return;
  }
  {
    ceplat::UiLockGuard ui;
    delete[] friendSummary.blob;
    // A plain assignment hands over the blob: from here on friendSummary owns it.
    friendSummary = loaded;
    // If the request failed, loaded still has user number 0, and ShowInfo then opens nothing.
    ShowInfo(1, 1);
    ctx.layout->ClosePopup(1);
  }
  SendRedraw();
  if (result != 1) ShowNetworkError(result, 1);
}

// ---- the info popup

void MapOverlay::ShowInfo(uint8_t show, uint8_t kind) {
  // The wish is noted even when another screen is current; the popup itself is changed only on the
  // map.
  infoShow = show;
  if (show == 1) infoKind = kind;
  const ScreenContext& ctx = screen_->ctx;
  if (!ctx.frame || ctx.frame->GetCurrentScreen() != screen_) return;
  CLayoutDocument* doc = ctx.layout;
  if (show == 0) {
    CLayer* popup = doc->GetLayer(kPage, 2);
    // Closing does its work only when the popup is up, so a second call does not change the mode
    // or free details.
    if (popup && popup->visible) {
      screen_->SetMode(0);
      screen_->infoPopupShown = 0;
      FreeDetails();
    }
    return;
  }
  CWidget* textWidget = doc->GetWidget(kPage, 2, 4);
  std::u16string text;
  const uint8_t* blob = nullptr;
  uint32_t blobSize = 0;
  if (kind == 0) {
    // Post id 0 means nothing was loaded.
    if (preview.memoId == 0) return;
    // The next DrawIcons highlights this post and draws it last.
    selectedPostId = static_cast<int32_t>(preview.memoId);
    doc->SetWidgetsVisible(kPage, 2, 5, 9, 0);
    RECT r{};
    if (textWidget) textWidget->GetRect(&r);
    PixovaModule* pix = ctx.pixova.module();
    // The size must be set before FitText measures, or the title would be cut for another font.
    // The title gets the widget's width less 35, so 165 of 200.
    if (pix && textWidget) ctx.pixova.SetTextSize(textWidget->GetFontSize());
    std::u16string title;
    const std::u16string fullTitle = Field(preview.title, 51);
    if (pix) FitText(pix, (r.right - r.left) - 35, fullTitle.c_str(), &title);
    else title = fullTitle;
    char16_t area[52] = {};
    ctx.dal.GetAreaName(MapPoint{preview.x, preview.y}, area, 52);
    text = title + u"\n" + area;
    // Posts of other users get a third line with the writer and the two counters, for example
    // "name / [3] / [12]".
    if (preview.userNumber != 0) {
      std::u16string writer;
      const std::u16string fullWriter = Field(preview.writer, 21);
      if (pix) FitText(pix, 150, fullWriter.c_str(), &writer);
      else writer = fullWriter;
      text += u"\n" + ceplat::FormatString(u"%s / [%d] / [%d]", writer.c_str(), static_cast<int>(preview.counter1),
                                           static_cast<int>(preview.counter2));
    }
    blob = preview.blob;
    blobSize = preview.blobSize;
  } else {
    if (friendSummary.userNumber == 0) return;
    doc->SetWidgetsVisible(kPage, 2, 5, 9, 0);
    text = Field(friendSummary.name, 21) + u"\n" + Field(friendSummary.status, 31);
    blob = friendSummary.blob;
    blobSize = friendSummary.blobSize;
  }
  // 99 units and the terminator fill the 100 the info text has room for.
  text = CutText(text, kInfoUnits - 1);
  doc->SetWidgetText(kPage, 2, 4, text.c_str());
  if (auto* picture = dynamic_cast<CImageWidget*>(doc->GetWidget(kPage, 2, 3)))
    picture->SetImageBitmap(PictureFromJpeg(blob, blobSize));
  screen_->SetMode(4);
  screen_->infoPopupShown = 1;
  if (kind != 0) return;
  // A post whose kind the display setting hides: say why it is not on the map.
  const uint8_t mode = ctx.profile ? ctx.profile->image.screen.postDisplay : 0;
  const char16_t* notice = nullptr;
  if (mode == 1 && preview.userNumber != 0)
    notice = u"설정에서 포스트 표시 설정이\n[내 포스트만 표시] 로 되어 있습니다.";
  else if (mode == 2 && preview.userNumber == 0)
    notice = u"설정에서 포스트 표시 설정이\n[타인(웹) 포스트만 표시] 로 되어 있습니다.";
  else if (mode == 4) notice = u"설정에서 포스트 표시 설정이\n[표시 안함] 으로 되어 있습니다.";
  if (notice) doc->ShowPopup(POPUP_MESSAGE, notice, 0, 0);
}

// ---- shut-down

void MapOverlay::Stop() {
  // The flag goes up before the event is set, so a woken thread sees it and leaves.
  stop_ = true;
  if (screen_ && screen_->redrawEvent) SetEvent(screen_->redrawEvent);
  HANDLE worker = nullptr;
  std::vector<HANDLE> ended;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    // The handles are taken out under the lock but waited for outside it, since the worker needs
    // this lock to finish its last round.
    worker = worker_;
    worker_ = nullptr;
    ended.swap(ended_);
  }
  // The threads may wait for the UI thread (a sent redraw) or the UI lock.
  const int released = ceplat::UiLockReleaseAll();
  if (worker) WaitThreadEnd(&worker);
  for (HANDLE& thread : ended) WaitThreadEnd(&thread);
  for (HANDLE& thread : details_) WaitThreadEnd(&thread);
  details_.clear();
  ceplat::UiLockRestore(released);
}
