/*
 * Fetches one post's comments on a worker thread and shows them as list rows, each row holding a
 * heap copy of its comment as its value. OnEnter, and Show with parameter 1, empty the list and
 * call StartWorker, which hands a shared CommentFetch to FetchThread. The worker reads and decodes
 * without the UI lock, then takes it to check `stop` and add the rows. Where rows are freed,
 * StopWorker runs first, so no worker is still adding to them.
 */
#include "screens/CommentList.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "include/ZefApi.h"
#include "screens/ScreenWorker.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

// What the screen and its worker share: the worker reads the screen's fields and fills
// its rows only under the UI lock while `stop` is false, and the screen sets `stop`
// (under the lock) before it frees the rows or goes.
struct CommentFetch {
  // Atomic because the read loop polls it without the lock. The check that decides whether the
  // screen may be touched is made under the lock.
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the worker holds the instance's turn
  // Read and cleared by the worker under the UI lock; it closes the busy popup only when this is
  // set.
  bool busyShown = false;
  uint8_t request[kCommentRequestSize] = {};  // the post's block, copied at the start
  CommentList* screen = nullptr;
  ZefClient zef;
  RelavoClient remote;  // the exchange's turn and its cancel
  ZefMemoStore* store = nullptr;
  CLayoutDocument* layout = nullptr;
  HWND window = nullptr;
};

