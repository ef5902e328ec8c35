// CarMark: the vehicle's own position, heading, car symbol kind and the optional
// guide line target, drawn by the map view after the map.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"

struct DispInfo;
struct MapPainter;
class ViewTransform;

class CarMark {
 public:
  explicit CarMark(DispInfo* info) : info_(info) {}

  // Stores position and heading when (x, y) lies inside the map bounds; else logs the
  // warning and keeps the old values. 1 when stored.
  int32_t SetPosition(int32_t x, int32_t y, int16_t heading);
  void SetTarget(int32_t x, int32_t y) { target_ = {x, y}; }
  // Draws the guide line and the car symbol and steps the blink flag.
  void Draw(MapPainter& painter, const ViewTransform& transform);
  // Half size of the car symbol's screen rectangle.
  static constexpr int32_t kHalfSize = 18;

  uint8_t blink() const { return blink_; }
  void setBlink(uint8_t b) { blink_ = b; }
  uint16_t kind() const { return kind_; }
  void setKind(uint16_t kind) { kind_ = kind; }
  MapPoint position() const { return position_; }
  int16_t heading() const { return heading_; }
  MapPoint target() const { return target_; }

 private:
  uint8_t blink_ = 0;
  uint16_t kind_ = 0xFFFF;
  MapPoint position_ = {};
  int16_t heading_ = 0;
  MapPoint target_ = {};
  DispInfo* info_;
};
