/*
 * Lets the user type one text in a native edit control laid over the skin's page, and hands it to
 * whoever asked. Open keeps the request, Activate creates the control with the request's style,
 * and OnEnter places and fills it. Confirm either saves a route under the typed name, when the
 * route planner has a save pending, or passes the text to the screen below on the stack. Both ways
 * end in Leave, which hides the control and posts the back command.
 */
#include "screens/InputScreen.h"

#include "app/UiFonts.h"
#include "ceplat/Edit.h"
#include "ceplat/Thread.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {
constexpr char16_t kPage[] = u"InputScreen";
}

InputScreen::InputScreen(const ScreenContext& context) : ctx(context) { edit.owner = this; }

InputScreen::~InputScreen() { edit.DestroyWindow(); }

void InputScreen::SetOwnerWindow(HWND window) {
  CScreen::SetOwnerWindow(window);
  edit.owner = this;
}

int32_t InputScreen::Limit() const {
  const int32_t max = request ? request->maxLength : 20;
  // A length of 0 or less, or one too large for the buffer, becomes the buffer's size less its
  // terminator. Without a request the limit is 20.
  return max <= 0 || max > kTextUnits - 1 ? kTextUnits - 1 : max;
}

void InputScreen::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) request = reinterpret_cast<InputRequest*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
}

void InputScreen::Activate(int32_t show) {
  ceplat::UiLockGuard lock;
  if (show != 1) {
    ctx.layout->SetCurrentPage(nullptr);
    return;
  }
  ctx.layout->ShowPage(kPage);
  ctx.layout->ShowLayer(kPage, 1, 1);
  ctx.layout->ShowLayer(kPage, 0, 1);
  const bool oneLine = !request || request->oneLine;
  if (request) {
    char16_t title[31];
    CopyField(title, sizeof title / sizeof title[0], request->title);
    ctx.layout->SetWidgetText(kPage, 1, 0, title);
  }
  ctx.layout->SetWidgetVisible(kPage, 0, 0, oneLine ? 1 : 0);
  ctx.layout->SetWidgetVisible(kPage, 0, 2, oneLine ? 0 : 1);
  // Created only once, so the style comes from the request in force at that time. The control
  // starts with an empty rectangle, and OnEnter moves it into place.
  if (!edit.GetSafeHwnd()) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    style |= oneLine ? ES_AUTOHSCROLL : (ES_MULTILINE | ES_AUTOVSCROLL);
    if (request && request->digitsOnly) style |= ES_NUMBER;
    if (request && request->password) style |= ES_PASSWORD;
    const RECT none{0, 0, 0, 0};
    HWND parent = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
    edit.Create(style, none, parent, kControlId);
    edit.SetLimitText(static_cast<UINT>(Limit()));
    if (ctx.fonts && ctx.fonts->large) edit.SetFont(ctx.fonts->large);
  }
}

void InputScreen::OnEnter(intptr_t) {
  if (!edit.GetSafeHwnd()) return;
  edit.SetFocus();
  const bool oneLine = !request || request->oneLine;
  RECT r{};
  // Widget 1 gives the place for a one-line control, widget 3 for a multi-line one.
  ctx.layout->GetWidgetRect(kPage, 0, oneLine ? 1 : 3, &r);
  edit.MoveWindow(r);
  char16_t initial[kTextUnits];
  if (request) CopyField(initial, kTextUnits, request->text);
  else initial[0] = 0;
  edit.SetLimitText(static_cast<UINT>(Limit()));
  edit.SetWindowText(initial);
  if (!ctx.frame || !ctx.frame->IsRelayoutActive()) {
    edit.SetFocus();
    edit.ShowWindow(SW_SHOW);
  }
}

void InputScreen::Show(intptr_t parameter) {
  if (edit.GetSafeHwnd()) edit.ShowWindow(SW_SHOW);
  CScreen::Show(parameter);
}

void InputScreen::Hide(intptr_t parameter) {
  if (edit.GetSafeHwnd()) edit.ShowWindow(SW_HIDE);
  SipShowIM(SIPF_OFF);
  CScreen::Hide(parameter);
}

int32_t InputScreen::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer != 1) return 1;
  if (widget == 1) {
    // Leave only queues the back command, so the screen still exists for the lines that follow.
    Leave();
    // A cancelled route save saves nothing.
    if (ctx.route && ctx.route->savePending) ctx.route->savePending = 0;
  } else if (widget == 3) {
    Confirm();
  }
  return 1;
}

void InputScreen::Confirm() {
  for (char16_t& c : text) c = 0;
  // The size passed includes the terminator, hence one more than the limit; Limit keeps the sum
  // within kTextUnits.
  if (edit.GetSafeHwnd()) edit.GetWindowText(text, Limit() + 1);
  text[kTextUnits - 1] = 0;
  if (ctx.route && ctx.route->savePending) {
    // Opened for "경로 저장": a name that names no file ("", ".", "..", or one with a
    // separator, a drive colon or a control character) is refused as an empty one is.
    if (!IsRouteFileName(text)) {
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"파일명이 저장되지 않았습니다.", 0, 0);
      Redraw();
      return;
    }
    ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    Redraw();
    ctx.route->SaveRouteFile(text);
    ctx.route->savePending = 0;
    ctx.layout->ClosePopup(POPUP_BUSY);
    Leave();
    return;
  }
  const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
  // This screen is on top at depth - 1, so the one below is at depth - 2: with a depth of 3, index
  // 1.
  CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
  // Any answer but 1 rejects the text, and this screen stays open. With no screen below, it simply
  // closes.
  if (below && below->OnResult(ScreenResult::Text(text)) != 1) return;
  Leave();
}

void InputScreen::Leave() {
  if (edit.GetSafeHwnd()) edit.ShowWindow(SW_HIDE);
  SipShowIM(SIPF_OFF);
  PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
}
