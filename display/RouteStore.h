// RouteStore: the route polyline the display draws, with its bounding box and the
// screen points the frame renderer fills at every frame.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"
#include "include/ModuleInterface.h"

class ViewTransform;

class RouteStore {
 public:
  explicit RouteStore(ModuleInterface* dal) : dal_(dal) {}
  ~RouteStore() { Clear(); }
  RouteStore(const RouteStore&) = delete;
  RouteStore& operator=(const RouteStore&) = delete;

  // Replaces the route with count points (at most 65535 are kept, logged); writes the
  // points' bounding box to bbox when given; sets the shown flag. 1; 0 for a null
  // point array or a count <= 0 (the store is left empty).
  int32_t Set(const MapPoint* points, int32_t count, MapRect* bbox);
  void Clear();
  // Fills the screen points from the points (map to screen).
  void ToScreen(const ViewTransform& transform);

  const MapRect& bbox() const { return bbox_; }
  uint16_t count() const { return count_; }
  const MapPoint* points() const { return points_; }
  // Two int32 (x, y) per point.
  int32_t* screenPoints() const { return screen_; }
  uint8_t shown() const { return shown_; }
  void setShown(uint8_t on) { shown_ = on; }
  uint8_t attribute() const { return attribute_; }
  void setAttribute(uint8_t value) { attribute_ = value; }

 private:
  MapRect bbox_ = {};
  uint16_t count_ = 0;
  MapPoint* points_ = nullptr;
  int32_t* screen_ = nullptr;
  uint8_t shown_ = 0;
  uint8_t attribute_ = 0;
  ModuleInterface* dal_;
};
