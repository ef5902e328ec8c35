// A display parcel: the display's own copy of the map data of one parcel grid cell
// (background layer table, name layer table, route runs), built once from the block
// the parcel data module hands out and kept while the cell stays in view.
#pragma once
#include <cstdint>

#include "display/ParcelProjection.h"
#include "include/MapTypes.h"
#include "include/PixovaApi.h"
#include "include/TesselApi.h"

struct DispInfo;
class LevelTable;
class ViewTransform;
class RouteStore;
class BgLayerTable;
class NameLayerTable;
class DispParcel;
struct MapPainter;

inline constexpr int kMaxRouteRuns = 50;

// One run of the route inside a cell: the whole route points from `first` on (`count`
// of them, up to 65535), and where the run enters and leaves the cell when it crosses
// the cell's border. A run that enters starts at the fraction `entry` of the segment
// from point first - 1 to point first; a run that leaves ends at the fraction `exit` of
// the segment from its last point (first + count - 1) to the next. A segment that
// crosses the cell with neither end inside is a run of no whole point that both enters
// and leaves.
struct RouteRun {
  int32_t first;
  int32_t count;
  uint8_t enters = 0;
  uint8_t leaves = 0;
  double entry = 0;
  double exit = 0;
  bool operator==(const RouteRun&) const = default;
};

// The part of the route that lies in one display parcel.
struct ParcelRouteRuns {
  ParcelRouteRuns() = default;
  ~ParcelRouteRuns() { delete[] scratch; }
  ParcelRouteRuns(const ParcelRouteRuns&) = delete;
  ParcelRouteRuns& operator=(const ParcelRouteRuns&) = delete;

  uint16_t runCount = 0;
  const MapPoint* points = nullptr;       // the route store's arrays, not owned
  const int32_t* screenPoints = nullptr;  // two int32 per point
  int32_t pointCount = 0;
  RouteRun runs[kMaxRouteRuns] = {};
  // Room for the screen points of the longest run that crosses the cell's border.
  PixovaPoint* scratch = nullptr;
  int32_t scratchSize = 0;

  // Draws every run with MapPainter::DrawPolyline (flags 16: a pointed cap at the start)
  // from the store's screen points; a run's border points lie on the screen segments
  // they cut, so the route looks the same on both sides of a border.
  void Draw(MapPainter& painter) const;
};

// What the display takes from a parcel block: its background and name layer tables.
class DispParcelData {
 public:
  // `block` was checked by the parcel data module before it was handed out.
  DispParcelData(const uint8_t* block, DispInfo* info, DispParcel* parcel);
  ~DispParcelData();
  DispParcelData(const DispParcelData&) = delete;
  DispParcelData& operator=(const DispParcelData&) = delete;

  BgLayerTable* background() const { return background_; }
  NameLayerTable* names() const { return names_; }

 private:
  BgLayerTable* background_ = nullptr;
  NameLayerTable* names_ = nullptr;
};

// A parcel grid cell as the display holds it: its data, where it lies on the screen
// (ParcelProjection) and the route runs through it.
class DispParcel : public ParcelProjection {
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

  uint16_t direction() const { return direction_; }
  DispParcelData* data() const { return data_; }
  const MapRect& cell() const { return cell_; }
  const ParcelId& id() const { return id_; }
  ParcelRouteRuns* routeRuns() const { return routeRuns_; }
  uint8_t routeRebuild() const { return routeRebuild_; }
  void setRouteRebuild(uint8_t flag) { routeRebuild_ = flag; }
  uint8_t routeRunsBuilt() const { return routeRunsBuilt_; }
  DispInfo* info() const { return info_; }

 private:
  uint16_t direction_;
  uint8_t routeRebuild_ = 1;
  uint8_t routeRunsBuilt_ = 0;
  DispParcelData* data_ = nullptr;
  MapRect cell_;
  int32_t corner_[2] = {};
  int32_t screenCentre_[2] = {};
  int32_t mapCentre_[2] = {};
  DispInfo* info_;
  LevelTable* levels_;
  ParcelRouteRuns* routeRuns_ = nullptr;
  ParcelId id_;
  bool projected_ = false;
};
