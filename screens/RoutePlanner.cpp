#include "screens/RoutePlanner.h"

#include <string>

#include "ceplat/text.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

RoutePlanner g_RoutePlanner;

namespace {

// A record's name need not be terminated: at most its 50 units are taken.
std::u16string PlaceName(const PlaceRecord* place) { return std::u16string(place->name, ::wcsnlen(place->name, 50)); }

}  // namespace

void RoutePlanner::BindPins(CLayoutDocument* layout, DispClient disp, DalClient dal) {
  layout_ = layout;
  disp_ = disp;
  dal_ = dal;
  startPin = layout ? layout->GetWidget(u"MapScreen", 0, 4) : nullptr;
  goalPin = layout ? layout->GetWidget(u"MapScreen", 0, 5) : nullptr;
}

void RoutePlanner::PlacePin(const RoutePoint& point, CWidget* pin) {
  if (!point.set || !pin) return;
  int32_t sx = 0, sy = 0;
  if (disp_ && disp_.MapToScreenChecked(point.x, point.y, &sx, &sy) == 1) {
    pin->SetVisible(1);
    pin->MoveAnchorTo(static_cast<int16_t>(sx), static_cast<int16_t>(sy));
  } else {
    pin->SetVisible(0);
  }
}

void RoutePlanner::UpdatePins() {
  PlacePin(start, startPin);
  PlacePin(goal, goalPin);
}

void RoutePlanner::SetPoint(RoutePoint* point, CWidget* pin, int32_t x, int32_t y, const char16_t* name) {
  point->Clear();
  point->x = x;
  point->y = y;
  point->set = 1;
  if (name) {
    ceplat::CopyText(point->name, 50, name);
  } else {
    dal_.GetAreaName(MapPoint{x, y}, point->name, 50);
  }
  if (pin) pin->SetVisible(1);
}

void RoutePlanner::SetStart(const MapPoint* point) {
  if (point) SetPoint(&start, startPin, point->x, point->y, nullptr);
}

void RoutePlanner::SetGoal(const MapPoint* point) {
  if (point) SetPoint(&goal, goalPin, point->x, point->y, nullptr);
}

void RoutePlanner::SetStartPlace(const PlaceRecord* place) {
  if (!place) return;
  SetPoint(&start, startPin, place->x, place->y, PlaceName(place).c_str());
}

void RoutePlanner::SetGoalPlace(const PlaceRecord* place) {
  if (!place) return;
  SetPoint(&goal, goalPin, place->x, place->y, PlaceName(place).c_str());
}

void RoutePlanner::ClearGoal() {
  if (!goal.set) return;
  goal.Clear();
  if (goalPin) goalPin->SetVisible(0);
}

void RoutePlanner::Clear() {
  start.Clear();
  goal.Clear();
  searchedStart.Clear();
  searchedGoal.Clear();
  if (disp_) disp_.ClearRoute(0);
  routePresent = 0;
  if (startPin) startPin->SetVisible(0);
  if (goalPin) goalPin->SetVisible(0);
}
