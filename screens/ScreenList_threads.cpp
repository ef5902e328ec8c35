// The lists screen's threads: the load of a tab and the synchronisation, started,
// let go and joined by the screen.
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/ScreenList.h"
#include "screens/ScreenWorker.h"
#include "screens/ThemeDownload.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

// The screen's side of a thread: `screen` is touched only under the UI lock and only
// while `stop` is false (the screen sets it, on the UI thread, before it lets go).
struct ScreenListJob {
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the thread holds the instance's turn
  // Borrowed, not owned. The screen sets stop before it goes, so the thread tests stop again each
  // time it takes the UI lock and only then follows this pointer.
  ScreenList* screen = nullptr;
  // Read and written by both sides. The side that closes the popup clears it; a thread that leaves
  // because of stop keeps it set, so that the screen knows a popup is still up.
  bool busyShown = false;
  CLayoutDocument* layout = nullptr;
  // Copied from the screen at the start, so the thread can ask for a redraw without the UI lock
  // and without touching the screen.
  HWND window = nullptr;
};

namespace {

// Prepared theme rows: made by the worker without the UI lock, added under it.
struct ThemeRow {
  std::u16string fileName;
  std::u16string shownName;  // the theme's whole name, also where its file name is shortened
  std::unique_ptr<uint8_t[]> pixels;
  BITMAPINFOHEADER header{};
};

DWORD LoadThread(void* param);
DWORD SyncThread(void* param);

// A thread gets one plain pointer, so the shared ownership travels in a heap copy that the thread
// deletes after taking its own. The job thereby outlives whichever side ends first. Null when
// memory runs out.
std::shared_ptr<ScreenListJob>* NewHeld(const std::shared_ptr<ScreenListJob>& job) {
  return new (std::nothrow) std::shared_ptr<ScreenListJob>(job);
}

}  // namespace

int32_t ScreenList::StartWorker() { return RestartJob(&worker, &job_, LoadThread); }

int32_t ScreenList::StartSync() { return RestartJob(&syncThread, &syncJob_, SyncThread); }

// Returns 1 when the thread runs, 0 when the copy or the thread could not be made; after a failure
// the slot stays empty. The tab load and the synchronisation pass their own handle and slot, so
// restarting one leaves the other running.
int32_t ScreenList::RestartJob(HANDLE* thread, std::shared_ptr<ScreenListJob>* slot, LPTHREAD_START_ROUTINE start) {
  if (*slot) {
    // One at a time: the one running is let go (its request cancelled).
    std::shared_ptr<ScreenListJob> old = std::move(*slot);
    // Set before the join: Join releases the UI lock, and a thread that was waiting for it must
    // find stop set as soon as it gets in.
    old->stop = true;
    screenworker::Join(thread, old.get(), ctx.remote);
    // Read after the join, when the thread can no longer change it. A stopped thread returns
    // without closing its popup, so that falls to the screen.
    if (old->busyShown) ctx.layout->ClosePopup(POPUP_BUSY);
  }
  auto job = std::make_shared<ScreenListJob>();
  job->screen = this;
  job->layout = ctx.layout;
  job->window = Window();
  auto* held = NewHeld(job);
  if (!held) return 0;
  *thread = CreateThread(nullptr, 0, start, held, 0, nullptr);
  // No thread took over the heap copy, so it is deleted here.
  if (!*thread) {
    delete held;
    return 0;
  }
  *slot = std::move(job);
  return 1;
}

void ScreenList::StopThreads() {
  // Taking both jobs out of the members first leaves the screen with no current job while the lock
  // is released below. The local copies keep the states alive until the popups are dealt with.
  std::shared_ptr<ScreenListJob> jobs[2] = {std::move(job_), std::move(syncJob_)};
  job_.reset();
  syncJob_.reset();
  for (auto& j : jobs)
    if (j) j->stop = true;
  if (worker || syncThread) {
    // The threads may wait for the UI lock, their turn or a sent redraw: all are let go
    // while they are joined. A request one of them runs is cancelled.
    const int released = ceplat::UiLockReleaseAll();
    // Only a job inside its own call is cancelled. The remote instance is shared, and a cancel at
    // another moment could hit somebody else's exchange.
    for (auto& j : jobs)
      if (j && j->inRequest.load()) ctx.remote.CancelExchange();
    if (worker) WaitThreadEnd(&worker);
    if (syncThread) WaitThreadEnd(&syncThread);
    ceplat::UiLockRestore(released);
  }
  // The joins ran with the lock released by this method; the popups belong to the layout and are
  // closed under it again.
  ceplat::UiLockGuard lock;
  for (auto& j : jobs)
    if (j && j->busyShown) {
      ctx.layout->ClosePopup(POPUP_BUSY);
      j->busyShown = false;
    }
}

