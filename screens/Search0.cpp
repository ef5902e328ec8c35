/*
 * Takes a keyword from an edit control laid over the page and opens the result screen with it.
 * Each text change goes through OnTextChanged into the keyword buffer and on to Autocomplete,
 * which refills the list and draws it directly. A search starts from the search button, from Enter
 * or from a touched completion, and hands on the address of the query, whose keyword pointer leads
 * back into this screen's buffer. The list pointer belongs to the page, which may be reloaded, so
 * it is looked up again before use. Two flags steer the input: choosing mutes text changes, and
 * enterTaken lets one Enter search once.
 */
#include "screens/Search0.h"

#include <algorithm>
#include <cstring>

#include "app/UiFonts.h"
#include "ceplat/Edit.h"
#include "ceplat/Gdi.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "include/ZefApi.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"Search0";
// Widgets of layer 1.
constexpr uint8_t kTitle = 0;
constexpr uint8_t kBack = 1;
constexpr uint8_t kRecent = 3;
constexpr uint8_t kField = 7;
constexpr uint8_t kSearch = 8;
// Both the Enter key's virtual code and the carriage return character have this value, so one test
// covers the two.
constexpr WPARAM kEnter = 13;
constexpr char16_t kShortKeyword[] = u"2글자 이상\n입력하시기 바랍니다.";

}  // namespace

Search0::Search0(const ScreenContext& context) : ctx(context) {
  edit.owner = this;
  // The query points at the member buffer instead of holding a copy, so it follows the keyword as
  // it is typed and needs no update before a search.
  query.keyword = keyword;
}

Search0::~Search0() { edit.DestroyWindow(); }

HWND Search0::Window() const { return ctx.frame ? ctx.frame->GetWindow() : ownerWindow; }

void Search0::SetOwnerWindow(HWND window) {
  CScreen::SetOwnerWindow(window);
  edit.owner = this;
  // The control is made once and kept; later calls stop here. It starts with an empty rectangle,
  // and OnEnter moves it over the page's field.
  if (edit.GetSafeHwnd()) return;
  const RECT none{0, 0, 0, 0};
  if (!edit.CreateEx(0x40000, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, none, Window(), kControlId)) return;
  // 50 characters and a terminator fill the keyword buffer exactly.
  edit.SetLimitText(kKeywordMax);
  if (ctx.fonts && ctx.fonts->large) edit.SetFont(ctx.fonts->large);
}

void Search0::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // The values are copied, so the opener's block need not outlive this call. Without a flag or a
  // parameter the earlier ones stay.
  if (flag && parameter)
    std::memcpy(openParameters, reinterpret_cast<const int32_t*>(parameter), sizeof openParameters);
  Activate(1);
  page = ctx.layout->currentPage;
}

void Search0::WriteTitle() {
  const char16_t* title = nullptr;
  switch (Mode()) {
    case kModePlain: title = u"검색"; break;
    case kModeStart: title = u"출발지 검색"; break;
    case kModeGoal: title = u"도착지 검색"; break;
    default: break;  // the skin's title stays
  }
  if (title) ctx.layout->SetWidgetText(kPage, 1, kTitle, title);
}

void Search0::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  {
    ceplat::UiLockGuard lock;
    centreX = openParameters[0];
    centreY = openParameters[1];
    query.centre = MapPoint{centreX, centreY};
    WriteTitle();
    ClearSuggestions();
    if (list) list->SetItemCount(completionCount);
  }
  const bool relayout = ctx.frame && ctx.frame->IsRelayoutActive();
  // After a re-layout the page is new: the completions of the keyword come back.
  if (relayout && completionCount) {
    // Zeroed first, so that a keyword that now completes to nothing ends in Autocomplete's early
    // return.
    completionCount = 0;
    Autocomplete();
  }
  if (!edit.GetSafeHwnd()) return;
  RECT r{};
  ctx.layout->GetWidgetRect(kPage, 1, kField, &r);
  edit.MoveWindow(r);
  // During a re-layout the control is only moved; focus and visibility stay as the user left them.
  if (!relayout) {
    edit.SetFocus();
    edit.ShowWindow(SW_SHOW);
  }
}

