// ViewTransform: map points (1/360000 degree) to pixel positions of the map view and
// back, for the view's centre, display level, zoom fraction and rotation.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"

struct DispInfo;
class LevelTable;

class ViewTransform {
 public:
  ViewTransform(DispInfo* info, LevelTable* levels);

  // left := |left|; screen centre = ((left + right) / 2, (top + bottom) / 2), width and
  // height; recomputes the coefficients for the current rotation.
  void SetScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Limits x to [min x, max x - 1] and y to [min y, max y - 1] of the map bounds.
  void SetCentre(double x, double y);
  MapPoint GetCentre() const;
  double centreX() const { return centreX_; }
  double centreY() const { return centreY_; }
  // 1 when 1 <= level <= level count and different from the current level.
  int32_t SetLevel(int32_t level);
  // 1 when f differs from the current fraction.
  int32_t SetFraction(float f);
  // Normalised to 0..359; recomputes when it changed.
  void SetRotation(int32_t degrees);
  void Recompute(int32_t rotation);
  // Relative to the graphics module's current drawing origin (none without one).
  int32_t MapToScreen(const MapPoint& p, int32_t* sx, int32_t* sy) const;
  // Absolute view pixels; the drawing origin is not used.
  int32_t ScreenToMap(int32_t sx, int32_t sy, MapPoint* out) const;
  void MapToScreenArray(const MapPoint* points, int32_t n, int32_t* xy) const;  // xy: 2n int32
  void ScreenToMapArray(const int32_t* xy, int32_t n, MapPoint* out) const;
  void Pan(double dx, double dy);

  int16_t level() const { return level_; }
  float fraction() const { return fraction_; }
  int16_t rotation() const { return rotation_; }
  int32_t screenCentreX() const { return screenCentreX_; }
  int32_t screenCentreY() const { return screenCentreY_; }
  int32_t screenWidth() const { return screenWidth_; }
  int32_t screenHeight() const { return screenHeight_; }
  uint8_t followCar() const { return followCar_; }
  void setFollowCar(uint8_t on) { followCar_ = on; }
  DispInfo* info() const { return info_; }
  LevelTable* levels() const { return levels_; }
  // Coefficients (tests).
  const int32_t* forward() const { return f_; }
  const int32_t* pan() const { return g_; }
  const double* inverse() const { return h_; }

 private:
  void ClampCentre();

  DispInfo* info_;
  LevelTable* levels_;
  double centreX_ = 0;
  double centreY_ = 0;
  int16_t rotation_ = 0;
  int16_t level_ = 0;
  float fraction_ = 0;
  uint8_t followCar_ = 0;
  int32_t screenCentreX_ = 0, screenCentreY_ = 0;
  int32_t originX_ = 0, originY_ = 0;  // the same screen centre, where the renderer moves its origin
  int32_t screenWidth_ = 0, screenHeight_ = 0;
  int32_t f_[4] = {};
  int32_t g_[4] = {};
  double h_[4] = {};
};
