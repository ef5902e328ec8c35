// The display parcels: the display's own copy of the map data of one parcel grid cell
// (background layer table, name layer table, route runs), built once from the block
// the parcel data module hands out and kept while the cell stays in view, and the
// parcel set that holds up to nine of them around the view.
#pragma once
#include <cstdint>

#include "ceplat/thread.h"
#include "include/map_types.h"
#include "include/tessel_api.h"

struct DispInfo;
class LevelTable;
class ViewTransform;
class RouteStore;
class CMapLayer;
class BgLayerTable;
class NameLayerTable;
struct MapPainter;

inline constexpr int kParcelSlots = 9;
inline constexpr int kMaxRouteRuns = 50;
inline constexpr uint16_t kCentreDirection = 0xFFFF;

// One run of route points inside a cell: the first point index and the point count.
// Both reach every point of the route (up to 65535).
struct RouteRun {
  int32_t first;
  int32_t count;
  bool operator==(const RouteRun&) const = default;
};

// The part of the route that lies in one display parcel.
struct ParcelRouteRuns {
  uint16_t runCount = 0;
  const MapPoint* points = nullptr;       // the route store's arrays, not owned
  const int32_t* screenPoints = nullptr;  // two int32 per point
  int32_t pointCount = 0;
  RouteRun runs[kMaxRouteRuns] = {};

  // Draws every run with MapPainter::DrawPolyline (flags 16: a pointed cap at the start).
  void Draw(MapPainter& painter) const;
};

// What the display takes from a parcel block: its background and name layer tables.
class DispParcelData {
 public:
  // `block` was checked by the parcel data module before it was handed out.
  DispParcelData(const uint8_t* block, DispInfo* info, class DispParcel* parcel);
  ~DispParcelData();
  DispParcelData(const DispParcelData&) = delete;
  DispParcelData& operator=(const DispParcelData&) = delete;

  BgLayerTable* background() const { return background_; }
  NameLayerTable* names() const { return names_; }

 private:
  BgLayerTable* background_ = nullptr;
  NameLayerTable* names_ = nullptr;
};

class DispParcel {
 public:
  DispParcel(const ParcelId& id, const uint8_t* block, DispInfo* info, LevelTable* levels, const MapRect& cell,
             RouteStore* route, ViewTransform* transform, uint16_t direction);
  ~DispParcel();
  DispParcel(const DispParcel&) = delete;
  DispParcel& operator=(const DispParcel&) = delete;

  // Refreshes the projection matrix and cell offset for the transform's level,
  // fraction, rotation and centre (only with data; unchanged inputs keep the matrix).
  void UpdateProjection(ViewTransform* transform);
  // Builds route runs slot 0 from the route store when not built yet.
  void BuildRouteRuns(RouteStore* route);
  void DropRouteRuns();

  // Projects parcel units (u, v) to a screen offset from the drawing origin.
  void Project(int32_t u, int32_t v, int32_t* x, int32_t* y) const {
    const int64_t du = static_cast<int64_t>(u) - offset_[0];
    const int64_t dv = static_cast<int64_t>(v) - offset_[1];
    *x = static_cast<int32_t>((du * matrix_[0] + dv * matrix_[1]) >> 16);
    *y = static_cast<int32_t>((du * matrix_[2] + dv * matrix_[3]) >> 16);
  }

  uint16_t direction() const { return direction_; }
  DispParcelData* data() const { return data_; }
  const MapRect& cell() const { return cell_; }
  const ParcelId& id() const { return id_; }
  int16_t level() const { return level_; }
  int16_t rotation() const { return rotation_; }
  float fraction() const { return fraction_; }
  const int32_t* matrix() const { return matrix_; }
  const int32_t* offset() const { return offset_; }
  ParcelRouteRuns* routeRuns() const { return routeRuns_; }
  uint8_t routeRebuild() const { return routeRebuild_; }
  void setRouteRebuild(uint8_t flag) { routeRebuild_ = flag; }
  uint8_t routeRunsBuilt() const { return routeRunsBuilt_; }
  DispInfo* info() const { return info_; }
  ViewTransform* transform() const { return transform_; }

 private:
  uint16_t direction_;
  uint8_t routeRebuild_ = 1;
  uint8_t routeRunsBuilt_ = 0;
  DispParcelData* data_ = nullptr;
  int16_t level_ = 0;
  int16_t rotation_ = 0;
  float fraction_ = 0;
  MapRect cell_;
  int32_t matrix_[4] = {};
  int32_t corner_[2] = {};
  int32_t screenCentre_[2] = {};
  int32_t mapCentre_[2] = {};
  int32_t offset_[2] = {};
  DispInfo* info_;
  ViewTransform* transform_;
  LevelTable* levels_;
  ParcelRouteRuns* routeRuns_ = nullptr;
  ParcelId id_;
  bool projected_ = false;
};

class ParcelSet {
 public:
  ParcelSet(DispInfo* info, LevelTable* levels);
  ~ParcelSet();
  ParcelSet(const ParcelSet&) = delete;
  ParcelSet& operator=(const ParcelSet&) = delete;

  void Lock();
  void Unlock();
  // Fetches, builds and projects the display parcels for the view; returns how many
  // (0..9) lie in slots 0..n-1 in drawing order.
  int32_t Update(CMapLayer* layer, ViewTransform* transform, MapRect extent, RouteStore* route);
  DispParcel* GetParcel(int32_t index);  // index 0..8, else an assertion
  int32_t Find(const ParcelId& id);      // slot index or -1
  uint8_t ClearAll();                    // 1 when a parcel was deleted
  uint8_t Drop(ParcelId id);             // 1 when a parcel with that id was deleted
  void DropRouteRuns(int32_t slot);
  void RebuildRouteRuns(uint8_t flag);

  uint8_t rebuild() const { return rebuild_; }

 private:
  void ShiftBack();  // slot 8 deleted, slots move one place back, slot 0 empty
  void MoveToFront(int32_t i);

  DispParcel* slots_[kParcelSlots] = {};
  DispInfo* info_;
  LevelTable* levels_;
  CRITICAL_SECTION lock_;
  uint8_t rebuild_ = 0;
  static const int32_t kDirections[8][2];
};