namespace {

constexpr char16_t kPage[] = u"CommentList";
constexpr char16_t kDefaultPicture[] = u"image_resource_profile";
enum : uint8_t { kBack = 1, kNewComment = 3, kTitle = 5, kFirstHidden = 6, kLastHidden = 10, kCount = 11 };
// A comment's picture is decoded only up to 4096 x 4096 pixels of 24 bits.
constexpr uint32_t kPictureLimit = 4096u * 4096u * 3u;

// A comment as the worker read it, with its picture decoded (or none).
struct ReadComment {
  CommentRecord record{};  // its blob is ours
  uint8_t* pixels = nullptr;
  BITMAPINFOHEADER header{};
};

// Frees what the entries still own. The fill loop nulls the pointers it has already deleted, so a
// call after it frees nothing twice.
void FreeRead(std::vector<ReadComment>* read) {
  for (ReadComment& c : *read) {
    delete[] c.record.blob;
    delete[] c.pixels;
  }
  read->clear();
}

DWORD FetchThread(void* param) {
  std::shared_ptr<CommentFetch> f = screenworker::Begin<CommentFetch>(param);
  if (!f) return 0;
  PostMessageW(f->window, WM_FRAME_REDRAW, 0, 0);

  // Stays -7 when the turn is not obtained, and is then reported like a failed request. Only 1 is
  // success; 1 with a count of 0 leaves an empty list and shows no message.
  int32_t result = -7;
  int32_t count = 0;
  uint8_t head[21] = {};
  std::vector<ReadComment> read;
  {
    // One exchange at a time on the first remote-access instance; the module's comment
    // list is read while the turn is held, so no other request replaces it meanwhile.
    ExchangeTurn turn = f->remote.TakeTurn(ExchangeTurn::kWaitMs, &f->stop);
    if (turn.held()) {
      if (!f->zef || !f->store) {
        result = -2000;  // without the search module, as the module's own requests fail
      } else {
        f->inRequest = true;
        result = f->zef.RequestComments(f->store, f->request, head, &count);
        f->inRequest = false;
        if (result == 1 && count > 0 && f->zef.CommentListFirst(f->store) == 1) {
          // Polling `stop` for each comment ends a long run of picture decoding early; what was
          // read so far is freed below.
          for (int32_t i = 0; i < count && !f->stop.load(); ++i) {
            ReadComment c;
            if (f->zef.GetComment(f->store, &c.record) == 1) {
              // The module hands out a copy whose blob is the caller's.
              if (c.record.blob && c.record.blobSize)
                c.pixels = mJpeg::DecodeToDib(c.record.blob, c.record.blobSize, &c.header, 24, 1, kPictureLimit);
              // ReadComment has no destructor, so this copy hands the blob and pixels to the
              // vector's entry.
              read.push_back(c);
            } else {
              // A comment that could not be read is skipped and the walk goes on to the next, so
              // fewer than `count` may be collected.
              delete[] c.record.blob;
            }
            if (f->zef.CommentListNext(f->store) != 1) break;
          }
        }
      }
    }
  }
  {
    ceplat::UiLockGuard ui;
    // StopWorker sets `stop` under this same lock. Once it is seen false here, the screen and its
    // list stay valid until the lock is released.
    if (f->stop.load()) {
      FreeRead(&read);
      return 0;
    }
    if (f->busyShown) f->layout->ClosePopup(POPUP_BUSY);
    f->busyShown = false;
    CommentList* s = f->screen;
    std::memcpy(s->replyHead, head, sizeof head);
    s->count = result == 1 ? count : 0;
    if (result == 1 && count > 0) {
      if (s->post) f->layout->SetWidgetText(kPage, 1, kTitle, s->post->CommentPostTitle());
      // The label shows the server's count even when fewer rows follow: with 12 counted and 9
      // added it says 12, while the list scrolls over 9.
      f->layout->SetWidgetText(kPage, 1, kCount, ceplat::FormatString(u"(댓글 %d개)", count).c_str());
      if (s->list) s->list->SetItemCount(count);
      for (ReadComment& c : read) {
        s->AddCommentRow(c.record, c.pixels, &c.header);
        delete[] c.record.blob;
        c.record.blob = nullptr;
        delete[] c.pixels;
        c.pixels = nullptr;
      }
      // The rows the module counted but did not hand out are not scrolled to.
      if (s->list) s->list->SetItemCount(s->list->GetStoredCount());
    } else if (result != 1) {
      // Makes the message's button leave the screen; see OnPopupButton.
      s->popupContext = CommentList::kFetchFailed;
      if (const char16_t* text = NetworkErrorText(result)) f->layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
    }
    FreeRead(&read);
  }
  // SendMessageW waits until the window's thread has handled the message, so it comes after the
  // lock is released. Held across the call, the lock would block a handler that needs it, and
  // neither thread could go on.
  SendMessageW(f->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

}  // namespace

CommentCopy* CopyComment(const CommentRecord& comment) {
  auto* copy = new (std::nothrow) CommentCopy;
  if (!copy) return nullptr;
  copy->record = comment;
  // The assignment above copied the caller's pointer. It is cleared before the allocation, so that
  // when memory runs out the copy has no picture instead of a blob that would be freed twice.
  copy->record.blob = nullptr;
  copy->record.blobSize = 0;
  if (comment.blob && comment.blobSize) {
    copy->record.blob = new (std::nothrow) uint8_t[comment.blobSize]();
    if (copy->record.blob) {
      std::memcpy(copy->record.blob, comment.blob, comment.blobSize);
      copy->record.blobSize = comment.blobSize;
    }
  }
  return copy;
}

void FreeCommentCopy(CommentCopy* copy) {
  if (!copy) return;
  delete[] copy->record.blob;
  delete copy;
}

CommentList::CommentList(const ScreenContext& context) : ctx(context) {}

// StopWorker comes before the lock because it joins the worker, which itself needs the lock to
// finish. Show and UnloadPage keep the same order.
CommentList::~CommentList() {
  StopWorker();
  ceplat::UiLockGuard lock;
  FreeRows();
}

void CommentList::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // The post is kept by pointer, not copied, so it must outlive its use here. With a `flag` of 0
  // the parameter is ignored and the earlier post stays.
  if (flag) post = reinterpret_cast<const CommentedPost*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
  ctx.layout->SetWidgetsVisible(kPage, 1, kFirstHidden, kLastHidden, 0);
  RECT first{}, label{};
  // The count label is stretched left to where the first hidden widget begins. If that widget
  // starts at 10 and the label spans 120 to 230, the label becomes 10 to 230.
  if (ctx.layout->GetWidgetRect(kPage, 1, kFirstHidden, &first) &&
      ctx.layout->GetWidgetRect(kPage, 1, kCount, &label)) {
    RECT previous{};
    ctx.layout->SetWidgetRect(&previous, kPage, 1, kCount, first.left, label.top, label.right, label.bottom);
  }
}

void CommentList::Activate(int32_t show) {
  ceplat::UiLockGuard lock;
  if (show != 1) {
    ctx.layout->SetCurrentPage(nullptr);
    return;
  }
  ctx.layout->ShowPage(kPage);
  ctx.layout->ShowLayer(kPage, 0, 1);
  ctx.layout->ShowLayer(kPage, 1, 1);
  ctx.layout->SetWidgetText(kPage, 1, kTitle, post ? post->CommentPostTitle() : u"");
}

void CommentList::ResetList() {
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  // Null when the layer is no CListLayer; adding and freeing rows then do nothing.
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  if (!list) return;
  list->FirstItem = 0;
  list->SetItemCount(0);
}

void CommentList::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  // A relayout keeps the rows and any running fetch as they are.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) return;
  {
    ceplat::UiLockGuard lock;
    count = 0;
    ResetList();
  }
  StartWorker();
}

