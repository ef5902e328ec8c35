/*
 * Takes an id and a password through the text entry and uses them to check or open an account.
 * AskField notes which field is being edited and opens the entry; OnResult puts the text that
 * comes back into that field. The confirm buttons copy the typed values into the profile, tell the
 * screen below the id, and then go to the account exchange if the network is up. popupState
 * records which message is showing, so OnPopupButton knows what the pressed button answers, and it
 * must therefore be set before the message appears.
 */
#include "screens/Login.h"

#include <cstring>

#include "app/ProfileStore.h"
#include "ceplat/Thread.h"
#include "screens/MapScreen.h"
#include "ui/LayoutDocument.h"

namespace {

// Copies at most `max` units of a terminated text, always terminating.
void CopyText(char16_t* out, size_t max, const char16_t* in) {
  // The output needs max + 1 units, since the terminator may land on out[max]: the 41-unit id is
  // filled with a max of 40. A null input gives an empty text.
  size_t n = 0;
  if (in)
    while (n < max && in[n]) {
      out[n] = in[n];
      ++n;
    }
  out[n] = 0;
}

}  // namespace

LoginFields::LoginFields(const ScreenContext& context, const char16_t* pageName, uint32_t idText, uint32_t passwordText)
    : ctx(context), page(pageName), idTextWidget(idText), passwordTextWidget(passwordText) {
  ResetInput();
}

void LoginFields::ResetInput() { input = InputRequest(); }

void LoginFields::Open(intptr_t parameter, int32_t flag) {
  SetPageName(page);
  // Without the flag the parameter is ignored, and the fields show what was typed before.
  if (flag) credentials = reinterpret_cast<LoginCredentials*>(parameter);
  Activate(1);
  // The plain name page is this class's page name and hides the base member, so the layout's
  // current page has to be stored through the qualified name.
  CScreen::page = ctx.layout->currentPage;
}

void LoginFields::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  popupState = kNoPopup;
}

void LoginFields::Hide(intptr_t parameter) {
  CScreen::Hide(parameter);
  // Dropping the pointer keeps a later Activate from copying the old credentials over newly typed
  // text.
  credentials = nullptr;
}

void LoginFields::Activate(int32_t show) {
  ceplat::UiLockGuard lock;
  if (show != 1) {
    // The page leaves the document with the screen: a page left current after its
    // screen unloaded it would come back empty.
    ctx.layout->SetCurrentPage(nullptr);
    return;
  }
  ctx.layout->ShowPage(page);
  ctx.layout->ShowLayer(page, 0, 1);
  ctx.layout->ShowLayer(page, 1, 1);
  if (credentials) {
    CopyField(typedId, 41, credentials->userId);
    CopyField(typedPassword, 13, credentials->password);
  }
  ctx.layout->SetWidgetText(page, 0, idTextWidget, typedId);
  char16_t stars[13] = {};
  // The password is drawn as one star per unit, so "abc" shows "***". At most 12 are written, and
  // the zeroed thirteenth unit ends the text.
  for (size_t i = 0; i < 12 && typedPassword[i]; ++i) stars[i] = u'*';
  ctx.layout->SetWidgetText(page, 0, passwordTextWidget, stars);
}

int32_t LoginFields::OnResult(const ScreenResult& result) {
  if (result.kind != ScreenResult::kText) return 1;  // a picture path is no id or password
  // pendingField was set by AskField when the entry was opened; the result itself does not say
  // which field it belongs to.
  if (pendingField == 0) CopyText(typedId, 40, result.text);
  else CopyText(typedPassword, 12, result.text);
  ResetInput();
  return 1;
}

void LoginFields::AskField(int32_t field) {
  pendingField = field;
  ResetInput();
  const char16_t* title = field == 0 ? u"아이디" : u"비밀번호";
  CopyText(input.title, 29, title);
  input.oneLine = 1;
  input.digitsOnly = 0;
  input.password = field == 0 ? 0 : 1;
  input.maxLength = field == 0 ? 40 : 12;
  CopyText(input.text, 300, field == 0 ? typedId : typedPassword);
  // The entry gets the address of the member input, not a copy, so the request has to live in this
  // object and not on the stack of this method.
  RequestScreen(6, reinterpret_cast<intptr_t>(&input));
}

void LoginFields::ReportIdBelow() {
  // The top screen sits at depth - 1, so the one below is at depth - 2: with three screens that is
  // index 1. A missing frame counts as depth 0 and nothing is reported.
  const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
  if (CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr)
    below->OnResult(ScreenResult::Text(ctx.profile->image.user.userId));
}

bool LoginFields::StoreTyped() {
  ProfileUserInfo& user = ctx.profile->image.user;
  // The values are stored before they are checked, so an empty field also reaches the profile, and
  // the session number then becomes -1. When both are empty, the message asks for the id.
  CopyText(user.userId, 40, typedId);
  CopyText(user.password, 12, typedPassword);
  if (user.userId[0] == 0 || user.password[0] == 0) {
    ctx.profile->sessionNumber = -1;
    Message(user.userId[0] == 0 ? u"아이디를 입력하십시오" : u"비밀번호를 입력하십시오", 0);
    return false;
  }
  return true;
}

