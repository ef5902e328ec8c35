/*
 * Lists the recent places and lets the user open or delete them. Each row's value is the address
 * of a RecentRow that records_ owns, so rows must leave the list before their records are freed.
 * OnEnter resets the page and calls LoadList, which walks the module's recent list and builds rows
 * and records together. A tap then goes through OnCommand to OpenRow or, in edit mode, to
 * DeleteRow. Work on the list happens under the UI lock, which taps release before they redraw or
 * open another screen.
 */
#include "screens/SearchRecent.h"

#include <cstring>

#include "app/PlaceRecord_fill.h"
#include "base/MapMath.h"
#include "ceplat/Gdi.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "include/ZefApi.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"SearchRecent";
// Widgets of layer 1.
constexpr uint8_t kBack = 1;
constexpr uint8_t kEdit = 3;
constexpr uint8_t kCount = 4;
// The origin code of a place shown from the recent places.
constexpr int32_t kFromRecent = 4;

// Reads back the address that LoadList stored with AddItem. The result is null without a list, so
// callers test it before use.
RecentRow* RowRecord(CListLayer* list, int32_t index) {
  return list ? reinterpret_cast<RecentRow*>(list->GetItemValue(index)) : nullptr;
}

}  // namespace

SearchRecent::SearchRecent(const ScreenContext& context) : ctx(context) {}

SearchRecent::~SearchRecent() = default;

HWND SearchRecent::Window() const { return ctx.frame ? ctx.frame->GetWindow() : ownerWindow; }

// Refreshes the member as well as returning it, so code after a call may use `list` directly. A
// layer of another type gives null.
CListLayer* SearchRecent::TakeList() {
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  return list;
}

void SearchRecent::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // Without the flag the query of an earlier opening stays. Only the pointer is kept, so the query
  // must still exist when OnEnter reads it.
  if (flag) query = reinterpret_cast<const SearchQuery*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
}

void SearchRecent::Activate(int32_t show) {
  StandardActivate(show);
  if (show == 1) ctx.layout->SetWidgetVisible(kPage, 1, kEdit, count != 0 ? 1 : 0);
}

void SearchRecent::UnloadPage() {
  // The rows go first, while the layer can still be looked up; afterwards the pointer would refer
  // to an unloaded page.
  FreeRows();
  CScreen::UnloadPage();
  list = nullptr;
}

void SearchRecent::FreeRows() {
  ceplat::UiLockGuard lock;
  // Items before records, because the items' values point into records_. The lookup also leaves
  // `list` current for OnEnter and LoadList.
  if (TakeList()) list->ClearItems();
  records_.clear();
}

void SearchRecent::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  // A relayout keeps the rows, the count and the edit mode; only the scroll returns to the top and
  // the buttons are set again.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
    if (TakeList()) list->FirstItem = 0;
    ApplyEditMode();
    return;
  }
  count = 0;
  if (query) {
    centreX = query->centre.x;
    centreY = query->centre.y;
  }
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  FreeRows();
  if (list) {
    InstallScrollCallbacks(list);
    list->ResetScroll();
    list->FirstItem = 0;
  }
  editMode = 0;
  ApplyEditMode();
  const ZefClient& zef = ctx.zef;
  ZefHistoryList* recent = ctx.frame ? ctx.frame->GetRecentList() : nullptr;
  if (zef && recent) zef.HistorySetPosition(recent, 0);
  LoadList();
}

