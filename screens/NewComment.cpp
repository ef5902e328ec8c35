/*
 * Lets the user read an existing comment or type a new one and send it. StartSend copies the typed
 * text and the post's numbers into a CommentSend block shared with a worker thread. The worker
 * makes the blocking request without the UI lock, then leaves the outcome in the block under that
 * lock. TakeSent, run at the start of Redraw and OnCommand, acts on the outcome and drops the
 * block, which lets the next send start. StopWorker raises the block's stop flag before it joins.
 */
#include "screens/NewComment.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/UiFonts.h"
#include "ceplat/Edit.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "include/ZefApi.h"
#include "screens/ScreenWorker.h"
#include "ui/LayoutDocument.h"

// The worker's side: filled by the worker under the UI lock, taken by the screen on the
// UI thread. Whoever lets go last frees it.
struct CommentSend {
  enum State : uint8_t { kRunning, kSent, kFailed, kTaken };
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the worker holds the instance's turn
  State state = kRunning;
  bool busyShown = false;
  int32_t result = 0;
  CommentPostRequest request{};  // its text points into `text`
  std::u16string text;
  ZefClient zef;
  RelavoClient remote;  // the exchange's turn and its cancel
  ZefMemoStore* store = nullptr;
  CLayoutDocument* layout = nullptr;
  HWND window = nullptr;
};

namespace {

constexpr char16_t kPage[] = u"NewComment";
enum : uint8_t { kTitle = 0, kFirstDetail = 1, kLastDetail = 5, kText = 6 };
enum : uint8_t { kBack = 1, kSend = 3 };
constexpr int32_t kInset = 5;

// Builds the value byte by byte, lowest first, so the address needs no alignment; StartSend reads
// at offsets 6, 10 and 14. Bytes 34 12 00 00 (hex) give 0x1234.
uint32_t Le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

DWORD SendThread(void* param) {
  std::shared_ptr<CommentSend> s = screenworker::Begin<CommentSend>(param);
  if (!s) return 0;
  PostMessageW(s->window, WM_FRAME_REDRAW, 0, 0);
  // Stands as the result when the turn is not obtained. The block below ends the turn's scope
  // before the UI lock is requested.
  int32_t result = -7;
  {
    // One exchange at a time on the first remote-access instance.
    ExchangeTurn turn = s->remote.TakeTurn(ExchangeTurn::kWaitMs, &s->stop);
    if (turn.held()) {
      if (!s->zef || !s->store) {
        result = -2000;  // without the search module, as the module's own requests fail
      } else {
        s->inRequest = true;
        result = s->zef.SendMemoText(s->store, &s->request);
        s->inRequest = false;
      }
    }
  }
  {
    ceplat::UiLockGuard ui;
    // After a stop the worker leaves here, with no state change, message or redraw; StopWorker
    // deals with the busy popup itself.
    if (s->stop.load()) return 0;
    if (s->busyShown) s->layout->ClosePopup(POPUP_BUSY);
    s->busyShown = false;
    s->result = result;
    if (result == 1) {
      s->state = CommentSend::kSent;
    } else {
      s->state = CommentSend::kFailed;
      if (const char16_t* message = NetworkErrorText(result)) s->layout->ShowPopup(POPUP_MESSAGE, message, 0, 0);
    }
  }
  // Sent after the lock's scope has ended: SendMessageW waits for the window's thread, and Redraw
  // there needs the same lock to run TakeSent.
  SendMessageW(s->window, WM_FRAME_REDRAW, 0, 0);
  // The list below fetches its comments again.
  if (result == 1 && !s->stop.load()) PostMessageW(s->window, WM_FRAME_COMMAND, CMD_BACK, 1);
  return 0;
}

}  // namespace

NewComment::NewComment(const ScreenContext& context) : ctx(context) { edit.owner = this; }

// closing_ is set first, so a Redraw that arrives during the join returns at once. The worker is
// stopped before the control and the text are released.
NewComment::~NewComment() {
  closing_ = true;
  StopWorker();
  edit.DestroyWindow();
  delete[] commentText;
}

void NewComment::SetOwnerWindow(HWND window) {
  CScreen::SetOwnerWindow(window);
  edit.owner = this;
}

// A zero flag keeps the list and comment of the previous opening. With a nonzero flag a null
// parameter clears both, which makes OnEnter choose writing. The pointers are kept without copying
// what they point to, so the list and comment must outlive their use here.
void NewComment::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) {
    const auto* r = reinterpret_cast<const NewCommentRequest*>(parameter);
    list = r ? r->list : nullptr;
    shown = r ? r->comment : nullptr;
  }
  Activate(1);
  page = ctx.layout->currentPage;
  ctx.layout->SetWidgetsVisible(kPage, 0, kFirstDetail, kLastDetail, 0);
}

// Moves the text area up to the title's top at unchanged height and insets the control by kInset.
// With title top 40 and an area of left 10, top 80, right 230, bottom 200, the height is 120, the
// area becomes 40 to 160, and the control gets 15, 45, 225, 155.
void NewComment::PlaceEdit() {
  RECT title{}, area{};
  ctx.layout->GetWidgetRect(kPage, 0, kTitle, &title);
  ctx.layout->GetWidgetRect(kPage, 0, kText, &area);
  const int32_t height = area.bottom - area.top;
  RECT moved{};
  ctx.layout->SetWidgetRect(&moved, kPage, 0, kText, area.left, title.top, area.right, title.top + height);
  const RECT inner{area.left + kInset, title.top + kInset, area.right - kInset, title.top + height - kInset};
  edit.MoveWindow(inner);
}

