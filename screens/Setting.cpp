/*
 * Shows the settings as rows of text and changes them through other screens. A tap records the row
 * in pendingRow and requests a screen, passing a request held in this object; OnResult uses
 * pendingRow to decide which profile value the answer belongs to, updates the row and, for values
 * it stores itself, saves the profile. OnEnter and Show also bring in the user's status message
 * and compare its time with the stored one. pendingQuestion links a popup's answer to the question
 * that was asked.
 */
#include "screens/Setting.h"

#include <cstring>

#include "app/AppHelpers.h"
#include "app/ProfileStore.h"
#include "ceplat/FileIo.h"
#include "ceplat/Thread.h"
#include "include/TesselApi.h"
#include "include/ZefApi.h"
#include "screens/MapScreen.h"
#include "ui/LayoutDocument.h"

namespace {

constexpr char16_t kPage[] = u"Setting";

// The text widget of each row (layer 0).
constexpr uint32_t kRowWidget[7] = {3, 1, 7, 10, 14, 17, 24};

struct ChoiceRow {
  uint32_t command;
  int32_t row;
  const char16_t* title;
  const char16_t* choices[5];
};
// A choice's place in its row, counted from 1, is the value kept in the profile, so reordering the
// texts changes what saved profiles mean. Map update is the exception and is kept as 0 or 1.
// Unused places stay null and end the row.
constexpr ChoiceRow kChoiceRows[] = {
    {6, Setting::kPosts, u"포스트 표시", {u"내 포스트만 표시", u"타인(웹) 포스트만 표시", u"모두 표시", u"표시 안함"}},
    {9, Setting::kFriends, u"친구 위치", {u"표시함", u"표시 안함"}},
    {13, Setting::kSendLocation, u"위치 전송", {u"5분마다", u"10분마다", u"30분마다", u"1시간마다", u"전송안함"}},
    {16, Setting::kGps, u"GPS위치", {u"따라가지 않음", u"따라감"}},
    {23, Setting::kMapUpdate, u"지도 업데이트", {u"끄기", u"켜기"}},
};

// Gives 0 for a row without choices, which makes OnResult ignore any choice for it. The limit of 5
// is needed because the location row fills all five places and has no null to stop at.
int32_t ChoiceCount(int32_t row) {
  for (const ChoiceRow& c : kChoiceRows)
    if (c.row == row) {
      int32_t n = 0;
      while (n < 5 && c.choices[n]) ++n;
      return n;
    }
  return 0;
}

// Writes up to `max` characters and then a terminator, so `out` needs room for max + 1: a limit of
// 30 needs 31. Null input gives an empty text.
void CopyText(char16_t* out, size_t max, const char16_t* in) {
  size_t n = 0;
  if (in)
    while (n < max && in[n]) {
      out[n] = in[n];
      ++n;
    }
  out[n] = 0;
}

}  // namespace

Setting::Setting(const ScreenContext& context) : ctx(context) {}

void Setting::ResetPageScroll() {
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
}

void Setting::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
  ResetPageScroll();
}

// The status and login rows show `text`, or a prompt when it is empty; the other rows turn `value`
// into a text. A value outside a row's range leaves the row blank.
void Setting::SetRowText(int32_t row, int32_t value, const char16_t* text) {
  if (row < 0 || row > 6) return;
  const char16_t* shown = u"";
  switch (row) {
    case kStatus: shown = text && text[0] ? text : u"나는 지금?"; break;
    case kLogin: shown = text && text[0] ? text : u"로그인"; break;
    case kPosts: {
      static const char16_t* const t[] = {u"내 포스트만 표시", u"타인(웹) 포스트만 표시", u"모두 표시", u"표시 안함"};
      if (value >= 1 && value <= 4) shown = t[value - 1];
      break;
    }
    case kFriends:
      if (value == 1) shown = u"표시함";
      else if (value == 2) shown = u"표시안함";
      break;
    case kSendLocation: {
      static const char16_t* const t[] = {u"5분마다", u"10분마다", u"30분마다", u"1시간마다", u"전송안함"};
      if (value >= 1 && value <= 5) shown = t[value - 1];
      break;
    }
    case kGps:
      if (value == 1) shown = u"따라가지 않음";
      else if (value == 2) shown = u"따라감";
      break;
    // The one row counted from 0, matching how the profile keeps it.
    case kMapUpdate:
      if (value == 0) shown = u"끄기";
      else if (value == 1) shown = u"켜기";
      break;
  }
  ctx.layout->SetWidgetText(kPage, 0, kRowWidget[row], shown);
}

void Setting::FillRows() {
  const ProfileImage& im = ctx.profile->image;
  char16_t status[31];
  CopyField(status, 31, im.user.status);
  char16_t id[41];
  CopyField(id, 41, im.user.userId);
  SetRowText(kStatus, 0, status);
  SetRowText(kLogin, 0, id);
  SetRowText(kPosts, im.screen.postDisplay, nullptr);
  SetRowText(kFriends, im.screen.friendPosition, nullptr);
  SetRowText(kSendLocation, im.misc.locationInterval, nullptr);
  SetRowText(kGps, im.gps.follow, nullptr);
  SetRowText(kMapUpdate, im.map.mapUpdate, nullptr);
}