void SearchRecent::LoadList() {
  ceplat::UiLockGuard lock;
  FreeRows();
  const ZefClient& zef = ctx.zef;
  ZefHistoryList* recent = ctx.frame ? ctx.frame->GetRecentList() : nullptr;
  count = zef && recent ? zef.GetHistoryCount(recent) : 0;
  if (count <= 0 || !list) {
    // A negative count is shown as 0. When only the list layer is absent, the real count is still
    // shown.
    count = count < 0 ? 0 : count;
    ctx.layout->SetWidgetVisible(kPage, 1, kEdit, count != 0 ? 1 : 0);
    ShowCount();
    return;
  }
  const MapPoint centre{centreX, centreY};
  int32_t rows = 0;
  int32_t position = 0;
  if (zef.RecentFirst(recent)) {
    do {
      PoiRecord poi;
      std::memset(&poi, 0, sizeof poi);
      poi.detailFlag = 2;
      if (zef.GetRecentItem(recent, &poi) == 1) {
        auto row = std::make_unique<RecentRow>();
        PlaceRecord::Clear(&row->place);
        const MapPoint at{poi.x, poi.y};
        // The division drops the remainder: a MapDistance of 1999 gives 1. It must be set before
        // FillPlaceFromPoi takes the record.
        poi.distance = static_cast<uint32_t>(MapDistance(&centre, &at) / 1000);
        FillPlaceFromPoi(&row->place, &poi);
        row->position = position;
        // Moving the unique_ptr leaves the record at its address, so the stored value stays valid.
        // A row the list refuses is freed at the end of this block.
        if (list->AddItem(row->place.name, row->place.distanceText, reinterpret_cast<uintptr_t>(row.get())) >= 0) {
          records_.push_back(std::move(row));
          ++rows;
        }
      }
      // Counts unreadable entries too, to stay in step with the module's cursor. With entries 0, 1
      // and 2 and entry 1 unreadable, rows 0 and 1 hold positions 0 and 2.
      ++position;
    } while (position < count && zef.HistoryNext(recent));
  }
  // The list scrolls over the rows there are; the count shown stays the list's.
  list->SetItemCount(rows);
  ctx.layout->SetWidgetVisible(kPage, 1, kEdit, 1);
  ShowCount();
}

void SearchRecent::ApplyEditMode() {
  if (TakeList()) {
    // Out of edit mode the row buttons are hidden and take no touch.
    list->SetRowButtonMode(editMode ? 2 : 0);
    list->SetRowButtonsVisible(editMode ? 1 : 0);
  }
  const char16_t* label = ctx.layout->GetText(editMode ? kTextEditOn : kTextEditOff);
  ctx.layout->SetWidgetText(kPage, 1, kEdit, label ? label : u"");
}

void SearchRecent::ShowCount() {
  ceplat::UiLockGuard lock;
  const std::u16string text = ceplat::FormatString(u"%ld 건", count);
  ctx.layout->SetWidgetText(kPage, 1, kCount, text.c_str());
}

void SearchRecent::Redraw() {
  ShowCount();
  CScreen::Redraw();
}

void SearchRecent::FillWhite() { FillBackBufferWhite(ctx); }

void SearchRecent::DeleteRow(int32_t row) {
  const ZefClient& zef = ctx.zef;
  ZefHistoryList* recent = ctx.frame ? ctx.frame->GetRecentList() : nullptr;
  {
    ceplat::UiLockGuard lock;
    RecentRow* record = RowRecord(TakeList(), row);
    if (!record || !zef || !recent) return;
    // A failed deletion keeps the entry, and so its row.
    const int32_t position = record->position;
    if (zef.DeleteRecentItem(recent, position) != 1) return;
    list->DeleteItem(row);
    for (auto it = records_.begin(); it != records_.end(); ++it)
      if (it->get() == record) {
        records_.erase(it);
        break;
      }
    // The entries behind the deleted one move up one place in the list's order.
    for (const auto& r : records_)
      if (r->position > position) --r->position;
    --count;
    if (count <= 0) {
      count = 0;
      ctx.layout->SetWidgetVisible(kPage, 1, kEdit, 0);
    }
  }
  Redraw();
}

void SearchRecent::OpenRow(int32_t row) {
  {
    ceplat::UiLockGuard lock;
    RecentRow* record = RowRecord(TakeList(), row);
    if (!record) return;
    // A copy, since OpenDetail gets an address and the row's record can be freed by a later reload
    // or deletion.
    chosenPlace = record->place;
  }
  chosenPlace.sourceKind = kFromRecent;
  OpenDetail(&chosenPlace, 1);
  if (ctx.route && ctx.route->pointSearch) {
    // A route point was being picked: back to the map screen once the place is shown.
    ctx.route->pointSearch = 0;
    PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK_TO_MAP, 0);
  }
}

int32_t SearchRecent::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer == 0) {
    if (count == 0 || !TakeList()) return 1;
    // Each row has two widgets, the even one for the row and the odd one for its button. With
    // FirstItem 10, widget 5 is the button of row 12.
    const int32_t row = list->FirstItem + widget / 2;
    if (widget % 2 == 1) {
      // The row buttons delete in edit mode only.
      if (editMode) DeleteRow(row);
    } else {
      OpenRow(row);
    }
    return 1;
  }
  if (layer != 1) return 1;
  if (widget == kBack) {
    PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
  } else if (widget == kEdit) {
    {
      ceplat::UiLockGuard lock;
      editMode = editMode ? 0 : 1;
      ApplyEditMode();
      FillWhite();
    }
    Redraw();
  }
  return 1;
}
