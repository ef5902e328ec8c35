// The held route's summary (screen 17, page "RouteInfo"): its length, travel time and
// toll, and one row per road segment (or the two main via roads of a route with fewer
// than two segments); a segment's row centres the map on its point and goes back.
#pragma once
#include <cstdint>
#include <vector>

#include "screens/ScreenContext.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

class CListLayer;

class RouteInfo : public CScreen {
 public:
  explicit RouteInfo(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate3(show); }
  void OnEnter(intptr_t parameter) override;
  void Hide(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;

  void FillList();
  void FreeListItems();

  ScreenContext ctx;
  CListLayer* list = nullptr;
  // The point of each segment row; a row's value is its record's index + 1 (0: no record).
  std::vector<PlaceRecord> places;
};