void Setting::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ProfileStore& p = *ctx.profile;
  // Remembered so that Show can tell whether the user has changed session since.
  sessionAtEntry = p.sessionNumber;
  // The tests run in this order because receivedTime is meaningful only after GetStatusMessage
  // returned 1. A message of the same age leaves the stored text alone.
  if (sessionAtEntry != -1 && GetStatusMessage(*this, sessionAtEntry) == 1 && p.image.user.statusTime < receivedTime) {
    p.image.user.statusTime = receivedTime;
    CopyText(p.image.user.status, 30, receivedText);
  }
  ceplat::UiLockGuard lock;
  FillRows();
  ResetPageScroll();
}

void Setting::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  // The account handed to the login screen is not kept once it is back.
  credentials = LoginCredentials();
  // Set after a login result and when leaving by the back button; otherwise the status row is left
  // as it is.
  if (!refresh) return;
  ProfileStore& p = *ctx.profile;
  if (p.sessionNumber == -1) {
    // Without a session the status is emptied, and the zero time lets any later message count as
    // newer.
    p.image.user.statusTime = 0;
    std::memset(p.image.user.status, 0, sizeof p.image.user.status);
  } else if (GetStatusMessage(*this, p.sessionNumber) == 1 &&
             !(p.sessionNumber == sessionAtEntry && p.image.user.statusTime >= receivedTime)) {
    // Within the session seen at entry only a newer message replaces the text; after a change of
    // session any message does. With stored time 100 and received time 90, the same session keeps
    // its text and another one takes the new.
    p.image.user.statusTime = receivedTime;
    // Clears the whole field first, so that no end of a longer old text stays behind the new
    // terminator.
    std::memset(p.image.user.status, 0, sizeof p.image.user.status);
    CopyText(p.image.user.status, 30, receivedText);
  }
  char16_t status[31];
  CopyField(status, 31, p.image.user.status);
  SetRowText(kStatus, 0, status);
}

// Fills the request from the row's table entry and marks the present value. A row without an entry
// does nothing.
void Setting::AskChoice(int32_t row) {
  for (const ChoiceRow& c : kChoiceRows) {
    if (c.row != row) continue;
    pendingRow = row;
    // A member and not a local, because the requested screen is given its address and this method
    // returns.
    option = OptionRequest();
    CopyText(option.title, 29, c.title);
    option.count = static_cast<uint8_t>(ChoiceCount(row));
    for (int i = 0; i < option.count; ++i) CopyText(option.choices[i], 29, c.choices[i]);
    const ProfileImage& im = ctx.profile->image;
    switch (row) {
      case kPosts: option.current = im.screen.postDisplay; break;
      case kFriends: option.current = im.screen.friendPosition; break;
      case kSendLocation: option.current = im.misc.locationInterval; break;
      case kGps: option.current = im.gps.follow; break;
      // Moves the stored 0 or 1 to the request's count from 1; OnResult takes the 1 off again.
      case kMapUpdate: option.current = static_cast<uint8_t>(im.map.mapUpdate + 1); break;
    }
    RequestScreen(8, reinterpret_cast<intptr_t>(&option));
  }
}

int32_t Setting::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1 && widget == 1) {
    refresh = 1;
    PostMessageW(window, WM_FRAME_COMMAND, (7u << 16) | CMD_BACK, 0);
    return 1;
  }
  if (layer != 0) return 1;
  const ProfileImage& im = ctx.profile->image;
  // These are the widgets that take the tap. For the choice rows each is one below the text widget
  // in kRowWidget, such as 6 for text 7.
  switch (widget) {
    case 1:
      pendingRow = kLogin;
      // Emptied first, so that nothing of an earlier account remains; Show empties it again after
      // the login screen.
      credentials = LoginCredentials();
      CopyField(credentials.userId, 41, im.user.userId);
      CopyField(credentials.password, 13, im.user.password);
      RequestScreen(24, reinterpret_cast<intptr_t>(&credentials));
      break;
    case 3:
      if (ctx.profile->sessionNumber == -1) {
        // The popup only informs. Clearing the question keeps its button from being taken as
        // consent to delete the search history.
        pendingQuestion = 0;
        ctx.layout->ShowPopup(POPUP_MESSAGE, u"로그인되어 있지 않습니다.", 0, 0);
        Redraw();
        break;
      }
      pendingRow = kStatus;
      input = InputRequest();
      CopyText(input.title, 29, u"내 상태 메세지");
      input.oneLine = 0;
      input.digitsOnly = 0;
      // Matches the 30 characters OnResult copies from the answer.
      input.maxLength = 30;
      CopyField(input.text, 301, im.user.status);
      RequestScreen(6, reinterpret_cast<intptr_t>(&input));
      break;
    case 6: AskChoice(kPosts); break;
    case 9: AskChoice(kFriends); break;
    case 13: AskChoice(kSendLocation); break;
    case 16: AskChoice(kGps); break;
    case 23: AskChoice(kMapUpdate); break;
    case 19:
      // Must be set before the popup is answered, since OnPopupButton deletes only for question 1
      // and button 1.
      pendingQuestion = 1;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"검색 입력어 기록을\n 삭제하시겠습니까?", 1, 0);
      Redraw();
      break;
    case 20:
      ResetPageScroll();
      RequestScreen(18, 0);
      break;
    case 21: RequestScreen(19, 0); break;
    case 22: PostMessageW(window, WM_FRAME_COMMAND, CMD_QUIT, 0); break;
    default: break;
  }
  return 1;
}

