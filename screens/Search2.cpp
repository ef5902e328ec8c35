/*
 * Shows one place's name, address and phone, and lets the user route to it, see it on the map or
 * go back. Open stores a pointer to the caller's record, OnEnter fills the widgets from it, and
 * OnCommand acts on the same record, so a changed sourceKind is visible to whoever owns it.
 * Leaving the screen is done by posting frame commands to the window.
 */
#include "screens/Search2.h"

#include <string>

#include "app/GpsReceiver.h"
#include "screens/RoutePlanner.h"
#include "screens/Search1.h"
#include "ui/LayoutDocument.h"

namespace {

constexpr char16_t kPage[] = u"Search2";
enum : uint32_t { kName = 0, kAddress = 1, kPhone = 3, kDetails = 5, kRouteHere = 7 };
enum : uint32_t { kBack = 1, kShowOnMap = 3 };
constexpr int32_t kResultScreenId = 2;
// Origins of a place (PlaceRecord::sourceKind) this screen reads and changes.
constexpr int32_t kFromMapLabelRecent = 3, kRecentPlace = 4, kFromMapLabel = 5;

template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  // The bound on N lets a field that fills its whole array, with no terminating zero, be read
  // without running past its end.
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

Search2::Search2(const ScreenContext& context) : ctx(context) {}

HWND Search2::Window() const { return ctx.frame ? ctx.frame->GetWindow() : ownerWindow; }

void Search2::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // With flag 0 the parameter is ignored and the earlier place stays. The record is not copied, so
  // it must outlive its use here.
  if (flag) place = reinterpret_cast<PlaceRecord*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
}

void Search2::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  CLayoutDocument* doc = ctx.layout;
  doc->SetWidgetText(kPage, 0, kName, place ? Field(place->name).c_str() : u"");
  doc->SetWidgetText(kPage, 0, kAddress, place ? Field(place->address).c_str() : u"");
  doc->SetWidgetText(kPage, 0, kPhone, place ? Field(place->phone).c_str() : u"");
  doc->SetWidgetText(kPage, 0, kDetails, u"정보없음");
}

void Search2::OnPopupButton(WPARAM, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  Redraw();
  popupContext = 0;
}

void Search2::RouteHere() {
  RoutePlanner* route = ctx.route;
  if (!route || !place) return;
  ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  Redraw();
  // A start that is already set is kept; otherwise the GPS position becomes the start. Without a
  // position the user is asked to set one, and the goal is left untouched.
  if (!route->start.set) {
    MapPoint position{0, 0};
    if (!ctx.gps || !ctx.gps->GetPosition(&position)) {
      ctx.layout->ClosePopup(POPUP_BUSY);
      popupContext = 0;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"지도 상에서 출발지를 설정해 주세요.\n(핀버튼 이용)", 0, 0);
      Redraw();
      return;
    }
    route->SetStart(&position);
  }
  route->SetGoalPlace(place);
  if (route->SearchRoute() == 1) {
    if (ctx.disp) ctx.disp.SetDistanceRingCentre(-1, -1);
    PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK_TO_MAP, 2);
  } else {
    // Any result but 1 drops the goal set above, while the start stays for the next attempt.
    route->ClearGoal();
  }
  Redraw();
}

int32_t Search2::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 0 && widget == kRouteHere) {
    RouteHere();
    return 1;
  }
  // Without a place only Back still works, since the branches below dereference it.
  if (layer != 1 || !place) {
    if (layer == 1 && widget == kBack) PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (widget == kBack) {
    if (place->sourceKind == kFromMapLabelRecent) place->sourceKind = kRecentPlace;
    PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
  } else if (widget == kShowOnMap) {
    // Kinds 5 and 3 just go back one screen; 3 first becomes 4, as it does on Back.
    if (place->sourceKind == kFromMapLabel) {
      PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
    } else if (place->sourceKind == kFromMapLabelRecent) {
      place->sourceKind = kRecentPlace;
      PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
    } else if (ctx.route && ctx.route->pointSearch) {
      OpenDetail(place, 1);
      ctx.route->pointSearch = 0;
      PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK_TO_MAP, 0);
    } else {
      // At depth 3 this reads index 1, the screen under the top one; below depth 2 there is none.
      const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
      CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
      if (below && below->GetId() == kResultScreenId)
        if (auto* results = dynamic_cast<Search1*>(below)) results->openedOnMap = 1;
      place->sourceKind = 0;
      OpenDetail(place, 1);
    }
  }
  return 1;
}