void Search0::Show(intptr_t parameter) {
  choosing = 0;
  enterTaken = 0;
  // The page may have been loaded anew meanwhile: its list is looked up again and its
  // title written again.
  CScreen::Show(parameter);
  {
    ceplat::UiLockGuard lock;
    page = ctx.layout->currentPage;
    TakeList();
    // The page may be new and its list empty, so nothing counts as shown until Autocomplete fills
    // it below.
    completionCount = 0;
    WriteTitle();
  }
  if (edit.GetSafeHwnd()) {
    // The keyword goes back into the control without a change notice of its own; the
    // completions are refreshed once below.
    choosing = 1;
    edit.SetWindowText(keyword);
    edit.SetSel(-1, -1);
    choosing = 0;
    edit.ShowWindow(SW_SHOW);
  }
  Autocomplete();
}

void Search0::Hide(intptr_t parameter) {
  HideEntry();
  CScreen::Hide(parameter);
  // The list is looked up again when the screen shows.
  ceplat::UiLockGuard lock;
  // Dropped because the page may go while the screen is hidden, which would leave the pointer
  // dangling.
  list = nullptr;
}

void Search0::HideEntry() {
  if (edit.GetSafeHwnd()) edit.ShowWindow(SW_HIDE);
  SipShowIM(SIPF_OFF);
}

void Search0::ReadKeyword() {
  // Cleared first, so that without a control the keyword is empty instead of stale.
  std::memset(keyword, 0, sizeof keyword);
  if (edit.GetSafeHwnd()) edit.GetWindowText(keyword, kKeywordMax + 1);
  keyword[kKeywordMax] = 0;
}

void Search0::OnTextChanged() {
  if (choosing) return;
  ReadKeyword();
  Autocomplete();
}

CListLayer* Search0::TakeList() {
  // Null when the layer is missing and also when it is not a list.
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  return list;
}

void Search0::ClearSuggestions() {
  if (TakeList()) {
    list->ClearItems();
    list->ResetScroll();
    list->FirstItem = 0;
  }
}

// Rebuilds the list from the keyword. The old items are removed first, so an empty keyword, a
// missing module or no match leaves an empty list.
void Search0::Autocomplete() {
  ceplat::UiLockGuard lock;
  ClearSuggestions();
  char16_t found[kCompletionsMax][kCompletionUnits] = {};
  int32_t n = 0;
  if (keyword[0]) {
    const ZefClient& zef = ctx.zef;
    if (zef) {
      n = zef.CompleteKeyword(ctx.frame->GetPoiDatabase(), ctx.frame->GetInputHistory(), keyword, kCompletionsMax,
                              &found[0][0]);
      // The count drives the loop over the fixed array, so it is forced into 0 to 20 whatever the
      // module returns.
      n = std::clamp(n, 0, kCompletionsMax);
    }
  }
  // Nothing was shown and nothing is to be shown, so the drawing is spared. Going from five
  // completions to none passes on, because the old rows must be painted over.
  if (completionCount == 0 && n == 0) return;
  completionCount = static_cast<uint8_t>(n);
  if (!list) return;
  list->SetItemCount(n);
  for (int32_t i = 0; i < n; ++i) {
    // An entry that fills all its units has no terminator: it is read within them.
    char16_t text[kCompletionUnits + 1] = {};
    std::copy(found[i], found[i] + kCompletionUnits, text);
    list->AddItem(text, static_cast<uintptr_t>(i));
  }
  DrawListNow();
}

