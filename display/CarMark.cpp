/*
 * Keeps the car's last position inside the map bounds and draws its symbol, with a dashed line to
 * the target when one is set.
 */
#include "display/CarMark.h"

#include "base/DebugPrint.h"
#include "display/MapPainter.h"
#include "display/ThemeStyle.h"
#include "display/ViewTransform.h"
#include "include/MirelApi.h"

int32_t CarMark::SetPosition(int32_t x, int32_t y, int16_t heading) {
  const MapRect& b = info_->mapBounds;
  if (x < b.left || x > b.right || y < b.top || y > b.bottom) {
    DebugPrint(u"{DISP} WARNING: Car location out of map area\n");
    return 0;
  }
  position_ = {x, y};
  heading_ = heading;
  return 1;
}

void CarMark::Draw(MapPainter& painter, const ViewTransform& transform) {
  // A zero in either coordinate counts as no position; the blink flag then stays as it is.
  if (position_.x == 0 || position_.y == 0) return;
  PixovaPoint car;
  transform.MapToScreen(position_, &car.x, &car.y);
  if (!painter.PointInRect(car, 0)) return;
  if (target_.x != 0 && target_.y != 0) {
    PixovaPoint line[2] = {car, {0, 0}};
    transform.MapToScreen(target_, &line[1].x, &line[1].y);
    if (painter.SegmentCrossesRect(line[0], line[1]) && painter.SelectStyle(transform.level(), THEME_GUIDE, 0, 7, 1))
      painter.DrawDashedPolyline(line, 2);
  }
  painter.DrawSymbol(car, blink_ ? 107 : 105, info_ ? info_->symbolFrame : 0);
  // Kinds from 99 up, including the initial 0xFFFF, settle on symbol 105; lower kinds alternate
  // between 105 and 107.
  if (kind_ >= 99) blink_ = 0;
  else blink_ = !blink_;
}
