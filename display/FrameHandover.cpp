// The map view's hand-over points (FrameHandover.h): the renderer (CMapLayer) and the
// parcel set (ParcelSet) a view owns.
#include "display/FrameHandover.h"

#include <new>

#include "display/MapLayer.h"
#include "display/ParcelSet.h"

// Both pointers are non-null in any object that CreateFrameParts hands out; they can be null only
// while it is being built or torn down.
struct FrameParts {
  CMapLayer* layer = nullptr;
  ParcelSet* parcels = nullptr;
};

FrameParts* CreateFrameParts(DispInfo* info, LevelTable* levels, ViewTransform* transform, Device* device,
                             int32_t width, int32_t height) {
  FrameParts* parts = new (std::nothrow) FrameParts;
  if (!parts) return nullptr;
  parts->layer = new (std::nothrow) CMapLayer(info, levels, transform);
  parts->parcels = new (std::nothrow) ParcelSet(info, levels);
  // Both allocations are tried before the check, so a single cleanup path handles either failure
  // and the caller never sees a half-built object.
  if (!parts->layer || !parts->parcels) {
    DestroyFrameParts(parts);
    return nullptr;
  }
  // The device is attached last, once nothing can fail any more with a null result.
  parts->layer->Attach(device, width, height);
  return parts;
}

void DestroyFrameParts(FrameParts* parts) {
  if (!parts) return;
  // The parcel set has to exist for this call, so it comes before the deletes; after a failed
  // creation it may be null.
  if (parts->parcels) parts->parcels->DropRouteRuns(0);
  delete parts->layer;
  delete parts->parcels;
  delete parts;
}

void FrameSetViewSize(FrameParts* parts, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!parts) return;
  parts->layer->SetViewSize(left, top, width, height);
  // The extent is refreshed right after the size is set, so FrameGetViewExtent does not depend on
  // a render in between.
  parts->layer->UpdateViewExtent();
}

int32_t FrameGetViewExtent(FrameParts* parts, MapRect* out) {
  // On a 0 result the output rectangle is not written.
  if (!parts || !out) return 0;
  *out = parts->layer->GetViewExtent();
  return 1;
}

void FrameSetPassedRoute(FrameParts* parts, MapPoint position, int32_t index, uint8_t kind) {
  if (parts) parts->layer->SetPassedRoute(position, index, kind);
}

uint8_t FrameDrawMap(FrameParts* parts, RouteStore* route) {
  if (!parts) return 0;
  // Any new early exit added after this point must also unlock the set.
  parts->parcels->Lock();
  const uint8_t result = parts->layer->Render(parts->parcels, route);
  parts->parcels->Unlock();
  return result;
}

void FrameDropRouteRuns(FrameParts* parts, int32_t slot) {
  if (parts) parts->parcels->DropRouteRuns(slot);
}

void FrameRebuildRouteRuns(FrameParts* parts, uint8_t flag) {
  if (parts) parts->parcels->RebuildRouteRuns(flag);
}

uint8_t FrameDropParcel(FrameParts* parts, ParcelId id) { return parts ? parts->parcels->Drop(id) : 0; }

uint8_t FrameClearParcels(FrameParts* parts) { return parts ? parts->parcels->ClearAll() : 0; }