void Setting::OnPopupButton(WPARAM button, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  if (pendingQuestion == 1 && button == 1) {
    // The open list is emptied through the search module, so that completions and
    // later additions follow; without one, the file goes.
    const ZefClient& zef = ctx.zef;
    ZefHistoryList* history = ctx.frame ? ctx.frame->GetInputHistory() : nullptr;
    if (zef && history) {
      zef.ClearInputHistory(history);
    } else {
      std::u16string path = ctx.profile->userDataFolder;
      path += u"\\InputHistory.bin";
      DeleteFileW(path.c_str());
    }
  }
  Redraw();
  // Cleared whatever the answer was, so the next popup's button cannot repeat the deletion.
  pendingQuestion = 0;
}

void Setting::RefreshOverlay() {
  if (!ctx.frame) return;
  // The map is expected at the bottom of the stack; if another screen is there, nothing happens.
  if (MapScreen* map = dynamic_cast<MapScreen*>(ctx.frame->GetStackScreen(0))) {
    // Both marks are set before ReceiveMemoMap, so that the call already sees them.
    map->overlay.listsLoaded = 0;
    map->overlay.forceRefetch = 1;
    map->overlay.ReceiveMemoMap();
  }
}

// Returns 0 when a new status could not be set, and 1 otherwise, also for results it ignores.
int32_t Setting::OnResult(const ScreenResult& result) {
  ProfileStore& p = *ctx.profile;
  if (pendingRow == kStatus || pendingRow == kLogin) {
    if (result.kind != ScreenResult::kText) return 1;  // a picture path is no status or id
    if (pendingRow == kLogin) {
      SetRowText(kLogin, 0, result.text);
      // Makes the next Show read the status message for the session that is then open.
      refresh = 1;
      return 1;
    }
    if (p.EnsureSession(0) == -1) {
      input = InputRequest();
      return 0;
    }
    pendingQuestion = 0;
    std::memset(newText, 0, sizeof newText);
    // Filled before SetStatusMessage, which receives only this screen and the session number.
    CopyText(newText, 30, result.text);
    const int r = SetStatusMessage(*this, p.sessionNumber);
    // The profile and the row change only after success, so a failed attempt leaves the old status
    // in both.
    if (r == 1) {
      std::memset(p.image.user.status, 0, sizeof p.image.user.status);
      CopyText(p.image.user.status, 30, newText);
      SetRowText(kStatus, 0, newText);
      p.Save();
      input = InputRequest();
      return 1;
    }
    // Code -5 is reported as itself; every other failure is shown as -1004.
    ShowNetworkError(r == -5 ? -5 : -1004, 1);
    input = InputRequest();
    return 0;
  }
  // Choice rows: only a choice among the request's rows counts.
  if (result.kind != ScreenResult::kChoice || result.choice < 1 || result.choice > ChoiceCount(pendingRow)) return 1;
  // The check above limits the choice to 1 to 5, so the narrowing loses nothing.
  const uint8_t v = static_cast<uint8_t>(result.choice);
  switch (pendingRow) {
    case kPosts:
      p.image.screen.postDisplay = v;
      SetRowText(kPosts, v, nullptr);
      p.Save();
      RefreshOverlay();
      break;
    case kFriends:
      p.image.screen.friendPosition = v;
      SetRowText(kFriends, v, nullptr);
      p.Save();
      RefreshOverlay();
      break;
    case kSendLocation:
      p.image.misc.locationInterval = v;
      SetRowText(kSendLocation, v, nullptr);
      p.Save();
      if (ctx.frame) ctx.frame->ResetSendLocationCountdown();
      break;
    case kGps:
      p.image.gps.follow = v;
      SetRowText(kGps, v, nullptr);
      p.Save();
      break;
    case kMapUpdate:
      // Choice 1 is kept as 0 and choice 2 as 1; the row text and EnableUpdates use the same count
      // from 0.
      p.image.map.mapUpdate = static_cast<uint8_t>(v - 1);
      SetRowText(kMapUpdate, v - 1, nullptr);
      if (ctx.dal) ctx.dal.EnableUpdates(p.image.map.mapUpdate);
      p.Save();
      break;
    default: break;
  }
  return 1;
}
