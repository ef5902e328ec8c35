// The parcel set: the display parcels (DispParcel) around the view, up to nine,
// fetched from the parcel data module and kept in drawing order.
#pragma once
#include <cstdint>

#include "ceplat/Thread.h"
#include "display/DispParcel.h"
#include "include/MapTypes.h"
#include "include/TesselApi.h"

struct DispInfo;
class LevelTable;
class ViewTransform;
class RouteStore;
class CMapLayer;

inline constexpr int kParcelSlots = 9;
inline constexpr uint16_t kCentreDirection = 0xFFFF;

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