namespace {

// Shows a failure's message as the screen's plain message (UI lock held).
void ShowFailure(ScreenList* s, int32_t code) {
  s->popupContext = ScreenList::kMessage;
  // A code without a text shows nothing, but popupContext is set to kMessage all the same.
  if (const char16_t* text = NetworkErrorText(code)) s->ctx.layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
}

}  // namespace

// Works in three steps: copies what it needs under the UI lock, fetches without it so that the
// screen stays usable, then stores and shows the rows under it again. Returns the tab's row count,
// or 0 after a failure or when the job was stopped. Both threads call it on their own stack.
int32_t ScreenList::LoadTab(ScreenListJob& job) {
  // What the load asks with, taken under the lock.
  int32_t tabNow = 0, cx = 0, cy = 0, sortOrder = 0, rowsLoaded = 0;
  bool append = false;
  ZefClient zef;
  RelavoClient remote;
  ZefMemoStore* store = nullptr;
  ZefFriendClient* client = nullptr;
  IFrameServices* frame = nullptr;
  ProfileStore* profile = nullptr;
  std::u16string folder;
  {
    ceplat::UiLockGuard ui;
    if (job.stop.load()) return 0;
    ScreenList* s = job.screen;
    tabNow = s->tab;
    const TabState& t = s->tabs[tabNow];
    // A tab that already holds rows is shown as it is, without a new request, unless a further
    // page was asked for. Tab 3 is exempt and lists its theme files anew on each load.
    if (tabNow != 3 && t.rows > 0 && !t.append) {
      s->ShowRows();
      return t.rows;
    }
    cx = s->centreX;
    cy = s->centreY;
    sortOrder = t.sortOrder;
    rowsLoaded = t.rows;
    append = t.append != 0;
    frame = s->ctx.frame;
    profile = s->ctx.profile;
    zef = s->ctx.zef;
    remote = s->ctx.remote;
    store = frame ? frame->GetMemoStore() : nullptr;
    client = frame ? frame->GetFriendClient() : nullptr;
    folder = profile ? profile->userDataFolder : u"";
  }

  // 1 stands for success here; any other value is an error code that ends in ShowFailure. A tab
  // that cannot ask anything, such as tab 0 without a store, keeps 1 and ends with no rows.
  int32_t result = 1, rows = 0, total = 0, viewRows = 0;
  std::vector<ThemeRow> themes;
  if (tabNow == 0) {
    if (zef && store) {
      viewRows = zef.BuildMemoView(store, cx - ScreenList::kArea, cy + ScreenList::kArea, cx + ScreenList::kArea,
                                   cy - ScreenList::kArea, 1) &
                 0xFFFF;
      if (sortOrder == 1) zef.SortMemoList(store, 1, 2);
      // The view holds every own post: the tab counts those inside its area.
      if (viewRows > 0 && zef.MemoViewFirst(store, 1) == 1) {
        // The cursor already stands on an item after MemoViewFirst, so the item is read before the
        // first move on.
        do {
          MemoSummary s{};
          if (zef.GetMemoViewItem(store, &s, 1) == 1 && InsideArea(s, cx, cy)) ++rows;
        } while (zef.MemoViewNext(store, 1) == 1);
      }
    }
    total = rows;
  } else if (tabNow == 1) {
    if (!frame || !frame->IsNetworkUp()) {
      result = kNetLinkDown;
    } else if (!zef) {
      result = -2000;
    } else {
      uint8_t block[41];
      const int32_t session = profile ? profile->sessionNumber : -1;
      BuildNearbyRequest(block, session, cx, cy, sortOrder, rowsLoaded);
      ExchangeTurn turn = remote.TakeTurn(ExchangeTurn::kWaitMs, &job.stop);
      // Tested before held(): a job that was let go while waiting ends silently instead of
      // reporting -7.
      if (job.stop.load()) return 0;
      if (!turn.held()) {
        result = -7;
      } else {
        // Set just around the blocking call, which is the span in which the screen may cancel it.
        job.inRequest = true;
        const uint32_t sessionWord = static_cast<uint32_t>(session == -1 ? 0 : session);
        if (append) {
          result =
              zef.RequestMoreMapMemos(store, cx - ScreenList::kArea, cy + ScreenList::kArea, cx + ScreenList::kArea,
                                      cy - ScreenList::kArea, static_cast<int32_t>(sessionWord), 1, block, &rows);
          total = -1;  // kept
        } else {
          result = zef.RequestMapMemos(store, cx - ScreenList::kArea, cy + ScreenList::kArea, cx + ScreenList::kArea,
                                       cy - ScreenList::kArea, sessionWord, 1, block, &rows, &total);
        }
        job.inRequest = false;
      }
    }
  } else if (tabNow == 2 || tabNow == 4) {
    // The session may need a login first (which shows its own failures).
    const int32_t session = profile ? profile->EnsureSession(0) : -1;
    if (job.stop.load()) return 0;
    if (session == -1) {
      // EnsureSession has shown its own message by now. Only the context is set, so that the
      // answer is handled as that of a plain message.
      ceplat::UiLockGuard ui;
      if (job.stop.load()) return 0;
      job.screen->popupContext = kMessage;
      return 0;
    }
    if (!zef) {
      result = -2000;
    } else {
      uint8_t block[14] = {};
      // The session goes in at bytes 6 to 9, low byte first: session 258 becomes 02 01 00 00.
      PutLittleEndian32(block + 6, static_cast<uint32_t>(session));
      ExchangeTurn turn = remote.TakeTurn(ExchangeTurn::kWaitMs, &job.stop);
      if (job.stop.load()) return 0;
      if (!turn.held()) {
        result = -7;
      } else {
        job.inRequest = true;
        result = zef.RequestFriends(client, block, cx, cy, 1, &rows);
        job.inRequest = false;
      }
    }
    total = rows;
  } else if (tabNow == 3) {
    // Listing, reading and decoding pictures is slow, so it is done here without the UI lock and
    // only the finished rows are added under it.
    for (const std::u16string& name : ListThemeFiles(folder.c_str())) {
      ThemeRow row;
      row.fileName = name;
      row.shownName = ThemeShownName(folder.c_str(), name);
      const std::u16string preview =
          ceplat::FormatString(u"%s\\Theme\\%s.jpg", folder.c_str(), ThemeRowText(name).c_str());
      uint8_t* bytes = nullptr;
      uint32_t size = 0;
      // A missing or unreadable preview leaves pixels null. The theme still gets its row, only
      // without a picture.
      if (GetFileAttributesW(preview.c_str()) != INVALID_FILE_ATTRIBUTES &&
          ReadWholeFile(preview.c_str(), &bytes, &size) == 1) {
        row.pixels.reset(DecodePicture(bytes, size, &row.header));
        delete[] bytes;
      }
      themes.push_back(std::move(row));
    }
    rows = total = static_cast<int32_t>(themes.size());
  }

  ceplat::UiLockGuard ui;
  if (job.stop.load()) return 0;
  ScreenList* s = job.screen;
  TabState& t = s->tabs[tabNow];
  // The tab's old row count and total are left alone when the load failed.
  if (result != 1) {
    ShowFailure(s, result);
    return 0;
  }
  t.rows = rows;
  // A negative total marks a further page, which brings no new total, so the earlier one stays.
  if (total >= 0) t.total = total;
  s->viewCount = viewRows;
  t.append = 0;
  // The counts are stored above even then, but the list now belongs to the other tab and must not
  // be filled with these rows.
  if (s->tab != tabNow) return t.rows;  // another tab was chosen meanwhile
  if (tabNow == 3) {
    s->FreeRows();
    CListLayer* l = s->List();
    if (l) {
      l->SetItemCount(rows);
      s->ownedTab_ = 3;
      for (ThemeRow& row : themes) {
        const std::u16string& text = row.shownName;
        // The list item carries the file name as a plain number that is really a pointer to this
        // copy. Once the item is added, owned_ keeps the pointer for release; if adding fails, it
        // is deleted at once.
        auto* value = new (std::nothrow) char16_t[row.fileName.size() + 1];
        if (!value) continue;
        std::memcpy(value, row.fileName.c_str(), (row.fileName.size() + 1) * sizeof(char16_t));
        // A BITMAPINFOHEADER is 40 bytes, which are the ten 32-bit words AddItem takes.
        uint32_t words[10] = {};
        std::memcpy(words, &row.header, sizeof words);
        const int32_t index =
            row.pixels ? l->AddItem(row.pixels.get(), words, text.c_str(), nullptr, nullptr,
                                    reinterpret_cast<uintptr_t>(value))
                       : l->AddItem(uint16_t{0}, text.c_str(), nullptr, nullptr, reinterpret_cast<uintptr_t>(value));
        if (index < 0) delete[] value;
        else s->owned_.push_back(reinterpret_cast<uintptr_t>(value));
      }
    }
  }
  s->ShowRows();
  return t.rows;
}