void CommentList::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  if (parameter != 1) return;
  // Back from the new comment after it was sent: the comments are fetched again.
  StopWorker();
  {
    ceplat::UiLockGuard lock;
    FreeRows();
    count = 0;
    ResetList();
  }
  StartWorker();
}

int32_t CommentList::StartWorker() {
  StopWorker();
  auto f = std::make_shared<CommentFetch>();
  // Copied here so that the request itself does not read the post from the worker thread. Without
  // a post or a block it stays all zero.
  if (post && post->CommentRequestBlock()) std::memcpy(f->request, post->CommentRequestBlock(), kCommentRequestSize);
  f->screen = this;
  f->zef = ctx.zef;
  f->remote = ctx.remote;
  f->store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  f->layout = ctx.layout;
  f->window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  worker = screenworker::Start(FetchThread, f);
  if (!worker) return 0;
  // The state is shared with the thread, so it lives until both have let go of it. It is kept here
  // only once the thread has started.
  fetch_ = std::move(f);
  return 0;
}

void CommentList::StopWorker() {
  // The local pointer keeps the state alive through the join and the closing of the busy popup.
  std::shared_ptr<CommentFetch> f = std::move(fetch_);
  fetch_.reset();
  if (f) {
    ceplat::UiLockGuard lock;
    f->stop = true;
  }
  if (worker) screenworker::Join(&worker, f.get(), ctx.remote);
  screenworker::CloseBusy(ctx.layout, f.get());
}

int32_t CommentList::AddCommentRow(const CommentRecord& comment) {
  uint8_t* pixels = nullptr;
  BITMAPINFOHEADER header{};
  if (comment.blob && comment.blobSize)
    pixels = mJpeg::DecodeToDib(comment.blob, comment.blobSize, &header, 24, 1, kPictureLimit);
  const int32_t added = AddCommentRow(comment, pixels, &header);
  // The list does not take over the pixels; the caller of the other overload frees them, as the
  // worker does in its loop.
  delete[] pixels;
  return added;
}

