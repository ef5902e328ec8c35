// The map screen's touch: pen down and up on the bare map (a tap recentres, a drag
// moves the map), drops of the position marker and the route pins, and the keys.
#include <cstdlib>

#include "ceplat/System.h"
#include "screens/MapScreen.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr const char16_t* kPage = u"MapScreen";
// A pen that moved less than this in x and in y is a tap.
constexpr int32_t kDragThreshold = 30;

}  // namespace

int32_t MapScreen::OnPenDown(uint32_t flags, int32_t x, int32_t y) {
  if (animating.load()) return -1;
  penDownTick = GetTickCount();
  if (CScreen::OnPenDown(flags, x, y) != -1) return 1;
  if (overlay.listsLoaded) {
    if (infoPopupShown) CloseInfoPopup();
    if (overlay.PressAt(x, y) == 0) return 1;
  }
  if (labelShown && HitTestResult(x, y, 0)) return 1;
  pressPoint[0] = x;
  pressPoint[1] = y;
  lastDragX = x;
  lastDragY = y;
  dragging = 1;
  if (markerMenuShown) SetMarkerMenu(0);
  if (placeLabel) placeLabel->SetVisible(0);
  return 0;
}

int32_t MapScreen::OnPenUp(uint32_t flags, int32_t x, int32_t y) {
  if (labelShown && placeLabel) placeLabel->SetVisible(1);
  if (animating.load()) return -1;
  if (CScreen::OnPenUp(flags, x, y) != -1) {
    releasePoint[0] = x;
    releasePoint[1] = y;
    return 1;
  }
  if (overlay.listsLoaded && overlay.ReleaseAt(x, y) == 0) return 1;
  if (labelShown && HitTestResult(x, y, 1)) {
    SelectPressedResult();
    return 1;
  }
  if (!dragging) {
    Redraw();
    return 1;
  }
  dragging = 0;
  if (std::abs(x - pressPoint[0]) < kDragThreshold && std::abs(y - pressPoint[1]) < kDragThreshold) {
    // A tap: the point under the pen becomes the centre, reached by an animation.
    MapPoint point{};
    if (ScreenPointToMap(x, y, &point)) {
      centre = point;
      if (ctx.disp.SetCenter(point.x, point.y, 0) == 1) followGps = 0;
      PanToScreenPoint(x, y);
      if (markerMode && positionMarker) {
        positionMarker->MoveAnchorTo(ctx.ScreenWidth() / 2, ctx.ScreenHeight() / 2);
        markerCentred = 1;
      }
    } else {
      Redraw();
    }
    return 1;
  }
  // A drag: the map moves by the pen's offset.
  if (ctx.disp && ctx.disp.MoveBy(pressPoint[0] - x, pressPoint[1] - y) == 1) {
    if (markerMode) {
      markerCentred = 0;
      markerMenuShown = 0;
      ShowMarkerHint();
    }
    followGps = 0;
    ctx.disp.GetCenter(&centre.x, &centre.y);
    Redraw();
    overlay.listsLoaded = 0;
    overlay.ReceiveMemoMap();
  } else {
    Redraw();
  }
  return 1;
}

void MapScreen::OnDrag(uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CWidget* widget = nullptr;
  if (layerId == 4 && widgetId == 0) widget = positionMarker;
  else if (layerId == 0 && widgetId == 4) widget = startPin;
  else if (layerId == 0 && widgetId == 5) widget = goalPin;
  if (!widget) return;
  // The anchor where the widget was dropped; a drop the display cannot place on the
  // map changes nothing.
  RECT was{};
  widget->GetRect(&was);
  const POINT anchor = AnchorOf(widget);
  MapPoint point{};
  if (!ScreenPointToMap(anchor.x - was.left + left, anchor.y - was.top + top, &point)) {
    Redraw();
    return;
  }
  RECT previous{};
  ctx.layout->SetWidgetRect(&previous, kPage, layerId, widgetId, left, top, right, bottom);
  if (widget == positionMarker) {
    markerCentred = 0;
    markerMenuShown = 0;
    ctx.layout->SetWidgetsVisible(kPage, 4, 1, 4, 0);
    ShowMarkerHint();
  } else if (ctx.route && widget == startPin) {
    ctx.route->SetStart(&point);
    ShowRoutePointName(1, ctx.route->start.name);
  } else if (ctx.route) {
    ctx.route->SetGoal(&point);
    ShowRoutePointName(4, ctx.route->goal.name);
  }
  Redraw();
}

int32_t MapScreen::OnWidgetPressed(uint8_t layerId, uint8_t widgetId, uint16_t, uint16_t) {
  if (layerId == 4 && widgetId == 0 && markerMenuShown) {
    // The menu steps aside while the marker is held; it stays on.
    ctx.layout->SetWidgetsVisible(kPage, 4, 1, 4, 0);
    Redraw();
  }
  return 1;
}

int32_t MapScreen::OnKeyUp(WPARAM key) {
  // One animation at a time: a zoom key while one runs is dropped, as a pen is.
  if (animating.load()) return 1;
  if (key == 0x6B) ZoomBySteps(1);
  else if (key == 0x6D) ZoomBySteps(-1);
  return 1;
}

bool MapScreen::ScreenPointToMap(int32_t sx, int32_t sy, MapPoint* out) {
  int32_t x = 0, y = 0;
  if (!ctx.disp || ctx.disp.ScreenToMap(sx, sy, &x, &y) != 1) return false;
  *out = MapPoint{x, y};
  return true;
}

POINT MapScreen::AnchorOf(CWidget* widget) {
  uint16_t ax = 0, ay = 0;
  if (widget) widget->GetAnchorPoint(&ax, &ay);
  return POINT{static_cast<int16_t>(ax), static_cast<int16_t>(ay)};
}
