// The place details (screen 3, page "Search2"): a place's name, address and phone,
// a route to it from the route planner's start or the GPS position, and the place on
// the map. The place is the opener's record (the result screen's chosen place, or the
// map's shown place), which this screen marks with where the user went from here.
#pragma once
#include <cstdint>

#include "screens/ScreenContext.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

class Search2 : public CScreen {
 public:
  explicit Search2(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;

  ScreenContext ctx;
  PlaceRecord* place = nullptr;  // the opener's, not owned

 private:
  void RouteHere();
  HWND Window() const;
};
