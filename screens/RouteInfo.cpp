/*
 * Turns the route held by the route planner into list rows, and a chosen row back into a map
 * position. OnEnter finds the list layer, empties it and calls FillList, which stores one place
 * record for each segment row. Such a row carries its record's index plus one, and OnCommand
 * follows that value back to the record. Hide drops rows and records together, so the two stay in
 * step.
 */
#include "screens/RouteInfo.h"

#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"RouteInfo";
constexpr char16_t kGoalName[] = u"도착지";

// A text field of a route record, read up to its terminator or its end.
template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  // A field filled to its last unit has no terminator, so the array's size ends the scan too.
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

RouteInfo::RouteInfo(const ScreenContext& context) : ctx(context) {}

void RouteInfo::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
}

void RouteInfo::FreeListItems() {
  // OnCommand reads the rows and the records under this same lock, so it cannot meet one without
  // the other.
  ceplat::UiLockGuard lock;
  if (list) {
    list->ClearItems();
    list->SetItemCount(0);
  }
  places.clear();
}

void RouteInfo::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  // Takes the lock already held here, so that lock must stay re-entrant. It runs before the null
  // test so that old records go even when the layer is not found.
  FreeListItems();
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  if (!list) return;
  list->ResetScroll();
  list->SetItemIcon(u"icon_routeinfo");
  list->FirstItem = 0;
  InstallScrollCallbacks(list);
  FillList();
}

void RouteInfo::Hide(intptr_t parameter) {
  FreeListItems();
  CScreen::Hide(parameter);
}

// Appends to the records without clearing them, so FreeListItems has to run first or the row
// values would no longer start at 1.
void RouteInfo::FillList() {
  if (!list || !ctx.route) return;
  const HeldRoute& route = ctx.route->route;
  const RouteSummary& summary = route.summary;
  ctx.layout->SetWidgetText(kPage, 1, 1, ceplat::FormatString(u"거리 : %0.2fkm", summary.lengthMetres * 0.001).c_str());
  // 135 minutes become 2 hours and 15 minutes.
  ctx.layout->SetWidgetText(kPage, 1, 2,
                            ceplat::FormatString(u"시간 : %d시간 %02d분", static_cast<int>(summary.minutes / 60),
                                                 static_cast<int>(summary.minutes % 60))
                                .c_str());
  ctx.layout->SetWidgetText(kPage, 1, 3,
                            ceplat::FormatString(u"요금 : %d원", static_cast<int>(summary.tollWon)).c_str());

  const int32_t count = route.segments ? route.segmentCount : 0;
  if (count < 2) {
    list->SetItemCount(2);
    list->AddItem(ceplat::FormatString(u"주요 경유 도로 1 : %s ", Field(summary.viaRoad1).c_str()).c_str(), 0);
    list->AddItem(ceplat::FormatString(u"주요 경유 도로 2 : %s ", Field(summary.viaRoad2).c_str()).c_str(), 0);
    return;
  }
  places.reserve(static_cast<size_t>(count));
  list->SetItemCount(count);
  for (int32_t i = 0; i < count; ++i) {
    const RouteSegment& s = route.segments[static_cast<size_t>(i)];
    const std::u16string name = Field(s.name);
    std::u16string first, second;
    int32_t frame = 0;
    if (i == 0 || i == count - 1) {
      first = name;
      char16_t area[64] = {};
      ctx.dal.GetAreaName(MapPoint{s.x, s.y}, area, 64);
      second = area;
      frame = name == kGoalName ? 1 : 0;  // "출발지" and any other end name: 0
    } else {
      const std::u16string from = Field(s.fromName), to = Field(s.toName);
      first = from.empty() && to.empty() ? name
                                         : ceplat::FormatString(u"%s (%s~%s)", name.c_str(), from.c_str(), to.c_str());
      second = ceplat::FormatString(u"[%0.2f km]", s.lengthMetres * 0.001);
      frame = s.kind == 3 ? 2 : (s.kind == 4 ? 3 : 4);
    }
    PlaceRecord place;
    PlaceRecord::Clear(&place);
    place.x = s.x;
    place.y = s.y;
    places.push_back(place);
    // The size is taken after the push, so the first row gets 1 and 0 stays free for rows without
    // a record.
    const int32_t index = list->AddItem(first.c_str(), second.c_str(), static_cast<uint32_t>(places.size()));
    if (index >= 0) list->SetItemIconFrame(index, frame);
  }
}

int32_t RouteInfo::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 2 && widget == 1) {
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (layer != 0 || widget % 2 != 0 || !list) return 1;
  PlaceRecord place;
  {
    ceplat::UiLockGuard lock;
    // Rows answer on even widgets: with FirstItem 3, widget 4 is row 5.
    const int32_t row = list->FirstItem + widget / 2;
    const uintptr_t value = list->GetItemValue(row);
    char16_t text[4];
    // The via road rows carry 0 and stop here.
    if (value == 0 || value > places.size() || !list->GetItemText(row, text, 4)) return 1;
    // A copy, because Hide empties the records and the point is still needed after the lock is
    // released.
    place = places[value - 1];
  }
  Activate(0);
  ctx.disp.SetCenter(place.x, place.y, 0);
  PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
  return 1;
}