void LoginFields::Message(const char16_t* text, int32_t buttons) {
  ctx.layout->ShowPopup(POPUP_MESSAGE, text, buttons, 0);
  Redraw();
}

void LoginFields::Post(uint32_t command) {
  PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, command, 0);
}

// ---- Login (from the settings screen)

Login::Login(const ScreenContext& context) : LoginFields(context, u"Login", 1, 4) {}

int32_t Login::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 0 && widget == 0) AskField(0);
  else if (layer == 0 && widget == 3) AskField(1);
  else if (layer == 1 && widget == 1) Post(CMD_BACK);
  else if (layer == 1 && widget == 3) {
    ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    Redraw();
    ProfileUserInfo& user = ctx.profile->image.user;
    // The typed values go into the profile first because Save follows at once. On this screen they
    // are kept even when the network is down or the account check does not succeed.
    CopyText(user.userId, 40, typedId);
    CopyText(user.password, 12, typedPassword);
    ctx.profile->Save();
    ReportIdBelow();
    if (!StoreTyped()) return 1;
    if (!ctx.frame || !ctx.frame->IsNetworkUp()) {
      // The state tells OnPopupButton that button 1 means yes to connecting.
      popupState = kConnectAsked;
      Message(kConnectQuestion, 1);
      return 1;
    }
    if (ctx.profile->VerifyAccount(user.userId, user.password) == 1) {
      ctx.layout->ClosePopup(POPUP_BUSY);
      // Reported a second time after the check, so the screen below shows the id as the profile
      // holds it then.
      ReportIdBelow();
      popupState = kSuccessShown;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"로그인 완료", 0, 0);
    }
    Redraw();
  }
  return 1;
}

void Login::OnPopupButton(WPARAM button, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  Redraw();
  switch (popupState) {
    case kSuccessShown: Post(CMD_BACK); break;
    case kConnectAsked:
      if (button == 1) {
        // The state stands for the length of the ConnectNetwork call: a popup button handled in
        // that time would take the kConnecting4 case and pass its number on. Afterwards it is
        // cleared.
        popupState = kConnecting4;
        if (ctx.frame) ctx.frame->ConnectNetwork(3);
        popupState = kNoPopup;
        Redraw();
      }
      break;
    case kConnecting4:
      if (ctx.frame) ctx.frame->ConnectNetwork(static_cast<int32_t>(button));
      Redraw();
      break;
    default: break;
  }
  popupState = kNoPopup;
}

// ---- LoginScreen (a fresh device)

LoginScreen::LoginScreen(const ScreenContext& context) : LoginFields(context, u"LoginScreen", 2, 5) {}

// The network is tested before anything is stored, and the profile is saved only after the login
// succeeded. Login, in contrast, saves first and asks about the network later.
int32_t LoginScreen::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 0 && widget == 1) AskField(0);
  else if (layer == 0 && widget == 4) AskField(1);
  else if (layer == 1 && widget == 2) Post(CMD_QUIT);
  else if (layer == 1 && widget == 1) {
    if (!ctx.frame || !ctx.frame->IsNetworkUp()) {
      popupState = kConnectAsked;
      Message(kConnectQuestion, 1);
      return 1;
    }
    ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    Redraw();
    ProfileUserInfo& user = ctx.profile->image.user;
    CopyText(user.userId, 40, typedId);
    CopyText(user.password, 12, typedPassword);
    ReportIdBelow();
    if (!StoreTyped()) return 1;
    if (ctx.profile->Login(user.userId, user.password) == 1) {
      ctx.profile->Save();
      if (ctx.frame) ctx.frame->SetLoggedIn();
      ctx.layout->ClosePopup(POPUP_BUSY);
      popupState = kSuccessShown;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"로그인에 성공하였습니다.", 0, 0);
    }
    Redraw();
  }
  return 1;
}

void LoginScreen::OnPopupButton(WPARAM button, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  Redraw();
  switch (popupState) {
    case kSuccessShown:
      if (ctx.frame)
        if (MapScreen* map = dynamic_cast<MapScreen*>(ctx.frame->GetStackScreen(0))) map->overlay.ReceiveMemoMap();
      Post(CMD_BACK);
      break;
    case kConnectAsked:
      if (button == 1) {
        popupState = kConnecting3;
        if (ctx.frame) ctx.frame->ConnectNetwork(3);
        popupState = kNoPopup;
      }
      Redraw();
      break;
    case kConnecting3:
      if (ctx.frame) ctx.frame->ConnectNetwork(static_cast<int32_t>(button));
      popupState = kNoPopup;
      Redraw();
      break;
    default: break;
  }
  if (popupState != kConnecting3) popupState = kNoPopup;
}
