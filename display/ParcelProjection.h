// Where a display parcel lies on the screen: the level, fraction and rotation it was
// last projected for, its view transform, and the matrix and offset that turn its
// parcel units into screen offsets. The parcel's layer tables read it when they draw.
#pragma once
#include <cstdint>

class ViewTransform;

class ParcelProjection {
 public:
  // Projects parcel units (u, v) to a screen offset from the drawing origin.
  void Project(int32_t u, int32_t v, int32_t* x, int32_t* y) const {
    const int64_t du = static_cast<int64_t>(u) - offset_[0];
    const int64_t dv = static_cast<int64_t>(v) - offset_[1];
    *x = static_cast<int32_t>((du * matrix_[0] + dv * matrix_[1]) >> 16);
    *y = static_cast<int32_t>((du * matrix_[2] + dv * matrix_[3]) >> 16);
  }

  int16_t level() const { return level_; }
  int16_t rotation() const { return rotation_; }
  float fraction() const { return fraction_; }
  const int32_t* matrix() const { return matrix_; }
  const int32_t* offset() const { return offset_; }
  ViewTransform* transform() const { return transform_; }

 protected:
  explicit ParcelProjection(ViewTransform* transform) : transform_(transform) {}
  ~ParcelProjection() = default;
  ParcelProjection(const ParcelProjection&) = delete;
  ParcelProjection& operator=(const ParcelProjection&) = delete;

  int16_t level_ = 0;
  int16_t rotation_ = 0;
  float fraction_ = 0;
  int32_t matrix_[4] = {};
  int32_t offset_[2] = {};
  ViewTransform* transform_;
};
