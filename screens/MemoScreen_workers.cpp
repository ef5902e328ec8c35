// The post editor's load and upload workers.
#include <atomic>
#include <cstring>
#include <new>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ProfileStore.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/MemoScreen.h"
#include "ui/LayoutDocument.h"

// What a worker and the screen share. The screen pointer is used only under the UI
// lock while `stop` is false: the screen sets `stop` (holding the lock) before it
// goes. Whoever lets go last frees a loaded post that was never taken.
struct MemoWork {
  enum State : uint8_t { kRunning, kLoaded, kLoadFailed, kDone };
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the worker holds the instance's turn and asks
  State state = kRunning;
  bool busyShown = false;
  alignas(8) MemoRecordBuffer loaded{};  // the load worker's record until the screen takes it
  MemoScreen* screen = nullptr;
  ZefClient zef;
  RelavoClient remote;  // the exchange's turn and its cancel
  ZefMemoStore* store = nullptr;
  CLayoutDocument* layout = nullptr;
  HWND window = nullptr;
  uint32_t writer = 0;
  uint32_t memoId = 0;
  MemoScreen::UploadPlan plan;  // the upload's

  ~MemoWork() { FreeMemoPostPictures(&loaded); }
};

namespace {

// Shows the busy popup unless the screen is gone: false when it is.
bool ShowBusy(MemoWork* w) {
  ceplat::UiLockGuard ui;
  if (w->stop.load()) return false;
  w->layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  w->busyShown = true;
  return true;
}

void CloseBusy(MemoWork* w) {
  if (w->busyShown) w->layout->ClosePopup(POPUP_BUSY);
  w->busyShown = false;
}

std::shared_ptr<MemoWork> TakeParam(void* param) {
  auto* held = static_cast<std::shared_ptr<MemoWork>*>(param);
  std::shared_ptr<MemoWork> w = *held;
  delete held;
  return w;
}

DWORD LoadThread(void* param) {
  std::shared_ptr<MemoWork> w = TakeParam(param);
  if (!ShowBusy(w.get())) return 0;
  PostMessageW(w->window, WM_FRAME_REDRAW, 0, 0);
  alignas(8) MemoRecordBuffer got{};
  int32_t result = 0;
  if (!w->zef || !w->store) {
    result = w->writer != 0 ? kNetNoGpsFix : 0;  // no search module: as its requests fail
  } else if (w->writer != 0) {
    // One exchange at a time on the first remote-access instance.
    ExchangeTurn turn = w->remote.TakeTurn(ExchangeTurn::kWaitMs, &w->stop);
    if (!turn.held()) {
      result = -7;
    } else {
      w->inRequest = true;
      result = w->zef.DownloadMemo(w->store, w->writer, w->memoId, &got);
      w->inRequest = false;
    }
  } else {
    result = w->zef.ReadMemo(w->store, w->memoId, &got);
  }
  {
    ceplat::UiLockGuard ui;
    if (w->stop.load()) {
      FreeMemoPostPictures(&got);
      return 0;
    }
    CloseBusy(w.get());
    if (result == 1) {
      w->loaded = got;
      w->state = MemoWork::kLoaded;
    } else {
      FreeMemoPostPictures(&got);
      if (w->writer != 0) {
        // A failed download: the message, then any button leaves the screen.
        w->state = MemoWork::kLoadFailed;
        w->screen->popupState = MemoScreen::kLoadFailed;
        if (const char16_t* text = NetworkErrorText(result)) w->layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
      } else {
        w->state = MemoWork::kDone;  // a post of the device that cannot be read: silent
      }
    }
  }
  // The UI thread takes the post at this redraw.
  SendMessageW(w->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

DWORD UploadThread(void* param) {
  std::shared_ptr<MemoWork> w = TakeParam(param);
  if (!ShowBusy(w.get())) return 0;
  PostMessageW(w->window, WM_FRAME_REDRAW, 0, 0);
  // The check and the local save ran on the UI thread: only the exchange is left, and
  // the screen is used again only while the UI lock is held and it has not let go.
  const int32_t result = MemoScreen::ExchangeUpload(w->plan, &w->stop, &w->inRequest);
  {
    ceplat::UiLockGuard ui;
    if (w->stop.load()) return 0;
    w->screen->FinishUpload(w->plan, result);
    CloseBusy(w.get());
    w->state = MemoWork::kDone;
  }
  SendMessageW(w->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

}  // namespace

int32_t MemoScreen::BeginUpload(UploadPlan* plan) {
  ceplat::UiLockGuard ui;
  plan->session = Session();
  if (plan->session == -1) {
    popupState = kNoPopup;
    ctx.layout->ShowPopup(POPUP_MESSAGE, u"로그인되어 있지 않습니다.", 0, 0);
    return -1;
  }
  plan->edit = editMode;
  if (plan->edit) {
    if (SaveLocal(false) != 1) {
      // An empty title keeps its own message; a store that failed says so. The post
      // stays in edit mode with what was typed.
      if (post.record.title[0]) {
        popupState = kNoPopup;
        ctx.layout->ShowPopup(POPUP_MESSAGE, NetworkErrorText(kNetPostFailed), 0, 0);
      }
      return kNetPostFailed;
    }
    savedInVisit = 1;
    SetIconState();
  }
  plan->memoId = post.record.memoId;
  plan->zef = ctx.zef;
  plan->remote = ctx.remote;
  plan->store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  return 1;
}

int32_t MemoScreen::ExchangeUpload(const UploadPlan& plan, const std::atomic<bool>* stop,
                                   std::atomic<bool>* inRequest) {
  if (!plan.zef || !plan.store) return kNetNoGpsFix;  // no search module
  // One exchange at a time on the first remote-access instance.
  ExchangeTurn turn = plan.remote.TakeTurn(ExchangeTurn::kWaitMs, stop);
  if (!turn.held()) return -7;
  if (inRequest) *inRequest = true;
  const int32_t result = plan.zef.UploadMemo(plan.store, static_cast<uint32_t>(plan.session), plan.memoId);
  if (inRequest) *inRequest = false;
  return result;
}

void MemoScreen::FinishUpload(const UploadPlan& plan, int32_t result) {
  ceplat::UiLockGuard ui;
  popupState = kNoPopup;
  if (result == 1) {
    changedInVisit = 0;
    savedInVisit = 1;
    post.record.changed = 0;
    SetIconState();
    ctx.layout->ShowPopup(
        POPUP_MESSAGE,
        plan.edit ? u"포스트가 성공적으로 업로드 되었고\n단말기에도 저장 되었습니다." : u"업로드에 성공하였습니다.", 0,
        0);
  } else {
    // The post stays on the device, marked as changed, for a later upload.
    if (plan.edit) post.record.changed = 1;
    SetIconState();
    ctx.layout->ShowPopup(POPUP_MESSAGE, NetworkErrorText(result == -5 ? -5 : kNetPostKeptOnDevice), 0, 0);
  }
  if (plan.edit) editMode = 0;
  SetEditMode(openCopy.ownPost == 1 ? editMode : 0);
}

int32_t MemoScreen::UploadPost() {
  UploadPlan plan;
  const int32_t begun = BeginUpload(&plan);
  if (begun != 1) return begun;
  const int32_t result = ExchangeUpload(plan, nullptr, nullptr);
  FinishUpload(plan, result);
  return result;
}

int32_t MemoScreen::StartLoad() {
  StopWorkers();
  auto w = std::make_shared<MemoWork>();
  w->screen = this;
  w->zef = ctx.zef;
  w->remote = ctx.remote;
  w->store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  w->layout = ctx.layout;
  w->window = Window();
  w->writer = static_cast<uint32_t>(openCopy.userNumber);
  w->memoId = static_cast<uint32_t>(openCopy.postId);
  auto* param = new (std::nothrow) std::shared_ptr<MemoWork>(w);
  if (!param) return 0;
  work_ = w;
  loadThread = CreateThread(nullptr, 0, LoadThread, param, 0, nullptr);
  if (!loadThread) {
    delete param;
    work_.reset();
    return 0;
  }
  return 1;
}

int32_t MemoScreen::StartUpload() {
  StopWorkers();
  UploadPlan plan;
  if (BeginUpload(&plan) != 1) {
    Redraw();
    return 0;
  }
  auto w = std::make_shared<MemoWork>();
  w->plan = plan;
  w->screen = this;
  w->layout = ctx.layout;
  w->window = Window();
  auto* param = new (std::nothrow) std::shared_ptr<MemoWork>(w);
  if (!param) return 0;
  work_ = w;
  uploadThread = CreateThread(nullptr, 0, UploadThread, param, 0, nullptr);
  if (!uploadThread) {
    delete param;
    work_.reset();
    return 0;
  }
  return 1;
}

void MemoScreen::StopWorkers() {
  std::shared_ptr<MemoWork> w = std::move(work_);
  work_.reset();
  if (w) {
    ceplat::UiLockGuard lock;
    w->stop = true;
  }
  if (loadThread || uploadThread) {
    // The worker may wait for the UI lock, its turn or a sent redraw: all are let go
    // while it is joined. A request it still runs is cancelled (only its own: the
    // instance's turn is the worker's while it asks).
    const int released = ceplat::UiLockReleaseAll();
    if (w && w->inRequest.load()) ctx.remote.CancelExchange();
    if (loadThread) WaitThreadEnd(&loadThread);
    if (uploadThread) WaitThreadEnd(&uploadThread);
    ceplat::UiLockRestore(released);
  }
  // A busy popup the worker raised goes with it.
  if (w) {
    ceplat::UiLockGuard lock;
    if (w->busyShown) ctx.layout->ClosePopup(POPUP_BUSY);
    w->busyShown = false;
  }
}

void MemoScreen::TakeLoaded() {
  if (!work_) return;
  if (work_->state == MemoWork::kLoaded) {
    FreeMemoPostPictures(&post);
    post = work_->loaded;
    std::memset(static_cast<void*>(&work_->loaded), 0, sizeof work_->loaded);
    work_->state = MemoWork::kDone;
    SetEditMode(openCopy.ownPost == 1 ? editMode : 0);
    ShowPost();
  } else if (work_->state == MemoWork::kLoadFailed) {
    work_->state = MemoWork::kDone;
  }
}