// A relayout keeps the mode, title, send button and focus as they are; it only sets the comment's
// text again or places the control again.
void NewComment::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  const bool relayout = ctx.frame && ctx.frame->IsRelayoutActive();
  ceplat::UiLockGuard lock;
  if (!relayout) mode = shown ? 0 : 1;
  if (mode == 0) {
    ctx.layout->SetWidgetText(kPage, 0, kText, shown ? shown->record.text : u"");
  } else {
    // Created on the first entry in writing mode and reused afterwards, so a relayout does not
    // lose what was typed.
    if (!edit.GetSafeHwnd()) {
      const RECT none{0, 0, 0, 0};
      HWND parent = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
      edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, none, parent, kControlId);
      edit.SetLimitText(kMaxLength);
      if (ctx.fonts && ctx.fonts->normal) edit.SetFont(ctx.fonts->normal);
    }
    PlaceEdit();
    if (!relayout) {
      edit.SetFocus();
      edit.ShowWindow(SW_SHOW);
    }
  }
  if (relayout) return;
  const CommentedPost* post = list ? list->post : nullptr;
  ctx.layout->SetWidgetText(kPage, 0, kTitle, post ? post->CommentPostTitle() : u"");
  ctx.layout->SetWidgetEnabled(kPage, 1, kSend, mode == 1 ? 1 : 0);
}

// The control may not exist, since reading mode does not create it.
void NewComment::Hide(intptr_t parameter) {
  if (edit.GetSafeHwnd()) edit.ShowWindow(SW_HIDE);
  SipShowIM(SIPF_OFF);
  CScreen::Hide(parameter);
}

// Returns 1 once a worker runs; the server's answer comes later, through TakeSent. OnCommand calls
// TakeSent first, so a send that has finished does not block a new one.
int32_t NewComment::StartSend() {
  if (mode != 1 || send_) return 0;
  const CommentedPost* post = list ? list->post : nullptr;
  if (!post || !post->CommentRequestBlock()) return 0;
  // Clearing the buffer makes a missing control read as empty text, which ends the send below.
  // Blanks alone still count as text.
  std::memset(text, 0, sizeof text);
  if (edit.GetSafeHwnd()) edit.GetWindowText(text, kMaxLength + 1);
  text[kMaxLength] = 0;
  const size_t length = std::char_traits<char16_t>::length(text);
  if (length == 0) return 0;

  // The text of an earlier failed send goes: only the last one is kept.
  delete[] commentText;
  commentText = new (std::nothrow) char16_t[length + 1];
  if (!commentText) return 0;
  std::memcpy(commentText, text, (length + 1) * sizeof(char16_t));

  const uint8_t* block = post->CommentRequestBlock();
  std::memset(&request, 0, sizeof request);
  request.writer = Le32(block + 10);
  request.memoId = Le32(block + 14);
  request.sessionNumber = Le32(block + 6);
  request.time = GetUnixTime(nullptr);
  request.text = commentText;
  request.last = 0;

  auto s = std::make_shared<CommentSend>();
  s->request = request;
  s->text.assign(commentText, length);
  // The copied request still points at commentText, which the screen may free while a worker runs
  // on. It is redirected to the block's own string, after the assignment because that may move the
  // string's buffer.
  s->request.text = s->text.c_str();
  s->zef = ctx.zef;
  s->remote = ctx.remote;
  s->store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  s->layout = ctx.layout;
  s->window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  // Carries the worker's own reference through the void pointer. It is deleted here only when no
  // thread was started.
  auto* param = new (std::nothrow) std::shared_ptr<CommentSend>(s);
  if (!param) return 0;
  // send_ is empty at this point, so no stop flag is raised; the call deals with the old thread's
  // handle before `worker` is overwritten.
  StopWorker();  // the last send's worker has ended or is ending
  worker = CreateThread(nullptr, 0, SendThread, param, 0, nullptr);
  if (!worker) {
    delete param;
    return 0;
  }
  send_ = std::move(s);
  return 1;
}

// send_ is emptied before the join, so a TakeSent during the wait finds nothing, while the local
// reference keeps the block alive to the end.
void NewComment::StopWorker() {
  std::shared_ptr<CommentSend> s = std::move(send_);
  send_.reset();
  if (s) s->stop = true;
  if (worker) screenworker::Join(&worker, s.get(), ctx.remote);
  screenworker::CloseBusy(ctx.layout, s.get());
}

void NewComment::TakeSent() {
  if (!send_ || send_->state == CommentSend::kRunning) return;
  if (send_->state == CommentSend::kSent) {
    // Sent: the screen goes back (the worker posted it); the control goes at once.
    if (edit.GetSafeHwnd()) edit.ShowWindow(SW_HIDE);
    SipShowIM(SIPF_OFF);
  } else {
    // Failed: the message stands and the text stays in the control for another try.
    popupContext = 0;
  }
  // Lets StartSend accept another send; a worker that is still finishing holds its own reference.
  send_.reset();
}

void NewComment::Redraw() {
  if (closing_) return;
  {
    ceplat::UiLockGuard lock;
    TakeSent();
  }
  CScreen::Redraw();
}

int32_t NewComment::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  {
    ceplat::UiLockGuard lock;
    TakeSent();
  }
  if (layer == 0) {
    if (mode == 1 && widget >= kFirstDetail && widget <= kLastDetail) {
      Redraw();
      // The control is a window of its own, so it is invalidated separately after the page is
      // redrawn.
      if (edit.GetSafeHwnd()) InvalidateRect(edit.GetSafeHwnd(), nullptr, TRUE);
    }
    return 1;
  }
  if (layer != 1) return 1;
  if (widget == kBack) {
    PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
  } else if (widget == kSend && mode == 1) {
    StartSend();
  }
  return 1;
}
