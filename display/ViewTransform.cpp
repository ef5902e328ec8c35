/*
 * Converts between map points and view pixels by rotating and scaling offsets from the map centre.
 * Recompute turns rotation and level into three coefficient sets: f_ for map to screen, g_ for
 * panning and h_ for screen to map. SetScreenRect and a changed rotation call it, but SetLevel
 * only stores the level, so Recompute must follow before the new scale applies. Centre and zoom
 * fraction are read on each conversion and need no such step.
 */
#include "display/ViewTransform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "display/LevelTable.h"
#include "graphics/IntTrig.h"
#include "include/MirelApi.h"

namespace {

int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Truncated toward zero, then limited to the int32 range (NaN gives 0).
int32_t Saturate(double v) {
  // NaN is the one value unequal to itself. The range tests come before the cast, which is
  // undefined for values that do not fit.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::trunc(v));
}

}  // namespace

ViewTransform::ViewTransform(DispInfo* info, LevelTable* levels) : info_(info), levels_(levels) {}

void ViewTransform::SetScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // A left of -20 with right 780 becomes 20, giving centre 400 and width 760.
  left = std::abs(left);
  screenCentreX_ = (left + right) / 2;
  screenCentreY_ = (top + bottom) / 2;
  originX_ = screenCentreX_;
  originY_ = screenCentreY_;
  screenWidth_ = right - left;
  screenHeight_ = bottom - top;
  Recompute(rotation_);
}

void ViewTransform::SetCentre(double x, double y) {
  if (x == centreX_ && y == centreY_) return;
  centreX_ = x;
  centreY_ = y;
  if (!info_) return;
  const MapRect& b = info_->mapBounds;
  // The upper limit is applied first, so when the bounds are empty the lower one wins. Without
  // info_ the centre is not limited.
  if (centreX_ > static_cast<double>(b.right) - 1) centreX_ = static_cast<double>(b.right) - 1;
  if (centreX_ < b.left) centreX_ = b.left;
  if (centreY_ > static_cast<double>(b.bottom) - 1) centreY_ = static_cast<double>(b.bottom) - 1;
  if (centreY_ < b.top) centreY_ = b.top;
}

MapPoint ViewTransform::GetCentre() const { return {static_cast<int32_t>(centreX_), static_cast<int32_t>(centreY_)}; }

int32_t ViewTransform::SetLevel(int32_t level) {
  const int32_t count = levels_ ? levels_->levelCount() : 0;
  // Without a level table the count is 0 and every level is refused.
  if (level < 1 || level > count || level == level_) return 0;
  level_ = static_cast<int16_t>(level);
  return 1;
}

int32_t ViewTransform::SetFraction(float f) {
  if (f == fraction_) return 0;
  fraction_ = f;
  return 1;
}

void ViewTransform::SetRotation(int32_t degrees) {
  int32_t r = degrees % 360;
  // The remainder keeps the sign of its operand, so -90 becomes 270.
  if (r < 0) r += 360;
  if (r == rotation_) return;
  Recompute(r);
}

void ViewTransform::Recompute(int32_t rotation) {
  rotation_ = static_cast<int16_t>(rotation);
  const int64_t cc = IntCosDeg(rotation) / 1000;
  const int64_t ss = IntSinDeg(rotation) / 1000;
  LevelTable::ScaledFactors s = {};
  LevelTable::Factors d = {};
  if (levels_) {
    s = levels_->scaled(level_);
    d = levels_->factors(level_);
  }
  // The products are formed in 64 bits and narrowed only when stored.
  f_[0] = static_cast<int32_t>(cc * s.mx);
  f_[1] = static_cast<int32_t>(ss * s.my);
  f_[2] = static_cast<int32_t>(ss * s.mx);
  f_[3] = static_cast<int32_t>(cc * s.my);
  // The inverse of the forward map: rotate back, then undo each axis' own scale.
  g_[0] = static_cast<int32_t>(cc * s.invMx);
  g_[1] = static_cast<int32_t>(ss * s.invMx);
  g_[2] = static_cast<int32_t>(ss * s.invMy);
  g_[3] = static_cast<int32_t>(cc * s.invMy);
  const double theta = rotation * M_PI / 180.0;
  const double c = std::cos(theta), sn = std::sin(theta);
  h_[0] = c * d.invMx;
  h_[1] = sn * d.invMx;
  h_[2] = sn * d.invMy;
  h_[3] = c * d.invMy;
}

