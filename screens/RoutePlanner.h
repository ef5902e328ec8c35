// The route planner's start and goal: the two points the user chose, their names and
// the two pins that show them on the map page. One planner lives for the whole run
// (g_RoutePlanner); the map screen reaches it through its context.
#pragma once
#include <cstdint>

#include "app/ModuleClients.h"
#include "include/map_types.h"
#include "ui/PlaceRecord.h"

class CLayoutDocument;
class CWidget;

// One chosen point.
struct RoutePoint {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t set = 0;         // 1 when the point is chosen
  char16_t name[50] = {};  // the area name of a map point, or the place's name

  void Clear() { *this = RoutePoint(); }
};

class RoutePlanner {
 public:
  // Looks the pins up (page "MapScreen", layer 0, widgets 4 and 5) and keeps what the
  // planner draws and names its points with.
  void BindPins(CLayoutDocument* layout, DispClient disp, DalClient dal);
  // Every set point's pin is shown with its anchor on the point, or hidden when the
  // point is off the view; a point that is not set leaves its pin as it is.
  void UpdatePins();
  // A map point as the start (goal), named by its area; a null point does nothing.
  void SetStart(const MapPoint* point);
  void SetGoal(const MapPoint* point);
  // A place as the start (goal), named by the place.
  void SetStartPlace(const PlaceRecord* place);
  void SetGoalPlace(const PlaceRecord* place);
  void ClearGoal();
  // Start, goal and the last searched pair cleared, the display's route removed, both
  // pins hidden. (A held route comes with the route search.)
  void Clear();

  RoutePoint start, goal;
  RoutePoint searchedStart, searchedGoal;
  CWidget* startPin = nullptr;
  CWidget* goalPin = nullptr;
  uint8_t routePresent = 0;
  // Set while the start or goal is being picked through the search screens.
  uint8_t pointSearch = 0;

 private:
  void SetPoint(RoutePoint* point, CWidget* pin, int32_t x, int32_t y, const char16_t* name);
  void PlacePin(const RoutePoint& point, CWidget* pin);

  CLayoutDocument* layout_ = nullptr;
  DispClient disp_;
  DalClient dal_;
};

extern RoutePlanner g_RoutePlanner;