int32_t CommentList::AddCommentRow(const CommentRecord& comment, const uint8_t* pixels,
                                   const BITMAPINFOHEADER* header) {
  if (!list) return 0;
  BITMAPINFOHEADER shown{};
  const uint8_t* picture = pixels;
  if (picture && header) {
    shown = *header;
  } else {
    // Without a picture, or one that is no JPEG (or too large): the default picture.
    picture = nullptr;
    uint8_t* fallback = nullptr;
    ImageEntry* entry = ctx.layout->FindImage(kDefaultPicture);
    // Widened to 64 bits before the addition, so that a large offset plus the base cannot wrap at
    // 32 bits.
    const uint64_t offset = entry ? static_cast<uint64_t>(entry->offset) + ctx.layout->header.directoryImageBase : 0;
    if (entry && ctx.layout->GetJpegImage(kDefaultPicture, offset, entry->size, &fallback, &shown) == 1)
      picture = fallback;
  }
  CommentCopy* copy = CopyComment(comment);
  if (!copy) return 0;
  // Forced terminators limit the writer to 20 units and the text to 300, whatever the record
  // contained.
  copy->record.writer[20] = 0;
  copy->record.text[300] = 0;
  uint32_t words[10] = {};
  static_assert(sizeof words == sizeof shown);
  // The 40-byte header is passed on as ten 32-bit words; copying avoids reading the struct through
  // a pointer of another type.
  std::memcpy(words, &shown, sizeof words);
  // The copy's address becomes the row's value, which OnCommand and FreeRows cast back. If even
  // the default picture is unavailable, the row is added without one.
  const int32_t index = picture
                            ? list->AddItem(picture, words, copy->record.writer, copy->record.text, nullptr,
                                            reinterpret_cast<uintptr_t>(copy))
                            : list->AddItem(copy->record.writer, copy->record.text, reinterpret_cast<uintptr_t>(copy));
  // The list did not take the row, so the copy is still ours to free.
  if (index < 0) {
    FreeCommentCopy(copy);
    return 0;
  }
  return 1;
}

void CommentList::FreeRows() {
  if (!list) return;
  const int32_t stored = list->GetStoredCount();
  // The copies go first, because their addresses are found only in the items that the next call
  // clears.
  for (int32_t i = 0; i < stored; ++i) FreeCommentCopy(reinterpret_cast<CommentCopy*>(list->GetItemValue(i)));
  list->ClearItemsAndPictures();
  if (stored > 0) list->ResetScroll();
}

void CommentList::UnloadPage() {
  StopWorker();
  {
    ceplat::UiLockGuard lock;
    FreeRows();
    // With the list forgotten, the destructor's FreeRows has nothing left to do.
    list = nullptr;
  }
  CScreen::UnloadPage();
}

int32_t CommentList::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 0) {
    // A row opens its comment to read; a row's button does nothing.
    if (widget % 2 != 0 || !list) return 1;
    const CommentCopy* comment = nullptr;
    {
      ceplat::UiLockGuard lock;
      // Each row has two widgets, the even one being the row itself. Widget 4 with FirstItem 10
      // gives row 10 + 4 / 2 = 12.
      const int32_t row = list->FirstItem + widget / 2;
      if (list->GetStoredCount() == 0 || row < 0 || row >= list->GetStoredCount()) return 1;
      comment = reinterpret_cast<const CommentCopy*>(list->GetItemValue(row));
    }
    if (!comment) return 1;
    // The row's own copy is passed, not a duplicate, so it is valid only until FreeRows. The
    // request is a member because its address is what screen 14 receives.
    newComment.comment = comment;
    newComment.list = this;
    RequestScreen(14, reinterpret_cast<intptr_t>(&newComment));
    return 1;
  }
  if (layer != 1) return 1;
  if (widget == kBack) {
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
  } else if (widget == kNewComment) {
    // The login is checked before the network, so a user who is logged out and offline sees the
    // login message.
    if (!ctx.profile || ctx.profile->sessionNumber == -1) {
      popupContext = kMessage;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"로그인되어 있지 않습니다.", 0, 0);
      Redraw();
    } else if (!ctx.frame || !ctx.frame->IsNetworkUp()) {
      popupContext = kMessage;
      if (const char16_t* text = NetworkErrorText(-5)) ctx.layout->ShowPopup(POPUP_MESSAGE, text, 0, 0);
      Redraw();
    } else {
      newComment.comment = nullptr;
      newComment.list = this;
      RequestScreen(14, reinterpret_cast<intptr_t>(&newComment));
    }
  }
  return 1;
}

void CommentList::OnPopupButton(WPARAM, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  if (popupContext == kFetchFailed) {
    // The list could not be fetched: its message takes the screen with it.
    popupContext = kMessage;
    PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
    return;
  }
  Redraw();
}