int32_t ViewTransform::MapToScreen(const MapPoint& p, int32_t* sx, int32_t* sy) const {
  const double dx = p.x - centreX_;
  const double dy = p.y - centreY_;
  PixovaPoint origin = {0, 0};
  if (info_ && info_->pixova) info_->pixova->ops->GetOrigin(info_->pixova, &origin);
  // Fraction 0 leaves the level's own scale; 0.5 enlarges offsets by 1.5.
  const double z = static_cast<double>(fraction_ + 1.0f);
  const double ex = (dx * f_[0] / 10000000.0 - dy * f_[1] / 10000000.0) * z;
  const double ey = (dx * f_[2] / 10000000.0 + dy * f_[3] / 10000000.0) * z;
  // Points far from the centre (any int32 map point at the widest zoom) saturate at
  // the int32 range instead of overflowing.
  if (sx) *sx = Saturate(static_cast<int64_t>(Saturate(ex)) + screenCentreX_ - origin.x);
  // Map y grows upward and screen y downward, so the offset is subtracted.
  if (sy) *sy = Saturate(static_cast<int64_t>(screenCentreY_) - Saturate(ey) - origin.y);
  return 1;
}

int32_t ViewTransform::ScreenToMap(int32_t sx, int32_t sy, MapPoint* out) const {
  const double a = static_cast<double>(sx) - screenCentreX_;
  const double b = static_cast<double>(screenCentreY_) - sy;
  const float z = fraction_ + 1.0f;
  // The offset is truncated to whole map units before the zoom is undone: 100.7 at fraction 0.5
  // becomes 100 / 1.5, about 66.67.
  const float qx = static_cast<float>(std::trunc(a * h_[0] + b * h_[1])) / z;
  const float qy = static_cast<float>(std::trunc(-a * h_[2] + b * h_[3])) / z;
  if (out) {
    out->x = Saturate(static_cast<double>(qx) + centreX_);
    out->y = Saturate(static_cast<double>(qy) + centreY_);
  }
  return 1;
}

void ViewTransform::MapToScreenArray(const MapPoint* points, int32_t n, int32_t* xy) const {
  if (!points || !xy) return;
  for (int32_t i = 0; i < n; ++i) MapToScreen(points[i], &xy[2 * i], &xy[2 * i + 1]);
}

void ViewTransform::ScreenToMapArray(const int32_t* xy, int32_t n, MapPoint* out) const {
  if (!xy || !out) return;
  for (int32_t i = 0; i < n; ++i) ScreenToMap(xy[2 * i], xy[2 * i + 1], &out[i]);
}

// Takes a shift in screen axes: at rotation 0 with positive scales, positive dx raises centreX_
// and positive dy lowers centreY_, because the two y axes run opposite ways.
void ViewTransform::Pan(double dx, double dy) {
  if (dx == 0 && dy == 0) return;
  centreX_ += (dx * g_[0] - dy * g_[1]) / 10000.0;
  centreY_ -= (dx * g_[2] + dy * g_[3]) / 10000.0;
  if (!info_) return;
  const MapRect& b = info_->mapBounds;
  if (centreX_ < b.left) centreX_ = b.left;
  if (centreX_ > b.right) centreX_ = static_cast<double>(b.right) - 1;
  if (centreY_ < b.top) centreY_ = b.top;
  if (centreY_ > b.bottom) centreY_ = static_cast<double>(b.bottom) - 1;
}
