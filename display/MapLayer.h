// The frame renderer: CMapLayer draws the map part of one frame (canvas, background
// passes, route, names) from the parcel set's display parcels, and LabelRectList is
// the per-module list of label rectangles handed to the label pass.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"

struct DispInfo;
struct MapPainter;
class LevelTable;
class ViewTransform;
class ParcelSet;
class RouteStore;
class Device;
class BgLayerTable;
class NameLayerTable;

inline constexpr int kMaxLabelRects = 400;

struct LabelRect {
  int32_t left, top, right, bottom;
};

struct LabelRectList {
  LabelRect rects[kMaxLabelRects] = {};
  uint16_t count = 0;
  LabelRect view = {};

  // Empties the list and gives it the view rectangle.
  void Reset(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    count = 0;
    view = {left, top, right, bottom};
  }
};

struct PassedRouteRecord {
  int32_t index = -1;
  uint8_t kind = 0;
  MapPoint position = {0, 0};
};

class CMapLayer {
 public:
  CMapLayer(DispInfo* info, LevelTable* levels, ViewTransform* transform);
  ~CMapLayer();
  CMapLayer(const CMapLayer&) = delete;
  CMapLayer& operator=(const CMapLayer&) = delete;

  void Attach(Device* device, int32_t width, int32_t height);
  void SetViewSize(int32_t left, int32_t top, int32_t width, int32_t height);
  void UpdateViewExtent();
  const MapRect& GetViewExtent() const { return extent_; }
  void SetPassedRoute(const MapPoint& position, int32_t index, uint8_t kind);
  // 1 when a frame was drawn (also without parcels), 0 when one is being drawn.
  uint8_t Render(ParcelSet* parcels, RouteStore* route);

  // Frame state (tests).
  int16_t frameLevel() const { return frameLevel_; }
  int16_t frameRotation() const { return frameRotation_; }
  float frameFraction() const { return frameFraction_; }
  uint8_t rendering() const { return rendering_; }
  LabelRectList* labels() const { return labels_; }
  const PassedRouteRecord& passedRoute() const { return passedRoute_; }
  Device* device() const { return device_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  void DrawCanvas(ParcelSet* parcels, MapPainter& painter);
  void DrawBackground(int32_t n, BgLayerTable** tables, MapPainter& painter);
  void DrawRoute(int32_t n, ParcelSet* parcels, RouteStore* route, MapPainter& painter);
  void PrepareNames(int32_t n, NameLayerTable** tables);
  void DrawNameSymbols(int32_t n, NameLayerTable** tables, MapPainter& painter);
  void DrawNameLabels(int32_t n, NameLayerTable** tables, MapPainter& painter);

  Device* device_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  ViewTransform* transform_;
  MapRect extent_ = {0, 0, 0, 0};
  DispInfo* info_;
  LevelTable* levels_;
  int16_t frameLevel_ = 0;
  int16_t frameRotation_ = 0;
  float frameFraction_ = 0;
  MapPoint frameCentre_ = {0, 0};
  uint8_t rendering_ = 0;
  PassedRouteRecord passedRoute_;
  LabelRectList* labels_ = nullptr;
};
