// MapView: the one map window the display draws: its rectangle on the frame, the map
// centre, zoom (level + fraction), rotation, dirty and follow-car flags, the per-frame
// objects it owns (transform, renderer, parcel set) and the overlays drawn over the map
// (distance rings, scale bar, marks, car mark).
#pragma once
#include <cstdint>

#include "include/MapTypes.h"
#include "include/PixovaApi.h"

struct DispInfo;
class Device;
class LevelTable;
class RouteStore;
class CarMark;
class MarkSet;
class ViewTransform;
struct FrameParts;

// Points of one ring outline.
inline constexpr int kRingPoints = 35;

class MapView {
 public:
  // rect = (left, top, right, bottom) in frame pixels.
  MapView(Device* device, int32_t left, int32_t top, int32_t right, int32_t bottom, DispInfo* info, LevelTable* levels,
          int32_t centreX, int32_t centreY, int16_t level);
  ~MapView();
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  void Attach(CarMark* car, MarkSet* marks, RouteStore* route) {
    car_ = car;
    marks_ = marks;
    route_ = route;
  }

  uint8_t IsDirty() const { return dirty_; }
  void Invalidate() { dirty_ = 1; }
  void ClearDirty() { dirty_ = 0; }
  void SetViewRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  int32_t SetCenter(int32_t x, int32_t y, uint8_t flags);
  MapPoint GetCenter() const;
  // Level accepted only when 1 <= level <= level count and different; 1 when changed.
  int32_t SetZoom(int32_t level, float fraction);
  float GetZoom() const;
  int16_t GetDalLevel() const;
  int32_t SetRotation(int32_t degrees);
  int32_t MoveBy(int32_t dx, int32_t dy);
  int32_t FitToRect(int32_t minLevel, const MapRect& rect);
  int32_t FitToRectEx(int32_t minLevel, const MapRect& rect, int32_t* level, MapPoint* centre);
  int32_t GetViewExtent(MapRect* out) const;
  uint8_t SetFollowCar(uint8_t on);
  void SetCarKind(int32_t kind);
  void SetPassedRoute(int32_t index, int32_t kind);
  void DropRouteRuns(int32_t slot);
  void RebuildRouteRuns(uint8_t flag);
  uint8_t DrawMap();
  void DrawOverlays();
  void SetDistanceRings(int32_t count, const int32_t* radii, PixovaColour colour, double width);
  void SetDistanceRingCentre(int32_t x, int32_t y);
  void SetScaleBar(int32_t x, int32_t y, int32_t textSize, int32_t halfHeight);
  // Map to screen, 1 only when inside the view rectangle (outputs written only then).
  int32_t MapToScreenChecked(int32_t x, int32_t y, int32_t* sx, int32_t* sy) const;

  ViewTransform* transform() const { return transform_; }
  FrameParts* frame() const { return frame_; }
  Device* device() const { return device_; }
  DispInfo* info() const { return info_; }
  int32_t left() const { return left_; }
  int32_t top() const { return top_; }
  int32_t right() const { return right_; }
  int32_t bottom() const { return bottom_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint8_t followCar() const { return followCar_; }
  MapPoint requestedCentre() const { return requested_; }
  int32_t passedIndex() const { return passedIndex_; }
  uint8_t passedKind() const { return passedKind_; }
  MapPoint passedPosition() const { return passedPosition_; }
  int32_t ringCount() const { return ringCount_; }
  // Outline of ring i (35 points), null when no centre is set.
  const MapPoint* ringOutline(int32_t i) const;
  // The scale bar's length in metres for a zoom's whole part (0..12; 0 outside).
  static int32_t ScaleBarMetres(int32_t level);
  // "%d m" below 1000 m, else "%.1f km".
  static void FormatDistanceLabel(int32_t metres, char16_t* out, size_t capacity);

 private:
  void FreeRings();
  void DrawRings(struct MapPainter& painter);
  void DrawScaleBar(struct MapPainter& painter);
  void DrawMarks(struct MapPainter& painter);

  ViewTransform* transform_ = nullptr;
  uint8_t dirty_ = 0;
  int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  int32_t width_ = 0, height_ = 0;
  int32_t cornerX_ = 0, cornerY_ = 0;
  uint8_t followCar_ = 1;
  MapPoint passedPosition_ = {-1, -1};
  int32_t passedIndex_ = -1;
  uint8_t passedKind_ = 9;
  DispInfo* info_;
  FrameParts* frame_ = nullptr;
  Device* device_;
  LevelTable* levels_;
  RouteStore* route_ = nullptr;
  CarMark* car_ = nullptr;
  MarkSet* marks_ = nullptr;
  MapPoint requested_ = {};
  int32_t ringCount_ = 0;
  int32_t* ringRadii_ = nullptr;
  PixovaColour ringColour_ = {};
  double ringWidth_ = 0;
  MapPoint** ringOutlines_ = nullptr;
  int32_t scaleX_ = 0, scaleY_ = 0, scaleTextSize_ = 0, scaleHalfHeight_ = 0;
};