void Search0::DrawListNow() {
  HWND window = Window();
  // Only on the shown page, and not while a re-layout draws the screens anew.
  CLayoutPage* shown = ctx.layout->currentPage;
  if (!list || !window || !list->visible || !shown || ctx.layout->FindPage(kPage) != shown ||
      (ctx.frame && ctx.frame->IsRelayoutActive()))
    return;
  HDC dc = GetDC(window);
  if (!dc) return;
  HDC memory = CreateCompatibleDC(dc);
  // Drawn at once instead of through a redraw message, so that the list keeps up with the typing.
  list->Draw(dc, memory, 1, 1);
  if (memory) DeleteDC(memory);
  ReleaseDC(window, dc);
}

void Search0::Search() {
  ReadKeyword();
  // Counts UTF-16 units, and a Hangul syllable is one: 가 is refused, 가나 is searched.
  if (std::char_traits<char16_t>::length(keyword) < 2) {
    SipShowIM(SIPF_OFF);
    popupContext = kPopupShortKeyword;
    ctx.layout->ShowPopup(POPUP_MESSAGE, kShortKeyword, 0, 0);
    Redraw();
    if (edit.GetSafeHwnd()) {
      // The control stays disabled until OnPopupButton enables it, so the keyword cannot change
      // behind the message.
      edit.Disable();
      InvalidateRect(edit.GetSafeHwnd(), nullptr, TRUE);
    }
    return;
  }
  HideEntry();
  RequestScreen(kResultScreenId, reinterpret_cast<intptr_t>(&query));
}

int32_t Search0::OnKeyDown(WPARAM) {
  // A new key press: its Enter may search again.
  enterTaken = 0;
  return -1;
}

int32_t Search0::OnKeyUp(WPARAM key) {
  // Any other key counts as a text change, so the completions follow even where the control sent
  // no notice.
  if (key != kEnter) {
    OnTextChanged();
    return 1;
  }
  // While the message waits for its answer, Enter does nothing.
  if (enterTaken || popupContext == kPopupShortKeyword) return 1;
  enterTaken = 1;
  Search();
  return 1;
}

void Search0::OnPopupButton(WPARAM, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  // popupContext is tested here and cleared only at the end of the method; clearing it earlier
  // would leave the control disabled.
  if (popupContext == kPopupShortKeyword && edit.GetSafeHwnd()) {
    edit.Enable();
    enterTaken = 0;
  }
  Redraw();
  if (edit.GetSafeHwnd()) InvalidateRect(edit.GetSafeHwnd(), nullptr, TRUE);
  popupContext = 0;
}

int32_t Search0::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 0) {
    choosing = 1;
    {
      ceplat::UiLockGuard lock;
      if (!TakeList()) return 1;
      // A row has two widgets. With FirstItem 3, widget 5 gives 3 + 5 / 2 = 5, and widget 4 gives
      // the same item.
      const int32_t index = list->FirstItem + widget / 2;
      char16_t text[kKeywordMax + 1] = {};
      if (index < 0 || index >= list->GetStoredCount() || !list->GetItemText(index, text, kKeywordMax + 1) || !text[0])
        return 1;
      // Both buffers have the same size and text started as zeros, so no tail of the earlier
      // keyword is left.
      std::memcpy(keyword, text, sizeof keyword);
    }
    if (edit.GetSafeHwnd()) edit.SetWindowText(keyword);
    HideEntry();
    RequestScreen(kResultScreenId, reinterpret_cast<intptr_t>(&query));
    return 1;
  }
  if (layer != 1) return 1;
  switch (widget) {
    case kBack:
      HideEntry();
      // Leaving by the back button also gives up the choice of a route point; a flag left set
      // would make the next chosen place a route point.
      if (ctx.route && ctx.route->pointSearch) ctx.route->pointSearch = 0;
      PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
      break;
    case kRecent:
      HideEntry();
      RequestScreen(kRecentScreenId, reinterpret_cast<intptr_t>(&query));
      break;
    case kSearch: Search(); break;
    default: break;
  }
  return 1;
}