namespace {

DWORD LoadThread(void* param) {
  std::shared_ptr<ScreenListJob> job = screenworker::Begin<ScreenListJob>(param);
  if (!job) return 0;
  PostMessageW(job->window, WM_FRAME_REDRAW, 0, 0);
  const int32_t rows = ScreenList::LoadTab(*job);
  {
    ceplat::UiLockGuard ui;
    // On stop the popup is left up, with busyShown still set, for the screen to close after the
    // join.
    if (job->stop.load()) return 0;
    job->screen->rowsShown = rows;
    if (job->busyShown) job->layout->ClosePopup(POPUP_BUSY);
    job->busyShown = false;
  }
  // Sent outside the lock: the call waits for the window's thread, which may itself be waiting for
  // the UI lock.
  SendMessageW(job->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

// Does the job of Begin itself, because the session, the clients and the tab's reset belong to the
// same locked step as the busy popup.
DWORD SyncThread(void* param) {
  auto* held = static_cast<std::shared_ptr<ScreenListJob>*>(param);
  std::shared_ptr<ScreenListJob> job = *held;
  delete held;
  int32_t session = -1;
  ZefClient zef;
  RelavoClient remote;
  ZefMemoStore* store = nullptr;
  {
    ceplat::UiLockGuard ui;
    if (job->stop.load()) return 0;
    ScreenList* s = job->screen;
    job->layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    job->busyShown = true;
    session = s->ctx.profile ? s->ctx.profile->sessionNumber : -1;
    zef = s->ctx.zef;
    remote = s->ctx.remote;
    store = s->ctx.frame ? s->ctx.frame->GetMemoStore() : nullptr;
    if (session != -1) s->ResetTab();
  }
  PostMessageW(job->window, WM_FRAME_REDRAW, 0, 0);
  // Starts as a failure, so a missing session or module ends in the failure message without any
  // request.
  int32_t result = kNetSyncFailed;
  uint8_t outcome = 0;
  if (session != -1 && zef) {
    ExchangeTurn turn = remote.TakeTurn(ExchangeTurn::kWaitMs, &job->stop);
    if (job->stop.load()) return 0;
    if (!turn.held()) {
      result = -7;
    } else {
      job->inRequest = true;
      result = zef.SyncMemos(store, static_cast<uint32_t>(session), &outcome);
      job->inRequest = false;
    }
  }
  const bool reload = result == 1 && outcome == 1;
  if (reload) {
    {
      ceplat::UiLockGuard ui;
      if (job->stop.load()) return 0;
      ScreenList* s = job->screen;
      // The reset comes before LoadTab, which would otherwise hand back rows the tab still holds
      // instead of loading.
      s->ResetTab();
    }
    const int32_t rows = ScreenList::LoadTab(*job);
    ceplat::UiLockGuard ui;
    if (job->stop.load()) return 0;
    job->screen->rowsShown = rows;
  }
  {
    ceplat::UiLockGuard ui;
    if (job->stop.load()) return 0;
    ScreenList* s = job->screen;
    if (job->busyShown) job->layout->ClosePopup(POPUP_BUSY);
    job->busyShown = false;
    if (result != 1) {
      // Every failure other than a missing link is shown as a failed synchronisation, the -7 of a
      // turn not obtained included.
      ShowFailure(s, result == kNetLinkDown ? kNetLinkDown : kNetSyncFailed);
    } else {
      s->popupContext = ScreenList::kDeletePost;
      job->layout->ShowPopup(POPUP_MESSAGE, u"동기화에 성공하였습니다.", 0, 0);
    }
  }
  SendMessageW(job->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

}  // namespace
